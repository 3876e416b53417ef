#pragma once

#include <QElapsedTimer>
#include <QInputMethodQueryEvent>
#include <QOpenGLWindow>
#include <QPointF>
#include <QTimer>

#include <map>
#include <memory>

namespace tavu {

class Engine;
class InputEvent;
class Renderer;

// The game's window: an OpenGL surface that steps the tree at the display's refresh rate (60
// a second where the display tells none) and draws a frame only when it would differ from the
// last one drawn, or when someone waits for drawn frames; it turns Qt's input into engine
// input. A few seconds after the last input, tween or timer, only ambient motion is left
// (water, clouds, idle loops): the tree is stepped and drawn at a lower rate until the next
// one, which brings the full rate back at once.
class GameWindow : public QOpenGLWindow {
    Q_OBJECT
  public:
    GameWindow(Engine* engine, bool vsync);
    ~GameWindow() override;

    void set_keep_on_top(bool on);
    void bring_to_front();
    // The screen as it stands, drawn again now and read back.
    QImage grab_now();
    // Draws the next frame even if nothing changed.
    void request_redraw() {
        _force = true;
        _wake();
    }
    // Steps of the tree a second at the full rate.
    double tick_rate() const { return 1e6 / double(_period_us); }
    // Steps a second while only ambient motion runs.
    static constexpr double AMBIENT_RATE = 10;
    // Seconds without input, tween or timer before the rate drops.
    static constexpr double HOLD_SECONDS = 3;
    // Whether the window steps at the full rate now.
    bool at_full_rate() const;

  protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void touchEvent(QTouchEvent* e) override;

  private:
    void _answer_input_method(QInputMethodQueryEvent* q);
    void _mouse_button(QMouseEvent* e, bool pressed);
    void _tick();
    void _step();
    // Input or a change: the full rate, from the next step on, which comes at once.
    void _wake();
    void _push(InputEvent& ev);
    void _render();
    QPointF _units(const QPointF& window_pos) const;

    Engine* _engine;
    std::unique_ptr<Renderer> _renderer;
    QElapsedTimer _clock;
    QTimer _ticker;
    std::int64_t _period_us = 16667, _next_tick_us = 0;
    std::int64_t _last_frame_us = 0;
    std::int64_t _full_until_us = 0;
    std::uint64_t _drawn_signature = 0;
    bool _drawn_animated = false, _force = true;
    bool _mouse_down = false;
    QPointF _last_mouse;
    std::map<int, QPointF> _touches;
};

}  // namespace tavu
