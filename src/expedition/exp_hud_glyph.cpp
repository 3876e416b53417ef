/*
 * Draws a round badge in one pass of _draw: a disc and its rim, an emblem picked by the layer
 * string, then the progress arc on top. The setters store a value and ask for a redraw only when
 * it changes. Every size follows from the control's current size, and the emblem helpers take a
 * centre and a unit length, so the badge scales as a whole.
 */
#include "expedition/exp_hud_glyph.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "expedition/exp_hud_kit.hpp"
#include "ui/kit/pal.hpp"

namespace tavu {

namespace {

constexpr double PI = std::numbers::pi;

// Angles are in radians and screen y grows downward, so -PI/2 points up and a growing angle turns
// clockwise; the arcs, the compass and the shell count on this.
QPointF polar(QPointF c, double r, double a) {
    return c + QPointF(std::cos(a), std::sin(a)) * r;
}

}  // namespace

ExpHudGlyph::ExpHudGlyph() : Control("Glyph") {
    mouse_filter = MouseFilter::Ignore;
}

ExpHudGlyph* ExpHudGlyph::make(const QString& layer, int px) {
    auto* g = new ExpHudGlyph();
    g->set_layer(layer);
    g->set_custom_minimum_size(QSizeF(px, px));
    g->size_flags_horizontal = SIZE_SHRINK_CENTER;
    g->size_flags_vertical = SIZE_SHRINK_CENTER;
    return g;
}

void ExpHudGlyph::set_layer(const QString& layer) {
    if (layer == _layer) return;
    _layer = layer;
    queue_redraw();
}

// _ring keeps the last accepted value, so a slow change in steps under 1e-4 still adds up and
// redraws in the end.
void ExpHudGlyph::set_ring(double v) {
    if (std::abs(v - _ring) < 1e-4) return;
    _ring = v;
    queue_redraw();
}

void ExpHudGlyph::set_lit(bool on) {
    if (on == _lit) return;
    _lit = on;
    queue_redraw();
}

void ExpHudGlyph::set_dim(bool on) {
    if (on == _dim) return;
    _dim = on;
    queue_redraw();
}

Color ExpHudGlyph::base() const {
    const Color c = ExpHudKit::layer_color(_layer, OTHER);
    return _dim ? Pal::mixed(c, SAND, 0.6) : c;
}

void ExpHudGlyph::_draw() {
    const QSizeF sz = size();
    const double r = std::min(sz.width(), sz.height()) / 2;
    if (r <= 1) return;
    const QPointF c(sz.width() / 2, sz.height() / 2);
    // Unit length of the emblems: a 40 px badge has r = 20 and s = 11, so the compass ticks,
    // ending at 1.05 * s = 11.55, stay clear of the arc, whose inner edge lies at 14.6.
    const double s = 0.55 * r;
    const Color col = base();
    draw_circle(c, 0.92 * r, _lit ? Pal::lightened(col, 0.55) : Pal::PANEL, true, 1, true);
    draw_circle(c, 0.92 * r, Pal::darkened(col, 0.15), false, std::max(1.5, 0.08 * r), true);
    if (_layer == "present") {
        _compass(c, s, col);
    } else if (_layer == "past") {
        _lantern(c, s, col);
    } else if (_layer == "under") {
        _eye(c, s, col);
    } else if (_layer == "sea") {
        _shell(c, s, col);
    } else {
        draw_circle(c, 0.3 * s, col, true, 1, true);
    }
    if (_ring >= 0) {
        const double k = std::clamp(_ring, 0.0, 1.0);
        const double w = std::max(2.0, 0.14 * r);
        // Taken from the layer's table colour and not from base(), so dimming the badge leaves the
        // arc as it is.
        const Color rc = ExpHudKit::LAYER_COLOR.contains(_layer)
                             ? Pal::darkened(ExpHudKit::LAYER_COLOR.value(_layer), 0.25)
                             : Color::rgb(0x1FB5A5);
        if (k > 0) {
            // The points grow with the arc's length, 48 steps to a full turn plus the end point: k
            // = 0.25 gives 13, and a sliver still gets the two a line needs.
            const int n = std::max(2, static_cast<int>(std::ceil(48 * k)) + 1);
            // The radius is that of the stroke's middle: r = 20 and w = 2.8 give 16, which leaves
            // the outer edge one pixel inside the disc's 18.4.
            draw_arc(c, 0.92 * r - w / 2 - 1, -PI / 2, -PI / 2 + 2 * PI * k, n, rc, w, true);
        }
    }
}

void ExpHudGlyph::_compass(QPointF c, double s, const Color& col) {
    const double lw = std::max(1.2, 0.12 * s);
    for (int i = 0; i < 4; ++i) {
        const double a = -PI / 2 + i * PI / 2;
        draw_line(polar(c, 0.82 * s, a), polar(c, 1.05 * s, a), LINE, lw, true);
    }
    // The needle leans a little east of north, as a real one seldom points true.
    const double a = -PI / 2 + 0.5;
    const QPointF tip = polar(c, 0.78 * s, a), tail = polar(c, 0.78 * s, a + PI);
    const QPointF l = polar(c, 0.22 * s, a - PI / 2), rr = polar(c, 0.22 * s, a + PI / 2);
    // Both halves share the side from l to rr, so the needle has no gap in the middle.
    const QPointF north[3] = {tip, rr, l};
    const QPointF south[3] = {tail, l, rr};
    draw_colored_polygon(north, col, true);
    draw_colored_polygon(south, Pal::lightened(col, 0.5), true);
    const QPointF outline[5] = {tip, rr, tail, l, tip};
    draw_polyline(outline, LINE, std::max(1.0, 0.08 * s), true);
    draw_circle(c, 0.12 * s, LINE, true, 1, true);
}

void ExpHudGlyph::_lantern(QPointF c, double s, const Color& col) {
    const double lw = std::max(1.2, 0.1 * s);
    const QRectF body(c.x() - 0.42 * s, c.y() - 0.5 * s, 0.84 * s, 1.1 * s);
    const QPointF box[4] = {body.topLeft(), body.topRight(), body.bottomRight(), body.bottomLeft()};
    draw_colored_polygon(box, col, true);
    draw_circle(QPointF(c.x(), body.center().y()), 0.26 * s, LIGHT, true, 1, true);
    const QPointF edge[5] = {box[0], box[1], box[2], box[3], box[0]};
    draw_polyline(edge, LINE, lw, true);
    // A cap over the body and the handle arching above it.
    draw_line(QPointF(body.left() - 0.1 * s, body.top()),
              QPointF(body.right() + 0.1 * s, body.top()), LINE, 1.6 * lw, true);
    draw_arc(QPointF(c.x(), body.top()), 0.3 * s, PI, 2 * PI, 12, LINE, lw, true);
}

void ExpHudGlyph::_eye(QPointF c, double s, const Color& col) {
    const double w = 1.05 * s, h = 0.58 * s;
    std::vector<QPointF> almond;
    for (int i = 0; i <= 12; ++i) {
        const double x = -w + 2 * w * i / 12.0;
        almond.emplace_back(c.x() + x, c.y() - h * (1 - (x / w) * (x / w)));
    }
    // Back along the lower lid, without the corners i = 12 and i = 0 that the upper lid already
    // holds: 13 + 11 = 24 points.
    for (int i = 11; i >= 1; --i) {
        const double x = -w + 2 * w * i / 12.0;
        almond.emplace_back(c.x() + x, c.y() + h * (1 - (x / w) * (x / w)));
    }
    draw_colored_polygon(almond, Color::white(), true);
    draw_circle(c, 0.4 * s, col, true, 1, true);
    draw_circle(c, 0.17 * s, LINE, true, 1, true);
    // A fill closes itself but a polyline does not, so the first point is repeated only after
    // filling.
    almond.push_back(almond.front());
    draw_polyline(almond, LINE, std::max(1.2, 0.1 * s), true);
}

void ExpHudGlyph::_shell(QPointF c, double s, const Color& col) {
    const QPointF hinge(c.x(), c.y() + 0.75 * s);
    const double reach = 1.45 * s;
    const double a0 = -PI / 2 - 0.95, a1 = -PI / 2 + 0.95;
    std::vector<QPointF> fan{hinge};
    for (int i = 0; i <= 16; ++i)
        fan.push_back(polar(hinge, reach, a0 + (a1 - a0) * i / 16.0));
    draw_colored_polygon(fan, col, true);
    const double lw = std::max(1.0, 0.09 * s);
    for (int i = 0; i < 5; ++i) {
        // The half step puts each rib in the middle of a fifth of the fan, the third one straight
        // up, and none on the edges that the outline draws.
        const double a = a0 + (a1 - a0) * (i + 0.5) / 5.0;
        draw_line(hinge, polar(hinge, 0.92 * reach, a), LINE, lw, true);
    }
    fan.push_back(hinge);
    draw_polyline(fan, LINE, lw, true);
}

}  // namespace tavu
