#pragma once
// The attune fog: a full-screen pass over the drawn map that blurs and mists what is behind it
// while a talisman attunes. It reads the screen, so it is redrawn every frame while shown; it
// is no control, so touches go through it to the map.

#include "engine/canvas_item.hpp"
#include "engine/tween.hpp"

namespace tavu {

class ExpFog : public Node2D {
    Q_OBJECT
  public:
    static constexpr Color FOG{0.78f, 0.86f, 0.95f};
    static constexpr double FADE_S = 0.6;

    explicit ExpFog(const QString& name = "Fog");

    // 0 (clear) to 1 (full fog); the layer's opacity follows as 1.6 × amount, at most 1.
    double amount() const { return _amount; }
    void set_amount(double a);
    // Starts a transition to 1 or 0 over FADE_S, taking over from the one running; hidden
    // once the amount falls to 0.01.
    void fade_to(double target);

    void _process(double delta) override;
    void _draw() override;

  private:
    QSizeF _screen() const;
    double _amount = 0;
    double _target = 0;
    QSizeF _drawn;
    QPointer<Tween> _tween;
};

}  // namespace tavu
