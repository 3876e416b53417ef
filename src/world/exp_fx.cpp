/*
 * Draws flat vector effects and figures, and tidies text for display. The Prim functions reduce
 * outlines, lines and dots to triangles in a draw list, and the nodes build on them: GroundFx
 * replays a list of commands, and Shape draws one figure chosen by its kind. Rows splits its
 * commands by row among GroundFx nodes placed under a host, so that each row can sort there by its
 * height on screen. Its owner fills the command list and then calls sync; clear empties both the
 * list and the rows.
 */
#include "world/exp_fx.hpp"

#include "services/locale.hpp"
#include "ui/kit/pal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavu::ExpFx {

namespace {

constexpr double TAU = 2 * std::numbers::pi;

// Embeddings, overrides, isolates and direction marks, which can reorder the text around them.
// Unicode classes them as format characters, so a test for control characters alone would let them
// through.
bool is_bidi_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

}  // namespace

// Corners in the order top, right, bottom, left; scale 1 gives a diamond 128 wide and 64 high.
std::array<QPointF, 4> iso_diamond(const QPointF& center, double scale) {
    return {center + QPointF(0, -32) * scale, center + QPointF(64, 0) * scale,
            center + QPointF(0, 32) * scale, center + QPointF(-64, 0) * scale};
}

bool truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    // Strings, arrays, objects and null count as false, even the text "true".
    return false;
}

QString first_word(const QString& text) {
    const QString s = text.trimmed();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // The mark itself is left out: "Land, ho" gives "Land". Text that opens with a mark gives
        // an empty string, and text without one comes back whole.
        if (c == ' ' || c == '.' || c == '!' || c == ',' || c == ':') return s.left(i);
        // Languages written without spaces end their first word at full-width marks.
        if (c == QChar(0x3000) || c == QChar(0x3001) || c == QChar(0x3002) ||
            c == QChar(0xFF01) || c == QChar(0xFF0C) || c == QChar(0xFF1A)) {
            return s.left(i);
        }
    }
    return s;
}

QString pretty(const QString& key, const QString& fallback) {
    const std::optional<QString> t = Locale::find(key);
    // An empty translation is treated like a missing one.
    return t && !t->isEmpty() ? *t : fallback;
}

// The limit counts code points rather than UTF-16 units, so a character stored as a surrogate pair
// costs one and is never cut in half. Dropped characters cost nothing; line feeds and tabs are
// among them.
QString plain_text(const QString& text, int max_chars) {
    QString out;
    int kept = 0;
    for (qsizetype i = 0; i < text.size() && kept < max_chars; ++i) {
        char32_t c = text[i].unicode();
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        } else if (text[i].isSurrogate()) {
            continue;  // half a pair is no character
        }
        const bool control = QChar::category(c) == QChar::Other_Control;
        if (!control && !is_bidi_control(c)) {
            out += text.mid(i, len);
            ++kept;
        }
        // Steps over the second half of a pair; the loop adds the other one.
        i += len - 1;
    }
    return out;
}

namespace Prim {

// A fan of triangles from the first point, (0, 1, 2), (0, 2, 3) and so on, so five points give
// three triangles. It fills convex outlines exactly. Every vertex has the same texture coordinate,
// which leaves the colour flat.
void fill(DrawList& dl, std::span<const QPointF> pts, const Color& c) {
    if (pts.size() < 3) return;
    std::vector<Vertex> v;
    v.reserve(pts.size());
    for (const QPointF& p : pts)
        v.push_back({float(p.x()), float(p.y()), 0.5f, 0.5f, c});
    std::vector<std::uint32_t> idx;
    idx.reserve((pts.size() - 2) * 3);
    for (std::uint32_t k = 1; k + 1 < std::uint32_t(pts.size()); ++k)
        idx.insert(idx.end(), {0, k, k + 1});
    dl.add(v, idx);
}

void line(DrawList& dl, std::span<const QPointF> pts, const Color& c, double w, bool closed) {
    const size_t n = pts.size();
    if (n < 2) return;
    const size_t segs = closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) {
        const QPointF a = pts[i], b = pts[(i + 1) % n];
        const QPointF d = b - a;
        const double len = std::hypot(d.x(), d.y());
        // Points that nearly coincide have no usable direction, and dividing by their distance
        // could divide by zero.
        if (len < 0.01) continue;
        const QPointF u = d / len;
        const QPointF nrm = QPointF(-u.y(), u.x()) * (w / 2);
        // Each segment is its own quad, lengthened at both ends by 0.3 of the width so that
        // neighbours overlap at a bend instead of leaving a gap. A width of 10 adds 3 at each end.
        const QPointF a2 = a - u * (0.3 * w), b2 = b + u * (0.3 * w);
        const QPointF q[4] = {a2 + nrm, b2 + nrm, b2 - nrm, a2 - nrm};
        fill(dl, q, c);
    }
}

void disc(DrawList& dl, const QPointF& p, double r, const Color& c) {
    QPointF k[8];
    for (int i = 0; i < 8; ++i) {
        // The half step of 22.5 degrees turns the octagon so that flat sides face up, down, left
        // and right.
        const double a = (22.5 + 45.0 * i) * std::numbers::pi / 180;
        k[i] = p + QPointF(std::cos(a), std::sin(a)) * r;
    }
    const QPointF q0[4] = {k[0], k[1], k[2], k[3]};
    // The middle band between two caps. The three quads share edges without overlapping, so a
    // translucent colour stays even.
    const QPointF q1[4] = {k[0], k[3], k[4], k[7]};
    const QPointF q2[4] = {k[4], k[5], k[6], k[7]};
    fill(dl, q0, c);
    fill(dl, q1, c);
    fill(dl, q2, c);
}

std::vector<QPointF> dot_points(std::span<const QPointF> pts, double step) {
    std::vector<QPointF> out;
    // Written as a negation so that a NaN step is refused too; a zero step would never leave the
    // inner loop.
    if (pts.size() < 2 || !(step > 0)) return out;
    // The first dot lies one step in, not on the start point.
    double to_next = step;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const QPointF a = pts[i], b = pts[i + 1];
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (len < 0.01) continue;
        double at = to_next;
        // The tolerance keeps a dot that rounding puts just past the end of its segment.
        while (at <= len + 1e-9) {
            out.push_back(a + (b - a) * (at / len));
            at += step;
        }
        // Carries the remaining distance round the corner, so spacing follows the path. Two
        // segments of 10 with a step of 4 put dots at 4 and 8 on the first, then, with 2 left
        // over, at 2, 6 and 10 on the second.
        to_next = at - len;
    }
    return out;
}

std::vector<QPointF> ellipse(const QPointF& c, double rx, double ry, int n) {
    std::vector<QPointF> out;
    out.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        // The end does not repeat the first point, so an outline has to be drawn closed.
        const double a = TAU * i / n;
        out.push_back(c + QPointF(std::cos(a) * rx, std::sin(a) * ry));
    }
    return out;
}

std::vector<QPointF> rounded_rect(const QRectF& r, double radius, int per_corner) {
    // A radius over half the shorter side would make the corner arcs cross, so it is cut to that
    // half.
    const double k = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    const QPointF centres[4] = {{r.left() + k, r.top() + k},
                                {r.right() - k, r.top() + k},
                                {r.right() - k, r.bottom() - k},
                                {r.left() + k, r.bottom() - k}};
    std::vector<QPointF> out;
    const int n = std::max(per_corner, 1);
    for (int c = 0; c < 4; ++c) {
        // Each arc starts where the previous one points: the top left runs from facing left to
        // facing up, and the rest follow clockwise on screen. Both ends are included, so
        // per_corner = 3 gives 16 points.
        const double a0 = std::numbers::pi * (1.0 + 0.5 * c);
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + std::numbers::pi / 2 * i / n;
            out.push_back(centres[c] + QPointF(std::cos(a), std::sin(a)) * k);
        }
    }
    return out;
}

std::vector<QPointF> star(const QPointF& c, double radius) {
    std::vector<QPointF> out;
    for (int i = 0; i < 10; ++i) {
        const double a = (-90.0 + 36.0 * i) * std::numbers::pi / 180;
        // Tips and notches alternate, starting with a tip that points straight up.
        const double r = i % 2 == 0 ? radius : 0.45 * radius;
        out.push_back(c + QPointF(std::cos(a), std::sin(a)) * r);
    }
    return out;
}

}  // namespace Prim

GroundFx::GroundFx(const QString& name) : Node2D(name) {}

void GroundFx::clear() {
    cmds.clear();
    queue_redraw();
}

void GroundFx::_draw() {
    DrawList& dl = canvas();
    // Cancels the node's own position, so commands given in the parent's coordinates land where
    // they say while the position serves only for sorting.
    if (absolute) dl.set_transform(QTransform::fromTranslate(-position().x(), -position().y()));
    for (const GroundCmd& c : cmds) {
        if (c.t == "poly") {
            // Without this test, an outline of two points would still get its edge drawn.
            if (c.pts.size() < 3) continue;
            Prim::fill(dl, c.pts, c.col);
            if (c.edge) Prim::line(dl, c.pts, *c.edge, c.ew, true);
        } else if (c.t == "line") {
            Prim::line(dl, c.pts, c.col, c.w);
        } else if (c.t == "dots") {
            for (const QPointF& p : Prim::dot_points(c.pts, c.step)) {
                if (c.shadow) Prim::disc(dl, p, c.r + 1.8, *c.shadow);
                Prim::disc(dl, p, c.r, c.col);
            }
        } else if (c.t == "ring") {
            Prim::line(dl, Prim::ellipse(c.pos, c.r, c.r, 28), c.col, c.w, true);
        } else if (c.t == "disc") {
            Prim::disc(dl, c.pos, c.r, c.col);
        }
    }
    // Resets the offset so that nothing recorded later in this list inherits it.
    dl.set_transform({});
}

Rows::Rows(const QString& name) : Node2D(name) {
    set_process(true);
}

// The row nodes are the host's children, so they would outlive this node unless dropped here.
Rows::~Rows() {
    _free_rows();
}

GroundFx* Rows::row_node(int row) const {
    auto it = _rows.find(row);
    return it == _rows.end() ? nullptr : it->second.data();
}

int Rows::row_count() const {
    int n = 0;
    for (const auto& [row, ref] : _rows)
        n += ref && !ref->is_queued_for_deletion() ? 1 : 0;
    return n;
}

namespace {

// Takes the node out of its parent at once, so it stops drawing, and leaves its deletion for
// later.
void drop_row(Ref<GroundFx>& ref) {
    if (GroundFx* g = ref.data()) {
        if (Node* p = g->parent()) p->remove_child(g);
        g->queue_free();
    }
    ref.clear();
}

}  // namespace

void Rows::sync() {
    std::map<int, std::vector<GroundCmd>> by_row;
    std::vector<int> order;
    for (const GroundCmd& c : cmds) {
        auto [it, fresh] = by_row.try_emplace(c.row);
        if (fresh) order.push_back(c.row);
        // Commands are copied in list order, so within a row later ones still draw over earlier
        // ones, and the owner's list stays intact for another sync.
        it->second.push_back(c);
    }
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (!by_row.contains(it->first)) {
            drop_row(it->second);
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    Node* h = host.data();
    // Rows no longer wanted are already gone by now; without a host no new ones can be made.
    if (!h) return;
    for (int row : order) {
        Ref<GroundFx>& ref = _rows[row];
        if (!ref || ref->is_queued_for_deletion()) {
            auto* g = new GroundFx(name() + "Row" + QString::number(row));
            g->absolute = true;
            // Level with the centres of the cells whose x + y equals the row, so row 3 with no
            // bias lies at 128. Position and material are set only on creation, so a later change
            // of bias does not move a row that is kept.
            g->set_position(QPointF(0, 32 + 32.0 * row + bias));
            g->material = row_material;
            g->set_modulate(modulate());
            h->add_child(g);
            ref = g;
        }
        ref->cmds = std::move(by_row[row]);
        ref->queue_redraw();
    }
    _mod = modulate();
}

void Rows::clear() {
    cmds.clear();
    sync();
}

void Rows::_process(double) {
    // The rows hang under the host, so this node's colour does not reach them by inheritance and
    // is passed on when it differs from the last one seen.
    if (modulate() == _mod) return;
    _mod = modulate();
    for (auto& [row, ref] : _rows) {
        if (ref) ref->set_modulate(_mod);
    }
}

void Rows::_exit_tree() {
    // Leaving the tree does not take the host's children along, so the rows are dropped first.
    _free_rows();
    Node2D::_exit_tree();
}

void Rows::_free_rows() {
    for (auto& [row, ref] : _rows)
        drop_row(ref);
    _rows.clear();
}

Shape::Shape(const QString& name) : Node2D(name) {}

Color Shape::dark() const {
    return Pal::darkened(color, 0.45);
}

void Shape::_draw() {
    DrawList& dl = canvas();
    const Color shade = dark();
    if (kind == "box") {
        // The origin is the middle of the foot: y = 0 is the ground and the figure rises to -h.
        const QPointF r[4] = {{-w / 2, -h}, {w / 2, -h}, {w / 2, 0}, {-w / 2, 0}};
        Prim::fill(dl, r, color);
        Prim::line(dl, r, shade, 2, true);
    } else if (kind == "ring") {
        Prim::line(dl, Prim::ellipse({}, w, w, 32), color, 3, true);
    } else if (kind == "hole") {
        // Half as high as wide, the same proportion as a ground diamond, so the hole appears to
        // lie flat.
        const auto pts = Prim::ellipse({}, 0.6 * w, 0.3 * w, 20);
        Prim::fill(dl, pts, Color(0.28f, 0.19f, 0.1f, 0.95f));
        Prim::line(dl, pts, Color(0.55f, 0.42f, 0.24f), 3, true);
    } else if (kind == "ghost") {
        // The round head is centred at 0.7 of the height, where the body's top edge runs, so the
        // two join without a gap.
        Prim::fill(dl, Prim::ellipse({0, -0.7 * h}, w / 2, w / 2, 20), color);
        const QPointF r[4] = {{-w / 2, -0.7 * h}, {w / 2, -0.7 * h}, {w / 2, 0}, {-w / 2, 0}};
        Prim::fill(dl, r, color);
        Prim::fill(dl, Prim::ellipse({-4, -0.75 * h}, 2.5, 2.5, 10), shade);
        Prim::fill(dl, Prim::ellipse({4, -0.75 * h}, 2.5, 2.5, 10), shade);
    } else if (kind == "boat") {
        // Fixed size and colours: w, h and color have no effect on this kind.
        const QPointF hull[5] = {{-70, -10}, {0, -60}, {70, -10}, {50, 30}, {-50, 30}};
        Prim::fill(dl, hull, Color::rgb(0x8A5A34));
        Prim::line(dl, hull, Color::rgb(0x4A2F18), 3, true);
        const QPointF mast[2] = {{0, -10}, {0, -90}};
        Prim::line(dl, mast, Color::rgb(0x4A2F18), 4);
        const QPointF sail[3] = {{2, -88}, {40, -50}, {2, -36}};
        Prim::fill(dl, sail, Color::rgb(0xF3EAD2));
    } else if (kind == "crab") {
        Prim::fill(dl, Prim::ellipse({0, -12}, w / 2, w / 2, 20), color);
        Prim::fill(dl, Prim::ellipse({-0.6 * w, -22}, 6, 6, 12), color);
        Prim::fill(dl, Prim::ellipse({0.6 * w, -22}, 6, 6, 12), color);
    } else {
        // Any other kind falls back to an outlined circle of diameter w, centred half the height
        // above the origin.
        const auto pts = Prim::ellipse({0, -h / 2}, w / 2, w / 2, 20);
        Prim::fill(dl, pts, color);
        Prim::line(dl, pts, shade, 2, true);
    }
}

}  // namespace tavu::ExpFx
