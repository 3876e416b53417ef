/*
 * Paints a gear from eight thick lines and two discs, sized from the shorter side and redrawn when
 * its size or visibility changes.
 */
#include "ui/kit/gear_glyph.hpp"

#include <cmath>
#include <numbers>

namespace tavu {

GearGlyph::GearGlyph() : Control("GearGlyph") {
    mouse_filter = MouseFilter::Ignore;
    set_anchors_preset(LayoutPreset::FullRect);
    connect(this, &Control::resized, this, [this] { queue_redraw(); });
    connect(this, &CanvasItem::visibility_changed, this, [this] { queue_redraw(); });
}

void GearGlyph::_draw() {
    const QPointF c = local_rect().center();
    // Teeth reach 1.35 r, or 0.432 of the shorter side, so they stay inside: at 100 px, 43.2 of
    // 50.
    const double r = 0.32 * std::min(size().width(), size().height());
    if (r <= 0) return;
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        const QPointF u(std::cos(a), std::sin(a));
        draw_line(c + 0.8 * r * u, c + 1.35 * r * u, ink, 0.5 * r);
    }
    draw_circle(c, r, ink, true, 1, true);
    // The hole is a painted disc, so it must come last.
    draw_circle(c, 0.42 * r, Color::rgb(0xF1D9A5), true, 1, true);
}

}  // namespace tavu
