// The objects a snapshot moves or changes: the players' avatars, ground items, dug holes, the
// chest, the ghost, the crab and the sea cave's state; and the camera that follows the own
// avatar unless the player has just moved it.
#include "expedition/exp_view.hpp"

#include "services/exp_client.hpp"
#include "ui/kit/kit_util.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"
#include "world/sprite_map.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tavu {

namespace {

using DT = DioramaTerrain;

// Returns a reference into obj, or to one shared null when the key is missing, so lookups such as
// field(field(snap, "dyn"), "ghost") chain without a test at each step. The reference is valid
// only as long as obj is, which is why the callers hold on to the snapshot and not to a copy.
const Json& field(const Json& obj, const char* key) {
    static const Json none;
    const Json* v = find_key(obj, key);
    return v ? *v : none;
}

// A missing key or a value of another type reads as an empty array, so the callers' loops simply
// do not run. For the sync methods this means that a snapshot without the list removes the nodes
// kept for it.
const Json& list_of(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    const Json* v = find_key(obj, key);
    return v && v->is_array() ? *v : empty;
}

// Takes null, so callers can pass the data() of an empty reference. The node leaves its parent at
// once and is queued for deletion after that, so a replacement added in the same call does not
// share the scene with it.
void free_node(Node* n) {
    if (!n) return;
    if (Node* p = n->parent()) p->remove_child(n);
    n->queue_free();
}

// A mover's new body: the sprite placed by its anchor, else the placeholder, raised by its lift.
void set_body(ExpFx::Mover* m, Node2D* body) {
    // The old holder goes before the new one is stored, as m->body is the only handle to it here.
    // The lift moves the holder and not the body, so the body keeps its own offset; y grows
    // downward, hence the minus. m->lift must be set before this is called.
    if (Node2D* old = m->body.data()) free_node(old);
    auto* holder = new Node2D("Body");
    holder->add_child(body);
    holder->set_position({0, -m->lift});
    m->add_child(holder);
    m->body = holder;
}

}  // namespace

// Gives sprite names in order of preference. "rope" becomes {"item_rope", "crate_small"},
// "key_sea" stays itself, and an unsafe id becomes {"crate_small"}. An unsafe id that starts with
// "key_" gives an empty list, which leaves the placeholder shape of make_obj.
std::vector<std::string> ExpeditionView::item_sprites(const std::string& item) {
    // Item ids come from the server and from other players: only a safe one names a sprite.
    const bool safe = kit::is_safe_name(QString::fromStdString(item));
    if (item.rfind("key_", 0) == 0) return safe ? std::vector<std::string>{item} : std::vector<std::string>{};
    if (item == "small_chest") return {"small_chest", "crate_small"};
    if (item == "treasure_chest") return {"chest_sealed", "crate_small_b"};
    if (!safe) return {"crate_small"};
    return {"item_" + item, "crate_small"};
}

// Frees the nodes and also resets the remembered states. If _chest_sig kept its text, _sync_chest
// would find the same signature after a rebuild and return without making a chest.
void ExpeditionView::_clear_dynamic() {
    for (auto& [id, p] : _players)
        free_node(p.data());
    _players.clear();
    for (auto& [k, o] : _items)
        free_node(o.data());
    _items.clear();
    for (auto& [k, o] : _holes)
        free_node(o.data());
    _holes.clear();
    free_node(_chest.data());
    _chest.clear();
    _chest_sig.clear();
    free_node(_ghost.data());
    _ghost.clear();
    _ghost_facing.clear();
    // The key icon is a child of the ghost and goes with it, so only the handle is dropped.
    _ghost_key.clear();
    free_node(_crab.data());
    _crab.clear();
    // -1 matches neither 0 nor 1, so the next _sync_crab has to build a body.
    _crab_key = -1;
}

// Each step compares the snapshot with the nodes kept from earlier calls and changes the
// difference. An empty snapshot returns before any step, so it leaves the present nodes standing
// instead of clearing the map.
void ExpeditionView::_sync_dynamic() {
    if (!_built || !_client) return;
    const Json& snap = _client->snap;
    if (!snap.is_object() || snap.empty()) return;
    _sync_players(snap);
    _sync_items(snap);
    _sync_holes(snap);
    _sync_chest(snap);
    _sync_ghost(snap);
    _sync_crab(snap);
    _sync_cave(snap);
}

void ExpeditionView::_sync_players(const Json& snap) {
    const Json& entries = list_of(snap, "players");
    const Json& start_players = list_of(_client->start, "players");
    const Json& me = field(snap, "me");
    double own_speed = ExpRoom::read_real(find_key(me, "speed"), DEFAULT_SPEED);
    // Written as a negated test so that NaN falls back to the default too, along with zero and
    // negative speeds.
    if (!(own_speed > 0)) own_speed = DEFAULT_SPEED;
    std::set<std::int64_t> seen;
    int handled = 0;
    for (const Json& e : entries) {
        const std::optional<std::int64_t> id = ExpRoom::id_of(field(e, "id"));
        if (!id) {
            // An entry without a usable id is skipped but still counted, so handled stays equal to
            // the position in the snapshot's list.
            ++handled;
            continue;
        }
        seen.insert(*id);
        const bool own = *id == _client->you();
        // The lookup inserts an empty reference for a new id, and the block below fills it. An
        // entry that has become empty is rebuilt in the same way.
        Ref<ExpPlayer>& node = _players[*id];
        if (!node) {
            int listed = -1;
            for (size_t i = 0; i < start_players.size(); ++i) {
                // Compares two optionals. id holds a value here, so a start entry with an
                // unreadable id cannot match.
                if (ExpRoom::id_of(field(start_players[i], "id")) == id) {
                    listed = int(i);
                    break;
                }
            }
            auto* p = new ExpPlayer(QString("Player%1").arg(*id));
            objects->add_child(p);
            // The larger of the place in the start list and the place in the snapshot. A player
            // missing from the start list has listed at -1, so handled decides; with listed 2 and
            // handled 0 the result is 2.
            p->setup(this, *id, std::max(listed, handled), own);
            node = p;
        }
        // The speed read from "me" belongs to the own avatar only; the others get the default.
        node->apply(e, own ? own_speed : DEFAULT_SPEED);
        ++handled;
    }
    // Players who left the snapshot are removed after the loop above, when seen is complete. erase
    // returns the next iterator, so only the other branch steps forward.
    for (auto it = _players.begin(); it != _players.end();) {
        if (!seen.contains(it->first) || !it->second) {
            free_node(it->second.data());
            it = _players.erase(it);
        } else {
            ++it;
        }
    }
}

// Items are keyed by cell and id together: two different items on one cell get an object each,
// while the same item listed twice on a cell shows once.
void ExpeditionView::_sync_items(const Json& snap) {
    const bool chest_record = field(snap, "chest").is_object();
    std::set<std::pair<std::int64_t, std::string>> wanted;
    std::vector<std::pair<Cell, std::string>> order;
    for (const Json& g : list_of(snap, "ground")) {
        const Json& item = field(g, "item");
        if (!item.is_string()) continue;
        const std::string id = item.get<std::string>();
        // With a chest record in the snapshot, _sync_chest draws the chest; without this skip it
        // would stand there twice.
        if (id == "treasure_chest" && chest_record) continue;
        const Cell c = _wire_cell(field(g, "cell"));
        // A negative x marks a cell that could not be used.
        if (c.x < 0) continue;
        // emplace reports true only for the first occurrence, so order has no duplicates and keeps
        // the snapshot's sequence.
        if (wanted.emplace(cell_key(c), id).second) order.emplace_back(c, id);
    }
    // This pass runs before the creation below and also erases entries with an empty reference, so
    // that the contains test there does not take them for existing objects.
    for (auto it = _items.begin(); it != _items.end();) {
        if (!wanted.contains(it->first) || !it->second) {
            free_node(it->second.data());
            it = _items.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [c, id] : order) {
        auto key = std::pair{cell_key(c), id};
        if (_items.contains(key)) continue;
        // Keys are drawn at 0.85, the two chests at full size and the rest at 0.6.
        const double scale = id.rfind("key_", 0) == 0 ? 0.85
                             : id == "small_chest" || id == "treasure_chest" ? 1.0
                                                                             : 0.6;
        _items[key] =
            make_obj(item_sprites(id), c, {1, 1}, {"ball", Color::rgb(0xD9B25A), 16, 18}, scale);
    }
}

// Null when no such item lies on the cell. It uses find, so asking never adds an entry.
ExpMapObj* ExpeditionView::item_at(Cell c, const std::string& item) const {
    auto it = _items.find({cell_key(c), item});
    return it == _items.end() ? nullptr : it->second.data();
}

void ExpeditionView::_sync_holes(const Json& snap) {
    std::set<std::int64_t> wanted;
    for (const Json& v : list_of(snap, "dug")) {
        const Cell c = _wire_cell(v);
        if (c.x < 0) continue;
        const std::int64_t key = cell_key(c);
        // Recorded before the early continue: a hole that already has its node must still count as
        // wanted, or the pass below would remove it.
        wanted.insert(key);
        // contains is tested first because operator[] alone would insert an empty entry.
        if (_holes.contains(key) && _holes[key]) continue;
        ExpMapObj* hole =
            make_obj({"dig_hole"}, c, {1, 1}, {"hole", Color::rgb(0x5A4028), 24, 10}, 1.0, B_HOLE);
        // A hole on a flooded cell starts hidden.
        hole->set_visible(!is_flooded(c));
        _holes[key] = hole;
    }
    for (auto it = _holes.begin(); it != _holes.end();) {
        if (!wanted.contains(it->first)) {
            free_node(it->second.data());
            it = _holes.erase(it);
        } else {
            ++it;
        }
    }
}

ExpMapObj* ExpeditionView::hole_at(Cell c) const {
    auto it = _holes.find(cell_key(c));
    return it == _holes.end() ? nullptr : it->second.data();
}

// The chest is rebuilt only when its signature changes. A closed chest on cell 4,7 gives "4,7,0"
// and opening it gives "4,7,1". An empty signature stands for no chest on the ground and only
// removes the old one.
void ExpeditionView::_sync_chest(const Json& snap) {
    const Json& chest = field(snap, "chest");
    QString sig;
    Cell c{-1, -1};
    bool opened = false;
    // Compared as Json, so a missing or non-string state is simply unequal and needs no type test.
    if (chest.is_object() && field(chest, "state") == Json("ground")) {
        c = _wire_cell(field(chest, "cell"));
        opened = ExpFx::truthy(field(chest, "opened"));
        if (c.x >= 0) sig = QString("%1,%2,%3").arg(c.x).arg(c.y).arg(opened);
    }
    if (sig == _chest_sig) return;
    _chest_sig = sig;
    free_node(_chest.data());
    _chest.clear();
    if (sig.isEmpty()) return;
    const std::vector<std::string> ids =
        opened ? std::vector<std::string>{"chest_open", "treasure_chest_open"}
               : std::vector<std::string>{"chest_sealed", "crate_small_b", "barrel"};
    _chest = make_obj(ids, c, {1, 1}, {"box", Color::rgb(0xC99A3C), 34, 26});
}

// Keeps one mover for as long as the past layer is visible and the record has a usable cell;
// otherwise the node and its remembered facing and key are dropped, and the next ghost starts
// afresh.
void ExpeditionView::_sync_ghost(const Json& snap) {
    const Json& rec = field(field(snap, "dyn"), "ghost");
    const Cell c = rec.is_object() ? _wire_cell(field(rec, "cell")) : Cell{-1, -1};
    if (!is_visible_layer("past") || c.x < 0) {
        free_node(_ghost.data());
        _ghost.clear();
        _ghost_facing.clear();
        _ghost_key.clear();
        return;
    }
    const QPointF target = DT::ground_local(c);
    bool fresh_body = false;
    if (!_ghost) {
        auto* m = new ExpFx::Mover("Ghost");
        m->set_position(target);
        m->target = target;
        m->speed = 78;
        m->bob = 5;
        m->set_alpha(0.6);
        // Gives the terrain height under any ground point, so the lift can be worked out for
        // places between cells and not just for the target.
        m->lift_fn = [this](const QPointF& p) {
            return double(terrain->surface_at(DT::ground_cell(p)));
        };
        // Set by hand for the first cell because set_body below reads it when it places the body.
        m->lift = terrain->surface_at(c);
        objects->add_child(m);
        _ghost = m;
        _ghost_facing = "se";
        _ghost_target = target;
        fresh_body = true;
    } else {
        // Measured from the previous target and not from where the ghost is now, so a ghost still
        // on its way turns by the step between two snapshots. A repeated cell gives a distance of
        // 0 and changes nothing.
        const QPointF d = target - _ghost_target;
        if (std::hypot(d.x(), d.y()) > 1) {
            const Cell was = DT::ground_cell(_ghost_target);
            auto sign = [](int v) { return (v > 0) - (v < 0); };
            // From cell 3,5 to 4,5 the signs are 1 and 0, which gives "se". Signs also cover jumps
            // of several cells along one axis. A diagonal step matches no case and keeps the old
            // facing.
            const int sx = sign(c.x - was.x), sy = sign(c.y - was.y);
            QString facing = _ghost_facing;
            if (sx == 1 && sy == 0) facing = "se";
            if (sx == 0 && sy == 1) facing = "sw";
            if (sx == -1 && sy == 0) facing = "nw";
            if (sx == 0 && sy == -1) facing = "ne";
            if (facing != _ghost_facing) {
                _ghost_facing = facing;
                fresh_body = true;
            }
        }
        _ghost_target = target;
        _ghost->target = target;
    }
    // The body is made again only for a new facing or when it is missing; a plain move just sets
    // the target.
    if (fresh_body || !_ghost->body) {
        const std::string f = _ghost_facing.toStdString();
        set_body(_ghost.data(), make_icon({"ghost_pirate_" + f, "ghost_pirate"},
                                          {"ghost", Color(0.8f, 0.97f, 1.0f, 0.9f), 34, 60}));
    }
    const bool key = ExpFx::truthy(field(rec, "key"));
    if (key && !_ghost_key) {
        Node2D* icon = make_icon({"key_ghost"}, {"ball", Color::rgb(0xBFEFFF), 14, 20}, 0.8);
        // The icon hangs on the mover itself and not in the body holder, so it survives set_body
        // when the ghost turns.
        _ghost->add_child(icon);
        _ghost_key = icon;
    } else if (!key && _ghost_key) {
        free_node(_ghost_key.data());
        _ghost_key.clear();
    }
    // Outside the holder the icon does not get the body's lift, so the terrain height is added
    // here: a surface of 20 puts it at -116. This runs on each sync because the target cell may
    // have changed.
    if (_ghost_key) _ghost_key->set_position({0, -96 - double(terrain->surface_at(c))});
}

ExpFx::Mover* ExpeditionView::ghost() const {
    return _ghost.data();
}

// Works like the ghost but on the present layer and without facings: the body depends only on
// whether the crab carries the key. _crab_key is -1 before the first body, then 0 or 1.
void ExpeditionView::_sync_crab(const Json& snap) {
    const Json& rec = field(field(snap, "dyn"), "crab");
    const Cell c = rec.is_object() ? _wire_cell(field(rec, "cell")) : Cell{-1, -1};
    if (!is_visible_layer("present") || c.x < 0) {
        free_node(_crab.data());
        _crab.clear();
        _crab_key = -1;
        return;
    }
    const QPointF target = DT::ground_local(c);
    if (!_crab) {
        auto* m = new ExpFx::Mover("Crab");
        m->set_position(target);
        m->speed = 260;
        m->lift_fn = [this](const QPointF& p) {
            return double(terrain->surface_at(DT::ground_cell(p)));
        };
        m->lift = terrain->surface_at(c);
        objects->add_child(m);
        _crab = m;
    }
    // Must come before the return below, or a crab whose key state stays the same would stop
    // following its cell.
    _crab->target = target;
    const int key = ExpFx::truthy(field(rec, "key")) ? 1 : 0;
    if (key == _crab_key) return;
    _crab_key = key;
    const std::vector<std::string> ids =
        key ? std::vector<std::string>{"crab_king"}
            : std::vector<std::string>{"crab_king_nokey", "crab_king"};
    set_body(_crab.data(), make_icon(ids, {"crab", Color::rgb(0xD9482F), 34, 30}));
}

ExpFx::Mover* ExpeditionView::crab() const {
    return _crab.data();
}

// The cave object itself is kept; only its tint and the marks on it are replaced, and only when
// the two flags change. An open cave without the key has the signature "10".
void ExpeditionView::_sync_cave(const Json& snap) {
    if (!is_visible_layer("sea") || !_cave) return;
    const Json& rec = field(field(snap, "dyn"), "cave");
    const Json& open_v = field(rec, "open");
    // A record that does not say counts as open.
    const bool open = open_v.is_null() ? true : ExpFx::truthy(open_v);
    const bool key = ExpFx::truthy(field(rec, "key"));
    const QString sig = QString("%1%2").arg(open).arg(key);
    if (sig == _cave_sig) return;
    _cave_sig = sig;
    for (auto& m : _cave_marks)
        free_node(m.data());
    _cave_marks.clear();
    ExpMapObj* cave = _cave.data();
    cave->drawing->set_modulate(open ? Color::white() : Color(0.45f, 0.5f, 0.65f, 0.95f));
    auto* mark = new ExpFx::GroundFx("CaveMark");
    ExpFx::GroundCmd g;
    if (open) {
        g.t = "ring";
        g.pos = {0, -8};
        g.r = 34;
        g.col = Color(0.4f, 0.9f, 1.0f, 0.7f);
        g.w = 3;
        mark->cmds.push_back(g);
    } else {
        g.t = "line";
        g.col = Color(1, 0.35f, 0.3f, 0.9f);
        g.w = 5;
        // The two strokes form a cross. g is pushed, given new points and pushed again, so colour
        // and width are shared.
        g.pts = {{-16, -34}, {16, -6}};
        mark->cmds.push_back(g);
        g.pts = {{16, -34}, {-16, -6}};
        mark->cmds.push_back(g);
    }
    cave->body->add_child(mark);
    _cave_marks.emplace_back(mark);
    // The key shows only while the cave is open; closed, the cross stands alone.
    if (open && key) {
        Node2D* icon = make_icon({"key_sea"}, {"ball", Color::rgb(0x6FD6FF), 14, 20}, 0.8);
        icon->set_position({0, -64});
        cave->body->add_child(icon);
        _cave_marks.emplace_back(icon);
    }
}

// ---------------------------------------------------------------------------------------
// Camera

void ExpeditionView::_place_camera() {
    // Cleared before the checks, so _follow may take over even when no own cell is known yet.
    _first_snap = false;
    if (!_client) return;
    const Json& me = _client->me();
    if (me.empty()) return;
    const Cell c = _wire_cell(field(me, "cell"));
    if (c.x < 0) return;
    // Jumps straight to the cell, without the easing of _follow.
    camera->set_position(camera->clamped(cell_local(c)));
}

void ExpeditionView::_follow(double delta) {
    if (!_built || _first_snap || !_client) return;
    // Leaves the camera alone for a while after the player's last own move of it.
    if (now_ms() - _last_user_ms <= FOLLOW_PAUSE_MS) return;
    QPointF target;
    // Prefers the avatar's present feet, so the camera moves smoothly with a walk. Without an
    // avatar it falls back to the cell in the own record, and without that it stays put.
    if (ExpPlayer* me = own_player()) {
        target = me->feet() - QPointF(0, 40);
    } else {
        const Json& entry = _client->me();
        const Cell c = entry.empty() ? Cell{-1, -1} : _wire_cell(field(entry, "cell"));
        if (c.x < 0) return;
        target = cell_local(c);
    }
    // Exponential easing, independent of the frame rate: two half steps leave the same remaining
    // distance as one whole step. With FOLLOW_RATE * delta at 0.1, k is about 0.095; it stays
    // below 1 for ordinary frame times, so the target is not overshot.
    const double k = 1 - std::exp(-FOLLOW_RATE * delta);
    camera->set_position(camera->clamped(camera->position() + (target - camera->position()) * k));
}

}  // namespace tavu
