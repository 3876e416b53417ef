#pragma once
// Helpers for the speech-bubble popups over a tapped world cell or object: a centred title
// with a status line, rows of round action tiles with chips under them, the pointed tail and
// the pop-in. The screen that owns a bubble places it and draws the tail from its own _draw.

#include <vector>

#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class RoundButton;

class BubbleMenu {
  public:
    static constexpr double TAIL_W = 34.0;
    static constexpr double TAIL_H = 20.0;

    // Adds the title and the status line (hidden while empty); returns the status line.
    static Label* header(Container* box, const QString& title, const QString& status = {},
                         const Color& status_col = Color::transparent());
    static HBoxContainer* actions_row();
    // Adds a tile (the button and, under it, the chips in order) and returns its button.
    static RoundButton* action(Container* row, const QString& icon_name, const QString& caption,
                               const QString& tone = "primary",
                               const std::vector<Control*>& chips = {}, int px = 76);
    static PanelContainer* energy_chip(int64_t cost, int64_t have);
    // Call from the control's own drawing step.
    static void draw_tail(CanvasItem* control, double tail_x, bool below);
    // Where a bubble of `size` goes for a cell whose raised screen point is `anchor`: above it
    // when that keeps below `top`, else under it; on a screen of `screen` inside the safe
    // margins, with `right_clear` more units kept free at the right.
    struct Place {
        QPointF pos;
        bool below = false;
        double tail_x = 0;
    };
    static Place place(QPointF anchor, QSizeF size, QSizeF screen, double top,
                       double right_clear = 0);
    static void pop_in(Control* control, bool from_below = false);
};

}  // namespace tavu
