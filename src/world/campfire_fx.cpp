/*
 * Everything moves off one clock, t, and no particle state is kept: smoke, flames and sparks are
 * computed anew from t at each draw. _ready builds the child nodes, and the screen watcher's
 * signals switch processing on and off. While it runs, _process sets the light and glow from the
 * night factor and asks for a redraw of the fire.
 */
#include "world/campfire_fx.hpp"

#include "world/day_cycle.hpp"
#include "world/draw_fn.hpp"

#include <cmath>
#include <numbers>

namespace tavu {

namespace {

constexpr double PI = std::numbers::pi;

struct Flame {
    QPointF o;
    double w, h, phase;
    Color c;
};

// Painted in this order, so the small pale core lands on top of the wider orange tongues.
constexpr Flame FLAMES[5] = {{{-12, 1}, 10, 40, 2.4, Color::rgb(0xf57725)},
                             {{12, 2}, 9, 35, 4.1, Color::rgb(0xef691f)},
                             {{0, 0}, 18, 62, 0.0, Color::rgb(0xff982d)},
                             {{0, 1}, 12, 46, 1.2, Color::rgb(0xffc74f)},
                             {{1, 3}, 6, 25, 2.8, Color::rgb(0xfff0a6)}};

}  // namespace

CampfireFx::CampfireFx(const QString& name) : Node2D(name) {
    ignore_lights = true;
}

TextureRef CampfireFx::glow_texture() {
    static const TextureRef tex = [] {
        Gradient g;
        g.stops = {{0.0f, Color(1, 1, 1, 1)},
                   {0.18f, Color(1, 1, 1, 0.8f)},
                   {0.5f, Color(1, 1, 1, 0.25f)},
                   {1.0f, Color(1, 1, 1, 0)}};
        return Texture::from_image(g.radial_image(256));
    }();
    return tex;
}

double CampfireFx::night() const {
    const IslandAmbience* a = ambience.data();
    return a ? 1.0 - a->daylight : 0.0;
}

void CampfireFx::_ready() {
    // watch is the last child built, so once it is set a second _ready adds no duplicates.
    if (watch) return;
    const QPointF g = global_position();
    // Seeds the clock from the position so that fires in different places don't flicker in unison.
    // fmod keeps the sign, hence the lift: at (-1000, 0), -13 becomes -3 and then 7.
    t = std::fmod(0.013 * g.x() + 0.021 * g.y(), 10.0);
    if (t < 0) t += 10.0;

    glow = new Sprite2D("Glow");
    glow->set_texture(glow_texture());
    glow->set_position({0, 12});
    glow->set_scale({0.7, 0.32});
    glow->material = Material::blended(BlendMode::Add);
    glow->ignore_lights = true;
    add_child(glow);

    auto* flames = new DrawFn("Fire");
    flames->ignore_lights = true;
    flames->fn = [this](DrawFn& to) { _draw_fire(to); };
    add_child(flames);
    fire = flames;

    light = new PointLight2D("Light");
    light->texture = glow_texture();
    light->texture_scale = 1.65;
    light->set_color(Color::rgb(0xffbc72));
    light->height = 36;
    add_child(light);

    watch = new VisibleOnScreenNotifier2D("Watch");
    // Must enclose all that is drawn, or the fire would stop while still in view. The smoke
    // reaches highest, to about 92 + 34 + 19 = 145 px.
    watch->rect = QRectF(-210, -210, 420, 420);
    connect(watch, &VisibleOnScreenNotifier2D::screen_entered, this, [this] {
        on_screen = true;
        set_process(true);
    });
    connect(watch, &VisibleOnScreenNotifier2D::screen_exited, this, [this] {
        on_screen = false;
        // Has to happen here, because _process, which otherwise sets the light, stops with this
        // signal.
        light->enabled = false;
        light->queue_redraw();
        set_process(false);
    });
    add_child(watch);
    // Starts dark and idle; screen_entered wakes it.
    light->enabled = false;
    set_process(false);
}

void CampfireFx::_process(double delta) {
    t += delta;
    const double n = night();
    // Two sines of unlike speed keep the pulse from looking regular, within 5.5% either way. The
    // light's energy averages 0.25 by full day and 1.2 at full night.
    const double breathe = 1 + 0.035 * std::sin(2.3 * t) + 0.02 * std::sin(3.7 * t + 1);
    light->enabled = on_screen;
    light->set_energy((0.25 + 0.95 * n) * breathe);
    glow->set_modulate(Color(1.0f, 0.39f, 0.08f, float((0.14 + 0.17 * n) * breathe)));
    fire->queue_redraw();
}

void CampfireFx::_draw_fire(CanvasItem& to) {
    DrawList& dl = to.canvas();
    for (int i = 0; i < 5; ++i) {
        const double v = 0.12 * t + i / 5.0;
        // p is a puff's age from 0 to 1, with the five spaced a fifth apart; one rise takes 1 /
        // 0.12, about 8.3 s. The alpha's sine is zero at both ends, which hides the jump back to
        // the start.
        const double p = v - std::floor(v);
        const double drift = 8 * std::sin(0.4 * t + 1.8 * i) + 18 * p;
        dl.circle({drift, -34 - 92 * p}, 5 + 14 * p,
                  Color(0.64f, 0.66f, 0.72f, float(0.095 * std::sin(PI * p))), true, 1, true);
    }
    for (const Flame& f : FLAMES) {
        const double sway = 0.28 * f.w * std::sin(3.8 * t + f.phase);
        const double h = f.h * (1 + 0.09 * std::sin(4.1 * t + f.phase));
        const QPointF& o = f.o;
        const double w = f.w;
        // The two foot points stay fixed while the tip takes the full sway and the shoulder beside
        // it 0.6 of it, so the flame bends instead of sliding.
        const QPointF pts[7] = {o + QPointF(-0.65 * w, 2),
                                o + QPointF(-w, -0.23 * h),
                                o + QPointF(-0.55 * w, -0.58 * h),
                                o + QPointF(sway, -h),
                                o + QPointF(0.22 * w + 0.6 * sway, -0.6 * h),
                                o + QPointF(0.75 * w, -0.33 * h),
                                o + QPointF(0.6 * w, 2)};
        const Color cs[1] = {f.c};
        dl.polygon(pts, cs);
    }
    for (int i = 0; i < 7; ++i) {
        // Each spark climbs at its own rate, from 0.24 to 0.318 cycles per second, so the starting
        // spacing soon breaks up.
        const double v = t * (0.24 + 0.013 * i) + i / 7.0;
        const double p = v - std::floor(v);
        const double x = std::sin(2.7 * i + 4 * p) * (8 + 16 * p);
        dl.circle({x, -16 - 90 * p}, 1.6 * (1 - 0.6 * p),
                  Color::rgb(0xffdc82).with_alpha(float(0.85 * std::sin(PI * p))), true, 1, true);
    }
}

}  // namespace tavu
