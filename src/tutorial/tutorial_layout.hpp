#pragma once
// Where the tour's speech card stands, as plain geometry in screen units: the tour's own
// rule first (above or below, whichever leaves its anchor uncovered), else the first place
// clear of everything the step must not hide, else a move of the camera that clears one. The
// tour gathers the rectangles; nothing here reads the screen.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

#include "ui/kit/safe_area.hpp"

namespace tavu {

class TutorialLayout {
  public:
    // Kept free between the card and anything it must leave in sight.
    static constexpr double GAP = 8;
    // The bottom buttons' band, under the card's lowest place.
    static constexpr double BOTTOM_BAND = 124;

    struct Frame {
        QSizeF screen;
        SafeArea::Margins margins;
        double top = 0;  // the highest the card may stand
    };

    // The tour's rule: the card goes to the top place when the anchor is in the lower half,
    // else to the bottom place, centred, and to the other place when it would cover the
    // anchor.
    static QPointF rule_position(QPointF anchor, QSizeF card, const Frame& f);
    // The places the card may take, best first: the rule's place, `current` while it is one
    // of them, the other row, a middle row, then each row at the left and at the right.
    static std::vector<QPointF> candidates(QPointF anchor, QSizeF card, const Frame& f,
                                           std::optional<QPointF> current = std::nullopt);
    // Whether a card at `pos` stays `GAP` clear of every rectangle and inside the screen.
    static bool clear(QPointF pos, QSizeF card, const Frame& f, const std::vector<QRectF>& keep);
    static std::optional<QPointF> clear_position(QPointF anchor, QSizeF card, const Frame& f,
                                                 const std::vector<QRectF>& keep,
                                                 std::optional<QPointF> current = std::nullopt);

    // When no place is clear: the smallest shift of the world on screen after which the
    // world's rectangles, as `world` gives them for a shift, lie clear of a card at one of the
    // candidates, of `fixed` and of the screen's edges. The card's place and the shift.
    struct Move {
        QPointF card;
        QPointF shift;
    };
    using WorldAt = std::function<std::vector<QRectF>(QPointF shift)>;
    static std::optional<Move> camera_move(QPointF anchor, QSizeF card, const Frame& f,
                                           const WorldAt& world, const std::vector<QRectF>& fixed);
};

}  // namespace tavu
