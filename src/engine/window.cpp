/*
 * Runs the window's game loop and turns Qt's events into engine input. A single-shot timer calls
 * _tick, which books its own next call, steps the tree and asks for a paint only when one is
 * needed; paintGL then goes through _render, which records what was drawn for the next comparison.
 * Input events have their positions converted by _units and go through _push, which brings back
 * the full rate before the root viewport sees them. The renderer exists only from initializeGL to
 * the destructor, so code that may run earlier checks for it.
 */
#include "window.hpp"

#include "engine.hpp"
#include "input.hpp"
#include "renderer.hpp"
#include "viewport.hpp"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tavu {

namespace {
constexpr double kMaxFrame = 0.1;  // a stall never advances the game by more than this
constexpr std::int64_t kAmbientPeriodUs = std::int64_t(1e6 / GameWindow::AMBIENT_RATE);
constexpr std::int64_t kHoldUs = std::int64_t(GameWindow::HOLD_SECONDS * 1e6);
}

GameWindow::GameWindow(Engine* engine, bool vsync) : _engine(engine) {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSwapInterval(vsync ? 1 : 0);
    setFormat(f);
    _clock.start();
    // Single shot because _tick chooses a new delay each time; precise because Qt's default coarse
    // timer may be off by 5 percent, nearly a millisecond on a 60 Hz frame.
    _ticker.setSingleShot(true);
    _ticker.setTimerType(Qt::PreciseTimer);
    connect(&_ticker, &QTimer::timeout, this, &GameWindow::_tick);
    _ticker.start(0);
    // Statistics and "frame drawn" go out after the swap, outside painting, so listeners may
    // close the window or grab it.
    connect(this, &QOpenGLWindow::frameSwapped, this, [this] {
        if (_renderer) _engine->_note_frame(_renderer->draw_calls(), _renderer->items_drawn());
    });
    // A text field taking the focus asks for the input method (and a phone's keyboard).
    connect(_engine->tree().root(), &Viewport::focus_changed, this, [](Control* c) {
        QInputMethod* im = QGuiApplication::inputMethod();
        // Drops any half-composed text before the input method asks about the newly focused field;
        // the answers come from _answer_input_method.
        im->reset();
        im->update(Qt::ImQueryAll);
        Control::TextInputState st;
        if (c && c->_text_input_state(st)) {
            im->show();
        } else {
            im->hide();
        }
    });
}

GameWindow::~GameWindow() {
    // Any GL objects the renderer owns have to be freed with this window's context current, so it
    // is not left to the member destructors.
    makeCurrent();
    _renderer.reset();
    doneCurrent();
}

void GameWindow::set_keep_on_top(bool on) {
    setFlag(Qt::WindowStaysOnTopHint, on);
}

void GameWindow::bring_to_front() {
    raise();
    requestActivate();
}

void GameWindow::initializeGL() {
    _renderer = std::make_unique<Renderer>();
}

// Qt's arguments are device-independent and go unused: the viewport gets device pixels, so 800 by
// 600 at a ratio of 2 becomes 1600 by 1200.
void GameWindow::resizeGL(int, int) {
    _wake();
    const double dpr = devicePixelRatio();
    Viewport* vp = _engine->tree().root();
    vp->set_window_size(QSize(int(width() * dpr), int(height() * dpr)), dpr);
    // Text is rasterised at the window's own pixel scale, in eighths so a drag of the window's
    // edge does not make new glyphs at every pixel: shrunk from a larger size it would blur.
    const double os = std::max(0.25, std::round(vp->stretch_scale() * 8) / 8);
    // A stretch scale of 1.3 gives round(10.4) / 8 = 1.25, and 1.33 gives 11 / 8 = 1.375. Only a
    // change of the rounded value pays for redrawing the whole tree.
    if (os != Engine::text_oversample()) {
        Engine::set_text_oversample(os);
        std::function<void(Node*)> redraw = [&](Node* n) {
            if (auto* c = qobject_cast<CanvasItem*>(n)) c->queue_redraw();
            for (Node* k : n->children())
                redraw(k);
        };
        redraw(vp);
    }
}

// The first step has no earlier time to measure from and counts as 1/60 s. Later ones are capped
// at the larger of 0.1 s and one and a half ambient periods, which is 0.15 s: an ambient step of
// 0.12 s passes whole, a stall of 2 s advances the tree by 0.15 s.
void GameWindow::_step() {
    const std::int64_t now = Engine::usec();
    const double dt = _last_frame_us == 0 ? 1.0 / 60 : double(now - _last_frame_us) / 1e6;
    _last_frame_us = now;
    // A slow ambient step is no stall: the game keeps its pace.
    _engine->tree().frame(std::min(dt, std::max(kMaxFrame, 1.5 * double(kAmbientPeriodUs) / 1e6)));
    if (_engine->tree()._lively()) _full_until_us = now + kHoldUs;
}

bool GameWindow::at_full_rate() const {
    return Engine::usec() < _full_until_us || _force || _engine->_frames_awaited();
}

void GameWindow::_wake() {
    const std::int64_t now = Engine::usec();
    // Read before the hold is renewed, since only a loop that was ambient needs its timer moved;
    // at the full rate the next step is already near.
    const bool was_full = now < _full_until_us;
    _full_until_us = now + kHoldUs;
    if (!was_full && _ticker.isActive()) {
        // The ambient step may be most of a period away: the answer to a touch is not.
        _next_tick_us = now;
        _ticker.start(0);
    }
}

void GameWindow::_push(InputEvent& ev) {
    _wake();
    _engine->tree().root()->push_input(ev);
}

namespace {
const Color kClear(0.07f, 0.09f, 0.1f, 1.0f);
}

void GameWindow::_tick() {
    const double hz = screen() ? screen()->refreshRate() : 0;
    // Rates outside 20 to 240 Hz, or no screen at all, fall back to 60. At 60 Hz the period is
    // 16666 microseconds.
    _period_us = std::int64_t(1e6 / (hz >= 20 && hz <= 240 ? hz : 60.0));
    const std::int64_t now = Engine::usec();
    const std::int64_t period = at_full_rate() ? _period_us : std::max(_period_us, kAmbientPeriodUs);
    // Counted from the planned time, not from now, so timer lateness does not add up. When the
    // loop has fallen behind, the second value wins: at 60 Hz the next tick is 4166 microseconds
    // away, with no burst of missed steps.
    _next_tick_us = std::max(_next_tick_us + period, now + period / 4);
    // Rounded up to whole milliseconds so the timer does not fire early: 16666 microseconds become
    // 17 ms. It is started before the step because _wake moves only an active timer, and a step
    // may cause a wake.
    _ticker.start(int(std::max<std::int64_t>(0, (_next_tick_us - now + 999) / 1000)));
    _step();
    if (!isExposed()) return;
    // Nothing to draw when the picture would be the one already showing.
    Viewport* vp = _engine->tree().root();
    const double dpr = devicePixelRatio();
    const QSize px(int(width() * dpr), int(height() * dpr));
    const bool same = frame_signature(vp->collect(), px, kClear) == _drawn_signature;
    // The signature is not given the time, so a frame whose renderer reported animation is redrawn
    // even when the signatures match.
    if (_force || !same || _drawn_animated || _engine->_frames_awaited()) update();
}

void GameWindow::_render() {
    Viewport* vp = _engine->tree().root();
    const double dpr = devicePixelRatio();
    const QSize px(int(width() * dpr), int(height() * dpr));
    const std::vector<LayerDraw> layers = vp->collect();
    _renderer->render(layers, px, vp->stretch_scale(), kClear, _engine->tree().time());
    // Taken from the very layers just rendered, so _tick compares against what was drawn and not
    // against a tree that has changed since.
    _drawn_signature = frame_signature(layers, px, kClear);
    _drawn_animated = _renderer->animated();
    _force = false;
}

void GameWindow::paintGL() {
    // Qt may ask for a paint before the first tick; the tree then gets one step, so it is not
    // drawn unprocessed.
    if (_engine->tree().frame_count() == 0) _step();
    // The candidate window follows a text field's caret.
    if (Control* f = _engine->tree().root()->focused()) {
        Control::TextInputState st;
        if (f->_text_input_state(st)) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    }
    _render();
}

QImage GameWindow::grab_now() {
    if (!isValid() || !_renderer) return {};
    makeCurrent();
    // Outside paintGL the window's framebuffer need not be bound, so it is bound by hand before
    // drawing and reading back.
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    _render();
    QImage img = grabFramebuffer();
    doneCurrent();
    return img;
}

// Qt's device-independent window position to viewport units, also used for distances: at a pixel
// ratio of 2 and a stretch of 1.5, x = 300 is device pixel 600 and unit 400.
QPointF GameWindow::_units(const QPointF& p) const {
    return p * devicePixelRatio() / _engine->tree().root()->stretch_scale();
}

bool GameWindow::event(QEvent* e) {
    if (e->type() == QEvent::Close) {
        emit _engine->tree().close_requested();
    } else if (e->type() == QEvent::FocusIn) {
        emit _engine->tree().focus_gained();
    } else if (e->type() == QEvent::FocusOut) {
        emit _engine->tree().focus_lost();
    } else if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            InputEvent ev = InputEvent::magnify(_units(g->position()), 1.0 + g->value());
            _push(ev);
            return true;
        }
        if (g->gestureType() == Qt::PanNativeGesture) {
            InputEvent ev = InputEvent::pan(_units(g->position()), _units(g->delta()));
            _push(ev);
            return true;
        }
    } else if (e->type() == QEvent::InputMethodQuery) {
        _answer_input_method(static_cast<QInputMethodQueryEvent*>(e));
        return true;
    } else if (e->type() == QEvent::InputMethod) {
        auto* im = static_cast<QInputMethodEvent*>(e);
        int caret = -1;
        for (const auto& a : im->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) caret = a.start;
        }
        InputEvent ev = InputEvent::compose(im->commitString(), im->preeditString(), caret);
        ev.replace_from = im->replacementStart();
        ev.replace_length = im->replacementLength();
        _push(ev);
        e->accept();
        return true;
    }
    return QOpenGLWindow::event(e);
}

void GameWindow::_answer_input_method(QInputMethodQueryEvent* q) {
    Viewport* vp = _engine->tree().root();
    Control* f = vp->focused();
    Control::TextInputState st;
    // The order matters: f is tested before use, and st is filled by the last call, so st may be
    // read below only where on is true.
    const bool on = f && f->is_visible_in_tree() && f->can_process() && f->_text_input_state(st);
    // Screen units to the window's own pixels, as the platform measures them.
    const double k = vp->stretch_scale() / devicePixelRatio();
    auto to_window = [&](const QRectF& local) {
        const QPointF a = f->to_screen(local.topLeft()) * k;
        const QPointF b = f->to_screen(local.bottomRight()) * k;
        return QRectF(a, b).normalized();
    };
    for (Qt::InputMethodQuery what :
         {Qt::ImEnabled, Qt::ImCursorRectangle, Qt::ImInputItemClipRectangle, Qt::ImSurroundingText,
          Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImHints, Qt::ImCurrentSelection}) {
        if (!(q->queries() & what)) continue;
        if (what == Qt::ImEnabled) {
            q->setValue(what, on);
        } else if (!on) {
            q->setValue(what, QVariant());
        } else if (what == Qt::ImCursorRectangle) {
            q->setValue(what, to_window(st.caret_rect).toRect());
        } else if (what == Qt::ImInputItemClipRectangle) {
            q->setValue(what, to_window(f->local_rect()).toRect());
        } else if (what == Qt::ImSurroundingText) {
            q->setValue(what, st.text);
        } else if (what == Qt::ImCursorPosition) {
            q->setValue(what, st.caret);
        } else if (what == Qt::ImAnchorPosition) {
            q->setValue(what, st.anchor);
        } else if (what == Qt::ImHints) {
            q->setValue(what, int(Qt::ImhNone));
        } else if (what == Qt::ImCurrentSelection) {
            // A selection may run either way: caret 2 and anchor 7 give five characters from 2,
            // and equal positions give an empty text.
            const int a = std::min(st.caret, st.anchor), b = std::max(st.caret, st.anchor);
            q->setValue(what, st.text.mid(a, b - a));
        }
    }
    q->accept();
}

namespace {
// Left is absent because _mouse_button handles it first; None makes the caller drop the event.
MouseButton button_of(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::None;
}
}  // namespace

void GameWindow::_mouse_button(QMouseEvent* e, bool pressed) {
    // Touches synthesised into mouse events by Qt are handled as touches already.
    if (e->source() != Qt::MouseEventNotSynthesized) return;
    const QPointF at = _units(e->position());
    InputEvent ev;
    if (e->button() == Qt::LeftButton) {
        // The left button is a touch of index 0; a release without its press is dropped.
        if (!pressed && !_mouse_down) return;
        _mouse_down = pressed;
        _last_mouse = at;
        ev = InputEvent::touch(at, pressed, 0);
        ev.button = MouseButton::Left;
    } else if (const MouseButton b = button_of(e->button()); b != MouseButton::None) {
        ev = InputEvent::mouse_button(at, b, pressed);
    } else {
        return;
    }
    _push(ev);
}

void GameWindow::mousePressEvent(QMouseEvent* e) {
    _mouse_button(e, true);
}

void GameWindow::mouseReleaseEvent(QMouseEvent* e) {
    _mouse_button(e, false);
}

void GameWindow::mouseMoveEvent(QMouseEvent* e) {
    if (e->source() != Qt::MouseEventNotSynthesized) return;
    const QPointF p = _units(e->position());
    InputEvent ev = _mouse_down ? InputEvent::drag(p, p - _last_mouse, 0) : InputEvent::hover(p);
    _last_mouse = p;
    _push(ev);
}

void GameWindow::wheelEvent(QWheelEvent* e) {
    const QPointF at = _units(e->position());
    // Trackpads scroll in pixels, in phases: the fingers pan. Held Control keeps it a wheel,
    // as platforms send pinches that way.
    const bool trackpad = e->phase() != Qt::NoScrollPhase && !e->pixelDelta().isNull();
    if (trackpad && !(e->modifiers() & Qt::ControlModifier)) {
        InputEvent ev = InputEvent::pan(at, _units(QPointF(e->pixelDelta())));
        _push(ev);
        return;
    }
    // Notches, with fine wheels' fractions kept so zooming follows them smoothly.
    const QPointF notches = QPointF(e->angleDelta()) / 120.0;
    // Qt counts 120 to a notch, so an angle of 30 is a quarter notch. Events without any rotation
    // are dropped.
    if (notches.isNull()) return;
    InputEvent ev = InputEvent::wheel(at, notches.y(), notches.x());
    _push(ev);
}

void GameWindow::keyPressEvent(QKeyEvent* e) {
    InputEvent ev = InputEvent::key_event(e->key(), true, e->text(), int(e->modifiers()));
    ev.echo = e->isAutoRepeat();
    _push(ev);
}

void GameWindow::keyReleaseEvent(QKeyEvent* e) {
    InputEvent ev = InputEvent::key_event(e->key(), false, {}, int(e->modifiers()));
    _push(ev);
}

void GameWindow::touchEvent(QTouchEvent* e) {
    for (const QEventPoint& pt : e->points()) {
        const int id = pt.id();
        const QPointF p = _units(pt.position());
        InputEvent ev;
        if (pt.state() == QEventPoint::Pressed) {
            _touches[id] = p;
            ev = InputEvent::touch(p, true, id);
        } else if (pt.state() == QEventPoint::Released) {
            _touches.erase(id);
            ev = InputEvent::touch(p, false, id);
        } else if (pt.state() == QEventPoint::Updated) {
            const QPointF rel = p - _touches[id];
            _touches[id] = p;
            ev = InputEvent::drag(p, rel, id);
        } else {
            continue;
        }
        _push(ev);
    }
    // An accepted touch sequence keeps coming to this window, and Qt makes no mouse events from
    // it.
    e->accept();
}

}  // namespace tavu
