#include "window.hpp"

#include "engine.hpp"
#include "input.hpp"
#include "renderer.hpp"
#include "viewport.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tavu {

namespace {
constexpr double kMaxFrame = 0.1;  // a stall never advances the game by more than this
}

GameWindow::GameWindow(Engine* engine, bool vsync) : _engine(engine) {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSwapInterval(vsync ? 1 : 0);
    setFormat(f);
    _clock.start();
    connect(&_idle, &QTimer::timeout, this, [this] {
        if (Engine::usec() - _last_frame_us > 200000) _step();
    });
    _idle.start(50);
    // Statistics and "frame drawn" go out after the swap, outside painting, so listeners may
    // close the window or grab it.
    connect(this, &QOpenGLWindow::frameSwapped, this, [this] {
        if (_renderer) _engine->_note_frame(_renderer->draw_calls(), _renderer->items_drawn());
    });
}

GameWindow::~GameWindow() {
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

void GameWindow::resizeGL(int, int) {
    const double dpr = devicePixelRatio();
    Viewport* vp = _engine->tree().root();
    vp->set_window_size(QSize(int(width() * dpr), int(height() * dpr)));
    const double os = std::max(1.0, std::ceil(vp->stretch_scale() * 2) / 2);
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

void GameWindow::_step() {
    const std::int64_t now = Engine::usec();
    const double dt = _last_frame_us == 0 ? 1.0 / 60 : double(now - _last_frame_us) / 1e6;
    _last_frame_us = now;
    _engine->tree().frame(std::min(dt, kMaxFrame));
}

void GameWindow::_render() {
    Viewport* vp = _engine->tree().root();
    const double dpr = devicePixelRatio();
    const QSize px(int(width() * dpr), int(height() * dpr));
    _renderer->render(vp->collect(), px, vp->stretch_scale(), Color(0.07f, 0.09f, 0.1f, 1.0f),
                      _engine->tree().time());
}

void GameWindow::paintGL() {
    _step();
    _render();
    update();
}

QImage GameWindow::grab_now() {
    if (!isValid() || !_renderer) return {};
    makeCurrent();
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    _render();
    QImage img = grabFramebuffer();
    doneCurrent();
    return img;
}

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
            _engine->tree().root()->push_input(ev);
            return true;
        }
    }
    return QOpenGLWindow::event(e);
}

void GameWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Touches synthesised into mouse events by Qt are handled as touches already.
    if (e->source() != Qt::MouseEventNotSynthesized) return;
    _mouse_down = true;
    _last_mouse = _units(e->position());
    InputEvent ev = InputEvent::touch(_last_mouse, true, 0);
    _engine->tree().root()->push_input(ev);
}

void GameWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !_mouse_down) return;
    _mouse_down = false;
    InputEvent ev = InputEvent::touch(_units(e->position()), false, 0);
    _engine->tree().root()->push_input(ev);
}

void GameWindow::mouseMoveEvent(QMouseEvent* e) {
    if (e->source() != Qt::MouseEventNotSynthesized) return;
    const QPointF p = _units(e->position());
    InputEvent ev = _mouse_down ? InputEvent::drag(p, p - _last_mouse, 0) : InputEvent::hover(p);
    _last_mouse = p;
    _engine->tree().root()->push_input(ev);
}

void GameWindow::wheelEvent(QWheelEvent* e) {
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0) return;
    InputEvent ev = InputEvent::wheel(_units(e->position()), notches);
    _engine->tree().root()->push_input(ev);
}

void GameWindow::keyPressEvent(QKeyEvent* e) {
    InputEvent ev = InputEvent::key_event(e->key(), true, e->text(), int(e->modifiers()));
    ev.echo = e->isAutoRepeat();
    _engine->tree().root()->push_input(ev);
}

void GameWindow::keyReleaseEvent(QKeyEvent* e) {
    InputEvent ev = InputEvent::key_event(e->key(), false, {}, int(e->modifiers()));
    _engine->tree().root()->push_input(ev);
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
        _engine->tree().root()->push_input(ev);
    }
    e->accept();
}

}  // namespace tavu
