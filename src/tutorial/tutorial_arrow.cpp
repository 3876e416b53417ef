/*
 * Animates and draws a ring and an arrow from one clock, `t`, which `_process` advances before
 * asking for a redraw. `_draw` strokes the polylines from `ring_runs`, then the polygon from
 * `arrow_points`, both worked out afresh from the public fields. `arrow_rect` and `ring_rect` do
 * not read the clock, so the bounds they give hold still while the drawing moves.
 */
#include "tutorial/tutorial_arrow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tavu {

TutorialArrow::TutorialArrow() : Control("TutorialArrow") {
    mouse_filter = MouseFilter::Ignore;
    set_anchors_preset(LayoutPreset::FullRect);
    set_process(true);
}

double TutorialArrow::pulse() const {
    return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.8 * t);
}

double TutorialArrow::bob() const {
    return 8 * std::sin(2 * std::numbers::pi * 0.9 * t);
}

QPointF TutorialArrow::direction() const {
    return {-std::sin(angle), std::cos(angle)};
}

namespace {

// The downward arrow's outline around its point, turned.
std::array<QPointF, 7> outline(QPointF p, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    std::array<QPointF, 7> pts{QPointF(0, 0),   QPointF(-24, -34), QPointF(-10, -34),
                               QPointF(-10, -78), QPointF(10, -78), QPointF(10, -34),
                               QPointF(24, -34)};
    for (QPointF& q : pts)
        q = p + QPointF(q.x() * c - q.y() * s, q.x() * s + q.y() * c);
    return pts;
}

}  // namespace

// A positive bob draws the arrow back from `tip`, against its direction; a negative one carries it
// up to 8 units past.
std::array<QPointF, 7> TutorialArrow::arrow_points() const {
    return outline(tip - direction() * bob(), angle);
}

QRectF TutorialArrow::arrow_rect() const {
    // Over the whole bob, 8 units either way, with the outline's half width around.
    QRectF r;
    // The two extremes suffice, as the bob slides the outline along a straight line. The points
    // get a tiny size because uniting with a null QRectF adds nothing.
    for (const double b : {-8.0, 8.0}) {
        for (const QPointF& q : outline(tip - direction() * b, angle))
            r |= QRectF(q, QSizeF(0.01, 0.01));
    }
    return r.adjusted(-2, -2, 2, 2);
}

QRectF TutorialArrow::ring_rect() const {
    // Full growth plus half the 6 unit line: a 90 by 60 ring reaches 45 * 1.18 + 3 = 56.1 sideways
    // and 38.4 up and down. The 1.18 must match the growth in `ring_runs`.
    const double rx = ring_size.width() / 2 * 1.18 + 3, ry = ring_size.height() / 2 * 1.18 + 3;
    return QRectF(ring_center.x() - rx, ring_center.y() - ry, 2 * rx, 2 * ry);
}

void TutorialArrow::_process(double delta) {
    t += delta;
    queue_redraw();
}

std::vector<std::vector<QPointF>> TutorialArrow::ring_runs() const {
    const double grow = 1 + 0.18 * pulse();
    const double rx = ring_size.width() / 2 * grow, ry = ring_size.height() / 2 * grow;
    auto kept = [&](const QPointF& a, const QPointF& b) {
        // A segment running left or up has a negative size until normalized; the 3 is half the
        // line's width.
        const QRectF seg = QRectF(a, b).normalized().adjusted(-3, -3, 3, 3);
        return std::none_of(avoid.begin(), avoid.end(),
                            [&](const QRectF& r) { return r.intersects(seg); });
    };
    // Drawn in runs between the gaps.
    std::vector<std::vector<QPointF>> out;
    std::vector<QPointF> run;
    QPointF prev = ring_center + QPointF(rx, 0);
    // The 32nd point lands back on the start. A gap elsewhere leaves two runs meeting at angle 0,
    // since they are not joined.
    for (int i = 1; i <= 32; ++i) {
        const double a = 2 * std::numbers::pi * i / 32;
        const QPointF p = ring_center + QPointF(rx * std::cos(a), ry * std::sin(a));
        if (kept(prev, p)) {
            if (run.empty()) run.push_back(prev);
            run.push_back(p);
        } else if (!run.empty()) {
            // The clear after the move gives the next run a known empty start.
            out.push_back(std::move(run));
            run.clear();
        }
        prev = p;
    }
    if (run.size() > 1) out.push_back(std::move(run));
    return out;
}

void TutorialArrow::_draw() {
    for (const std::vector<QPointF>& run : ring_runs())
        draw_polyline(run, GOLD, 6, true);
    if (!point) return;

    const auto pts = arrow_points();
    draw_colored_polygon(pts, GOLD);
    std::vector<QPointF> edge(pts.begin(), pts.end());
    edge.push_back(pts[0]);
    draw_polyline(edge, OUTLINE, 4, true);
}

}  // namespace tavu
