/*
 * Builds one player's avatar and keeps it in step with the run. setup creates the body, sprite and
 * label and binds the movement model to the host. apply feeds a snapshot entry into that model and
 * into the state flags and signs. _process advances the model, places node and body and picks the
 * sprite frame, and _draw paints the ground marks from the values _process left behind.
 */
#include "world/exp_player.hpp"

#include "engine/scene_tree.hpp"
#include "services/exp_client.hpp"
#include "ui/user_prefs.hpp"
#include "world/exp_fx.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavu {

namespace {

constexpr double PI = std::numbers::pi;

const Json& null_json() {
    static const Json j;
    return j;
}

// A missing key and a key holding null look the same to callers. The reference may point into
// entry, so it must not be kept longer than entry.
const Json& field(const Json& entry, const char* key) {
    const Json* v = find_key(entry, key);
    return v ? *v : null_json();
}

}  // namespace

std::string ExpRoomReads::player_avatar(std::int64_t id) const {
    return _room ? _room->player_avatar(id) : std::string();
}

std::string ExpRoomReads::player_name(std::int64_t id) const {
    return _room ? _room->player_name(id) : std::string();
}

bool ExpRoomReads::is_dazed(std::int64_t id) const {
    return _room && _room->is_dazed(id);
}

const Json& ExpRoomReads::snapshot() const {
    return _room ? _room->snap : null_json();
}

ExpPlayer::ExpPlayer(const QString& name) : Node2D(name) {
    set_process(true);
}

const ExpRunReads* ExpPlayer::_reads() const {
    return _run;
}

void ExpPlayer::setup(ExpHost* host, std::int64_t id, int idx, bool me, const ExpRunReads* run) {
    view = host;
    pid = id;
    index = idx;
    is_me = me;
    _run = run;
    // The view builds its avatars while it enters the tree, before its children know it:
    // the nearest ancestor that knows the tree stands in.
    SceneTree* t = nullptr;
    for (const Node* n = this; n && !t; n = n->parent())
        t = n->tree();
    if (!_run && t) {
        if (auto* client = t->service_as<ExpClient>("ExpClient")) {
            // The avatar owns this adapter but only borrows a run passed in, which therefore has
            // to outlive it.
            _own_reads = std::make_unique<ExpRoomReads>(client);
            _run = _own_reads.get();
        }
    }
    motion.level = [this](Cell c) { return view ? view->level_at(c) : 0; };
    motion.surface = [this](Cell c) { return view ? view->surface_px(c) : 0.0; };
    motion.walkable = [this](Cell c) { return view && view->walkable(c); };

    body = new Node2D("Body");
    add_child(body);
    // The double modulo keeps a negative idx in range: -1 gives slot 3.
    const size_t slot = size_t(((idx % 4) + 4) % 4);
    QString code = _run ? QString::fromStdString(_run->player_avatar(id)) : QString();
    if (code.isEmpty() && me) {
        UserPrefs::ensure_loaded();
        code = UserPrefs::avatar;
    }
    // A peer's code reaches a file name only through the preferences' mapping.
    const QString name = code.isEmpty() ? QString(CHARS[slot]) : UserPrefs::sheet_for(code);
    Color tint = Color::white();
    const CharacterSheet* s = &sheet(name);
    // Without a sheet of its own the avatar borrows the knight, told apart by the slot's tint. If
    // that is empty too, a plain coloured shape stands in and head_y is fixed at -74.
    if (s->empty()) {
        s = &sheet("knight");
        tint = TINTS[slot];
    }
    if (!s->empty()) {
        _sheet = s;
        sprite = new Sprite2D("Sprite");
        sprite->centered = false;
        sprite->hframes = FRAMES;
        sprite->vframes = 8;
        sprite->set_texture(s->idle);
        sprite->offset = -s->anchor;
        sprite->set_modulate(tint);
        body->add_child(sprite);
        head_y = -s->anchor.y() - 2;
    } else {
        auto* shape = new ExpFx::Shape("Shape");
        shape->color = RING[slot];
        shape->h = 70;
        body->add_child(shape);
        head_y = -74;
    }
    QString shown =
        _run ? ExpFx::plain_text(QString::fromStdString(_run->player_name(id)), NAME_CHARS)
             : QString();
    if (shown.trimmed().isEmpty()) shown = "?";
    label = new Label(shown, "Name");
    label->add_theme_font_size_override("font_size", 15);
    label->add_theme_color_override("font_color", Color::white());
    label->add_theme_constant_override("outline_size", 6);
    label->add_theme_color_override("font_outline_color", Color(0.05f, 0.05f, 0.1f, 0.95f));
    label->set_horizontal_alignment(HAlign::Center);
    label->set_vertical_alignment(VAlign::Center);
    label->mouse_filter = MouseFilter::Ignore;
    label->set_custom_minimum_size({160, 22});
    label->set_size({160, 22});
    label->set_position({-80, head_y - 20});
    label->set_z_index(4);
    body->add_child(label);
}

void ExpPlayer::apply(const Json& entry, double cps) {
    const Json& snap = _run ? _run->snapshot() : null_json();
    const Json* t = find_key(snap, "t");
    const bool has_t = t && is_number(*t);
    const double tv = has_t ? to_real(*t) : -1;
    // Applying one snapshot twice would set an unpredicted avatar back to progress it has already
    // passed, so a repeated time leaves the motion alone. _snapped lets the first one through even
    // if its time equals the initial -1. Without a time, every call counts.
    if (!has_t || !_snapped || tv != _last_snap) {
        _snapped = true;
        _last_snap = tv;
        const Cell c = ExpRoom::cell_of(field(entry, "cell"));
        const Json& nx = field(entry, "next");
        // Minus one stands for what the entry lacks: next {-1, -1} means standing, and progress -1
        // means unknown. A missing speed becomes cps * 1000, because a level step needs 1000: 3
        // cells per second give 3000.
        const Cell next = nx.is_array() && nx.size() == 2 ? ExpRoom::cell_of(nx) : Cell{-1, -1};
        const Json& pg = field(entry, "prog");
        const Json& sp = field(entry, "spd");
        motion.apply_server(c, next, is_number(pg) ? to_real(pg) : -1.0,
                            is_number(sp) ? to_real(sp) : cps * 1000.0);
    }
    // Any value but null counts as digging, whereas boarded and marooned go by truthiness.
    digging = !field(entry, "digging").is_null();
    set_visible(!ExpFx::truthy(field(entry, "boarded")));
    const bool m = ExpFx::truthy(field(entry, "marooned"));
    if (m != marooned) {
        marooned = m;
        queue_redraw();
    }
    const Json& conn = field(entry, "connected");
    _dimmed = !conn.is_null() && !ExpFx::truthy(conn);
    Color mod = marooned ? Color(0.72f, 0.76f, 0.86f) : Color::white();
    mod.a = _dimmed ? 0.45f : 1.0f;
    set_modulate(mod);

    const bool dazed = ExpFx::truthy(field(entry, "dazed")) || (_run && _run->is_dazed(pid));
    if (dazed && !_swirl && body) {
        auto* s = new ExpFx::Swirl("Swirl");
        s->set_position({0, head_y - 8});
        s->set_z_index(6);
        body->add_child(s);
        _swirl = s;
    } else if (!dazed && _swirl) {
        _swirl->queue_free();
        _swirl.clear();
    }

    const Json& hands = field(entry, "hands");
    // Null and the empty string mean free hands; any other value is a load.
    const bool carrying =
        !hands.is_null() && !(hands.is_string() && hands.get<std::string>().empty());
    if (carrying && !chest && view && body) {
        const Json* ch = find_key(snap, "chest");
        const bool opened = ch && ExpFx::truthy(field(*ch, "opened"));
        // The picture is chosen when the load first appears and kept until the hands are free. If
        // the host returns none, chest stays empty and the next call tries again.
        if (Node2D* icon = view->make_chest_icon(opened)) {
            icon->set_position({0, head_y + 6});
            icon->set_z_index(3);
            body->add_child(icon);
            chest = icon;
        }
    } else if (!carrying && chest) {
        chest->queue_free();
        chest.clear();
    }
}

// The node's y holds the sorting key, not the place on screen. Adding the body's y cancels the key
// and leaves the ground point minus the lift.
QPointF ExpPlayer::feet() const {
    return position() + QPointF(0, body ? body->position().y() : 0.0);
}

// Text and emote have a slot each, so a new bubble replaces only one of its own kind. With head_y
// -74 a text without a chest goes to -100, and an emote above a carried chest to -74 - 26 - 18 -
// 46 = -164.
void ExpPlayer::say(ExpFx::Bubble* bubble) {
    if (!bubble || !body) return;
    const bool emote = !bubble->icon.isEmpty();
    Ref<ExpFx::Bubble>& slot = emote ? _emote_bubble : _text_bubble;
    if (slot) slot->queue_free();
    double y = head_y - 26;
    if (chest) y -= 18;
    if (emote) y -= 46;
    bubble->set_position({0, y});
    bubble->set_z_index(8);
    body->add_child(bubble);
    slot = bubble;
}

void ExpPlayer::_process(double delta) {
    if (!view || !body) return;
    _t += delta;
    const QPointF before = motion.visual_pos();
    motion.advance(delta);
    const QPointF after = motion.visual_pos();
    const QPointF travel = after - before;

    const QPointF g = view->cell_local_f(after);
    lift = motion.z();
    // The node's y carries the row key: row 6 gives 224.2. With the ground point at 200 and a lift
    // of 40, the body gets 200 - 224.2 - 40 = -64.2, so the picture ends up at 160.
    const double key = 32.0 + 32.0 * motion.sort_row() + 0.2;
    set_position({g.x(), key});
    body->set_position({0, g.y() - key - lift});
    const double ground = motion.ground_z();
    _mark_y = g.y() - key - ground;
    _air = std::max(0.0, lift - ground);
    queue_redraw();

    _walk.step(motion, travel, delta);
    dir_i = _walk.dir;
    moving = _walk.moving();

    if (motion.landed != 0) {
        const bool up = motion.landed > 0;
        // Cleared so that one landing gives one burst. The burst goes to the parent and does not
        // travel with the avatar; feet() is current only because the positions were set above.
        motion.landed = 0;
        ExpFx::burst(parent(), feet() + QPointF(0, -2), Color(0.86f, 0.78f, 0.6f, 0.85f),
                     up ? 9 : 5, up ? 70 : 45, 220, 0.45);
    }
    if (digging) {
        _bounce = -std::abs(std::sin(9 * _t)) * 7;
        _dust_t += delta;
        if (_dust_t >= 0.28) {
            _dust_t = 0;
            ExpFx::burst(parent(), feet() + QPointF(10, -2), Color(0.85f, 0.72f, 0.45f, 0.8f), 6,
                         60, 160, 0.5);
        }
    } else {
        _bounce = 0;
        _dust_t = 0;
    }

    double rot = 0;
    if (_wobble_t > 0) {
        _wobble_t = std::max(0.0, _wobble_t - delta);
        rot = std::sin(30 * _wobble_t) * 0.18 * (_wobble_t / 0.6);
    }
    QPointF sc = motion.squash_now();
    if (_squash_t > 0) {
        _squash_t = std::max(0.0, _squash_t - delta);
        // _squash_t counts down from 0.45, so the sine runs from pi to 0 and the effect swells and
        // fades. It multiplies the motion's own squash, so both can show at once.
        const double k = std::sin(_squash_t / 0.45 * PI);
        sc = QPointF(sc.x() * (1 + 0.16 * k), sc.y() * (1 - 0.14 * k));
    }
    if (sprite && _sheet) {
        sprite->set_rotation(rot);
        sprite->set_scale(sc);
        const TextureRef& tex = moving ? _sheet->walk : _sheet->idle;
        if (sprite->texture() != tex) sprite->set_texture(tex);
        int f = 0;
        if (digging) {
            f = int(9 * _t) % FRAMES;
        } else if (moving) {
            f = int(_walk.phase) % FRAMES;
        } else {
            f = int(_t * FPS) % FRAMES;
        }
        // Each direction is a row of FRAMES pictures: dir_i 4 with f 2 shows frame 4 * FRAMES + 2.
        sprite->set_frame(dir_i * FRAMES + f);
        sprite->set_position({0, _bounce});
    }
    if (Node2D* c = chest.data())
        c->set_position({0, head_y + 6 + _bounce + 1.5 * std::sin(4 * _t)});
}

void ExpPlayer::_draw() {
    DrawList& dl = canvas();
    // The shadow shrinks and pales with height: 30 above the ground gives k = 0.5, radii of 10 and
    // 4.5 and an opacity of 0.14. The ring below keeps its size.
    const double k = std::clamp(1 - _air / 60, 0.45, 1.0);
    const QPointF at(0, _mark_y);
    ExpFx::Prim::fill(dl, ExpFx::Prim::ellipse(at, 20 * k, 9 * k, 16),
                      Color(0.05f, 0.08f, 0.06f, float(0.28 * k)));
    const Color ring = RING[size_t(((index % 4) + 4) % 4)];
    const auto pts = ExpFx::Prim::ellipse(at, 24, 12, 24);
    if (is_me) {
        ExpFx::Prim::fill(dl, pts, ring.with_alpha(0.18f));
        dl.polyline(pts, ring.with_alpha(0.95f), 3, true, true);
    } else {
        dl.polyline(pts, ring.with_alpha(0.55f), 2, true, true);
    }
    if (!marooned) return;
    const QPointF pole[2] = {at + QPointF(26, 2), at + QPointF(26, -56)};
    ExpFx::Prim::line(dl, pole, Color::rgb(0x6B4522), 3);
    const QPointF pennant[5] = {at + QPointF(27, -56), at + QPointF(50, -50), at + QPointF(44, -44),
                                at + QPointF(51, -38), at + QPointF(27, -36)};
    const Color cs[1] = {Color(0.97f, 0.95f, 0.9f)};
    dl.polygon(pennant, cs);
    dl.polyline(pennant, Color(0.4f, 0.35f, 0.3f), 1.5, false, false);
}

}  // namespace tavu
