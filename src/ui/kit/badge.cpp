/*
 * Draws a red pill or dot over a corner of its parent control and keeps it there as the parent
 * resizes. Setting the text drives the rest: it decides visibility and refits the size, which in
 * turn places and redraws the badge. The badge draws its own box, while a child label carries the
 * characters.
 */
#include "ui/kit/badge.hpp"

#include <cmath>

#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"

namespace tavu {

Badge::Badge() : Control("Badge") {
    mouse_filter = MouseFilter::Ignore;
    set_visible(false);
    _label = new Label({}, "Label");
    _label->set_theme_type_variation("BadgeLabel");
    _label->set_horizontal_alignment(HAlign::Center);
    _label->set_vertical_alignment(VAlign::Center);
    _label->mouse_filter = MouseFilter::Ignore;
    _label->set_anchors_preset(LayoutPreset::FullRect);
    add_child(_label);
    // Large text widens the label: the badge keeps around it.
    kit::refit_on_theme(this, [this] { _fit(); });
}

void Badge::set_text(const QString& text) {
    const QString previous = _text;
    _text = text;
    set_visible(!text.isEmpty());
    _label->set_text(_is_dot() ? QString() : text);
    _fit();
    if (is_visible() && text != previous && is_inside_tree()) {
        set_pivot_offset(QPointF(size().width() / 2, size().height() / 2));
        set_scale(QPointF(1.3, 1.3));
        // A second change within 0.35 s stops the running pop first, so two tweens never pull at
        // the scale together.
        if (_pop) _pop->kill();
        Tween* tw = create_tween();
        tw->tween_property(this, "scale", QPointF(1, 1), 0.35)
            .set_trans(Trans::Back)
            .set_ease(Ease::Out);
        _pop = tw;
    }
}

bool Badge::_is_dot() const {
    return _text == QStringLiteral("•") || _text == ".";
}

void Badge::_fit() {
    // The text's rounded-up width plus 14, but at least HEIGHT: a label 10 wide gives max(30, 24)
    // = 30, a circle, and one 25.3 wide gives 26 + 14 = 40.
    const QSizeF s =
        _is_dot() ? QSizeF(DOT, DOT)
                  : QSizeF(std::max(HEIGHT, std::ceil(_label->single_line_width()) + 14), HEIGHT);
    set_custom_minimum_size(s);
    set_size(s);
    _place();
    queue_redraw();
}

void Badge::_enter_tree() {
    Control::_enter_tree();
    auto* parent_ctl = qobject_cast<Control*>(parent());
    // Coming back under the same parent keeps the one connection; a new parent replaces it, so the
    // old one no longer moves the badge.
    if (parent_ctl && parent_ctl != _watched) {
        if (_watched) disconnect(_watched, &Control::resized, this, &Badge::_place);
        _watched = parent_ctl;
        connect(parent_ctl, &Control::resized, this, &Badge::_place);
    }
    _place();
}

void Badge::_place() {
    auto* parent_ctl = qobject_cast<Control*>(parent());
    if (!parent_ctl) return;
    QPointF corner(parent_ctl->size().width(), 0);
    if (auto* rb = qobject_cast<RoundButton*>(parent_ctl)) {
        const QPointF c = rb->circle_center();
        corner = QPointF(c.x() + rb->px / 2.0 + 4, c.y() - rb->px / 2.0 - 4);
    }
    const QSizeF s = size();
    // A 30 by 30 badge on a plain parent 100 wide lands at (100 - 24, -6) = (76, -6).
    set_position(corner + QPointF(-0.8 * s.width(), -0.2 * s.height()));
}

void Badge::_draw() {
    const QSizeF s = size();
    if (s.width() <= 0 || s.height() <= 0) return;
    StyleBoxFlat box;
    box.bg_color = Pal::ERROR;
    box.set_corner_radius_all(std::floor(s.height() / 2));
    box.set_border_width_all(3);
    box.border_color = Color::white();
    box.shadow_color = Color(0, 0, 0, 0.2f);
    box.shadow_size = 3;
    box.shadow_offset = QPointF(0, 2);
    box.anti_aliasing = true;
    draw_style_box(box, local_rect());
}

}  // namespace tavu
