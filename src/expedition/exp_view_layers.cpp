// What the map draws for the visible layers, the tide water of every snapshot, the flood and
// lava schedules, lava on volcanic islands and the attune fog.
#include "expedition/exp_view.hpp"

#include "core/rng.hpp"
#include "engine/tween.hpp"
#include "expedition/exp_fog.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/kit_util.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"
#include "world/sprite_map.hpp"

#include <algorithm>
#include <cmath>

namespace tavu {

namespace {

using DT = DioramaTerrain;
using ExpFx::GroundCmd;

// A missing key yields a reference to one shared null value, so lookups can be nested, as in
// list_of(field(layers, "sea"), "flood_step"), without a check at each level. The static keeps
// that reference valid after the return.
const Json& field(const Json& obj, const char* key) {
    static const Json none;
    const Json* v = find_key(obj, key);
    return v ? *v : none;
}

// Anything but an array, a missing key included, becomes an empty array, so the loops over wire
// data simply run zero times.
const Json& list_of(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json* v = find_key(obj, key);
    return v && v->is_array() ? *v : empty;
}

// The fallback stands in for a value that is no string; an empty string is passed on as it is.
std::string text_of(const Json& v, const char* fallback) {
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

// The tag stays unset here. A caller that pushes the diamond into fx_rows has to set it, because
// _free_static finds its commands there by tag.
GroundCmd diamond(const QPointF& c, double scale, const Color& col, int row,
                  std::optional<Color> edge = std::nullopt, double ew = 2) {
    GroundCmd g;
    g.t = "poly";
    const auto d = ExpFx::iso_diamond(c, scale);
    g.pts.assign(d.begin(), d.end());
    g.col = col;
    g.edge = edge;
    g.ew = ew;
    g.row = row;
    return g;
}

GroundCmd ring(const QPointF& c, double r, const Color& col, double w, int row) {
    GroundCmd g;
    g.t = "ring";
    g.pos = c;
    g.r = r;
    g.col = col;
    g.w = w;
    g.row = row;
    return g;
}

// Accepts null. The node leaves its parent at once, while its deletion goes through queue_free, so
// the parent's child list is already right when new nodes are added.
void free_node(Node* n) {
    if (!n) return;
    if (Node* p = n->parent()) p->remove_child(n);
    n->queue_free();
}

// Depends on seed and cell alone, so a rebuild of the overlays picks the same sprites and offsets
// again. The sum is made in unsigned arithmetic because a signed overflow would be undefined for a
// seed near the upper limit.
std::int64_t object_hash(std::int64_t seed, Cell c) {
    return Rng::hash3(std::int64_t(std::uint64_t(seed) + 11), c.x + 100, c.y + 100);
}

// A step count of the wire, NEVER when it is no number.
int step_of(const Json& v) {
    return int(ExpRoom::read_int(&v, ExpeditionView::NEVER, -1, 1 << 20));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Static overlays

void ExpeditionView::_free_static() {
    // _static_objs is the list through which the overlay nodes are freed. _obstacles, _untinted
    // and _cave refer to nodes that are also in it, so they are just cleared.
    for (auto& n : _static_objs)
        free_node(n.data());
    _static_objs.clear();
    _obstacles.clear();
    _untinted.clear();
    _cave.clear();
    _cave_sig.clear();
    _cave_marks.clear();
    ghost_rows->clear();
    // fx_rows also holds the pier deck, which _build_pier pushes once per world build. Only
    // commands tagged "static" go; clearing all rows here would lose the pier at the next layer
    // change.
    auto& cmds = fx_rows->cmds;
    cmds.erase(std::remove_if(cmds.begin(), cmds.end(),
                              [](const GroundCmd& c) { return c.tag == "static"; }),
               cmds.end());
    fx_rows->sync();
    marks_rows->clear();
}

// Rebuilds all overlays from scratch, but just when the visible layers or _layers_version changed
// since the last run. _build_world empties _static_sig to force a run.
void ExpeditionView::_refresh_static() {
    if (!_built || !_client) return;
    const std::vector<QString> visible = visible_layers();
    QStringList names;
    for (const QString& l : visible)
        names << l;
    // For example "present,under|7": the same layers with version 8 give another signature and so
    // a rebuild.
    const QString sig = names.join(",") + "|" + QString::number(_layers_version);
    if (sig == _static_sig) return;
    _static_sig = sig;
    _free_static();
    // True when "under" is the single visible layer; together with any other layer it is false.
    _xray = visible.size() == 1 && visible.front() == "under";
    _flood_sig.clear();
    _build_obstacles();
    // Overlays are built in the order of LAYERS, whatever the order in visible. A visible layer
    // whose data is not an object is skipped.
    for (const char* layer : LAYERS) {
        if (std::find(visible.begin(), visible.end(), QString(layer)) == visible.end()) continue;
        const Json& data = field(_client->layers, layer);
        if (!data.is_object()) continue;
        const std::string l = layer;
        if (l == "present") _overlay_present(data);
        if (l == "past") _overlay_past(data);
        if (l == "under") _overlay_under(data);
        if (l == "sea") _overlay_sea(data);
    }
    // One sync after all overlays, since the overlay functions and _add_arrow push into fx_rows
    // and marks_rows without syncing them.
    fx_rows->sync();
    marks_rows->sync();
    _update_flood();
    _update_lava_schedule();
    _sync_dynamic();
    _apply_tint();
}

// Merges two sources by cell: the "blocked" list of the start data gives obstacles without a kind,
// and the present layer fills in the kinds. With that layer hidden the kinds stay empty and each
// obstacle falls to the bush branch below. A cell named twice still gets one object.
void ExpeditionView::_build_obstacles() {
    for (const Json& v : list_of(_client->start, "blocked")) {
        const Cell c = _wire_cell(v);
        if (c.x < 0) continue;
        _obstacles.try_emplace(cell_key(c), Obstacle{QString(), {}});
    }
    if (is_visible_layer("present")) {
        for (const Json& o : list_of(field(_client->layers, "present"), "obstacles")) {
            const Cell c = _wire_cell(field(o, "cell"));
            if (c.x < 0) continue;
            // The index operator also creates an entry, so an obstacle that is absent from
            // "blocked" still gets its object.
            _obstacles[cell_key(c)].kind = QString::fromStdString(text_of(field(o, "kind"), ""));
        }
    }
    for (auto& [key, ob] : _obstacles) {
        // Unpacks the map key: the high 32 bits are x, the low 32 bits y, so 0x0000000300000005 is
        // cell (3, 5). This has to stay the inverse of cell_key.
        const Cell c{int(std::int32_t(std::uint32_t(std::uint64_t(key) >> 32))),
                     int(std::int32_t(std::uint32_t(std::uint64_t(key))))};
        const std::int64_t h = object_hash(_seed, c);
        std::vector<std::string> ids;
        ExpPlaceholder ph;
        if (ob.kind == "palm") {
            ids = {"palm", "tree_small_1", "tree_1"};
            ph = {"box", Color::rgb(0x3F9A4A), 22, 90};
        } else if (ob.kind == "tree") {
            ids = {"tree_" + std::to_string(1 + h % 3), "tree_small_2"};
            ph = {"box", Color::rgb(0x2F7A3A), 34, 100};
        } else if (ob.kind == "boulder") {
            ids = {"boulder_exp", "rock_" + std::to_string(1 + h % 4)};
            ph = {"ball", Color::rgb(0x8A8A92), 50, 40};
        } else {
            ids = {"bush_2", "bush_1"};
            ph = {"ball", Color::rgb(0x4C7A3A), 40, 30};
        }
        ExpMapObj* obj = make_obj(ids, c, {1, 1}, ph);
        // Visibility is decided here as well as in the tide and lava code, because _apply_water
        // touches changed cells only and _apply_lava returns early on an unchanged signature.
        // Without this line a layer switch would bring back obstacles standing in water or lava.
        obj->set_visible(!_client->is_water(c) && !_client->is_lava(c));
        ob.obj = obj;
        _static_objs.emplace_back(obj);
    }
}

// Draws a direction mark into fx_rows from plain commands, used when a bone or vein has no sprite.
// The steps are the screen offsets to the neighbour cell, with the cell offset beside each. The
// caller is responsible for the sync.
void ExpeditionView::_add_arrow(Cell c, const std::string& dir, const Color& col, bool head) {
    QPointF step;
    if (dir == "n") step = {64, -32};  // (0, -1)
    if (dir == "e") step = {64, 32};   // (1, 0)
    if (dir == "s") step = {-64, 32};  // (0, 1)
    if (dir == "w") step = {-64, -32};  // (-1, 0)
    // The line reaches 0.4 of a step to either side of the cell's point, so for "n" it runs from
    // (-25.6, 12.8) to (25.6, -12.8) around p.
    const QPointF p = cell_local(c), v = step * 0.4;
    const int row = c.x + c.y;
    GroundCmd line;
    line.t = "line";
    line.pts = {p - v, p + v};
    line.col = col;
    line.w = 4;
    line.row = row;
    line.tag = "static";
    fx_rows->cmds.push_back(line);
    const double len = std::hypot(v.x(), v.y());
    // An unknown direction leaves step at zero, so the length is 0 and the division below must not
    // be reached.
    if (!head || len < 1e-9) return;
    const QPointF u = v / len, side(-u.y(), u.x());
    GroundCmd tri;
    tri.t = "poly";
    // The tip lies 8 px past the end of the line and the base 8 px before it, 9 px to each side: a
    // head 16 px long and 18 px wide.
    tri.pts = {p + v + u * 8, p + v - u * 8 + side * 9, p + v - u * 8 - side * 9};
    tri.col = col;
    tri.row = row;
    tri.tag = "static";
    fx_rows->cmds.push_back(tri);
}

void ExpeditionView::_overlay_present(const Json& data) {
    for (const Json& v : list_of(data, "grove")) {
        const Cell c = _wire_cell(v);
        if (c.x < 0) continue;
        GroundCmd g = diamond(cell_local(c), 0.96, Color(0.55f, 1.0f, 0.45f, 0.16f), c.x + c.y,
                              Color(0.7f, 1.0f, 0.5f, 0.35f), 1.5);
        // Needed for _free_static to remove the diamond again; untagged ones would pile up with
        // each rebuild.
        g.tag = "static";
        fx_rows->cmds.push_back(g);
    }
}

// Draws the dotted path, the ruins and the key of the past layer. Unreadable path cells are
// dropped, so the cells before and after such a gap are joined directly.
void ExpeditionView::_overlay_past(const Json& data) {
    const Json& path = list_of(data, "ghost_path");
    std::vector<Cell> cells;
    for (const Json& v : path) {
        const Cell c = _wire_cell(v);
        if (c.x >= 0) cells.push_back(c);
    }
    // A segment needs two ends; a path of one cell draws nothing.
    if (cells.size() >= 2) {
        for (size_t i = 0; i + 1 < cells.size(); ++i) {
            const Cell a = cells[i], b = cells[i + 1];
            const double ha = terrain->surface_at(a), hb = terrain->surface_at(b);
            const QPointF mid = (DT::ground_local(a) + DT::ground_local(b)) / 2;
            GroundCmd d;
            d.t = "dots";
            d.pts.push_back(cell_local(a) + QPointF(0, 4));
            // Where two cells differ in height the dots turn at their common border: first at the
            // height of a, then at the height of b. With mid at y 100 and heights 20 and 44 the
            // points lie at y 80 and 56, a vertical climb of 24 px. Equal heights need just one
            // point.
            d.pts.push_back(mid - QPointF(0, ha));
            if (hb != ha) d.pts.push_back(mid - QPointF(0, hb));
            d.pts.push_back(cell_local(b) + QPointF(0, 4));
            d.col = Color(0.85f, 1.0f, 1.0f, 0.95f);
            d.shadow = Color(0.05f, 0.3f, 0.4f, 0.6f);
            d.step = 13;
            d.r = 3.4;
            // The segment spans two rows and takes the larger one, that of the cell further to the
            // front.
            d.row = std::max(a.x + a.y, b.x + b.y);
            ghost_rows->cmds.push_back(d);
        }
        // ghost_rows is not among the rows that _refresh_static syncs after the overlays, so it is
        // synced here.
        ghost_rows->sync();
    }
    for (const Json& r : list_of(data, "ruins")) {
        const Cell c = _wire_cell(field(r, "cell"));
        if (c.x < 0) continue;
        const std::string kind = text_of(field(r, "kind"), "hut");
        // A prefix test: "pier_2" gives the pier ruin, while "old_pier" falls through to the hut
        // like any unknown kind.
        const std::string id = kind.rfind("pier", 0) == 0 ? "ruin_pier"
                               : kind == "grave"          ? "ruin_grave"
                                                          : "ruin_hut";
        ExpMapObj* obj = make_obj({id, "fence"}, c, {1, 1}, {"box", Color::rgb(0x9A8F80), 40, 50});
        obj->drawing->set_modulate(Color(0.85f, 0.95f, 1.0f, 0.95f));
        _static_objs.emplace_back(obj);
    }
    const Cell key = _wire_cell(field(data, "ghost_key"));
    if (key.x >= 0) {
        marks_rows->cmds.push_back(
            ring(cell_local(key), 26, Color(0.7f, 0.97f, 1.0f, 0.8f), 3, key.x + key.y));
        ExpMapObj* obj =
            make_obj({"key_ghost"}, key, {1, 1}, {"ball", Color::rgb(0xBFEFFF), 16, 24}, 0.8);
        obj->set_alpha(0.7);
        _static_objs.emplace_back(obj);
    }
}

// Places the glows, the bone arrows and the buried key. The glows and bones are also entered in
// _untinted, the key is not.
void ExpeditionView::_overlay_under(const Json& data) {
    int i = 0;
    for (const Json& v : list_of(data, "glows")) {
        const Cell c = _wire_cell(v);
        if (c.x < 0) continue;
        Node2D* holder = make_decal(c);
        auto* glow = new ExpFx::Glow("Glow");
        // The counter advances for placed glows only, giving phases 0, 0.9, 1.8 and so on, so that
        // neighbours in the list differ.
        glow->phase = 0.9 * i++;
        if (SpriteMap::has_sprite("glow")) {
            // With centring off, the negative anchor as offset puts the sprite's anchor point on
            // the origin of its parent.
            glow->centered = false;
            glow->set_texture(SpriteMap::texture("glow"));
            glow->offset = -SpriteMap::anchor("glow");
        } else {
            // The fallback picture is drawn once and kept in _glow_tex for all later glows and
            // rebuilds.
            if (!_glow_tex) {
                Gradient g;
                g.stops = {{0.0f, Color(1.0f, 0.9f, 0.45f, 1)}, {1.0f, Color(1.0f, 0.7f, 0.2f, 0)}};
                _glow_tex = Texture::from_image(g.radial_image(128));
            }
            glow->set_texture(_glow_tex);
            glow->set_position({0, -6});
        }
        // The glow hangs below the holder's first child, so make_decal has to return a holder that
        // already has one.
        holder->child(0)->add_child(glow);
        _untinted.emplace_back(holder);
        _static_objs.emplace_back(holder);
    }
    for (const Json& b : list_of(data, "bones")) {
        const Cell c = _wire_cell(field(b, "cell"));
        if (c.x < 0) continue;
        const std::string dir = text_of(field(b, "dir"), "n");
        std::vector<std::string> ids;
        // The direction comes from the wire and becomes part of a sprite name, so it is used only
        // if it passes is_safe_name. Otherwise the plain "bones_arrow" is the one name left.
        if (kit::is_safe_name(QString::fromStdString(dir))) ids.push_back("bones_arrow_" + dir);
        ids.push_back("bones_arrow");
        ExpMapObj* obj =
            make_obj(ids, c, {1, 1}, {"ball", Color::rgb(0xEFE6CF), 24, 8}, 1.0, B_DECAL);
        // An empty sprite_id means that the placeholder is shown, which has no direction of its
        // own; the drawn arrow supplies it.
        if (obj->sprite_id.empty()) _add_arrow(c, dir, Color::rgb(0xEFE6CF), true);
        _untinted.emplace_back(obj);
        _static_objs.emplace_back(obj);
    }
    const Cell key = _wire_cell(field(data, "buried_key"));
    if (key.x >= 0) {
        marks_rows->cmds.push_back(
            ring(cell_local(key), 20, Color(1.0f, 0.9f, 0.4f, 0.85f), 3, key.x + key.y));
        ExpMapObj* obj =
            make_obj({"key_earth"}, key, {1, 1}, {"ball", Color::rgb(0xD9A441), 14, 22}, 0.8);
        obj->set_alpha(0.85);
        Tween* tw = obj->create_tween();
        tw->set_loops(0);
        // From the starting 0.85 the alpha sinks to 0.4, then rises to 0.95, each leg taking 1.2.
        tw->tween_property(obj, "alpha", 0.4, 1.2).set_trans(Trans::Sine);
        tw->tween_property(obj, "alpha", 0.95, 1.2).set_trans(Trans::Sine);
        _static_objs.emplace_back(obj);
    }
}

void ExpeditionView::_overlay_sea(const Json& data) {
    for (const Json& v : list_of(data, "veins")) {
        const Cell c = _wire_cell(field(v, "cell"));
        if (c.x < 0) continue;
        const std::string dir = text_of(field(v, "dir"), "n");
        std::vector<std::string> ids;
        // Unlike the bones there is no general sprite to fall back on. An unsuitable direction
        // leaves ids empty, and the vein is shown as placeholder and line.
        if (kit::is_safe_name(QString::fromStdString(dir))) ids.push_back("vein_" + dir);
        ExpMapObj* obj =
            make_obj(ids, c, {1, 1}, {"ball", Color::rgb(0x5AD0FF), 22, 6}, 1.0, B_DECAL);
        if (obj->sprite_id.empty()) _add_arrow(c, dir, Color(0.35f, 0.82f, 1.0f, 0.85f), false);
        _static_objs.emplace_back(obj);
    }
    const Json& cave = field(data, "cave");
    // The cave may be absent. The negative x then marks "no cell", the same test that the other
    // wire cells go through.
    const Cell c = cave.is_object() ? _wire_cell(field(cave, "cell")) : Cell{-1, -1};
    if (c.x >= 0) {
        ExpMapObj* obj =
            make_obj({"sea_cave"}, c, {1, 1}, {"ball", Color::rgb(0x35506E), 60, 50});
        // _cave is a second reference for direct access; the object is freed through _static_objs.
        _cave = obj;
        _static_objs.emplace_back(obj);
    }
}

// Null means either no obstacle on the cell or an obstacle whose object is gone, so callers test
// the result.
ExpMapObj* ExpeditionView::obstacle_at(Cell c) const {
    auto it = _obstacles.find(cell_key(c));
    return it == _obstacles.end() ? nullptr : it->second.obj.data();
}

// Unlike the update functions this one does not test _client, so it must be set when this is
// called.
void ExpeditionView::_hide_blocked_objects() {
    for (auto& [key, ob] : _obstacles) {
        ExpMapObj* o = ob.obj.data();
        if (o && (_client->is_water(o->cell) || _client->is_lava(o->cell))) o->hide();
    }
}

// ---------------------------------------------------------------------------------------
// Tide water

void ExpeditionView::_start_flood_fx(Cell c) {
    // Neither effect is kept in a member. The ripple belongs to overlay, whose remaining children
    // _clear_world frees.
    const QPointF top = cell_local(c);
    ExpFx::burst(overlay, top - QPointF(0, 4), Color(0.85f, 0.95f, 1.0f, 0.9f), 8, 70, 220, 0.7);
    auto* r = new ExpFx::Ripple("Ripple");
    r->set_position(top);
    overlay->add_child(r);
}

// Compares the client's water with the last seen state in _prev_water and redraws just the cells
// that differ, with their surroundings. The terrain words stay as they are; the tide lives in
// _flooded alone.
void ExpeditionView::_apply_water() {
    if (!_built || !_client) return;
    std::vector<Cell> changed;
    _flood_fx = 0;
    for (int y = 0; y < _n; ++y) {
        for (int x = 0; x < _n; ++x) {
            const Cell c{x, y};
            const size_t i = _map_index(c);
            const std::uint8_t w = _client->is_water(c) ? 1 : 0;
            const std::uint8_t before = _prev_water[i];
            // After a world build _prev_water holds 255, which equals neither 0 nor 1, so the
            // first pass handles every cell.
            if (w == before) continue;
            _prev_water[i] = w;
            // Cells that are water in the map itself do not flood. Their state is recorded first,
            // so they are not looked at again in the next pass.
            if (_words[i] == WATER) continue;
            changed.push_back(c);
            if (w == 1) {
                _flooded[i] = 1;
                // No splash on the first pass, where the state before is 255 and the water was
                // simply there already. Beyond MAX_FLOOD_FX in one pass cells still flood, without
                // the effect.
                if (before != 255 && _flood_fx < MAX_FLOOD_FX) {
                    ++_flood_fx;
                    _start_flood_fx(c);
                }
                if (ExpMapObj* o = obstacle_at(c)) o->hide();
                auto hole = _holes.find(cell_key(c));
                if (hole != _holes.end() && hole->second) hole->second->hide();
            } else {
                _flooded[i] = 0;
            }
        }
    }
    if (changed.empty()) return;
    std::vector<Cell> around;
    std::vector<std::uint8_t> seen(_shore.size(), 0);
    for (const Cell& c : changed) {
        // Each changed cell is widened to its 3 x 3 block, and seen keeps overlaps from being set
        // twice: two changed cells side by side give 12 cells, not 18.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const Cell q{c.x + dx, c.y + dy};
                // Must come before _region_index, which does not check its cell.
                if (!_region.contains(q.x, q.y)) continue;
                const size_t ri = _region_index(q);
                if (seen[ri]) continue;
                seen[ri] = 1;
                _set_cell(q);
                around.push_back(q);
            }
        }
    }
    terrain->refresh(around);
    // _update_flood leaves out flooded cells, but its signature does not contain them. Emptying it
    // makes the next call redraw the schedule.
    _flood_sig.clear();
}

// ---------------------------------------------------------------------------------------
// Schedules and lava

void ExpeditionView::_update_flood() {
    // Marks the cells that the coming tide steps will flood, stronger the sooner it happens.
    // Redrawn when the sea layer's visibility, the tide step or the layer version changes.
    if (!_built || !_client) return;
    const bool sea = is_visible_layer("sea");
    const int step = int(ExpRoom::read_int(find_key(_client->snap, "tide_step"), 0, -1, 1 << 20));
    const QString sig = QString("%1|%2|%3").arg(sea).arg(step).arg(_layers_version);
    if (sig == _flood_sig) return;
    _flood_sig = sig;
    flood_rows->cmds.clear();
    const Json& steps = list_of(field(_client->layers, "sea"), "flood_step");
    // flood_step is read by map index, so it must cover all _n x _n cells; a shorter list draws
    // nothing instead of being read past its end.
    if (sea && steps.size() >= size_t(_n) * size_t(_n)) {
        for (int y = 0; y < _n; ++y) {
            for (int x = 0; x < _n; ++x) {
                const Cell c{x, y};
                const size_t i = _map_index(c);
                const int s = step_of(steps[i]);
                if (s == NEVER || s <= step || _words[i] == WATER || _flooded[i]) continue;
                const int k = s - step;
                // The next step gets 0.62, then 0.36, 0.26, 0.19 and so on, each 0.72 times the
                // one before. At tide step 5 a cell with step 7 has k = 2 and alpha 0.36.
                const double a = k == 1 ? 0.62 : 0.36 * std::pow(0.72, k - 2);
                GroundCmd g = diamond(cell_local(c), 0.98, Color(0.12f, 0.42f, 0.95f, float(a)),
                                      x + y);
                if (k == 1) {
                    g.edge = Color(0.75f, 0.92f, 1.0f, 0.9f);
                    g.ew = 2.5;
                }
                flood_rows->cmds.push_back(std::move(g));
            }
        }
    }
    // Synced even when nothing was pushed, so that hiding the sea layer also removes the marks
    // drawn earlier.
    flood_rows->sync();
}

void ExpeditionView::_apply_lava() {
    // Draws the present lava cells. On an island that is not volcanic the list and its signature
    // stay empty, which matches the cleared _lava_sig and ends the call early.
    if (!_built || !_client) return;
    std::vector<Cell> cells;
    if (_client->is_volcanic()) {
        for (int y = 0; y < _n; ++y) {
            for (int x = 0; x < _n; ++x) {
                if (_client->is_lava({x, y})) cells.push_back({x, y});
            }
        }
    }
    QString sig;
    for (const Cell& c : cells)
        sig += QString::number(c.y * _n + c.x) + ",";
    if (sig == _lava_sig) return;
    _lava_sig = sig;
    lava_rows->cmds.clear();
    glow_rows->cmds.clear();
    for (const Cell& c : cells) {
        const QPointF p = cell_local(c);
        const std::int64_t h = object_hash(_seed, c);
        const int row = c.x + c.y;
        lava_rows->cmds.push_back(diamond(p, 0.99, LAVA, row, Color::rgb(0x7A2410), 2));
        // Small shifts from the hash keep the tiles from looking alike: h = 100 moves the hot core
        // by (-1, -2) and the dark speck by (-2, -2). The push order puts the core on the base and
        // the speck on the core.
        lava_rows->cmds.push_back(
            diamond(p + QPointF(double(h % 7 - 3), double(h % 5 - 2)), 0.55, LAVA_HOT, row));
        lava_rows->cmds.push_back(
            diamond(p + QPointF(double(h % 41 - 20), double((h >> 4) % 17 - 8)), 0.16,
                    Color(0.3f, 0.12f, 0.06f, 0.85f), row));
        // At 1.25 of a tile the glow spills over the neighbours; it goes into rows of its own,
        // apart from the lava tiles.
        glow_rows->cmds.push_back(
            diamond(p - QPointF(0, 2), 1.25, Color(1.0f, 0.45f, 0.1f, 0.22f), row));
    }
    lava_rows->sync();
    glow_rows->sync();
    for (const Cell& c : cells) {
        if (ExpMapObj* o = obstacle_at(c)) o->hide();
    }
}

void ExpeditionView::_update_lava_schedule() {
    // The counterpart of _update_flood for lava, shown with the under layer. Here each entry names
    // its own cell, so the list may be short and in any order.
    if (!_built || !_client) return;
    const bool under = is_visible_layer("under");
    const int step = int(ExpRoom::read_int(find_key(_client->snap, "tide_step"), 0, -1, 1 << 20));
    const Json& entries = list_of(field(_client->layers, "under"), "lava_step");
    const QString sig =
        QString("%1|%2|%3|%4").arg(under).arg(step).arg(_layers_version).arg(entries.size());
    if (sig == _sched_sig) return;
    _sched_sig = sig;
    sched_rows->cmds.clear();
    if (under) {
        for (const Json& e : entries) {
            if (!e.is_object()) continue;
            const Cell c = _wire_cell(field(e, "cell"));
            const Json* sv = find_key(e, "step");
            const int s = sv ? step_of(*sv) : NEVER;
            // Steps already reached, entries without a step and unreadable cells are left out. At
            // tide step 5 an entry for 6 gets alpha 0.6, an edge and a disc of radius 6; 7 gets
            // 0.34 and radius 4; 8 gets 0.24 and no disc.
            if (s == NEVER || s <= step || c.x < 0) continue;
            const int k = s - step;
            const double a = k == 1 ? 0.6 : 0.34 * std::pow(0.72, k - 2);
            GroundCmd g =
                diamond(cell_local(c), 0.9, Color(1.0f, 0.42f, 0.12f, float(a)), c.x + c.y);
            if (k == 1) {
                g.edge = Color(1.0f, 0.85f, 0.45f, 0.95f);
                g.ew = 3;
            }
            sched_rows->cmds.push_back(std::move(g));
            if (k <= 2) {
                GroundCmd dot;
                dot.t = "disc";
                dot.pos = cell_local(c);
                dot.r = k == 1 ? 6 : 4;
                dot.col = Color(1.0f, 0.9f, 0.55f, 0.9f);
                dot.row = c.x + c.y;
                sched_rows->cmds.push_back(dot);
            }
        }
    }
    sched_rows->sync();
}

void ExpeditionView::_fx_lava(const Json& cells) {
    if (!cells.is_array()) return;
    int shown = 0;
    for (const Json& v : cells) {
        if (shown >= MAX_LAVA_FX) break;
        // Unreadable cells do not count towards MAX_LAVA_FX, so they take no effect away from
        // valid ones.
        const Cell c = _wire_cell(v);
        if (c.x < 0) continue;
        ++shown;
        const QPointF top = cell_local(c);
        ExpFx::burst(overlay, top - QPointF(0, 6), Color(1.0f, 0.6f, 0.2f, 0.9f), 10, 120, 260,
                     0.8);
        ExpFx::burst(overlay, top - QPointF(0, 14), Color(0.9f, 0.88f, 0.85f, 0.5f), 6, 60, -40,
                     1.2);
    }
}

// ---------------------------------------------------------------------------------------
// Attune fog

bool ExpeditionView::is_attuning() const {
    // A running attune_ms in the snapshot's private "me" decides at once. Otherwise the player
    // counts as attuning while something is worn and "attuned" is not truthy. Without a player
    // record the answer is false.
    if (!_client) return false;
    const Json& me = _client->me();
    if (me.empty()) return false;
    const Json* priv = find_key(_client->snap, "me");
    if (priv && ExpRoom::read_real(find_key(*priv, "attune_ms"), 0) > 0) return true;
    const Json& worn = field(me, "worn");
    return !worn.is_null() && !ExpFx::truthy(field(me, "attuned"));
}

double ExpeditionView::fog_amount() const {
    return fog->amount();
}

void ExpeditionView::_update_fog() {
    const bool attuning = is_attuning();
    // When nothing is attuning and the fog is practically gone, it is left alone. Above 0.01 the
    // fade to 0 is still requested, so the fog clears after attuning ends.
    if (!attuning && fog->amount() <= 0.01) return;
    fog->show();
    fog->fade_to(attuning ? 1.0 : 0.0);
}

}  // namespace tavu
