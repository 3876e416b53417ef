/*
 * Builds input events through one factory per event type. Each starts from a default InputEvent
 * and sets the fields its type uses, so the rest keep their defaults, and the event starts out
 * unhandled and not canceled.
 */
#include "input.hpp"

#include <Qt>

namespace tavu {

// Matches the key's press and its release alike; is_cancel_pressed() adds the test for the press.
bool InputEvent::is_cancel() const {
    return type == Type::Key && (key == Qt::Key_Escape || key == Qt::Key_Back);
}

InputEvent InputEvent::touch(QPointF pos, bool pressed, int index) {
    InputEvent e;
    e.type = Type::Touch;
    e.position = pos;
    e.pressed = pressed;
    e.index = index;
    return e;
}

InputEvent InputEvent::drag(QPointF pos, QPointF relative, int index) {
    InputEvent e;
    e.type = Type::Drag;
    e.position = pos;
    e.relative = relative;
    e.index = index;
    // A drag happens with the touch down, so it counts as pressed without the caller saying so.
    e.pressed = true;
    return e;
}

InputEvent InputEvent::hover(QPointF pos) {
    InputEvent e;
    e.type = Type::Hover;
    e.position = pos;
    return e;
}

InputEvent InputEvent::wheel(QPointF pos, double notches_up, double notches_right) {
    InputEvent e;
    e.type = Type::Wheel;
    e.position = pos;
    // The vertical amount comes first as an argument but goes into y: wheel(pos, 1) gives a delta
    // of (0, 1).
    e.delta = QPointF(notches_right, notches_up);
    e.pressed = true;
    return e;
}

InputEvent InputEvent::magnify(QPointF pos, double factor) {
    InputEvent e;
    e.type = Type::Magnify;
    e.position = pos;
    e.factor = factor;
    return e;
}

InputEvent InputEvent::key_event(int key, bool pressed, const QString& text, int mods) {
    InputEvent e;
    e.type = Type::Key;
    e.key = key;
    e.pressed = pressed;
    e.text = text;
    e.modifiers = mods;
    return e;
}

InputEvent InputEvent::mouse_button(QPointF pos, MouseButton button, bool pressed) {
    InputEvent e;
    e.type = Type::Button;
    e.position = pos;
    e.button = button;
    e.pressed = pressed;
    return e;
}

InputEvent InputEvent::pan(QPointF pos, QPointF delta) {
    InputEvent e;
    e.type = Type::Pan;
    e.position = pos;
    e.delta = delta;
    return e;
}

InputEvent InputEvent::compose(const QString& commit, const QString& composition, int caret) {
    InputEvent e;
    e.type = Type::Compose;
    e.text = commit;
    e.composition = composition;
    // A negative caret means the end of the composition: for "abc", -1 becomes 3. Other values are
    // kept unclamped.
    e.composition_caret = caret < 0 ? int(composition.size()) : caret;
    return e;
}

}  // namespace tavu
