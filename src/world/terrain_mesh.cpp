#include "world/terrain_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavu {

namespace {

using A = DioramaAtlas;
using T = DioramaTerrain;

constexpr double INV = 1.0 / A::SIZE;

Color times(const Color& a, const Color& b) {
    return a * b;
}

int mod4(int v) {
    return ((v % 4) + 4) % 4;
}

QPointF toward(const QPointF& p, const QPointF& t, double f) {
    return p + (t - p) * f;
}

QPointF up(const QPointF& p, double h) {
    return {p.x(), p.y() - h};
}

// The four texture points of a top tile for one mode and fog flag, worked out once.
const std::array<std::array<QPointF, 4>, A::TOP_COUNT * 8>& top_uvs() {
    static const auto table = [] {
        std::array<std::array<QPointF, 4>, A::TOP_COUNT * 8> t{};
        for (int slot = 0; slot < A::TOP_COUNT; ++slot) {
            const QRect r = A::top_rect(slot);
            const QPointF px[4] = {{64, 0}, {128, 32}, {64, 64}, {0, 32}};
            for (int mode = 0; mode < 3; ++mode) {
                for (int fog = 0; fog < 2; ++fog) {
                    auto& e = t[size_t(slot * 8 + mode * 2 + fog)];
                    for (int k = 0; k < 4; ++k) {
                        e[size_t(k)] = QPointF((r.x() + px[k].x()) * INV + 2.0 * fog,
                                               (r.y() + px[k].y()) * INV + 2.0 * (mode + 1));
                    }
                }
            }
        }
        return t;
    }();
    return table;
}

// The WATER tile's centre, whose colour also fills the ocean and the sides of flood water.
constexpr QPointF WATER_CENTRE{908, 36};

}  // namespace

TerrainMesh::TerrainMesh(const DioramaTerrain& terrain, double oy) : _t(terrain), _oy(oy) {}

QPointF TerrainMesh::ground(Cell c) const {
    const QPointF g = T::ground_local(c);
    return {g.x(), g.y() - _oy};
}

void TerrainMesh::commit(DrawList& out) const {
    if (_v.empty()) return;
    out.add(_v, _idx, T::PAGE());
}

void TerrainMesh::quad(const QPointF (&p)[4], const QPointF (&px)[4], const Color (&c)[4], bool fog,
                       int mode) {
    const auto base = std::uint32_t(_v.size());
    const double du = fog ? 2.0 : 0.0, dv = 2.0 * (mode + 1);
    for (int k = 0; k < 4; ++k) {
        _v.push_back({float(p[k].x()), float(p[k].y()), float(px[k].x() * INV + du),
                      float(px[k].y() * INV + dv), c[k]});
    }
    _idx.insert(_idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void TerrainMesh::top(const QPointF& t, int slot, const Color (&c)[4], bool fog, int mode) {
    const auto& uv = top_uvs()[size_t(slot * 8 + mode * 2 + (fog ? 1 : 0))];
    const QPointF p[4] = {t + QPointF(0, -32), t + QPointF(64, 0), t + QPointF(0, 32),
                          t + QPointF(-64, 0)};
    const auto base = std::uint32_t(_v.size());
    for (int k = 0; k < 4; ++k) {
        _v.push_back({float(p[k].x()), float(p[k].y()), float(uv[size_t(k)].x()),
                      float(uv[size_t(k)].y()), c[k]});
    }
    _idx.insert(_idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void TerrainMesh::top(const QPointF& t, int slot, const Color& c, bool fog, int mode) {
    const QRectF part = T::top_shown(slot);
    if (part.isEmpty()) return;
    const Color cs[4] = {c, c, c, c};
    if (part == QRectF(0, 0, 1, 1)) {
        top(t, slot, cs, fog, mode);
        return;
    }
    // One colour across the tile: a smaller parallelogram of the same diamond interpolates
    // positions and texture points exactly as the whole one would.
    const auto& uv = top_uvs()[size_t(slot * 8 + mode * 2 + (fog ? 1 : 0))];
    const QPointF p0 = t + QPointF(0, -32), pu = QPointF(64, 32), pv = QPointF(-64, 32);
    const QPointF q0 = uv[0], qu = uv[1] - uv[0], qv = uv[3] - uv[0];
    const double us[4] = {part.left(), part.right(), part.right(), part.left()};
    const double vs[4] = {part.top(), part.top(), part.bottom(), part.bottom()};
    const auto base = std::uint32_t(_v.size());
    for (int k = 0; k < 4; ++k) {
        const QPointF p = p0 + pu * us[k] + pv * vs[k], q = q0 + qu * us[k] + qv * vs[k];
        _v.push_back({float(p.x()), float(p.y()), float(q.x()), float(q.y()), c});
    }
    _idx.insert(_idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void TerrainMesh::face(const QPointF& a, const QPointF& b, double hi, double lo, const QRect& strip,
                       double r0, double u0, const Color& lit, bool fog) {
    if (hi <= lo) return;
    const double r1 = std::min(r0 + (hi - lo), strip.height() - 0.5);
    const float k = float(1.0 - 0.14 * std::clamp((hi - lo) / 90.0, 0.0, 1.0));
    const Color dark(lit.r * k, lit.g * k, lit.b * k, lit.a);
    const QPointF p[4] = {up(a, hi), up(b, hi), up(b, lo), up(a, lo)};
    const double sx = strip.x() + u0, sy = strip.y();
    const QPointF px[4] = {{sx, sy + r0}, {sx + 64, sy + r0}, {sx + 64, sy + r1}, {sx, sy + r1}};
    const Color c[4] = {lit, lit, dark, dark};
    quad(p, px, c, fog, LAND);
}

void TerrainMesh::rock(const QPointF& a, const QPointF& b, double hi, double lo, double u0,
                       const Color& lit, bool fog) {
    const double ref = T::ROCK_REF;
    if (hi <= ref) {
        face(a, b, hi, lo, A::ROCK, ref - hi, u0, lit, fog);
        return;
    }
    // Rows above the strip's first would sample its gutter and the tiles beyond: faces this
    // tall repeat the strip's top 122 rows every 122 px, still tied to absolute height, and
    // keep one shade from top to bottom across the pieces.
    if (hi <= lo) return;
    const float k = float(1.0 - 0.14 * std::clamp((hi - lo) / 90.0, 0.0, 1.0));
    auto shade_at = [&](double h) {
        const float f = float(1.0 - (1.0 - double(k)) * (hi - h) / (hi - lo));
        return Color(lit.r * f, lit.g * f, lit.b * f, lit.a);
    };
    double ph = hi;
    while (ph > lo) {
        const double period_top = std::max(ref, ref * std::ceil(ph / ref));
        const double pl = period_top <= ref ? lo : std::max(lo, period_top - ref);
        const double r0 = period_top - ph;
        const double r1 = std::min(r0 + (ph - pl), A::ROCK.height() - 0.5);
        const QPointF p[4] = {up(a, ph), up(b, ph), up(b, pl), up(a, pl)};
        const double sx = A::ROCK.x() + u0, sy = A::ROCK.y();
        const QPointF px[4] = {
            {sx, sy + r0}, {sx + 64, sy + r0}, {sx + 64, sy + r1}, {sx, sy + r1}};
        const Color ct = shade_at(ph), cb = shade_at(pl);
        const Color c[4] = {ct, ct, cb, cb};
        quad(p, px, c, fog, LAND);
        ph = pl;
    }
}

void TerrainMesh::cliff(int kind, const QPointF& a, const QPointF& b, double hi, double lo,
                        double u0, const Color& lit, bool fog) {
    double h = hi;
    if (kind == T::SAND || kind == T::WET) {
        const double end = std::max(lo, h - 16);
        face(a, b, h, end, A::SANDF, 0, u0, lit, fog);
        h = end;
        if (h <= lo) return;
    }
    if (kind == T::STONE || hi - lo > T::DIRT_MAX) {
        rock(a, b, h, lo, u0, lit, fog);
    } else {
        face(a, b, h, lo, A::DIRT, hi - h, u0, lit, fog);
    }
}

void TerrainMesh::water_face(const QPointF& a, const QPointF& b, double hi, double lo,
                             const Color& c, bool fog) {
    if (hi <= lo) return;
    const QPointF p[4] = {up(a, hi), up(b, hi), up(b, lo), up(a, lo)};
    const QPointF px[4] = {WATER_CENTRE, WATER_CENTRE, WATER_CENTRE, WATER_CENTRE};
    const Color cs[4] = {c, c, c, c};
    quad(p, px, cs, fog, WATER);
}

void TerrainMesh::line(const QPointF& p0, const QPointF& p1, double w, const Color& c, bool fog) {
    const QPointF d = p1 - p0;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    if (len2 < 0.01) return;
    const QPointF n = QPointF(-d.y(), d.x()) / std::sqrt(len2) * (w / 2 + 0.75);
    const QPointF p[4] = {p0 + n, p1 + n, p1 - n, p0 - n};
    const double x = A::LINE.x(), y = A::LINE.y();
    const QPointF px[4] = {
        {x + 2, y + 0.5}, {x + 30, y + 0.5}, {x + 30, y + 7.5}, {x + 2, y + 7.5}};
    const Color cs[4] = {c, c, c, c};
    quad(p, px, cs, fog, LAND);
}

bool TerrainMesh::dry(Cell c) const {
    const Record* r = _t.record(c);
    return r && r->kind != T::WATER && !r->flooded && r->height > _t.water_px;
}

void TerrainMesh::foam(Cell c, const QPointF& g, bool fog) {
    const bool n = dry({c.x, c.y - 1}), e = dry({c.x + 1, c.y}), s = dry({c.x, c.y + 1}),
               w = dry({c.x - 1, c.y});
    const Color white = Color::white();
    if (n) top(g, A::FOAM_NE, white, fog, FOAM);
    if (e) top(g, A::FOAM_SE, white, fog, FOAM);
    if (s) top(g, A::FOAM_SW, white, fog, FOAM);
    if (w) top(g, A::FOAM_NW, white, fog, FOAM);
    if (!n && !w && dry({c.x - 1, c.y - 1})) top(g, A::FOAMC_N, white, fog, FOAM);
    if (!n && !e && dry({c.x + 1, c.y - 1})) top(g, A::FOAMC_E, white, fog, FOAM);
    if (!e && !s && dry({c.x + 1, c.y + 1})) top(g, A::FOAMC_S, white, fog, FOAM);
    if (!s && !w && dry({c.x - 1, c.y + 1})) top(g, A::FOAMC_W, white, fog, FOAM);
}

void TerrainMesh::ocean() {
    const QRect& r = _t.region;
    if (r.width() <= 0 || r.height() <= 0) return;
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    const double wp = _t.water_px;
    const QPointF it = up(ground({r.x(), r.y()}) + QPointF(0, -32), wp);
    const QPointF ir = up(ground({right - 1, r.y()}) + QPointF(64, 0), wp);
    const QPointF ib = up(ground({right - 1, bottom - 1}) + QPointF(0, 32), wp);
    const QPointF il = up(ground({r.x(), bottom - 1}) + QPointF(-64, 0), wp);
    const double x0 = std::min({it.x(), ir.x(), ib.x(), il.x()}) - 8000;
    const double x1 = std::max({it.x(), ir.x(), ib.x(), il.x()}) + 8000;
    const double y0 = std::min({it.y(), ir.y(), ib.y(), il.y()}) - 8000;
    const double y1 = std::max({it.y(), ir.y(), ib.y(), il.y()}) + 8000;
    const QPointF tl(x0, y0), tr(x1, y0), br(x1, y1), bl(x0, y1);
    const QPointF tris[8][3] = {{tl, tr, it}, {tr, br, ir}, {br, bl, ib}, {bl, tl, il},
                                {tl, it, il}, {tr, ir, it}, {br, ib, ir}, {bl, il, ib}};
    const float u = float(WATER_CENTRE.x() * INV), v = float(WATER_CENTRE.y() * INV + 2.0 * (WATER + 1));
    for (const auto& tri : tris) {
        const auto base = std::uint32_t(_v.size());
        for (const QPointF& p : tri)
            _v.push_back({float(p.x()), float(p.y()), u, v, DEEP});
        _idx.insert(_idx.end(), {base, base + 1, base + 2});
    }
}

void TerrainMesh::water_row(int d) {
    const QRect& r = _t.region;
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    // Shade weight of a corner's cells: no record counts as the deepest water.
    auto weight = [&](int x, int y) {
        const Record* rec = _t.record({x, y});
        if (!rec) return 3.0;
        return rec->kind == T::WATER ? rec->depth / 100.0 : 0.5;
    };
    auto shade = [&](double sum) {
        return SHALLOW.lerp(DEEP, float(std::clamp((sum / 4 - 0.5) / 2, 0.0, 1.0)));
    };
    for (int x = r.x(); x < right; ++x) {
        const int y = d - x;
        if (y < r.y() || y >= bottom) continue;
        const Record* rec = _t.record({x, y});
        if (!rec || rec->kind != T::WATER) continue;
        const bool fog = rec->fog != 0;
        const QPointF g = up(ground({x, y}), _t.water_px);
        const Color c[4] = {
            shade(weight(x - 1, y - 1) + weight(x, y - 1) + weight(x - 1, y) + weight(x, y)),
            shade(weight(x, y - 1) + weight(x + 1, y - 1) + weight(x, y) + weight(x + 1, y)),
            shade(weight(x, y) + weight(x + 1, y) + weight(x, y + 1) + weight(x + 1, y + 1)),
            shade(weight(x - 1, y) + weight(x, y) + weight(x - 1, y + 1) + weight(x, y + 1))};
        top(g, A::WATER, c, fog, WATER);
        foam({x, y}, g, fog);
    }
}

bool TerrainMesh::land_row(int d) {
    const QRect& r = _t.region;
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    bool any = false;
    for (int x = r.x(); x < right; ++x) {
        const int y = d - x;
        if (y < r.y() || y >= bottom) continue;
        const Record* rec = _t.record({x, y});
        if (!rec || rec->kind == T::WATER) continue;
        land_cell({x, y}, *rec);
        any = true;
    }
    if (!any) return false;
    // Decorations lie over all land of their row.
    for (int x = r.x(); x < right; ++x) {
        const int y = d - x;
        if (y < r.y() || y >= bottom) continue;
        const Record* rec = _t.record({x, y});
        const DecorRecord* dec = _t.decor({x, y});
        if (!rec || !dec || rec->kind == T::WATER || rec->flooded) continue;
        if (dec->id < 0 || dec->id >= A::DECOR_COUNT) continue;
        const QPointF p = up(ground({x, y}), rec->height) + dec->off - A::DECOR_ANCHOR;
        const QPointF q[4] = {p, p + QPointF(64, 0), p + QPointF(64, 64), p + QPointF(0, 64)};
        const QRect src = A::decor_rect(dec->id);
        double u0 = src.x(), u1 = src.x() + 64;
        if (dec->flip) std::swap(u0, u1);
        const double v0 = src.y(), v1 = src.y() + 64;
        const QPointF px[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        const Color white = Color::white();
        const Color cs[4] = {white, white, white, white};
        quad(q, px, cs, rec->fog != 0, LAND);
    }
    return true;
}

void TerrainMesh::land_cell(Cell c, const Record& rec) {
    const int kind = rec.kind;
    const double H = rec.height;
    const bool fog = rec.fog != 0;
    const bool tinted = rec.tint != 0;
    const Color tint = T::unpack_tint(rec.tint);
    const Color side = Color::white().lerp(tint, 0.35f);
    const QPointF g = ground(c);
    const QPointF Lg = g + QPointF(-64, 0), Bg = g + QPointF(0, 32), Rg = g + QPointF(64, 0);
    const double hN = _t.height_at({c.x, c.y - 1}), hE = _t.height_at({c.x + 1, c.y});
    const double hS = _t.height_at({c.x, c.y + 1}), hW = _t.height_at({c.x - 1, c.y});

    if (hS < H) {
        const double u0 = 64.0 * mod4(c.x);
        cliff(kind, Lg, Bg, H, hS, u0, times(LIT_SW, side), fog);
        if (kind == T::GRASS) {
            face(Lg, Bg, H, H - std::min(16.0, H - hS), A::LIP, 0, u0, times(LIT_SW, tint), fog);
        }
    }
    if (hE < H) {
        const double u0 = 64.0 * mod4(-c.y);
        cliff(kind, Bg, Rg, H, hE, u0, times(LIT_SE, side), fog);
        if (kind == T::GRASS) {
            face(Bg, Rg, H, H - std::min(16.0, H - hE), A::LIP, 0, u0, times(LIT_SE, tint), fog);
        }
    }

    const QPointF t = up(g, H);
    int slot = A::SAND_A;
    switch (kind) {
        case T::GRASS: {
            static constexpr int grass[6] = {A::GRASS_A, A::GRASS_B, A::GRASS_C,
                                             A::GRASS_A, A::GRASS_B, A::GRASS_D};
            slot = grass[((rec.variant % 6) + 6) % 6];
            break;
        }
        case T::WET:
            slot = A::WET;
            break;
        case T::STONE:
            slot = rec.variant % 2 == 0 ? A::STONE_A : A::STONE_B;
            break;
        case T::PATH:
            slot = rec.variant % 3 == 0 ? A::PATH_B : A::PATH_A;
            break;
        default: {
            static constexpr int sand[4] = {A::SAND_A, A::SAND_B, A::SAND_A, A::SAND_C};
            slot = sand[((rec.variant % 4) + 4) % 4];
            break;
        }
    }
    top(t, slot, tinted ? tint : Color::white(), fog, LAND);
    if (hN > H + 1) top(t, A::AO_NE, Color::white(), fog, LAND);
    if (hW > H + 1) top(t, A::AO_NW, Color::white(), fog, LAND);

    const QPointF T0 = t + QPointF(0, -32), R = t + QPointF(64, 0), B = t + QPointF(0, 32),
                  L = t + QPointF(-64, 0);
    const Color out = kind == T::GRASS ? GRASS_OUT : kind == T::STONE ? STONE_OUT : SAND_OUT;
    const Color hil = kind == T::GRASS ? HILITE_GRASS : HILITE_SAND;
    const bool dN = hN < H - 1, dE = hE < H - 1, dS = hS < H - 1, dW = hW < H - 1;
    if (dN) {
        line(T0, R, 2.4, out, fog);
        line(toward(T0, t, 0.07), toward(R, t, 0.07), 1.8, hil, fog);
    }
    if (dW) {
        line(L, T0, 2.4, out, fog);
        line(toward(L, t, 0.07), toward(T0, t, 0.07), 1.8, hil, fog);
    }
    if (dE) line(toward(R, t, 0.05), toward(B, t, 0.05), 2.0, hil, fog);
    if (dS) line(toward(B, t, 0.05), toward(L, t, 0.05), 2.0, hil, fog);
    if (dS && dW) line(L, up(Lg, std::max(hS, hW)), 2.0, out, fog);
    if (dE && dN) line(R, up(Rg, std::max(hE, hN)), 2.0, out, fog);
    if (dS && dE) line(B, up(Bg, std::max(hS, hE)), 1.6, out.with_alpha(out.a * 0.55f), fog);
    if (dS && dry({c.x, c.y + 1})) line(up(Lg, hS), up(Bg, hS), 2.2, CREASE, fog);
    if (dE && dry({c.x + 1, c.y})) line(up(Bg, hE), up(Rg, hE), 2.2, CREASE, fog);

    const double wpx = rec.flood_px >= 0 ? rec.flood_px : _t.water_px;
    if (rec.flooded && wpx > H) {
        if (rec.flood_px >= 0) {
            if (_t.surface_at({c.x, c.y + 1}) < wpx) water_face(Lg, Bg, wpx, H, FLOOD_SIDE, fog);
            if (_t.surface_at({c.x + 1, c.y}) < wpx) {
                water_face(Bg, Rg, wpx, H, FLOOD_SIDE_RIGHT, fog);
            }
        }
        const QPointF s = up(g, wpx);
        top(s, A::WATER, Color(1, 1, 1, FLOOD_ALPHA), fog, WATER);
        foam(c, s, fog);
    }
}

}  // namespace tavu
