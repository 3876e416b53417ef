/*
 * Draws the sprites, signs, clouds, mist, placement preview and cell marks that lie over the
 * island's terrain, and tests whether a screen point touches an entry. configure() settles an
 * entry's look by setting its flags and its picture and sign nodes; _draw(), hit() and
 * screen_rect() then read that state. The owner must fill in center_off and footprint before
 * calling it, since the picture's place and scale are computed from them. Entries, mist and
 * highlight switch their processing off while they have nothing to animate.
 */
#include "world/island_entries.hpp"

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/pal.hpp"
#include "world/campfire_fx.hpp"
#include "world/day_cycle.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/sprite_map.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavu {

namespace {

constexpr double TAU = 2 * std::numbers::pi;

void check_mark(DrawList& dl, const Color& c) {
    const QPointF pts[3] = {{-6, 0}, {-2, 5}, {7, -5}};
    ExpFx::Prim::line(dl, pts, c, 3.5);
}

}  // namespace

// One cell is a diamond 128 wide and 64 high: a step in x moves (64, 32), a step in y (-64, 32). A
// 2 by 1 footprint at t = (0, 0) gives (0, -32), (128, 32), (64, 64) and (-64, 0). screen_rect()
// picks corners by index, so their order matters.
std::array<QPointF, 4> footprint_polygon(const QPointF& t, QSize size) {
    const double w = size.width(), h = size.height();
    return {t + QPointF(0, -32), t + QPointF(64 * (w - 1) + 64, 32 * (w - 1)),
            t + QPointF(64 * (w - h), 32 * (w + h - 2) + 32),
            t + QPointF(-64 * (h - 1) - 64, 32 * (h - 1))};
}

Bubble::Bubble(const QString& name) : Node2D(name) {
    set_process(true);
}

// The position is rebuilt from base every frame, so move the sign through base; a position set
// directly lasts until the next call. One bob of 4 units each way takes 2π/3, about 2.1, seconds.
void Bubble::_process(double delta) {
    t += delta;
    set_position(base + QPointF(0, 4 * std::sin(3 * t)));
}

void Bubble::_draw() {
    draw_circle({}, 15, Color(0.15f, 0.15f, 0.2f, 0.9f), true, 1, true);
    draw_circle({}, 13, Color(1, 1, 1, 0.95f), true, 1, true);
    DrawList& dl = canvas();
    if (kind == "warn") {
        const QPointF tri[3] = {{0, -9}, {9, 7}, {-9, 7}};
        ExpFx::Prim::fill(dl, tri, Color::rgb(0xe0392b));
        const QPointF stroke[2] = {{0, -3}, {0, 2}};
        ExpFx::Prim::line(dl, stroke, Color::white(), 2);
        draw_circle({0, 5}, 1.2, Color::white());
    } else if (kind == "done") {
        check_mark(dl, Color::rgb(0xe79a1c));
    } else {
        check_mark(dl, Color::rgb(0x2fa84f));
    }
}

ObjEntry::ObjEntry(const QString& name) : Node2D(name) {}

// Only construction pictures stretch, by the ratio of the two footprints' side sums: a 3 by 3
// entry using 2 by 2 art gets 6 / 4 = 1.5. Art without a usable footprint counts as 1 by 1, which
// avoids a division by zero.
double ObjEntry::scale_for(const QString& sprite_id) const {
    if (!sprite_id.startsWith("construction")) return 1.0;
    QSize art = SpriteMap::footprint(sprite_id.toStdString());
    if (art.width() + art.height() <= 0) art = QSize(1, 1);
    return double(footprint.width() + footprint.height()) / (art.width() + art.height());
}

void ObjEntry::configure(const QString& sprite_id, const Color& tint, const QString& bubble_kind,
                         bool ripple_look) {
    ripple = ripple_look;
    bool has_picture = false;
    // Height for the sign when there is no picture to sit on.
    double top = center_off.y() - 40;
    if (!sprite_id.isEmpty()) {
        const std::string id = sprite_id.toStdString();
        if (!sprite) {
            sprite = new Sprite2D("Sprite");
            sprite->centered = false;
            add_child(sprite, 0);
        }
        const double s = scale_for(sprite_id);
        sprite->set_texture(SpriteMap::texture(id));
        sprite->set_scale({s, s});
        // The node's scale also multiplies the offset, so center_off is divided by s first; the
        // anchor pixel then lands on center_off at any scale. With center_off.y = 32, s = 1.5 and
        // anchor y = 100, the scaled top edge is 32 - 150 = -118.
        sprite->offset = center_off / s - SpriteMap::anchor(id);
        sprite->set_modulate(tint);
        sprite->show();
        sprite->queue_redraw();
        has_picture = sprite->texture() != nullptr;
        if (has_picture) top = sprite->offset.y() * s;
    } else if (sprite) {
        sprite->hide();
    }
    // A ripple entry without a picture shows its rings, so it gets no magenta footprint.
    placeholder = sprite_id.isEmpty() && !ripple;
    if (!bubble_kind.isEmpty()) {
        if (!bubble) {
            auto* b = new Bubble();
            // Entries bob out of step with each other.
            b->t = double(qHash(name()) % 600) / 100.0;
            add_child(b);
            bubble = b;
        }
        bubble->kind = bubble_kind;
        bubble->base = QPointF(center_off.x(), top - 8);
        // Same formula as Bubble::_process(), applied now so the sign doesn't sit at its old place
        // until the next frame.
        bubble->set_position(bubble->base + QPointF(0, 4 * std::sin(3 * bubble->t)));
        bubble->queue_redraw();
    } else if (bubble) {
        // Deletion is deferred, so the reference is cleared at once; a later configure() then
        // builds a new sign instead of reusing the dying one.
        bubble->queue_free();
        bubble.clear();
    }
    // Only the rings need the entry's own clock; the sign is a node that animates itself.
    set_process(ripple);
    queue_redraw();
}

namespace {

// Below this a pixel is a soft edge or a shadow's fringe, not the thing itself.
constexpr double OPAQUE = 0.35;
constexpr double BUBBLE_R = 16;
// The widest ring _draw() reaches: radius 8 + 22 = 30, flattened to half height. Change them
// together, or taps and bounds stop matching the picture.
constexpr double RING_RX = 30, RING_RY = 15;

// All four corners are mapped because a transform may turn or mirror the rectangle, leaving no
// fixed corner as the minimum.
QRectF screen_bounds(const CanvasItem& item, const QRectF& local) {
    const QPointF a = item.to_screen(local.topLeft()), b = item.to_screen(local.topRight()),
                  c = item.to_screen(local.bottomLeft()), d = item.to_screen(local.bottomRight());
    return {QPointF(std::min({a.x(), b.x(), c.x(), d.x()}), std::min({a.y(), b.y(), c.y(), d.y()})),
            QPointF(std::max({a.x(), b.x(), c.x(), d.x()}), std::max({a.y(), b.y(), c.y(), d.y()}))};
}

// Even-odd test: a ray towards greater x flips the result at each edge it crosses.
bool inside(const std::array<QPointF, 4>& poly, const QPointF& p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const QPointF& a = poly[i];
        const QPointF& b = poly[j];
        // The first comparison skips edges that don't span p.y, horizontal ones included, so the
        // division below never sees equal y values.
        if ((a.y() > p.y()) != (b.y() > p.y()) &&
            p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

}  // namespace

// Tests run from picture to sign to drawn shape, each in its own node's coordinates. A transparent
// picture pixel doesn't end the search, so a sign over it can still be hit.
bool ObjEntry::hit(const QPointF& screen) const {
    if (sprite && sprite->is_visible() && sprite->texture()) {
        const QPointF p = sprite->from_screen(screen);
        const QRectF r = sprite->rect();
        if (r.contains(p)) {
            const TextureRef& tex = sprite->texture();
            // Scales from the drawn rectangle to texture pixels, as the two sizes may differ.
            const QPointF px((p.x() - r.x()) * tex->width() / r.width(),
                             (p.y() - r.y()) * tex->height() / r.height());
            if (tex->alpha_at(px) >= OPAQUE) return true;
        }
    }
    if (bubble && bubble->is_visible()) {
        const QPointF p = bubble->from_screen(screen);
        if (std::hypot(p.x(), p.y()) <= BUBBLE_R) return true;
    }
    const QPointF p = from_screen(screen);
    if (ripple) {
        // The rings are centred at (0, -lift), hence the plus sign; the point is inside when its
        // normalized distance is at most 1.
        const double dx = p.x() / RING_RX, dy = (p.y() + lift) / RING_RY;
        return dx * dx + dy * dy <= 1;
    }
    return placeholder && inside(footprint_polygon(top_local, footprint), p);
}

QRectF ObjEntry::screen_rect() const {
    QRectF out;
    if (sprite && sprite->is_visible() && sprite->texture())
        out = screen_bounds(*sprite, sprite->rect());
    if (ripple) out |= screen_bounds(*this, QRectF(-RING_RX, -lift - RING_RY, 2 * RING_RX, 2 * RING_RY));
    if (placeholder) {
        const auto poly = footprint_polygon(top_local, footprint);
        // Left, top, right and bottom extremes come from corners 3, 0, 1 and 2 of the polygon.
        out |= screen_bounds(*this, QRectF(QPointF(poly[3].x(), poly[0].y()),
                                           QPointF(poly[1].x(), poly[2].y())));
    }
    if (bubble && bubble->is_visible()) {
        out |= screen_bounds(*bubble, QRectF(-BUBBLE_R, -BUBBLE_R, 2 * BUBBLE_R, 2 * BUBBLE_R));
    }
    return out;
}

// Acts only on a change, so it can be called repeatedly. The ambience is used just when a fire is
// lit; passing another one while it burns has no effect.
void ObjEntry::set_fire(bool burning, IslandAmbience* ambience) {
    if (burning && !fire) {
        auto* f = new CampfireFx();
        f->ambience = ambience;
        f->set_position(center_off - QPointF(0, 25));
        add_child(f);
        fire = f;
    } else if (!burning && fire) {
        fire->queue_free();
        fire.clear();
    }
}

void ObjEntry::_process(double delta) {
    t += delta;
    queue_redraw();
}

void ObjEntry::_draw() {
    DrawList& dl = canvas();
    if (ripple) {
        const QPointF c(0, -lift);
        // Three rings share one cycle of 1 / 0.45, about 2.2, seconds, a third apart. Each grows
        // from 8 to 30 while fading out: at p = 0.5 the radius is 19 and the alpha 0.275.
        for (int k = 0; k < 3; ++k) {
            const double v = t * 0.45 + k / 3.0;
            const double p = v - std::floor(v);
            const double r = 8 + 22 * p;
            ExpFx::Prim::line(dl, ExpFx::Prim::ellipse(c, r, r / 2, 24),
                              Color(1, 1, 1, float((1 - p) * 0.55)), 2, true);
        }
        return;
    }
    if (placeholder) {
        const auto poly = footprint_polygon(top_local, footprint);
        ExpFx::Prim::fill(dl, poly, Color(1, 0, 1, 0.8f));
    }
}

// Starts fully transparent, matching opacity = 0, so _process() fades the cloud in.
Cloud::Cloud(const QString& name) : Sprite2D(name) {
    centered = false;
    set_process(true);
    set_alpha(0);
}

QRectF Cloud::screen_rect() const {
    const QRectF r = rect();
    const QPointF a = to_screen(r.topLeft()), b = to_screen(r.topRight()),
                  c = to_screen(r.bottomLeft()), d = to_screen(r.bottomRight());
    const double x0 = std::min({a.x(), b.x(), c.x(), d.x()});
    const double x1 = std::max({a.x(), b.x(), c.x(), d.x()});
    const double y0 = std::min({a.y(), b.y(), c.y(), d.y()});
    const double y1 = std::max({a.y(), b.y(), c.y(), d.y()});
    return {QPointF(x0, y0), QPointF(x1, y1)};
}

// Dying wins over everything else, so a cloud being removed fades to 0 even under the interface.
double Cloud::target() const {
    if (dying) return 0;
    if (!tree()) return ALPHA;
    const QSizeF s = tree()->root()->visible_size();
    const QRectF r = screen_rect();
    // Screen areas at the top, lower left and lower right where clouds turn faint. In a 1280 by
    // 720 view the left one starts at (0, 520) and the right one at (860, 390).
    const QRectF top(0, 0, s.width(), 170);
    const QRectF left(0, s.height() - 200, 480, 200);
    const QRectF right(s.width() - 420, s.height() - 330, 420, 330);
    if (r.intersects(top) || r.intersects(left) || r.intersects(right)) return ALPHA_UNDER_UI;
    return ALPHA;
}

void Cloud::_process(double delta) {
    const double t = tree() ? tree()->time() : 0.0;
    // Moved before target() is asked, because that measures the cloud at its current place.
    set_position(base + QPointF(std::sin(t * speed + phase) * amp,
                                std::cos(t * speed * 0.7 + phase) * amp * 0.25));
    const double goal = target();
    // Limits the fade to 1.2 per second, so 0 to 0.6 takes half a second. The last step is the
    // exact remainder, which lets a dying cloud reach 0 and be freed below.
    const double most = 1.2 * delta;
    opacity += std::clamp(goal - opacity, -most, most);
    set_alpha(opacity);
    if (dying && opacity <= 0) queue_free();
}

Mist::Mist(const QString& name) : Node2D(name) {}

// The redraw is needed for an empty list too: it removes the old puffs once processing has
// stopped.
void Mist::set_puffs(std::vector<Puff> list) {
    puffs = std::move(list);
    set_process(!puffs.empty());
    queue_redraw();
}

void Mist::_process(double delta) {
    t += delta;
    queue_redraw();
}

void Mist::_draw() {
    if (puffs.empty()) return;
    const TextureRef atlas = DioramaTerrain::ATLAS();
    const QRectF src = DioramaAtlas::top_rect(DioramaAtlas::MIST);
    for (const Puff& p : puffs) {
        const QSizeF size(128 * p.scale, 64 * p.scale);
        // The puff's phase shifts drift and alpha alike, so puffs with different phases don't move
        // in unison. Alpha swings between 0.36 and 0.64.
        const QPointF c =
            p.point + QPointF(28 * std::sin(0.17 * t + p.phase), 9 * std::cos(0.12 * t + p.phase));
        const float a = float(0.5 + 0.14 * std::sin(0.35 * t + 2 * p.phase));
        draw_texture_rect_region(atlas, QRectF(c - QPointF(size.width(), size.height()) / 2, size),
                                 src, Color(1, 1, 1, a));
    }
}

Ghost::Ghost(const QString& name) : Node2D(name) {
    set_z_index(1);
}

// An empty id hides the picture node but keeps it for the next call. The anchor pixel is put on
// the ghost's origin.
void Ghost::set_picture(const QString& sprite_id) {
    if (sprite_id.isEmpty()) {
        if (sprite) sprite->hide();
        return;
    }
    if (!sprite) {
        sprite = new Sprite2D("Picture");
        sprite->centered = false;
        add_child(sprite);
    }
    const std::string id = sprite_id.toStdString();
    sprite->set_texture(SpriteMap::texture(id));
    sprite->offset = -SpriteMap::anchor(id);
    sprite->show();
}

// The tint reaches only an existing picture node, so call set_picture() before this the first
// time.
void Ghost::set_ok(bool valid) {
    ok = valid;
    if (sprite) {
        sprite->set_modulate(valid ? Color(0.6f, 1, 0.6f, 0.75f) : Color(1, 0.45f, 0.45f, 0.75f));
    }
    queue_redraw();
}

void Ghost::_draw() {
    DrawList& dl = canvas();
    ExpFx::Prim::fill(dl, poly,
                      ok ? Color(0.2f, 0.9f, 0.3f, 0.45f) : Color(0.95f, 0.2f, 0.2f, 0.45f));
    ExpFx::Prim::line(dl, poly, Color(1, 1, 1, 0.8f), 2, true);
}

Highlight::Highlight(const QString& name) : Node2D(name) {}

// Restarts the pulse at full alpha. With no cells, processing stops and the redraw clears the old
// marks.
void Highlight::set_cells(const std::vector<Cell>& list, const Color& c) {
    cells = list;
    color = c;
    t = 0;
    set_alpha(1);
    set_process(!cells.empty());
    queue_redraw();
}

void Highlight::_process(double delta) {
    t += delta;
    // Pulses between 0.4 and 1 every 1.25 seconds. Only the node's alpha changes, so the diamonds
    // aren't drawn again.
    set_alpha(0.7 + 0.3 * std::sin(TAU * 0.8 * t));
}

void Highlight::_draw() {
    // Without the position callback there is nowhere to draw, and calling an empty std::function
    // would throw.
    if (!top_of) return;
    const Color fill = color.with_alpha(color.a * 0.5f);
    Color edge = Pal::lightened(color, 0.35);
    edge.a = color.a * 0.9f;
    for (const Cell& c : cells) {
        const QPointF p = top_of(c);
        // Slightly smaller than the 64 by 32 half axes of a cell, which leaves a gap between
        // neighbouring marks.
        const QPointF d[4] = {p + QPointF(0, -29), p + QPointF(58, 0), p + QPointF(0, 29),
                              p + QPointF(-58, 0)};
        ExpFx::Prim::fill(canvas(), d, fill);
        canvas().polyline(d, edge, 2.5, true, true);
    }
}

}  // namespace tavu
