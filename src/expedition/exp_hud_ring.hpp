#pragma once
// A progress ring laid over another control: a faint full circle with the progress arc over it
// from twelve o'clock clockwise, and optionally a dark wedge shading what is still to go, as a
// cooldown over a button. On a button with a caption under its disc the ring circles the disc.

#include "engine/control.hpp"

namespace tavu {

class ExpHudRing : public Control {
    Q_OBJECT
  public:
    static constexpr Color TEAL = Color::rgb(0x1FB5A5);
    static constexpr Color TRACK{0, 0, 0, 0.18f};
    static constexpr Color SHADE{0.23f, 0.16f, 0.10f, 0.38f};

    ExpHudRing();

    // A ring that covers the whole control, lets the pointer through, and lives with it.
    static ExpHudRing* attach(Control* control, int px, const Color& color, double width = 6);

    // Below 0 nothing is drawn; above 1 the ring is full.
    double value() const { return _value; }
    void set_value(double v);
    Color color() const { return _color; }
    void set_color(const Color& c);
    Color track = TRACK;
    double width = 6;
    int px = 88;
    bool shade = false;

    // Where the ring is drawn in the control: its centre and radius.
    QPointF centre() const;
    double radius() const;

    void _draw() override;

  private:
    double _value = 0;
    Color _color = TEAL;
};

}  // namespace tavu
