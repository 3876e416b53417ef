#pragma once
// The red notification bubble pinned to the top-right corner of another control (on a round
// button, to the corner of its drawn circle). UiKit::badge keeps one per control.

#include "engine/controls.hpp"
#include "engine/tween.hpp"

namespace tavu {

class Badge : public Control {
    Q_OBJECT
  public:
    static constexpr double DOT = 18;
    static constexpr double HEIGHT = 30;

    Badge();
    QString text() const { return _text; }
    // "" hides the badge; "•" or "." shows a plain dot.
    void set_text(const QString& text);
    Label* label() const { return _label; }

    void _draw() override;

  protected:
    void _enter_tree() override;

  private:
    bool _is_dot() const;
    void _fit();
    void _place();
    QString _text;
    Label* _label = nullptr;
    QPointer<Control> _watched;
    QPointer<Tween> _pop;
};

}  // namespace tavu
