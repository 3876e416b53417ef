// The interactive side of the island view: taps, the avatar's walk-then-act tasks, construction
// sites attended by the avatar, building placement, the highlight and the cell conversions.
#include "core/build.hpp"
#include "engine/input.hpp"
#include "engine/scene_tree.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_view.hpp"
#include "world/sprite_map.hpp"

#include <algorithm>

namespace tavu {

namespace {

using DT = DioramaTerrain;

// Holds a flag up for as long as it lives.
struct FlagUp {
    // A reference to the caller's variable, which has to outlive the guard.
    bool& flag;
    explicit FlagUp(bool& f) : flag(f) { flag = true; }
    // Lowers the flag on every way out of the scope, early returns and exceptions included.
    ~FlagUp() { flag = false; }
    // A copy would lower the flag when it ends, while the original still counts on it being up.
    FlagUp(const FlagUp&) = delete;
    FlagUp& operator=(const FlagUp&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Conversions

QPointF IslandView::cell_local(Cell c) const {
    return terrain->top_local(c);
}

QPointF IslandView::screen_of_cell(Cell c) const {
    return camera->world_to_screen(cell_local(c));
}

Cell IslandView::cell_at_screen(const QPointF& screen_pos) const {
    return terrain->pick(camera->screen_to_world(screen_pos));
}

// Finds the frontmost object under a screen point by rebuilding the draw order and testing it from
// the end. Returns null when nothing is hit or the object layer is hidden.
ObjEntry* IslandView::entry_at_screen(const QPointF& screen_pos) const {
    if (!objects || !objects->is_visible()) return nullptr;
    // The order the objects are drawn in: by their sort position, ties by child order.
    std::vector<ObjEntry*> drawn;
    for (Node* n : objects->children()) {
        auto* e = qobject_cast<ObjEntry*>(n);
        // An entry waiting for deletion can still be among the children, but must no longer take
        // taps.
        if (e && e->is_visible() && !e->is_queued_for_deletion()) drawn.push_back(e);
    }
    // The sort has to be stable, or entries with equal y would lose their child order. With A at
    // 10, then B and C both at 20, the test order is C, B, A.
    std::stable_sort(drawn.begin(), drawn.end(), [](const ObjEntry* a, const ObjEntry* b) {
        return a->sort_position().y() < b->sort_position().y();
    });
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
        if ((*it)->hit(screen_pos)) return *it;
    return nullptr;
}

Cell IslandView::tap_cell_at_screen(const QPointF& screen_pos) const {
    // A hit gives the object's own cell, not the one under the finger, so a tap high on a tall
    // picture still means the object that it belongs to.
    if (const ObjEntry* e = entry_at_screen(screen_pos)) return e->cell;
    return cell_at_screen(screen_pos);
}

QRectF IslandView::object_screen_rect(Cell c) const {
    for (const auto& [key, e] : _entries) {
        if (!e || e->is_queued_for_deletion()) continue;
        // The far edges are exclusive: a 2 by 2 footprint at (4, 4) covers x and y 4 to 5, not 6.
        // A cell without an object gives an empty rectangle.
        const bool covers = c.x >= e->cell.x && c.y >= e->cell.y &&
                            c.x < e->cell.x + e->footprint.width() &&
                            c.y < e->cell.y + e->footprint.height();
        if (covers) return e->screen_rect();
    }
    return {};
}

void IslandView::focus_cell(Cell c) {
    camera->focus(cell_local(c));
}

void IslandView::show_cell_at(Cell c, QPointF screen_pos) {
    camera->focus_at(cell_local(c), screen_pos);
}

QRectF IslandView::ghost_screen_rect() const {
    if (!_ghost) return {};
    QRectF r;
    for (const QPointF& p : _ghost->poly) {
        const QPointF s = _ghost->to_screen(p);
        // QRectF leaves a rectangle of zero width and height out of a union, so each point gets a
        // tiny size to be counted.
        r |= QRectF(s, QSizeF(0.01, 0.01));
    }
    // The picture can reach beyond the footprint, so its corners widen the rectangle as well, but
    // only while it is actually shown.
    if (Sprite2D* pic = _ghost->sprite; pic && pic->is_visible() && pic->texture()) {
        const QRectF l = pic->rect();
        for (const QPointF& p : {l.topLeft(), l.topRight(), l.bottomLeft(), l.bottomRight()})
            r |= QRectF(pic->to_screen(p), QSizeF(0.01, 0.01));
    }
    return r;
}

void IslandView::set_avatar(const QString& code) {
    if (player) player->set_avatar(code);
}

void IslandView::highlight_cells(const std::vector<Cell>& cells, const Color& color) {
    highlight->set_cells(cells, color);
}

void IslandView::clear_highlight() {
    // The present colour is handed back, so clearing changes only the cells.
    highlight->set_cells({}, highlight->color);
}

// ---------------------------------------------------------------------------------------
// Taps

void IslandView::tap(const QPointF& screen_pos) {
    // What the player sees takes the tap: a tree's leaves select the tree, not the ground
    // behind them. The ghost goes by the ground.
    const Cell cell = is_placing() ? cell_at_screen(screen_pos) : tap_cell_at_screen(screen_pos);
    _last_cell = cell;
    if (is_placing()) {
        // A tap inside the ghost's footprint confirms it if the spot is allowed; any other tap,
        // also one on a blocked ghost, centres the ghost on the tapped cell.
        const bool inside = cell.x >= _ghost_top.x && cell.y >= _ghost_top.y &&
                            cell.x < _ghost_top.x + _ghost_size.width() &&
                            cell.y < _ghost_top.y + _ghost_size.height();
        if (inside && _ghost_ok) {
            // Copied because cancel_placement clears `_placing`. Ending the placement before the
            // signal lets a handler start the next one without having it cancelled here; false
            // keeps placement_cancelled from being sent for a confirmed building.
            const QString def = _placing;
            const Cell top = _ghost_top;
            cancel_placement(false);
            emit placement_confirmed(def, top);
        } else {
            _move_ghost(cell);
        }
        return;
    }
    // With tasks waiting, a tap must not pull the avatar away from the cell of the first one. The
    // signal below goes out in either case, so a handler can still queue a further task.
    if (_tasks.empty() && _island && player && _island->is_unlocked(cell.x, cell.y)) {
        player->go_near(cell);
    }
    emit cell_tapped(cell, screen_pos);
}

void IslandView::_unhandled_input(InputEvent& event) {
    // Only hovering during a placement matters here; the ghost follows the ground cell under the
    // pointer, not the objects.
    if (!is_placing() || event.type != InputEvent::Type::Hover) return;
    _move_ghost(cell_at_screen(event.position));
}

// ---------------------------------------------------------------------------------------
// Tasks

bool IslandView::queue_task(Cell cell, const Json& action) {
    // False means that nothing was queued, so the caller still has the action on its hands.
    if (!uses_tasks() || !_island || !player || !is_inside_tree() || !is_visible_in_tree()) {
        return false;
    }
    _tasks.push_back({cell, action});
    // Only a task that finds the queue empty starts at once; the later ones are started by
    // _run_first_task as their turn comes.
    if (_tasks.size() == 1) _start_first_task();
    _update_badge();
    return true;
}

void IslandView::_start_first_task() {
    if (_tasks.empty() || !player) return;
    player->go_near(_tasks.front().cell);
    // Gives the walk time to begin. Should the avatar be near already and never move, this
    // countdown is what lets the task run.
    _settle = SETTLE_START_S;
    _attend();
}

void IslandView::_update_badge() {
    if (!player) return;
    if (_tasks.empty()) {
        player->set_task("", 0);
        return;
    }
    const QString kind = QString::fromStdString(_text(_tasks.front().action, "t"));
    player->set_task(HomePlayer::task_icon(kind), int(_tasks.size()));
}

void IslandView::_run_first_task() {
    if (_tasks.empty()) return;
    // The task is copied and removed before it acts, because act runs handlers at once and these
    // may queue further tasks.
    const Task task = _tasks.front();
    _tasks.pop_front();
    _last_cell = task.cell;
    Game* game = _game.data();
    bool done = false;
    if (_text(task.action, "t") == "site_resume" && _island) {
        // The avatar's arrival resumed the site already: the request has done its job.
        const Json* uid = find_key(task.action, "uid");
        const Building* b = uid && is_number(*uid) ? _island->building(to_int(*uid)) : nullptr;
        // A missing uid or an unknown building leaves `done` false, and the request then goes to
        // the game like any other action.
        done = b && !Build::is_paused(*b);
    }
    if (!done && game) game->act(task.action);
    if (!_tasks.empty()) _start_first_task();
    _update_badge();
}

void IslandView::_process(double delta) {
    if (_chip_left > 0) {
        _chip_left -= delta;
        if (_chip_left <= 0) _chip_count = 0;
    }
    if (!_tasks.empty() && player) {
        if (player->motion.is_moving()) {
            // The countdown is set anew on every frame of walking, so the task runs only after the
            // avatar has stood still for SETTLE_S.
            _settle = SETTLE_S;
        } else {
            _settle -= delta;
            if (_settle <= 0) _run_first_task();
        }
    }
    if (uses_tasks() && _island && player) {
        // Stopping is handled at once and not at the next periodic check, so a site the avatar has
        // just reached resumes without that wait.
        if (player->just_stopped()) {
            UserPrefs::set_home_cell(_island->seed, player->cell());
            _attend();
        }
        _attend_t -= delta;
        // The regular check catches changes that happen while the avatar stands still, such as a
        // new site next to it.
        if (_attend_t <= 0) {
            _attend_t = ATTEND_S;
            _attend();
        }
    }
}

// Brings the unfinished sites in line with the avatar: those beside it resume, the others pause.
// The flag stops a nested call, since each act can lead back here through the handlers. The island
// must also be the game's current one, because the actions go to the game.
void IslandView::_attend() {
    Game* game = _game.data();
    if (!uses_tasks() || !_island || !player || _attending || !game ||
        game->island.get() != _island.get()) {
        return;
    }
    const Defs* defs = _defs();
    if (!defs) return;
    FlagUp up(_attending);
    const std::int64_t now = _now();
    const Cell at = player->cell();
    const bool walking = player->motion.is_moving();
    // The ids are gathered first, because an act may change the building map and so upset a loop
    // running over it.
    std::vector<std::int64_t> uids;
    for (const auto& [uid, b] : _island->buildings) {
        if (!Build::is_complete(b, now)) uids.push_back(uid);
    }
    // Each act runs the view's handlers at once: the island is looked up afresh every time.
    for (std::int64_t uid : uids) {
        if (game->island.get() != _island.get()) break;
        const Building* b = _island->building(uid);
        if (!b || Build::is_complete(*b, now)) continue;
        const QSize size = _footprint_of(b->def);
        // The footprint and a ring of one cell around it count, corners included: for 2 by 2 at
        // (4, 4) that is x and y 3 to 6. A walking avatar is beside nothing, so passing a site
        // does not resume it.
        const bool beside = !walking && at.x >= b->x - 1 && at.y >= b->y - 1 &&
                            at.x <= b->x + size.width() && at.y <= b->y + size.height();
        const bool paused = Build::is_paused(*b);
        // Equal values are the two cases that need a change: beside and paused resumes, away and
        // running pauses. In the other two the site is already as it should be, and no action is
        // sent.
        if (beside == paused) {
            Json a = Json::object();
            a["t"] = beside ? "site_resume" : "site_pause";
            a["uid"] = uid;
            game->act(a, false);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Placement

void IslandView::begin_placement(const QString& def_id) {
    // Runs before the checks, so asking for an unknown building also ends the placement in
    // progress, without a signal.
    cancel_placement(false);
    const Defs* defs = _defs();
    if (!_island || !defs || !defs->building(def_id.toStdString())) return;
    _placing = def_id;
    auto* g = new Ghost();
    overlay->add_child(g);
    _ghost = g;
    _ghost_size = _footprint_of(def_id.toStdString());
    g->size = _ghost_size;
    // Candidates in order of preference; the first with a picture is used. The lists are separate
    // from those in SpriteMap::building_visual, so a new fallback has to be entered in both places
    // to show in both.
    std::vector<std::string> ids;
    const std::string id = def_id.toStdString();
    if (id == "farm_plot") {
        ids = {"farm_plot_empty"};
    } else if (id == "campfire") {
        ids = {"campfire", "barrel"};
    } else if (id == "pantry") {
        ids = {"pantry", "shelter_small"};
    } else if (id == "barn") {
        ids = {"barn", "shelter_large"};
    } else if (id == "dock") {
        ids = {"dock", "fence"};
    } else if (id == "refinery") {
        ids = {"refinery", "forge"};
    } else {
        ids = {id};
    }
    // Kept as a member so that _place_ghost can give the same picture to a replacement ghost.
    _ghost_picture = QString::fromStdString(SpriteMap::pick(ids));
    g->set_picture(_ghost_picture);
    _move_ghost(terrain->pick(camera->position()));
}

void IslandView::cancel_placement(bool announce) {
    if (!is_placing()) return;
    _placing.clear();
    if (Ghost* g = _ghost.data()) {
        // Taking the ghost out of its parent removes it from the scene immediately, while
        // queue_free puts the deletion itself off. The signal comes last, when the placement state
        // is already cleared.
        if (Node* p = g->parent()) p->remove_child(g);
        g->queue_free();
    }
    _ghost.clear();
    if (announce) emit placement_cancelled();
}

void IslandView::_move_ghost(Cell middle) {
    if (!is_placing()) return;
    // Integer division puts an even size towards the lower coordinates: around (10, 10) a 3 by 3
    // ghost covers 9 to 11, a 2 by 2 one covers 9 to 10.
    _ghost_top = {middle.x - _ghost_size.width() / 2, middle.y - _ghost_size.height() / 2};
    _check_ghost();
}

void IslandView::_check_ghost() {
    const Defs* defs = _defs();
    Game* game = _game.data();
    // The game's island is preferred and the view's own one is the fallback. The placement is
    // allowed when can_place returns an empty result; without an island or definitions it is
    // blocked, yet the ghost is still drawn.
    const IslandState* s = game && game->island ? game->island.get() : _island.get();
    _ghost_ok =
        s && defs &&
        Build::can_place(*s, *defs, _placing.toStdString(), _ghost_top.x, _ghost_top.y).empty();
    _place_ghost(_ghost_top);
}

void IslandView::_place_ghost(Cell top) {
    Ghost* g = _ghost.data();
    if (!g) {
        // Freed by someone else: a new one takes its place.
        g = new Ghost();
        g->size = _ghost_size;
        g->set_picture(_ghost_picture);
        overlay->add_child(g);
        _ghost = g;
    }
    // The last cell inside the footprint, hence the -1: top (4, 4) with size 2 by 2 gives (5, 5).
    const Cell front{top.x + _ghost_size.width() - 1, top.y + _ghost_size.height() - 1};
    const QPointF up(0, footprint_lift(top, _ghost_size));
    const QPointF a = DT::ground_local(top) - up, b = DT::ground_local(front) - up;
    const QPointF mid = (a + b) / 2;
    g->set_position(mid);
    // The polygon is relative to the ghost's position, so `mid` is taken off again. With a = (0,
    // 0) and b = (0, 32) the ghost stands at (0, 16) and its polygon is built from (0, -16).
    g->poly = footprint_polygon(a - mid, _ghost_size);
    g->set_ok(_ghost_ok);
}

}  // namespace tavu
