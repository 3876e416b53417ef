#pragma once

#include "canvas_item.hpp"
#include "control.hpp"
#include "input.hpp"
#include "node.hpp"

#include <QSize>
#include <QSizeF>

#include <map>
#include <vector>

namespace tavu {

class Camera2D;
class CanvasLayer;

// One item as the renderer draws it: its transform and colour multiply on its layer's canvas,
// and the clip rectangle (in the same canvas units) its clipping ancestors impose.
struct ItemDraw {
    const CanvasItem* item = nullptr;
    QTransform xf;
    Color color;
    int z = 0;
    bool clipped = false;
    QRectF clip;
};

struct LayerDraw {
    int layer = 0;
    const CanvasLayer* node = nullptr;  // none for the root canvas
    QTransform xf;                      // canvas units to screen units (offset, camera)
    Color modulate;
    bool covered = false;  // its items paint every pixel under them opaquely
    std::vector<ItemDraw> items;
    // A world mostly hidden under an opaque face (a sheet): shown as it was when it went
    // under, without its motion, until the face leaves.
    bool still = false;
};

// The root of the display tree: it maps the design viewport onto the window, lays out
// controls, records what needs redrawing, and routes input to controls and the world.
class Viewport : public Node {
    Q_OBJECT
  public:
    // The interface is designed for this many units; the window stretches it keeping the
    // aspect, and the visible area grows along the longer side.
    static constexpr double DESIGN_W = 1280, DESIGN_H = 720;

    Viewport();
    ~Viewport() override;

    // The smallest text on screen, in the window's logical pixels: a window far smaller than
    // the design shrinks everything else, but text below this cannot be read.
    static constexpr double MIN_TEXT_PX = 12;

    // dpr: the window's pixels to one logical pixel.
    void set_window_size(const QSize& pixels, double dpr = 1.0);
    // The smallest font size, in interface units, that reaches MIN_TEXT_PX on screen.
    int min_font_size() const { return _min_font; }
    QSize window_size() const { return _window; }
    double stretch_scale() const { return _stretch; }
    QSizeF visible_size() const { return _visible; }
    QRectF visible_rect() const { return {QPointF(0, 0), _visible}; }

    Camera2D* camera_for(const CanvasLayer* layer) const;
    void _set_camera(const CanvasLayer* layer, Camera2D* cam);

    void queue_layout() { _layout_dirty = true; }
    void _note_layout_change() { _layout_dirty = true; }
    // Lays out controls and records every item that asked to redraw.
    void prepare_draw();
    // The frame's drawing, layers in drawing order. With a subtree, only it (on its own layer).
    std::vector<LayerDraw> collect(const Node* subtree = nullptr) const;

    void push_input(InputEvent& event);
    // The control under a screen point that takes the pointer, topmost first; none for the world.
    Control* gui_control_at(const QPointF& screen) const;
    Control* focused() const { return _focus; }
    Control* hovered() const { return _hover; }
    void _set_focus(Control* c);
    void _accept_gui_event() { _accepted = true; }

    double tooltip_delay = 0.5;
    void _process(double delta) override;

  signals:
    void size_changed();
    // The control with the keyboard focus changed (none: nothing has it).
    void focus_changed(tavu::Control* control);

  private:
    // The share of the screen an opaque face must hide for the layers below to hold still.
    static constexpr double STILL_UNDER = 0.6;
    void _drop_covered(std::vector<LayerDraw>& layers) const;
    bool _deliver(Control* c, InputEvent& ev);
    void _gui_pointer(InputEvent& ev);
    void _update_hover(const QPointF& pos);
    void _pass(InputEvent& ev, bool unhandled);
    void _layout();
    void _restyle(const std::vector<const Theme*>& changed);
    void _show_tooltip();
    void _hide_tooltip();

    QSize _window{int(DESIGN_W), int(DESIGN_H)};
    QSizeF _visible{DESIGN_W, DESIGN_H};
    double _stretch = 1.0;
    int _min_font = 0;
    std::map<const CanvasLayer*, QPointer<Camera2D>> _cameras;
    bool _layout_dirty = true;
    bool _accepted = false;
    int _theme_listener = 0;

    struct Capture {
        QPointer<Control> control;
        bool world = false;
    };
    std::map<int, Capture> _captures;
    QPointer<Control> _focus, _hover;
    double _hover_time = 0;
    // A press answers with what it opens (an info toast, a panel): the pressed control's tip
    // waits until the pointer has left it.
    bool _tip_pressed = false;
    QPointF _hover_pos;
    QPointer<Node> _tooltip;
};

}  // namespace tavu
