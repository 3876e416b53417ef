/*
 * Turns box styles into triangles and converts them to and from JSON. A flat box is built from
 * closed rings of points, each with the same point count, which are either filled from their
 * middle or joined in pairs to make borders, shadows and soft edges. Drawing first looks for a
 * cached shape of the same size and parameters, tessellates at the origin on a miss, and then adds
 * the result at the box's position. Loading picks a factory by the saved type name and lets the
 * new object read its own fields. The static buffers are shared by all boxes, so drawing must stay
 * on one thread.
 */
#include "style_box.hpp"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tavu {

namespace {

// Seeded with the built-in types on first use; registering an existing name replaces its factory.
QHash<QString, StyleBox::Factory>& registry() {
    static QHash<QString, StyleBox::Factory> map = {
        {"StyleBoxEmpty", [] { return std::make_shared<StyleBoxEmpty>(); }},
        {"StyleBoxFlat", [] { return std::make_shared<StyleBoxFlat>(); }},
        {"StyleBoxLine", [] { return std::make_shared<StyleBoxLine>(); }},
    };
    return map;
}

QJsonArray to_json4(const double (&v)[4]) {
    return {v[0], v[1], v[2], v[3]};
}

// Entries the array lacks keep their old value, and a value that is no array changes nothing.
void from_json4(const QJsonValue& j, double (&v)[4]) {
    const QJsonArray a = j.toArray();
    for (int i = 0; i < 4 && i < a.size(); ++i)
        v[i] = a[i].toDouble();
}

// Bounds the angle tables, so a step count passed to ring_angles must lie between 1 and this.
constexpr int kMaxDetail = 20;

// The cosines and sines of a ring's angles at n steps a corner: boxes are drawn by the
// hundred when a panel is built, and the angles never change.
const std::vector<std::pair<double, double>>& ring_angles(int n) {
    static std::array<std::vector<std::pair<double, double>>, kMaxDetail + 1> tables;
    auto& t = tables[size_t(n)];
    if (t.empty()) {
        for (int c = 0; c < 4; ++c) {
            // With y pointing down, pi is left and 1.5 pi is up, so corner 0 sweeps from the left
            // edge to the top edge. Each later corner starts a quarter turn further on.
            const double a0 = std::numbers::pi * (1.0 + 0.5 * c);
            for (int i = 0; i <= n; ++i) {
                const double a = a0 + std::numbers::pi / 2 * i / n;
                t.emplace_back(std::cos(a), std::sin(a));
            }
        }
    }
    return t;
}

// One ring of a rounded rectangle, clockwise from the top-left corner, with the same number of
// points for any radii so that rings can be joined point by point.
void ring(std::vector<QPointF>& pts, const QRectF& r, const double (&rx)[4], const double (&ry)[4],
          int n) {
    // Yields 4 * (n + 1) points, 28 for n = 6. A zero radius gives n + 1 points on the same spot
    // instead of fewer, which keeps rings joinable.
    pts.clear();
    const QPointF centers[4] = {
        {r.left() + rx[0], r.top() + ry[0]},
        {r.right() - rx[1], r.top() + ry[1]},
        {r.right() - rx[2], r.bottom() - ry[2]},
        {r.left() + rx[3], r.bottom() - ry[3]},
    };
    const auto& angles = ring_angles(n);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= n; ++i) {
            // Both ends of a corner are stored, hence n + 1 entries each: for n = 4, corner 2,
            // step 1 is entry 11.
            const auto [ca, sa] = angles[size_t(c * (n + 1) + i)];
            pts.push_back(centers[c] + QPointF(ca * rx[c], sa * ry[c]));
        }
    }
}

// Scratch space for the vertices of one piece; drawing never nests.
struct Scratch {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
};
Scratch& scratch() {
    // Each call empties the one shared buffer but keeps its capacity, so a reference from an
    // earlier call must no longer be in use.
    static Scratch s;
    s.v.clear();
    s.idx.clear();
    return s;
}

// Draws a fan around the average of the points, which fits because the rings are convex. A ring of
// 12 points gives 13 vertices and 12 triangles; the modulo closes the last one. The ring must not
// be empty, as the average divides by its size.
void fill_ring(DrawList& list, const std::vector<QPointF>& pts, const Color& c) {
    auto& [v, idx] = scratch();
    QPointF mid;
    for (const auto& p : pts)
        mid += p;
    mid /= double(pts.size());
    v.push_back({float(mid.x()), float(mid.y()), 0, 0, c});
    for (const auto& p : pts)
        v.push_back({float(p.x()), float(p.y()), 0, 0, c});
    const auto n = std::uint32_t(pts.size());
    for (std::uint32_t i = 0; i < n; ++i)
        idx.insert(idx.end(), {0u, 1 + i, 1 + (i + 1) % n});
    list.add(v, idx);
}

// Both rings need the same length and starting corner, since point i of one is tied to point i of
// the other. Differing colours blend across the band, which is how fades to transparent are made.
void join_rings(DrawList& list, const std::vector<QPointF>& a, const Color& ca,
                const std::vector<QPointF>& b, const Color& cb) {
    auto& [v, idx] = scratch();
    const auto n = std::uint32_t(a.size());
    for (const auto& p : a)
        v.push_back({float(p.x()), float(p.y()), 0, 0, ca});
    for (const auto& p : b)
        v.push_back({float(p.x()), float(p.y()), 0, 0, cb});
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = (i + 1) % n;
        // Two triangles per segment, with the second ring's points offset by n. For n = 12 and i =
        // 11, j wraps to 0, giving 11, 23, 12 and 11, 12, 0.
        idx.insert(idx.end(), {i, n + i, n + j, i, n + j, j});
    }
    list.add(v, idx);
}

}  // namespace

QJsonValue to_json(const Color& c) {
    return QJsonArray{c.r, c.g, c.b, c.a};
}

// Fewer than three components return the fallback whole; exactly three mean an opaque colour.
Color color_from_json(const QJsonValue& v, const Color& fallback) {
    const QJsonArray a = v.toArray();
    if (a.size() < 3) return fallback;
    return {float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble()),
            a.size() > 3 ? float(a[3].toDouble()) : 1.0f};
}

void StyleBox::register_type(const QString& name, Factory make) {
    registry().insert(name, std::move(make));
}

QJsonObject StyleBox::save() const {
    QJsonObject o = save_params();
    // Written after the subclass's fields, so these two keys win over the same keys from
    // save_params.
    o["type"] = type_name();
    o["content_margin"] = to_json4(content_margin);
    return o;
}

// Returns null for a type that is not registered. A registered factory must return a real object,
// as it is used unchecked.
std::shared_ptr<StyleBox> StyleBox::load(const QJsonObject& o) {
    auto it = registry().find(o["type"].toString());
    if (it == registry().end()) return nullptr;
    auto box = it.value()();
    from_json4(o["content_margin"], box->content_margin);
    box->load_params(o);
    return box;
}

// Compares the saved form, so a field left out of save_params does not count as a difference.
bool StyleBox::equals(const StyleBox& o) const {
    return save() == o.save();
}

// This is the cache key for draw: any field that _tessellate reads must be in it, or a changed box
// would keep its old shape. The values are positional and must follow the order of Params.
StyleBoxFlat::Params StyleBoxFlat::_params() const {
    Params p{bg_color,
             border_color,
             shadow_color,
             {border_width[0], border_width[1], border_width[2], border_width[3]},
             {corner_radius[0], corner_radius[1], corner_radius[2], corner_radius[3]},
             anti_aliasing_size,
             shadow_size,
             shadow_offset.x(),
             shadow_offset.y(),
             corner_detail,
             draw_center,
             anti_aliasing};
    return p;
}

QRectF StyleBoxFlat::opaque_rect(const QRectF& rect) const {
    // A translucent or missing centre covers nothing fully, so no opaque area is claimed.
    if (!draw_center || bg_color.a < 1) return {};
    // Inside the borders, and clear of the rounded corners' rows and their smoothed edge.
    const double aa = anti_aliasing ? anti_aliasing_size + 1 : 1;
    const double top = std::max({corner_radius[CORNER_TOP_LEFT], corner_radius[CORNER_TOP_RIGHT],
                                 border_width[SIDE_TOP]});
    const double bottom = std::max({corner_radius[CORNER_BOTTOM_LEFT],
                                    corner_radius[CORNER_BOTTOM_RIGHT], border_width[SIDE_BOTTOM]});
    // For a 100 by 40 box with radius 8, borders of 1 and a smoothing size of 1, aa is 2. The
    // sides lose 3 each and top and bottom 10 each, leaving 94 by 20.
    const QRectF r = rect.adjusted(border_width[SIDE_LEFT] + aa, top + aa,
                                   -border_width[SIDE_RIGHT] - aa, -bottom - aa);
    return r.isValid() ? r : QRectF();
}

void StyleBoxFlat::draw(DrawList& list, const QRectF& rect) const {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const Params p = _params();
    const QSizeF size = rect.size();
    const Shape* hit = nullptr;
    for (const Shape& s : _shapes) {
        // Width and height are compared as plain doubles because QSizeF's own == is approximate
        // and could accept a slightly different size.
        if (s.kept && s.size.width() == size.width() && s.size.height() == size.height() &&
            s.params == p) {
            hit = &s;
        }
    }
    if (!hit) {
        // Slots are reused in turn, so the oldest stored shape is replaced even if it was drawn
        // recently.
        Shape& s = _shapes[size_t(_next_shape)];
        _next_shape = (_next_shape + 1) % int(_shapes.size());
        DrawList at_origin;
        // Position is kept out of the shape, so moving a box, or drawing equal sizes in several
        // places, reuses one entry.
        _tessellate(at_origin, QRectF(QPointF(0, 0), size));
        s.kept = true;
        s.size = size;
        s.params = p;
        s.verts = at_origin.vertices();
        s.idx = at_origin.indices();
        hit = &s;
    }
    // A box with nothing visible is cached as an empty shape and stops here.
    if (hit->verts.empty()) return;
    // Untextured: the list gives the points the white of the page it is on.
    list.add(hit->verts, hit->idx, nullptr, rect.topLeft());
}

void StyleBoxFlat::_tessellate(DrawList& list, const QRectF& rect) const {
    // Half the shorter side is the largest radius at which neighbouring corners do not overlap: a
    // radius of 30 in a 100 by 20 box becomes 10.
    const double limit = std::min(rect.width(), rect.height()) / 2;
    double r[4];
    double rmax = 0;
    for (int i = 0; i < 4; ++i) {
        r[i] = std::clamp(corner_radius[i], 0.0, limit);
        rmax = std::max(rmax, r[i]);
    }
    // Steps grow with the largest radius up to twice corner_detail. With a detail of 8, radius 0
    // gives 2, radius 8 gives 6 and radius 40 gives 16.
    const int n = std::clamp(std::min(corner_detail * 2, int(rmax / 2) + 2), 2, kMaxDetail);
    // The rings of one box; drawing never nests, so they are kept between boxes.
    static std::vector<QPointF> outer, inner, halo;

    // Comes first so that the box covers it. The halo's radii grow by shadow_size along with its
    // rectangle, so the fade is equally wide around the corners.
    if (shadow_size > 0 && shadow_color.a > 0) {
        const QRectF s = rect.translated(shadow_offset);
        double gr[4];
        for (int i = 0; i < 4; ++i)
            gr[i] = r[i] + shadow_size;
        ring(inner, s, r, r, n);
        ring(halo, s.adjusted(-shadow_size, -shadow_size, shadow_size, shadow_size), gr, gr, n);
        fill_ring(list, inner, shadow_color);
        join_rings(list, inner, shadow_color, halo, shadow_color.with_alpha(0));
    }

    const bool has_border = std::any_of(std::begin(border_width), std::end(border_width),
                                        [](double w) { return w > 0; }) &&
                            border_color.a > 0;
    // Antialiased boxes keep their solid part half a pixel in and feather half a pixel out.
    const double aa = anti_aliasing ? anti_aliasing_size / 2 : 0.0;
    // A smoothing size of 1 gives aa = 0.5: the solid part ends half a unit inside the rectangle
    // and the fade half a unit outside, centred on the true edge.
    const QRectF solid = rect.adjusted(aa, aa, -aa, -aa);
    double rs[4];
    for (int i = 0; i < 4; ++i)
        rs[i] = std::max(0.0, r[i] - aa);
    ring(outer, solid, rs, rs, n);

    const double bl = border_width[SIDE_LEFT], bt = border_width[SIDE_TOP];
    const double br = border_width[SIDE_RIGHT], bb = border_width[SIDE_BOTTOM];
    const QRectF inner_rect = has_border ? solid.adjusted(bl, bt, -br, -bb) : solid;
    // Inner corners follow the outer ones, flattened by the borders beside them.
    const double side_x[4] = {bl, br, br, bl}, side_y[4] = {bt, bt, bb, bb};
    double irx[4], iry[4];
    for (int i = 0; i < 4; ++i) {
        // Each axis loses the border beside it, so uneven borders give elliptical corners. A
        // radius of 7.5 with a left border of 2 and a top border of 3 becomes 5.5 by 4.5.
        irx[i] = has_border ? std::max(0.0, rs[i] - side_x[i]) : rs[i];
        iry[i] = has_border ? std::max(0.0, rs[i] - side_y[i]) : rs[i];
    }
    // False when the borders use up the whole box; the border colour then fills the outer ring and
    // no centre is drawn.
    const bool inner_ok = inner_rect.width() > 0 && inner_rect.height() > 0;
    if (inner_ok) {
        ring(inner, inner_rect, irx, iry, n);
    } else {
        inner = outer;
    }

    // The centre stops at the border's inner edge, so a translucent border does not show the
    // background colour under it.
    if (draw_center && bg_color.a > 0 && inner_ok) fill_ring(list, inner, bg_color);
    if (has_border) {
        if (inner_ok) {
            join_rings(list, outer, border_color, inner, border_color);
        } else {
            fill_ring(list, outer, border_color);
        }
    }
    if (anti_aliasing) {
        // The feather continues whatever colour touches the outer ring: the border if there is
        // one, otherwise the centre, and then only if the centre is drawn.
        const Color edge = has_border ? border_color : bg_color;
        if (edge.a > 0 && (draw_center || has_border)) {
            double rf[4];
            for (int i = 0; i < 4; ++i)
                rf[i] = r[i] + aa;
            ring(halo, rect.adjusted(-aa, -aa, aa, aa), rf, rf, n);
            join_rings(list, outer, edge, halo, edge.with_alpha(0));
        }
    }
}

QJsonObject StyleBoxFlat::save_params() const {
    return {
        {"bg_color", to_json(bg_color)},
        {"draw_center", draw_center},
        {"border_color", to_json(border_color)},
        {"border_width", to_json4(border_width)},
        {"corner_radius", to_json4(corner_radius)},
        {"corner_detail", corner_detail},
        {"anti_aliasing", anti_aliasing},
        {"anti_aliasing_size", anti_aliasing_size},
        {"shadow_color", to_json(shadow_color)},
        {"shadow_size", shadow_size},
        {"shadow_offset", QJsonArray{shadow_offset.x(), shadow_offset.y()}},
    };
}

// Missing colours and unlisted side or corner values keep what the object has, while the other
// missing fields fall back to the fixed defaults given here.
void StyleBoxFlat::load_params(const QJsonObject& o) {
    bg_color = color_from_json(o["bg_color"], bg_color);
    draw_center = o["draw_center"].toBool(true);
    border_color = color_from_json(o["border_color"], border_color);
    from_json4(o["border_width"], border_width);
    from_json4(o["corner_radius"], corner_radius);
    corner_detail = o["corner_detail"].toInt(8);
    anti_aliasing = o["anti_aliasing"].toBool(true);
    anti_aliasing_size = o["anti_aliasing_size"].toDouble(1.0);
    shadow_color = color_from_json(o["shadow_color"], shadow_color);
    shadow_size = o["shadow_size"].toDouble();
    const QJsonArray off = o["shadow_offset"].toArray();
    // QJsonArray::at past the end gives an undefined value that reads as 0, so a missing offset
    // means none.
    shadow_offset = QPointF(off.at(0).toDouble(), off.at(1).toDouble());
}

// The line is centred across the box and runs its full length: thickness 3 in a height of 20
// covers 8.5 to 11.5. It is not clipped if thicker than the box.
void StyleBoxLine::draw(DrawList& list, const QRectF& r) const {
    if (vertical) {
        const double x = r.center().x() - thickness / 2;
        list.rect(QRectF(x, r.top(), thickness, r.height()), color);
    } else {
        const double y = r.center().y() - thickness / 2;
        list.rect(QRectF(r.left(), y, r.width(), thickness), color);
    }
}

QJsonObject StyleBoxLine::save_params() const {
    return {{"color", to_json(color)}, {"thickness", thickness}, {"vertical", vertical}};
}

// Without saved values the line is 1 thick and horizontal, and keeps its current colour.
void StyleBoxLine::load_params(const QJsonObject& o) {
    color = color_from_json(o["color"], color);
    thickness = o["thickness"].toDouble(1);
    vertical = o["vertical"].toBool();
}

}  // namespace tavu
