/*
 * Stores a record per cell and draws the cells through one node per diagonal, the cells sharing x
 * + y. The owner calls setup, fills in cells and decorations, then calls rebuild, which creates,
 * keeps or drops row nodes; refresh only redraws the rows around changed cells. A node builds its
 * mesh from this object when it draws, so a changed record shows only after a redraw is queued.
 * The atlas is loaded once, at first use, and shared by every terrain, while each terrain has its
 * own material for its rows and ocean. Picking runs the projection backwards, from a point to a
 * cell.
 */
#include "world/diorama_terrain.hpp"

#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "world/cell_key.hpp"
#include "world/terrain_mesh.hpp"

#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>

namespace tavu {

namespace {

#include "world/diorama_glsl.inc"

// Frees a row node that may live under another parent. It leaves its parent now, so nothing
// draws it again, and is deleted once the frame is over: a parent walking its children while
// they leave the tree never meets a deleted one.
void drop(Ref<DioramaTerrain::Chunk>& ref) {
    if (DioramaTerrain::Chunk* c = ref.data()) {
        // The callback captures the terrain, and the node outlives this call until the queued
        // deletion; emptying it means a late draw cannot reach a terrain already destroyed.
        c->fn = {};
        if (Node* p = c->parent()) p->remove_child(c);
        c->queue_free();
    }
    ref.clear();
}

}  // namespace

DioramaTerrain::DioramaTerrain(const QString& name) : Node2D(name) {
    material_shared = std::make_shared<Material>();
    material_shared->shader = SHADER();
    material_shared->set_shader_parameter("water_px", 0.0);
    // The first terrain constructed loads the atlas here. The shader gets its corner and size as
    // fractions of the page, since the atlas may be only a part of that page.
    const QRectF at = atlas_on_page();
    material_shared->set_shader_parameter("atlas_at", at.topLeft());
    material_shared->set_shader_parameter("atlas_size", QPointF(at.width(), at.height()));
    // The atlas's areas keep gutters for one halving; the sprites' page has two.
    material_shared->max_lod = float(DioramaAtlas::MIP_LEVELS);
    auto* water = new Node2D("Water");
    add_child(water);
    _water_layer = water;
    auto* ocean = new Chunk("Ocean");
    ocean->material = material_shared;
    ocean->texture_filter = TextureFilter::Linear;
    ocean->fn = [this](Chunk& ch) {
        TerrainMesh m(*this);
        m.ocean();
        m.commit(ch.canvas());
    };
    water->add_child(ocean);
    _ocean = ocean;
}

// Land rows may be children of sort_parent, so deleting this node's own children would not remove
// them.
DioramaTerrain::~DioramaTerrain() {
    _free_rows();
}

namespace {

// Starts with the whole diamond for each slot, which is also what remains when no atlas picture is
// found to measure.
std::array<QRectF, DioramaAtlas::TOP_COUNT>& shown_parts() {
    static std::array<QRectF, DioramaAtlas::TOP_COUNT> parts = [] {
        std::array<QRectF, DioramaAtlas::TOP_COUNT> a;
        a.fill(QRectF(0, 0, 1, 1));
        return a;
    }();
    return parts;
}

// Mostly transparent tiles (foam, shade) cost a software rasteriser their whole diamond; the
// shown part in diamond units, widened by filtering's reach (4 texels covers linear filtering
// of the one mip level).
void measure_shown(const QImage& img) {
    constexpr double kMargin = 4.0 / 64;
    for (int slot = 0; slot < DioramaAtlas::TOP_COUNT; ++slot) {
        const QRect r = DioramaAtlas::top_rect(slot);
        // The bounds start inverted, so a tile without a visible pixel still has u1 < u0 after the
        // scan and gets an empty rectangle.
        double u0 = 2, u1 = -1, v0 = 2, v1 = -1;
        for (int y = 0; y < r.height(); ++y) {
            for (int x = 0; x < r.width(); ++x) {
                const QPoint at(r.x() + x, r.y() + y);
                if (!img.valid(at) || qAlpha(img.pixel(at)) == 0) continue;
                // Takes the pixel's centre, with dx from -1 to 1 across the tile and dy from 0 to
                // 2 down it, and turns both onto the diamond's edges. The top corner (64, 0) gives
                // u = 0, v = 0; the right corner (128, 32) gives dx = 1, dy = 1, so u = 1, v = 0;
                // the left corner (0, 32) gives u = 0, v = 1.
                const double dx = (x + 0.5 - 64) / 64, dy = (y + 0.5) / 32;
                const double u = (dx + dy) / 2, v = (dy - dx) / 2;
                u0 = std::min(u0, u);
                u1 = std::max(u1, u);
                v0 = std::min(v0, v);
                v1 = std::max(v1, v);
            }
        }
        QRectF& part = shown_parts()[size_t(slot)];
        if (u1 < u0) {
            part = QRectF();
            continue;
        }
        // The margin can push past the diamond, and pixel centres near its edge can fall slightly
        // outside it, so the result is held to 0..1.
        u0 = std::clamp(u0 - kMargin, 0.0, 1.0);
        v0 = std::clamp(v0 - kMargin, 0.0, 1.0);
        u1 = std::clamp(u1 + kMargin, 0.0, 1.0);
        v1 = std::clamp(v1 + kMargin, 0.0, 1.0);
        part = QRectF(QPointF(u0, v0), QPointF(u1, v1));
    }
}

}  // namespace

namespace {

struct Pages {
    // The packed region (held, so the sprite pages keep it), the atlas's 1024 × 1024 square
    // mapped onto its page, and the whole page for coordinates worked out in the shader.
    TextureRef region, atlas, page;
};

// Rows down to the last one with a visible pixel, then clear rows for filtering's reach, so
// the edge the sprite page's gutter repeats is clear, as the atlas below it is.
int used_rows(const QImage& img) {
    int last = -1;
    for (int y = img.height() - 1; y >= 0 && last < 0; --y) {
        // On a little-endian machine RGBA8888 keeps alpha in the top byte, where qAlpha looks; red
        // and blue would come out swapped, so only alpha is read this way.
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                last = y;
                break;
            }
        }
    }
    // Adds four clear rows and rounds up to a multiple of 8, never beyond the picture. A last
    // visible row of 619 gives (620 + 11) / 8 * 8 = 624; a wholly clear picture still gives 8.
    return std::min(img.height(), (last + 1 + 4 + 7) / 8 * 8);
}

const Pages& pages() {
    // A function-local static, so the load, the measuring and the choice of page happen once, and
    // later calls return the same textures.
    static const Pages p = [] {
        const QString file = Engine::res_path(DioramaAtlas::PATH);
        // Read here, not on another thread: the tiles' shown parts are measured from it.
        QImage img(file);
        const bool found = !img.isNull();
        if (found) {
            img = img.convertToFormat(QImage::Format_RGBA8888);
            measure_shown(img);
        } else {
            qWarning("terrain: atlas %s is missing; the terrain draws in plain colours",
                     DioramaAtlas::PATH);
            MissingAssets::picture(DioramaAtlas::PATH);
            img = QImage(8, 8, QImage::Format_RGBA8888);
            img.fill(Qt::white);
        }
        Pages out;
        // On the sprites' page, the land rows and the pictures standing between them draw in
        // one go. Halvings must start on even texels there to blend as on a page of its own.
        if (found && img.width() == DioramaAtlas::SIZE && img.height() == DioramaAtlas::SIZE) {
            const int rows = used_rows(img);
            // Read again from the file when the page must show it again, not kept beside
            // the GPU's copy.
            TextureRef r = Atlas::sprites().add(img.copy(0, 0, img.width(), rows), [file, rows] {
                return QImage(file).convertToFormat(QImage::Format_RGBA8888).copy(
                    0, 0, DioramaAtlas::SIZE, rows);
            });
            // The region's corner in texels of the page. An odd corner would make the 2 x 2 blends
            // of the first halving mix other texels than on a page of the atlas's own, so such a
            // place is not used.
            const QSizeF ps = r->page()->size();
            const QPointF at(r->uv().x() * ps.width(), r->uv().y() * ps.height());
            if (std::fmod(at.x(), 2.0) == 0 && std::fmod(at.y(), 2.0) == 0 &&
                r->page()->mip_levels() >= DioramaAtlas::MIP_LEVELS) {
                out.region = r;
                // Claims the full 1024 square though only the used rows were packed, so the pixel
                // rectangles of DioramaAtlas stay valid. The space below those rows belongs to the
                // page, not to this atlas.
                out.atlas = std::make_shared<Texture>(
                    r->page(),
                    QRectF(r->uv().x(), r->uv().y(), DioramaAtlas::SIZE / ps.width(),
                           DioramaAtlas::SIZE / ps.height()),
                    QSizeF(DioramaAtlas::SIZE, DioramaAtlas::SIZE));
            }
        }
        // Reached when the picture is missing, is not 1024 by 1024, was packed at an odd texel, or
        // shares a page with too few halvings.
        if (!out.atlas) {
            // A page of its own: the veil and mode offsets in the texture coordinates stay
            // clear of the pictures.
            out.atlas = Texture::from_image(std::move(img));
            out.atlas->page()->set_mip_levels(DioramaAtlas::MIP_LEVELS);
            // Read again from the file when wanted, rather than kept beside the GPU's copy.
            if (found) out.atlas->page()->set_reader([file] { return QImage(file); });
        }
        out.page = std::make_shared<Texture>(out.atlas->page(), QRectF(0, 0, 1, 1),
                                             out.atlas->page()->size());
        return out;
    }();
    return p;
}

}  // namespace

TextureRef DioramaTerrain::ATLAS() {
    return pages().atlas;
}

TextureRef DioramaTerrain::PAGE() {
    return pages().page;
}

QRectF DioramaTerrain::atlas_on_page() {
    return pages().atlas->uv();
}

QRectF DioramaTerrain::top_shown(int slot) {
    // Called for its side effect: loading the atlas is what measures the shown parts.
    pages();
    return slot >= 0 && slot < DioramaAtlas::TOP_COUNT ? shown_parts()[size_t(slot)]
                                                       : QRectF(0, 0, 1, 1);
}

const QString& DioramaTerrain::SHADER() {
    static const QString src = QString::fromUtf8(DIORAMA_GLSL);
    return src;
}

int DioramaTerrain::px_of(int level) {
    if (level <= 0) return 0;
    if (level < int(HEIGHT_PX.size())) return HEIGHT_PX[size_t(level)];
    // Levels past the table go on in steps of 40 px from its last entry, level 4: level 5 is 122 +
    // 40 = 162.
    return HEIGHT_PX.back() + 40 * (level - 4);
}

QPointF DioramaTerrain::ground_local(Cell c) {
    // The centre of the cell's diamond at height 0. One step in x moves 64 right and 32 down, one
    // in y 64 left and 32 down, so cell (2, 1) lies at (128, 128).
    return {64.0 + 64.0 * (c.x - c.y), 32.0 + 32.0 * (c.x + c.y)};
}

Cell DioramaTerrain::ground_cell(const QPointF& p) {
    // Solves ground_local for x and y: (128, 128) gives 0.5 + 1.5 = 2 and 1.5 - 0.5 = 1. Flooring
    // after adding a half rounds to the nearest centre on both sides of zero, where a plain cast
    // would pull negative cells towards it.
    const double fx = (p.x() - 64) / 128 + (p.y() - 32) / 64;
    const double fy = (p.y() - 32) / 64 - (p.x() - 64) / 128;
    return {int(std::floor(fx + 0.5)), int(std::floor(fy + 0.5))};
}

std::int32_t DioramaTerrain::pack_tint(const Color& c) {
    auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    const std::uint32_t v = byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
    // Opaque white is stored as 0, so a default record is untinted. The bit cast keeps the pattern
    // when red's high bit makes the integer negative.
    return v == 0xFFFFFFFFu ? 0 : std::bit_cast<std::int32_t>(v);
}

Color DioramaTerrain::unpack_tint(std::int32_t packed) {
    if (packed == 0) return Color::white();
    const auto v = std::bit_cast<std::uint32_t>(packed);
    auto ch = [&](int shift) { return float((v >> shift) & 0xFF) / 255.0f; };
    return {ch(24), ch(16), ch(8), ch(0)};
}

// For writing only: asking for a slot marks the cell as present, or creates it in the map. Reads
// go through record, which leaves absent cells absent.
DioramaTerrain::Record* DioramaTerrain::_slot(Cell c) {
    if (_grid_rect.contains(c.x, c.y)) {
        // Row by row from the region's corner: in a grid at (10, 5) and 4 wide, cell (12, 6) has
        // index 1 * 4 + 2 = 6.
        const auto i = size_t((c.y - _grid_rect.y()) * _grid_rect.width() + (c.x - _grid_rect.x()));
        _present[i] = 1;
        return &_grid[i];
    }
    return &_outside[cell_key(c)];
}

const DioramaTerrain::Record* DioramaTerrain::record(Cell c) const {
    if (_grid_rect.contains(c.x, c.y)) {
        const auto i = size_t((c.y - _grid_rect.y()) * _grid_rect.width() + (c.x - _grid_rect.x()));
        return _present[i] ? &_grid[i] : nullptr;
    }
    if (_outside.empty()) return nullptr;
    auto it = _outside.find(cell_key(c));
    return it == _outside.end() ? nullptr : &it->second;
}

const DecorRecord* DioramaTerrain::decor(Cell c) const {
    auto it = _decor.find(cell_key(c));
    return it == _decor.end() ? nullptr : &it->second;
}

// Discards every record and decoration, but leaves the row nodes alone until the next rebuild. An
// empty region has no grid, so cells set afterwards go to the map.
void DioramaTerrain::setup(const QRect& r) {
    region = r;
    _grid_rect = r.width() > 0 && r.height() > 0 ? r : QRect();
    const size_t n = r.width() > 0 && r.height() > 0 ? size_t(r.width()) * size_t(r.height()) : 0;
    _grid.assign(n, Record{});
    _present.assign(n, 0);
    _outside.clear();
    _decor.clear();
}

void DioramaTerrain::set_cell(Cell c, int kind, int height, bool fog, double depth, int variant,
                              bool flooded, int flood_px, const Color& tint) {
    Record* r = _slot(c);
    r->kind = kind;
    r->height = height;
    r->fog = fog ? 1 : 0;
    // Hundredths, with the rest cut off towards zero: 1.25 is stored as 125.
    r->depth = std::int32_t(depth * 100.0);
    r->variant = variant;
    r->flooded = flooded ? 1 : 0;
    r->flood_px = flood_px;
    r->tint = pack_tint(tint);
}

void DioramaTerrain::set_decor(Cell c, const std::optional<DecorRecord>& d) {
    if (d) {
        _decor[cell_key(c)] = *d;
    } else {
        _decor.erase(cell_key(c));
    }
}

void DioramaTerrain::set_water_px(int px) {
    water_px = px;
    // The shader sees the new level at once, but no row is asked to redraw; a mesh already built
    // keeps its geometry until rebuild or refresh.
    material_shared->set_shader_parameter("water_px", double(px));
}

int DioramaTerrain::kind_at(Cell c) const {
    const Record* r = record(c);
    // A cell without a record counts as sea.
    return r ? r->kind : WATER;
}

int DioramaTerrain::height_at(Cell c) const {
    const Record* r = record(c);
    if (!r || r->kind == WATER) return water_px;
    return r->height;
}

int DioramaTerrain::surface_at(Cell c) const {
    const Record* r = record(c);
    // A flooded land cell with its own flood level ignores the sea level: height 16 with flood_px
    // 24 gives 24. A negative flood_px means no level of its own, and the cell falls through to
    // the sea's.
    if (r && r->kind != WATER && r->flooded && r->flood_px >= 0) {
        return std::max(r->height, r->flood_px);
    }
    return std::max(height_at(c), water_px);
}

QPointF DioramaTerrain::top_local(Cell c) const {
    const QPointF g = ground_local(c);
    return {g.x(), g.y() - surface_at(c)};
}

DioramaTerrain::Chunk* DioramaTerrain::land_row(int d) const {
    auto it = _land.find(d);
    return it == _land.end() ? nullptr : it->second.data();
}

DioramaTerrain::Chunk* DioramaTerrain::water_row(int d) const {
    auto it = _water.find(d);
    return it == _water.end() ? nullptr : it->second.data();
}

void DioramaTerrain::_enter_tree() {
    Node2D::_enter_tree();
    if (!sort_parent) sort_parent = this;
    // The water must be the first child to draw under land rows that may also be children of this
    // node.
    if (Node2D* w = _water_layer.data(); w && w->index() != 0) move_child(w, 0);
    if (_rebuild_pending) {
        _rebuild_pending = false;
        _do_rebuild();
    }
}

void DioramaTerrain::_exit_tree() {
    // Done on leaving, since rows under another parent would otherwise stay on screen. After a
    // return to the tree they come back only through a rebuild.
    _free_rows();
    Node2D::_exit_tree();
}

void DioramaTerrain::_free_rows() {
    for (auto& [d, ref] : _land)
        drop(ref);
    for (auto& [d, ref] : _water)
        drop(ref);
    _land.clear();
    _water.clear();
}

void DioramaTerrain::rebuild() {
    if (!is_inside_tree()) {
        _rebuild_pending = true;
        return;
    }
    _do_rebuild();
}

void DioramaTerrain::_do_rebuild() {
    const bool empty = region.width() <= 0 || region.height() <= 0;
    const int d0 = region.x() + region.y();
    // The far corner's diagonal: a 3 by 2 region at the origin ends at cell (2, 1), so d1 = 3 + 2
    // - 2 = 3.
    const int d1 = region.x() + region.width() + region.y() + region.height() - 2;
    auto keep = [&](int d) { return !empty && d >= d0 && d <= d1; };
    for (auto* table : {&_land, &_water}) {
        for (auto it = table->begin(); it != table->end();) {
            if (keep(it->first)) {
                ++it;
            } else {
                drop(it->second);
                it = table->erase(it);
            }
        }
    }
    // Only newly made rows use this; a land row kept from before stays under the parent it was
    // given.
    Node* target = sort_parent ? sort_parent.data() : this;
    Node2D* water = _water_layer.data();
    if (!empty && water) {
        for (int d = d0; d <= d1; ++d) {
            Ref<Chunk>& w = _water[d];
            if (!w) {
                auto* c = new Chunk(QString("WaterRow%1").arg(d));
                c->material = material_shared;
                c->texture_filter = TextureFilter::Linear;
                c->fn = [this, d](Chunk& ch) {
                    TerrainMesh m(*this);
                    m.water_row(d);
                    m.commit(ch.canvas());
                };
                water->add_child(c);
                w = c;
            }
            Ref<Chunk>& l = _land[d];
            if (!l) {
                auto* c = new Chunk(QString("TerrainRow%1").arg(d));
                c->material = material_shared;
                c->texture_filter = TextureFilter::Linear;
                // One pixel above the row's cell centres: row 3 sits at 127 while its centres lie
                // at 128. In a y-sorted parent, an object standing on a centre therefore draws
                // over its own row. The mesh receives the same offset.
                const double oy = 32.0 + 32.0 * d - 1;
                c->set_position(QPointF(0, oy));
                c->fn = [this, d, oy](Chunk& ch) {
                    TerrainMesh m(*this, oy);
                    m.land_row(d);
                    m.commit(ch.canvas());
                };
                target->add_child(c);
                l = c;
            }
            w->queue_redraw();
            l->queue_redraw();
        }
        // The water layer holds the ocean, then the rows in ascending order.
        int at = 1;
        // New rows are appended last, so a region that grows towards lower diagonals needs them
        // moved forward. Index 0 is the ocean's.
        for (auto& [d, ref] : _water) {
            if (ref && ref->index() != at) water->move_child(ref.data(), at);
            ++at;
        }
    }
    if (_ocean) _ocean->queue_redraw();
}

void DioramaTerrain::refresh(std::span<const Cell> cells) {
    std::set<int> rows;
    for (const Cell& c : cells) {
        const int d = c.x + c.y;
        // A cell's four edge neighbours lie on the diagonals just before and after its own. The
        // set merges repeats, so cells (3, 2) and (2, 3) together redraw rows 4, 5 and 6 once.
        rows.insert({d - 1, d, d + 1});
    }
    for (int d : rows) {
        Chunk* w = water_row(d);
        Chunk* l = land_row(d);
        // Rows not built yet are skipped; rebuild draws them when it creates them.
        if (!w || !l) continue;
        w->queue_redraw();
        l->queue_redraw();
    }
}

Cell DioramaTerrain::pick(const QPointF& p) const {
    // Starts from the cell the point would hit if everything lay at water level.
    const Cell q = ground_cell(QPointF(p.x(), p.y() + water_px));
    Cell best{-1, -1};
    bool found = false;
    int best_row = 0;
    // A raised top is drawn above its ground, and each 64 px of height shifts the guess by one
    // cell in both x and y. A top 122 px above the water thus belongs to a cell about two further
    // on, inside this window.
    for (int dy = -4; dy <= 5; ++dy) {
        for (int dx = -4; dx <= 5; ++dx) {
            const Cell c{q.x + dx, q.y + dy};
            if (!record(c)) continue;
            // Of the cells that cover the point, the one on the highest diagonal wins, being drawn
            // in front; on equal diagonals the first found stays.
            if (found && c.x + c.y <= best_row) continue;
            const QPointF g = ground_local(c);
            const double ax = std::abs(p.x() - g.x());
            if (ax > 64) continue;
            // Half the diamond's height in this column: 32 at the centre, 16 at 32 px to the side,
            // 0 at the corners.
            const double w = 32 * (1 - ax / 64);
            // Tests the whole visible column, from the top's back edge to the front edge at water
            // level. With a centre at y = 128, a surface of 42 and water at 0, the middle column
            // runs from 54 to 160.
            if (g.y() - surface_at(c) - w <= p.y() && p.y() <= g.y() - water_px + w) {
                best = c;
                best_row = c.x + c.y;
                found = true;
            }
        }
    }
    // With no hit the water-level guess is returned, which may have no record; has_cell tells.
    return found ? best : q;
}

}  // namespace tavu
