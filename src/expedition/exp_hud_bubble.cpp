/*
 * Paints the themed panel, then draws the tail over it from the public position and side.
 */
#include "expedition/exp_hud_bubble.hpp"

#include "ui/kit/bubble_menu.hpp"

namespace tavu {

ExpHudBubble::ExpHudBubble() : PanelContainer("Bubble") {
    set_theme_type_variation("BubblePanel");
}

void ExpHudBubble::_draw() {
    PanelContainer::_draw();
    BubbleMenu::draw_tail(this, tail_x, below);
}

}  // namespace tavu
