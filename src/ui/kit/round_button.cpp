/*
 * Builds a round button from an icon child, a caption child and shapes drawn by hand. Changes of
 * size or caption go through _refit, which measures the caption and sets the minimum size, and
 * then through _relayout, which places the children; changes of tone or glyph need only a redraw.
 * Drawing and layout take the same circle centre, depth and sink, so the icon moves together with
 * the face when the button is pressed.
 */
#include "ui/kit/round_button.hpp"

#include <cmath>
#include <numbers>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

namespace {

// Approximates the ellipse by a polygon of 40 corners, one every 9 degrees.
void ellipse(CanvasItem* item, const QPointF& c, double rx, double ry, const Color& col) {
    constexpr int N = 40;
    QPointF pts[N];
    for (int i = 0; i < N; ++i) {
        const double a = 2 * std::numbers::pi * i / N;
        pts[i] = c + QPointF(rx * std::cos(a), ry * std::sin(a));
    }
    item->draw_colored_polygon(pts, col);
}

}  // namespace

RoundButton::RoundButton() {
    set_name("RoundButton");
    flat = true;
    focus_mode = FocusMode::None;
    mouse_filter = MouseFilter::Stop;
}

void RoundButton::set_glyph(const QString& g) {
    _glyph = g;
    // Any non-empty text hides the icon, including a word that _draw_glyph does not know and
    // leaves undrawn.
    if (_icon) _icon->set_visible(_glyph.isEmpty());
    queue_redraw();
}

void RoundButton::setup(const QString& icon, const QString& caption_text, int size,
                        const QString& tone_word) {
    icon_name = icon;
    px = size;
    tone = tone_word;
    flat = true;
    focus_mode = FocusMode::None;
    set_text({});
    mouse_filter = MouseFilter::Stop;
    if (!_icon) {
        _icon = new TextureRect("Icon");
        _icon->expand_mode = TextureRect::ExpandMode::IgnoreSize;
        _icon->stretch_mode = TextureRect::Stretch::KeepAspectCentered;
        _icon->mouse_filter = MouseFilter::Ignore;
        add_child(_icon);
        _caption = new Label({}, "Caption");
        _caption->set_theme_type_variation("RoundLabel");
        _caption->set_horizontal_alignment(HAlign::Center);
        _caption->mouse_filter = MouseFilter::Ignore;
        add_child(_caption);
        UiKit::press_fx(this);
        connect(this, &Control::resized, this, &RoundButton::_relayout);
        // Being held changes _sink and so the icon's place, but not the button's size; resized
        // alone would miss it.
        connect(this, &Button::button_down, this, &RoundButton::_relayout);
        connect(this, &Button::button_up, this, &RoundButton::_relayout);
        kit::refit_on_theme(this, [this] { _refit(); });
    }
    _icon->set_texture(UiKit::any_texture(icon_name));
    // Comes last because it needs the caption label and ends in _refit, which also applies the new
    // px.
    set_caption(caption_text);
}

void RoundButton::set_caption(const QString& text) {
    caption = text;
    tooltip_text = text;
    if (!_caption) return;
    _caption->set_text(text);
    _caption->set_visible(!text.isEmpty());
    _refit();
}

void RoundButton::set_icon_name(const QString& name) {
    icon_name = name;
    if (_icon) _icon->set_texture(UiKit::any_texture(name));
}

void RoundButton::set_tone(const QString& tone_word) {
    tone = tone_word;
    queue_redraw();
}

void RoundButton::set_caption_shift(double dx) {
    if (dx == _caption_shift) return;
    _caption_shift = dx;
    _relayout();
}

QRectF RoundButton::caption_plate_rect() const {
    if (caption.isEmpty() || !_caption) return {};
    const double lw = _caption_size.width(), lh = _caption_size.height();
    // The plate is 9 wider than the text on each side. In a button 100 wide, a 60 wide caption
    // without shift gives a plate from 11 to 89.
    return {(size().width() - lw) / 2 - 9 + _caption_shift, _caption->position().y(), lw + 18, lh};
}

void RoundButton::_refit() {
    // A 56 px circle still gets 72 × 72. With a caption 50 wide and 20 high, the height grows to
    // 56 + 20 + 2 = 78 while the width stays 72.
    const double hit = std::max<double>(px, MIN_HIT);
    QSizeF fit(hit, hit);
    if (!caption.isEmpty() && _caption) {
        _caption_size = QSizeF(_caption->single_line_width(), _caption->line_height());
        fit = QSizeF(std::max(hit, _caption_size.width() + 18),
                     std::max(hit, px + _caption_size.height() + 2));
    }
    if (fit != _fit) {
        _fit = fit;
        update_minimum_size();
    }
    _relayout();
    queue_redraw();
}

QPointF RoundButton::circle_center() const {
    // Without a caption the circle sits in the middle of the touch square, for px 56 at y 36. With
    // one it moves to the top, at y 28, to leave room below.
    const double y = caption.isEmpty() ? std::max<double>(px, MIN_HIT) / 2 : px / 2.0;
    return {size().width() / 2, y};
}

QRectF RoundButton::circle_global_rect() const {
    const QPointF c = to_screen(circle_center());
    // The horizontal scale of the control's screen transform (the viewport's stretch undone).
    const QTransform t = global_transform_with_canvas();
    const double k = tree() ? tree()->root()->stretch_scale() : 1.0;
    // The length of the transform's first row gives the scale even when the button is rotated.
    // Dividing by the stretch removes the part that the viewport added.
    const double scale = std::hypot(t.m11(), t.m12()) / k;
    const double half = px / 2.0 * scale;
    return {c.x() - half, c.y() - half, 2 * half, 2 * half};
}

void RoundButton::_relayout() {
    if (!_icon) return;
    const double side = 0.6 * px;
    // The icon follows the face: raised by half the depth at rest, lowered by the sink when held.
    // For px 88 the depth is 5.28 and the sink 3.28, so the offset goes from -2.64 to 0.64.
    const QPointF c = circle_center() + QPointF(0, -_depth() / 2 + _sink());
    _icon->set_position(c - QPointF(side / 2, side / 2));
    _icon->set_size(QSizeF(side, side));
    if (_caption) {
        // The label reaches 20 past the button on both sides, so its centre stays on the button's
        // centre. Its top lies 6 above the circle's lower edge, which makes the plate overlap the
        // circle.
        _caption->set_position(QPointF(-20 + _caption_shift, circle_center().y() + px / 2.0 - 6));
        _caption->set_size(QSizeF(size().width() + 40, _caption_size.height()));
    }
    queue_redraw();
}

void RoundButton::_draw() {
    if (_icon) _icon->set_modulate(Color(1, 1, 1, is_disabled() ? 0.55f : 1.0f));
    const double r = px / 2.0;
    const QPointF c = circle_center();
    const double depth = _depth(), sink = _sink();
    const bool held = is_held();
    Color face = Pal::face(tone), edge = Pal::edge(tone);
    // Disabled is tested first, so a disabled button shows no hover colour.
    if (is_disabled()) {
        face = Pal::mixed(face, Color::rgb(0xC9C2B6), 0.7);
        edge = Pal::mixed(edge, Color::rgb(0x9D9486), 0.7);
    } else if (is_hovered() && !held) {
        face = Pal::lightened(face, 0.12);
    }
    draw_circle(c + QPointF(0, 5), r + 1, Color(0.08f, 0.05f, 0.02f, 0.18f), true, 1, true);
    draw_circle(c + QPointF(0, 3), r, Color(0.08f, 0.05f, 0.02f, 0.22f), true, 1, true);
    const QPointF rc = c + QPointF(0, sink / 2);
    draw_circle(rc, r, Color::white(), true, 1, true);
    if (r - RIM > 0) draw_circle(rc, r - RIM, edge, true, 1, true);
    // The face shrinks by d / 2 and rises by d / 2, so its top meets the inside of the rim and a
    // crescent d high stays visible below. For px 88 at rest, the radius is 40 - 2.64 = 37.36;
    // when held, d is 2 and the radius 39.
    const double d = held ? 2 : depth;
    const double fr = (r - RIM) - d / 2;
    const QPointF fc = c + QPointF(0, sink / 2 - d / 2);
    if (fr > 0) {
        draw_circle(fc, fr, face, true, 1, true);
        ellipse(this, fc + QPointF(0, -0.42 * fr), 0.68 * fr, 0.34 * fr, Color(1, 1, 1, 0.2f));
    }
    if (!caption.isEmpty() && _caption) {
        StyleBoxFlat plate;
        plate.bg_color = Color::rgb(0x183E48).with_alpha(0.9f);
        plate.set_corner_radius_all(12);
        plate.set_border_width_all(1);
        plate.border_color = Color(0.85f, 1, 0.95f, 0.25f);
        plate.anti_aliasing = true;
        draw_style_box(plate, caption_plate_rect());
    }
    if (!_glyph.isEmpty() && fr > 0) _draw_glyph(fc, fr);
}

void RoundButton::_draw_glyph(const QPointF& fc, double fr) {
    // The glyph's shadow keeps the tone's own edge, even while disabled.
    const Color ink = Pal::darkened(Pal::edge(tone), 0.35);
    if (_glyph == "play") {
        const double q = 0.46 * fr;
        QPointF tri[3] = {fc + QPointF(-0.55 * q, -0.8 * q), fc + QPointF(0.85 * q, 0),
                          fc + QPointF(-0.55 * q, 0.8 * q)};
        QPointF shadow[3] = {tri[0] + QPointF(0, 2), tri[1] + QPointF(0, 2),
                             tri[2] + QPointF(0, 2)};
        draw_colored_polygon(shadow, ink);
        draw_colored_polygon(tri, Color::white());
        return;
    }
    // Strokes scale with the face but keep at least 5 in width, which takes effect for a face
    // radius under 25.
    const double k = 0.42 * fr, w = std::max(5.0, 0.2 * fr);
    std::vector<std::pair<QPointF, QPointF>> segs;
    if (_glyph == "x") {
        segs = {{{-k, -k}, {k, k}}, {{k, -k}, {-k, k}}};
    } else if (_glyph == "+") {
        segs = {{{-k, 0}, {k, 0}}, {{0, -k}, {0, k}}};
    } else if (_glyph == "-") {
        segs = {{{-k, 0}, {k, 0}}};
    } else if (_glyph == "back") {
        segs = {{{k, 0}, {-k, 0}}, {{-k, 0}, {-0.2 * k, -0.8 * k}}, {{-k, 0}, {-0.2 * k, 0.8 * k}}};
    } else {
        return;
    }
    const QPointF down(0, 2);
    // The shadows of all strokes come before any white one; otherwise the second stroke's shadow
    // would cut across the first stroke.
    for (const auto& [a, b] : segs)
        draw_line(fc + a + down, fc + b + down, ink, w + 4, true);
    for (const auto& [a, b] : segs)
        draw_line(fc + a, fc + b, Color::white(), w, true);
    for (const auto& [a, b] : segs) {
        // Discs of the stroke's width round off its ends and fill the joint where the strokes of
        // "back" meet.
        draw_circle(fc + a, w / 2, Color::white(), true, 1, true);
        draw_circle(fc + b, w / 2, Color::white(), true, 1, true);
    }
}

}  // namespace tavu
