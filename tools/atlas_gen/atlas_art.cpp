/*
 * Paints the texture atlas in code, from seeded noise and a few drawn shapes. AtlasArt::make holds
 * the one image and passes it to each painter, which fills the rectangles that DioramaAtlas names.
 * Ground tops, foam and shadows go through tile_point, which turns a pixel into cell coordinates
 * and an edge distance for a colour function. Cliff faces go through strip, which repeats every
 * 256 px, and decorations are drawn with QPainter on a scratch square and copied in. Water reads
 * its own pixels back once they are painted, and bleed has to come last.
 */
#include "atlas_art.hpp"

#include "paint.hpp"
#include "world/diorama_atlas.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tavu {

namespace {

using namespace paint;
using A = DioramaAtlas;

constexpr double PI = std::numbers::pi;
// Distance in pixels from a point to the diamond's edge per unit of the diamond measure.
constexpr double EDGE_PX = 64.0 * 32.0 / 71.5542;  // 64 · 32 / |(64, 32)|

// A point of a top tile: pixel centre (x, y) in the tile, its cell coordinates (a, b), -0.5 to
// 0.5 inside the diamond, and its distance s inside the diamond's edge in pixels.
struct TilePoint {
    // s is positive inside the diamond, 0 on its edge and negative outside. The centre (64, 32)
    // has a = b = 0 and the largest s, 28.6.
    double x, y, a, b, s;
};

// The diamond measure e is 0 at the centre and 1 on all four edges. a grows towards the lower
// right and b towards the lower left: the right corner (128, 32) has u = 1 and v = 0, so a = 0.5,
// b = -0.5 and s = 0, while the bottom corner (64, 64) has a = b = 0.5.
TilePoint tile_point(double x, double y) {
    const double e = std::abs(x - 64) / 64 + std::abs(y - 32) / 32;
    const double u = (x - 64) / 64, v = (y - 32) / 32;
    return {x, y, (u + v) / 2, (v - u) / 2, (1 - e) * EDGE_PX};
}

// Distance inside one edge of the diamond: 0 = upper-right (NE), 1 = lower-right (SE),
// 2 = lower-left (SW), 3 = upper-left (NW). Negative outside that edge's line.
double edge_dist(const TilePoint& p, int edge) {
    // The signs take the place of tile_point's absolute values, so the distance keeps growing
    // across the whole tile: 0 on the chosen edge, 28.6 at the centre and about 57 on the opposite
    // edge. The smallest of the four distances is p.s.
    const double sx = edge == 0 || edge == 1 ? 1 : -1, sy = edge == 1 || edge == 2 ? 1 : -1;
    const double e = sx * (p.x - 64) / 64 + sy * (p.y - 32) / 32;
    return (1 - e) * EDGE_PX;
}

using Shared = std::function<Rgba(const TilePoint&)>;
using Detail = std::function<Rgba(const TilePoint&)>;

// A land or water top: the kind's shared pattern wraps with the cell lattice, so tiles of one
// kind meet without seams; the variant's detail fades out 4 to 10 px inside the edge and is
// balanced to add nothing on average, so every variant has the kind's mean colour.
void top_tile(QImage& img, int slot, const Shared& shared, const Detail& detail) {
    // The mean of the detail has to be known before the first pixel is written, hence two passes
    // that call detail with the same points. An empty detail skips the balancing and leaves the
    // shared pattern alone.
    const QRect r = A::top_rect(slot);
    auto weight = [](const TilePoint& p) { return smoothstep(4, 10, p.s); };
    Rgba bias{0, 0, 0, 0};
    double total = 0;
    if (detail) {
        for (int py = 0; py < r.height(); ++py) {
            for (int px = 0; px < r.width(); ++px) {
                const TilePoint p = tile_point(px + 0.5, py + 0.5);
                if (p.s < -3) continue;
                const double w = weight(p);
                const Rgba d = detail(p);
                bias = {bias.r + w * d.r, bias.g + w * d.g, bias.b + w * d.b, 0};
                total += w;
            }
        }
        // The mean is weighted just as the second pass applies the detail, so the sum of w * (d -
        // bias) is 0. With weights 1 and 0.5 and details 0.3 and 0, bias is 0.2 and the two pixels
        // change by +0.1 and -0.1.
        if (total > 0) bias = {bias.r / total, bias.g / total, bias.b / total, 0};
    }
    // Runs 3 px past the tile on every side, so a sample just over the diamond's edge still finds
    // the pattern, which carries on there as it does in the next cell. The slots need that much
    // room around them.
    for (int py = -3; py < r.height() + 3; ++py) {
        for (int px = -3; px < r.width() + 3; ++px) {
            const TilePoint p = tile_point(px + 0.5, py + 0.5);
            if (p.s < -3) continue;
            Rgba c = shared(p);
            if (detail) {
                const double w = weight(p);
                const Rgba d = detail(p);
                c = {c.r + w * (d.r - bias.r), c.g + w * (d.g - bias.g), c.b + w * (d.b - bias.b),
                     1};
            }
            // Full alpha also marks the pixel as painted: water_tile tells the tile from its empty
            // corners by it.
            c.a = 1;
            put(img, r.x() + px, r.y() + py, c);
        }
    }
}

// An overlay tile (foam, shadow): colour and alpha from a function, nothing outside `reach` px
// beyond the diamond.
void overlay_tile(QImage& img, int slot, double reach,
                  const std::function<Rgba(const TilePoint&)>& f) {
    // The loops go 3 px past the tile, so a larger reach would be cut off there. f is not asked
    // about points beyond reach, and pixels where it gives no alpha are left as they were.
    const QRect r = A::top_rect(slot);
    for (int py = -3; py < r.height() + 3; ++py) {
        for (int px = -3; px < r.width() + 3; ++px) {
            const TilePoint p = tile_point(px + 0.5, py + 0.5);
            if (p.s < -reach) continue;
            const Rgba c = f(p);
            if (c.a > 0) put(img, r.x() + px, r.y() + py, c);
        }
    }
}

// Wrapping noise over the cell lattice: `cells` lattice cells per tile side.
double lattice(const TilePoint& p, int cells, int octaves, std::uint32_t seed) {
    // The samples run from 0 to `cells`, which is also the period given to fbm. With 4 cells, a =
    // 0.5 samples at 4, the same lattice point as 0, where the next cell begins.
    return fbm((p.a + 0.5) * cells, (p.b + 0.5) * cells, cells, cells, octaves, seed);
}

// Scales the colour and keeps the alpha. A factor above 1 brightens, and nothing here limits the
// result to 1.
Rgba shade(const Rgba& base, double k) {
    return {base.r * k, base.g * k, base.b * k, base.a};
}

// A difference to add to a colour, not a colour itself: its channels may be negative and its alpha
// is 0.
Rgba offset(double dr, double dg, double db) {
    return {dr, dg, db, 0};
}

// Light and dark specks on a pixel grid: `density` of the cells of `size` px hold one.
Rgba specks(const TilePoint& p, double size, double density, std::uint32_t seed, const Rgba& light,
            const Rgba& dark) {
    const int cx = int(std::floor(p.x / size)), cy = int(std::floor(p.y / size));
    const double h = hash01(cx, cy, seed);
    // One hash decides both whether the cell holds a speck and which kind. At density 0.18, values
    // below 0.09 give a light one, those up to 0.18 a dark one, and the rest an addend of zero.
    if (h > density) return {0, 0, 0, 0};
    // The centre keeps to the middle 60 % of the cell, because a pixel looks only at its own cell
    // and not at the neighbours. A speck reaches 1.6 px sideways, so from size 8 up (0.2 * 8 =
    // 1.6) it fits inside its cell.
    const double ox = (cx + 0.2 + 0.6 * hash01(cx, cy, seed + 1)) * size;
    const double oy = (cy + 0.2 + 0.6 * hash01(cx, cy, seed + 2)) * size;
    // Vertical distance counts 1.6 times, which flattens the speck as if it lay on the ground: 1.6
    // px to each side but 1 px up and down.
    const double d = std::hypot((p.x - ox) / 1.0, (p.y - oy) * 1.6);
    const double k = 1 - smoothstep(0.6, 1.6, d);
    const Rgba& c = h < density / 2 ? light : dark;
    return c * k;
}

// ---- land and water tops ----

const Rgba GRASS{0.45, 0.72, 0.29};
const Rgba SAND{0.93, 0.84, 0.62};
const Rgba WET_SAND{0.70, 0.63, 0.50};
const Rgba STONE{0.63, 0.62, 0.59};
const Rgba PATH{0.80, 0.66, 0.46};
const Rgba WATER{0.34, 0.73, 0.81};

Rgba grass_shared(const TilePoint& p) {
    // Broad patches from 4 cells and fine grain from 16, with different seeds so the two do not
    // follow each other. Taking off 0.5 centres the noise, so that GRASS stays the middle of the
    // range.
    const double n = lattice(p, 4, 3, 11) - 0.5;
    const double m = lattice(p, 16, 2, 12) - 0.5;
    return GRASS + offset(0.05 * n + 0.03 * m, 0.08 * n + 0.035 * m, 0.03 * n);
}

// The returned function holds its arguments by value, since it runs after this call has ended. Its
// noise is laid out in tile pixels with periods of 0 and does not wrap, which shows no seam
// because top_tile fades the detail out before the edge.
Detail grass_detail(std::uint32_t seed, bool flowers) {
    return [seed, flowers](const TilePoint& p) {
        Rgba d{0, 0, 0, 0};
        // Short blades: streaks stretched along the screen's vertical.
        const double n = fbm(p.x / 3.0, p.y / 7.0, 0, 0, 2, seed);
        if (n > 0.62) d = d + offset(-0.06, -0.08, -0.03) * smoothstep(0.62, 0.72, n);
        // The edges are given high to low, so the ramp is turned round: nothing at 0.34 and full
        // strength at 0.26.
        if (n < 0.34) d = d + offset(0.05, 0.06, 0.02) * smoothstep(0.34, 0.26, n);
        // Clumps a shade darker.
        const double c = fbm(p.x / 18.0, p.y / 9.0, 0, 0, 2, seed + 7);
        d = d + offset(-0.04, -0.05, -0.02) * smoothstep(0.55, 0.7, c);
        if (flowers) {
            // Both speck colours are large offsets here and act as two kinds of flower. On GRASS
            // the first comes to (0.93, 0.96, 0.84), nearly white, and the second to (0.90, 0.97,
            // 0.09), yellow.
            d = d +
                specks(p, 9, 0.18, seed + 20, Rgba{0.48, 0.24, 0.55, 0}, Rgba{0.45, 0.25, -0.2, 0});
        }
        return d;
    };
}

Rgba sand_shared(const TilePoint& p) {
    const double n = lattice(p, 4, 3, 21) - 0.5;
    return SAND + offset(0.04 * n, 0.04 * n, 0.035 * n);
}

Detail sand_detail(std::uint32_t seed, int style) {
    return [seed, style](const TilePoint& p) {
        Rgba d{0, 0, 0, 0};
        if (style == 0) {
            // Wind ripples.
            const double w = std::sin(
                (p.a * 7 + p.b * 3 + 0.6 * fbm(p.x / 20, p.y / 10, 0, 0, 2, seed)) * 2 * PI);
            d = d + offset(0.025, 0.022, 0.015) * w;
        }
        // Style 1 is the grainy one, with specks in 35 % of cells of 5 px; the others have them in
        // 15 % of cells of 8 px.
        d = d + specks(p, style == 1 ? 5 : 8, style == 1 ? 0.35 : 0.15, seed,
                       Rgba{0.05, 0.05, 0.06, 0}, Rgba{-0.12, -0.12, -0.1, 0});
        if (style == 2) {
            // Shell bits, pale and pinkish.
            d = d +
                specks(p, 13, 0.22, seed + 5, Rgba{0.05, 0.02, 0.06, 0}, Rgba{0.06, 0.0, -0.02, 0});
        }
        return d;
    };
}

Rgba wet_shared(const TilePoint& p) {
    const double n = lattice(p, 4, 3, 31) - 0.5;
    // The sheen is part of the shared pattern, so it must use the wrapping noise too. Blue is
    // raised most, which makes the shiny patches cooler as well as lighter.
    const double sheen = smoothstep(0.6, 0.75, lattice(p, 8, 2, 32));
    return WET_SAND +
           offset(0.04 * n + 0.06 * sheen, 0.04 * n + 0.07 * sheen, 0.04 * n + 0.08 * sheen);
}

Rgba stone_shared(const TilePoint& p) {
    const double n = lattice(p, 4, 3, 41) - 0.5;
    const double m = lattice(p, 16, 2, 42) - 0.5;
    return STONE + offset(0.06 * n + 0.03 * m, 0.06 * n + 0.03 * m, 0.05 * n + 0.03 * m);
}

Detail stone_detail(std::uint32_t seed, bool slabs) {
    return [seed, slabs](const TilePoint& p) {
        Rgba d{0, 0, 0, 0};
        // Cracks where a noise field crosses its middle.
        const double n = fbm(p.x / 14.0, p.y / 7.0, 0, 0, 3, seed);
        // Noise passes through its middle value along thin winding lines, so a narrow band of
        // 0.025 to either side of 0.5 draws cracks instead of blotches.
        const double crack = 1 - smoothstep(0.0, 0.025, std::abs(n - 0.5));
        d = d + offset(-0.14, -0.14, -0.13) * crack;
        if (slabs) {
            // Each sine is 0 along a joint. In a that happens at -0.38, -0.05 and 0.28, in b at
            // -0.175 and 0.325, and the smaller of g and h darkens a pixel that is near a joint of
            // either direction.
            const double g = std::abs(std::sin((p.a * 3 + 0.15) * PI));
            const double h = std::abs(std::sin((p.b * 2 + 0.35) * PI));
            d = d + offset(-0.1, -0.1, -0.09) * (1 - smoothstep(0.0, 0.08, std::min(g, h)));
        }
        d = d +
            specks(p, 7, 0.25, seed + 3, Rgba{0.06, 0.06, 0.06, 0}, Rgba{-0.07, -0.07, -0.07, 0});
        return d;
    };
}

Rgba path_shared(const TilePoint& p) {
    const double n = lattice(p, 4, 3, 51) - 0.5;
    return PATH + offset(0.05 * n, 0.045 * n, 0.035 * n);
}

Detail path_detail(std::uint32_t seed, bool ruts) {
    return [seed, ruts](const TilePoint& p) {
        Rgba d{0, 0, 0, 0};
        d = d + specks(p, 6, 0.3, seed, Rgba{0.1, 0.09, 0.08, 0}, Rgba{-0.13, -0.12, -0.1, 0});
        if (ruts) {
            // The sine is 0 at a = -0.35, -0.02 and 0.31, which gives three parallel ruts running
            // along b.
            const double r = std::abs(std::sin((p.a + 0.02) * 2 * PI * 1.5));
            d = d + offset(-0.06, -0.06, -0.05) * (1 - smoothstep(0.0, 0.25, r));
        }
        return d;
    };
}

void water_tile(QImage& img) {
    const QRect r = A::top_rect(A::WATER);
    auto water = [](const TilePoint& p) {
        // Ripples fade out towards the centre, whose pixel also paints the open sea.
        const double calm = smoothstep(8, 22, std::hypot(p.x - 64, (p.y - 32) * 2));
        const double n = lattice(p, 4, 3, 61) - 0.5;
        // Water has no detail to fade out, so its waves must meet at the edges by themselves.
        // Across one cell the phase changes by 4 whole turns in a and 2 in b, and the noise that
        // bends it wraps as well; a fractional factor would leave a seam.
        const double w = std::sin((p.a * 4 - p.b * 2 + 0.8 * lattice(p, 2, 2, 62)) * 2 * PI);
        // calm scales the whole variation, so the middle is plain WATER. Even a corner pixel of
        // the 8 px patch, 3.5 px off both ways, gives hypot(3.5, 7) = 7.8, which is still below 8.
        const double k = calm * (0.05 * n + 0.02 * w);
        return WATER + offset(0.6 * k, k, k);
    };
    top_tile(img, A::WATER, water, {});
    // The centre patch takes the mean of the rest, so the tile's mean is the patch's colour.
    Rgba sum{0, 0, 0, 0};
    int n = 0;
    // These are atlas pixels, not tile pixels, so the patch has to be moved along with the
    // A::WATER slot.
    const QRect patch(904, 32, 8, 8);
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
        for (int x = r.x(); x < r.x() + r.width(); ++x) {
            if (patch.contains(x, y)) continue;
            const Rgba c = get(img, x, y);
            // Leaves out the empty corners of the rectangle, which would pull the mean towards
            // black.
            if (c.a < 1) continue;
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, 0};
            ++n;
        }
    }
    const Rgba mean{sum.r / n, sum.g / n, sum.b / n, 1};
    for (int y = patch.y(); y < patch.y() + patch.height(); ++y) {
        for (int x = patch.x(); x < patch.x() + patch.width(); ++x)
            put(img, x, y, mean);
    }
}

// ---- overlays ----

void foam_edges(QImage& img) {
    const int tiles[4] = {A::FOAM_NE, A::FOAM_SE, A::FOAM_SW, A::FOAM_NW};
    for (int edge = 0; edge < 4; ++edge) {
        overlay_tile(img, tiles[edge], 3, [edge](const TilePoint& p) {
            const double d = edge_dist(p, edge);
            // The limit of 14 px only saves work, as the band ends 7 to 12 px from the edge.
            if (p.s < -3 || d > 14) return Rgba{1, 1, 1, 0};
            // The band breaks up into bubbles towards its inner side.
            const double bub = fbm(p.x / 4.0, p.y / 3.0, 0, 0, 2, 70 + std::uint32_t(edge));
            const double reach = 7 + 5 * bub;
            // Beyond the edge d is negative and a stays 1, so the foam also fills the 3 px
            // overhang. Inside, it is full until 4 px before reach and gone at reach.
            double a = 1 - smoothstep(reach - 4, reach, d);
            // Solid at the shore line, breaking up inward.
            a *= 1 - 0.25 * smoothstep(2, 6, d) * (1 - smoothstep(0.3, 0.6, bub));
            a = std::clamp(a, 0.0, 1.0);
            return Rgba{1, 1, 1, a};
        });
    }
    const int corners[4] = {A::FOAMC_N, A::FOAMC_E, A::FOAMC_S, A::FOAMC_W};
    // The top, right, bottom and left corner points of the diamond, in the order of the slots in
    // `corners`.
    const QPointF at[4] = {{64, 0}, {128, 32}, {64, 64}, {0, 32}};
    for (int k = 0; k < 4; ++k) {
        // Holding `at` by reference is fine because overlay_tile calls the function before it
        // returns.
        overlay_tile(img, corners[k], 3, [k, &at](const TilePoint& p) {
            // The patch is flattened like the ground: a reach of 16 px sideways is 10 px up or
            // down.
            const double d = std::hypot(p.x - at[k].x(), (p.y - at[k].y()) * 1.6);
            const double bub = fbm(p.x / 4.0, p.y / 3.0, 0, 0, 2, 80 + std::uint32_t(k));
            const double reach = 11 + 5 * bub;
            const double a = 1 - smoothstep(reach - 4, reach, d);
            return Rgba{1, 1, 1, std::clamp(a, 0.0, 1.0)};
        });
    }
}

void shadows(QImage& img) {
    const int tiles[2] = {A::AO_NE, A::AO_NW};
    // The edge_dist numbers of the upper right and upper left edges, paired by index with `tiles`.
    const int edges[2] = {0, 3};
    for (int k = 0; k < 2; ++k) {
        overlay_tile(img, tiles[k], 1.5, [edge = edges[k]](const TilePoint& p) {
            // Held at 0 so that the 1.5 px overhang keeps the edge's darkness; a negative d would
            // push t above 1.
            const double d = std::max(0.0, edge_dist(p, edge));
            if (d >= 16 || p.s < -1.5) return Rgba{0.08, 0.1, 0.08, 0};
            // Squaring t makes the shadow fall off quickly near the edge: alpha is 0.42 at 0 px,
            // 0.105 at 8 px and 0 at 16 px.
            const double t = 1 - d / 16;
            return Rgba{0.08, 0.1, 0.08, 0.42 * t * t};
        });
    }
}

void mist(QImage& img) {
    const QRect r = A::top_rect(A::MIST);
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            // Scaled so that d is 1 at the middle of each side, which makes the puff an ellipse as
            // wide and as high as the tile.
            const double cx = (x + 0.5 - 64) / 64, cy = (y + 0.5 - 32) / 32;
            const double d = std::hypot(cx, cy);
            const double lumps = fbm((x + 0.5) / 16.0, (y + 0.5) / 8.0, 0, 0, 3, 90);
            double a = (1 - smoothstep(0.35, 0.95, d + 0.25 * (lumps - 0.5))) * 0.85;
            // Nothing at the border: the puff is drawn stretched.
            const double border = std::min(
                {x + 0.5, r.width() - x - 0.5, (y + 0.5) * 2.0, (r.height() - y - 0.5) * 2.0});
            a *= smoothstep(0.5, 6, border);
            // The fade alone does not clear the top and bottom rows: their border value is 0.5 * 2
            // = 1, already above the ramp's start at 0.5. Stretched, that faint rest would show as
            // a straight edge.
            if (x == 0 || y == 0 || x == r.width() - 1 || y == r.height() - 1) a = 0;
            put(img, r.x() + x, r.y() + y, Rgba{1, 1, 1, std::clamp(a, 0.0, 1.0)});
        }
    }
}

// ---- face strips ----

// A strip painted column by column: `f(u, row)` with u wrapping every 256 px; then the three
// gutter columns on each side copy the other end.
void strip(QImage& img, const QRect& r, const std::function<Rgba(double, double)>& f) {
    for (int row = 0; row < r.height(); ++row) {
        for (int u = 0; u < r.width(); ++u) {
            const Rgba c = f(u + 0.5, row + 0.5);
            if (c.a > 0) put(img, r.x() + u, r.y() + row, c);
        }
    }
    // This needs the finished strip, since the left gutter is taken from its right end. For 256
    // columns, those at -1, -2 and -3 copy 255, 254 and 253, and those at 256, 257 and 258 copy 0,
    // 1 and 2, so sampling across the ends sees the pattern go on.
    for (int row = 0; row < r.height(); ++row) {
        for (int g = 1; g <= 3; ++g) {
            img.setPixel(r.x() - g, r.y() + row, img.pixel(r.x() + r.width() - g, r.y() + row));
            img.setPixel(r.x() + r.width() - 1 + g, r.y() + row,
                         img.pixel(r.x() + g - 1, r.y() + row));
        }
    }
}

// Wrapping noise along a strip: `cells` lattice cells across its 256 px.
double along(double u, double row, int cells, double row_scale, int octaves, std::uint32_t seed) {
    // At u = 256 the sample is `cells`, exactly one period, so the strip's ends meet. Rows get a
    // period of 0, as the strips repeat only sideways; row_scale is the height of a noise cell in
    // px.
    return fbm(u / 256.0 * cells, row / row_scale, cells, 0, octaves, seed);
}

void rock(QImage& img) {
    // Strata by row, so columns of different heights line up; each band its own colour.
    const Rgba bands[6] = {{0.60, 0.54, 0.46}, {0.52, 0.47, 0.41}, {0.64, 0.58, 0.50},
                           {0.47, 0.43, 0.39}, {0.57, 0.50, 0.42}, {0.50, 0.46, 0.43}};
    // Row positions where the bands begin. Each band is 10 to 22 px thick, and hashing its index
    // gives the same layers for every column.
    std::vector<double> edges{0};
    while (edges.back() < A::ROCK.height()) {
        edges.push_back(edges.back() + 10 + 12 * hash01(int(edges.size()), 0, 101));
    }
    strip(img, A::ROCK, [&](double u, double row) {
        // Depends on u and not on the row, so all seams in a column shift together, by up to about
        // 2.5 px, and the bands keep their thickness.
        const double wobble = (along(u, 0, 8, 1, 2, 102) - 0.5) * 5;
        const double r = row + wobble;
        size_t band = 0;
        while (band + 1 < edges.size() && edges[band + 1] <= r)
            ++band;
        const double into = std::min(r - edges[band], edges[band + 1] - r);
        Rgba c = bands[band % 6];
        const double n = along(u, row, 16, 6, 3, 103) - 0.5;
        c = c + offset(0.08 * n, 0.075 * n, 0.07 * n);
        // A dark seam between bands and a lit lip on each band's top.
        c = shade(c, 1 - 0.25 * (1 - smoothstep(0.0, 1.6, into)));
        if (r - edges[band] < 2.5 && r - edges[band] > 1.0) c = shade(c, 1.08);
        // Vertical cracks, short, here and there.
        const double crack = along(u, row, 32, 40, 1, 104 + std::uint32_t(band));
        if (crack > 0.82) c = shade(c, 0.82);
        // Wet and darker near the sea.
        if (row > 106) c = shade(c, 1 - 0.25 * smoothstep(106, 122, row));
        return c.with_alpha(1);
    });
}

void dirt(QImage& img) {
    strip(img, A::DIRT, [](double u, double row) {
        const double n = along(u, row, 16, 5, 3, 111) - 0.5;
        Rgba c = Rgba{0.55, 0.40, 0.27} + offset(0.07 * n, 0.06 * n, 0.05 * n);
        // Little stones and roots.
        const double s = along(u, row, 64, 3, 1, 112);
        if (s > 0.8) c = c + offset(0.12, 0.11, 0.1) * smoothstep(0.8, 0.9, s);
        // Roots use the same trick as the cracks in stone: the thin line where noise passes its
        // middle value.
        const double root = std::abs(along(u, row, 8, 14, 2, 113) - 0.5);
        if (root < 0.02) c = shade(c, 0.75);
        // The first 4 px are shaded, by a fifth at the very top and less further down.
        c = shade(c, 1 - 0.2 * (1 - smoothstep(0, 4, row)));
        return c.with_alpha(1);
    });
}

void sand_band(QImage& img) {
    strip(img, A::SANDF, [](double u, double row) {
        const double n = along(u, row, 16, 4, 3, 121) - 0.5;
        Rgba c = Rgba{0.91, 0.81, 0.59} + offset(0.04 * n, 0.04 * n, 0.035 * n);
        // Darkens gradually by 12 % between rows 8 and 20.
        c = shade(c, 1 - 0.12 * smoothstep(8, 20, row));
        const double s = along(u, row, 64, 2.5, 1, 122);
        if (s > 0.82) c = shade(c, 0.88);
        return c.with_alpha(1);
    });
}

void lip(QImage& img) {
    strip(img, A::LIP, [](double u, double row) {
        // Blades about 6 px wide hang from the solid band, each to its own length.
        const double blade_w = 6.4;  // 40 blades across 256 px
        // 40 * 6.4 is exactly 256, so no blade is cut where the strip wraps.
        const int k = int(std::floor(u / blade_w)) % 40;
        const double t = std::fmod(u, blade_w) / blade_w;
        const double len = 8 + 8 * hash01(k, 0, 131);
        const double tip = 1 - std::abs(t - 0.5) * 2;  // 1 in the blade's middle
        // The length goes from 6 px at a blade's sides to len in its middle, and the square root
        // rounds the tip. With len = 14 and t = 0.125, tip is 0.25 and reach is 6 + 8 * 0.5 = 10.
        const double reach = 6 + (len - 6) * std::sqrt(std::max(0.0, tip));
        double a = 1 - smoothstep(reach - 0.8, reach + 0.4, row);
        // Between blades reach is only 6 and the fade would begin at 5.2, so this keeps the band
        // above them solid down to row 7.
        if (row < 7) a = 1;
        if (a <= 0) return Rgba{0.4, 0.66, 0.26, 0};
        const double n = along(u, row, 16, 4, 2, 132) - 0.5;
        // Built on the same GRASS as the tops, so the hanging edge matches the turf.
        Rgba c = GRASS + offset(0.04 * n, 0.06 * n, 0.02 * n);
        c = shade(c, 1 - 0.18 * smoothstep(4, 16, row));
        return c.with_alpha(a);
    });
}

void line(QImage& img) {
    const QRect r = A::LINE;
    // One alpha per row, so A::LINE may be at most 8 px high. The half-transparent rows soften
    // both sides of the line.
    const double alpha[8] = {0, 0.5, 1, 1, 1, 1, 0.5, 0};
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x)
            put(img, r.x() + x, r.y() + y, Rgba{1, 1, 1, alpha[y]});
    }
}

// ---- decorations: small objects standing on y 48 of their 64 px square ----

QColor qc(const Rgba& c, double a = 1) {
    // Alpha comes from the argument; the one stored in c is ignored.
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(a));
}

void blade(QPainter& p, QPointF base, double height, double lean, const Rgba& col) {
    // Two curves from a base 4.4 px wide meet at the tip, which lean moves sideways while the base
    // stays in place.
    QPainterPath path;
    const QPointF tip = base + QPointF(lean, -height);
    path.moveTo(base + QPointF(-2.2, 0));
    path.quadTo(base + QPointF(-1.5 + lean * 0.4, -height * 0.55), tip);
    path.quadTo(base + QPointF(1.5 + lean * 0.5, -height * 0.5), base + QPointF(2.2, 0));
    path.closeSubpath();
    p.fillPath(path, qc(col));
}

void tuft(QPainter& p, std::uint32_t seed, int blades, double height, const Rgba& col) {
    for (int i = 0; i < blades; ++i) {
        // f runs from -0.5 to 0.5 and sets both place and lean, so the blades fan outwards: five
        // of them stand at x = 25, 28.5, 32, 35.5 and 39. A single blade takes 0, which avoids a
        // division by zero.
        const double f = blades > 1 ? double(i) / (blades - 1) - 0.5 : 0;
        const double h = height * (0.65 + 0.35 * hash01(i, 0, seed));
        const Rgba c = shade(col, 0.85 + 0.3 * hash01(i, 1, seed));
        blade(p, QPointF(32 + f * 14, 49), h, f * 12 + (hash01(i, 2, seed) - 0.5) * 4, c);
    }
}

void stone(QPainter& p, QPointF c, double rx, double ry, const Rgba& col) {
    // Drawn from the bottom up: a dark ellipse 1 px lower that shows as a rim of shade, the body,
    // then a small highlight near the top.
    p.setPen(Qt::NoPen);
    p.setBrush(qc(shade(col, 0.7)));
    p.drawEllipse(c + QPointF(0, 1), rx, ry);
    p.setBrush(qc(col));
    p.drawEllipse(c, rx, ry * 0.92);
    p.setBrush(qc(shade(col, 1.18)));
    p.drawEllipse(c + QPointF(0, -ry * 0.35), rx * 0.55, ry * 0.38);
}

void coconut(QPainter& p, QPointF c, double r) {
    p.setPen(Qt::NoPen);
    p.setBrush(qc({0.33, 0.21, 0.12}));
    p.drawEllipse(c, r, r * 0.92);
    p.setBrush(qc({0.47, 0.31, 0.17}));
    p.drawEllipse(c + QPointF(0, -r * 0.3), r * 0.6, r * 0.45);
    p.setBrush(qc({0.18, 0.11, 0.06}));
    p.drawEllipse(c + QPointF(-r * 0.25, -r * 0.05), 1.1, 1.1);
    p.drawEllipse(c + QPointF(r * 0.25, -r * 0.05), 1.1, 1.1);
}

void decor(QImage& img, int id) {
    // A scratch square of its own keeps antialiased drawing from spilling into neighbouring slots,
    // as anything beyond 64 px is clipped.
    QImage sprite(64, 64, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const Rgba leaf{0.36, 0.64, 0.24};
    switch (id) {
        case A::TUFT_A:
            tuft(p, 141, 5, 16, leaf);
            break;
        case A::TUFT_B:
            tuft(p, 142, 7, 20, shade(leaf, 0.92));
            break;
        case A::TUFT_C:
            tuft(p, 143, 4, 12, Rgba{0.52, 0.66, 0.28});
            break;
        case A::FLOWERS: {
            tuft(p, 144, 4, 10, leaf);
            const QPointF heads[3] = {{25, 36}, {33, 32}, {40, 38}};
            const Rgba petals[3] = {{0.98, 0.95, 0.9}, {0.98, 0.82, 0.25}, {0.93, 0.45, 0.62}};
            for (int i = 0; i < 3; ++i) {
                QPen stem(qc({0.3, 0.55, 0.2}), 1.4);
                p.setPen(stem);
                p.drawLine(heads[i], QPointF(heads[i].x() + (i - 1) * 1.5, 49));
                // The stem's pen has to go before the petals are drawn, or each would get a green
                // outline.
                p.setPen(Qt::NoPen);
                p.setBrush(qc(petals[i]));
                for (int k = 0; k < 5; ++k) {
                    const double a = k * 2 * PI / 5;
                    p.drawEllipse(heads[i] + QPointF(std::cos(a) * 2.6, std::sin(a) * 2.2), 2.0,
                                  1.8);
                }
                p.setBrush(qc({0.95, 0.7, 0.15}));
                p.drawEllipse(heads[i], 1.4, 1.3);
            }
            break;
        }
        case A::COCONUT:
            coconut(p, {32, 44}, 5.5);
            break;
        case A::COCONUTS:
            coconut(p, {26, 45}, 5);
            coconut(p, {37, 45}, 5.2);
            coconut(p, {32, 40}, 4.8);
            break;
        case A::LOG: {
            p.setBrush(qc({0.42, 0.28, 0.16}));
            p.drawRoundedRect(QRectF(15, 40, 32, 9), 4, 4);
            p.setBrush(qc({0.52, 0.36, 0.21}));
            p.drawRoundedRect(QRectF(16, 40.5, 30, 3.5), 2, 2);
            p.setBrush(qc({0.78, 0.63, 0.42}));
            p.drawEllipse(QPointF(46, 44.5), 3.2, 4.4);
            p.setBrush(qc({0.6, 0.45, 0.28}));
            p.drawEllipse(QPointF(46, 44.5), 1.5, 2.2);
            p.setBrush(qc({0.78, 0.63, 0.42}));
            p.drawEllipse(QPointF(16, 44.5), 3.2, 4.4);
            break;
        }
        case A::STONES_A:
            stone(p, {26, 45}, 7, 4.5, Rgba{0.6, 0.6, 0.58});
            stone(p, {37, 46}, 5, 3.4, Rgba{0.55, 0.55, 0.54});
            stone(p, {32, 41}, 4, 3, Rgba{0.66, 0.65, 0.62});
            break;
        case A::STONES_B:
            stone(p, {28, 45}, 6, 4, Rgba{0.78, 0.72, 0.64});
            stone(p, {38, 46}, 4, 3, Rgba{0.7, 0.65, 0.58});
            break;
        case A::POT: {
            QPainterPath body;
            body.moveTo(25, 49);
            body.cubicTo(19, 43, 21, 33, 28, 31);
            body.lineTo(36, 31);
            body.cubicTo(43, 33, 45, 43, 39, 49);
            body.closeSubpath();
            p.fillPath(body, qc({0.74, 0.43, 0.27}));
            p.setBrush(qc({0.82, 0.52, 0.33}));
            p.drawRoundedRect(QRectF(26, 28, 12, 4), 1.5, 1.5);
            p.setBrush(qc({0.62, 0.34, 0.2}));
            p.drawRect(QRectF(23, 40, 18, 2));
            break;
        }
        case A::SHELL: {
            QPainterPath shell;
            shell.moveTo(32, 49);
            shell.cubicTo(22, 48, 22, 36, 32, 35);
            shell.cubicTo(42, 36, 42, 48, 32, 49);
            p.fillPath(shell, qc({0.98, 0.86, 0.8}));
            QPen rib(qc({0.86, 0.62, 0.56}), 1.0);
            p.setPen(rib);
            for (int k = -2; k <= 2; ++k)
                p.drawLine(QPointF(32, 48), QPointF(32 + k * 3.2, 37 + std::abs(k) * 1.5));
            break;
        }
        case A::PEBBLES: {
            const QPointF at[6] = {{22, 46}, {28, 48}, {33, 45}, {39, 47}, {44, 45}, {30, 43}};
            for (int i = 0; i < 6; ++i) {
                // Brightness from 0.55 to 0.8 and, below, a half-width from 2.4 to 3.4 px vary the
                // pebbles by index, the same on every run.
                const double g = 0.55 + 0.25 * hash01(i, 0, 150);
                stone(p, at[i], 2.4 + hash01(i, 1, 150), 1.7, Rgba{g, g * 0.97, g * 0.92});
            }
            break;
        }
        // An id without a drawing leaves its square transparent.
        default:
            break;
    }
    // Drawing has to be finished before the sprite's pixels are read.
    p.end();
    const QImage straight = sprite.convertToFormat(QImage::Format_ARGB32);
    const QRect r = A::decor_rect(id);
    // Replaces the whole square, transparent pixels included, after the change to the atlas's own
    // straight-alpha format.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            img.setPixel(r.x() + x, r.y() + y, straight.pixel(x, y));
    }
}

}  // namespace

QImage AtlasArt::make() {
    QImage img(A::SIZE, A::SIZE, QImage::Format_ARGB32);
    img.fill(Qt::transparent);

    // Variants of one kind share the pattern function, which is what lets them lie side by side in
    // any mix; only the seed and style of the detail differ.
    top_tile(img, A::GRASS_A, grass_shared, grass_detail(1, false));
    top_tile(img, A::GRASS_B, grass_shared, grass_detail(2, false));
    top_tile(img, A::GRASS_C, grass_shared, grass_detail(3, false));
    top_tile(img, A::GRASS_D, grass_shared, grass_detail(4, true));
    top_tile(img, A::SAND_A, sand_shared, sand_detail(5, 0));
    top_tile(img, A::SAND_B, sand_shared, sand_detail(6, 1));
    top_tile(img, A::SAND_C, sand_shared, sand_detail(7, 2));
    top_tile(img, A::WET, wet_shared, {});
    top_tile(img, A::STONE_A, stone_shared, stone_detail(8, false));
    top_tile(img, A::STONE_B, stone_shared, stone_detail(9, true));
    top_tile(img, A::PATH_A, path_shared, path_detail(10, false));
    top_tile(img, A::PATH_B, path_shared, path_detail(11, true));
    water_tile(img);
    foam_edges(img);
    shadows(img);
    mist(img);
    // The ids from 0 to DECOR_COUNT - 1 serve both as cases in decor and as positions for
    // decor_rect.
    for (int i = 0; i < A::DECOR_COUNT; ++i)
        decor(img, i);
    rock(img);
    dirt(img);
    sand_band(img);
    lip(img);
    line(img);
    // Works on the finished picture, so a painter added later belongs above this call.
    bleed(img);
    return img;
}

}  // namespace tavu
