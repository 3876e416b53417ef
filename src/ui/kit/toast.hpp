#pragma once
// Short messages stacked at the top centre of the screen above everything else, plain or as
// errors: one layer for the whole run, at most three toasts at once.

#include <QPointer>

#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"

namespace tavu {

class Toast : public CanvasLayer {
    Q_OBJECT
  public:
    static constexpr int LAYER = 120;
    static constexpr int MAX_TOASTS = 3;
    static constexpr double TOP_OFFSET = 92.0;
    static constexpr double HOLD_SECONDS = 2.6;
    static constexpr double WRAP_WIDTH = 560.0;
    static constexpr double COLUMN_WIDTH = 640.0;

    Toast();

    static void show_text(const QString& text);
    // Also gives the error vibration.
    static void error(const QString& text);
    // The run's toast layer, when one exists.
    static Toast* instance();

    VBoxContainer* column() const { return _column; }

    // What toasts must not cover while it shows (a card's picture, a row of tools): the column
    // moves below it, or to the bottom of the screen, when the top is taken.
    static void keep_clear(Control* c);

  protected:
    void _enter_tree() override;
    void _process(double delta) override;

  private:
    static void _show(const QString& text, bool error);
    void _add(const QString& text, bool error);
    VBoxContainer* _column;
    double _top = -1;
};

// A control a screen may put in its own layout to show toasts; it shows nothing itself.
class Toaster : public VBoxContainer {
    Q_OBJECT
  public:
    Toaster();
    void show_text(const QString& text) { Toast::show_text(text); }
};

}  // namespace tavu
