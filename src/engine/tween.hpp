#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavu {

class Node;

enum class Trans { Linear, Sine, Quad, Cubic, Quart, Quint, Expo, Circ, Back, Elastic, Bounce };
enum class Ease { In, Out, InOut };

// The eased fraction for t in 0..1.
double ease(Trans trans, Ease e, double t);
// Linear interpolation of doubles, points, sizes, rects and colours held in variants.
QVariant interpolate(const QVariant& from, const QVariant& to, double t);

class Tweener {
  public:
    virtual ~Tweener() = default;
    // Advances by delta; returns the time left over once it has finished, or -1 while running.
    virtual double step(double delta) = 0;
    virtual void start() {}
    // Back to the beginning, for the next loop of its tween.
    virtual void rewind() { delay = _initial_delay; }
    double delay = 0;

    // Internal: the delay as set, kept for rewinding.
    void _keep_delay() { _initial_delay = delay; }

  private:
    double _initial_delay = 0;
};

// An eased run over a duration after an optional delay: what property and method tweeners share.
template <class Self>
class EasedTweener : public Tweener {
  public:
    Self& set_trans(Trans t) {
        _trans = t;
        return static_cast<Self&>(*this);
    }
    Self& set_ease(Ease e) {
        _ease = e;
        return static_cast<Self&>(*this);
    }
    Self& set_delay(double d) {
        delay = d;
        return static_cast<Self&>(*this);
    }

    void rewind() override {
        Tweener::rewind();
        _elapsed = 0;
    }

  protected:
    explicit EasedTweener(double duration) : _duration(duration) {}
    // Moves the clock on by delta; false while the delay still runs, else the eased fraction.
    bool _advance(double delta, double& eased, double& t) {
        if (delay > 0) {
            delay -= delta;
            if (delay > 0) return false;
            delta = -delay;
            delay = 0;
        }
        _elapsed += delta;
        t = _duration <= 0 ? 1.0 : std::min(1.0, _elapsed / _duration);
        eased = ease(_trans, _ease, t);
        return true;
    }
    double _left_over() const { return _elapsed >= _duration ? _elapsed - _duration : -1; }

  private:
    double _duration, _elapsed = 0;
    Trans _trans = Trans::Linear;
    Ease _ease = Ease::InOut;
};

// Tweens a property by name, or one component of it: "position:x" / ":y" of a point,
// ":width" / ":height" of a size, ":r" / ":g" / ":b" / ":a" of a colour.
class PropertyTweener : public EasedTweener<PropertyTweener> {
  public:
    PropertyTweener(QObject* target, QByteArray property, QVariant to, double duration);
    PropertyTweener& from(const QVariant& v);
    PropertyTweener& from_current();
    PropertyTweener& as_relative();

    void start() override;
    double step(double delta) override;

  private:
    QVariant _read() const;
    void _write(const QVariant& v);
    QPointer<QObject> _target;
    QByteArray _property, _component;
    QVariant _to, _given_to, _from, _start;
    bool _has_from = false, _relative = false;
};

class MethodTweener : public EasedTweener<MethodTweener> {
  public:
    MethodTweener(std::function<void(double)> fn, double from, double to, double duration);
    double step(double delta) override;

  private:
    std::function<void(double)> _fn;
    double _from, _to;
};

// Whether a tween runs while the tree is paused: as its node does (one bound to none stops),
// never, or always.
enum class TweenPauseMode { Bound, Stop, Process };

// Property animation on the frame clock: steps run in sequence, the tweeners of one step in
// parallel, the whole once or looping. A tween bound to a node dies with it and pauses when the
// node does not process; one bound to none stops while the tree is paused.
class Tween : public QObject {
    Q_OBJECT
  public:
    explicit Tween(Node* bound = nullptr);

    PropertyTweener& tween_property(QObject* target, const QByteArray& property, const QVariant& to,
                                    double duration);
    Tweener& tween_interval(double seconds);
    Tweener& tween_callback(std::function<void()> fn);
    MethodTweener& tween_method(std::function<void(double)> fn, double from, double to,
                                double duration);

    // All tweeners added afterwards run together.
    Tween* set_parallel(bool on = true);
    // The next tweener joins the previous one's step.
    Tween* parallel();
    // The next tweener starts a new step.
    Tween* chain();
    // Defaults for property and method tweeners added afterwards.
    Tween* set_trans(Trans t);
    Tween* set_ease(Ease e);
    // Runs the whole sequence this many times; 0 loops endlessly. Each loop reads the start
    // values again. A loop that takes no time at all ends an endless tween (it would hang).
    Tween* set_loops(int loops = 0);
    // Loops still to run after the current one; -1 when endless.
    int loops_left() const;
    Tween* set_pause_mode(TweenPauseMode mode);

    void kill();
    bool is_valid() const { return !_killed && !_finished; }
    bool is_running() const;

    // Internal: advanced by the tree; returns false once the tween is over.
    bool _advance(double delta, bool tree_paused = false);
    // Internal: steps it was not held by a pause.
    std::uint64_t _advances() const { return _advanced; }

  signals:
    // After each loop but the last, with the number of loops done so far.
    void loop_finished(int loops_done);
    void finished();

  private:
    template <class T>
    T& _append(std::unique_ptr<T> tw);

    QPointer<Node> _bound;
    bool _has_bound = false;
    struct Slot {
        std::unique_ptr<Tweener> tweener;
        bool done = false;
    };
    std::vector<std::vector<Slot>> _steps;
    size_t _current = 0;
    bool _step_started = false;
    int _loops = 1, _loops_done = 0;
    std::uint64_t _advanced = 0;
    double _loop_time = 0;
    TweenPauseMode _pause_mode = TweenPauseMode::Bound;
    bool _parallel_all = false, _join_next = false;
    bool _killed = false, _finished = false;
    Trans _default_trans = Trans::Linear;
    Ease _default_ease = Ease::InOut;
};

}  // namespace tavu
