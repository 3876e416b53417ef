/*
 * Draws the badge as four stacked discs and holds a ParrotGlyph child in front of them.
 */
#include "tutorial/parrot_avatar.hpp"

#include "tutorial/parrot_glyph.hpp"
#include "ui/kit/pal.hpp"

namespace tavu {

ParrotAvatar::ParrotAvatar() : Control("ParrotAvatar") {
    mouse_filter = MouseFilter::Ignore;
    set_custom_minimum_size(QSizeF(SIZE, SIZE));
    auto* parrot = new ParrotGlyph();
    parrot->set_custom_minimum_size(QSizeF(90, 104));
    // Centred across: 14 + 90 + 14 = 118, the badge's SIZE.
    parrot->set_position(QPointF(14, 4));
    parrot->set_size(QSizeF(90, 104));
    add_child(parrot);
}

void ParrotAvatar::_draw() {
    const double w = size().width();
    const QPointF c(w / 2, size().height() / 2);
    const double r = w / 2 - 2;
    draw_circle(c + QPointF(0, 4), r, Color(0, 0, 0, 0.2f), true, 1, true);
    draw_circle(c, r, Color::white(), true, 1, true);
    draw_circle(c, r - 5, Pal::ENERGY, true, 1, true);
    // At width 118, r is 57 and this reaches 0.97 r = 55.3: past the 52 face, within the white
    // rim.
    draw_circle(c + QPointF(0, 0.35 * r), 0.62 * r, Color(1, 1, 1, 0.25f), true, 1, true);
}

}  // namespace tavu
