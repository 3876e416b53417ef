/*
 * Lays out and draws a counter bar whose minimum width follows its text. A new text is measured,
 * the minimum size is updated if it changed, and the icon, label and extra control are placed
 * again. An animated value runs a tween that feeds its steps through the same text path, after the
 * wait that hold may have set. The icon and label exist only after setup, and text or icon changes
 * before it have no effect on them.
 */
#include "ui/kit/resource_pill.hpp"

#include <cmath>

#include "engine/scene_tree.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

ResourcePill::ResourcePill() {
    set_name("ResourcePill");
    flat = true;
    focus_mode = FocusMode::None;
}

void ResourcePill::setup(const QString& icon, const QString& text, bool plus) {
    icon_name = icon;
    show_plus = plus;
    flat = true;
    focus_mode = FocusMode::None;
    set_text({});
    // The guard keeps a second call from adding the children and connecting the signals again.
    if (!_icon) {
        _icon = UiKit::icon(icon, icon_px);
        add_child(_icon);
        _label = new Label({}, "Value");
        _label->set_theme_type_variation("PillLabel");
        _label->set_vertical_alignment(VAlign::Center);
        _label->mouse_filter = MouseFilter::Ignore;
        add_child(_label);
        connect(this, &Control::resized, this, &ResourcePill::_relayout);
        UiKit::press_fx(this);
        kit::refit_on_theme(this, [this] { _refit(); });
    }
    set_value_text(text);
}

void ResourcePill::set_value_text(const QString& text) {
    if (!_label) return;
    _label->set_text(text);
    _refit();
}

void ResourcePill::_refit() {
    if (!_label) return;
    const double lead = 0.72 * icon_px;
    // With a 56 px icon the lead is 40.32. A 30 px text is widened to 96 - 40.32 = 55.68, so the
    // pill asks for 40.32 + 55.68 + 18 = 114, or 134 with the plus.
    const double w =
        lead + std::max(_label->single_line_width(), min_bar_w - lead) + (show_plus ? 38 : 18);
    const QSizeF fit(std::ceil(w), HIT_H);
    // Rounding up and comparing spares the parent a new layout when the text changes but the width
    // does not.
    if (fit != _fit) {
        _fit = fit;
        update_minimum_size();
    }
    _relayout();
    queue_redraw();
}

QRectF ResourcePill::_bar_rect() const {
    const double left = 0.36 * icon_px;
    return {left, (size().height() - BAR_H) / 2, std::max(0.0, size().width() - left), BAR_H};
}

void ResourcePill::_relayout() {
    if (!_icon) return;
    _icon->set_position(QPointF(-4, (size().height() - icon_px) / 2));
    _icon->set_size(QSizeF(icon_px, icon_px));
    const QRectF bar = _bar_rect();
    const double left = 0.78 * icon_px;
    // The space kept at the right is 30 for the plus disc or 10 without it; a very narrow pill
    // gives 0, not a negative width.
    const double width = std::max(0.0, bar.right() - left - (show_plus ? 30 : 10));
    const double lh = _label->get_combined_minimum_size().height();
    if (_extra) {
        _label->set_position(QPointF(left, bar.top() - 3));
        _extra->set_position(QPointF(left, bar.bottom() - 12));
        _extra->set_size(QSizeF(std::max(0.0, bar.right() - left - (show_plus ? 34 : 14)), 8));
    } else {
        _label->set_position(QPointF(left, (size().height() - lh) / 2));
    }
    _label->set_size(QSizeF(width, lh));
    queue_redraw();
}

double ResourcePill::_now_ms() const {
    const SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? std::round(t->time() * 1000) : 0.0;
}

void ResourcePill::hold(double seconds) {
    // Stores a moment, not a duration, and set_value reads it when it builds a count, so a count
    // already running is not delayed.
    _hold_until_ms = _now_ms() + std::round(seconds * 1000);
}

void ResourcePill::set_value(int n, const Format& fmt, bool animate) {
    const int from = value;
    // The field takes the target at once while the text still counts, so a following count starts
    // from this target and not from the number on screen.
    value = n;
    auto text_of = [fmt](int v) { return fmt ? fmt(v) : QString::number(v); };
    if (!animate || !is_inside_tree() || from == n) {
        if (_count) _count->kill();
        set_value_text(text_of(n));
        return;
    }
    // Two live counts would both write the label, so the former one ends first.
    if (_count) _count->kill();
    // A hold of 1.5 s made at 2000 ms ends at 3500; a value set at 2600 waits 0.9 s. A hold
    // already past gives 0.
    const double wait = std::max(0.0, _hold_until_ms - _now_ms()) / 1000.0;
    Tween* tw = create_tween();
    if (wait > 0) tw->tween_interval(wait);
    QPointer<ResourcePill> self(this);
    tw->tween_method(
        [self, text_of](double v) {
            if (self) self->set_value_text(text_of(int(std::lround(v))));
        },
        from, n, COUNT_SECONDS);
    _count = tw;
    if (n > from && wait <= 0) bump();
}

void ResourcePill::bump() {
    // At a height of 72 the pivot is (36, 36), near the icon, so the pulse swells mostly towards
    // the right.
    set_pivot_offset(QPointF(size().height() / 2, size().height() / 2));
    if (_pulse) _pulse->kill();
    Tween* tw = create_tween();
    tw->tween_property(this, "scale", QPointF(1.08, 1.08), 0.08);
    tw->tween_property(this, "scale", QPointF(1, 1), 0.22)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    _pulse = tw;
}

void ResourcePill::set_icon_name(const QString& name) {
    if (!_icon || name == icon_name) return;
    icon_name = name;
    _icon->set_texture(UiKit::icon_texture(name));
}

void ResourcePill::set_extra(Control* control) {
    if (!control) return;
    if (_extra && _extra != control) _extra->queue_free();
    _extra = control;
    control->mouse_filter = MouseFilter::Ignore;
    if (control->parent() != this) {
        // A node has one parent, so the control leaves its old one before it is added here.
        if (Node* p = control->parent()) p->remove_child(control);
        add_child(control);
    }
    _relayout();
}

void ResourcePill::set_plus(bool on) {
    show_plus = on;
    _refit();
}

void ResourcePill::_draw() {
    const QRectF bar = _bar_rect();
    if (bar.width() <= 0) return;
    StyleBoxFlat box;
    box.bg_color = Color::rgb(0x183E48).with_alpha(0.9f);
    box.set_corner_radius_all(23);
    box.set_border_width_all(2);
    box.border_color = Color(0.8f, 1.0f, 0.95f, 0.3f);
    box.shadow_color = Color(0.02f, 0.08f, 0.1f, 0.2f);
    box.shadow_size = 5;
    box.shadow_offset = QPointF(0, 3);
    box.anti_aliasing = true;
    draw_style_box(box, bar);
    if (!show_plus) return;
    const QPointF c(bar.right() - 18, bar.center().y());
    draw_circle(c + QPointF(0, 2), 13, Color::rgb(0x1F7A3F), true, 1, true);
    draw_circle(c, 13, Pal::SUCCESS, true, 1, true);
    draw_line(c + QPointF(-6, 0), c + QPointF(6, 0), Color::white(), 4, true);
    draw_line(c + QPointF(0, -6), c + QPointF(0, 6), Color::white(), 4, true);
}

}  // namespace tavu
