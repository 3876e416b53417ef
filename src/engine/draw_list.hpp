#pragma once

#include "font.hpp"
#include "texture.hpp"
#include "types.hpp"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <span>
#include <vector>

namespace tavu {

struct Vertex {
    float x, y, u, v;
    Color c;
};

// A run of triangles that share one texture page.
struct DrawCmd {
    std::shared_ptr<TexturePage> page;
    std::uint32_t first = 0, count = 0;  // into the index list
};

enum class LineJoint { Miter, Round, Bevel };
enum class LineCap { Butt, Round, Square };

// How a polyline is stroked. A miter reaching further than miter_limit half-widths from its
// corner is cut to a bevel, so sharp corners never grow spikes.
struct Stroke {
    double width = 1.0;
    bool antialiased = false;
    bool closed = false;
    LineJoint joint = LineJoint::Miter;
    LineCap cap = LineCap::Butt;
    double miter_limit = 2.0;
};

// How multi-line text fills its box: the box width (0 or less: unbounded, lines break only at
// line breaks), alignment across it, wrapping, a line cap (0: all, else the last line ends in
// an ellipsis when text was left over), extra space between lines and an outline.
struct TextBox {
    double width = 0;
    HAlign align = HAlign::Left;
    bool wrap = true;
    int max_lines = 0;
    double line_spacing = 0;
    int outline = 0;
    Color outline_color = Color::transparent();
};

// What one canvas item draws, recorded as triangles in the item's own coordinates. It needs no
// GPU: the renderer replays it every frame until the item records again.
class DrawList {
  public:
    void clear();
    bool empty() const { return _cmds.empty(); }
    // Changes whenever the list is cleared or added to, so a renderer knows what to upload.
    std::uint64_t version() const { return _version; }
    const std::vector<Vertex>& vertices() const { return _verts; }
    const std::vector<std::uint32_t>& indices() const { return _idx; }
    const std::vector<DrawCmd>& commands() const { return _cmds; }
    std::size_t triangle_count() const { return _idx.size() / 3; }
    // The area the recorded triangles cover (kept as they are recorded).
    QRectF bounds() const;

    // Applies to every point recorded afterwards, like a pen transform.
    void set_transform(const QTransform& t) { _xf = t; }
    const QTransform& transform() const { return _xf; }

    // Low level: vertices in local coordinates with texture coordinates in the texture's own
    // 0..1 space (mapped into its page here: a texture with a page of its own keeps them as
    // given), and triangle indices into them. Without a texture the shapes are white; they
    // take the white square of the page in use, so they stay in its batch. `shift` moves
    // every point before the transform (shapes kept at the origin and drawn elsewhere).
    void add(std::span<const Vertex> verts, std::span<const std::uint32_t> idx,
             const TextureRef& tex = nullptr, QPointF shift = {});

    void triangles(std::span<const QPointF> pts, std::span<const Color> colors,
                   std::span<const QPointF> uvs = {}, const TextureRef& tex = nullptr);
    void quad(const QPointF (&p)[4], const Color (&c)[4], const QPointF (&uv)[4],
              const TextureRef& tex = nullptr);
    // Any simple polygon, concave ones too, one colour or one per point.
    void polygon(std::span<const QPointF> pts, std::span<const Color> colors,
                 std::span<const QPointF> uvs = {}, const TextureRef& tex = nullptr);
    void rect(const QRectF& r, const Color& c, bool filled = true, double width = 1.0,
              bool antialiased = false);
    void circle(const QPointF& center, double radius, const Color& c, bool filled = true,
                double width = 1.0, bool antialiased = false);
    // Angles in radians, clockwise on screen from the +x axis.
    void arc(const QPointF& center, double radius, double start, double end, int points,
             const Color& c, double width = 1.0, bool antialiased = false);
    void line(const QPointF& a, const QPointF& b, const Color& c, double width = 1.0,
              bool antialiased = false);
    void polyline(std::span<const QPointF> pts, const Color& c, double width = 1.0,
                  bool antialiased = false, bool closed = false);
    // A polyline with its joints, caps and closing as the stroke says. Corners share their
    // vertices, so a translucent stroke has no darker overlaps.
    void stroke(std::span<const QPointF> pts, const Color& c, const Stroke& style);
    // One colour over any simple polygon; antialiased, its edge fades over one unit centred
    // on the outline.
    void colored_polygon(std::span<const QPointF> pts, const Color& c, bool antialiased = false);
    void ellipse(const QPointF& center, double rx, double ry, const Color& c, bool filled = true,
                 double width = 1.0, bool antialiased = false);
    void texture(const TextureRef& tex, const QPointF& pos, const Color& modulate = {});
    void texture_rect(const TextureRef& tex, const QRectF& r, const Color& modulate = {},
                      bool flip_h = false, bool flip_v = false);
    void texture_rect_region(const TextureRef& tex, const QRectF& r, const QRectF& src,
                             const Color& modulate = {}, bool flip_h = false, bool flip_v = false);
    // Text with its baseline starting at pos; the outline is drawn under the letters.
    void string(const Font& font, const QPointF& pos, const QString& text, double size,
                const Color& color, int outline = 0, const Color& outline_color = {});

    // Lines of text from top_left (the top of the first line), laid out as a Label lays out
    // its text; returns the size the lines take.
    QSizeF multiline_string(const Font& font, const QPointF& top_left, const QString& text,
                            double size, const Color& color, const TextBox& box = {});

  private:
    void _strip(std::span<const QPointF> pts, const Color& c, double width, bool aa, bool closed);
    std::vector<Vertex> _verts;
    std::vector<std::uint32_t> _idx;
    std::vector<DrawCmd> _cmds;
    QTransform _xf;
    std::uint64_t _version = 0;
    float _x0 = 0, _y0 = 0, _x1 = 0, _y1 = 0;
    // Glyphs drawn here stay in the atlas while the list lives.
    std::vector<TextureRef> _held;
};

// Ear-clipping triangulation of a simple polygon; indices into pts.
std::vector<std::uint32_t> triangulate(std::span<const QPointF> pts);

}  // namespace tavu
