/*
 * Gives each control its rectangle, its minimum size and its theme values. Most setters change a
 * field and queue a layout at the root viewport; the layout then goes down the tree, with
 * _fit_anchors turning anchors and offsets into a rectangle and _set_rect storing it and reporting
 * changes. Minimum sizes are remembered during a layout pass, so _begin_layout_pass and
 * _end_layout_pass have to enclose it. Theme getters try the control's own overrides, then the
 * types that _resolve collects from the themes above and caches. Layout, focus and event requests
 * do nothing while the control is outside a tree.
 */
#include "control.hpp"

#include "render_target.hpp"
#include "scene_tree.hpp"
#include "viewport.hpp"

#include <algorithm>

namespace tavu {

namespace DefaultTheme {
namespace {
// A static inside a function is built on first use, so it is ready even when other static objects
// ask for the theme during startup.
ThemeRef& slot() {
    static ThemeRef t;
    return t;
}
}  // namespace
ThemeRef get() {
    return slot();
}
void set(const ThemeRef& t) {
    slot() = t;
    // Controls cache raw pointers into the themes they found, so the epoch has to move on when the
    // default is replaced.
    Theme::_bump_lookup_epoch();
}
}  // namespace DefaultTheme

Control::Control(const QString& name) : CanvasItem(name) {
    _control = true;
}

// Shifts both offsets of an axis by the same amount, so the size stays and the next _fit_anchors
// arrives at the same place. Moving from x = 10 to 25 adds 15 to the left and the right offset.
void Control::set_position(const QPointF& p) {
    const QPointF d = p - _rect.topLeft();
    if (d.isNull()) return;
    offset[0] += d.x();
    offset[2] += d.x();
    offset[1] += d.y();
    offset[3] += d.y();
    // Moved at once, so the new position can be read before the queued layout has run.
    _rect.moveTopLeft(p);
    _queue_layout();
}

// Solves the anchor formula of _fit_anchors for the offsets, keeping the top left corner where it
// is now. In a parent 400 wide, a control at 50 with width 100 and a right anchor of 1 gets a
// right offset of 50 + 100 - 400 = -250. Sizes below the minimum are raised to it first.
void Control::set_size(const QSizeF& s) {
    const QRectF pr = parent_anchor_rect();
    const QSizeF m = get_combined_minimum_size();
    const QSizeF size(std::max(s.width(), m.width()), std::max(s.height(), m.height()));
    // The old offsets are kept for comparison because an unchanged size can still come with
    // changed offsets, for instance after new anchors.
    const double was[4] = {offset[0], offset[1], offset[2], offset[3]};
    offset[2] = _rect.left() + size.width() - (pr.left() + pr.width() * anchor[2]);
    offset[3] = _rect.top() + size.height() - (pr.top() + pr.height() * anchor[3]);
    offset[0] = _rect.left() - (pr.left() + pr.width() * anchor[0]);
    offset[1] = _rect.top() - (pr.top() + pr.height() * anchor[1]);
    // Hosts that place their content on every layout pass would otherwise keep the layout
    // from ever settling.
    if (size == _rect.size() && std::equal(was, was + 4, offset)) return;
    _set_rect(QRectF(_rect.topLeft(), size));
    _queue_layout();
}

QRectF Control::global_rect() const {
    const QTransform t = global_transform_with_canvas();
    // Back to screen units: undo the viewport's stretch.
    const Viewport* vp = tree() ? tree()->root() : nullptr;
    const double k = vp ? vp->stretch_scale() : 1.0;
    // For a rotated control this is the upright box around it, not its own outline.
    const QRectF r = t.mapRect(local_rect());
    return {r.x() / k, r.y() / k, r.width() / k, r.height() / k};
}

// Scale, rotation and pivot affect only local_transform, which reads them when called. The layout
// rectangle and the minimum size don't take them into account.
void Control::set_scale(const QPointF& s) {
    _scale = s;
}

void Control::set_rotation(double r) {
    _rotation = r;
}

void Control::set_pivot_offset(const QPointF& p) {
    _pivot = p;
}

void Control::set_custom_minimum_size(const QSizeF& s) {
    if (s == _custom_min) return;
    _custom_min = s;
    update_minimum_size();
}

namespace {
// The layout pass under way, or 0 outside one.
std::uint64_t g_layout_pass = 0;
// The number of the latest pass. It is raised before use, so passes start at 1, 0 stays free for
// "no pass", and a size remembered in one pass can't pass for one from another.
std::uint64_t g_last_pass = 0;
}  // namespace

void Control::_begin_layout_pass() {
    g_layout_pass = ++g_last_pass;
}

void Control::_end_layout_pass() {
    // From here on sizes are measured afresh at each call and not remembered.
    g_layout_pass = 0;
}

// Raises what the control itself needs to the custom minimum, axis by axis. Measuring a container
// measures everything below it, and each level asks again while placing, so the answer is
// remembered for the rest of the pass.
QSizeF Control::get_combined_minimum_size() const {
    // Wrapping text and flows measure at their own width, so a resize measures again.
    if (g_layout_pass && _min_memo_pass == g_layout_pass && _min_memo_at == _rect.size()) {
        return _min_memo;
    }
    const QSizeF c = _get_minimum_size();
    const QSizeF m(std::max(c.width(), _custom_min.width()),
                   std::max(c.height(), _custom_min.height()));
    if (g_layout_pass) {
        _min_memo = m;
        // Stored with the size it was measured at, because wrapped content needs another height at
        // another width.
        _min_memo_at = _rect.size();
        _min_memo_pass = g_layout_pass;
    }
    return m;
}

// The minimum of an ancestor may include this one, so remembered sizes are dropped all the way up,
// ending at the first parent that isn't a control. This comes before the signal, so a slot that
// measures gets a fresh value. Only this control emits it.
void Control::update_minimum_size() {
    for (Control* c = this; c;) {
        c->_min_memo_pass = 0;
        Node* p = c->parent();
        c = p && p->_is_control() ? static_cast<Control*>(p) : nullptr;
    }
    emit minimum_size_changed();
    _queue_layout();
}

// There is no check for an unchanged value: each call emits the signal and queues a layout.
void Control::set_h_size_flags(int f) {
    size_flags_horizontal = f;
    emit size_flags_changed();
    _queue_layout();
}

void Control::set_v_size_flags(int f) {
    size_flags_vertical = f;
    emit size_flags_changed();
    _queue_layout();
}

void Control::set_stretch_ratio(double r) {
    size_flags_stretch_ratio = r;
    _queue_layout();
}

void Control::set_anchors_preset(LayoutPreset p, bool keep_offsets) {
    // Fractions of the parent's width and height for the left, top, right and bottom edges. Each
    // case names only those that aren't 0, so TopRight, with left and right at 1, puts both side
    // edges on the parent's right edge.
    double l = 0, t = 0, r = 0, b = 0;
    switch (p) {
        case LayoutPreset::TopLeft:
            break;
        case LayoutPreset::TopRight:
            l = r = 1;
            break;
        case LayoutPreset::BottomLeft:
            t = b = 1;
            break;
        case LayoutPreset::BottomRight:
            l = r = t = b = 1;
            break;
        case LayoutPreset::CenterLeft:
            t = b = 0.5;
            break;
        case LayoutPreset::CenterTop:
            l = r = 0.5;
            break;
        case LayoutPreset::CenterRight:
            l = r = 1;
            t = b = 0.5;
            break;
        case LayoutPreset::CenterBottom:
            l = r = 0.5;
            t = b = 1;
            break;
        case LayoutPreset::Center:
            l = r = t = b = 0.5;
            break;
        case LayoutPreset::LeftWide:
            b = 1;
            break;
        case LayoutPreset::TopWide:
            r = 1;
            break;
        case LayoutPreset::RightWide:
            l = r = 1;
            b = 1;
            break;
        case LayoutPreset::BottomWide:
            t = b = 1;
            r = 1;
            break;
        case LayoutPreset::VCenterWide:
            r = 1;
            t = b = 0.5;
            break;
        case LayoutPreset::HCenterWide:
            l = r = 0.5;
            b = 1;
            break;
        case LayoutPreset::FullRect:
            r = b = 1;
            break;
    }
    anchor[0] = l;
    anchor[1] = t;
    anchor[2] = r;
    anchor[3] = b;
    // With zero offsets the edges lie exactly on the anchors. Where two anchors coincide the
    // length is then 0, and _fit_anchors widens it to the minimum.
    if (!keep_offsets) {
        for (double& o : offset)
            o = 0;
    }
    _queue_layout();
}

void Control::set_anchors_and_offsets_preset(LayoutPreset p) {
    // Offsets that keep the current size at the anchored place.
    set_anchors_preset(p);
    // A control that hasn't been laid out yet has an empty size, so its minimum stands in for it.
    const QSizeF s = size().isEmpty() ? get_combined_minimum_size() : size();
    const double w = s.width(), h = s.height();
    auto place = [&](int lo, int hi, double extent) {
        // Only an axis whose two anchors coincide needs a length; a stretched axis takes its
        // length from the parent. For 120 by 40 at the bottom right the offsets become -120 and 0
        // across, -40 and 0 down; centred they are -60 and 60, -20 and 20.
        if (anchor[lo] == anchor[hi]) {
            if (anchor[lo] == 0) {
                offset[lo] = 0;
                offset[hi] = extent;
            } else if (anchor[lo] == 1) {
                offset[lo] = -extent;
                offset[hi] = 0;
            } else {
                offset[lo] = -extent / 2;
                offset[hi] = extent / 2;
            }
        }
    };
    place(0, 2, w);
    place(1, 3, h);
    // A centred control grows to both sides, so it stays centred if its minimum later exceeds the
    // offsets. Other presets leave the grow direction as it was.
    if (anchor[0] == 0.5 && anchor[2] == 0.5) grow_horizontal = GrowDirection::Both;
    if (anchor[1] == 0.5 && anchor[3] == 0.5) grow_vertical = GrowDirection::Both;
}

void Control::set_offsets(double l, double t, double r, double b) {
    offset[0] = l;
    offset[1] = t;
    offset[2] = r;
    offset[3] = b;
    _queue_layout();
}

// The rectangle that the anchors are fractions of. A parent control gives its own local one, while
// a control directly under a viewport or canvas layer uses the visible area of the tree's root.
// With no parent of these kinds, or no tree where the root is needed, it is empty and the offsets
// alone decide.
QRectF Control::parent_anchor_rect() const {
    Node* p = parent();
    if (p && p->_is_control()) return static_cast<Control*>(p)->local_rect();
    if (auto* target = qobject_cast<RenderTarget*>(p)) return target->rect();
    if (qobject_cast<Viewport*>(p) || qobject_cast<CanvasLayer*>(p)) {
        if (tree()) return tree()->root()->visible_rect();
    }
    return {};
}

// Each edge is the parent's edge plus a fraction of the parent's length plus the offset. In a
// parent 400 wide, anchors of 0.5 with offsets -50 and 50 give 150 to 250; a minimum of 140 with
// growth to both sides widens that to 130 to 270.
void Control::_fit_anchors(const QRectF& pr) {
    double l = pr.left() + pr.width() * anchor[0] + offset[0];
    double t = pr.top() + pr.height() * anchor[1] + offset[1];
    double r = pr.left() + pr.width() * anchor[2] + offset[2];
    double b = pr.top() + pr.height() * anchor[3] + offset[3];
    const QSizeF m = get_combined_minimum_size();
    auto grow = [](double& lo, double& hi, double min, GrowDirection g) {
        // Also catches edges that have crossed: the length is then negative, so it is below any
        // minimum of 0 or more.
        if (hi - lo >= min) return;
        switch (g) {
            case GrowDirection::End:
                hi = lo + min;
                break;
            case GrowDirection::Begin:
                lo = hi - min;
                break;
            case GrowDirection::Both: {
                const double c = (lo + hi) / 2;
                lo = c - min / 2;
                hi = c + min / 2;
                break;
            }
        }
    };
    grow(l, r, m.width(), grow_horizontal);
    grow(t, b, m.height(), grow_vertical);
    _set_rect(QRectF(QPointF(l, t), QPointF(r, b)));
}

void Control::_layout_children() {
    const QRectF r = local_rect();
    for (Node* c : children()) {
        if (c->_is_control()) {
            auto* ctl = static_cast<Control*>(c);
            // The child's rectangle has to be set before the descent, because its own children are
            // anchored to it.
            ctl->_fit_anchors(r);
            ctl->_layout_children();
        }
    }
}

// Stores the rectangle as given, with no check against the minimum or the offsets, so callers
// settle the size first.
void Control::_set_rect(const QRectF& r) {
    const bool resized_now = r.size() != _rect.size();
    const bool moved = r.topLeft() != _rect.topLeft();
    // Stored after the comparisons and before the signal, so that slots on resized see the new
    // rectangle.
    _rect = r;
    if (resized_now) {
        queue_redraw();
        emit resized();
    }
    // A move without a resize emits no signal and queues no redraw here; only the root viewport is
    // told.
    if (resized_now || moved) {
        if (tree()) tree()->root()->_note_layout_change();
    }
}

void Control::_set_hovered(bool h) {
    // Repeated calls with the same state emit nothing, so mouse_entered and mouse_exited
    // alternate.
    if (h == _hovered) return;
    _hovered = h;
    if (h) {
        emit mouse_entered();
    } else {
        emit mouse_exited();
    }
}

// QTransform applies the last step to a point first: the pivot goes to the origin, then come
// scaling and rotation, then the move into the parent. The pivot therefore stays put. With the
// control at 0, a pivot of (50, 20) and a scale of 2, the corner (0, 0) lands on (-50, -20).
QTransform Control::local_transform() const {
    QTransform t;
    t.translate(_rect.x() + _pivot.x(), _rect.y() + _pivot.y());
    if (_rotation != 0) t.rotateRadians(_rotation);
    if (_scale != QPointF(1, 1)) t.scale(_scale.x(), _scale.y());
    t.translate(-_pivot.x(), -_pivot.y());
    return t;
}

void Control::set_theme(const ThemeRef& t) {
    _theme = t;
    // Has to come before the notification. Slots on theme_changed read theme values, and under the
    // old epoch they could get cached ones with pointers into the theme just replaced.
    Theme::_bump_lookup_epoch();
    _notify_theme_changed();
}

void Control::set_theme_type_variation(const QString& v) {
    if (v == _variation) return;
    _variation = v;
    Theme::_bump_lookup_epoch();
    _notify_theme_changed();
}

void Control::_notify_theme_changed() {
    queue_redraw();
    update_minimum_size();
    emit theme_changed();
    // Goes through nodes that aren't controls to reach controls below them. At a control it stops,
    // since that control's own notification covers everything beneath it.
    std::function<void(Node*)> down = [&](Node* n) {
        for (Node* c : n->children()) {
            if (auto* ctl = qobject_cast<Control*>(c)) {
                ctl->_notify_theme_changed();
            } else {
                down(c);
            }
        }
    };
    down(this);
}

// Collects the themes and theme types that apply to this control, one cache entry per type
// argument. An entry is valid while neither a theme nor the tree has changed. The reference points
// into the cache, so don't keep it across another lookup.
const Control::Resolved& Control::_resolve(const QString& type) const {
    const std::uint64_t te = Theme::lookup_epoch(), pe = Node::parent_changes();
    Resolved* r = nullptr;
    for (Resolved& e : _resolved) {
        if (e.type == type) r = &e;
    }
    if (r && r->theme_epoch == te && r->parent_epoch == pe) return *r;
    // Most moves (a panel rebuilt, a row reparented) keep the themes above the control as
    // they were; with no theme changed, what the chain resolves to stays the same.
    if (r && r->theme_epoch == te && _same_themes_above(r->themes)) {
        // The new stamp lets the next lookup return at the first check without walking up the tree
        // again.
        r->parent_epoch = pe;
        return *r;
    }
    if (!r) {
        // A control asks with a handful of type arguments at most.
        if (_resolved.size() >= 6) _resolved.clear();
        r = &_resolved.emplace_back();
        r->type = type;
    }
    r->theme_epoch = te;
    r->parent_epoch = pe;
    r->themes.clear();
    r->types.clear();
    // The order is the priority: the control's own theme, then those of its ancestors from near to
    // far, then the default theme.
    for (const Node* n = this; n; n = n->parent()) {
        if (!n->_is_control()) continue;
        if (const auto* c = static_cast<const Control*>(n); c->_theme)
            r->themes.push_back(c->_theme.get());
    }
    if (ThemeRef d = DefaultTheme::get()) r->themes.push_back(d.get());
    // Asking for a named type leaves out both the control's own kinds and its variation.
    const QStringList own = type.isEmpty() ? theme_kinds() : QStringList();
    // Themes are the outer loop, so a nearer theme wins even with a more general kind. A
    // BoxContainer entry in a near theme comes before a VBoxContainer entry in a farther one.
    // Within a theme, the variation comes before the control's own kinds.
    for (const Theme* th : r->themes) {
        QStringList kinds;
        if (!type.isEmpty()) {
            kinds = th->variation_chain(type);
        } else {
            if (!_variation.isEmpty()) kinds = th->variation_chain(_variation);
            kinds += own;
        }
        for (const QString& k : kinds) {
            if (const ThemeType* tt = th->find_type(k)) r->types.push_back(tt);
        }
    }
    return *r;
}

// Repeats the walk of _resolve without building a list, so the two have to visit the themes in the
// same order.
bool Control::_same_themes_above(const std::vector<const Theme*>& themes) const {
    size_t i = 0;
    for (const Node* n = this; n; n = n->parent()) {
        if (!n->_is_control()) continue;
        const Theme* t = static_cast<const Control*>(n)->_theme.get();
        if (!t) continue;
        if (i >= themes.size() || themes[i] != t) return false;
        ++i;
    }
    const ThemeRef d = DefaultTheme::get();
    // The default has to be the one entry left over. A leftover theme from a former ancestor, or a
    // missing default, fails the count.
    if (d) return i + 1 == themes.size() && themes[i] == d.get();
    return i == themes.size();
}

// Offers the theme types to get in order of priority and stops at the first that returns true. A
// getter can thus pass over an unusable entry, such as a null font, by returning false. If none
// accepts, the result is false and the caller's fallback applies.
template <class T, class Get>
bool Control::_lookup(const QString& type, Get get, T& out) const {
    for (const ThemeType* tt : _resolve(type).types) {
        if (get(*tt, out)) return true;
    }
    return false;
}

Color Control::get_theme_color(const QString& name, const QString& type) const {
    // Overrides stand for the control's own look, so they count only when no type is named. The
    // other getters follow the same rule.
    if (type.isEmpty()) {
        auto o = color_overrides.find(name);
        if (o != color_overrides.end()) return o->second;
    }
    Color c = Color::transparent();
    _lookup<Color>(
        type,
        [&](const ThemeType& t, Color& out) {
            auto it = t.colors.find(name);
            if (it == t.colors.end()) return false;
            out = it->second;
            return true;
        },
        c);
    return c;
}

// Tells a colour that isn't set from one set to transparent, which get_theme_color can't.
// has_theme_constant does the same for 0.
bool Control::has_theme_color(const QString& name, const QString& type) const {
    if (type.isEmpty() && color_overrides.count(name)) return true;
    Color c;
    return _lookup<Color>(
        type, [&](const ThemeType& t, Color&) { return t.colors.count(name) > 0; }, c);
}

bool Control::has_theme_constant(const QString& name, const QString& type) const {
    if (type.isEmpty() && constant_overrides.count(name)) return true;
    int v = 0;
    return _lookup<int>(
        type, [&](const ThemeType& t, int&) { return t.constants.count(name) > 0; }, v);
}

int Control::get_theme_constant(const QString& name, const QString& type) const {
    if (type.isEmpty()) {
        auto o = constant_overrides.find(name);
        if (o != constant_overrides.end()) return o->second;
    }
    // A constant found nowhere is 0, so a container without a themed separation sets its children
    // edge to edge.
    int v = 0;
    _lookup<int>(
        type,
        [&](const ThemeType& t, int& out) {
            auto it = t.constants.find(name);
            if (it == t.constants.end()) return false;
            out = it->second;
            return true;
        },
        v);
    return v;
}

FontRef Control::get_theme_font(const QString& name, const QString& type) const {
    if (type.isEmpty()) {
        auto o = font_overrides.find(name);
        if (o != font_overrides.end() && o->second) return o->second;
    }
    FontRef f;
    if (_lookup<FontRef>(
            type,
            [&](const ThemeType& t, FontRef& out) {
                auto it = t.fonts.find(name);
                if (it == t.fonts.end() || !it->second) return false;
                out = it->second;
                return true;
            },
            f)) {
        return f;
    }
    // No type has this font, so the nearest theme with a default font supplies it, and the
    // built-in fallback comes last.
    for (const Theme* th : _resolve(type).themes) {
        if (th->default_font) return th->default_font;
    }
    return Font::fallback_default();
}

int Control::get_theme_font_size(const QString& name, const QString& type) const {
    const int floor = tree() ? tree()->root()->min_font_size() : 0;
    // The root's minimum applies to overrides too: an override of 9 under a minimum of 12 gives
    // 12. Outside a tree the minimum is 0.
    return std::max(_theme_font_size(name, type), floor);
}

int Control::_theme_font_size(const QString& name, const QString& type) const {
    if (type.isEmpty()) {
        auto o = font_size_overrides.find(name);
        if (o != font_size_overrides.end()) return o->second;
    }
    int v = 0;
    if (_lookup<int>(
            type,
            [&](const ThemeType& t, int& out) {
                auto it = t.font_sizes.find(name);
                // Sizes of 0 or less in a theme count as not set, and the search goes on. An
                // override is returned as it is.
                if (it == t.font_sizes.end() || it->second <= 0) return false;
                out = it->second;
                return true;
            },
            v)) {
        return v;
    }
    for (const Theme* th : _resolve(type).themes) {
        if (th->default_font_size > 0) return th->default_font_size;
    }
    return 16;
}

StyleBoxRef Control::get_theme_stylebox(const QString& name, const QString& type) const {
    if (type.isEmpty()) {
        auto o = stylebox_overrides.find(name);
        if (o != stylebox_overrides.end() && o->second) return o->second;
    }
    StyleBoxRef b;
    if (_lookup<StyleBoxRef>(
            type,
            [&](const ThemeType& t, StyleBoxRef& out) {
                auto it = t.styleboxes.find(name);
                if (it == t.styleboxes.end() || !it->second) return false;
                out = it->second;
                return true;
            },
            b)) {
        return b;
    }
    // One shared empty box stands in when nothing is found, so callers such as
    // PanelContainer::_draw can dereference the result without a check.
    static const StyleBoxRef empty = std::make_shared<StyleBoxEmpty>();
    return empty;
}

// A colour can't change the size, so a redraw is enough. Constants, fonts, font sizes and style
// boxes can, so their setters below also update the minimum size. Overrides are read before the
// cached types, so no epoch has to change.
void Control::add_theme_color_override(const QString& n, const Color& c) {
    color_overrides[n] = c;
    queue_redraw();
}

void Control::remove_theme_color_override(const QString& n) {
    color_overrides.erase(n);
    queue_redraw();
}

void Control::add_theme_constant_override(const QString& n, int v) {
    constant_overrides[n] = v;
    update_minimum_size();
    queue_redraw();
}

void Control::add_theme_font_override(const QString& n, const FontRef& f) {
    font_overrides[n] = f;
    update_minimum_size();
    queue_redraw();
}

void Control::add_theme_font_size_override(const QString& n, int v) {
    font_size_overrides[n] = v;
    update_minimum_size();
    queue_redraw();
}

void Control::add_theme_stylebox_override(const QString& n, const StyleBoxRef& b) {
    stylebox_overrides[n] = b;
    update_minimum_size();
    queue_redraw();
}

void Control::accept_event() {
    if (tree()) tree()->root()->_accept_gui_event();
}

bool Control::has_focus() const {
    return tree() && tree()->root()->focused() == this;
}

void Control::grab_focus() {
    // A control whose focus mode is None never takes the focus, and the call is silently ignored.
    if (tree() && focus_mode != FocusMode::None) tree()->root()->_set_focus(this);
}

void Control::release_focus() {
    // Checks first, so a control without the focus can't take it from another. A true has_focus()
    // also means that there is a tree.
    if (has_focus()) tree()->root()->_set_focus(nullptr);
}

void Control::_enter_tree() {
    CanvasItem::_enter_tree();
    // Layout requests made outside a tree were dropped, so one is queued on entering.
    _queue_layout();
    // The themes above may differ in the new place, so listeners are told to read their values
    // again.
    emit theme_changed();
}

void Control::_child_added(Node* child) {
    // Only child controls can count towards a minimum size; other nodes have none.
    if (qobject_cast<Control*>(child)) update_minimum_size();
}

void Control::_child_removed(Node* child) {
    if (qobject_cast<Control*>(child)) update_minimum_size();
}

void Control::_queue_layout() {
    if (tree()) tree()->root()->queue_layout();
}

}  // namespace tavu
