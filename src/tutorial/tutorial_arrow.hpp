#pragma once
// The tutorial's pointer: a pulsing golden ring around the target and a bouncing arrow whose
// point rests above it. Full screen, redrawn every frame from its own clock; takes no input.

#include "engine/control.hpp"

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

    // The ring's pulse 0..1 and the arrow's bob in units, at the clock's time.
    double pulse() const;
    double bob() const;
    // The arrow's outline, its point first, at the current bob.
    std::array<QPointF, 7> arrow_points() const;

    void _process(double delta) override;
    void _draw() override;
};

}  // namespace tavu
