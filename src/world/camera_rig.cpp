/*
 * Input events change the view at once, while _process carries on what outlasts them: an eased
 * focus or a fling. A pan leaves its smoothed speed in _velocity, which the frame step spends once
 * no finger is down. User gestures drop a running focus before they move the view, so the two
 * don't pull against each other. _touches and _starts are kept in step, so a slot found by _find
 * serves both.
 */
#include "world/camera_rig.hpp"

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

#include <algorithm>
#include <cmath>

namespace tavu {

CameraRig::CameraRig(const QString& name) : Camera2D(name) {
    set_process(true);
    set_process_unhandled_input(true);
}

void CameraRig::_enter_tree() {
    Camera2D::_enter_tree();
    make_current();
}

QSizeF CameraRig::_screen() const {
    return tree() ? tree()->root()->visible_size() : QSizeF(Viewport::DESIGN_W, Viewport::DESIGN_H);
}

double CameraRig::_now_ms() const {
    return tree() ? tree()->time() * 1000.0 : 0.0;
}

// Limits the view's centre, not its edges. The std::max keeps the upper limit from falling below
// the lower one, which std::clamp does not allow; inverted bounds pin the centre to their left or
// top.
QPointF CameraRig::clamped(const QPointF& p) const {
    return {std::clamp(p.x(), bounds.left(), std::max(bounds.left(), bounds.right())),
            std::clamp(p.y(), bounds.top(), std::max(bounds.top(), bounds.bottom()))};
}

QPointF CameraRig::screen_to_world(const QPointF& s) const {
    const QSizeF size = _screen();
    return position() + (s - QPointF(size.width() / 2, size.height() / 2)) / zoom_level();
}

QPointF CameraRig::world_to_screen(const QPointF& w) const {
    const QSizeF size = _screen();
    return (w - position()) * zoom_level() + QPointF(size.width() / 2, size.height() / 2);
}

// Solves world_to_screen for the camera position at the current zoom. focus then clamps the
// result, so a point near the edge of the bounds may end up away from screen_pos.
void CameraRig::focus_at(const QPointF& world_pos, const QPointF& screen_pos, double duration) {
    const QSizeF size = _screen();
    focus(world_pos - (screen_pos - QPointF(size.width() / 2, size.height() / 2)) / zoom_level(),
          duration);
}

void CameraRig::set_zoom_level(double z) {
    Camera2D::set_zoom_level(std::clamp(z, MIN_ZOOM, MAX_ZOOM));
}

void CameraRig::focus(const QPointF& world_pos, double duration) {
    _stop_focus();
    _velocity = {};
    const QPointF to = clamped(world_pos);
    // Jumping here also keeps a zero duration out of the division in _process.
    if (duration <= 0) {
        set_position(to);
        return;
    }
    _focus = Focus{position(), to, duration, 0};
}

void CameraRig::clamp_now() {
    set_position(clamped(position()));
}

// Keeps the world point under screen_pos in place: at zoom 1, a point 200 px right of the centre
// with factor 1.25 moves the centre by 200 - 160 = 40 units. Clamping at the bounds can still
// shift it.
void CameraRig::zoom_at(const QPointF& screen_pos, double factor) {
    const double z = zoom_level();
    const double nz = std::clamp(z * factor, MIN_ZOOM, MAX_ZOOM);
    if (std::abs(nz - z) <= 1e-5 * std::abs(z)) return;
    const QSizeF size = _screen();
    const QPointF off = screen_pos - QPointF(size.width() / 2, size.height() / 2);
    const QPointF world = position() + off / z;
    Camera2D::set_zoom_level(nz);
    set_position(clamped(world - off / nz));
}

void CameraRig::_process(double dt) {
    if (_focus) {
        _focus->t += dt;
        const double k = std::min(1.0, _focus->t / _focus->duration);
        // Cubic ease-out: halfway through the time, 1 - 0.5^3 puts the view 87.5% of the way
        // there.
        const double e = 1 - std::pow(1 - k, 3);
        set_position(_focus->from + (_focus->to - _focus->from) * e);
        if (k >= 1) _focus.reset();
    }
    // A held finger suspends the fling but keeps _velocity for the release. After that the speed
    // drops to about 37% every quarter second, and below 8 units per second it is cut to zero.
    if (!_touches.empty()) return;
    if (std::hypot(_velocity.x(), _velocity.y()) > 8) {
        set_position(clamped(position() + _velocity * dt));
        _velocity *= std::exp(-FRICTION * dt);
    } else {
        _velocity = {};
    }
}

int CameraRig::_find(int index) const {
    for (size_t i = 0; i < _touches.size(); ++i) {
        if (_touches[i].first == index) return int(i);
    }
    return -1;
}

void CameraRig::_unhandled_input(InputEvent& e) {
    if (!input_enabled) return;
    using T = InputEvent::Type;
    switch (e.type) {
        case T::Wheel: {
            const double notches = e.delta.y();
            // A purely sideways scroll leaves a running focus alone and the event unaccepted.
            if (notches == 0) return;
            _stop_focus();
            emit interacted();
            zoom_at(e.position, std::pow(1.12, notches));
            e.accept();
            break;
        }
        case T::Magnify:
            _stop_focus();
            emit interacted();
            zoom_at(e.position, e.factor);
            e.accept();
            break;
        case T::Touch:
            _touch(e);
            e.accept();
            break;
        case T::Drag:
            _drag(e);
            e.accept();
            break;
        default:
            break;
    }
}

void CameraRig::_touch(const InputEvent& e) {
    const int i = _find(e.index);
    if (e.pressed) {
        _stop_focus();
        if (_touches.empty()) {
            _moved = false;
            _multi = false;
            _velocity = {};
        }
        // A repeated press of a known finger restarts its entry, since a duplicate would survive
        // the release and hold the fling back.
        if (i >= 0) {
            _touches[size_t(i)].second = e.position;
            _starts[size_t(i)].second = e.position;
        } else {
            _touches.emplace_back(e.index, e.position);
            _starts.emplace_back(e.index, e.position);
        }
        if (_touches.size() >= 2) {
            _multi = true;
            _pinch = length(_touches[1].second - _touches[0].second);
        }
        return;
    }
    if (i < 0) return;
    // Judged before the finger is erased. _multi lasts until all fingers are up, so the last
    // finger of a pinch does not count as a tap.
    const bool tap = _touches.size() == 1 && !_moved && !_multi && !e.canceled;
    if (_now_ms() - _last_pan_ms > FLING_WINDOW_MS) _velocity = {};
    const QPointF where = e.position;
    _touches.erase(_touches.begin() + i);
    _starts.erase(_starts.begin() + i);
    if (tap) {
        emit tapped(where);
    } else if (_touches.size() == 1) {
        _pinch = 0;
    }
    if (_touches.empty()) _multi = false;
}

void CameraRig::_drag(const InputEvent& e) {
    const int i = _find(e.index);
    if (i < 0) return;
    _touches[size_t(i)].second = e.position;
    if (_touches.size() >= 2) {
        const QPointF a = _touches[0].second, b = _touches[1].second;
        const double d = length(b - a);
        // The first usable distance only sets the baseline, and tiny ones never become divisors.
        // Going from 200 to 220 px zooms by 1.1 about the midpoint.
        if (_pinch > 1 && d > 1) {
            _stop_focus();
            emit interacted();
            _moved = true;
            zoom_at((a + b) / 2, d / _pinch);
        }
        _pinch = d;
        return;
    }
    if (!_moved) {
        if (length(e.position - _starts[size_t(i)].second) < TAP_THRESHOLD) return;
        _moved = true;
        _stop_focus();
        emit interacted();
    }
    // The centre moves against the finger: 10 px right at zoom 0.5 shifts it 20 units left.
    const QPointF step = -e.relative / zoom_level();
    set_position(clamped(position() + step));
    const double dt = std::max(tree() ? tree()->last_delta() : 0.0, 0.001);
    // Blends in 40% of each new speed so one jerky event can't set the fling: from rest, two steps
    // at 500 give 200, then 320.
    _velocity += 0.4 * (step / dt - _velocity);
    _last_pan_ms = _now_ms();
}

}  // namespace tavu
