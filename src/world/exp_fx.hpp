#pragma once
// The effects kit of the expedition: small static helpers, the placeholder figure that stands
// in for missing art, ground drawings, and `Rows`, which spreads ground drawings over the map
// rows of a depth-sorted layer so that ground marks sort between standing objects. The
// animated effect nodes live in exp_fx_nodes.hpp. Everything is used as `ExpFx::Name`.

#include "core/json.hpp"
#include "engine/canvas_item.hpp"

#include <QPointF>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavu::ExpFx {

// The corners of an isometric tile around `center`: top, right, bottom, left.
std::array<QPointF, 4> iso_diamond(const QPointF& center, double scale = 1.0);
// True only for true and for numbers other than zero: server flags come as either.
bool truthy(const Json& v);
QString first_word(const QString& text);
// The translation of `key`, or `fallback` when there is none.
QString pretty(const QString& key, const QString& fallback);
// Text from other players as it may be drawn: control and bidi-override characters removed
// and at most `max_chars` characters kept (a surrogate pair is never split).
QString plain_text(const QString& text, int max_chars);

// One ground drawing. `t` names the kind ("poly", "line", "dots", "ring", "disc"); any other
// kind draws nothing. `tag` is the user's own mark and is never drawn.
struct GroundCmd {
    std::string t;
    std::vector<QPointF> pts;
    QPointF pos;
    Color col;
    std::optional<Color> edge, shadow;
    double ew = 2.0;
    double w = 3.0;
    double step = 14.0;
    double r = 2.5;
    int row = 0;
    std::string tag;
};

// Plain filled primitives for a draw list; shared by the ground drawings and the effects.
namespace Prim {
// A fan from the first point (one primitive up to four points).
void fill(DrawList& dl, std::span<const QPointF> pts, const Color& c);
// Quads `w` wide, each reaching 0.3 w past both of its ends; segments under 0.01 px skipped.
void line(DrawList& dl, std::span<const QPointF> pts, const Color& c, double w,
          bool closed = false);
// An octagon as three quads.
void disc(DrawList& dl, const QPointF& p, double r, const Color& c);
// Dots every `step` along the polyline, the spacing carried across corners.
std::vector<QPointF> dot_points(std::span<const QPointF> pts, double step);
// `n` points of a flat ellipse, starting on the +x axis.
std::vector<QPointF> ellipse(const QPointF& c, double rx, double ry, int n);
// The outline of a rectangle with rounded corners, clockwise from the top left.
std::vector<QPointF> rounded_rect(const QRectF& r, double radius, int per_corner = 6);
// A five-pointed star: ten points from straight up, every second one at 0.45 of the radius.
std::vector<QPointF> star(const QPointF& c, double radius);
}  // namespace Prim

class GroundFx : public Node2D {
    Q_OBJECT
  public:
    explicit GroundFx(const QString& name = {});
    std::vector<GroundCmd> cmds;
    // The commands are in the parent's coordinates.
    bool absolute = false;
    void clear();
    void _draw() override;
};

// Ground drawings spread over one row node per map row of `host`.
class Rows : public Node2D {
    Q_OBJECT
  public:
    explicit Rows(const QString& name = "Rows");
    ~Rows() override;
    std::vector<GroundCmd> cmds;
    Ref<Node> host;
    double bias = -0.5;
    MaterialRef row_material;

    void sync();
    void clear();
    int row_count() const;
    GroundFx* row_node(int row) const;

    void _process(double delta) override;

  protected:
    void _exit_tree() override;

  private:
    void _free_rows();
    std::map<int, Ref<GroundFx>> _rows;
    Color _mod;
};

// A plain figure standing on the node's origin where art is missing.
class Shape : public Node2D {
    Q_OBJECT
  public:
    explicit Shape(const QString& name = {});
    QString kind = "ball";
    Color color;
    double h = 40.0;
    double w = 30.0;
    Color dark() const;
    void _draw() override;
};

}  // namespace tavu::ExpFx
