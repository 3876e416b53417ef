#pragma once
// The strip of tide steps: one small wave per step, teal for the steps that have passed, gold
// for the current one (swelling and reddening as the next step nears), pale for those to come.

#include "engine/control.hpp"

namespace tavu {

class ExpHudPips : public Control {
    Q_OBJECT
  public:
    static constexpr Color DONE = Color::rgb(0x1FB5A5);
    static constexpr Color NOW = Color::rgb(0xFFC83D);
    static constexpr Color URGENT = Color::rgb(0xFF7A45);
    static constexpr Color LATER{1, 1, 1, 0.35f};
    static constexpr Color SHADOW{0, 0, 0, 0.35f};

    ExpHudPips();

    int steps() const { return _steps; }
    void set_steps(int n);
    int current() const { return _current; }
    void set_current(int i);
    double warn() const { return _warn; }
    void set_warn(double w);

    // The colour of pip i as drawn now.
    Color pip_color(int i) const;
    // The 13 points of pip i's wave.
    std::vector<QPointF> wave(int i) const;

    QSizeF _get_minimum_size() const override { return {210, 26}; }
    void _draw() override;

  private:
    int _steps = 6;
    int _current = 0;
    double _warn = 0;
};

}  // namespace tavu
