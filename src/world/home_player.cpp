/*
 * Shows the player on the home island, with a task badge and a torch on the body, and moves it
 * with the same model as the expedition avatar. setup binds the host and builds the nodes, place
 * puts the avatar on a cell, and go_near starts a walk. _process then advances the motion,
 * positions node and body, picks the frame and switches the torch, leaving the shadow's values for
 * _draw.
 */
#include "world/home_player.hpp"

#include "core/daylight.hpp"
#include "engine/scene_tree.hpp"
#include "services/game.hpp"
#include "ui/user_prefs.hpp"
#include "world/exp_fx.hpp"
#include "world/world_font.hpp"
#include "world/world_icons.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu {

TaskBadge::TaskBadge(const QString& name) : Node2D(name) {}

void TaskBadge::_draw() {
    if (icon.isEmpty()) return;
    DrawList& dl = canvas();
    const Color white(1, 1, 1, 0.95f);
    const auto box = ExpFx::Prim::rounded_rect(QRectF(-22, -22, 44, 44), 14);
    ExpFx::Prim::fill(dl, box, white);
    dl.polyline(box, Color(0.23f, 0.16f, 0.1f, 0.35f), 2, true, true);
    const QPointF tail[3] = {{-6, 21}, {6, 21}, {0, 29}};
    ExpFx::Prim::fill(dl, tail, white);
    draw_texture_rect(WorldIcons::get(icon, 30), QRectF(-15, -15, 30, 30));
    if (count > 1) {
        draw_circle({18, -18}, 10, Color::rgb(0xff7a45), true, 1, true);
        const FontRef& f = world_font();
        const QString n = QString::number(count);
        const double w = f->string_width(n, 14);
        // Centres the digits on the circle at y -18 by finding their baseline: an ascent of 13 and
        // a descent of 3 give -18 + 5 = -13.
        const double base = -18 + (f->ascent(14) - f->descent(14)) / 2;
        draw_string(*f, QPointF(18 - w / 2, base), n, 14, Color::white());
    }
}

TorchFx::TorchFx(const QString& name) : Node2D(name) {
    set_process(true);
}

// The clock runs on while the torch is hidden; only the redraw is saved.
void TorchFx::_process(double delta) {
    t += delta;
    if (is_visible()) queue_redraw();
}

void TorchFx::_draw() {
    // Two sines of different speed make the flicker uneven. f stays between 0.87 and 1.13, so the
    // outer glow's radius moves between about 40 and 52.
    const double f = 1 + 0.08 * std::sin(17 * t) + 0.05 * std::sin(29 * t);
    const Color warm(1.0f, 0.68f, 0.3f, 0.16f);
    draw_circle({}, 46 * f, warm, true, 1, true);
    draw_circle({}, 26 * f, warm, true, 1, true);
    draw_line({0, 4}, {0, 24}, Color::rgb(0x6b4522), 4);
    draw_circle({}, 6.5 * f, Color::rgb(0xff7a45), true, 1, true);
    draw_circle({}, 4 * f, Color::rgb(0xffc83d), true, 1, true);
    draw_circle({}, 1.8, Color::rgb(0xfff2b0), true, 1, true);
}

HomePlayer::HomePlayer(const QString& name) : Node2D(name) {
    set_process(true);
}

Game* HomePlayer::_game() const {
    return tree() ? tree()->service_as<Game>("Game") : nullptr;
}

// Can be called again: the callbacks are bound anew, but the nodes are built only once. They have
// to exist before set_avatar, which returns at once without a sprite and also positions torch and
// badge.
void HomePlayer::setup(HomeHost* host) {
    view = host;
    motion.level = [this](Cell c) { return view ? view->player_level_at(c) : 0; };
    motion.surface = [this](Cell c) { return view ? view->player_surface_px(c) : 0.0; };
    motion.walkable = [this](Cell c) { return view && view->player_walkable(c); };
    if (!body) {
        body = new Node2D("Body");
        add_child(body);
        sprite = new Sprite2D("Sprite");
        sprite->centered = false;
        sprite->hframes = FRAMES;
        sprite->vframes = 8;
        body->add_child(sprite);
        torch = new TorchFx();
        torch->hide();
        body->add_child(torch);
        badge = new TaskBadge();
        badge->hide();
        body->add_child(badge);
    }
    set_avatar(UserPrefs::avatar_or_default());
}

void HomePlayer::set_avatar(const QString& code) {
    if (!sprite) return;
    const QString name = UserPrefs::sheet_for(code);
    // After an empty sheet the sprite is hidden while sheet_name still holds the earlier name;
    // testing sheet as well lets that name be shown again.
    if (name == sheet_name && sheet) return;
    const CharacterSheet& s = CharacterSheets::sheet(name);
    if (s.empty()) {
        sprite->hide();
        sheet = nullptr;
        return;
    }
    sheet = &s;
    sheet_name = name;
    sprite->set_texture(s.idle);
    sprite->offset = -s.anchor;
    sprite->show();
    head_y = -s.anchor.y() - 2;
    torch->set_position({16, head_y + 34});
    badge->set_position({0, head_y - 26});
}

QString HomePlayer::task_icon(const QString& kind) {
    if (kind == "clear" || kind == "terraform" || kind == "paint") return "shovel";
    if (kind == "build" || kind == "repair" || kind == "upgrade_storage" || kind == "enqueue") {
        return "build";
    }
    return "hands";
}

void HomePlayer::set_task(const QString& icon, int pending) {
    if (!badge) return;
    badge->icon = icon;
    badge->count = pending;
    badge->set_visible(!icon.isEmpty());
    badge->queue_redraw();
}

// Moves the avatar at once, without a glide. The first call goes through apply_server to set _has;
// otherwise _blend_from would snap the first predicted walk instead of blending it. The rest
// clears whatever could still move the avatar: path, progress, prediction, guess and offset.
void HomePlayer::place(Cell c) {
    if (!motion._has) {
        motion.apply_server(c, Cell{-1, -1}, 0, 3000);
    }
    motion.cell = c;
    motion.path.clear();
    motion.prog = 0;
    motion.predicted = false;
    motion.target = {-1, -1};
    motion.guess = false;
    motion.offset = {};
    motion._offset_rate = 0;
    motion.spd = 3000;
}

// Reports a stop once: it compares with the previous call and overwrites that memory, so a second
// call in the same frame returns false.
bool HomePlayer::just_stopped() {
    const bool now_moving = motion.is_moving();
    const bool stopped = _was_moving && !now_moving;
    _was_moving = now_moving;
    return stopped;
}

// Walks to target if it is walkable, otherwise to the walkable neighbour nearest the visible
// position in a straight line; on a tie the first in DIRS4 wins. Only that neighbour is tried, so
// the result is false if no route leads to it.
bool HomePlayer::go_near(Cell target) {
    if (!view) return false;
    if (view->player_walkable(target)) return motion.predict(target);
    const QPointF from = motion.visual_pos();
    double best = std::numeric_limits<double>::infinity();
    Cell pick{-1, -1};
    for (const Cell& d : DIRS4) {
        const Cell n{target.x + d.x, target.y + d.y};
        if (!view->player_walkable(n)) continue;
        const double dist = std::hypot(n.x - from.x(), n.y - from.y());
        if (dist < best) {
            best = dist;
            pick = n;
        }
    }
    if (!std::isfinite(best)) return false;
    return motion.predict(pick);
}

QPointF HomePlayer::feet() const {
    return position() + QPointF(0, body ? body->position().y() : 0.0);
}

void HomePlayer::_process(double delta) {
    if (!view || !body) return;
    Game* game = _game();
    // Until island and defs are there nothing moves, not even the animation clock.
    if (!game || !game->island || !game->defs) return;
    _t += delta;
    const QPointF before = motion.visual_pos();
    motion.advance(delta);
    const QPointF after = motion.visual_pos();
    const QPointF travel = after - before;

    const QPointF g = view->player_ground(after);
    const double lift = motion.z();
    // Rows are 32 apart in the key. The body subtracts it again, so the picture stays at the
    // ground point less the lift.
    const double key = 32.0 + 32.0 * motion.sort_row() + 0.2;
    set_position({g.x(), key});
    body->set_position({0, g.y() - key - lift});
    const double ground = motion.ground_z();
    _shadow_y = g.y() - key - ground;
    _air = std::max(0.0, lift - ground);
    queue_redraw();

    _walk.step(motion, travel, delta);
    dir_i = _walk.dir;
    moving = _walk.moving();

    if (sheet) {
        sprite->set_scale(motion.squash_now());
        const TextureRef& tex = moving ? sheet->walk : sheet->idle;
        if (sprite->texture() != tex) sprite->set_texture(tex);
        const int f = moving ? int(_walk.phase) % FRAMES : int(_t * FPS) % FRAMES;
        sprite->set_frame(dir_i * FRAMES + f);
    }

    const IslandState& s = *game->island;
    const bool lit =
        Daylight::is_night(s, *game->defs, game->now()) && Daylight::has_torch(s, *game->defs);
    if (torch->is_visible() != lit) torch->set_visible(lit);
}

void HomePlayer::_draw() {
    // The shadow stops shrinking at 33 above the ground, where k reaches 0.45: radii of 9 and
    // about 4 at an opacity of 0.126.
    const double k = std::clamp(1 - _air / 60, 0.45, 1.0);
    ExpFx::Prim::fill(canvas(), ExpFx::Prim::ellipse({0, _shadow_y}, 20 * k, 9 * k, 16),
                      Color(0.05f, 0.08f, 0.06f, float(0.28 * k)));
}

}  // namespace tavu
