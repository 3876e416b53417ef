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
class Renderer;

// The game's window: an OpenGL surface that steps the tree and draws it once per update
// request, on Qt's own loop, and turns Qt's input into engine input.
class GameWindow : public QOpenGLWindow {
    Q_OBJECT
  public:
    GameWindow(Engine* engine, bool vsync);
    ~GameWindow() override;

    void set_keep_on_top(bool on);
    void bring_to_front();
    // The screen as it stands, drawn again now and read back.
    QImage grab_now();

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
    void _step();
    void _render();
    QPointF _units(const QPointF& window_pos) const;

    Engine* _engine;
    std::unique_ptr<Renderer> _renderer;
    QElapsedTimer _clock;
    // Keeps the tree stepping while nothing is drawn (hidden or minimised window).
    QTimer _idle;
    std::int64_t _last_frame_us = 0;
    bool _mouse_down = false;
    QPointF _last_mouse;
    std::map<int, QPointF> _touches;
};

}  // namespace tavu
