#pragma once
// The tutorial's pointer: a pulsing golden ring around the target and a bouncing arrow whose
// point rests above it. Full screen, redrawn every frame from its own clock; takes no input.

#include "engine/control.hpp"

#include <vector>

namespace tavu {

class TutorialArrow : public Control {
    Q_OBJECT
  public:
    static constexpr Color GOLD = Color::rgb(0xF2B21C);
    static constexpr Color OUTLINE = Color::rgb(0x4A3320);

    TutorialArrow();

    QPointF ring_center;
    QSizeF ring_size{90, 60};
    QPointF tip;
    double t = 0;
    // Whether the arrow shows besides the ring.
    bool point = true;
    // The arrow's turn from pointing straight down, in radians; a quarter turn points it left.
    double angle = 0;
    // Where neither the ring nor the arrow draws: a bubble's buttons and a button's caption
    // stay readable. The ring leaves a gap there.
    std::vector<QRectF> avoid;

    // What the arrow and the ring cover over their whole bob and pulse.
    QRectF arrow_rect() const;
    QRectF ring_rect() const;

    // The ring's pulse 0..1 and the arrow's bob in units, at the clock's time.
    double pulse() const;
    double bob() const;
    // The ring's lines as drawn at the current pulse, broken where it gives way.
    std::vector<std::vector<QPointF>> ring_runs() const;
    // The arrow's outline, its point first, at the current bob.
    std::array<QPointF, 7> arrow_points() const;
    // Where the arrow points, a unit vector.
    QPointF direction() const;

    void _process(double delta) override;
    void _draw() override;
};

}  // namespace tavu
