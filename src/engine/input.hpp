#pragma once

#include <QPointF>
#include <QString>

namespace tavu {

// Mouse buttons as `button` gives them (the left one also on its touches).
enum class MouseButton { None = 0, Left = 1, Right = 2, Middle = 3 };

// One input event. Left clicks and drags arrive as touches of index 0; positions are in the
// interface's screen units. Controls get them in their own coordinates through `local`.
class InputEvent {
  public:
    enum class Type {
        Touch,    // pressed or released (canceled when a scroll took the gesture)
        Drag,     // a touch moved while down
        Hover,    // the mouse moved with no button held
        Wheel,    // delta in notches, fractions from fine wheels; delta.y() > 0 scrolls up
        Magnify,  // trackpad pinch; factor > 1 zooms in
        Key,      // a key, with its text when it types one
        Button,   // the right or middle mouse button pressed or released (never captured)
        Pan,      // a trackpad's two-finger scroll: delta is the fingers' motion in screen units
        Compose,  // the input method: `text` committed, `composition` still being composed
    };

    Type type = Type::Touch;
    int index = 0;
    bool pressed = false;
    bool canceled = false;
    QPointF position;  // screen units
    QPointF local;     // set for the control receiving it
    QPointF relative;  // for drags
    QPointF delta;     // for the wheel
    double factor = 1.0;
    int key = 0;        // Qt::Key
    int modifiers = 0;  // Qt::KeyboardModifiers
    QString text;
    bool echo = false;
    MouseButton button = MouseButton::None;
    QString composition;
    int composition_caret = 0;  // within the composition
    // Text around the caret that the committed text replaces (from is relative to the caret).
    int replace_from = 0, replace_length = 0;

    bool is_pointer() const {
        return type == Type::Touch || type == Type::Drag || type == Type::Hover ||
               type == Type::Wheel || type == Type::Magnify || type == Type::Button ||
               type == Type::Pan;
    }
    // A release of any pointer button (a touch's too) that no scroll took over.
    bool is_button_release() const {
        return (type == Type::Touch || type == Type::Button) && !pressed && !canceled;
    }
    // The cancel/back action: Escape, the Back key, or a phone's back button.
    bool is_cancel() const;
    bool is_cancel_pressed() const { return type == Type::Key && pressed && is_cancel(); }

    void accept() { _handled = true; }
    bool is_handled() const { return _handled; }

    static InputEvent touch(QPointF pos, bool pressed, int index = 0);
    static InputEvent drag(QPointF pos, QPointF relative, int index = 0);
    static InputEvent hover(QPointF pos);
    static InputEvent wheel(QPointF pos, double notches_up, double notches_right = 0);
    static InputEvent magnify(QPointF pos, double factor);
    static InputEvent key_event(int key, bool pressed, const QString& text = {}, int mods = 0);
    static InputEvent mouse_button(QPointF pos, MouseButton button, bool pressed);
    static InputEvent pan(QPointF pos, QPointF delta);
    static InputEvent compose(const QString& commit, const QString& composition = {},
                              int caret = -1);

  private:
    bool _handled = false;
};

}  // namespace tavu
