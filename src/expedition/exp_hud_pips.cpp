/*
 * Draws a row of small waves, one per step, coloured by whether the step lies before, at or after
 * the current one. The warning level tints and widens the current wave only.
 */
#include "expedition/exp_hud_pips.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/kit/pal.hpp"

namespace tavu {

ExpHudPips::ExpHudPips() : Control("Pips") {
    mouse_filter = MouseFilter::Ignore;
}

void ExpHudPips::set_steps(int n) {
    // At least one step, since wave() divides the width by this number.
    n = std::max(1, n);
    if (n == _steps) return;
    _steps = n;
    queue_redraw();
}

void ExpHudPips::set_current(int i) {
    if (i == _current) return;
    _current = i;
    queue_redraw();
}

// NaN and infinity count as no warning. The test on the sign lets the last tiny step to exactly 0
// through, so the tint goes away fully.
void ExpHudPips::set_warn(double w) {
    w = std::clamp(std::isfinite(w) ? w : 0.0, 0.0, 1.0);
    // Set every frame by the pulse: a change no one can see draws nothing.
    if (std::abs(w - _warn) < 1e-3 && (w > 0) == (_warn > 0)) return;
    _warn = w;
    queue_redraw();
}

Color ExpHudPips::pip_color(int i) const {
    if (i < _current) return DONE;
    if (i == _current) return Pal::mixed(NOW, URGENT, 0.7 * _warn);
    return LATER;
}

std::vector<QPointF> ExpHudPips::wave(int i) const {
    const double share = size().width() / _steps;
    const QPointF mid(share * (i + 0.5), size().height() / 2);
    double w = 0.36 * share;
    // At full warning w reaches about 0.403 of the share, still under half, so neighbours do not
    // touch.
    if (i == _current) w *= 1 + 0.12 * _warn;
    const double amp = 0.28 * w;
    std::vector<QPointF> pts;
    pts.reserve(13);
    for (int k = 0; k < 13; ++k) {
        const double t = k / 12.0;
        // Screen y grows downward: the wave rises first.
        pts.emplace_back(mid.x() - w + 2 * w * t,
                         mid.y() - amp * std::sin(2 * std::numbers::pi * t));
    }
    return pts;
}

void ExpHudPips::_draw() {
    for (int i = 0; i < _steps; ++i) {
        const std::vector<QPointF> pts = wave(i);
        const bool now = i == _current;
        draw_polyline(pts, SHADOW, now ? 7.0 : 5.5, true);
        draw_polyline(pts, pip_color(i), now ? 5.0 : 3.5, true);
    }
}

}  // namespace tavu
