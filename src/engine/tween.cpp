/*
 * Runs timed animations as a list of steps, each holding one or more tweeners that run side by
 * side. The tween_ methods build the list through _append, and Tween::_advance then feeds it the
 * frame's time, starting and stepping the tweeners of the current step. A tweener's step returns a
 * negative number while it is unfinished, otherwise the time it did not need, which flows on to
 * the next step or loop. Eased tweeners turn progress into a value with the curves here; property
 * tweeners also convert it to the property's type before writing.
 */
#include "tween.hpp"

#include "node.hpp"
#include "types.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavu {

namespace {

// Four parabolas that meet at height 1 where t is 1/d, 2/d and 2.5/d, and end at 1. At t = 2/d,
// for example, the second piece has 0.5/d left after its shift, giving 0.25 + 0.75 = 1. The added
// constants are the low points of the rebounds.
double bounce_out(double t) {
    const double n = 7.5625, d = 2.75;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5 / d;
        return n * t * t + 0.75;
    }
    if (t < 2.5 / d) {
        t -= 2.25 / d;
        return n * t * t + 0.9375;
    }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}

// Every curve as its "in" form; out and in-out are derived from it.
double ease_in(Trans trans, double t) {
    using std::numbers::pi;
    switch (trans) {
        case Trans::Linear:
            return t;
        case Trans::Sine:
            return 1 - std::cos(t * pi / 2);
        case Trans::Quad:
            return t * t;
        case Trans::Cubic:
            return t * t * t;
        case Trans::Quart:
            return t * t * t * t;
        case Trans::Quint:
            return t * t * t * t * t;
        case Trans::Expo:
            // The formula alone would start at 2^-10, about 0.001, so the start is pinned to 0.
            return t <= 0 ? 0 : std::pow(2, 10 * t - 10);
        case Trans::Circ:
            return 1 - std::sqrt(std::max(0.0, 1 - t * t));
        case Trans::Back: {
            const double c1 = 1.70158, c3 = c1 + 1;
            // Negative until t reaches c1 / c3, about 0.63, so the value first moves away from its
            // goal.
            return c3 * t * t * t - c1 * t * t;
        }
        case Trans::Elastic: {
            // The start is pinned because the formula gives about -0.0005 there rather than 0.
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            const double c4 = 2 * pi / 3;
            return -std::pow(2, 10 * t - 10) * std::sin((t * 10 - 10.75) * c4);
        }
        case Trans::Bounce:
            return 1 - bounce_out(1 - t);
    }
    return t;
}

}  // namespace

// Out is the in-curve mirrored in time and value; in-out joins two half-size copies at t = 0.5.
// With Quad, in-out gives 0.5² / 2 = 0.125 at t = 0.25 and 1 - 0.125 = 0.875 at t = 0.75. Only the
// input is clamped: Back and Elastic can return values outside 0 to 1.
double ease(Trans trans, Ease e, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (e) {
        case Ease::In:
            return ease_in(trans, t);
        case Ease::Out:
            return 1 - ease_in(trans, 1 - t);
        case Ease::InOut:
            return t < 0.5 ? ease_in(trans, 2 * t) / 2 : 1 - ease_in(trans, 2 - 2 * t) / 2;
    }
    return t;
}

// The type of `to` picks the branch and `from` is read as that type. Types without a branch of
// their own are blended as doubles, so the caller converts the result where the property needs
// another type.
QVariant interpolate(const QVariant& from, const QVariant& to, double t) {
    const int type = to.metaType().id();
    if (type == qMetaTypeId<Color>()) {
        return QVariant::fromValue(from.value<Color>().lerp(to.value<Color>(), float(t)));
    }
    switch (type) {
        case QMetaType::QPointF: {
            QPointF a = from.toPointF(), b = to.toPointF();
            return a + (b - a) * t;
        }
        case QMetaType::QSizeF: {
            QSizeF a = from.toSizeF(), b = to.toSizeF();
            return a + (b - a) * t;
        }
        case QMetaType::QRectF: {
            QRectF a = from.toRectF(), b = to.toRectF();
            return QRectF(a.topLeft() + (b.topLeft() - a.topLeft()) * t,
                          a.size() + (b.size() - a.size()) * t);
        }
        case QMetaType::Int: {
            double a = from.toDouble(), b = to.toDouble();
            // Rounds to the nearest integer, halves away from zero: from 0 to 3 at t = 0.5 gives
            // 1.5 and so 2. Truncating would make the value lag behind.
            return int(std::lround(a + (b - a) * t));
        }
        default: {
            double a = from.toDouble(), b = to.toDouble();
            return a + (b - a) * t;
        }
    }
}

namespace {

// Computes the end value of a relative tween, with the type taken from the offset `b`. Plain
// numbers come back as double even for two ints; PropertyTweener::start converts the sum
// afterwards.
QVariant add(const QVariant& a, const QVariant& b) {
    const int type = b.metaType().id();
    if (type == qMetaTypeId<Color>()) {
        Color x = a.value<Color>(), y = b.value<Color>();
        return QVariant::fromValue(Color(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a));
    }
    if (type == QMetaType::QPointF) return a.toPointF() + b.toPointF();
    if (type == QMetaType::QSizeF) return a.toSizeF() + b.toSizeF();
    return a.toDouble() + b.toDouble();
}

// A variant of the property's own type holding `v`, so doubles reach float properties intact.
QVariant as_type_of(const QVariant& like, const QVariant& v) {
    QVariant out = v;
    // An invalid `like`, as read from a property that does not exist, gives no type to convert to,
    // so the value passes unchanged.
    if (like.isValid() && out.metaType() != like.metaType()) out.convert(like.metaType());
    return out;
}

class IntervalTweener : public Tweener {
  public:
    explicit IntervalTweener(double d) : _length(d), _left(d) {}
    double step(double delta) override {
        _left -= delta;
        // The overshoot is the time left over: with 0.1 s to go and a delta of 0.3, the result is
        // 0.2. Ending exactly on time gives a zero, which the caller counts as done because it is
        // not below 0.
        return _left <= 0 ? -_left : -1;
    }
    void rewind() override { _left = _length; }

  private:
    double _length, _left;
};

class CallbackTweener : public Tweener {
  public:
    explicit CallbackTweener(std::function<void()> fn) : _fn(std::move(fn)) {}
    double step(double delta) override {
        // The delay is counted down in place, and what is left of the frame once it runs out is
        // passed on: a delay of 0.3 and a delta of 0.5 call the function and return 0.2.
        if (delay > 0) {
            delay -= delta;
            if (delay > 0) return -1;
            delta = -delay;
        }
        if (_fn) _fn();
        // Kept at 0 or above, since a negative result would read as unfinished and the callback
        // would run again.
        return std::max(0.0, delta);
    }

  private:
    std::function<void()> _fn;
};

}  // namespace

namespace {

// One component of a composite value, as a double; nothing for an unknown one.
QVariant component_of(const QVariant& whole, const QByteArray& c) {
    const int type = whole.metaType().id();
    if (type == qMetaTypeId<Color>()) {
        const Color col = whole.value<Color>();
        if (c == "r") return double(col.r);
        if (c == "g") return double(col.g);
        if (c == "b") return double(col.b);
        if (c == "a") return double(col.a);
    } else if (type == QMetaType::QPointF) {
        if (c == "x") return whole.toPointF().x();
        if (c == "y") return whole.toPointF().y();
    } else if (type == QMetaType::QSizeF) {
        if (c == "width" || c == "x") return whole.toSizeF().width();
        if (c == "height" || c == "y") return whole.toSizeF().height();
    }
    return {};
}

// Returns a copy with one component replaced, as a Qt property is written as a whole. A value of
// any other type comes back unchanged.
QVariant with_component(const QVariant& whole, const QByteArray& c, double v) {
    const int type = whole.metaType().id();
    if (type == qMetaTypeId<Color>()) {
        Color col = whole.value<Color>();
        (c == "r" ? col.r : c == "g" ? col.g : c == "b" ? col.b : col.a) = float(v);
        return QVariant::fromValue(col);
    }
    if (type == QMetaType::QPointF) {
        QPointF p = whole.toPointF();
        (c == "x" ? p.rx() : p.ry()) = v;
        return p;
    }
    if (type == QMetaType::QSizeF) {
        QSizeF s = whole.toSizeF();
        (c == "width" || c == "x" ? s.rwidth() : s.rheight()) = v;
        return s;
    }
    return whole;
}

}  // namespace

PropertyTweener::PropertyTweener(QObject* target, QByteArray property, QVariant to, double duration)
    : EasedTweener(duration), _target(target), _to(std::move(to)) {
    // Splits at the first colon: "position:x" names the property "position" and its component "x".
    // Without a colon the whole value is animated.
    const qsizetype colon = property.indexOf(':');
    _property = colon < 0 ? property : property.left(colon);
    if (colon >= 0) _component = property.mid(colon + 1);
    // start() overwrites _to on every loop, so the value as given is kept apart to compute from.
    _given_to = _to;
}

// Needs a live target; the callers check that first. For a component the result is a double,
// whatever the composite type.
QVariant PropertyTweener::_read() const {
    const QVariant whole = _target->property(_property.constData());
    return _component.isEmpty() ? whole : component_of(whole, _component);
}

void PropertyTweener::_write(const QVariant& v) {
    if (_component.isEmpty()) {
        _target->setProperty(_property.constData(), v);
        return;
    }
    // The whole value is read afresh on each write, so two tweeners can drive x and y of one
    // property at the same time without undoing each other's work.
    const QVariant whole = _target->property(_property.constData());
    _target->setProperty(_property.constData(), with_component(whole, _component, v.toDouble()));
}

// Just stores the value; start() converts it to the property's type, which may not be known to the
// caller.
PropertyTweener& PropertyTweener::from(const QVariant& v) {
    _from = v;
    _has_from = true;
    return *this;
}

// Reads the property now, while the tween is being built, whereas start() would read it when the
// step begins. Each loop then starts again from this same value.
PropertyTweener& PropertyTweener::from_current() {
    if (_target) from(_read());
    return *this;
}

PropertyTweener& PropertyTweener::as_relative() {
    _relative = true;
    return *this;
}

void PropertyTweener::start() {
    // The start value is read when the step begins, not when the tween was built.
    if (!_target) return;
    // Read even when a start value was given, because its type is the one both ends are converted
    // to.
    const QVariant current = _read();
    _start = _has_from ? as_type_of(current, _from) : current;
    // A relative end is worked out anew in each loop. Without a fixed start, an offset of 10 on a
    // value of 0 goes 0 to 10 in the first loop and 10 to 20 in the second.
    _to = _relative ? add(_start, _given_to) : _given_to;
    _to = as_type_of(current, _to);
}

double PropertyTweener::step(double delta) {
    // With the target gone there is nothing to animate, so all the time is handed back and the
    // step is not held up.
    if (!_target) return delta;
    double eased = 0;
    double t = 0;
    if (!_advance(delta, eased, t)) return -1;
    QVariant v = as_type_of(_start, interpolate(_start, _to, eased));
    // At the end the exact goal is written, so no rounding from the interpolation remains in the
    // property.
    _write(t >= 1.0 ? _to : v);
    return _left_over();
}

MethodTweener::MethodTweener(std::function<void(double)> fn, double from, double to,
                             double duration)
    : EasedTweener(duration), _fn(std::move(fn)), _from(from), _to(to) {}

double MethodTweener::step(double delta) {
    double eased = 0;
    double t = 0;
    if (!_advance(delta, eased, t)) return -1;
    // The eased share is applied to the range: from 10 to 20 with eased at 0.25 passes 12.5.
    // Curves that overshoot pass values outside the range.
    if (_fn) _fn(_from + (_to - _from) * eased);
    return _left_over();
}

// _has_bound records that a node was given, so that _advance can tell a node that has since gone
// from a tween that never had one.
Tween::Tween(Node* bound) : _bound(bound), _has_bound(bound != nullptr) {}

// Puts the tweener into the last step when joining, otherwise into a new one; the first tweener
// always opens a step. The returned reference stays good as the list grows, because the tweener
// lives on the heap and just its owning pointer moves.
template <class T>
T& Tween::_append(std::unique_ptr<T> tw) {
    T& ref = *tw;
    const bool join = (_parallel_all || _join_next) && !_steps.empty();
    // parallel() holds for one tweener, so its request is used up here even if there was no step
    // to join.
    _join_next = false;
    if (!join) _steps.emplace_back();
    _steps.back().push_back({std::move(tw), false});
    return ref;
}

PropertyTweener& Tween::tween_property(QObject* target, const QByteArray& property,
                                       const QVariant& to, double duration) {
    auto& tw = _append(std::make_unique<PropertyTweener>(target, property, to, duration));
    // The defaults are copied in at this point; the caller can still override them on the returned
    // tweener.
    tw.set_trans(_default_trans).set_ease(_default_ease);
    return tw;
}

Tweener& Tween::tween_interval(double seconds) {
    return _append(std::make_unique<IntervalTweener>(seconds));
}

Tweener& Tween::tween_callback(std::function<void()> fn) {
    return _append(std::make_unique<CallbackTweener>(std::move(fn)));
}

MethodTweener& Tween::tween_method(std::function<void(double)> fn, double from, double to,
                                   double duration) {
    auto& tw = _append(std::make_unique<MethodTweener>(std::move(fn), from, to, duration));
    tw.set_trans(_default_trans).set_ease(_default_ease);
    return tw;
}

// Turning this on affects the next tweener too, which joins the step that is already last rather
// than opening a new one.
Tween* Tween::set_parallel(bool on) {
    _parallel_all = on;
    return this;
}

Tween* Tween::parallel() {
    _join_next = true;
    return this;
}

// Cancels both a pending parallel() and set_parallel(true), so the next tweener begins a new step.
Tween* Tween::chain() {
    _join_next = false;
    _parallel_all = false;
    return this;
}

// Applies to tweeners added from now on; those already in the list keep their curve.
Tween* Tween::set_trans(Trans t) {
    _default_trans = t;
    return this;
}

Tween* Tween::set_ease(Ease e) {
    _default_ease = e;
    return this;
}

// 0 means endless, and negative counts are treated the same way.
Tween* Tween::set_loops(int loops) {
    _loops = std::max(0, loops);
    return this;
}

// Counts the loops after the current one, or gives -1 for an endless tween. With 3 loops and 1
// done, the second is running and 1 is left.
int Tween::loops_left() const {
    if (_loops == 0) return -1;
    return std::max(0, _loops - _loops_done - 1);
}

Tween* Tween::set_pause_mode(TweenPauseMode mode) {
    _pause_mode = mode;
    return this;
}

// Just sets a flag. _advance notices it, even when a callback calls this in the middle of a step,
// and ends without emitting finished.
void Tween::kill() {
    _killed = true;
}

bool Tween::is_running() const {
    return is_valid() && _current < _steps.size();
}

// Returns true while the tween has to be kept and false once it is over. One call can pass through
// several steps and loops: with steps of 0.1 and 0.2 s, a delta of 0.25 completes the first and
// gives the second 0.15.
bool Tween::_advance(double delta, bool tree_paused) {
    if (!is_valid()) return false;
    // A tween does not outlive the node it was bound to; it ends here without a finished signal.
    if (_has_bound && !_bound) {
        _killed = true;
        return false;
    }
    switch (_pause_mode) {
        case TweenPauseMode::Bound:
            // A bound node decides for itself whether it may run; without one, the tree's pause
            // state counts. A paused tween returns true, so it is kept but no time passes for it.
            if (_bound ? !_bound->can_process() : tree_paused) return true;
            break;
        case TweenPauseMode::Stop:
            if (tree_paused) return true;
            break;
        case TweenPauseMode::Process:
            break;
    }
    ++_advanced;
    while (!_killed) {
        while (_current < _steps.size() && !_killed) {
            auto& step = _steps[_current];
            if (!_step_started) {
                // Set before the tweeners start so that they start once per pass through the step,
                // not once per frame.
                _step_started = true;
                for (auto& slot : step) {
                    if (_loops_done == 0) {
                        slot.tweener->_keep_delay();
                    } else {
                        // From the second loop on, tweeners have used up their time and must be
                        // put back before start().
                        slot.tweener->rewind();
                    }
                    slot.tweener->start();
                }
            }
            // The step ends when its longest tweener does; the time left over goes to the next.
            double leftover = delta;
            bool done = true;
            for (auto& slot : step) {
                // A tweener that finished in an earlier frame must not be stepped again while the
                // others catch up.
                if (slot.done) continue;
                const double r = slot.tweener->step(delta);
                if (r < 0) {
                    done = false;
                } else {
                    // The smallest remainder belongs to the tweener that ran longest: lengths of
                    // 0.1 and 0.3 with a delta of 0.4 leave 0.3 and 0.1, and 0.1 goes on.
                    leftover = std::min(leftover, r);
                    slot.done = true;
                }
            }
            if (!done) {
                _loop_time += delta;
                return true;
            }
            // Counts just the time the step used, which the check for endless loops below depends
            // on.
            _loop_time += delta - leftover;
            ++_current;
            _step_started = false;
            delta = leftover;
            // With no time left the next step still starts now, so zero-length tweeners and
            // callbacks land this frame.
        }
        if (_killed) break;
        ++_loops_done;
        // The last loop is announced by finished alone: 3 loops emit loop_finished with 1 and 2,
        // then finished.
        if (_loops != 0 && _loops_done >= _loops) break;
        // An endless loop that uses no time would never reduce delta and would keep this call
        // spinning, so it is ended as if finished.
        if (_loops == 0 && _loop_time <= 0) {
            qWarning("Tween: a loop took no time; stopping the endless tween");
            break;
        }
        emit loop_finished(_loops_done);
        _loop_time = 0;
        _current = 0;
        for (auto& step : _steps) {
            for (auto& slot : step)
                slot.done = false;
        }
        // Without time left, the next loop starts on the next call, unlike the next step, which
        // starts at once.
        if (delta <= 0) return true;
    }
    // Reached by normal completion and by the endless-loop stop; a killed tween emits nothing.
    if (!_killed) {
        _finished = true;
        emit finished();
    }
    return false;
}

}  // namespace tavu
