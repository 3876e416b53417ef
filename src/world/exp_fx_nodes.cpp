/*
 * Animates the map effects by recomputing position, scale, alpha or shape from elapsed seconds. A
 * node's `_process` advances its clock, then either changes the node's own transform or asks for a
 * redraw, in which case `_draw` derives the picture from that clock alone. Two of the nodes also
 * own a child particle system, created once in `_ready`, and the floating label leaves its motion
 * to a tween instead of a clock. Fields that are read on entering the tree or in `_ready` have to
 * be set before the node is added to its parent. Sizes are in local pixels with y pointing down,
 * so upward motion is negative.
 */
#include "world/exp_fx_nodes.hpp"

#include "engine/tween.hpp"
#include "ui/kit/pal.hpp"
#include "world/exp_fx.hpp"
#include "world/world_font.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavu::ExpFx {

namespace {

constexpr double PI = std::numbers::pi;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// A burst frees itself once its last particle has had time to fade.
class BurstParticles : public CpuParticles2D {
  public:
    double until = 1.0;
    void _process(double delta) override {
        CpuParticles2D::_process(delta);
        _age += delta;
        if (_age >= until) queue_free();
    }

  private:
    double _age = 0;
};

void ring_line(DrawList& dl, const QPointF& c, double rx, double ry, int n, const Color& col,
               double w) {
    Prim::line(dl, Prim::ellipse(c, rx, ry, n), col, w, true);
}

}  // namespace

// Returns null without creating anything when there is no parent. Otherwise the parent owns the
// node, which frees itself later, so a caller must not hold on to the returned pointer beyond
// that.
CpuParticles2D* burst(Node* parent, const QPointF& pos, const Color& col, int count, double up,
                      double grav, double life) {
    if (!parent) return nullptr;
    auto* p = new BurstParticles();
    // The age limit has to exceed `lifetime`, because particles that start slightly late also end
    // late. With the default life of 0.9 the node goes at 1.3 s.
    p->until = life + 0.4;
    p->set_position(pos);
    p->amount = std::max(count, 0);
    p->lifetime = life;
    p->one_shot = true;
    p->explosiveness = 0.95;
    p->direction = {0, -1};
    p->spread = 70;
    p->initial_velocity_min = up / 2;
    p->initial_velocity_max = up;
    p->gravity = {0, grav};
    p->scale_amount_min = 2.5;
    p->scale_amount_max = 5;
    p->color = col;
    p->color_ramp.stops = {{0.0f, Color::white()}, {1.0f, Color(1, 1, 1, 0)}};
    p->set_z_index(70);
    // Added last, so that the settings above are complete by the time the node enters the tree.
    parent->add_child(p);
    return p;
}

Glow::Glow(const QString& name) : Sprite2D(name) {
    set_process(true);
}

// `phase` is copied into the clock here, so it must be set before the node is added; a later
// change has no effect until it enters a tree again. Different phases keep neighbouring glows from
// pulsing in step.
void Glow::_enter_tree() {
    Sprite2D::_enter_tree();
    _t = phase;
    material = Material::blended(BlendMode::Add);
}

void Glow::_process(double delta) {
    _t += delta;
    // `k` swings between 0 and 1 about every 2.9 s. Alpha therefore runs from 0.55 to 0.95 and
    // scale from 0.9 to 1.05 times `base_scale`, peaking together.
    const double k = 0.5 + 0.5 * std::sin(2.2 * _t);
    set_alpha(0.55 + 0.4 * k);
    const double s = base_scale * (0.9 + 0.15 * k);
    set_scale({s, s});
}

Mover::Mover(const QString& name) : Node2D(name) {
    set_process(true);
}

void Mover::_process(double delta) {
    _t += delta;
    const QPointF d = target - position();
    const double len = std::hypot(d.x(), d.y());
    // A gap above 400 px is closed in one jump, which leaves `last_dir` as it was. Gaps of 0.5 px
    // or less are ignored, which also keeps the division by `len` away from zero.
    if (len > 400) {
        set_position(target);
    } else if (len > 0.5) {
        last_dir = d;
        // Capping the step at the remaining distance prevents overshooting and jittering around
        // the target. At speed 72 and a delta of 0.05 s the step is 3.6 px, or 2 px if only 2 px
        // remain.
        const double step = std::min(len, speed * delta);
        set_position(position() + d / len * step);
    }
    if (lift_fn) {
        const double want = lift_fn(position());
        // The first sample is taken as it is, so the body starts at its proper height instead of
        // climbing to it. Later samples are followed at no more than 260 px per second, for
        // instance 13 px in a 0.05 s frame, which smooths sudden height differences.
        if (!_lifted) {
            lift = want;
            _lifted = true;
        } else {
            const double most = 260.0 * delta;
            lift += std::clamp(want - lift, -most, most);
        }
    }
    if (Node2D* b = body.data()) {
        double y = -lift;
        if (bob > 0) y += std::sin(3 * _t) * bob;
        // Only y is driven from here; an x offset that the owner gave the body survives.
        b->set_position({b->position().x(), y});
    }
}

Bubble::Bubble(const QString& name) : Node2D(name) {
    set_process(true);
}

// Call this after setting `text`, `icon` and `parrot` and before the first draw: it cleans both
// strings and computes the `box` that `_draw` relies on. An icon takes precedence over text and
// gets a fixed box.
void Bubble::setup() {
    text = plain_text(text, MAX_CHARS);
    icon = plain_text(icon, 8);
    if (!icon.isEmpty()) {
        box = {56, 44};
        return;
    }
    const FontRef& f = world_font();
    // Font size 18 and wrap width 190 must match those in `_draw`, or the measured box no longer
    // fits the drawn lines.
    const QStringList lines = f->wrap(text, 18, 190);
    double widest = 0;
    for (const QString& l : lines)
        widest = std::max(widest, f->string_width(l, 18));
    // The minimum of 44 applies before the parrot's 22 px are added. A widest line of 100 px gives
    // 122, or 144 with a parrot; very short text gives 44 or 66. Empty text still counts as one
    // line in the height.
    const double w = std::max(widest + 22, 44.0) + (parrot ? 22 : 0);
    box = {w, f->height(18) * double(std::max<qsizetype>(lines.size(), 1)) + 18};
    queue_redraw();
}

void Bubble::_process(double delta) {
    _t += delta;
    if (_t >= life) {
        queue_free();
        return;
    }
    // The pop lasts 0.18 s and eases out from scale 0.4 to 1: halfway through, at 0.09 s, the
    // scale is already about 0.89.
    const double pop = std::min(1.0, _t / 0.18);
    const double s = 0.4 + 0.6 * (1 - std::pow(1 - pop, 2.5));
    set_scale({s, s});
    // Alpha stays at 1 until the last 0.4 s. The garbled wobble starts with an amplitude of 0.06
    // rad and dies down linearly within the first second.
    set_alpha(clamp01((life - _t) / 0.4));
    set_rotation(garbled ? 0.06 * std::sin(18 * _t) * std::max(0.0, 1 - _t) : 0.0);
}

void Bubble::_draw() {
    DrawList& dl = canvas();
    const double w = box.width(), h = box.height();
    // The box rests on the origin and extends upwards, while the tail reaches 9 px below it.
    // Scaling and wobbling thus pivot on the spot where the tail is attached.
    const QRectF r(-w / 2, -h, w, h);
    const Color border(0.15f, 0.12f, 0.1f, 0.9f);
    const auto outline = Prim::rounded_rect(r, 10);
    Prim::fill(dl, outline, tint);
    Prim::line(dl, outline, border, 2, true);
    const QPointF tail[3] = {{-6, 0}, {6, 0}, {0, 9}};
    // Filled after the outline so that it covers the border across the tail's mouth; only the two
    // slanted sides are then stroked, which joins box and tail into one shape.
    Prim::fill(dl, tail, tint);
    const QPointF left_edge[2] = {{-6, 0}, {0, 9}}, right_edge[2] = {{6, 0}, {0, 9}};
    Prim::line(dl, left_edge, border, 2);
    Prim::line(dl, right_edge, border, 2);
    const FontRef& f = world_font();
    double text_x = r.left() + 11;
    if (parrot) {
        const QPointF head(r.left() + 14, r.top() + 15);
        draw_circle(head, 7, Color::rgb(0x3FB34F));
        draw_circle(head + QPointF(4, -2), 2, Color::white());
        const QPointF beak[3] = {head + QPointF(6, 0), head + QPointF(13, 3), head + QPointF(6, 5)};
        Prim::fill(dl, beak, Color::rgb(0xF0A020));
        if (garbled) draw_string(*f, head + QPointF(-4, 22), "~?", 12, Color(0.4f, 0.1f, 0.1f));
        // Moves the text past the parrot by the same 22 px that `setup` added to the width.
        text_x += 22;
    }
    if (!icon.isEmpty()) {
        const double iw = f->string_width(icon, 24);
        draw_string(*f, QPointF(-iw / 2, r.top() + 30), icon, 24, Color(0.2f, 0.1f, 0.1f));
        return;
    }
    TextBox tb;
    tb.width = 190;
    // Subtracting the ascent turns a first baseline 25 px below the box top into the top edge of
    // the text block.
    draw_multiline_string(*f, QPointF(text_x, r.top() + 25 - f->ascent(18)), text, 18,
                          Color(0.16f, 0.11f, 0.08f), tb);
}

Ping::Ping(const QString& name) : Node2D(name) {
    set_process(true);
}

void Ping::_process(double delta) {
    _t += delta;
    if (_t >= life) {
        queue_free();
        return;
    }
    set_alpha(clamp01((life - _t) / 0.6));
    queue_redraw();
}

void Ping::_draw() {
    DrawList& dl = canvas();
    for (int i = 0; i < 2; ++i) {
        // The rings run half a cycle apart and repeat every 1.25 s, so one is growing while the
        // other fades. At 1 s the values of `k` are 0.8 and 0.3, giving radii of 47.2 and 25.2 px
        // with alphas of 0.2 and 0.7.
        const double v = 0.8 * _t + 0.5 * i;
        const double k = v - std::floor(v);
        const double r = 12 + 44 * k;
        ring_line(dl, {}, r, r / 2, 32, color.with_alpha(float(1 - k)), 3);
    }
    // The absolute sine makes the arrow bounce: its tip moves between 8 and 20 px above the marked
    // point and never dips below it.
    const QPointF tip(0, -8 - 12 * std::abs(std::sin(4 * _t)));
    const QPointF arrow[7] = {tip,
                              tip + QPointF(-14, -22),
                              tip + QPointF(-5, -22),
                              tip + QPointF(-5, -44),
                              tip + QPointF(5, -44),
                              tip + QPointF(5, -22),
                              tip + QPointF(14, -22)};
    const Color cs[1] = {color};
    dl.polygon(arrow, cs);
    Prim::line(dl, arrow, Color(0.1f, 0.1f, 0.15f, 0.9f), 2, true);
}

Ripple::Ripple(const QString& name) : Node2D(name) {
    set_process(true);
}

void Ripple::_process(double delta) {
    _t += delta;
    if (_t >= life) {
        queue_free();
        return;
    }
    queue_redraw();
}

void Ripple::_draw() {
    const double f = life > 0 ? _t / life : 1.0;
    for (int i = 0; i < 2; ++i) {
        // The second ring starts a quarter of the life later, and is skipped until then so that it
        // doesn't sit at its smallest radius. At half life the radii are 30 and 20 px.
        const double k = clamp01(f - 0.25 * i);
        if (k <= 0) continue;
        const double r = 10 + 40 * k;
        ring_line(canvas(), {}, r, r / 2, 28, color.with_alpha(float(double(color.a) * (1 - k))),
                  2.5);
    }
}

FloatText::FloatText(const QString& name) : Label({}, name) {}

// Meant to be called once per label: it shifts the label from its current position and starts a
// tween that ends by freeing it.
void FloatText::start(const QString& t, const Color& color, int size, double rise, double life) {
    set_text(t);
    add_theme_font_size_override("font_size", size);
    add_theme_color_override("font_color", color);
    add_theme_constant_override("outline_size", 7);
    add_theme_color_override("font_outline_color", Color(0.1f, 0.1f, 0.15f, 0.95f));
    mouse_filter = MouseFilter::Ignore;
    set_horizontal_alignment(HAlign::Center);
    set_custom_minimum_size({160, 0});
    set_size({160, 36});
    set_pivot_offset({80, 18});
    // Moves the label by half its size, so that the position given by the user becomes its centre,
    // which is also the pivot of the scaling.
    set_position(position() - QPointF(80, 18));
    set_scale({0.4, 0.4});
    Tween* tw = create_tween();
    tw->set_parallel(true);
    tw->tween_property(this, "scale", QPointF(1, 1), 0.25)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    // `y()` is read after the shift above, so the rise is measured from the centred position.
    tw->tween_property(this, "y", y() - rise, life).set_trans(Trans::Quad).set_ease(Ease::Out);
    // The fade normally ends exactly at `life`: with 1.2 s it runs from 0.7 to 1.2. For very short
    // lives the 0.1 s minimum delay makes it finish at 0.6 s, and the label is freed only once
    // this longest track is done.
    tw->tween_property(this, "alpha", 0.0, 0.5).set_delay(std::max(life - 0.5, 0.1));
    connect(tw, &Tween::finished, this, [this] { queue_free(); });
}

Plume::Plume(const QString& name) : Node2D(name) {
    set_process(true);
}

// Built on first use and shared from then on by the plumes and by the smoke of `Cone`.
TextureRef Plume::soft_tex() {
    static const TextureRef tex = [] {
        Gradient g;
        g.stops = {{0.0f, Color::white()}, {1.0f, Color(1, 1, 1, 0)}};
        return Texture::from_image(g.radial_image(48));
    }();
    return tex;
}

void Plume::_ready() {
    // Keeps a second call from adding another particle system. The particle colours are fixed
    // here, so `color` must be set before the node is added.
    if (parts) return;
    parts = new CpuParticles2D("Parts");
    parts->texture = soft_tex();
    parts->amount = 70;
    parts->lifetime = 4.2;
    parts->emission_sphere_radius = 6;
    parts->direction = {0, -1};
    parts->spread = 5;
    parts->gravity = {16, 0};
    parts->initial_velocity_min = 95;
    parts->initial_velocity_max = 125;
    parts->scale_amount_min = 1;
    parts->scale_amount_max = 1.6;
    parts->scale_curve_start = 0.6;
    parts->scale_curve_end = 2.2;
    parts->color_ramp.stops = {{0.0f, color.with_alpha(0.95f)},
                               {1.0f, Pal::lightened(color, 0.3).with_alpha(0)}};
    parts->set_z_index(60);
    add_child(parts);
}

void Plume::_process(double delta) {
    _t += delta;
    // Emission stops early and the node outlives `life`, so that the smoke can drift away. With a
    // life of 10 the last particles start at about 8.5 s and, lasting 4.2 s, are gone by 12.7 s,
    // before the node is freed at 13.5 s.
    if (parts && _t >= life - 1.5) parts->set_emitting(false);
    if (_t >= life + 3.5) {
        queue_free();
        return;
    }
    queue_redraw();
}

void Plume::_draw() {
    // The source on the ground fades over the same final 1.5 s in which no new smoke is emitted.
    const double a = clamp01((life - _t) / 1.5);
    Prim::disc(canvas(), {}, 9, color.with_alpha(float(0.9 * a)));
    ring_line(canvas(), {}, 16, 16, 20, color.with_alpha(float(0.5 * a)), 2);
}

Lob::Lob(const QString& name) : Node2D(name) {
    set_process(true);
}

void Lob::_enter_tree() {
    Node2D::_enter_tree();
    set_z_index(72);
    // Places the node at its start before the first `_process`, so `from` must be set before the
    // node is added.
    set_position(from);
}

void Lob::_process(double delta) {
    if (_landed) return;
    _t += delta;
    const double k = dur > 0 ? std::min(1.0, _t / dur) : 1.0;
    // A straight line plus a parabola that is zero at both ends and reaches exactly `height` at
    // the midpoint. With a height of 90 the lift is 67.5 px at a quarter of the way and 90 px at
    // half. A duration of zero or less lands on the first frame.
    set_position(from + (to - from) * k - QPointF(0, 4 * height * k * (1 - k)));
    set_rotation(kind == "coconut" ? 9 * _t : 0.0);
    if (k >= 1) {
        // Set before the callback, and checked at the top, so that `on_land` runs at most once
        // even if another frame is processed before the deferred free.
        _landed = true;
        if (on_land) on_land();
        queue_free();
    }
}

void Lob::_draw() {
    DrawList& dl = canvas();
    if (kind == "coconut") {
        Prim::fill(dl, Prim::ellipse({}, 11, 11, 20), Color::rgb(0x7A4A24));
        ring_line(dl, {}, 11, 11, 20, Color::rgb(0x3D2412), 2.5);
        for (int i = 0; i < 3; ++i) {
            const double a = 2 * PI * i / 3;
            Prim::disc(dl, QPointF(std::cos(a), std::sin(a)) * 4, 1.8, Color::rgb(0x2A180A));
        }
        const QPointF hl[2] = {{-7, -3}, {-2, -8}};
        Prim::line(dl, hl, Color::rgb(0xA87445), 2);
        return;
    }
    std::vector<QPointF> drop;
    for (int i = 0; i < 16; ++i) {
        const double a = -PI / 2 + 2 * PI * i / 16;
        // The first point faces straight up and lies 12 px out instead of 8, which gives the
        // circle the pointed top of a drop. Every kind other than "coconut" is drawn this way.
        const double r = i == 0 ? 12 : 8;
        drop.emplace_back(std::cos(a) * r * 0.9, std::sin(a) * r);
    }
    Prim::fill(dl, drop, Color(0.45f, 0.8f, 1.0f, 0.95f));
    Prim::line(dl, drop, Color(0.15f, 0.45f, 0.75f, 0.9f), 2, true);
    Prim::disc(dl, {-3, -3}, 2.5, Color(1, 1, 1, 0.85f));
}

Swirl::Swirl(const QString& name) : Node2D(name) {
    set_process(true);
}

void Swirl::_process(double delta) {
    _t += delta;
    queue_redraw();
}

void Swirl::_draw() {
    DrawList& dl = canvas();
    for (int i = 0; i < 3; ++i) {
        const double a = 3.2 * _t + 2 * PI / 3 * i;
        // The stars circle on a flattened ellipse. With y pointing down, a positive sine is its
        // lower half, read as nearer to the viewer, hence the larger, brighter star.
        const bool near = std::sin(a) > 0;
        const auto pts = Prim::star({22 * std::cos(a), 7 * std::sin(a)}, near ? 7 : 5.5);
        const Color c = near ? Color::rgb(0xFFD84A) : Color::rgb(0xE8B830).with_alpha(0.8f);
        const Color cs[1] = {c};
        // A star is concave, and the fan of `Prim::fill` from its top point would spill past the
        // outline.
        dl.polygon(pts, cs);
        Prim::line(dl, pts, Color(0.45f, 0.28f, 0.05f, 0.9f), 1.5, true);
    }
}

Whoosh::Whoosh(const QString& name) : Node2D(name) {
    set_process(true);
}

void Whoosh::_process(double delta) {
    _t += delta;
    if (_t >= life) {
        queue_free();
        return;
    }
    queue_redraw();
}

void Whoosh::_draw() {
    const double k = life > 0 ? clamp01(_t / life) : 1.0;
    const double len = std::hypot(dir.x(), dir.y());
    // A push without a direction streaks the way a push goes by default.
    const QPointF d = len > 1e-9 ? dir / len : QPointF(1, 0);
    const QPointF side(-d.y(), d.x());
    for (int i = 0; i < 3; ++i) {
        // Three parallel streaks 12 px apart trail behind the origin, opposite to `d`. Their near
        // ends retreat from 26 to 56 px while they fade, and the middle one is longer.
        const QPointF a = side * ((i - 1) * 12.0) - d * (26 + 30 * k);
        const QPointF seg[2] = {a, a - d * (i == 1 ? 22.0 : 14.0)};
        Prim::line(canvas(), seg, Color(1, 1, 1, float(0.9 * (1 - k))), 4);
    }
}

Cone::Cone(const QString& name) : Node2D(name) {
    set_process(true);
}

void Cone::_ready() {
    // Guards against a second smoke child. `base` and `half_w` are read once here but on every
    // draw below, so changing them later would leave the smoke behind at the old crater.
    if (smoke) return;
    const double hw = half_w, h = 0.95 * hw;
    smoke = new CpuParticles2D("Smoke");
    smoke->texture = Plume::soft_tex();
    smoke->amount = 16;
    smoke->lifetime = 5;
    smoke->set_position(base + QPointF(0, -h));
    smoke->emission_sphere_radius = 0.12 * hw;
    smoke->direction = {0.2, -1};
    smoke->spread = 12;
    smoke->gravity = {6, -4};
    smoke->initial_velocity_min = 18;
    smoke->initial_velocity_max = 30;
    smoke->scale_amount_min = 1.4;
    smoke->scale_amount_max = 2.2;
    smoke->scale_curve_start = 0.8;
    smoke->scale_curve_end = 2.6;
    smoke->color_ramp.stops = {{0.0f, Color(0.55f, 0.5f, 0.5f, 0.55f)},
                               {1.0f, Color(0.8f, 0.78f, 0.78f, 0)}};
    add_child(smoke);
}

void Cone::_process(double delta) {
    _t += delta;
    queue_redraw();
}

void Cone::_draw() {
    DrawList& dl = canvas();
    const double hw = half_w, h = 0.95 * hw, rim = 0.3 * hw;
    const QPointF o = base;
    auto P = [&](double x, double y) { return o + QPointF(x, y); };
    // The lit and the shaded half share the seam from the middle of the foot to the crater, so
    // both must use the same two points there. With `half_w` 190 the cone is 180.5 px high and its
    // rim reaches 57 px to each side.
    const QPointF left[5] = {P(-hw, 0), P(-0.55 * hw, 0.3 * hw), P(0, 0.44 * hw),
                             P(0, -h + 0.06 * hw), P(-rim, -h)};
    const QPointF right[5] = {P(0, 0.44 * hw), P(0.55 * hw, 0.3 * hw), P(hw, 0), P(rim, -h),
                              P(0, -h + 0.06 * hw)};
    Prim::fill(dl, left, Color::rgb(0x8A746C));
    Prim::fill(dl, right, Color::rgb(0x5E4C47));
    const QPointF edge[7] = {P(-hw, 0),       P(-0.55 * hw, 0.3 * hw),
                             P(0, 0.44 * hw), P(0.55 * hw, 0.3 * hw),
                             P(hw, 0),        P(rim, -h),
                             P(-rim, -h)};
    Prim::line(dl, edge, Color::rgb(0x3A2A26), 3, true);
    for (int i = 0; i < 5; ++i) {
        const double x = -0.8 * rim + 1.6 * rim * i / 4;
        const double foot = -0.8 * hw + 1.6 * hw * i / 4;
        // The foot of a ridge follows the bulge of the base: with `half_w` 190 the outer ridges
        // end at y 15.4 and the middle one at 61.
        const QPointF ridge[2] = {P(x, -h + 6), P(foot, 0.3 * hw * (1 - std::abs(foot) / hw) + 4)};
        Prim::line(dl, ridge, Color(0.23f, 0.16f, 0.14f, 0.45f), 2);
    }
    Prim::fill(dl, Prim::ellipse(P(0, -h), rim, 0.32 * rim, 24), Color::rgb(0x3A2A26));
    // The crater is painted over the upper ends of the ridges, and the pulsing lava over the
    // crater, so this order matters.
    const double k = 0.5 + 0.5 * std::sin(2 * PI * 0.35 * _t);
    Prim::fill(dl, Prim::ellipse(P(0, -h + 2), 0.7 * rim, 0.2 * rim, 24),
               Color(1, float(0.45 + 0.15 * k), 0.12f));
    for (int side = -1; side <= 1; side += 2) {
        std::vector<QPointF> pts;
        for (int j = 0; j <= 6; ++j) {
            const double f = j / 6.0;
            // Each stream drifts outwards as it runs down 0.55 of the height. Adding `side` inside
            // the sine gives the two different bends, so they aren't mirror images.
            pts.push_back(P(side * (0.45 * rim + 0.22 * hw * f) + 5 * std::sin(7 * f + side),
                            -h + 4 + 0.55 * h * f));
        }
        // The wide dark orange stroke goes first, leaving it visible as a rim around the narrow
        // bright core.
        Prim::line(dl, pts, Color(1, 0.42f, 0.1f, 0.95f), 6);
        Prim::line(dl, pts, Color(1, 0.8f, 0.35f, 0.8f), 2);
    }
}

}  // namespace tavu::ExpFx
