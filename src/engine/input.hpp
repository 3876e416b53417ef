#pragma once

#include <QPointF>
#include <QString>

namespace tavu {

// One input event. Mouse clicks and drags arrive as touches of index 0; positions are in the
// interface's screen units. Controls get them in their own coordinates through `local`.
class InputEvent {
  public:
    enum class Type {
        Touch,    // pressed or released (canceled when a scroll took the gesture)
        Drag,     // a touch moved while down
        Hover,    // the mouse moved with no button held
        Wheel,    // one notch per event; delta.y() > 0 scrolls up
        Magnify,  // trackpad pinch; factor > 1 zooms in
        Key,      // a key, with its text when it types one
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

    bool is_pointer() const {
        return type == Type::Touch || type == Type::Drag || type == Type::Hover ||
               type == Type::Wheel || type == Type::Magnify;
    }
    // The cancel/back action: Escape, the Back key, or a phone's back button.
    bool is_cancel() const;
    bool is_cancel_pressed() const { return type == Type::Key && pressed && is_cancel(); }

    void accept() { _handled = true; }
    bool is_handled() const { return _handled; }

    static InputEvent touch(QPointF pos, bool pressed, int index = 0);
    static InputEvent drag(QPointF pos, QPointF relative, int index = 0);
    static InputEvent hover(QPointF pos);
    static InputEvent wheel(QPointF pos, double notches_up);
    static InputEvent magnify(QPointF pos, double factor);
    static InputEvent key_event(int key, bool pressed, const QString& text = {}, int mods = 0);

  private:
    bool _handled = false;
};

}  // namespace tavu
