/*
 * Paints a parrot from lines, circles and triangles whose places are fractions of the control's
 * size, so the figure follows any rectangle it is given. Later shapes cover earlier ones, which
 * makes the order of the calls in _draw part of the picture.
 */
#include "tutorial/parrot_glyph.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace tavu {

ParrotGlyph::ParrotGlyph() : Control("ParrotGlyph") {
    mouse_filter = MouseFilter::Ignore;
    set_custom_minimum_size(QSizeF(96, 110));
    // Everything is derived from the size, so a new size needs a new drawing.
    connect(this, &Control::resized, this, [this] { queue_redraw(); });
}

void ParrotGlyph::_draw() {
    const double w = size().width(), h = size().height();
    const QPointF c(w / 2, h / 2);
    draw_line(QPointF(0.08 * w, 0.93 * h), QPointF(0.92 * w, 0.93 * h), Color::rgb(0x8A5A2B), 6,
              true);
    // The tail fans down and a little to the right (y grows downwards).
    const QPointF root = c + QPointF(-0.12 * w, 0.22 * h);
    const Color feathers[3] = {Color::rgb(0x2A9D8F), Color::rgb(0xE9A820), Color::rgb(0x3D8FD6)};
    const double offsets[3] = {-0.25, 0.0, 0.25};
    for (int i = 0; i < 3; ++i) {
        // The angles come to about 0.97, 1.22 and 1.47 radians. All lie below pi / 2, straight
        // down, so each cosine is positive and each feather leans right.
        const double a = std::numbers::pi / 2 - 0.35 + offsets[i];
        draw_line(root, root + QPointF(std::cos(a), std::sin(a)) * (0.32 * h), feathers[i], 9,
                  true);
    }
    draw_circle(c + QPointF(0, 0.12 * h), 0.31 * w, Color::rgb(0xD9463B), true, 1, true);
    draw_circle(c + QPointF(0.05 * w, 0.18 * h), 0.2 * w, Color::rgb(0xF6C28B), true, 1, true);
    const QPointF wing[3] = {c + QPointF(-0.28 * w, 0), c + QPointF(-0.02 * w, 0.02 * h),
                             c + QPointF(-0.12 * w, 0.36 * h)};
    draw_colored_polygon(wing, Color::rgb(0x3D8FD6));
    const QPointF head = c + QPointF(0.05 * w, -0.22 * h);
    draw_circle(head, 0.22 * w, Color::rgb(0xD9463B), true, 1, true);
    const QPointF beak[3] = {head + QPointF(0.14 * w, -0.04 * h),
                             head + QPointF(0.36 * w, 0.03 * h),
                             head + QPointF(0.16 * w, 0.13 * h)};
    draw_colored_polygon(beak, Color::rgb(0xF2A20C));
    draw_circle(head + QPointF(0.05 * w, -0.05 * h), 0.06 * w, Color::white(), true, 1, true);
    draw_circle(head + QPointF(0.065 * w, -0.05 * h), 0.03 * w, Color::rgb(0x4A3320), true, 1,
                true);
    // The crest follows the head's outline. With y growing downwards 1.5 pi points up, so the arc
    // from 1.15 pi to 1.85 pi runs over the top.
    draw_arc(head, 0.22 * w, 1.15 * std::numbers::pi, 1.85 * std::numbers::pi, 12,
             Color::rgb(0xF4EFE4), 7, true);
}

}  // namespace tavu
