#pragma once
// Awaiting one emission of a signal that may fire again: the next frame, a timer, a socket's
// state. QCoro's signal awaiter connects queued, so a second emission posted before the first is
// delivered runs on an awaiter the finished coroutine already freed. This one connects directly,
// disconnects before it resumes, and resumes (answering false) when the sender goes away first.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>

#include "engine/scene_tree.hpp"

namespace tavu {

template <class Obj, class... Args>
class SignalOnce {
  public:
    using Signal = void (Obj::*)(Args...);

    SignalOnce(Obj* sender, Signal signal) : _sender(sender), _signal(signal) {}
    // Copies (the coroutine machinery makes them before suspending) take the request only.
    SignalOnce(const SignalOnce& o) : _sender(o._sender), _signal(o._signal) {}
    SignalOnce& operator=(const SignalOnce&) = delete;
    ~SignalOnce() { _disconnect(); }

    bool await_ready() const noexcept { return _sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        _handle = handle;
        _fired = QObject::connect(
            _sender.data(), _signal, _sender.data(), [this](Args...) { _resume(true); },
            Qt::DirectConnection);
        _gone = QObject::connect(
            _sender.data(), &QObject::destroyed, _sender.data(), [this] { _resume(false); },
            Qt::DirectConnection);
    }

    // True when the signal fired, false when the sender was destroyed (or already gone).
    bool await_resume() const noexcept { return _result; }

  private:
    void _disconnect() {
        if (_fired) QObject::disconnect(_fired);
        if (_gone) QObject::disconnect(_gone);
        _fired = {};
        _gone = {};
    }
    void _resume(bool fired) {
        _disconnect();
        _result = fired;
        // Resuming may finish the coroutine and free this awaiter with its frame: nothing of
        // `this` is touched after it.
        std::coroutine_handle<> h = _handle;
        _handle = {};
        if (h) h.resume();
    }

    QPointer<Obj> _sender;
    Signal _signal;
    QMetaObject::Connection _fired;
    QMetaObject::Connection _gone;
    std::coroutine_handle<> _handle;
    bool _result = false;
};

template <class Obj, class... Args>
SignalOnce<Obj, Args...> next_signal(Obj* sender, void (Obj::*signal)(Args...)) {
    return SignalOnce<Obj, Args...>(sender, signal);
}

// The next frame of the tree: resumes inside that frame's process step.
inline SignalOnce<SceneTree> next_frame(SceneTree* tree) {
    return SignalOnce<SceneTree>(tree, &SceneTree::process_frame);
}

}  // namespace tavu
