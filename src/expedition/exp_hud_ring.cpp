/*
 * Turns a value between 0 and 1 into an arc, with centre() and radius() working out the geometry
 * from the control's current size at each draw. set_value and set_color ask for a redraw
 * themselves; track, width, px and shade are plain fields whose change shows at the next draw.
 */
#include "expedition/exp_hud_ring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tavu {

namespace {

constexpr double TOP = -std::numbers::pi / 2;

// A full turn gets 65 points, a quarter turn 17 (16 segments plus the end point). At least 2 are
// returned, so the division by n - 1 in _draw never meets zero.
int steps_for(double sweep) {
    return std::max(2, static_cast<int>(std::ceil(sweep / (2 * std::numbers::pi) * 64)) + 1);
}

}  // namespace

ExpHudRing::ExpHudRing() : Control("Ring") {
    mouse_filter = MouseFilter::Ignore;
}

ExpHudRing* ExpHudRing::attach(Control* control, int px, const Color& color, double width) {
    auto* r = new ExpHudRing();
    r->px = px;
    r->width = width;
    r->set_color(color);
    r->set_anchors_preset(LayoutPreset::FullRect);
    control->add_child(r);
    return r;
}

void ExpHudRing::set_value(double v) {
    // Set every frame by countdowns: only a visible change redraws.
    if (std::abs(v - _value) < 1e-4) return;
    // Moving from one negative value to another leaves nothing to repaint, while dropping below 0
    // must repaint once to erase the ring.
    const bool was_drawn = _value >= 0;
    _value = v;
    if (was_drawn || v >= 0) queue_redraw();
}

void ExpHudRing::set_color(const Color& c) {
    if (c == _color) return;
    _color = c;
    queue_redraw();
}

QPointF ExpHudRing::centre() const {
    const QSizeF s = size();
    return {s.width() / 2, std::min<double>(px, s.height()) / 2};
}

double ExpHudRing::radius() const {
    const QSizeF s = size();
    const double d = std::min({static_cast<double>(px), s.width(), s.height()});
    // Half the stroke and one spare pixel stay inside the box: px 88 with width 6 gives 44 - 3 - 1
    // = 40.
    return std::max(0.0, d / 2 - width / 2 - 1);
}

void ExpHudRing::_draw() {
    if (_value < 0) return;
    const QPointF c = centre();
    const double r = radius();
    if (r <= 0) return;
    const double k = std::clamp(_value, 0.0, 1.0);
    const double sweep = 2 * std::numbers::pi * k;
    if (shade && k >= 0.999) {
        draw_circle(c, r + width / 2, SHADE, true, 1, true);
    } else if (shade && k > 0) {
        const int n = steps_for(sweep);
        std::vector<QPointF> wedge;
        wedge.reserve(static_cast<size_t>(n) + 1);
        wedge.push_back(c);
        const double outer = r + width / 2;
        for (int i = 0; i < n; ++i) {
            const double a = TOP + sweep * i / (n - 1);
            wedge.push_back(c + QPointF(std::cos(a), std::sin(a)) * outer);
        }
        draw_colored_polygon(wedge, SHADE, true);
    }
    draw_arc(c, r, 0, 2 * std::numbers::pi, 65, track, width, true);
    if (k > 0) draw_arc(c, r, TOP, TOP + sweep, steps_for(sweep), _color, width, true);
}

}  // namespace tavu
