/*
 * Implements the stock widgets on top of Control: label, button and button group, texture and
 * colour rectangles, progress bar, slider, separator and one-line text field. Setters store state
 * and queue a redraw, and ask for a new minimum size when the stored value can change it.
 * _get_minimum_size and _draw read the same theme entries, so the space a widget asks for matches
 * what it paints. Pointer input reaches the button, slider and text field through _gui_input,
 * where a press raises a flag, drags count only while it is up, and the release lowers it. Drawing
 * also leaves state behind: the text field settles its scroll offset while painting, and later hit
 * tests and the input method's caret rectangle rely on it.
 */
#include "controls.hpp"

#include "scene_tree.hpp"
#include "viewport.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace tavu {

using namespace Qt::StringLiterals;

Label::Label(const QString& text, const QString& name) : Control(name), _text(text) {
    mouse_filter = MouseFilter::Ignore;
    // The height of wrapped text depends on its width, so a new width makes the old minimum stale.
    // _wrapped_at is the width that minimum was computed for; comparing against it, with a small
    // tolerance, keeps a change of height alone from starting another layout.
    connect(this, &Control::resized, this, [this] {
        if (_wrap && std::abs(size().width() - _wrapped_at) > 0.01) update_minimum_size();
    });
}

void Label::set_text(const QString& t) {
    if (t == _text) return;
    _text = t;
    queue_redraw();
    update_minimum_size();
}

void Label::set_autowrap(bool on) {
    _wrap = on;
    queue_redraw();
    update_minimum_size();
}

void Label::set_ellipsis(bool on) {
    // The minimum changes with this flag, because a label that may elide asks for no width at all.
    _ellipsis = on;
    queue_redraw();
    update_minimum_size();
}

double Label::line_height() const {
    return get_theme_font(u"font"_s)->height(get_theme_font_size(u"font_size"_s));
}

double Label::single_line_width() const {
    return get_theme_font(u"font"_s)->string_width(_text, get_theme_font_size(u"font_size"_s));
}

void Label::set_max_lines_visible(int n) {
    if (n == _max_lines) return;
    _max_lines = n;
    queue_redraw();
    update_minimum_size();
}

// The ratio is the smallest share of the theme's font size the text may shrink to; 1 turns
// shrinking off. The minimum size is measured at the full theme size, so it does not depend on
// this and needs no update.
void Label::set_shrink_to_fit(double min_ratio) {
    _shrink = std::clamp(min_ratio, 0.1, 1.0);
    queue_redraw();
}

// Gives the theme's size unless shrinking is on, the text is unwrapped and not empty, and its
// widest line overflows the label. With base 20, ratio 0.5, room 100 and a full width of 160, the
// floor is 10 and the first estimate is floor(20 * 100 / 160) = 12.
int Label::drawn_font_size() const {
    const int base = get_theme_font_size(u"font_size"_s);
    const double room = size().width();
    if (_shrink >= 1.0 || _wrap || _text.isEmpty() || room <= 0) return base;
    const FontRef f = get_theme_font(u"font"_s);
    auto widest = [&](int px) {
        double w = 0;
        // Width 0 with wrapping off lays the text out without a limit, so the lines show their
        // natural widths.
        for (const QString& l : f->lay_out(_text, px, 0, false, _max_lines))
            w = std::max(w, f->string_width(l, px));
        return w;
    };
    const double full = widest(base);
    if (full <= room) return base;
    const int readable = tree() ? tree()->root()->min_font_size() : 0;
    // The readable size can raise the floor above the ratio's share, but the outer min keeps it
    // from passing the base size, which the clamp below needs for its bounds to be in order. At
    // the floor the text may still be wider than the room.
    const int floor_px = std::min(base, std::max({1, int(std::ceil(base * _shrink)), readable}));
    // Widths are not quite proportional to the size: start from the estimate, then step.
    int px = std::clamp(int(std::floor(base * room / full)), floor_px, base);
    // At most one of the two loops does any work: if the first stepped down, the next size up is
    // already known to be too wide.
    while (px > floor_px && widest(px) > room)
        --px;
    while (px < base && widest(px + 1) <= room)
        ++px;
    return px;
}

// Keeps the last two layouts, since the minimum size and the drawing may ask for different sizes
// or widths in turn and a single slot would be thrown out each time. The key holds every input of
// lay_out, so a change of text, font or line limit misses the cache without being cleared by hand.
QStringList Label::_lay_out(const FontRef& f, double fs, double width, bool wrap) const {
    for (const Laid& l : _laid) {
        if (l.font == f && l.fs == fs && l.width == width && l.wrap == wrap &&
            l.max_lines == _max_lines && l.text == _text)
            return l.lines;
    }
    Laid& l = _laid[_laid_next];
    // Flips between 0 and 1, so the entry stored longer ago is the one overwritten next.
    _laid_next = 1 - _laid_next;
    l = {f, _text, fs, width, wrap, _max_lines, f->lay_out(_text, fs, width, wrap, _max_lines)};
    return l.lines;
}

// The lines as drawn, at the shrunk size if there is one. Without wrapping or ellipsis the width
// passed is 0, which leaves the lines uncut.
QStringList Label::lines() const {
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = drawn_font_size();
    if (_wrap) return _lay_out(f, fs, size().width(), true);
    QStringList out = _lay_out(f, fs, _ellipsis ? size().width() : 0, false);
    if (_ellipsis) {
        for (QString& l : out) {
            // Only lines that overflow are elided; the others keep their full text.
            if (f->string_width(l, fs) > size().width()) l = f->elide(l, fs, size().width());
        }
    }
    return out;
}

// Spacing goes between lines and not after the last: three lines of height 20 with spacing 4 need
// 3 * 20 + 2 * 4 = 68.
QSizeF Label::_get_minimum_size() const {
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    const double lh = f->height(fs), sp = get_theme_constant(u"line_spacing"_s);
    if (_wrap) {
        // Records the width this height belongs to, for the resized handler to compare with. The
        // cast is needed because the method is const.
        const_cast<Label*>(this)->_wrapped_at = size().width();
        const int n = int(lines().size());
        // A width of 1 lets a container make wrapped text narrower; reporting the current width
        // would stop it from ever shrinking again.
        return {1.0, n * lh + (n - 1) * sp};
    }
    const QStringList ls = _lay_out(f, fs, 0, false);
    double w = 0;
    for (const QString& l : ls)
        w = std::max(w, f->string_width(l, fs));
    const int n = int(ls.size());
    return {_ellipsis ? 0.0 : std::ceil(w), n * lh + (n - 1) * sp};
}

void Label::_draw() {
    if (_text.isEmpty()) return;
    const FontRef f = get_theme_font(u"font"_s);
    const double full_fs = get_theme_font_size(u"font_size"_s);
    const double fs = drawn_font_size();
    const double lh = f->height(fs), sp = get_theme_constant(u"line_spacing"_s);
    const Color col = get_theme_color(u"font_color"_s);
    const Color ocol = get_theme_color(u"font_outline_color"_s);
    const int outline = get_theme_constant(u"outline_size"_s);
    const Color shadow = get_theme_color(u"font_shadow_color"_s);
    // A theme that does not set the shadow offsets gets 1 pixel each way; asking whether the
    // constant exists keeps an explicit 0 distinct from an unset one.
    const QPointF shadow_at(
        has_theme_constant(u"shadow_offset_x"_s) ? get_theme_constant(u"shadow_offset_x"_s) : 1,
        has_theme_constant(u"shadow_offset_y"_s) ? get_theme_constant(u"shadow_offset_y"_s) : 1);
    const int shadow_outline = get_theme_constant(u"shadow_outline_size"_s);
    const QStringList ls = lines();
    const double n = double(ls.size());
    const double total = n * lh + (n - 1) * sp;
    // A shrunk text keeps the middle of the line it would fill at full size.
    double y = fs < full_fs ? std::floor((n * f->height(full_fs) + (n - 1) * sp - total) / 2) : 0;
    // Center and Bottom replace the start worked out above, so the shift for shrunk text counts
    // only for the remaining alignment.
    if (vertical_alignment == VAlign::Center) y = std::floor((size().height() - total) / 2);
    if (vertical_alignment == VAlign::Bottom) y = size().height() - total;
    // Strings are placed by their baseline while y is the top of the line, hence the ascent added
    // to each position.
    const double ascent = f->ascent(fs);
    // Every shadow goes under every line, so a line's shadow never covers the one above.
    for (int pass = shadow.a > 0 ? 0 : 1; pass < 2; ++pass) {
        // Both passes start from the same top, so shadows and text walk the same line positions.
        // The shadow pass is skipped when the shadow is fully transparent.
        double ly = y;
        for (const QString& l : ls) {
            const double w = f->string_width(l, fs);
            double x = 0;
            if (horizontal_alignment == HAlign::Center) x = std::floor((size().width() - w) / 2);
            if (horizontal_alignment == HAlign::Right) x = size().width() - w;
            if (pass == 0) {
                draw_string(*f, QPointF(x, ly + ascent) + shadow_at, l, fs, shadow, shadow_outline,
                            shadow);
            } else {
                draw_string(*f, QPointF(x, ly + ascent), l, fs, col, outline, ocol);
            }
            ly += lh + sp;
        }
    }
}

// Entries are weak pointers that turn null when a button is destroyed, so they are tested before
// use. Returns the first pressed button in the order of joining, or null if there is none.
Button* ButtonGroup::pressed_button() const {
    for (const auto& ref : _buttons) {
        if (Button* b = ref.data(); b && b->is_pressed()) return b;
    }
    return nullptr;
}

Button::Button(const QString& text, const QString& name) : Control(name), _text(text) {
    focus_mode = FocusMode::All;
    // The style and the text colour depend on hovering, so entering and leaving must both repaint.
    connect(this, &Control::mouse_entered, this, [this] { queue_redraw(); });
    connect(this, &Control::mouse_exited, this, [this] { queue_redraw(); });
}

void Button::set_text(const QString& t) {
    if (t == _text) return;
    _text = t;
    queue_redraw();
    update_minimum_size();
}

void Button::set_icon(const TextureRef& t) {
    _icon = t;
    queue_redraw();
    update_minimum_size();
}

void Button::set_disabled(bool d) {
    if (d == _disabled) return;
    _disabled = d;
    // Drops a press in progress: the release that follows finds nothing held and emits neither
    // button_up nor pressed.
    if (d) _holding = false;
    queue_redraw();
}

// Changes this button alone: no toggled signal, and the other members of its group stay as they
// are.
void Button::set_pressed_no_signal(bool on) {
    if (!toggle_mode || on == _on) return;
    _on = on;
    queue_redraw();
}

// Does nothing on a button that is not a toggle. Turning one on first turns off the others in its
// group, so their toggled(false) comes before this button's toggled(true), and handlers already
// see this one as on.
void Button::set_pressed(bool on) {
    if (!toggle_mode || on == _on) return;
    _on = on;
    queue_redraw();
    if (on && _group) {
        for (const auto& ref : _group->_buttons) {
            Button* b = ref.data();
            if (b && b != this && b->_on) {
                // The flag is written directly instead of through set_pressed, which keeps this
                // loop the only place that walks the group.
                b->_on = false;
                b->queue_redraw();
                emit b->toggled(false);
            }
        }
    }
    emit toggled(on);
}

void Button::set_button_group(const std::shared_ptr<ButtonGroup>& g) {
    // Leaving the old group before joining the new one means that setting the same group twice
    // does not list the button twice.
    if (_group) std::erase(_group->_buttons, QPointer<Button>(this));
    _group = g;
    if (g) g->_buttons.emplace_back(this);
}

// The order of the tests is the priority: disabled wins over a held press, which wins over the
// toggled state, which wins over hovering. The result names both the style box and, through the
// table in _draw, the text colour.
QString Button::draw_state() const {
    if (_disabled) return "disabled";
    if (_holding && _inside) return "pressed";
    if (_on) return is_hovered() ? "hover_pressed" : "pressed";
    if (is_hovered()) return "hover";
    return "normal";
}

namespace {
// Only ever scales down, keeping the proportions: a 64 by 32 icon with a limit of 16 becomes 16 by
// 8. A limit of 0 means none, and a null icon takes no space.
QSizeF icon_size(const TextureRef& icon, int max_w) {
    if (!icon) return {};
    QSizeF s = icon->size();
    if (max_w > 0 && s.width() > max_w) s = QSizeF(max_w, s.height() * max_w / s.width());
    return s;
}
}  // namespace

QSizeF Button::_get_minimum_size() const {
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    const QSizeF is = icon_size(_icon, get_theme_constant(u"icon_max_width"_s));
    const double tw = _text.isEmpty() ? 0 : f->string_width(_text, fs);
    const double sep = (_icon && !_text.isEmpty()) ? get_theme_constant(u"h_separation"_s) : 0;
    QSizeF content(std::ceil(is.width() + sep + tw),
                   std::max(is.height(), _text.isEmpty() ? 0.0 : f->height(fs)));
    QSizeF box;
    if (!flat) {
        // Takes the largest box over all states, so hovering, pressing or focusing never changes
        // the button's size and moves its neighbours.
        for (const char* s : {"normal", "hover", "pressed", "hover_pressed", "disabled", "focus"}) {
            box = box.expandedTo(get_theme_stylebox(s)->minimum_size());
        }
    }
    return content + box;
}

void Button::_draw() {
    const QString state = draw_state();
    const StyleBoxRef box = get_theme_stylebox(state);
    if (!flat) draw_style_box(*box, local_rect());
    // The focus box is painted over the state's box, so both are visible at once.
    if (has_focus() && !flat) draw_style_box(*get_theme_stylebox(u"focus"_s), local_rect());

    static const QHash<QString, QString> colour_of = {
        {"normal", "font_color"},
        {"hover", "font_hover_color"},
        {"pressed", "font_pressed_color"},
        {"hover_pressed", "font_hover_pressed_color"},
        {"disabled", "font_disabled_color"},
    };
    QString cname = colour_of.value(state);
    if (state == "normal" && has_focus() && has_theme_color(u"font_focus_color"_s)) {
        cname = "font_focus_color";
    }
    // A state without a colour of its own in the theme falls back to the normal text colour.
    const Color col =
        has_theme_color(cname) ? get_theme_color(cname) : get_theme_color(u"font_color"_s);
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    const QRectF cr = (flat ? local_rect() : box->content_rect(local_rect()));
    const QSizeF is = icon_size(_icon, get_theme_constant(u"icon_max_width"_s));
    const double tw = _text.isEmpty() ? 0 : f->string_width(_text, fs);
    const double sep = (_icon && !_text.isEmpty()) ? get_theme_constant(u"h_separation"_s) : 0;
    // Icon, gap and text are aligned as one block. With 100 pixels of content width, a 16 pixel
    // icon, a gap of 4 and 40 pixels of text, the block is 60 wide and starts 20 from the left
    // when centred.
    const double total = is.width() + sep + tw;
    double x = cr.left();
    if (alignment == HAlign::Center) x = cr.left() + std::floor((cr.width() - total) / 2);
    if (alignment == HAlign::Right) x = cr.right() - total;
    if (_icon) {
        const Color ic = _disabled ? Color(1, 1, 1, 0.55f) : Color();
        draw_texture_rect(_icon, QRectF(QPointF(x, cr.top() + (cr.height() - is.height()) / 2), is),
                          ic);
        x += is.width() + sep;
    }
    if (!_text.isEmpty()) {
        const double y = cr.top() + (cr.height() - f->height(fs)) / 2 + f->ascent(fs);
        draw_string(*f, QPointF(x, y), _text, fs, col, get_theme_constant(u"outline_size"_s),
                    get_theme_color(u"font_outline_color"_s));
    }
}

// A grouped button that is already on stays on unless the group allows unpressing, yet the group's
// pressed signal is sent either way. Signals come in the order toggled, the group's pressed, then
// the button's own.
void Button::_activate() {
    if (toggle_mode) {
        if (_group) {
            if (!_on) {
                set_pressed(true);
            } else if (_group->allow_unpress) {
                set_pressed(false);
            }
            emit _group->pressed(this);
        } else {
            set_pressed(!_on);
        }
    }
    emit pressed();
}

void Button::_gui_input(InputEvent& ev) {
    using T = InputEvent::Type;
    if (ev.type == T::Touch) {
        accept_event();
        if (ev.pressed) {
            // While one press is held, a second one is ignored, so _press_at keeps the point of
            // the first.
            if (_disabled || _holding) return;
            _holding = true;
            _inside = true;
            _press_at = ev.position;
            queue_redraw();
            emit button_down();
            return;
        }
        if (!_holding) return;
        // Cleared before the signals go out, so handlers see the button as already released.
        _holding = false;
        queue_redraw();
        emit button_up();
        // _disabled is tested after button_up because a handler of that signal may have disabled
        // the button.
        if (!ev.canceled && _inside && !_disabled) _activate();
    } else if (ev.type == T::Drag && _holding) {
        accept_event();
        const QPointF moved = ev.position - _press_at;
        // A small movement still counts as a tap even if it leaves the button, which helps presses
        // near the edge. Beyond that distance the pointer must be over the button; moving back
        // onto it arms the press again.
        const bool in = std::hypot(moved.x(), moved.y()) <= TAP_SLOP || has_point(ev.local);
        if (in != _inside) {
            _inside = in;
            queue_redraw();
        }
    }
}

TextureRect::TextureRect(const QString& name) : Control(name) {
    mouse_filter = MouseFilter::Pass;
}

void TextureRect::set_texture(const TextureRef& t) {
    _tex = t;
    queue_redraw();
    update_minimum_size();
}

QSizeF TextureRect::_get_minimum_size() const {
    // With IgnoreSize the texture does not hold the control open, so the layout alone decides the
    // size.
    if (!_tex || expand_mode == ExpandMode::IgnoreSize) return {};
    return _tex->size();
}

void TextureRect::_draw() {
    // An empty texture has to stop here, since the scale factors below divide by its width and
    // height.
    if (!_tex || _tex->size().isEmpty()) return;
    const QSizeF ts = _tex->size(), s = size();
    QRectF r = local_rect();
    QRectF src(QPointF(0, 0), ts);
    switch (stretch_mode) {
        case Stretch::Scale:
        case Stretch::Tile:
            break;
        case Stretch::Keep:
            r = QRectF(QPointF(0, 0), ts);
            break;
        case Stretch::KeepCentered:
            r = QRectF(QPointF((s.width() - ts.width()) / 2, (s.height() - ts.height()) / 2), ts);
            break;
        case Stretch::KeepAspect:
        case Stretch::KeepAspectCentered: {
            // The smaller ratio makes the whole texture fit: 200 by 100 in a 100 by 100 control
            // gives 0.5, so it is drawn at 100 by 50 and, when centred, 25 from the top.
            const double k = std::min(s.width() / ts.width(), s.height() / ts.height());
            const QSizeF d = ts * k;
            const QPointF at =
                stretch_mode == Stretch::KeepAspect
                    ? QPointF(0, 0)
                    : QPointF((s.width() - d.width()) / 2, (s.height() - d.height()) / 2);
            r = QRectF(at, d);
            break;
        }
        case Stretch::KeepAspectCovered: {
            // The larger ratio fills the control and crops the source instead: 200 by 100 in 100
            // by 100 gives 1, so the middle 100 by 100 of the texture is taken, starting at x =
            // 50.
            const double k = std::max(s.width() / ts.width(), s.height() / ts.height());
            const QSizeF part = s / k;
            src = QRectF(
                QPointF((ts.width() - part.width()) / 2, (ts.height() - part.height()) / 2), part);
            break;
        }
    }
    draw_texture_rect_region(_tex, r, src, Color(), flip_h, flip_v);
}

ColorRect::ColorRect(const Color& c, const QString& name) : Control(name), _color(c) {}

void ColorRect::_draw() {
    draw_rect(local_rect(), _color);
}

ProgressBar::ProgressBar(const QString& name) : Control(name) {}

void ProgressBar::set_value(double v) {
    v = std::clamp(v, min_value, max_value);
    if (v == _value) return;
    _value = v;
    queue_redraw();
}

void ProgressBar::set_max(double m) {
    max_value = m;
    // Brings the value back under a lowered maximum. The redraw below is still needed when the
    // value stays the same, because the filled share has changed.
    set_value(_value);
    queue_redraw();
}

double ProgressBar::ratio() const {
    // An empty or reversed range counts as no progress, which also avoids dividing by zero.
    if (max_value <= min_value) return 0;
    return std::clamp((_value - min_value) / (max_value - min_value), 0.0, 1.0);
}

QSizeF ProgressBar::_get_minimum_size() const {
    QSizeF m = get_theme_stylebox(u"background"_s)
                   ->minimum_size()
                   .expandedTo(get_theme_stylebox(u"fill"_s)->minimum_size());
    // The percentage raises only the height; its width is not part of the minimum.
    if (show_percentage) {
        m.setHeight(std::max(
            m.height(), get_theme_font(u"font"_s)->height(get_theme_font_size(u"font_size"_s))));
    }
    return m;
}

void ProgressBar::_draw() {
    draw_style_box(*get_theme_stylebox(u"background"_s), local_rect());
    const double w = ratio() * size().width();
    if (w > 0) {
        const StyleBoxRef fill = get_theme_stylebox(u"fill"_s);
        draw_style_box(*fill,
                       QRectF(0, 0, std::max(w, fill->minimum_size().width()), size().height()));
    }
    if (show_percentage) {
        const FontRef f = get_theme_font(u"font"_s);
        const double fs = get_theme_font_size(u"font_size"_s);
        const QString t = QString::number(int(std::lround(ratio() * 100))) + "%";
        const double tw = f->string_width(t, fs);
        draw_string(*f,
                    QPointF((size().width() - tw) / 2,
                            (size().height() - f->height(fs)) / 2 + f->ascent(fs)),
                    t, fs, get_theme_color(u"font_color"_s));
    }
}

HSlider::HSlider(const QString& name) : Control(name) {
    focus_mode = FocusMode::None;
}

// Steps are counted from min_value, not from zero. With a range of 0 to 11 and a step of 3, the
// value 11 rounds to 12, passes the top and is brought back to 9, so the result stays on a step.
double HSlider::_snapped(double v) const {
    if (max_value <= min_value) return min_value;
    // Infinities and NaN become the minimum here, because a NaN would pass through the rounding
    // and the clamp unchanged.
    if (!std::isfinite(v)) v = min_value;
    if (step > 0) v = min_value + std::round((v - min_value) / step) * step;
    // A step that does not divide the range leaves the top below the last whole step.
    if (v > max_value && step > 0) v -= step * std::ceil((v - max_value) / step);
    return std::clamp(v, min_value, max_value);
}

// Reports whether the snapped value differs from the old one and leaves the signal to the caller.
// That is how set_value_no_signal shares the snapping, and why value_changed is not sent for moves
// within one step.
bool HSlider::_assign(double v) {
    v = _snapped(v);
    if (v == value) return false;
    value = v;
    queue_redraw();
    return true;
}

void HSlider::set_min(double m) {
    min_value = m;
    // The maximum is pushed up so that the range never turns negative; set_max keeps the same rule
    // by refusing to go below the minimum.
    if (max_value < m) max_value = m;
    if (_assign(value)) emit value_changed(value);
    // The grabber's place depends on the range, so it must be repainted even if the value did not
    // move.
    queue_redraw();
}

void HSlider::set_max(double m) {
    max_value = std::max(m, min_value);
    if (_assign(value)) emit value_changed(value);
    queue_redraw();
}

void HSlider::set_step(double s) {
    // Zero means no steps; negative numbers are treated the same.
    step = s > 0 ? s : 0;
    if (_assign(value)) emit value_changed(value);
}

void HSlider::set_value(double v) {
    if (_assign(v)) emit value_changed(value);
}

void HSlider::set_value_no_signal(double v) {
    _assign(v);
}

void HSlider::set_grabber(const TextureRef& normal, const TextureRef& highlight,
                          const TextureRef& disabled) {
    _grabber = normal;
    _grabber_hl = highlight;
    _grabber_off = disabled;
    update_minimum_size();
    queue_redraw();
}

// The normal picture's width is used even while another one is shown, so switching pictures does
// not shift the mapping between position and value.
double HSlider::_grabber_width() const {
    return _grabber ? _grabber->size().width() : 0.0;
}

// The grabber's centre travels from half its width to half its width before the right end. In a
// 120 pixel slider with a 20 pixel grabber, x = 60 gives (60 - 10) / 100 = 0.5, which is 5 in a
// range of 0 to 10.
double HSlider::value_at(double x) const {
    const double g = _grabber_width();
    const double span = size().width() - g;
    if (span <= 0 || max_value <= min_value) return min_value;
    const double ratio = std::clamp((x - g / 2) / span, 0.0, 1.0);
    return _snapped(min_value + ratio * (max_value - min_value));
}

// The inverse of value_at: in the same slider the value 5 puts the centre at 10 + 0.5 * 100 = 60.
QPointF HSlider::grabber_center() const {
    const double g = _grabber_width();
    const double ratio = max_value > min_value
                             ? std::clamp((value - min_value) / (max_value - min_value), 0.0, 1.0)
                             : 0.0;
    return {g / 2 + ratio * std::max(0.0, size().width() - g), size().height() / 2};
}

QSizeF HSlider::_get_minimum_size() const {
    QSizeF m = get_theme_stylebox(u"slider"_s)->minimum_size();
    if (_grabber) m = m.expandedTo(_grabber->size());
    return m;
}

void HSlider::_draw() {
    const StyleBoxRef track = get_theme_stylebox(u"slider"_s);
    // At least one pixel, so a style box without a minimum height still shows a track.
    const double th = std::max(track->minimum_size().height(), 1.0);
    const double top = std::floor((size().height() - th) / 2);
    draw_style_box(*track, QRectF(0, top, size().width(), th));
    const QPointF c = grabber_center();
    if (max_value > min_value && value > min_value) {
        const StyleBoxRef fill = get_theme_stylebox(
            _dragging || is_hovered() ? "grabber_area_highlight" : "grabber_area");
        // The fill ends under the grabber's centre, where the picture drawn afterwards covers its
        // edge.
        const double w = std::max(c.x(), fill->minimum_size().width());
        draw_style_box(*fill, QRectF(0, top, w, th));
    }
    TextureRef pic = _grabber;
    // The disabled and highlight pictures are optional; without them the normal one stays.
    if (!editable && _grabber_off) pic = _grabber_off;
    if (editable && (_dragging || is_hovered()) && _grabber_hl) pic = _grabber_hl;
    if (pic) {
        const QSizeF ps = pic->size();
        draw_texture_rect(pic, QRectF(c - QPointF(ps.width() / 2, ps.height() / 2), ps));
    }
}

void HSlider::_gui_input(InputEvent& ev) {
    using T = InputEvent::Type;
    if (ev.type == T::Touch) {
        accept_event();
        if (ev.pressed) {
            if (!editable || _dragging) return;
            _dragging = true;
            // Saved before the press itself moves the value, so drag_ended also reports a change
            // made by a single tap on the track.
            _drag_from = value;
            emit drag_started();
            set_value(value_at(ev.local.x()));
            queue_redraw();
            return;
        }
        if (!_dragging) return;
        _dragging = false;
        queue_redraw();
        emit drag_ended(value != _drag_from);
    } else if (ev.type == T::Drag && _dragging) {
        accept_event();
        set_value(value_at(ev.local.x()));
    }
}

HSeparator::HSeparator(const QString& name) : Control(name) {
    mouse_filter = MouseFilter::Ignore;
}

QSizeF HSeparator::_get_minimum_size() const {
    return {0, double(get_theme_constant(u"separation"_s))};
}

void HSeparator::_draw() {
    draw_style_box(*get_theme_stylebox(u"separator"_s), local_rect());
}

LineEdit::LineEdit(const QString& name) : Control(name) {
    focus_mode = FocusMode::All;
    // The text is drawn shifted by the scroll offset and would otherwise spill past the field.
    clip_contents = true;
    connect(this, &Control::focus_entered, this, [this] { queue_redraw(); });
    connect(this, &Control::focus_exited, this, [this] {
        // The composition was never part of the text, so losing the focus discards it without a
        // text_changed.
        _composition.clear();
        queue_redraw();
    });
}

bool LineEdit::_text_input_state(TextInputState& out) const {
    if (!editable) return false;
    out.text = _text;
    out.caret = _caret;
    // The anchor is the end of the selection that the caret is not at: for a selection from 2 to 5
    // with the caret at 5 it is 2. Without a selection both are the caret.
    out.anchor = has_selection() ? (_sel_from == _caret ? _sel_to : _sel_from) : _caret;
    const QRectF cr = get_theme_stylebox(u"normal"_s)->content_rect(local_rect());
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    const double x = cr.left() + _x_of(_caret) - _scroll;
    out.caret_rect = QRectF(x, cr.top() + (cr.height() - f->height(fs)) / 2, 2, f->height(fs));
    return true;
}

// Counts a surrogate pair as one by skipping its second half. Length limits use this count, while
// caret and selection columns are QString indices, so the two must not be mixed.
int LineEdit::code_points(const QString& s) {
    return static_cast<int>(
        std::count_if(s.begin(), s.end(), [](QChar c) { return !c.isLowSurrogate(); }));
}

// Cuts between whole characters as the user sees them. With a limit of 3, "ab" followed by an "e"
// and a combining accent has 4 code points; the last cluster would bring the count from 2 to 4, so
// the result is "ab".
QString LineEdit::fit(const QString& s, int max) {
    if (code_points(s) <= max) return s;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    int used = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0;
         next = characters.toNextBoundary()) {
        used += code_points(s.mid(end, next - end));
        if (used > max) break;
        end = next;
    }
    return s.left(end);
}

// A max_length of 0 means no limit. No text_changed is sent, as that signal is for edits made
// through the field.
void LineEdit::set_text(const QString& t) {
    const QString s = max_length > 0 ? fit(t, max_length) : t;
    if (s == _text) return;
    _text = s;
    _caret = std::min(_caret, int(_text.size()));
    deselect();
    queue_redraw();
}

void LineEdit::set_caret_column(int c) {
    _caret = std::clamp(c, 0, int(_text.size()));
    queue_redraw();
}

QString LineEdit::selected_text() const {
    // The ends may be in either order, since a selection dragged to the left has its start on the
    // right.
    const int a = std::min(_sel_from, _sel_to), b = std::max(_sel_from, _sel_to);
    return _text.mid(a, b - a);
}

void LineEdit::select(int from, int to) {
    _sel_from = std::clamp(from, 0, int(_text.size()));
    _sel_to = std::clamp(to, 0, int(_text.size()));
    // The caret follows the moving end, so a selection extended to the left keeps it on the left.
    _caret = _sel_to;
    queue_redraw();
}

// Leaves the caret where the removed text began. It sends no signal; telling listeners is up to
// the caller.
void LineEdit::_delete_selection() {
    if (!has_selection()) return;
    const int a = std::min(_sel_from, _sel_to), b = std::max(_sel_from, _sel_to);
    _text.remove(a, b - a);
    _caret = a;
    deselect();
}

void LineEdit::insert_text_at_caret(const QString& s) {
    QString add = s;
    // The selection goes first so that the room it frees counts towards the limit: with a limit of
    // 5 and two of five letters selected, pasting "abc" inserts "ab".
    _delete_selection();
    if (max_length > 0) add = fit(add, std::max(0, max_length - code_points(_text)));
    if (add.isEmpty()) return;
    _text.insert(_caret, add);
    _caret += int(add.size());
    deselect();
    queue_redraw();
    emit text_changed(_text);
}

double LineEdit::_x_of(int column) const {
    return get_theme_font(u"font"_s)->string_width(_text.left(column),
                                                   get_theme_font_size(u"font_size"_s));
}

// Measures the prefix up to every column and takes the nearest edge, as letters differ in width.
// With edges at 0, 10 and 20, x = 14 gives column 1; on a tie the left one wins. The cost grows
// quickly with the length of the text.
int LineEdit::_column_at(double x) const {
    int best = 0;
    double best_d = 1e18;
    for (int c = 0; c <= int(_text.size()); ++c) {
        const double d = std::abs(_x_of(c) - x);
        if (d < best_d) {
            best_d = d;
            best = c;
        }
    }
    return best;
}

QSizeF LineEdit::_get_minimum_size() const {
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    QSizeF box = get_theme_stylebox(u"normal"_s)
                     ->minimum_size()
                     .expandedTo(get_theme_stylebox(u"focus"_s)->minimum_size());
    // Room for four wide letters, whatever the text is, so typing never changes the layout.
    return box + QSizeF(std::ceil(4 * f->string_width("M", fs)), std::ceil(f->height(fs)));
}

void LineEdit::_draw() {
    const StyleBoxRef box = get_theme_stylebox(!editable     ? "read_only"
                                               : has_focus() ? "focus"
                                                             : "normal");
    draw_style_box(*box, local_rect());
    const QRectF cr = box->content_rect(local_rect());
    const FontRef f = get_theme_font(u"font"_s);
    const double fs = get_theme_font_size(u"font_size"_s);
    // What shows: the text with the composition standing at the caret.
    const QString shown = _text.left(_caret) + _composition + _text.mid(_caret);
    // Measures the shown string rather than _text, because the caret can stand inside the
    // composition.
    auto x_of = [&](int column) { return f->string_width(shown.left(column), fs); };
    const int caret_at = _caret + (_composition.isEmpty() ? 0 : _composition_caret);
    // Keep the caret in view by scrolling the text.
    const double cx = x_of(caret_at);
    // The 2 pixels keep the caret's own width visible. In a field 100 wide with the caret at 130
    // the scroll becomes 32, which puts the caret at 98. The offset persists between draws, so the
    // text moves only when the caret would leave the view.
    if (cx - _scroll > cr.width() - 2) _scroll = cx - cr.width() + 2;
    if (cx - _scroll < 0) _scroll = cx;
    const double base = cr.top() + (cr.height() - f->height(fs)) / 2 + f->ascent(fs);
    if (shown.isEmpty()) {
        draw_string(*f, QPointF(cr.left(), base), placeholder_text, fs,
                    get_theme_color(u"font_placeholder_color"_s));
    } else {
        // Selection columns index _text, and a composition shifts everything after the caret, so
        // the highlight is left out while composing.
        if (has_selection() && _composition.isEmpty()) {
            const int a = std::min(_sel_from, _sel_to), b = std::max(_sel_from, _sel_to);
            const double x0 = cr.left() + x_of(a) - _scroll, x1 = cr.left() + x_of(b) - _scroll;
            draw_rect(QRectF(x0, base - f->ascent(fs), x1 - x0, f->height(fs)),
                      get_theme_color(u"selection_color"_s));
        }
        const Color ink = get_theme_color(u"font_color"_s);
        draw_string(*f, QPointF(cr.left() - _scroll, base), shown, fs, ink);
        if (!_composition.isEmpty()) {
            const double x0 = cr.left() + x_of(_caret) - _scroll;
            const double x1 = cr.left() + x_of(_caret + int(_composition.size())) - _scroll;
            // The underline marks the part that is still being composed and not yet in the text.
            draw_rect(QRectF(x0, base + 2, x1 - x0, 1.5), ink);
        }
    }
    if (has_focus() && editable) {
        draw_rect(QRectF(cr.left() + cx - _scroll - 1, base - f->ascent(fs), 2, f->height(fs)),
                  get_theme_color(u"caret_color"_s));
    }
}

void LineEdit::_gui_input(InputEvent& ev) {
    using T = InputEvent::Type;
    const QRectF cr = get_theme_stylebox(u"normal"_s)->content_rect(local_rect());
    if (ev.type == T::Touch) {
        accept_event();
        if (ev.pressed) {
            grab_focus();
            // Turns the pointer's place into a distance along the text by taking off the left
            // margin and adding what is scrolled out of view.
            _caret = _column_at(ev.local.x() - cr.left() + _scroll);
            // The fixed end for the drags that follow; the caret itself moves with the pointer.
            _anchor = _caret;
            deselect();
            _selecting = true;
        } else {
            _selecting = false;
        }
        queue_redraw();
        return;
    }
    if (ev.type == T::Drag && _selecting) {
        accept_event();
        select(_anchor, _column_at(ev.local.x() - cr.left() + _scroll));
        return;
    }
    if (ev.type == T::Compose) {
        accept_event();
        if (!editable) return;
        // The order matters: the replaced range goes first, then the committed text enters at the
        // new caret, then the composition is set to stand after it. The range is relative to the
        // caret: with the caret at 5, a start of -3 and a length of 3 remove columns 2 to 5.
        if (ev.replace_length > 0) {
            const int from = std::clamp(_caret + ev.replace_from, 0, int(_text.size()));
            const int to = std::clamp(from + ev.replace_length, from, int(_text.size()));
            _text.remove(from, to - from);
            _caret = from;
            deselect();
            emit text_changed(_text);
        }
        if (!ev.text.isEmpty()) insert_text_at_caret(ev.text);
        _composition = ev.composition;
        _composition_caret = std::clamp(ev.composition_caret, 0, int(_composition.size()));
        queue_redraw();
        return;
    }
    if (ev.type != T::Key || !ev.pressed) return;
    const bool ctrl = (ev.modifiers & int(Qt::ControlModifier)) != 0;
    const bool shift = (ev.modifiers & int(Qt::ShiftModifier)) != 0;
    auto move = [&](int to) {
        // With Shift the selection keeps its starting end, or begins at the caret if there was
        // none: from column 4, two steps right select 4 to 5 and then 4 to 6.
        const int from = has_selection() ? _sel_from : _caret;
        _caret = std::clamp(to, 0, int(_text.size()));
        if (shift) {
            _sel_from = from;
            _sel_to = _caret;
        } else {
            deselect();
        }
        queue_redraw();
    };
    // Key presses are accepted whether or not they do anything here, so they stop at the field.
    // Key releases have already returned unaccepted.
    accept_event();
    switch (ev.key) {
        case Qt::Key_Left:
            move(_caret - 1);
            return;
        case Qt::Key_Right:
            move(_caret + 1);
            return;
        case Qt::Key_Home:
            move(0);
            return;
        case Qt::Key_End:
            move(int(_text.size()));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit text_submitted(_text);
            return;
        case Qt::Key_Backspace:
            if (!editable) return;
            if (has_selection()) {
                _delete_selection();
            } else if (_caret > 0) {
                _text.remove(--_caret, 1);
                deselect();
            } else {
                // Nothing lies before the caret, so the text is unchanged and no text_changed is
                // sent.
                return;
            }
            queue_redraw();
            emit text_changed(_text);
            return;
        case Qt::Key_Delete:
            if (!editable) return;
            if (has_selection()) {
                _delete_selection();
            } else if (_caret < int(_text.size())) {
                _text.remove(_caret, 1);
            } else {
                return;
            }
            queue_redraw();
            emit text_changed(_text);
            return;
        default:
            break;
    }
    if (ctrl) {
        auto* cb = QGuiApplication::clipboard();
        if (ev.key == Qt::Key_A) {
            select_all();
        } else if (ev.key == Qt::Key_C && cb && has_selection()) {
            cb->setText(selected_text());
        } else if (ev.key == Qt::Key_X && cb && has_selection() && editable) {
            cb->setText(selected_text());
            _delete_selection();
            queue_redraw();
            emit text_changed(_text);
        } else if (ev.key == Qt::Key_V && cb && editable) {
            // The field holds a single line, so line feeds are taken out of pasted text.
            insert_text_at_caret(cb->text().remove('\n'));
        }
        // Leaves here for any Control combination, so a shortcut's letter is not typed into the
        // text.
        return;
    }
    // Keys such as Escape can carry a control character as their text; testing the first character
    // keeps those out.
    if (editable && !ev.text.isEmpty() && ev.text.at(0).isPrint()) insert_text_at_caret(ev.text);
}

}  // namespace tavu
