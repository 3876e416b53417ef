/*
 * Turns an island's state into scene nodes by comparing it with what was last drawn. A `Game`
 * signal reaches `_on_state_changed`, which either redraws the whole ground or patches changed
 * cells, then lets `_sync_objects` add, restyle or remove entries. The `_m` mirror holds the
 * terrain, heights and cell sets of the last draw, so terrain writes and mirror updates must stay
 * together. Ground comes before objects because an entry takes its lift from terrain heights when
 * it is created. Clearing entries must therefore be followed by `_sync_objects`, or nothing stands
 * on the island.
 */
#include "world/island_view.hpp"

#include "core/build.hpp"
#include "core/island_gen.hpp"
#include "core/production.hpp"
#include "core/tide.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/day_cycle.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_terrain.hpp"
#include "world/sprite_map.hpp"
#include "world/world_icons.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tavu {

namespace {

using DT = DioramaTerrain;

// Floors instead of casting, since a cast rounds toward zero: a centre at -0.5 belongs to cell -1,
// not 0.
Cell start_cell() {
    const PointF c = IslandGen::start_center();
    return {int(std::floor(double(c.x))), int(std::floor(double(c.y)))};
}

}  // namespace

// The child nodes exist from here on, but there is no island to draw until the view enters a tree
// and finds its `Game`.
IslandView::IslandView(const QString& name) : Node2D(name) {
    set_process(true);
    set_process_unhandled_input(true);
    _build();
}

// Leaving twice is harmless to the queue: after `_exit_tree` the links and tasks are already
// empty, so this second pass has no task left to drop.
IslandView::~IslandView() {
    _leave();
}

void IslandView::_build() {
    ground = new Node2D("Ground");
    ground->hide();
    add_child(ground);
    terrain = new DT("Terrain");
    add_child(terrain);
    objects = new Node2D("Objects");
    objects->y_sort_enabled = true;
    // Sprites that must sort against trees, buildings and the avatar need the same y-sorted
    // parent, so the terrain is told of it.
    terrain->sort_parent = objects;
    add_child(objects);

    player = new HomePlayer("Player");
    objects->add_child(player);

    highlight = new Highlight();
    highlight->top_of = [this](Cell c) { return cell_local(c); };
    add_child(highlight);
    mist = new Mist();
    add_child(mist);
    clouds = new Node2D("Clouds");
    add_child(clouds);
    // Big clouds under small ones: each kind draws in one batch.
    for (const char* kind : {"Big", "Small"})
        clouds->add_child(new Node2D(kind));
    overlay = new Node2D("Overlay");
    add_child(overlay);
    ambience = new IslandAmbience();
    add_child(ambience);

    camera = new CameraRig("Camera");
    connect(camera, &CameraRig::tapped, this, [this](QPointF p) { tap(p); });
    camera->bounds = CAMERA_BOUNDS;
    camera->set_zoom_level(START_ZOOM);
    // Gives the camera a sensible view before any island has arrived; the start cell does not
    // depend on the state.
    camera->set_position(DT::ground_local(start_cell()));
    add_child(camera);
    _built = true;
}

void IslandView::_enter_tree() {
    Node2D::_enter_tree();
    _game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    // A view that leaves the tree and comes back keeps its avatar, so setup is skipped once the
    // avatar has a view.
    if (player && !player->view) player->setup(this);
    _connect_game();
    if (uses_tasks() && _game) _game->task_runner = this;
    // The island may have been loaded before the signals were connected, so the first draw can't
    // wait for the next `state_changed`.
    if (_game && _game->island) _on_state_changed();
}

// Drops the old links before making new ones. Without that, entering the tree again would run each
// handler twice per signal, and every reward would float two chips.
void IslandView::_connect_game() {
    for (auto& c : _game_links)
        disconnect(c);
    _game_links.clear();
    if (!_game) return;
    _game_links.push_back(
        connect(_game, &Game::state_changed, this, [this] { _on_state_changed(); }));
    _game_links.push_back(
        connect(_game, &Game::events_emitted, this, [this](const Json& e) { _on_events(e); }));
}

void IslandView::_exit_tree() {
    _leave();
    Node2D::_exit_tree();
}

void IslandView::_leave() {
    for (auto& c : _game_links)
        disconnect(c);
    _game_links.clear();
    Game* game = _game.data();
    // Another view may have registered itself since; its registration must survive this one's
    // departure.
    if (game && game->task_runner.data() == this) game->task_runner = nullptr;
    // Their callers were told "queued"; nothing of theirs was applied.
    std::deque<Task> dropped;
    // The queue is emptied before the game hears of the drops, so anything that runs in response
    // finds no pending tasks here.
    dropped.swap(_tasks);
    if (player) player->set_task("", 0);
    if (game) {
        for (const Task& t : dropped)
            game->drop_queued(t.action);
    }
}

const Defs* IslandView::_defs() const {
    return _game && _game->defs ? _game->defs.get() : nullptr;
}

std::int64_t IslandView::_now() const {
    return _game ? _game->now() : 0;
}

bool IslandView::_valid_index(std::int64_t i) const {
    return _island && i >= 0 && i < _island->cell_count();
}

std::string IslandView::_text(const Json& record, const char* key) {
    const Json* v = find_key(record, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// An unknown building, missing definitions or a side of zero or less all count as one cell, so the
// footprint loops run at least once.
QSize IslandView::_footprint_of(const std::string& def_id) const {
    const Defs* defs = _defs();
    const BuildingRow* row = defs ? defs->building(def_id) : nullptr;
    if (!row || row->w <= 0 || row->h <= 0) return {1, 1};
    return {row->w, row->h};
}

// ---------------------------------------------------------------------------------------
// Mirroring the island

QString IslandView::unlock_signature(const IslandState& s) {
    QStringList parts;
    for (std::int64_t r : s.unlocked)
        parts << QString::number(r);
    return "[" + parts.join(", ") + "]";
}

// Sums up the state whose change calls for a full redraw. Regions 0 and 2 open with an active
// level 2 flood over 15 cells give "[0, 2]|true|2|15".
QString IslandView::_full_signature(const IslandState& s) const {
    return unlock_signature(s) + "|" + (s.flood.active ? "true" : "false") + "|" +
           QString::number(s.flood.level) + "|" + QString::number(s.flood.cells.size());
}

int IslandView::flood_surface(double level) {
    // Written as a negation so that NaN, as well as zero and negative levels, gives 0.
    if (!(level > 0)) return 0;
    const int lo = int(std::floor(level)), hi = int(std::ceil(level));
    const double f = level - lo;
    // Interpolates between the two whole levels around the flood. Level 1.5 has `lo` 1, `hi` 2 and
    // `f` 0.5, so the sea lies halfway between their heights, plus `FLOOD_EXTRA`. At a whole level
    // `lo` equals `hi` and the second term vanishes.
    const double px = DT::px_of(lo) + (DT::px_of(hi) - DT::px_of(lo)) * f;
    return int(px) + DT::FLOOD_EXTRA;
}

void IslandView::_on_state_changed() {
    Game* game = _game.data();
    if (!game || !game->island) return;
    // Compares pointers, not contents: a replaced state object forces a full redraw, while changes
    // within the same object take the cheaper path.
    if (game->island != _island) {
        _island = game->island;
        _clear_entries();
        _rebuild_terrain();
        // A reloaded island with the same seed leaves the avatar where it stands; a different seed
        // sends it to that island's saved or start cell.
        if (!_placed || _island->seed != _placed_seed) _spawn_player();
    } else {
        _follow_unlocks_and_tide();
    }
    _sync_objects();
    // A new building, a regrown node or a flood can take the avatar's cell. It then moves to the
    // nearest free cell instead of going back home.
    if (player && _island && !player_walkable(player->cell())) _spawn_player(player->cell());
    if (is_placing()) _check_ghost();
}

void IslandView::_follow_unlocks_and_tide() {
    if (!_island) return;
    if (unlock_signature(*_island) != _unlock_sig) {
        _rebuild_terrain();
        _clear_entries();
    }
    const Defs* defs = _defs();
    // A rebuild just above has already refreshed `_tide_active`, so this comparison normally finds
    // work just when the tide alone has turned.
    const bool tide = defs && Tide::is_active(*_island, *defs, _now());
    if (tide != _tide_active) {
        _tide_active = tide;
        _update_tide_tiles();
    }
}

// Copies the cell sets that drawing needs into the mirror. Indices off the grid are dropped, and
// the cells of a flood that isn't active are ignored.
void IslandView::_collect_sets(const IslandState& s) {
    const Defs* defs = _defs();
    _m.blocked = defs ? IslandTerrain::blocked_cells(s, *defs) : IslandRelief::Blocked{};
    _m.tide.clear();
    for (std::int64_t i : s.tide_cells) {
        if (i >= 0 && i < s.cell_count()) _m.tide.insert(i);
    }
    _m.flooded.clear();
    if (s.flood.active) {
        for (std::int64_t i : s.flood.cells) {
            if (i >= 0 && i < s.cell_count()) _m.flooded.insert(i);
        }
    }
}

// Hands each cell to the terrain with its distance from land: 0 on land, otherwise the ring
// number. `rings`, when given, must cover exactly `terrain->region`; null means working out the
// distance cell by cell, which suits a small patch.
void IslandView::_write_cells(const std::vector<Cell>& cells,
                              const std::vector<std::int8_t>* rings) {
    IslandTerrain::Sets sets;
    sets.blocked = _m.blocked;
    sets.tide = _m.tide;
    sets.flooded = _m.flooded;
    sets.tide_active = _tide_active;
    const QRect r = terrain->region;
    for (const Cell& c : cells) {
        // Patches reach 3 cells past a change and can spill over the region's edge; those cells
        // would also index outside `rings`.
        if (!r.contains(c.x, c.y)) continue;
        int depth = 3;
        if (_island->is_land(c.x, c.y)) {
            depth = 0;
        } else if (rings) {
            // Rows follow one another from the region's corner. With a corner at (-4, -4) and a
            // width of 28, cell (0, 0) is at 4 * 28 + 4 = 116.
            depth = (*rings)[size_t((c.y - r.y()) * r.width() + (c.x - r.x()))];
        } else {
            depth = IslandTerrain::ring_distance(*_island, c);
        }
        IslandTerrain::write_cell(*terrain, *_island, c, sets, depth);
    }
}

// Redraws all ground and takes a fresh mirror, so the next `_terrain_sync` sees no difference. The
// tide flag and cell sets must be current before `_write_cells`, which reads both.
void IslandView::_rebuild_terrain() {
    if (!_island) return;
    const IslandState& s = *_island;
    const Defs* defs = _defs();
    ++_full_rebuilds;
    _unlock_sig = unlock_signature(s);
    _tide_active = defs && Tide::is_active(s, *defs, _now());
    _m.tide_drawn = _tide_active;
    _m.full_sig = _full_signature(s);
    _m.terrain = s.terrain;
    _m.height = s.height;
    _collect_sets(s);
    _m.built = true;

    terrain->set_water_px(s.flood.active ? flood_surface(double(s.flood.level)) : 0);
    const QRect r = IslandTerrain::region_of(s);
    terrain->setup(r);
    // One pass over the whole region yields every cell's distance, sparing a separate search for
    // each cell.
    const std::vector<std::int8_t> rings = IslandTerrain::water_rings(s, r);
    std::vector<Cell> all;
    all.reserve(size_t(r.width()) * size_t(std::max(r.height(), 0)));
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
        for (int x = r.x(); x < r.x() + r.width(); ++x)
            all.push_back({x, y});
    }
    _write_cells(all, &rings);

    std::vector<Mist::Puff> puffs;
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            if (!s.is_land(x, y) || !IslandTerrain::is_locked(s, {x, y})) continue;
            // Hashing seed and position gives the same mist on every redraw. About one locked land
            // cell in three gets a puff. A hash of 1000 passes, since 1000 >> 11 is 0, and gives
            // 372 / 100 = 3.72 and 1.3 + 0.62 = 1.92.
            const std::uint32_t h = IslandRelief::hash_cell(s.seed + 5, x, y);
            if ((h >> 11) % 3 != 0) continue;
            puffs.push_back({cell_local({x, y}) - QPointF(0, 20), double(h % 628) / 100.0,
                             1.3 + double((h >> 4) % 100) / 100.0});
        }
    }
    terrain->rebuild();
    mist->set_puffs(std::move(puffs));
    _sync_clouds(s);
    highlight->queue_redraw();
    // Entries keep the lift they got from the old heights, so they have to be made again.
    _clear_entries();
}

void IslandView::_update_tide_tiles() {
    // Before the first build there is nothing to patch, and syncing would set off a full rebuild
    // from here.
    if (_island && _m.built) _terrain_sync();
}

// Brings the ground up to date at the least cost: a full rebuild when regions, flood or grid size
// differ, otherwise just the changed cells and their surroundings.
void IslandView::_terrain_sync() {
    if (!_island) return;
    const IslandState& s = *_island;
    // The size checks also matter for the loop below, which compares the mirror with the island
    // index by index.
    if (!_m.built || _full_signature(s) != _m.full_sig || s.terrain.size() != _m.terrain.size() ||
        s.height.size() != _m.height.size()) {
        _rebuild_terrain();
        return;
    }
    const Defs* defs = _defs();
    std::set<std::int64_t> changed;
    const bool tide = defs && Tide::is_active(s, *defs, _now());
    if (tide != _m.tide_drawn) {
        _m.tide_drawn = tide;
        _tide_active = tide;
        // A turned tide changes the look of all its flats, though their terrain and height stay
        // the same.
        changed.insert(_m.tide.begin(), _m.tide.end());
    }
    for (size_t i = 0; i < s.terrain.size(); ++i) {
        if (s.terrain[i] != _m.terrain[i] || s.height[i] != _m.height[i]) {
            changed.insert(std::int64_t(i));
        }
    }
    _m.terrain = s.terrain;
    _m.height = s.height;
    IslandRelief::Blocked blocked =
        defs ? IslandTerrain::blocked_cells(s, *defs) : IslandRelief::Blocked{};
    // Two passes catch both directions: cells newly blocked, then cells set free. Cells blocked
    // before and after need no redraw.
    for (std::int64_t i : blocked) {
        if (!_m.blocked.contains(i) && i >= 0 && i < s.cell_count()) changed.insert(i);
    }
    for (std::int64_t i : _m.blocked) {
        if (!blocked.contains(i) && i >= 0 && i < s.cell_count()) changed.insert(i);
    }
    _m.blocked = std::move(blocked);
    if (changed.empty()) return;

    // Water depth depends on the distance to land, so a change shows in its neighbours too. Each
    // change marks a 7 by 7 square of 49 cells, and the set merges overlaps: two adjacent changes
    // give 56 cells, not 98.
    std::set<std::pair<int, int>> near;
    std::vector<Cell> changed_cells;
    for (std::int64_t i : changed) {
        const Cell c = s.cell_of(i);
        changed_cells.push_back(c);
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx)
                near.insert({c.y + dy, c.x + dx});
        }
    }
    std::vector<Cell> cells;
    cells.reserve(near.size());
    for (const auto& [y, x] : near)
        cells.push_back({x, y});
    _write_cells(cells, nullptr);
    terrain->refresh(cells);

    // Removes entries that stand on a changed cell, even if just one cell of a larger footprint is
    // hit, because their lift may be out of date. `_sync_objects` creates them anew. References
    // that have gone null are erased as well.
    for (auto it = _entries.begin(); it != _entries.end();) {
        ObjEntry* e = it->second.data();
        bool hit = !e;
        for (int dy = 0; e && !hit && dy < e->footprint.height(); ++dy) {
            for (int dx = 0; !hit && dx < e->footprint.width(); ++dx) {
                const Cell c{e->cell.x + dx, e->cell.y + dy};
                hit = s.in_bounds(c.x, c.y) && changed.contains(s.idx(c.x, c.y));
            }
        }
        if (hit) {
            if (e) e->queue_free();
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
    highlight->queue_redraw();
}

void IslandView::_clear_entries() {
    for (auto& [key, ref] : _entries) {
        if (ref) ref->queue_free();
    }
    _entries.clear();
}

ObjEntry* IslandView::entry(const QString& key) const {
    auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : it->second.data();
}

std::vector<QString> IslandView::entry_keys() const {
    std::vector<QString> out;
    for (const auto& [key, ref] : _entries)
        out.push_back(key);
    return out;
}

// Makes the entries match the state: each visible node and building is applied under its key, then
// whatever was not applied is removed. The prefixes keep node 57 ("n57") and building 57 ("b57")
// apart.
void IslandView::_sync_objects() {
    if (!_island) return;
    ambience->island = _island;
    // Must come first: it may throw entries away, and the new ones read their lift from the
    // updated terrain.
    _terrain_sync();
    const IslandState& s = *_island;
    const Defs* defs = _defs();
    const std::int64_t now = _now();
    std::set<QString> applied;
    for (const auto& [idx, node] : s.nodes) {
        if (!_valid_index(idx)) continue;
        const Cell c = s.cell_of(idx);
        if (!s.is_unlocked(c.x, c.y)) continue;
        // Just tide pools depend on the tide here; every other kind counts as open. Without
        // definitions a pool counts as closed.
        const bool open = node.k != "tide_pool" || (defs && Tide::pool_open(s, *defs, idx, now));
        const Look look = SpriteMap::node_visual(
            node.k, idx, node, SpriteMap::variant_of(s.seed, c.x, c.y), now, open);
        if (!look.visible) continue;
        const QString key = "n" + QString::number(idx);
        _apply(key, c, {1, 1}, look, {});
        applied.insert(key);
    }
    for (const auto& [uid, b] : s.buildings) {
        if (!s.in_bounds(b.x, b.y)) continue;
        const QSize size = _footprint_of(b.def);
        const bool complete = Build::is_complete(b, now);
        const bool ripe = b.crop && !b.crop->id.empty() && now >= b.crop->ready_at;
        const Look look = SpriteMap::building_visual(
            b, complete, ripe, complete ? Production::finished_count(b, now) : 0);
        const QString key = "b" + QString::number(uid);
        _apply(key, {b.x, b.y}, size, look, QString::fromStdString(b.def));
        applied.insert(key);
    }
    // Whatever left the state, went invisible or lies in a locked region was not applied above, so
    // its entry goes now.
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (!applied.contains(it->first) || !it->second) {
            if (it->second) it->second->queue_free();
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
}

void IslandView::_apply(const QString& key, Cell top, QSize size, const Look& look,
                        const QString& def_id) {
    const QString id = QString::fromStdString(SpriteMap::pick(look.ids));
    const QString bubble = QString::fromStdString(look.bubble);
    // Joins everything that affects the look, so an unchanged object costs one string comparison.
    // The definition id joins in when there is no picture, to tell such buildings apart.
    const QString sig = id + "|" + look.modulate.to_hex() + "|" + bubble + "|" +
                        (look.ripple ? "true" : "false") + "|" +
                        (id.isEmpty() ? def_id : QString());
    Ref<ObjEntry>& slot = _entries[key];
    if (slot && slot->sig == sig) return;
    // Place, footprint and lift are set here once. Later calls change just the look, so an entry
    // whose ground moved has to be removed first.
    if (!slot) {
        auto* e = new ObjEntry(key);
        e->cell = top;
        e->footprint = size;
        // The entry sits on its front cell so that y-sorting puts it before things behind any part
        // of it. A 2 by 2 building at (5, 5) is positioned at (6, 6).
        const Cell front{top.x + size.width() - 1, top.y + size.height() - 1};
        const QPointF pos = DT::ground_local(front);
        e->set_position(pos);
        e->lift = footprint_lift(top, size);
        const QPointF up(0, e->lift);
        // Offsets from the front cell back to the footprint's middle and top, raised by the lift.
        // For a single cell both come to (0, -lift).
        e->center_off = (DT::ground_local(top) + pos) / 2 - pos - up;
        e->top_local = DT::ground_local(top) - pos - up;
        objects->add_child(e);
        slot = e;
    }
    slot->sig = sig;
    slot->configure(id, look.modulate, bubble, look.ripple);
    // The rows' program: pictures and the land around them then draw in one go.
    if (slot->sprite) slot->sprite->material = terrain->material_shared;
    slot->set_fire(def_id == "campfire" && id == "campfire_hearth" && bubble != "warn", ambience);
}

// Takes the highest ground under the footprint, so no corner sinks into a slope: heights 0, 16 and
// 32 give 32. Ground below zero counts as 0.
int IslandView::footprint_lift(Cell top, QSize size) const {
    int lift = 0;
    for (int dy = 0; dy < size.height(); ++dy) {
        for (int dx = 0; dx < size.width(); ++dx)
            lift = std::max(lift, terrain->height_at({top.x + dx, top.y + dy}));
    }
    return std::max(lift, 0);
}

// ---------------------------------------------------------------------------------------
// Clouds

void IslandView::_sync_clouds(const IslandState& s) {
    if (_cloud_seeded && s.seed != _cloud_seed) {
        // Another island: its regions are not these.
        for (auto& [region, pair] : _cloud_regions) {
            for (auto& c : pair) {
                if (c) c->fade_out();
            }
        }
        _cloud_regions.clear();
    }
    _cloud_seed = s.seed;
    _cloud_seeded = true;
    // Opened regions lose their clouds. Pairs over regions still locked are left alone, so a
    // terrain redraw doesn't restart their drift.
    for (auto it = _cloud_regions.begin(); it != _cloud_regions.end();) {
        if (s.is_region_unlocked(it->first)) {
            for (auto& c : it->second) {
                if (c) c->fade_out();
            }
            it = _cloud_regions.erase(it);
        } else {
            ++it;
        }
    }
    for (int r = 0; r < int(s.regions.size()); ++r) {
        if (s.is_region_unlocked(r) || _cloud_regions.contains(r)) continue;
        const Cell c = s.regions[size_t(r)].center;
        // Another player's island may name any centre: keep the clouds near the grid.
        if (std::abs(c.x) > IslandState::MAX_SIDE || std::abs(c.y) > IslandState::MAX_SIDE) {
            continue;
        }
        std::array<Ref<Cloud>, 2> pair;
        pair[0] = _add_cloud("cloud_big", c, r, 0);
        pair[1] = _add_cloud("cloud_small", {c.x + 3, c.y - 2}, r, 1);
        _cloud_regions[r] = pair;
    }
}

// Returns null without a sprite. The region is still recorded with an empty pair, which is why
// users of the pairs check each cloud.
Cloud* IslandView::_add_cloud(const std::string& sprite_id, Cell cell, int region, int index) {
    if (!SpriteMap::has_sprite(sprite_id)) return nullptr;
    auto* c = new Cloud(QString("Cloud%1_%2").arg(region).arg(index));
    c->set_texture(SpriteMap::texture(sprite_id));
    c->offset = -SpriteMap::anchor(sprite_id);
    c->set_scale({0.85, 0.85});
    c->base = cell_local(cell) - QPointF(0, 60);
    // Gives each cloud its own starting point, so they don't sway in step: region 3 gives 6 * 1.7
    // = 10.2 for the big one and 7 * 1.7 = 11.9 for the small one.
    c->phase = (region * 2 + index) * 1.7;
    c->speed = 0.12 + 0.05 * index;
    c->amp = 70 + 30 * index;
    c->set_position(c->base);
    clouds->child(index == 0 ? 0 : 1)->add_child(c);
    return c;
}

// ---------------------------------------------------------------------------------------
// The avatar

int IslandView::player_level_at(Cell c) const {
    if (!_island || !_island->in_bounds(c.x, c.y)) return 0;
    return _island->height_at(c.x, c.y);
}

double IslandView::player_surface_px(Cell c) const {
    return terrain->surface_at(c);
}

// The bounds test comes first, as the later ones look the cell up on the grid. Without definitions
// building footprints are unknown, so buildings don't block.
bool IslandView::player_walkable(Cell c) const {
    if (!_island) return false;
    const IslandState& s = *_island;
    const Defs* defs = _defs();
    return s.in_bounds(c.x, c.y) && s.is_land(c.x, c.y) && s.is_unlocked(c.x, c.y) &&
           !s.is_flooded(c.x, c.y) && !s.node_at(c.x, c.y) &&
           (!defs || s.building_at(c.x, c.y, *defs) == 0);
}

// Maps fractional cell coordinates to the flat diorama. A step in x goes 64 right and 32 down, a
// step in y 64 left and 32 down; (2, 1) lands at (128, 128).
QPointF IslandView::player_ground(const QPointF& p) const {
    return {64 + 64 * (p.x() - p.y()), 32 + 32 * (p.x() + p.y())};
}

// Searches square rings outward and stops at the first with a walkable cell, so a corner at (3,
// 3), 4.24 away, wins over (4, 0) at 4. Within a ring the shortest straight distance wins, and a
// tie keeps the cell met first. Returns (-1, -1) if nothing is found.
Cell IslandView::nearest_walkable(Cell from, int max_r) const {
    if (player_walkable(from)) return from;
    for (int r = 1; r <= max_r; ++r) {
        Cell best{-1, -1};
        double best_d = 0;
        for (int dx = -r; dx <= r; ++dx) {
            for (int dy = -r; dy <= r; ++dy) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                const Cell c{from.x + dx, from.y + dy};
                if (!player_walkable(c)) continue;
                const double d = std::hypot(double(dx), double(dy));
                // A negative x can stand for "none yet" because walkable cells lie on the grid.
                if (best.x < 0 || d < best_d) {
                    best = c;
                    best_d = d;
                }
            }
        }
        if (best.x >= 0) return best;
    }
    return {-1, -1};
}

void IslandView::_spawn_player(std::optional<Cell> near) {
    if (!_island || !player) return;
    Cell from;
    if (near) {
        from = *near;
    } else {
        from = UserPrefs::saved_home_cell(_island->seed);
        if (from.x < 0 || from.y < 0) from = start_cell();
    }
    const Cell c = nearest_walkable(from);
    if (c.x < 0) {
        // This can be reached on every state change, so the warning is given once until a spawn
        // succeeds.
        if (!_no_spawn_logged) {
            qWarning("island view: no walkable cell within 12 of (%d, %d); the avatar stays",
                     from.x, from.y);
            _no_spawn_logged = true;
        }
        return;
    }
    _no_spawn_logged = false;
    player->place(c);
    // Set after a successful placement, so a failed spawn is tried again when the next island
    // object arrives.
    _placed = true;
    _placed_seed = _island->seed;
}

// ---------------------------------------------------------------------------------------
// Events

void IslandView::_on_events(const Json& events) {
    if (!events.is_array()) return;
    int items = 0;
    for (const Json& ev : events) {
        const std::string t = _text(ev, "t");
        if (t == "region_unlocked") {
            if (_island) {
                // The rebuild clears the entries, so they are synced here at once instead of
                // waiting for a `state_changed`.
                _rebuild_terrain();
                _clear_entries();
                _sync_objects();
            }
        } else if (t == "item") {
            // Skips the surplus items but reads on, so an xp or energy event later in the same
            // batch still gets its chip.
            if (items >= MAX_ITEM_CHIPS) continue;
            ++items;
            const Json* x = find_key(ev, "x");
            const Json* y = find_key(ev, "y");
            // An event without usable coordinates shows its chip at the last cell instead.
            const Cell at = x && y && is_number(*x) && is_number(*y)
                                ? Cell{int(to_int(*x)), int(to_int(*y))}
                                : _last_cell;
            const QString item = QString::fromStdString(_text(ev, "item"));
            _float_chip(WorldIcons::get(item, 40), 40,
                        "+" + QString::number(to_int(ev.value("n", Json(0)))), at,
                        Color::rgb(0xfff3b0));
        } else if (t == "xp") {
            _float_chip(WorldIcons::get("xp", 34), 34,
                        "+" + QString::number(to_int(ev.value("n", Json(0)))), _last_cell,
                        Color::rgb(0xbfe9ff));
        } else if (t == "energy") {
            const std::int64_t n = to_int(ev.value("n", Json(0)));
            // Negative numbers bring their own minus sign, so just a gain needs a prefix: 5 shows
            // as "+5", -3 as "-3".
            _float_chip(WorldIcons::get("energy", 34), 34, (n > 0 ? "+" : "") + QString::number(n),
                        _last_cell, n > 0 ? Color::rgb(0xffe08a) : Color::rgb(0xffb0a0));
        }
    }
}

void IslandView::_float_chip(const TextureRef& icon, int icon_size, const QString& text, Cell cell,
                             const Color& color) {
    auto* row = new HBoxContainer("Chip");
    row->add_theme_constant_override("separation", 2);
    // The row and both its children ignore the mouse, so a chip doesn't swallow taps meant for the
    // island below.
    row->mouse_filter = MouseFilter::Ignore;
    auto* pic = new TextureRect("Icon");
    pic->set_texture(icon);
    pic->expand_mode = TextureRect::ExpandMode::IgnoreSize;
    pic->stretch_mode = TextureRect::Stretch::KeepAspectCentered;
    pic->set_custom_minimum_size(QSizeF(icon_size, icon_size));
    pic->mouse_filter = MouseFilter::Ignore;
    row->add_child(pic);
    auto* label = new Label(text, "Text");
    label->add_theme_font_size_override("font_size", 30);
    label->add_theme_color_override("font_color", color);
    label->add_theme_constant_override("outline_size", 8);
    label->add_theme_color_override("font_outline_color", Color(0.12f, 0.08f, 0.05f, 0.95f));
    label->mouse_filter = MouseFilter::Ignore;
    row->add_child(label);
    // Stacks chips upward by 34 each: the first sits 80 above the cell, the third 80 + 68 = 148.
    // The shift of -36 cancels the pivot's 36, so the chip grows around the cell's own x.
    row->set_position(cell_local(cell) + QPointF(-36, -80 - 34.0 * _chip_count));
    row->set_pivot_offset({36, 20});
    row->set_scale({0.4, 0.4});
    overlay->add_child(row);
    ++_chip_count;
    _chip_left = 0.6;

    // Two tweens, as the pop runs in sequence (0.14 s, then 0.1 s) while the drift's parts run
    // together. The fade starts at 0.95 s and takes 0.45 s, ending with the rise at 1.4 s.
    Tween* pop = row->create_tween();
    pop->tween_property(row, "scale", QPointF(1.15, 1.15), 0.14)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    pop->tween_property(row, "scale", QPointF(1, 1), 0.1);
    Tween* drift = row->create_tween();
    drift->set_parallel(true);
    drift->tween_property(row, "y", row->y() - 80, 1.4).set_trans(Trans::Quad).set_ease(Ease::Out);
    drift->tween_property(row, "alpha", 0.0, 0.45).set_delay(0.95);
    // With the row as context, the connection goes away if the row is destroyed before the drift
    // ends.
    connect(drift, &Tween::finished, row, [row] { row->queue_free(); });
}

}  // namespace tavu
