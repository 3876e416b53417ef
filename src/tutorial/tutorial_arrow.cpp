#include "tutorial/tutorial_arrow.hpp"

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

std::array<QPointF, 7> TutorialArrow::arrow_points() const {
    const QPointF p = tip - QPointF(0, bob());
    return {p,
            p + QPointF(-24, -34),
            p + QPointF(-10, -34),
            p + QPointF(-10, -78),
            p + QPointF(10, -78),
            p + QPointF(10, -34),
            p + QPointF(24, -34)};
}

void TutorialArrow::_process(double delta) {
    t += delta;
    queue_redraw();
}

void TutorialArrow::_draw() {
    const double grow = 1 + 0.18 * pulse();
    const double rx = ring_size.width() / 2 * grow, ry = ring_size.height() / 2 * grow;
    std::vector<QPointF> ring;
    for (int i = 0; i <= 32; ++i) {
        const double a = 2 * std::numbers::pi * i / 32;
        ring.push_back(ring_center + QPointF(rx * std::cos(a), ry * std::sin(a)));
    }
    draw_polyline(ring, GOLD, 6, true);

    const auto pts = arrow_points();
    draw_colored_polygon(pts, GOLD);
    std::vector<QPointF> edge(pts.begin(), pts.end());
    edge.push_back(pts[0]);
    draw_polyline(edge, OUTLINE, 4, true);
}

}  // namespace tavu
