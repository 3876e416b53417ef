/*
 * Owns the scene tree and runs it in one of three ways: behind a window, on a timer when there is
 * no display, or around a single tool call on the event loop. Off-screen rendering sits beside
 * these; its renderer is made on first use and then shared by the image calls. The first engine
 * constructed becomes the global instance, while tool mode, text scale and the clock are
 * process-wide state read by static helpers. Services start before the main scene or the tool, and
 * exec() follows start().
 */
#include "engine.hpp"

#include "canvas_item.hpp"
#include "control.hpp"
#include "font.hpp"
#include "quit_signals.hpp"
#include "renderer.hpp"
#include "viewport.hpp"
#include "window.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSurfaceFormat>
#include <QTimer>

#include <cmath>
#include <functional>

#ifndef TAVU_DEFAULT_RES_DIR
#define TAVU_DEFAULT_RES_DIR "."
#endif

namespace tavu {

namespace {
Engine* g_engine = nullptr;
bool g_tool_mode = false;
double g_text_os = 1.0;

// Starts on the first call, which the Engine constructor makes, so usec() does not wait for its
// first reader before it begins counting.
QElapsedTimer& clock() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}  // namespace

// The instance pointer and tool mode are set before the tree is made, so code that runs while it
// is built can already query them. A second engine leaves the first one registered.
Engine::Engine(const Options& options) : _options(options) {
    if (!g_engine) g_engine = this;
    g_tool_mode = options.tool_mode;
    clock();
    qRegisterMetaType<Color>();
    _tree = std::make_unique<SceneTree>();
}

Engine::~Engine() {
    // The window and the off-screen renderer go before the tree they draw from. The global pointer
    // is cleared last, so instance() still answers during their teardown.
    _window.reset();
    _offscreen.reset();
    _tree.reset();
    if (g_engine == this) {
        g_engine = nullptr;
        g_tool_mode = false;
    }
}

Engine* Engine::instance() {
    return g_engine;
}

void Engine::configure_gl() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setAlphaBufferSize(8);
    // Shapes that cover each pixel once keep count in it.
    f.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(f);
}

void Engine::start() {
    _tree->start_services();
    if (!_options.main_scene.isEmpty()) _tree->change_scene(_options.main_scene);
    if (!_options.tool_mode) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) {
                    if (s == Qt::ApplicationSuspended || s == Qt::ApplicationHidden) {
                        // The flag makes a pause fire once: going Hidden and then Suspended emits
                        // app_paused() only for the first of the two.
                        if (!_backgrounded) emit _tree->app_paused();
                        _backgrounded = true;
                    } else if (s == Qt::ApplicationActive && _backgrounded) {
                        // Only a return from the background is a resume, not a focus change.
                        _backgrounded = false;
                        emit _tree->app_resumed();
                    }
                });
        // Asked to end from outside: as if the window were closed, so the island is saved.
        QuitSignals::install(this, [this] {
            // Without a window there is nothing to close, so the tree is told directly and the
            // event loop is then ended with status 0.
            if (_window) {
                _window->close();
            } else {
                emit _tree->close_requested();
                quit(0);
            }
        });
        if (is_headless()) {
            // No display to draw on: the tree still runs, on a timer of its own.
            auto* ticker = new QTimer(this);
            // Shared with the lambda, which outlives this call and needs the time of the previous
            // tick.
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            connect(ticker, &QTimer::timeout, this, [this, clock] {
                const double dt = static_cast<double>(clock->nsecsElapsed()) / 1e9;
                clock->restart();
                // A long stall is cut to a quarter of a second: after a 2 s pause the tree
                // advances by 0.25 s, not 2 s.
                _tree->frame(std::min(dt, 0.25));
            });
            ticker->start(16);
            return;
        }
        _window = std::make_unique<GameWindow>(this, _options.vsync);
        _window->setTitle(_options.title);
        _window->resize(1280, 720);
        _window->show();
    }
}

int Engine::exec() {
    return QCoreApplication::exec();
}

int Engine::run_tool(const std::function<int()>& tool) {
    _tree->start_services();
    // Stays 1, a failure, if the loop ends before the tool has run.
    int status = 1;
    // Queued rather than called directly, because exit() has no effect until the event loop is
    // running. Capturing by reference works since exec() blocks until the loop ends.
    QTimer::singleShot(0, [&] {
        status = tool();
        QCoreApplication::exit(status);
    });
    QCoreApplication::exec();
    return status;
}

void Engine::quit(int code) {
    QCoreApplication::exit(code);
}

void Engine::_note_frame(int draw_calls, int items) {
    _draw_calls = draw_calls;
    _items = items;
    ++_frames_this_second;
    ++_frames_drawn;
    const std::int64_t now = usec();
    // The rate is averaged over the real span, not an assumed second: 61 frames in 1016000 us give
    // 61 * 1e6 / 1016000, about 60.04. Between updates fps() keeps the last average.
    if (now - _second_start >= 1000000) {
        _fps = _frames_this_second * 1e6 / double(now - _second_start);
        _frames_this_second = 0;
        _second_start = now;
    }
    // Emitted last, so handlers read the statistics of the frame just drawn.
    emit frame_drawn();
    emit _tree->frame_drawn();
}

int Engine::offscreen_draw_calls() const {
    return _offscreen ? _offscreen->draw_calls() : 0;
}

const Renderer* Engine::offscreen_renderer() const {
    return _offscreen ? _offscreen->renderer() : nullptr;
}

int Engine::offscreen_items() const {
    return _offscreen ? _offscreen->items() : 0;
}

bool Engine::can_render() {
    if (is_headless() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        !g_engine) {
        return false;
    }
    // The renderer is kept even when it turns out invalid, so a failed attempt is not repeated by
    // later calls.
    if (!g_engine->_offscreen) g_engine->_offscreen = std::make_unique<OffscreenRenderer>();
    return g_engine->_offscreen->valid();
}

QImage Engine::render_to_image(Node* item, const QSize& size, const Color& clear,
                               bool read_back) {
    if (!item) return {};
    if (!_offscreen) _offscreen = std::make_unique<OffscreenRenderer>();
    if (!_offscreen->valid()) return {};
    // Lay out and record the subtree as it stands, sized to the image when it is a control.
    std::function<void(Node*)> layout = [&](Node* n) {
        for (Node* c : n->children()) {
            auto* ctl = qobject_cast<Control*>(c);
            // Only a control whose parent is not a control is fitted here. A control inside
            // another one is placed by its parent's _layout_children().
            if (ctl && !qobject_cast<Control*>(n)) {
                ctl->_fit_anchors(ctl->parent_anchor_rect());
                ctl->_layout_children();
            }
            layout(c);
        }
    };
    // A subtree in the tree was laid out by the frame; one outside it is laid out here.
    for (int pass = 0; pass < 4 && !item->is_inside_tree(); ++pass) {
        // Four passes run over a detached subtree, so sizes changed by one pass are seen by the
        // next. The item keeps its position and takes the image's size.
        if (auto* ctl = qobject_cast<Control*>(item)) {
            ctl->_set_rect(QRectF(ctl->position(), QSizeF(size)));
            ctl->_layout_children();
        }
        layout(item);
    }
    std::function<void(Node*)> rec = [&](Node* n) {
        if (auto* ci = qobject_cast<CanvasItem*>(n)) {
            // Returning here skips the children too, so nothing below a hidden item is recorded.
            if (!ci->is_visible()) return;
            ci->_record();
        }
        for (Node* c : n->children())
            rec(c);
    };
    rec(item);
    return _offscreen->render(_tree->root()->collect(item), size, clear, _tree->time(), read_back);
}

QImage Engine::render_screen_to_image(const Color& clear, bool read_back) {
    if (!_offscreen) _offscreen = std::make_unique<OffscreenRenderer>();
    if (!_offscreen->valid()) return {};
    Viewport* root = _tree->root();
    // Must come before collect(), which gathers what is to be drawn.
    root->prepare_draw();
    return _offscreen->render(root->collect(), root->visible_size().toSize(), clear, _tree->time(),
                              read_back);
}

void Engine::request_redraw() {
    if (_window) _window->request_redraw();
}

bool Engine::_frames_awaited() const {
    static const QMetaMethod mine = QMetaMethod::fromSignal(&Engine::frame_drawn);
    // Listeners count on either signal, the engine's own or the tree's, since _note_frame() emits
    // both.
    return isSignalConnected(mine) || _tree->_frames_awaited();
}

QImage Engine::capture_window() {
    return _window ? _window->grab_now() : QImage();
}

Error Engine::capture_window_png(const QString& path) {
    const QImage img = capture_window();
    if (img.isNull()) return Error::Failed;
    return img.save(path, "PNG") ? Error::Ok : Error::CantWrite;
}

QStringList Engine::user_args() {
    QStringList a = QCoreApplication::arguments();
    if (!a.isEmpty()) a.removeFirst();
    return a;
}

bool Engine::is_tool_mode() {
    return g_tool_mode;
}

bool Engine::is_headless() {
    // Tool mode answers first, whatever the platform is called.
    if (g_tool_mode) return true;
    const QString p = QGuiApplication::platformName();
    return p == "offscreen" || p == "minimal";
}

std::int64_t Engine::usec() {
    return clock().nsecsElapsed() / 1000;
}

QString Engine::res_root() {
    const QByteArray env = qgetenv("TAVU_RES_DIR");
    return env.isEmpty() ? QString(TAVU_DEFAULT_RES_DIR) : QString::fromLocal8Bit(env);
}

QString Engine::res_path(const QString& path) {
    QString p = path;
    if (p.startsWith("res://")) p = p.mid(6);
    if (QDir::isAbsolutePath(p)) return p;
    return QDir(res_root()).filePath(p);
}

double Engine::text_oversample() {
    return g_text_os;
}

void Engine::set_text_oversample(double k) {
    // Glyph rasters are keyed by their pixel size, so a new scale leads to new rasters without
    // clearing the cache. It must be above zero, as glyph positions are divided by it.
    g_text_os = k;
}

}  // namespace tavu
