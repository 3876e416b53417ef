/*
 * Draws the kit's panel, then a tail of two nested triangles that reaches left of the control's
 * own rectangle.
 */
#include "tutorial/speech_bubble.hpp"

namespace tavu {

SpeechBubble::SpeechBubble() : PanelContainer("SpeechBubble") {
    set_theme_type_variation("SpeechPanel");
    mouse_filter = MouseFilter::Stop;
    connect(this, &Control::resized, this, [this] { queue_redraw(); });
}

void SpeechBubble::_draw() {
    PanelContainer::_draw();
    const double y = size().height() - 44;
    const QPointF rim[3] = {{3, y - 17}, {3, y + 17}, {-20, y + 21}};
    draw_colored_polygon(rim, RIM);
    // Smaller than the rim triangle, it leaves a border showing.
    const QPointF face[3] = {{4, y - 14}, {4, y + 14}, {-16, y + 18}};
    draw_colored_polygon(face, Color::white());
}

}  // namespace tavu
