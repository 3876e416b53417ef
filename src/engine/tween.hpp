#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>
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
    double delay = 0;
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

class PropertyTweener : public EasedTweener<PropertyTweener> {
  public:
    PropertyTweener(QObject* target, QByteArray property, QVariant to, double duration);
    PropertyTweener& from(const QVariant& v);
    PropertyTweener& from_current();
    PropertyTweener& as_relative();

    void start() override;
    double step(double delta) override;

  private:
    QPointer<QObject> _target;
    QByteArray _property;
    QVariant _to, _from, _start;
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

// Property animation on the frame clock: steps run in sequence, the tweeners of one step in
// parallel. A tween bound to a node dies with it and pauses when the node does not process.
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

    void kill();
    bool is_valid() const { return !_killed && !_finished; }
    bool is_running() const;

    // Internal: advanced by the tree; returns false once the tween is over.
    bool _advance(double delta);

  signals:
    void finished();

  private:
    template <class T>
    T& _append(std::unique_ptr<T> tw);

    QPointer<Node> _bound;
    bool _has_bound = false;
    std::vector<std::vector<std::unique_ptr<Tweener>>> _steps;
    size_t _current = 0;
    bool _step_started = false;
    bool _parallel_all = false, _join_next = false;
    bool _killed = false, _finished = false;
    Trans _default_trans = Trans::Linear;
    Ease _default_ease = Ease::InOut;
};

}  // namespace tavu
