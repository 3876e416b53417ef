/*
 * Measures and places child controls in rows, columns, grids, wrapped lines, margins, centred,
 * inside a panel box or scrolled. Minimum sizes travel up, as _get_minimum_size combines those of
 * the visible children; rectangles travel down, as _layout_children calls _sort_children and then
 * descends into the children. Measuring and placing have to agree, so the grid and the flow each
 * use one helper for both. Spare length is shared out and size flags are applied one axis at a
 * time by the helpers at the top. Scrolling only changes a stored offset, which the next layout
 * turns into the content's position.
 */
#include "containers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu {

using namespace Qt::StringLiterals;

namespace {

// Sizes along one axis: every item at least its minimum, spare space shared among the
// expanding ones by stretch ratio; an expander whose share is below its minimum keeps the
// minimum and leaves the rest to the others.
std::vector<double> distribute(const std::vector<double>& mins, const std::vector<bool>& expand,
                               const std::vector<double>& ratio, double space) {
    // Starting from the minimums means that items which don't expand, and expanders frozen later,
    // already hold their final size.
    std::vector<double> out = mins;
    std::vector<bool> active = expand;
    double avail = space;
    for (size_t i = 0; i < mins.size(); ++i) {
        if (!expand[i]) avail -= mins[i];
    }
    // Each repeat freezes one more expander at its minimum, so the loop ends. With minimums 50 and
    // 10, equal ratios and a space of 80, the first share is 40, below 50; that item keeps 50 and
    // the other then gets the remaining 30.
    for (bool changed = true; changed;) {
        changed = false;
        double total = 0;
        for (size_t i = 0; i < mins.size(); ++i) {
            if (active[i]) total += ratio[i];
        }
        // Reached when no expander is left or the remaining ratios add up to zero; it also keeps
        // the division below away from zero. The items then stay at their minimums.
        if (total <= 0) break;
        for (size_t i = 0; i < mins.size(); ++i) {
            if (!active[i]) continue;
            const double share = avail * ratio[i] / total;
            if (share < mins[i]) {
                active[i] = false;
                avail -= mins[i];
                out[i] = mins[i];
                changed = true;
                // Freezing an item changes both the space left and the ratio total, so the shares
                // of this pass are stale and have to be worked out again from the start.
                break;
            }
        }
        // Shares are written only after a pass that froze nobody, when all remaining ones reach
        // their minimums.
        if (!changed) {
            for (size_t i = 0; i < mins.size(); ++i) {
                if (active[i]) out[i] = avail * ratio[i] / total;
            }
        }
    }
    return out;
}

// Turns the size flags of one axis into a start and a length. Fill is tested first, then centre,
// then end, and a child with none of these stands at the start.
void place_axis(int flags, double avail_pos, double avail, double min, double& pos, double& len) {
    if (flags & SIZE_FILL) {
        pos = avail_pos;
        len = avail;
        return;
    }
    len = std::min(min, avail);
    if (flags & SIZE_SHRINK_CENTER) {
        // Rounding down keeps the shift a whole number: 101 available and a length of 50 give 25,
        // not 25.5.
        pos = avail_pos + std::floor((avail - len) / 2);
    } else if (flags & SIZE_SHRINK_END) {
        pos = avail_pos + avail - len;
    } else {
        pos = avail_pos;
    }
}

}  // namespace

Container::Container(const QString& name) : Control(name) {
    mouse_filter = MouseFilter::Pass;
}

void Container::fit_child_in_rect(Control* child, const QRectF& r) {
    const QSizeF m = child->get_combined_minimum_size();
    double x, y, w, h;
    // The room offered is raised to the child's minimum. A child too wide for r therefore starts
    // at r's left edge and runs over on the right, whatever its flags, instead of getting a
    // negative shift. The vertical axis works the same way.
    place_axis(child->size_flags_horizontal, r.x(), std::max(r.width(), m.width()), m.width(), x,
               w);
    place_axis(child->size_flags_vertical, r.y(), std::max(r.height(), m.height()), m.height(), y,
               h);
    child->_set_rect(QRectF(x, y, std::max(w, m.width()), std::max(h, m.height())));
}

// Keeps the order of the children, which is also the layout order. Hidden controls and nodes that
// aren't controls are left out, so they take neither room nor a separation.
std::vector<Control*> Container::_visible_children() const {
    std::vector<Control*> out;
    for (Node* c : children()) {
        if (c->_is_control() && static_cast<Control*>(c)->is_visible())
            out.push_back(static_cast<Control*>(c));
    }
    return out;
}

void Container::_layout_children() {
    // Has to come before the descent: a nested container divides its own size among its children,
    // and that size is set here.
    _sort_children();
    for (Node* c : children()) {
        if (c->_is_control()) static_cast<Control*>(c)->_layout_children();
    }
}

BoxContainer::BoxContainer(bool v, const QString& name) : Container(name), vertical(v) {}

QStringList BoxContainer::theme_kinds() const {
    return {vertical ? "VBoxContainer" : "HBoxContainer", "BoxContainer"};
}

// Adds the minimums along the main axis and takes the largest across it. Three children 10, 20 and
// 30 high with a separation of 4 make a column at least 68 high.
QSizeF BoxContainer::_get_minimum_size() const {
    const auto kids = _visible_children();
    const double sep = get_theme_constant(u"separation"_s);
    double main = 0, cross = 0;
    for (Control* c : kids) {
        const QSizeF m = c->get_combined_minimum_size();
        main += vertical ? m.height() : m.width();
        cross = std::max(cross, vertical ? m.width() : m.height());
    }
    // The count is unsigned, so subtracting one from an empty list would wrap round to a huge
    // number.
    if (!kids.empty()) main += sep * double(kids.size() - 1);
    return vertical ? QSizeF(cross, main) : QSizeF(main, cross);
}

void BoxContainer::_sort_children() {
    const auto kids = _visible_children();
    if (kids.empty()) return;
    const double sep = get_theme_constant(u"separation"_s);
    std::vector<double> mins;
    std::vector<bool> expand;
    std::vector<double> ratio;
    bool any_expand = false;
    double total_min = sep * double(kids.size() - 1);
    for (Control* c : kids) {
        const QSizeF m = c->get_combined_minimum_size();
        mins.push_back(vertical ? m.height() : m.width());
        const int flags = vertical ? c->size_flags_vertical : c->size_flags_horizontal;
        expand.push_back((flags & SIZE_EXPAND) != 0);
        any_expand = any_expand || expand.back();
        ratio.push_back(c->size_flags_stretch_ratio);
        total_min += mins.back();
    }
    const double main = vertical ? size().height() : size().width();
    const double cross = vertical ? size().width() : size().height();
    // The gaps come off first, so distribute shares only the length that the children themselves
    // can use.
    const auto sizes = distribute(mins, expand, ratio, main - sep * double(kids.size() - 1));
    double pos = 0;
    // Alignment matters only when nobody expands, since an expander takes up the spare length. Two
    // children of 50 with a gap of 10 in a length of 200 leave 90, so centring starts them at 45.
    if (!any_expand) {
        // When the children need more than there is, the spare is held at zero and they start at
        // the near edge instead of before it.
        const double spare = std::max(0.0, main - total_min);
        if (alignment == Alignment::Center) pos = std::floor(spare / 2);
        if (alignment == Alignment::End) pos = spare;
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        const QRectF r =
            vertical ? QRectF(0, pos, cross, sizes[i]) : QRectF(pos, 0, sizes[i], cross);
        fit_child_in_rect(kids[i], r);
        pos += sizes[i] + sep;
    }
}

GridContainer::GridContainer(int cols, const QString& name) : Container(name), columns(cols) {}

namespace {
// What a grid needs to know about its columns and rows: the largest minimum in each, and whether a
// child in it asks to expand.
struct GridMetrics {
    std::vector<double> col_min, row_min;
    std::vector<bool> col_expand, row_expand;
};

// Used for both measuring and placing, so the two always see the same columns. Children fill row
// by row in list order.
GridMetrics grid_metrics(const std::vector<Control*>& kids, int columns) {
    GridMetrics g;
    // Columns are limited to the number of children, so unused ones take no separation, and are at
    // least one, so the divisions below never divide by zero.
    const int cols = std::max(1, std::min(columns, int(kids.size())));
    // Rounds up so that a partly filled last row counts: 7 children in 3 columns give (7 + 2) / 3
    // = 3 rows.
    const int rows = int((kids.size() + size_t(cols) - 1) / size_t(cols));
    g.col_min.assign(size_t(cols), 0);
    g.row_min.assign(size_t(rows), 0);
    g.col_expand.assign(size_t(cols), false);
    g.row_expand.assign(size_t(rows), false);
    for (size_t i = 0; i < kids.size(); ++i) {
        const size_t c = i % size_t(cols), r = i / size_t(cols);
        const QSizeF m = kids[i]->get_combined_minimum_size();
        g.col_min[c] = std::max(g.col_min[c], m.width());
        g.row_min[r] = std::max(g.row_min[r], m.height());
        // One expanding child is enough to make its whole column expand, and likewise its row
        // below.
        if (kids[i]->size_flags_horizontal & SIZE_EXPAND) g.col_expand[c] = true;
        if (kids[i]->size_flags_vertical & SIZE_EXPAND) g.row_expand[r] = true;
    }
    return g;
}
}  // namespace

QSizeF GridContainer::_get_minimum_size() const {
    const auto kids = _visible_children();
    if (kids.empty()) return {};
    const GridMetrics g = grid_metrics(kids, columns);
    const double hs = get_theme_constant(u"h_separation"_s),
                 vs = get_theme_constant(u"v_separation"_s);
    // Subtracting one is fine here because the early return above leaves at least one column and
    // one row.
    double w = hs * double(g.col_min.size() - 1), h = vs * double(g.row_min.size() - 1);
    for (double v : g.col_min)
        w += v;
    for (double v : g.row_min)
        h += v;
    return {w, h};
}

void GridContainer::_sort_children() {
    const auto kids = _visible_children();
    if (kids.empty()) return;
    const GridMetrics g = grid_metrics(kids, columns);
    const double hs = get_theme_constant(u"h_separation"_s),
                 vs = get_theme_constant(u"v_separation"_s);
    // Expanding columns and rows share the spare room equally; the children's stretch ratios play
    // no part in a grid.
    const std::vector<double> ones_c(g.col_min.size(), 1.0), ones_r(g.row_min.size(), 1.0);
    const auto cw = distribute(g.col_min, g.col_expand, ones_c,
                               size().width() - hs * double(g.col_min.size() - 1));
    const auto rh = distribute(g.row_min, g.row_expand, ones_r,
                               size().height() - vs * double(g.row_min.size() - 1));
    const size_t cols = g.col_min.size();
    for (size_t i = 0; i < kids.size(); ++i) {
        const size_t c = i % cols, r = i / cols;
        // A cell starts after the sizes and gaps of all columns before it and all rows above it.
        double x = 0, y = 0;
        for (size_t k = 0; k < c; ++k)
            x += cw[k] + hs;
        for (size_t k = 0; k < r; ++k)
            y += rh[k] + vs;
        fit_child_in_rect(kids[i], QRectF(x, y, cw[c], rh[r]));
    }
}

FlowContainer::FlowContainer(const QString& name) : Container(name) {}

// Fills each line greedily. With a width of 100, a gap of 10 and children 40, 40 and 30 wide, the
// second ends at 90 and the third would end at 130, so the lines start at children 0 and 2.
std::vector<size_t> FlowContainer::_breaks(const std::vector<Control*>& kids, double width) const {
    const double hs = get_theme_constant(u"h_separation"_s);
    std::vector<size_t> starts;
    double x = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
        const double w = kids[i]->get_combined_minimum_size().width();
        // The first child opens the first line whatever its width, and a child wider than the
        // whole width gets a line of its own. A line whose used width is still zero isn't broken.
        if (starts.empty() || (x > 0 && x + hs + w > width)) {
            starts.push_back(i);
            x = w;
        } else {
            x += hs + w;
        }
    }
    return starts;
}

// The height depends on the current width, so a resize can change this minimum. The width asked
// for is only that of the widest child, which lets the flow be narrowed down to one child per
// line.
QSizeF FlowContainer::_get_minimum_size() const {
    const auto kids = _visible_children();
    if (kids.empty()) return {};
    const double vs = get_theme_constant(u"v_separation"_s);
    // Before the flow has been given a width, it is measured as one unbroken line instead of one
    // child per line.
    const double width = size().width() > 0 ? size().width() : std::numeric_limits<double>::max();
    const auto starts = _breaks(kids, width);
    double w = 0, h = 0;
    for (size_t l = 0; l < starts.size(); ++l) {
        // A line ends where the next one starts, and the last line ends with the list.
        const size_t end = l + 1 < starts.size() ? starts[l + 1] : kids.size();
        double lh = 0;
        for (size_t i = starts[l]; i < end; ++i) {
            const QSizeF m = kids[i]->get_combined_minimum_size();
            lh = std::max(lh, m.height());
            w = std::max(w, m.width());
        }
        h += lh + (l > 0 ? vs : 0);
    }
    return {w, h};
}

void FlowContainer::_sort_children() {
    const auto kids = _visible_children();
    const double hs = get_theme_constant(u"h_separation"_s),
                 vs = get_theme_constant(u"v_separation"_s);
    const auto starts = _breaks(kids, size().width());
    double y = 0;
    for (size_t l = 0; l < starts.size(); ++l) {
        const size_t end = l + 1 < starts.size() ? starts[l + 1] : kids.size();
        std::vector<double> mins;
        std::vector<bool> expand;
        std::vector<double> ratio;
        double lh = 0;
        for (size_t i = starts[l]; i < end; ++i) {
            const QSizeF m = kids[i]->get_combined_minimum_size();
            mins.push_back(m.width());
            expand.push_back((kids[i]->size_flags_horizontal & SIZE_EXPAND) != 0);
            ratio.push_back(kids[i]->size_flags_stretch_ratio);
            lh = std::max(lh, m.height());
        }
        // Each line is shared out by itself, so an expanding child takes only the spare width of
        // its own line.
        const auto ws =
            distribute(mins, expand, ratio, size().width() - hs * double(end - starts[l] - 1));
        double x = 0;
        // Alignment is also decided line by line: a line with an expander starts at 0 while its
        // neighbours may be centred.
        if (std::find(expand.begin(), expand.end(), true) == expand.end()) {
            double used = hs * double(end - starts[l] - 1);
            for (double w : ws)
                used += w;
            const double spare = std::max(0.0, size().width() - used);
            if (alignment == Alignment::Center) x = std::floor(spare / 2);
            if (alignment == Alignment::End) x = spare;
        }
        for (size_t i = starts[l]; i < end; ++i) {
            const double w = ws[i - starts[l]];
            fit_child_in_rect(kids[i], QRectF(x, y, w, lh));
            x += w + hs;
        }
        y += lh + vs;
    }
    // Another number of lines means another minimum height, which the ancestors have to learn
    // about. Comparing with the stored count keeps a settled flow from asking for a new layout on
    // every pass. An emptied flow gets here too and goes back to 0 lines.
    if (int(starts.size()) != _lines) {
        _lines = int(starts.size());
        update_minimum_size();
    }
}

MarginContainer::MarginContainer(const QString& name) : Container(name) {}

// The right and bottom margins are negated because adjusted() adds its values to the edges, and
// those two edges have to move inwards.
QRectF MarginContainer::margins_rect() const {
    return local_rect().adjusted(
        get_theme_constant(u"margin_left"_s), get_theme_constant(u"margin_top"_s),
        -get_theme_constant(u"margin_right"_s), -get_theme_constant(u"margin_bottom"_s));
}

// The children all share one rectangle, so the largest minimum on each axis counts, not the sum;
// the margins are added once around it.
QSizeF MarginContainer::_get_minimum_size() const {
    QSizeF m;
    for (Control* c : _visible_children())
        m = m.expandedTo(c->get_combined_minimum_size());
    return m + QSizeF(get_theme_constant(u"margin_left"_s) + get_theme_constant(u"margin_right"_s),
                      get_theme_constant(u"margin_top"_s) + get_theme_constant(u"margin_bottom"_s));
}

void MarginContainer::_sort_children() {
    const QRectF r = margins_rect();
    for (Control* c : _visible_children())
        fit_child_in_rect(c, r);
}

CenterContainer::CenterContainer(const QString& name) : Container(name) {}

QSizeF CenterContainer::_get_minimum_size() const {
    QSizeF m;
    for (Control* c : _visible_children())
        m = m.expandedTo(c->get_combined_minimum_size());
    return m;
}

// Sets the rectangle directly, so each child gets exactly its minimum size and its size flags are
// ignored. A child larger than the container gets a negative position and hangs over on both
// sides.
void CenterContainer::_sort_children() {
    for (Control* c : _visible_children()) {
        const QSizeF m = c->get_combined_minimum_size();
        c->_set_rect(QRectF(std::floor((size().width() - m.width()) / 2),
                            std::floor((size().height() - m.height()) / 2), m.width(), m.height()));
    }
}

// Replaces the Pass filter set by the Container constructor.
PanelContainer::PanelContainer(const QString& name) : Container(name) {
    mouse_filter = MouseFilter::Stop;
}

QSizeF PanelContainer::_get_minimum_size() const {
    QSizeF m;
    for (Control* c : _visible_children())
        m = m.expandedTo(c->get_combined_minimum_size());
    // Adds the style box's own minimum to that of the largest child; _sort_children then takes the
    // same box's content rectangle as the room for the children.
    return m + get_theme_stylebox(u"panel"_s)->minimum_size();
}

void PanelContainer::_sort_children() {
    const QRectF r = get_theme_stylebox(u"panel"_s)->content_rect(local_rect());
    for (Control* c : _visible_children())
        fit_child_in_rect(c, r);
}

void PanelContainer::_draw() {
    draw_style_box(*get_theme_stylebox(u"panel"_s), local_rect());
}

Panel::Panel(const QString& name) : Control(name) {}

void Panel::_draw() {
    draw_style_box(*get_theme_stylebox(u"panel"_s), local_rect());
}

ScrollContainer::ScrollContainer(const QString& name) : Container(name) {
    clip_contents = true;
    mouse_filter = MouseFilter::Stop;
}

// Only the first visible child is scrolled; further ones are neither measured nor placed. The
// result is null when there is none, so callers check it.
Control* ScrollContainer::_content() const {
    const auto kids = _visible_children();
    return kids.empty() ? nullptr : kids.front();
}

// An axis that scrolls asks for nothing, as its content may be larger than the view. A disabled
// axis has to fit the content: 300 by 900 with only horizontal scrolling disabled gives a minimum
// of 300 by 0.
QSizeF ScrollContainer::_get_minimum_size() const {
    Control* c = _content();
    if (!c) return {};
    const QSizeF m = c->get_combined_minimum_size();
    return {horizontal_scroll_mode == ScrollMode::Disabled ? m.width() : 0.0,
            vertical_scroll_mode == ScrollMode::Disabled ? m.height() : 0.0};
}

// How far the content's minimum size reaches beyond the view. It is never negative, which _clamp
// relies on, since std::clamp needs its lower bound not to exceed the upper one.
QPointF ScrollContainer::max_scroll() const {
    Control* c = _content();
    if (!c) return {};
    const QSizeF m = c->get_combined_minimum_size();
    return {
        horizontal_scroll_mode == ScrollMode::Disabled ? 0.0
                                                       : std::max(0.0, m.width() - size().width()),
        vertical_scroll_mode == ScrollMode::Disabled ? 0.0
                                                     : std::max(0.0, m.height() - size().height())};
}

void ScrollContainer::_clamp() {
    const QPointF mx = max_scroll();
    _scroll = QPointF(std::clamp(_scroll.x(), 0.0, mx.x()), std::clamp(_scroll.y(), 0.0, mx.y()));
}

// Takes any value and brings it into range. The content moves only when _sort_children next runs,
// which is why a layout is queued along with the redraw.
void ScrollContainer::set_v_scroll(double v) {
    _scroll.setY(v);
    _clamp();
    _queue_layout();
    queue_redraw();
}

void ScrollContainer::set_h_scroll(double v) {
    _scroll.setX(v);
    _clamp();
    _queue_layout();
    queue_redraw();
}

void ScrollContainer::_sort_children() {
    Control* c = _content();
    if (!c) return;
    // The content may have shrunk or the view grown since the offset was last set, so it is
    // brought into range again before it is used.
    _clamp();
    const QSizeF m = c->get_combined_minimum_size();
    double w = size().width(), h = size().height();
    // On a scrolling axis the content gets its minimum, or the whole view if that is larger and
    // the content expands. On a disabled axis it gets the view's length.
    if (horizontal_scroll_mode != ScrollMode::Disabled) {
        w = (c->size_flags_horizontal & SIZE_EXPAND) ? std::max(m.width(), w) : m.width();
    }
    if (vertical_scroll_mode != ScrollMode::Disabled) {
        h = (c->size_flags_vertical & SIZE_EXPAND) ? std::max(m.height(), h) : m.height();
    }
    c->_set_rect(
        QRectF(-_scroll.x(), -_scroll.y(), std::max(w, m.width()), std::max(h, m.height())));
    // The bars depend on the content's size and offset, which can change while the container's own
    // size stays the same.
    queue_redraw();
}

void ScrollContainer::_draw() {
    Control* c = _content();
    if (!c) return;
    // Draws the bar of one axis, and is called once for each. The pointers and sizes it uses
    // belong to this one draw.
    auto bar = [&](bool vert) {
        const ScrollMode mode = vert ? vertical_scroll_mode : horizontal_scroll_mode;
        const double view = vert ? size().height() : size().width();
        const double content = vert ? c->size().height() : c->size().width();
        if (mode == ScrollMode::Disabled || mode == ScrollMode::NeverShow) return;
        // Content up to half a unit longer than the view doesn't bring up a bar.
        if (mode == ScrollMode::Auto && content <= view + 0.5) return;
        const QString& own = vert ? v_scroll_bar_type : h_scroll_bar_type;
        const QString kind = !own.isEmpty() ? own : vert ? "VScrollBar" : "HScrollBar";
        auto style = [&](const QString& name) {
            auto o = stylebox_overrides.find((vert ? "v_" : "h_") + name);
            // An override that holds a null box counts as absent, and the search goes on in the
            // theme.
            if (o != stylebox_overrides.end() && o->second) return o->second;
            return get_theme_stylebox(name, kind);
        };
        auto track = style("scroll");
        auto grab = style(_dragging      ? "grabber_pressed"
                          : is_hovered() ? "grabber_highlight"
                                         : "grabber");
        const double set = vert ? v_scroll_bar_thickness : h_scroll_bar_thickness;
        const double thick =
            set > 0
                ? set
                : std::max({track->minimum_size().width(), grab->minimum_size().width(),
                            track->minimum_size().height(), grab->minimum_size().height(), 6.0});
        const QRectF tr = vert ? QRectF(size().width() - thick, 0, thick, size().height())
                               : QRectF(0, size().height() - thick, size().width(), thick);
        draw_style_box(*track, tr);
        // The grabber's share of the track is the view's share of the content: a view of 200 over
        // 800 gives 50. It never gets shorter than twice the bar's thickness.
        const double len = std::max(thick * 2, view * view / std::max(content, 1.0));
        const double maxs = std::max(1.0, content - view);
        // Maps the scroll range onto the free part of the track. In the same example a scroll of
        // 300 out of 600 puts the grabber at 300 / 600 * (200 - 50) = 75, and the full 600 puts
        // its end at the end of the track.
        const double pos = (vert ? _scroll.y() : _scroll.x()) / maxs * (view - len);
        const QRectF gr = vert ? QRectF(tr.x(), pos, thick, len) : QRectF(pos, tr.y(), len, thick);
        draw_style_box(*grab, gr);
    };
    bar(true);
    bar(false);
}

// Decides when a touch becomes a scroll. A press only records where it began, and the result is
// true just once per touch, on the drag that goes past the dead zone.
bool ScrollContainer::_gui_intercept(InputEvent& ev) {
    using T = InputEvent::Type;
    if (ev.type == T::Touch && ev.pressed) {
        _candidate = true;
        _dragging = false;
        _press_pos = ev.position;
        _press_scroll = _scroll;
        return false;
    }
    // Leaves _dragging as it is, because _gui_input still needs it at the release to know whether
    // to emit scroll_ended.
    if (ev.type == T::Touch && !ev.pressed) {
        _candidate = false;
        return false;
    }
    if (ev.type != T::Drag || !_candidate || _dragging) return false;
    const QPointF mx = max_scroll();
    const QPointF d = ev.position - _press_pos;
    // Only axes with room to scroll count. Where the content scrolls just vertically, a drag by
    // (30, 4) has moved 4, so a sideways swipe with a dead zone of 10 starts nothing.
    const double moved = std::hypot(mx.x() > 0 ? d.x() : 0.0, mx.y() > 0 ? d.y() : 0.0);
    if (moved <= scroll_deadzone || (mx.x() <= 0 && mx.y() <= 0)) return false;
    _dragging = true;
    emit scroll_started();
    return true;
}

void ScrollContainer::_gui_input(InputEvent& ev) {
    using T = InputEvent::Type;
    switch (ev.type) {
        case T::Touch:
            if (ev.pressed) {
                // Called for its record of the press position and offset; without it a later drag
                // would have no starting point.
                _gui_intercept(ev);
            } else {
                // Emitted only if a scroll really started, so it pairs with scroll_started; a
                // plain tap emits neither.
                if (_dragging) emit scroll_ended();
                _candidate = _dragging = false;
                queue_redraw();
            }
            accept_event();
            break;
        case T::Drag:
            if (!_dragging) _gui_intercept(ev);
            if (_dragging) {
                const QPointF d = ev.position - _press_pos;
                // Computed from the press, not from the previous event, so the content stays under
                // the finger and the dead zone's distance isn't lost. Pressed at offset 100, a
                // finger moved up by 30 gives 100 - (-30) = 130.
                _scroll = _press_scroll - d;
                _clamp();
                _queue_layout();
                queue_redraw();
            }
            accept_event();
            break;
        case T::Pan: {
            const QPointF mx = max_scroll();
            // With nothing to scroll the event is left unaccepted; the wheel case below does the
            // same.
            if (mx.x() <= 0 && mx.y() <= 0) break;
            _scroll -= ev.delta;
            _clamp();
            _queue_layout();
            queue_redraw();
            accept_event();
            break;
        }
        case T::Wheel: {
            const QPointF mx = max_scroll();
            // Vertical scrolling has priority, and the wheel moves the content sideways only when
            // there is no vertical room. A delta of -1 with a step of 64 scrolls 64 further on.
            if (mx.y() > 0) {
                set_v_scroll(_scroll.y() - ev.delta.y() * wheel_step);
                accept_event();
            } else if (mx.x() > 0) {
                set_h_scroll(_scroll.x() - ev.delta.y() * wheel_step);
                accept_event();
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace tavu
