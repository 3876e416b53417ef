/*
 * Turns canvas items into recorded draw lists and works out where they land on the screen.
 * queue_redraw marks an item dirty and the next _record runs _draw once; moving an item leaves its
 * recording alone. A point passes through the item's own transform and its ancestors', then the
 * camera, the layer and the viewport's stretch. Sprites, lights, cameras and the screen notifier
 * build on these two mechanisms.
 */
#include "canvas_item.hpp"

#include "scene_tree.hpp"
#include "style_box.hpp"
#include "viewport.hpp"

#include <cmath>

namespace tavu {

CanvasItem::CanvasItem(const QString& name) : Node(name) {}

void CanvasItem::set_visible(bool v) {
    if (v == _visible) return;
    _visible = v;
    _visibility_changed_hook();
    emit visibility_changed();
}

void CanvasItem::_visibility_changed_hook() {
    if (tree()) tree()->root()->queue_layout();
}

bool CanvasItem::is_visible_in_tree() const {
    for (const Node* n = this; n; n = n->parent()) {
        if (auto* c = qobject_cast<const CanvasItem*>(n)) {
            if (!c->_visible) return false;
        } else if (auto* l = qobject_cast<const CanvasLayer*>(n)) {
            if (!l->visible) return false;
        }
    }
    return is_inside_tree();
}

void CanvasItem::set_modulate(const Color& c) {
    _modulate = c;
}

void CanvasItem::set_self_modulate(const Color& c) {
    _self_modulate = c;
}

void CanvasItem::set_z_index(int z) {
    _z = z;
}

void CanvasItem::queue_redraw() {
    _dirty = true;
}

void CanvasItem::_enter_tree() {
    _dirty = true;
}

void CanvasItem::_record() {
    if (!_dirty) return;
    // Cleared before _draw, so a queue_redraw made while drawing asks for another recording
    // instead of being lost.
    _dirty = false;
    _list.clear();
    _opaque = QRectF();
    ++_redraws;
    _draw();
    emit draw();
    _list.set_transform({});
}

void CanvasItem::draw_style_box(const StyleBox& box, const QRectF& r) {
    box.draw(_list, r);
    // Only an untransformed face is kept: that is what panels draw.
    const QRectF o = box.opaque_rect(r);
    if (o.isEmpty() || !_list.transform().isIdentity()) return;
    // Keeps the larger rectangle, not a union, which could claim pixels neither covers: 100 by 50
    // beats 60 by 60.
    if (o.width() * o.height() > _opaque.width() * _opaque.height()) _opaque = o;
}

void CanvasItem::draw_set_transform(const QPointF& pos, double rotation, const QPointF& scale) {
    // Qt applies the last call first, so points are scaled, rotated and then moved: with pos (10,
    // 0) and scale 2, (3, 0) lands on (16, 0).
    QTransform t;
    t.translate(pos.x(), pos.y());
    if (rotation != 0) t.rotateRadians(rotation);
    t.scale(scale.x(), scale.y());
    _list.set_transform(t);
}

QTransform CanvasItem::global_transform() const {
    QTransform t = local_transform();
    for (const Node* n = parent(); n; n = n->parent()) {
        auto* c = qobject_cast<const CanvasItem*>(n);
        // A plain node in between ends the chain, so what lies above it does not move this item.
        if (!c) break;
        t = t * c->local_transform();
    }
    return t;
}

CanvasLayer* CanvasItem::canvas_layer() const {
    for (Node* n = parent(); n; n = n->parent()) {
        if (auto* l = qobject_cast<CanvasLayer*>(n)) return l;
        if (!qobject_cast<CanvasItem*>(n)) return nullptr;
    }
    return nullptr;
}

QTransform CanvasItem::canvas_transform() const {
    QTransform t;
    const Viewport* vp = tree() ? tree()->root() : nullptr;
    const CanvasLayer* layer = canvas_layer();
    if (layer) t = layer->transform();
    if (vp) {
        // The camera applies before the layer's transform and the stretch after it; outside a tree
        // neither is used.
        if (Camera2D* cam = vp->camera_for(layer)) t = cam->view_transform(vp->visible_size()) * t;
        t = t * QTransform::fromScale(vp->stretch_scale(), vp->stretch_scale());
    }
    return t;
}

QTransform CanvasItem::global_transform_with_canvas() const {
    return global_transform() * canvas_transform();
}

// The canvas transform ends in window pixels, so the stretch is divided out again: at a stretch of
// 2, pixel 300 is screen unit 150.
QPointF CanvasItem::to_screen(const QPointF& local) const {
    const double k = tree() ? tree()->root()->stretch_scale() : 1.0;
    return global_transform_with_canvas().map(local) / k;
}

QPointF CanvasItem::from_screen(const QPointF& screen) const {
    const double k = tree() ? tree()->root()->stretch_scale() : 1.0;
    // Multiplying by the stretch first undoes to_screen. For a transform without an inverse, such
    // as a zero scale, Qt returns the identity.
    return global_transform_with_canvas().inverted().map(screen * k);
}

Node2D::Node2D(const QString& name) : CanvasItem(name) {}

QTransform Node2D::local_transform() const {
    QTransform t;
    t.translate(_pos.x(), _pos.y());
    if (_rot != 0) t.rotateRadians(_rot);
    if (_scale != QPointF(1, 1)) t.scale(_scale.x(), _scale.y());
    return t;
}

Sprite2D::Sprite2D(const QString& name) : Node2D(name) {}

// Asks for a redraw only on a real change, as set_frame does. Public fields such as offset or
// region_rect do not ask, so whoever changes them has to call queue_redraw.
void Sprite2D::set_texture(const TextureRef& t) {
    if (t == _tex) return;
    _tex = t;
    queue_redraw();
}

void Sprite2D::set_frame(int f) {
    if (f == _frame) return;
    _frame = f;
    queue_redraw();
}

QRectF Sprite2D::rect() const {
    if (!_tex) return {};
    QSizeF s = region_enabled ? region_rect.size()
                              : QSizeF(_tex->width() / std::max(1, hframes),
                                       _tex->height() / std::max(1, vframes));
    QPointF tl = offset;
    if (centered) tl -= QPointF(s.width() / 2, s.height() / 2);
    return {tl, s};
}

void Sprite2D::_draw() {
    if (!_tex) return;
    QRectF src;
    if (region_enabled) {
        src = region_rect;
    } else {
        const double fw = _tex->width() / std::max(1, hframes);
        const double fh = _tex->height() / std::max(1, vframes);
        // Frames wrap and negatives become 0: on a sheet of 4 by 2, frame 9 becomes 1, and frame 6
        // is column 2 of row 1, counted from 0.
        const int f = std::max(0, _frame) % std::max(1, hframes * vframes);
        src = QRectF((f % std::max(1, hframes)) * fw, (f / std::max(1, hframes)) * fh, fw, fh);
    }
    draw_texture_rect_region(_tex, rect(), src, Color(), flip_h, flip_v);
}

CanvasLayer::CanvasLayer(int layer, const QString& name) : Node(name), _layer(layer) {}

QTransform CanvasLayer::transform() const {
    QTransform t;
    t.translate(offset.x(), offset.y());
    t.scale(scale, scale);
    return t;
}

Camera2D::Camera2D(const QString& name) : Node2D(name) {}

QPointF Camera2D::screen_center(const QSizeF& view) const {
    QPointF c = global_position() + offset;
    const double hw = view.width() / 2 / zoom.x(), hh = view.height() / 2 / zoom.y();
    auto clampx = [&](double v, double lo, double hi, double half) {
        // Limits narrower than the view centre it between them, which also keeps the bounds of
        // std::clamp in order. With limits 0 and 1000 and a half width of 300, a centre at 100
        // moves to 300; with 0 and 500 it sits at 250.
        if (hi - lo < 2 * half) return (lo + hi) / 2;
        return std::clamp(v, lo + half, hi - half);
    };
    c.setX(clampx(c.x(), limit_left, limit_right, hw));
    c.setY(clampx(c.y(), limit_top, limit_bottom, hh));
    return c;
}

QTransform Camera2D::view_transform(const QSizeF& view) const {
    const QPointF c = screen_center(view);
    // Points are moved so that the centre is the origin, zoomed, then moved to the middle of the
    // view: 800 wide, zoom 2 and centre x 100 put world x 110 at 420.
    QTransform t;
    t.translate(view.width() / 2, view.height() / 2);
    t.scale(zoom.x(), zoom.y());
    t.translate(-c.x(), -c.y());
    return t;
}

void Camera2D::make_current() {
    if (tree()) tree()->root()->_set_camera(canvas_layer(), this);
}

bool Camera2D::is_current() const {
    return tree() && tree()->root()->camera_for(canvas_layer()) == this;
}

void Camera2D::_enter_tree() {
    Node2D::_enter_tree();
    // The first enabled camera on a layer takes over; a later one waits for make_current.
    if (enabled && tree() && !tree()->root()->camera_for(canvas_layer())) make_current();
}

void Camera2D::_exit_tree() {
    // Keeps the viewport from holding a camera that has left; no other camera is promoted here.
    if (is_current()) tree()->root()->_set_camera(canvas_layer(), nullptr);
}

CanvasModulate::CanvasModulate(const QString& name) : Node2D(name) {}

PointLight2D::PointLight2D(const QString& name) : Node2D(name) {
    material = Material::blended(BlendMode::Add);
}

void PointLight2D::_draw() {
    if (!texture || !enabled) return;
    const QSizeF s = texture->size() * texture_scale;
    // Energy scales the colour but not the alpha, and can push channels above 1.
    const Color c(_color.r * float(_energy), _color.g * float(_energy), _color.b * float(_energy),
                  _color.a);
    draw_texture_rect(texture, QRectF(QPointF(-s.width() / 2, -s.height() / 2), s), c);
}

VisibleOnScreenNotifier2D::VisibleOnScreenNotifier2D(const QString& name) : Node2D(name) {
    set_process(true);
    set_process_mode(ProcessMode::Always);
}

void VisibleOnScreenNotifier2D::_process(double) {
    if (!tree()) return;
    const double k = tree()->root()->stretch_scale();
    const QRectF on_screen = global_transform_with_canvas().mapRect(rect);
    const QRectF screen(QPointF(0, 0), tree()->root()->visible_size() * k);
    // Both rectangles are in window pixels. A hidden item counts as off screen, and since _on
    // starts false, the first signal can only be screen_entered.
    const bool on = is_visible_in_tree() && on_screen.intersects(screen);
    if (on == _on) return;
    _on = on;
    if (on) {
        emit screen_entered();
    } else {
        emit screen_exited();
    }
}

}  // namespace tavu
