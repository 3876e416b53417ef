/*
 * Turns shapes, strokes, images and text into one vertex buffer, one index buffer and a run of
 * commands, each a range of indices drawn from one texture page. The drawing methods build small
 * local meshes and hand them to add(), which applies the transform, maps texture coordinates into
 * the page, renumbers indices and extends the bounds. Outlines, lines and arcs go through
 * stroke(), which lays rows of points across the path and joins neighbouring rows with triangles.
 * Antialiasing is geometry: a one-unit band fading to zero alpha, centred on the true edge. Draw
 * order is call order, so a change of page starts a new command instead of joining an earlier one.
 */
#include "draw_list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tavu {

namespace {

// A quarter turn that takes +x to +y; the length is kept.
QPointF perp(const QPointF& d) {
    return {-d.y(), d.x()};
}

// Gives zero for a vector too short to have a direction, so callers get no NaN and can test the
// result by a dot product.
QPointF unit(const QPointF& d) {
    const double l = length(d);
    return l > 1e-9 ? d / l : QPointF(0, 0);
}

// Radius 10 gives 30 segments; radii below 5 stay at 24 and those from 108 up at 128.
int circle_segments(double r) {
    return std::clamp(int(r) + 20, 24, 128);
}

// Twice the signed area of triangle abc: positive when the turn at b goes from +x towards +y, zero
// when the points are in line.
double cross(const QPointF& a, const QPointF& b, const QPointF& c) {
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

// True when the three signs do not conflict, whichever way the triangle winds. A point on an edge
// or corner counts as inside.
bool inside_triangle(const QPointF& p, const QPointF& a, const QPointF& b, const QPointF& c) {
    const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

}  // namespace

// Ear clipping: finds a convex corner whose triangle holds no other remaining point, emits it,
// removes the corner and starts again. A simple outline of n points gives n - 2 triangles. The
// square (0,0) (10,0) (10,10) (0,10) loses corner 0 first as {3, 0, 1}, and {1, 2, 3} is left. The
// result indexes the caller's points, in either winding.
std::vector<std::uint32_t> triangulate(std::span<const QPointF> pts) {
    std::vector<std::uint32_t> out;
    const size_t n = pts.size();
    if (n < 3) return out;
    double area = 0;
    for (size_t i = 0; i < n; ++i) {
        const QPointF &a = pts[i], &b = pts[(i + 1) % n];
        // The sum is twice the signed area; only its sign is used, to walk the outline in the
        // positive direction.
        area += a.x() * b.y() - b.x() * a.y();
    }
    std::vector<std::uint32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = std::uint32_t(area > 0 ? i : n - 1 - i);
    // With positive area the winding makes convex corners have a positive cross product.
    size_t guard = 0;
    while (v.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        for (size_t i = 0; i < v.size(); ++i) {
            const size_t ip = (i + v.size() - 1) % v.size(), in = (i + 1) % v.size();
            const QPointF &a = pts[v[ip]], &b = pts[v[i]], &c = pts[v[in]];
            // Reflex corners and points in line with their neighbours are no ears; they may become
            // one once a neighbour is gone.
            if (cross(a, b, c) <= 0) continue;
            bool empty = true;
            for (size_t j = 0; j < v.size() && empty; ++j) {
                if (j == ip || j == i || j == in) continue;
                if (inside_triangle(pts[v[j]], a, b, c)) empty = false;
            }
            if (!empty) continue;
            out.insert(out.end(), {v[ip], v[i], v[in]});
            v.erase(v.begin() + std::ptrdiff_t(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // degenerate input: draw what could be cut
    }
    if (v.size() == 3) out.insert(out.end(), {v[0], v[1], v[2]});
    return out;
}

namespace {
// One counter serves all lists, so two lists filled separately do not end up with the same
// version. The first number given out is 1.
std::uint64_t next_version() {
    static std::uint64_t v = 0;
    return ++v;
}
}  // namespace

// The bounds are left stale on purpose of cost: bounds() checks for vertices first, and add()
// starts them afresh when the list is empty. The version moves on even if the list was already
// empty.
void DrawList::clear() {
    _verts.clear();
    _idx.clear();
    _cmds.clear();
    _held.clear();
    _xf = QTransform();
    _version = next_version();
}

QRectF DrawList::bounds() const {
    if (_verts.empty()) return {};
    return QRectF(QPointF(_x0, _y0), QPointF(_x1, _y1));
}

namespace {
// Room for `more`, growing by at least half, so that many small pieces copy little.
template <class T>
void grow(std::vector<T>& v, size_t more) {
    if (v.size() + more <= v.capacity()) return;
    v.reserve(std::max(v.size() + more, v.capacity() + v.capacity() / 2));
}
}  // namespace

// The path all geometry takes. Per vertex the order is shift, then the current transform, then the
// page's texture coordinates; the bounds therefore cover transformed positions. Indices count from
// 0 within `verts` and must stay below its size. Without vertices or indices nothing changes, not
// even the version.
void DrawList::add(std::span<const Vertex> verts, std::span<const std::uint32_t> idx,
                   const TextureRef& tex, QPointF shift) {
    if (verts.empty() || idx.empty()) return;
    _version = next_version();
    // Taken before the vertices go in: it is both the offset for the new indices and the sign of
    // an empty list.
    const auto base = std::uint32_t(_verts.size());
    const bool fresh = base == 0;
    const bool plain = _xf.isIdentity();
    const bool shifted = !shift.isNull();
    // Untextured shapes keep to the page in use when it has a white square.
    std::shared_ptr<TexturePage> page;
    QRectF uv;
    bool white = false;
    if (tex) {
        page = tex->page();
        uv = tex->uv();
    } else if (!_cmds.empty() && _cmds.back().page->white_uv().x() >= 0) {
        // Sharing the last command's page lets an untextured shape between images extend that
        // command. A negative white_uv marks a page without the white square.
        page = _cmds.back().page;
        white = true;
    } else {
        page = Atlas::shared().white()->page();
        white = true;
    }
    const QPointF w = page->white_uv();
    // Done before the span below is taken, since growing may move the buffer.
    grow(_verts, verts.size());
    grow(_idx, idx.size());
    // Copied as they are, then changed in place: resizing first would write every vertex twice.
    _verts.insert(_verts.end(), verts.begin(), verts.end());
    const std::span<Vertex> out(_verts.data() + base, verts.size());
    // Bounds in locals: the compiler cannot keep members in registers across the writes.
    constexpr float inf = std::numeric_limits<float>::infinity();
    float x0 = fresh ? inf : _x0, y0 = fresh ? inf : _y0;
    float x1 = fresh ? -inf : _x1, y1 = fresh ? -inf : _y1;
    const float wu = float(w.x()), wv = float(w.y());
    // The tests are template parameters, so each instance runs a loop without branches on them.
    // With a transform set, the shift is applied even when null, which only adds zero and saves
    // two instances.
    auto place = [&]<bool Shifted, bool Plain, bool White>() {
        for (Vertex& v : out) {
            if constexpr (Shifted) {
                v.x = float(double(v.x) + shift.x());
                v.y = float(double(v.y) + shift.y());
            }
            if constexpr (!Plain) {
                const QPointF p = _xf.map(QPointF(v.x, v.y));
                v.x = float(p.x());
                v.y = float(p.y());
            }
            if constexpr (White) {
                v.u = wu;
                v.v = wv;
            } else {
                // Incoming coordinates are fractions of the texture, mapped to its rectangle on
                // the page: with a rectangle starting at 0.25 and 0.5 wide, u = 0.5 becomes 0.5
                // and u = 1 becomes 0.75.
                v.u = float(uv.x() + double(v.u) * uv.width());
                v.v = float(uv.y() + double(v.v) * uv.height());
            }
            x0 = std::min(x0, v.x);
            y0 = std::min(y0, v.y);
            x1 = std::max(x1, v.x);
            y1 = std::max(y1, v.y);
        }
    };
    if (plain && white) {
        if (shifted) {
            place.template operator()<true, true, true>();
        } else {
            place.template operator()<false, true, true>();
        }
    } else if (plain) {
        if (shifted) {
            place.template operator()<true, true, false>();
        } else {
            place.template operator()<false, true, false>();
        }
    } else if (white) {
        place.template operator()<true, false, true>();
    } else {
        place.template operator()<true, false, false>();
    }
    _x0 = x0;
    _y0 = y0;
    _x1 = x1;
    _y1 = y1;
    if (_cmds.empty() || _cmds.back().page != page) {
        // Must come before the indices are appended, as the command starts at the current end of
        // the index buffer. Its count is added below, the same way as for a command being
        // extended.
        _cmds.push_back({page, std::uint32_t(_idx.size()), 0});
    }
    const size_t at = _idx.size();
    _idx.insert(_idx.end(), idx.begin(), idx.end());
    if (base != 0) {
        // With 4 vertices already present, a quad's 0 1 2 0 2 3 becomes 4 5 6 4 6 7.
        for (std::uint32_t& i : std::span(_idx.data() + at, idx.size()))
            i += base;
    }
    _cmds.back().count += std::uint32_t(idx.size());
}

// Each three points in turn make a triangle. Colours may be fewer than points: the last one
// repeats, so a single colour paints everything, and none gives the default colour. Points without
// a texture coordinate get (0, 0).
void DrawList::triangles(std::span<const QPointF> pts, std::span<const Color> colors,
                         std::span<const QPointF> uvs, const TextureRef& tex) {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    v.reserve(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const Color c = colors.empty() ? Color() : colors[std::min(i, colors.size() - 1)];
        const QPointF uv = i < uvs.size() ? uvs[i] : QPointF(0, 0);
        v.push_back({float(pts[i].x()), float(pts[i].y()), float(uv.x()), float(uv.y()), c});
        idx.push_back(std::uint32_t(i));
    }
    // Drops an unfinished triangle: 7 points give 6 indices. The seventh vertex is still stored
    // and counts towards the bounds.
    idx.resize(idx.size() - idx.size() % 3);
    add(v, idx, tex);
}

// Corners go round the outline, not in rows, since both triangles share the diagonal from p[0] to
// p[2].
void DrawList::quad(const QPointF (&p)[4], const Color (&c)[4], const QPointF (&uv)[4],
                    const TextureRef& tex) {
    Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = {float(p[i].x()), float(p[i].y()), float(uv[i].x()), float(uv[i].y()), c[i]};
    }
    static const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    add(v, idx, tex);
}

// Takes one outline, convex or not, in either winding, with colours and texture coordinates filled
// in as in triangles(). An outline that cannot be cut at all adds nothing.
void DrawList::polygon(std::span<const QPointF> pts, std::span<const Color> colors,
                       std::span<const QPointF> uvs, const TextureRef& tex) {
    if (pts.size() < 3) return;
    std::vector<Vertex> v;
    v.reserve(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const Color c = colors.empty() ? Color() : colors[std::min(i, colors.size() - 1)];
        const QPointF uv = i < uvs.size() ? uvs[i] : QPointF(0, 0);
        v.push_back({float(pts[i].x()), float(pts[i].y()), float(uv.x()), float(uv.y()), c});
    }
    const auto idx = triangulate(pts);
    add(v, idx, tex);
}

// A filled rectangle ignores `width` and `aa`. An outline is centred on the edge, so a width of 2
// reaches 1 unit outside the rectangle.
void DrawList::rect(const QRectF& r, const Color& c, bool filled, double width, bool aa) {
    if (filled) {
        const QPointF p[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        const Color cs[4] = {c, c, c, c};
        const QPointF uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        quad(p, cs, uv);
        return;
    }
    const QPointF p[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    _strip(p, c, width, aa, true);
}

// A filled disc is a fan with the centre as vertex 0, the ring as 1 to n and, when antialiased,
// the transparent ring as n + 1 to 2n. Radius 10 is solid to 9.5 and fades out at 10.5.
void DrawList::circle(const QPointF& center, double radius, const Color& c, bool filled,
                      double width, bool aa) {
    const int n = circle_segments(radius);
    std::vector<QPointF> ring(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring[size_t(i)] = center + QPointF(std::cos(a), std::sin(a)) * radius;
    }
    if (!filled) {
        _strip(ring, c, width, aa, true);
        return;
    }
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    v.push_back({float(center.x()), float(center.y()), 0, 0, c});
    // Antialiased discs are half a pixel smaller inside a one-pixel feather, so their edge
    // lands where the plain disc's would.
    const double inner = aa ? std::max(0.0, radius - 0.5) : radius;
    for (int i = 0; i < n; ++i) {
        // Back to a unit direction; the floor keeps radius 0 from dividing by zero, and all points
        // then fall on the centre.
        const QPointF d = (ring[size_t(i)] - center) / std::max(radius, 1e-9);
        const QPointF p = center + d * inner;
        v.push_back({float(p.x()), float(p.y()), 0, 0, c});
    }
    for (int i = 0; i < n; ++i) {
        // The modulo closes the fan: the last segment returns to vertex 1, not to the centre at 0.
        idx.insert(idx.end(), {0u, std::uint32_t(1 + i), std::uint32_t(1 + (i + 1) % n)});
    }
    if (aa) {
        const Color clear = c.with_alpha(0);
        for (int i = 0; i < n; ++i) {
            const QPointF d = (ring[size_t(i)] - center) / std::max(radius, 1e-9);
            const QPointF p = center + d * (radius + 0.5);
            v.push_back({float(p.x()), float(p.y()), 0, 0, clear});
        }
        for (int i = 0; i < n; ++i) {
            const auto a = std::uint32_t(1 + i), b = std::uint32_t(1 + (i + 1) % n);
            const auto oa = std::uint32_t(1 + n + i), ob = std::uint32_t(1 + n + (i + 1) % n);
            idx.insert(idx.end(), {a, oa, ob, a, ob, b});
        }
    }
    add(v, idx);
}

// Both end angles are included, in radians: 5 points from 0 to pi lie pi/4 apart. An `end` below
// `start` runs the other way.
void DrawList::arc(const QPointF& center, double radius, double start, double end, int points,
                   const Color& c, double width, bool aa) {
    // Two points are the least a line needs, and the division below needs points - 1 to be above
    // zero.
    points = std::max(points, 2);
    std::vector<QPointF> pts(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        const double a = start + (end - start) * i / (points - 1);
        pts[size_t(i)] = center + QPointF(std::cos(a), std::sin(a)) * radius;
    }
    _strip(pts, c, width, aa, false);
}

void DrawList::line(const QPointF& a, const QPointF& b, const Color& c, double width, bool aa) {
    const QPointF p[2] = {a, b};
    _strip(p, c, width, aa, false);
}

void DrawList::polyline(std::span<const QPointF> pts, const Color& c, double width, bool aa,
                        bool closed) {
    _strip(pts, c, width, aa, closed);
}

// Joint, cap and miter limit stay at the defaults of Stroke; callers who want others use stroke()
// directly.
void DrawList::_strip(std::span<const QPointF> in, const Color& c, double width, bool aa,
                      bool closed) {
    Stroke st;
    st.width = width;
    st.antialiased = aa;
    st.closed = closed;
    stroke(in, c, st);
}

namespace {

// One cross-section of a stroke: its left edge at p + l × half-width and its right edge at
// p + r × half-width, so a feather one unit further out stays parallel to the edge.
struct Row {
    // Both offsets are factors of the half-width, not unit vectors: at a mitred right angle they
    // are about 1.414 long, which keeps the edges of both segments at the full distance.
    QPointF p, l, r;
};

QPointF rotated(const QPointF& v, double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

double dot(const QPointF& a, const QPointF& b) {
    return a.x() * b.x() + a.y() * b.y();
}

double cross2(const QPointF& a, const QPointF& b) {
    return a.x() * b.y() - a.y() * b.x();
}

// Steps of a round joint or cap: short enough that the polygon strays under 0.05 units from
// the true arc.
int arc_steps(double angle, double half) {
    // The floor avoids dividing by zero and keeps the arccosine's argument at 0 or above.
    const double r = std::max(half, 0.05);
    // A chord of angle s strays r × (1 - cos(s / 2)) from its arc, solved here for 0.05.
    // Half-width 5 gives steps of about 0.28, so a quarter turn takes 6; thin strokes stop at 0.5
    // radians, which makes 4.
    const double step = std::min(0.5, 2 * std::acos(std::max(0.0, 1 - 0.05 / r)));
    // At least 1, because callers divide by the count.
    return std::clamp(int(std::ceil(std::abs(angle) / step)), 1, 64);
}

// The rows of a joint where the direction turns from d0 to d1.
void joint_rows(std::vector<Row>& rows, const QPointF& p, const QPointF& d0, const QPointF& d1,
                double len0, double len1, double half, const Stroke& st) {
    const QPointF n0 = perp(d0), n1 = perp(d1);
    const double turn = cross2(d0, d1), along = dot(d0, d1);
    // Straight on needs a single row. A full reversal also has no cross product, so the sign of
    // the dot product tells them apart.
    if (std::abs(turn) < 1e-9 && along > 0) {
        rows.push_back({p, n0, -n0});
        return;
    }
    const QPointF mid = unit(n0 + n1);
    const double cos_half = dot(mid, n1);
    const double miter = cos_half > 1e-6 ? 1 / cos_half : 1e6;
    // The inner corner meets where both edges cross, but never further back than the shorter
    // segment reaches, or it would fold over its neighbours.
    const double inner_len = std::min(miter, std::max(1.0, std::min(len0, len1) / half));
    // A negative cross product means the path bends away from the n side, which makes that side
    // the outer one.
    const bool left_outer = turn < 0;
    const QPointF inner = (left_outer ? -mid : mid) * inner_len;
    const QPointF o0 = left_outer ? n0 : -n0, o1 = left_outer ? n1 : -n1;
    // Each row of the joint repeats the same inner point, so several rows open as a fan around it.
    // The outer point goes to l or r by side, which keeps the columns of neighbouring rows
    // matched.
    auto push = [&](const QPointF& outer) {
        rows.push_back(left_outer ? Row{p, outer, inner} : Row{p, inner, outer});
    };
    if (st.joint == LineJoint::Miter && miter <= st.miter_limit) {
        push((left_outer ? mid : -mid) * miter);
    } else if (st.joint == LineJoint::Round) {
        // The signed angle from one outer normal to the other, so the fan sweeps the short way
        // round. Both ends are included and meet the straight edges exactly.
        const double angle = std::atan2(cross2(o0, o1), dot(o0, o1));
        const int k = arc_steps(angle, half);
        for (int i = 0; i <= k; ++i)
            push(rotated(o0, angle * i / k));
    } else {
        // Two rows cut the corner flat. This serves bevel joints and also miters over the limit.
        push(o0);
        push(o1);
    }
}

// The rows of a cap at p facing away along -d (the start) or d (the end); a square cap reaches
// half the stroke's width beyond the point.
void cap_rows(std::vector<Row>& rows, const QPointF& p, const QPointF& d, bool start, double half,
              const Stroke& st) {
    // Rows must follow the path's direction, so a start cap runs from its tip to full width and an
    // end cap from full width to its tip.
    const QPointF n = perp(d);
    if (st.cap == LineCap::Round) {
        const int k = arc_steps(std::numbers::pi / 2, half);
        for (int i = 0; i <= k; ++i) {
            // At angle 0 both edges meet at the tip, at pi/2 they stand at full width on either
            // side of p. Because the offsets scale with the distance, the feather follows the cap
            // round its tip.
            const double a = std::numbers::pi / 2 * (start ? i : k - i) / k;
            const QPointF back = (start ? -d : d) * std::cos(a);
            rows.push_back({p, back + n * std::sin(a), back - n * std::sin(a)});
        }
        return;
    }
    const QPointF at = st.cap == LineCap::Square ? p + (start ? -d : d) * half : p;
    rows.push_back({at, n, -n});
}

}  // namespace

// Builds the rows for caps and joints first, then turns each row into 2 vertices, or 4 with
// antialiasing, and joins neighbouring rows. Fewer than two distinct points draw nothing.
void DrawList::stroke(std::span<const QPointF> in, const Color& c, const Stroke& st) {
    // Repeated points would give no direction; drop them.
    std::vector<QPointF> pts;
    for (const auto& p : in) {
        if (pts.empty() || length(p - pts.back()) > 1e-6) pts.push_back(p);
    }
    const bool closed = st.closed && pts.size() > 2;
    // A closed outline may repeat its first point at the end; the closing segment would then have
    // no length and no direction.
    if (closed && length(pts.front() - pts.back()) <= 1e-6) pts.pop_back();
    const size_t n = pts.size();
    if (n < 2) return;
    // Thinner strokes are widened to 1 unit instead of vanishing.
    const double width = std::max(st.width, 1.0);
    const bool aa = st.antialiased;
    // Solid half-width. For width 4 it is 1.5 and the feather ends at 2.5, so the fade is half way
    // at 2, the true edge. For width 1 it is 0 and only the two feathers remain.
    const double half = aa ? std::max(0.0, width / 2 - 0.5) : width / 2;
    // joint_rows() divides segment lengths by this, so it must not be 0 as `half` is for a thin
    // antialiased line.
    const double reach = std::max(half, 0.5);

    std::vector<Row> rows;
    // Segment s runs from point s to the next, wrapping at the end. An open path has no segment n
    // - 1, which is why the last cap asks for i - 1.
    auto dir = [&](size_t s) { return unit(pts[(s + 1) % n] - pts[s]); };
    auto seg_len = [&](size_t s) { return length(pts[(s + 1) % n] - pts[s]); };
    for (size_t i = 0; i < n; ++i) {
        if (!closed && i == 0) {
            cap_rows(rows, pts[0], dir(0), true, width / 2, st);
        } else if (!closed && i == n - 1) {
            cap_rows(rows, pts[i], dir(i - 1), false, width / 2, st);
        } else {
            const size_t prev = (i + n - 1) % n;
            joint_rows(rows, pts[i], dir(prev), dir(i), seg_len(prev), seg_len(i), reach, st);
        }
    }

    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    const Color clear = c.with_alpha(0);
    const int cols = aa ? 4 : 2;
    for (const Row& r : rows) {
        auto put = [&](const QPointF& q, const Color& col) {
            v.push_back({float(q.x()), float(q.y()), 0, 0, col});
        };
        if (aa) {
            // Columns run across the stroke: clear, solid, solid, clear. The index loop below
            // relies on this order being the same in each row.
            put(r.p + r.l * (half + 1), clear);
            put(r.p + r.l * half, c);
            put(r.p + r.r * half, c);
            put(r.p + r.r * (half + 1), clear);
        } else {
            put(r.p + r.l * half, c);
            put(r.p + r.r * half, c);
        }
    }
    const size_t nrows = rows.size();
    // Open paths have one band fewer than rows; a closed one also joins the last row to the first.
    // Two caps give at least two rows, so the subtraction cannot wrap.
    const size_t bands = closed ? nrows : nrows - 1;
    for (size_t s = 0; s < bands; ++s) {
        const auto a = std::uint32_t(s * size_t(cols)),
                   b = std::uint32_t(((s + 1) % nrows) * size_t(cols));
        for (int k = 0; k + 1 < cols; ++k) {
            const auto k0 = std::uint32_t(k), k1 = std::uint32_t(k + 1);
            idx.insert(idx.end(), {a + k0, b + k0, b + k1, a + k0, b + k1, a + k1});
        }
    }
    add(v, idx);
}

// With antialiasing the outline is moved half a unit inwards for the solid part and half a unit
// outwards for the transparent rim. Plain drawing, and outlines of fewer than 3 points, go to
// polygon().
void DrawList::colored_polygon(std::span<const QPointF> pts, const Color& c, bool antialiased) {
    const Color cs[1] = {c};
    if (!antialiased || pts.size() < 3) {
        polygon(pts, cs);
        return;
    }
    double area = 0;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const QPointF &a = pts[i], &b = pts[(i + 1) % n];
        area += a.x() * b.y() - b.x() * a.y();
    }
    // Outward normals: the left of each edge for a clockwise-on-screen outline, else the right.
    const double side = area > 0 ? -1 : 1;
    std::vector<QPointF> inner(n), outer(n);
    for (size_t i = 0; i < n; ++i) {
        const QPointF d0 = unit(pts[i] - pts[(i + n - 1) % n]),
                      d1 = unit(pts[(i + 1) % n] - pts[i]);
        const QPointF mid = unit(perp(d0) + perp(d1));
        const double cos_half = dot(mid, perp(d1));
        // Lengthened at corners so that both edges move by the full distance, but at most to 2 so
        // that sharp points grow no long spikes. For a 10 × 10 square at the origin, the corner
        // (0, 0) gets (-1, -1), so the inner point is (0.5, 0.5) and the outer (-0.5, -0.5).
        const QPointF out = mid * side * std::min(2.0, cos_half > 1e-6 ? 1 / cos_half : 2.0);
        inner[i] = pts[i] - out * 0.5;
        outer[i] = pts[i] + out * 0.5;
    }
    std::vector<Vertex> v;
    for (const QPointF& p : inner)
        v.push_back({float(p.x()), float(p.y()), 0, 0, c});
    const Color clear = c.with_alpha(0);
    for (const QPointF& p : outer)
        v.push_back({float(p.x()), float(p.y()), 0, 0, clear});
    // The inner points are the first n vertices, so the triangulation's indices hold without an
    // offset; the rim's start at n.
    std::vector<std::uint32_t> idx = triangulate(inner);
    for (size_t i = 0; i < n; ++i) {
        const auto a = std::uint32_t(i), b = std::uint32_t((i + 1) % n);
        const auto oa = std::uint32_t(n + i), ob = std::uint32_t(n + (i + 1) % n);
        idx.insert(idx.end(), {a, oa, ob, a, ob, b});
    }
    add(v, idx);
}

// The larger radius sets the segment count, so a flat ellipse stays smooth along its long side.
void DrawList::ellipse(const QPointF& center, double rx, double ry, const Color& c, bool filled,
                       double width, bool aa) {
    const int n = circle_segments(std::max(rx, ry));
    // Adds the same amount to both radii and stops at zero, so a very thin ellipse collapses to a
    // line instead of turning inside out.
    auto ring = [&](double grow) {
        std::vector<QPointF> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            out[size_t(i)] = center + QPointF(std::cos(a) * std::max(0.0, rx + grow),
                                              std::sin(a) * std::max(0.0, ry + grow));
        }
        return out;
    };
    if (!filled) {
        Stroke st;
        st.width = width;
        st.antialiased = aa;
        st.closed = true;
        stroke(ring(0), c, st);
        return;
    }
    // A fan from the centre; antialiased, it stops half a unit short inside a one-unit feather.
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    v.push_back({float(center.x()), float(center.y()), 0, 0, c});
    for (const QPointF& p : ring(aa ? -0.5 : 0))
        v.push_back({float(p.x()), float(p.y()), 0, 0, c});
    for (int i = 0; i < n; ++i)
        idx.insert(idx.end(), {0u, std::uint32_t(1 + i), std::uint32_t(1 + (i + 1) % n)});
    if (aa) {
        for (const QPointF& p : ring(0.5))
            v.push_back({float(p.x()), float(p.y()), 0, 0, c.with_alpha(0)});
        for (int i = 0; i < n; ++i) {
            const auto a = std::uint32_t(1 + i), b = std::uint32_t(1 + (i + 1) % n);
            const auto oa = std::uint32_t(1 + n + i), ob = std::uint32_t(1 + n + (i + 1) % n);
            idx.insert(idx.end(), {a, oa, ob, a, ob, b});
        }
    }
    add(v, idx);
}

void DrawList::texture(const TextureRef& tex, const QPointF& pos, const Color& modulate) {
    if (!tex) return;
    texture_rect(tex, QRectF(pos, tex->size()), modulate);
}

// The whole texture stretched over `r`; flips swap the texture coordinates and leave the rectangle
// alone.
void DrawList::texture_rect(const TextureRef& tex, const QRectF& r, const Color& modulate,
                            bool flip_h, bool flip_v) {
    if (!tex) return;
    texture_rect_region(tex, r, QRectF(QPointF(0, 0), tex->size()), modulate, flip_h, flip_v);
}

// `src` is in the texture's own pixels: x from 16 to 32 in a texture 64 wide gives u from 0.25 to
// 0.5. Nothing clamps it, so a region past the edge reads whatever lies beside the texture on its
// page.
void DrawList::texture_rect_region(const TextureRef& tex, const QRectF& r, const QRectF& src,
                                   const Color& modulate, bool flip_h, bool flip_v) {
    // An empty texture would divide by zero below.
    if (!tex || tex->size().isEmpty()) return;
    double u0 = src.left() / tex->width(), u1 = src.right() / tex->width();
    double v0 = src.top() / tex->height(), v1 = src.bottom() / tex->height();
    if (flip_h) std::swap(u0, u1);
    if (flip_v) std::swap(v0, v1);
    const QPointF p[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const Color c[4] = {modulate, modulate, modulate, modulate};
    const QPointF uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    quad(p, c, uv, tex);
}

// Draws one line as a quad per glyph, with the glyph rectangles taken relative to `pos`. An
// outline whose colour is fully transparent is not asked for at all.
void DrawList::string(const Font& font, const QPointF& pos, const QString& text, double size,
                      const Color& color, int outline, const Color& outline_color) {
    if (text.isEmpty()) return;
    // Kept between calls to save allocations, one per thread.
    thread_local std::vector<TextCache::PlacedGlyph> glyphs;
    TextCache::glyphs(font, size, text, outline_color.a > 0 ? outline : 0, glyphs);
    for (const auto& g : glyphs) {
        // Commands refer to pages only, so the list itself keeps the glyph textures until clear().
        // Just runs of the same texture are merged; one may be kept more than once.
        if (_held.empty() || _held.back() != g.texture) _held.push_back(g.texture);
        // Colour glyphs keep their own colours; only a fade reaches them.
        const Color c = g.outline ? outline_color : g.colour ? Color(1, 1, 1, color.a) : color;
        texture_rect(g.texture, g.rect.translated(pos), c);
    }
    // Leaves no glyph entries behind in the buffer while it waits for the next call.
    glyphs.clear();
}

// Returns the size of the laid-out text: the widest line by the full height. Without a positive
// box width there is no wrapping, and alignment has no effect.
QSizeF DrawList::multiline_string(const Font& font, const QPointF& top_left, const QString& text,
                                  double size, const Color& color, const TextBox& box) {
    if (text.isEmpty()) return {};
    const QStringList lines =
        font.lay_out(text, size, box.width, box.wrap && box.width > 0, box.max_lines);
    const double lh = font.height(size), ascent = font.ascent(size);
    double widest = 0, y = top_left.y();
    for (const QString& l : lines) {
        const double w = font.string_width(l, size);
        widest = std::max(widest, w);
        double x = top_left.x();
        if (box.width > 0 && box.align == HAlign::Center) x += std::floor((box.width - w) / 2);
        if (box.width > 0 && box.align == HAlign::Right) x += box.width - w;
        // string() is given the line's baseline, hence the ascent added to its top.
        string(font, QPointF(x, y + ascent), l, size, color, box.outline, box.outline_color);
        y += lh + box.line_spacing;
    }
    const double n = double(lines.size());
    // Spacing counts between lines only: 3 lines of height 20 with spacing 4 make 68.
    return {widest, n * lh + (n - 1) * box.line_spacing};
}

}  // namespace tavu
