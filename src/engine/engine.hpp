#pragma once

#include "scene_tree.hpp"
#include "types.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavu {

class CanvasItem;
class GameWindow;
class OffscreenRenderer;
class Renderer;

// The platform side of the game: the tree, the window that shows it and drives its frames,
// packaged files, the headless tool mode, frame statistics and image capture.
class Engine : public QObject {
    Q_OBJECT
  public:
    struct Options {
        bool tool_mode = false;  // no window; a tool runs as the main loop
        bool vsync = true;
        QString title = "Tavu";
        QString main_scene;  // changed to once the services exist
    };

    // Asks for the OpenGL the renderer needs; call before the application object exists.
    static void configure_gl();

    explicit Engine(const Options& options);
    ~Engine() override;
    static Engine* instance();

    SceneTree& tree() { return *_tree; }
    const Options& options() const { return _options; }

    // Creates the declared services in their order, then the main scene, then shows the window.
    void start();
    // Runs the application's event loop until quit; returns its exit status.
    int exec();
    // Tool mode: starts the services (which see the mode and start nothing), runs the tool
    // once on the event loop and returns its exit status.
    int run_tool(const std::function<int()>& tool);
    void quit(int code = 0);

    GameWindow* window() const { return _window.get(); }

    // Frame statistics of the last drawn frame.
    double fps() const { return _fps; }
    int draw_calls() const { return _draw_calls; }
    int items_drawn() const { return _items; }
    // Frames the window has drawn since it opened.
    std::uint64_t frames_drawn() const { return _frames_drawn; }
    void _note_frame(int draw_calls, int items);

    // Renders a canvas item and its children (or every child of another node) into an image
    // of the given pixel size, one unit to a pixel, the item at the origin. Empty when no
    // OpenGL context can be made. Without read-back the frame is drawn and finished but no
    // image is made (for timing).
    QImage render_to_image(Node* item, const QSize& size, const Color& clear = Color::transparent(),
                           bool read_back = true);
    // Whether off-screen pictures can really be made here: a display to draw on and an OpenGL
    // context for it (tried once per engine).
    static bool can_render();
    // The whole tree, every layer as the window shows it, off-screen at one unit to a pixel.
    QImage render_screen_to_image(const Color& clear = Color::transparent(), bool read_back = true);
    // Draw calls and drawn items of the last off-screen rendering.
    int offscreen_draw_calls() const;
    int offscreen_items() const;
    // The off-screen renderer's statistics (culled items, uploads); none before the first
    // off-screen rendering.
    const Renderer* offscreen_renderer() const;
    // The window draws the next frame even if nothing changed (it draws only changed frames).
    void request_redraw();
    // Internal: whether anyone waits for drawn frames, so the window keeps drawing them.
    bool _frames_awaited() const;
    // The last frame the window showed.
    QImage capture_window();
    Error capture_window_png(const QString& path);

    // The user's command-line arguments (after the program name).
    static QStringList user_args();
    static bool is_tool_mode();
    // True with no display to draw on (tool mode, or an off-screen platform).
    static bool is_headless();
    // Microseconds on a monotonic clock since the program started.
    static std::int64_t usec();
    static std::int64_t msec() { return usec() / 1000; }
    // Packaged files: "res://" paths and relative paths resolve against the packaged root.
    static QString res_root();
    static QString res_path(const QString& path);
    // Text is rasterised at this many pixels per unit (the window sets its own pixel scale), so
    // it stays sharp however the window stretches the interface.
    static double text_oversample();
    static void set_text_oversample(double k);

  signals:
    // After each frame the window drew; await it to wait for the end of the next drawn frame.
    void frame_drawn();

  private:
    Options _options;
    std::unique_ptr<SceneTree> _tree;
    std::unique_ptr<GameWindow> _window;
    std::unique_ptr<OffscreenRenderer> _offscreen;
    double _fps = 0;
    int _draw_calls = 0, _items = 0;
    int _frames_this_second = 0;
    std::uint64_t _frames_drawn = 0;
    bool _backgrounded = false;
    std::int64_t _second_start = 0;
};

}  // namespace tavu
