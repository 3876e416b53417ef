#pragma once

#include "draw_list.hpp"
#include "node.hpp"
#include "types.hpp"

#include <QHash>
#include <QTransform>
#include <QVariant>

#include <memory>

namespace tavu {

class CanvasLayer;
class StyleBox;

enum class BlendMode { Mix, Add, Multiply };
enum class TextureFilter { Linear, Nearest };

// How an item's triangles reach the screen: a blend mode and, optionally, a GLSL fragment
// function `vec4 shade(vec2 uv, vec4 color)` with its own uniforms (floats, ints, bools,
// QPointF as vec2, Color as vec4). The shader may read `u_texture` (the item's texture),
// `u_time` (seconds on the frame clock; a shader that reads it is redrawn every frame) and
// `v_pos` (the fragment's position in canvas units). A shader that reads the screen
// (reads_screen) also has `screen_uv()` (the fragment's place on the screen, 0..1 from the
// bottom left), `screen_texture(uv)` (what was drawn behind the item this frame) and
// `screen_pixel()` (the size of one screen pixel in those coordinates).
// What shade() returns is then multiplied by the layer's CanvasModulate and lit by its lights.
// A shader that fails to compile is logged, its log kept in `error`, and the item is drawn
// with the plain shader.
struct Material {
    BlendMode blend = BlendMode::Mix;
    QString shader;
    QHash<QString, QVariant> uniforms;
    bool reads_screen = false;
    // Each pixel an item covers is drawn once, however often its own triangles overlap there
    // (a stroke crossing itself, the folds of its joints): a translucent shape never darkens
    // itself. Needs a stencil buffer; without one the item is drawn plainly.
    bool cover_once = false;
    // The finest-to-coarsest mipmap levels its items may reach on pages that have them (a page
    // packed with pictures of another kind, whose areas keep gutters for fewer halvings).
    float max_lod = 1000.0f;
    mutable QString error;
    void set_shader_parameter(const QString& name, const QVariant& v) { uniforms[name] = v; }

    static std::shared_ptr<Material> blended(BlendMode mode) {
        auto m = std::make_shared<Material>();
        m->blend = mode;
        return m;
    }
};

using MaterialRef = std::shared_ptr<Material>;

// Anything drawn on a canvas. It records its drawing into a draw list once and is replayed
// until it asks to redraw; several requests in one frame cost one recording.
class CanvasItem : public Node {
    Q_OBJECT
    Q_PROPERTY(bool visible READ is_visible WRITE set_visible)
    Q_PROPERTY(tavu::Color modulate READ modulate WRITE set_modulate)
    Q_PROPERTY(tavu::Color self_modulate READ self_modulate WRITE set_self_modulate)
    Q_PROPERTY(int z_index READ z_index WRITE set_z_index)
    // The alpha of the colour multiply, for fades.
    Q_PROPERTY(double alpha READ alpha WRITE set_alpha)

  public:
    explicit CanvasItem(const QString& name = {});

    bool is_visible() const { return _visible; }
    void set_visible(bool v);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    bool is_visible_in_tree() const;

    // Multiplies this item and its children; floats, never clamped.
    Color modulate() const { return _modulate; }
    void set_modulate(const Color& c);
    // Multiplies this item's own drawing only.
    Color self_modulate() const { return _self_modulate; }
    void set_self_modulate(const Color& c);
    double alpha() const { return _modulate.a; }
    void set_alpha(double a) { set_modulate(_modulate.with_alpha(float(a))); }

    int z_index() const { return _z; }
    void set_z_index(int z);
    bool z_as_relative = true;
    // Children are drawn in order of their vertical position, ties by child order.
    bool y_sort_enabled = false;

    MaterialRef material;
    TextureFilter texture_filter = TextureFilter::Linear;
    // Skips the layer's point lights (they light the items that take them: an item's own
    // colours times the light, added to what the layer's colour multiply leaves).
    bool ignore_lights = false;

    void queue_redraw();
    bool needs_redraw() const { return _dirty; }
    const DrawList& draw_list() const { return _list; }
    // A part of its own drawing, in its coordinates, that the item covers with opaque pixels
    // (an opaque panel's face): what lies under it need not be drawn. Empty when none.
    const QRectF& opaque_area() const { return _opaque; }
    int redraw_count() const { return _redraws; }

    virtual QTransform local_transform() const { return {}; }
    // The position used for y-sorting by a sorting parent.
    virtual QPointF sort_position() const { return {}; }
    // Up to the canvas of the item's layer.
    QTransform global_transform() const;
    // The layer's own transform (its offset and an active camera) followed by the viewport's
    // stretch, so the result maps local points to window pixels.
    QTransform canvas_transform() const;
    QTransform global_transform_with_canvas() const;
    // Points in the interface's screen units (the design viewport, extended).
    QPointF to_screen(const QPointF& local) const;
    QPointF from_screen(const QPointF& screen) const;
    CanvasLayer* canvas_layer() const;

    // Drawing API, for use inside _draw().
    DrawList& canvas() { return _list; }
    void draw_rect(const QRectF& r, const Color& c, bool filled = true, double width = 1.0,
                   bool aa = false) {
        _list.rect(r, c, filled, width, aa);
    }
    void draw_circle(const QPointF& p, double r, const Color& c, bool filled = true,
                     double width = 1.0, bool aa = false) {
        _list.circle(p, r, c, filled, width, aa);
    }
    void draw_arc(const QPointF& p, double r, double a0, double a1, int n, const Color& c,
                  double width = 1.0, bool aa = false) {
        _list.arc(p, r, a0, a1, n, c, width, aa);
    }
    void draw_line(const QPointF& a, const QPointF& b, const Color& c, double width = 1.0,
                   bool aa = false) {
        _list.line(a, b, c, width, aa);
    }
    void draw_polyline(std::span<const QPointF> pts, const Color& c, double width = 1.0,
                       bool aa = false) {
        _list.polyline(pts, c, width, aa);
    }
    void draw_stroke(std::span<const QPointF> pts, const Color& c, const Stroke& style) {
        _list.stroke(pts, c, style);
    }
    void draw_colored_polygon(std::span<const QPointF> pts, const Color& c,
                              bool antialiased = false) {
        _list.colored_polygon(pts, c, antialiased);
    }
    void draw_ellipse(const QPointF& center, double rx, double ry, const Color& c,
                      bool filled = true, double width = 1.0, bool aa = false) {
        _list.ellipse(center, rx, ry, c, filled, width, aa);
    }
    void draw_polygon(std::span<const QPointF> pts, std::span<const Color> cs,
                      std::span<const QPointF> uvs = {}, const TextureRef& tex = nullptr) {
        _list.polygon(pts, cs, uvs, tex);
    }
    void draw_texture(const TextureRef& t, const QPointF& p, const Color& m = {}) {
        _list.texture(t, p, m);
    }
    void draw_texture_rect(const TextureRef& t, const QRectF& r, const Color& m = {},
                           bool flip_h = false, bool flip_v = false) {
        _list.texture_rect(t, r, m, flip_h, flip_v);
    }
    void draw_texture_rect_region(const TextureRef& t, const QRectF& r, const QRectF& src,
                                  const Color& m = {}, bool flip_h = false, bool flip_v = false) {
        _list.texture_rect_region(t, r, src, m, flip_h, flip_v);
    }
    void draw_style_box(const StyleBox& box, const QRectF& r);
    void draw_string(const Font& f, const QPointF& baseline, const QString& text, double size,
                     const Color& c, int outline = 0, const Color& outline_color = {}) {
        _list.string(f, baseline, text, size, c, outline, outline_color);
    }
    QSizeF draw_multiline_string(const Font& f, const QPointF& top_left, const QString& text,
                                 double size, const Color& c, const TextBox& box = {}) {
        return _list.multiline_string(f, top_left, text, size, c, box);
    }
    void draw_set_transform(const QPointF& pos, double rotation = 0, const QPointF& scale = {1, 1});
    void draw_set_transform_matrix(const QTransform& t) { _list.set_transform(t); }

    // Internal: runs _draw() into a fresh list when a redraw was asked for.
    void _record();
    // Internal: lives as long as the item, so renderers can tell a freed item's memory from
    // a new item at the same address.
    const std::shared_ptr<int>& _life() const { return _life_token; }

    virtual void _draw() {}

  signals:
    void visibility_changed();
    void draw();

  protected:
    void _enter_tree() override;
    void _visibility_changed_hook();

  private:
    bool _visible = true;
    Color _modulate, _self_modulate;
    int _z = 0;
    bool _dirty = true;
    int _redraws = 0;
    DrawList _list;
    QRectF _opaque;
    std::shared_ptr<int> _life_token = std::make_shared<int>(0);
};

// A canvas item placed by position, rotation and scale.
class Node2D : public CanvasItem {
    Q_OBJECT
    Q_PROPERTY(QPointF position READ position WRITE set_position)
    Q_PROPERTY(double rotation READ rotation WRITE set_rotation)
    Q_PROPERTY(QPointF scale READ scale WRITE set_scale)
    Q_PROPERTY(double x READ x WRITE set_x)
    Q_PROPERTY(double y READ y WRITE set_y)

  public:
    explicit Node2D(const QString& name = {});
    QPointF position() const { return _pos; }
    void set_position(const QPointF& p) { _pos = p; }
    double x() const { return _pos.x(); }
    double y() const { return _pos.y(); }
    void set_x(double v) { _pos.setX(v); }
    void set_y(double v) { _pos.setY(v); }
    double rotation() const { return _rot; }  // radians
    void set_rotation(double r) { _rot = r; }
    QPointF scale() const { return _scale; }
    void set_scale(const QPointF& s) { _scale = s; }
    QPointF global_position() const { return global_transform().map(QPointF(0, 0)); }

    QTransform local_transform() const override;
    QPointF sort_position() const override { return _pos; }

  private:
    QPointF _pos, _scale{1, 1};
    double _rot = 0;
};

// A texture, optionally one frame of a sheet or a region of it.
class Sprite2D : public Node2D {
    Q_OBJECT
    Q_PROPERTY(int frame READ frame WRITE set_frame)
  public:
    explicit Sprite2D(const QString& name = {});
    TextureRef texture() const { return _tex; }
    void set_texture(const TextureRef& t);
    bool centered = true;
    QPointF offset;
    bool flip_h = false, flip_v = false;
    int hframes = 1, vframes = 1;
    int frame() const { return _frame; }
    void set_frame(int f);
    bool region_enabled = false;
    QRectF region_rect;
    // The drawn rectangle in local coordinates.
    QRectF rect() const;
    void _draw() override;

  private:
    TextureRef _tex;
    int _frame = 0;
};

// A separate canvas drawn above or below others by its layer number, with its own transform.
class CanvasLayer : public Node {
    Q_OBJECT
  public:
    explicit CanvasLayer(int layer = 1, const QString& name = {});
    int layer() const { return _layer; }
    void set_layer(int l) { _layer = l; }
    QPointF offset;
    double scale = 1.0;
    bool visible = true;
    QTransform transform() const;

  private:
    int _layer;
};

// The view of the canvas it lives in: the point shown at the centre of the screen, a zoom and
// limits that the visible area may not leave.
class Camera2D : public Node2D {
    Q_OBJECT
    Q_PROPERTY(double zoom_level READ zoom_level WRITE set_zoom_level)
  public:
    explicit Camera2D(const QString& name = {});
    QPointF offset;
    QPointF zoom{1, 1};
    double zoom_level() const { return zoom.x(); }
    void set_zoom_level(double z) { zoom = {z, z}; }
    double limit_left = -1e7, limit_top = -1e7, limit_right = 1e7, limit_bottom = 1e7;
    bool enabled = true;
    void make_current();
    bool is_current() const;
    // The canvas transform this camera gives for a visible area of `view` units.
    QTransform view_transform(const QSizeF& view) const;
    // The world point at the centre of the screen after limits.
    QPointF screen_center(const QSizeF& view) const;

  protected:
    void _enter_tree() override;
    void _exit_tree() override;
};

// Multiplies every colour drawn on its canvas layer.
class CanvasModulate : public Node2D {
    Q_OBJECT
    Q_PROPERTY(tavu::Color color READ color WRITE set_color)
  public:
    explicit CanvasModulate(const QString& name = {});
    Color color() const { return _color; }
    void set_color(const Color& c) { _color = c; }
    // Set where the layer's items paint every pixel under them opaquely (an island on its
    // ocean): the layer's lights can then go on in one pass without marking its pixels.
    bool covers_layer = false;

  private:
    Color _color;
};

// A light of its texture's shape, coloured and scaled by its energy, on the items of its layer
// that take lights: they show their own colours times the light on top of what the layer's
// colour multiply leaves, so a light stays as bright under a night tint.
class PointLight2D : public Node2D {
    Q_OBJECT
    Q_PROPERTY(double energy READ energy WRITE set_energy)
    Q_PROPERTY(tavu::Color color READ color WRITE set_color)
  public:
    explicit PointLight2D(const QString& name = {});
    TextureRef texture;
    double texture_scale = 1.0;
    double height = 0.0;
    bool enabled = true;
    double energy() const { return _energy; }
    void set_energy(double e) {
        _energy = e;
        queue_redraw();
    }
    Color color() const { return _color; }
    void set_color(const Color& c) {
        _color = c;
        queue_redraw();
    }
    void _draw() override;

  private:
    double _energy = 1.0;
    Color _color;
};

// Tells when its rectangle comes on or leaves the screen.
class VisibleOnScreenNotifier2D : public Node2D {
    Q_OBJECT
  public:
    explicit VisibleOnScreenNotifier2D(const QString& name = {});
    QRectF rect{-10, -10, 20, 20};
    bool is_on_screen() const { return _on; }
    void _process(double delta) override;
  signals:
    void screen_entered();
    void screen_exited();

  private:
    bool _on = false;
};

}  // namespace tavu
