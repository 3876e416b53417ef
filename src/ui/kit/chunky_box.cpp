/*
 * Draws a raised button box from stacked flat boxes: a slab with the drop shadow, a shorter face
 * over it, then a gloss band. The public fields are the input; draw() gathers them into Params and
 * restyles the layers only when they differ from the last build, so fields may change between
 * draws without any notice.
 */
#include "chunky_box.hpp"

#include "pal.hpp"

#include <algorithm>

namespace tavu {

ChunkyBox::ChunkyBox() = default;

// Copies the parameters but not the layers: the copy starts unbuilt and styles its own at its
// first draw. A new parameter has to be added here, in Params, in _params() and in both JSON
// methods.
ChunkyBox::ChunkyBox(const ChunkyBox& o)
    : StyleBox(o),
      face(o.face),
      edge(o.edge),
      depth(o.depth),
      sink(o.sink),
      radius(o.radius),
      outline(o.outline),
      gloss(o.gloss),
      shadow(o.shadow),
      outline_dark(o.outline_dark) {}

std::shared_ptr<ChunkyBox> ChunkyBox::make(const Color& f, const Color& e, int depth, int sink,
                                           double hm, double vm, int radius) {
    auto b = std::make_shared<ChunkyBox>();
    b->face = f;
    b->edge = e;
    b->depth = depth;
    b->sink = sink;
    b->radius = radius;
    b->content_margin[SIDE_LEFT] = hm;
    b->content_margin[SIDE_RIGHT] = hm;
    // Top and bottom add up to 2 * vm + 6 whatever the sink, so pressing moves the content without
    // resizing the button: with vm 10, sink 0 gives 10 and 16, sink 4 gives 14 and 12.
    b->content_margin[SIDE_TOP] = vm + sink;
    // The 6 is the resting depth, fixed: pressed boxes keep the content on the sunk face.
    b->content_margin[SIDE_BOTTOM] = vm + 6 - sink;
    return b;
}

ChunkyBox::Params ChunkyBox::_params() const {
    return {face, edge, depth, sink, radius, outline, gloss, shadow, outline_dark};
}

void ChunkyBox::draw(DrawList& list, const QRectF& r) const {
    const Params p = _params();
    if (!_built || !(p == _built_with)) {
        const Color border = Pal::darkened(edge, outline_dark);
        for (StyleBoxFlat* b : {&_slab, &_face}) {
            b->set_corner_radius_all(radius);
            b->set_border_width_all(outline);
            b->border_color = border;
            b->anti_aliasing = true;
            // Cleared on each rebuild, so a slab that had a shadow loses it when `shadow` drops to
            // 0.
            b->shadow_size = 0;
        }
        _slab.bg_color = edge;
        if (shadow > 0) {
            _slab.shadow_color = Color(0.1f, 0.06f, 0.02f, float(shadow));
            _slab.shadow_size = 5;
            _slab.shadow_offset = QPointF(0, 3);
        }
        _face.bg_color = face;
        _gloss.bg_color = Color(1, 1, 1, float(gloss));
        _gloss.set_corner_radius_all(radius);
        _gloss.set_border_width_all(0);
        _gloss.anti_aliasing = true;
        _built = true;
        _built_with = p;
        ++_builds;
    }
    // Sink comes off the top, depth off the bottom. At height 60, sink 0 with depth 6 puts a 54 px
    // face at 0; sink 4 with depth 2 puts the same face at 4.
    const QRectF body(r.x(), r.y() + sink, r.width(), r.height() - sink);
    if (body.height() <= 0) return;
    _slab.draw(list, body);
    const QRectF face_rect(r.x(), body.top(), r.width(), body.height() - depth);
    if (face_rect.height() <= 0) return;
    _face.draw(list, face_rect);
    if (gloss > 0 && face_rect.height() > 14) {
        const double inset = std::max(4, outline + 3);
        _gloss.draw(list, QRectF(face_rect.left() + inset, face_rect.top() + 0.7 * inset,
                                 face_rect.width() - 2 * inset, 0.42 * face_rect.height()));
    }
}

QJsonObject ChunkyBox::save_params() const {
    return {
        {"face", to_json(face)}, {"edge", to_json(edge)}, {"depth", depth},
        {"sink", sink},          {"radius", radius},      {"outline", outline},
        {"gloss", gloss},        {"shadow", shadow},      {"outline_dark", outline_dark},
    };
}

void ChunkyBox::load_params(const QJsonObject& o) {
    face = color_from_json(o["face"], face);
    edge = color_from_json(o["edge"], edge);
    // Missing numbers fall back to the class defaults, not to the values held now.
    depth = o["depth"].toInt(6);
    sink = o["sink"].toInt(0);
    radius = o["radius"].toInt(999);
    outline = o["outline"].toInt(2);
    gloss = o["gloss"].toDouble(0.22);
    shadow = o["shadow"].toDouble(0.18);
    outline_dark = o["outline_dark"].toDouble(0.18);
}

void ChunkyBox::register_type() {
    StyleBox::register_type("ChunkyBox", [] { return std::make_shared<ChunkyBox>(); });
}

}  // namespace tavu
