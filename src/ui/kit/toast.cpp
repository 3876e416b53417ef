/*
 * Shows short messages in a column on one canvas layer, made when the first message comes.
 * show_text and error both go through _show, which finds or makes the layer and passes the text to
 * _add. _add builds the panel, trims the column and starts the tween that later frees the panel.
 * While the layer is in the tree, _process keeps placing the column, steering it around the
 * controls registered through keep_clear.
 */
#include "ui/kit/toast.hpp"

#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace tavu {

namespace {

// Empty until _show makes the layer, so instance() returns null before the first message.
Ref<Toast>& the_toast() {
    static Ref<Toast> t;
    return t;
}

// QPointer entries turn null when their control is deleted, so a screen need not unregister.
// Readers must check each entry.
std::vector<QPointer<Control>>& clear_of() {
    static std::vector<QPointer<Control>> list;
    return list;
}

constexpr double GAP = 8;

}  // namespace

Toast::Toast() : CanvasLayer(LAYER, "Toast") {
    _column = new VBoxContainer("Column");
    _column->mouse_filter = MouseFilter::Ignore;
    _column->alignment = BoxContainer::Alignment::Begin;
    _column->add_theme_constant_override("separation", 6);
    _column->set_anchors_preset(LayoutPreset::CenterTop);
    _column->grow_horizontal = GrowDirection::Both;
    _column->set_offsets(-COLUMN_WIDTH / 2, TOP_OFFSET, COLUMN_WIDTH / 2, TOP_OFFSET);
    add_child(_column);
}

Toast* Toast::instance() {
    return the_toast().data();
}

void Toast::_enter_tree() {
    set_process(true);
    _process(0);
}

// Null is allowed and only drops the dead entries. A control already in the list is not added
// again.
void Toast::keep_clear(Control* c) {
    auto& list = clear_of();
    std::erase_if(list, [](const QPointer<Control>& p) { return !p; });
    if (c && std::find(list.begin(), list.end(), c) == list.end()) list.emplace_back(c);
}

void Toast::_process(double) {
    if (!tree()) return;
    const QSizeF vs = tree()->root()->visible_size();
    const SafeArea::Margins m = SafeArea::margins();
    const double first = TOP_OFFSET + m.top;
    // The widest toast counts, not the 640 wide column, so something beside a narrow toast does
    // not push it away. With no toasts the width is 0, nothing is covered and the column returns
    // to its usual place.
    double w = 0;
    for (Node* n : _column->children()) {
        if (auto* c = qobject_cast<Control*>(n)) w = std::max(w, c->get_combined_minimum_size().width());
    }
    const double h = _column->get_combined_minimum_size().height();
    std::vector<QRectF> taken;
    for (const QPointer<Control>& c : clear_of()) {
        if (c && c->is_visible_in_tree()) taken.push_back(c->global_rect());
    }
    // Where nothing is free, a toast may lie over a card's text but never over its buttons,
    // which a player is about to press.
    std::vector<QRectF> buttons;
    // The walk through the children runs at most once a call, and only when a place overlaps
    // something.
    bool buttons_found = false;
    auto find_buttons = [&] {
        buttons_found = true;
        std::function<void(Node*)> walk = [&](Node* n) {
            for (Node* k : n->children()) {
                auto* c = qobject_cast<Control*>(k);
                if (c && !c->is_visible()) continue;
                if (auto* b = qobject_cast<Button*>(k)) buttons.push_back(b->global_rect());
                walk(k);
            }
        };
        for (const QPointer<Control>& c : clear_of()) {
            if (c && c->is_visible_in_tree()) walk(c);
        }
    };
    auto cover = [](const std::vector<QRectF>& rects, const QRectF& col) {
        double sum = 0;
        for (const QRectF& r : rects) {
            const QRectF both = r.intersected(col);
            sum += both.width() * both.height();
        }
        return sum;
    };
    // The usual place, below each taken rectangle, or just above the bottom margin: the first
    // from the top that covers no button and least of the rest.
    std::vector<double> tops{first};
    for (const QRectF& r : taken)
        tops.push_back(r.bottom() + GAP);
    // The usual place stays first, outside the sort; the place at the bottom is added afterwards
    // and tried last.
    std::sort(tops.begin() + 1, tops.end());
    tops.push_back(vs.height() - m.bottom - h);
    double top = first, least = -1, least_pressed = -1;
    for (const double y : tops) {
        const QRectF col(vs.width() / 2 - w / 2, y, w, h);
        // The usual place is never skipped. Others must lie below it and end above the bottom
        // margin, with half a pixel of slack for rounding.
        if (y != first && (y < first || col.bottom() > vs.height() - m.bottom + 0.5)) continue;
        const double covered = cover(taken, col);
        if (covered > 0 && !buttons_found) find_buttons();
        const double pressed = covered > 0 ? cover(buttons, col) : 0;
        // Button area decides first, then total area: covering 300 with no button beats covering
        // 100 with 20 on a button. Ties keep the earlier place; -1 means none chosen yet.
        if (least < 0 || pressed < least_pressed || (pressed == least_pressed && covered < least)) {
            least = covered;
            least_pressed = pressed;
            top = y;
        }
        if (covered == 0) break;
    }
    if (top == _top) return;
    _top = top;
    _column->set_offsets(-COLUMN_WIDTH / 2, top, COLUMN_WIDTH / 2, top);
}

void Toast::show_text(const QString& text) {
    _show(text, false);
}

void Toast::error(const QString& text) {
    _show(text, true);
}

void Toast::_show(const QString& text, bool error) {
    if (text.isEmpty()) return;
    Toast* t = the_toast().data();
    if (!t) {
        SceneTree* tree = SceneTree::main();
        if (!tree) return;  // no display tree: dropped
        t = new Toast();
        the_toast() = t;
        Ref<Toast> ref(t);
        Viewport* root = tree->root();
        // Joining the root is deferred, so the caller's own work on the tree is not disturbed.
        // Toasts can already be added to the column meanwhile.
        tree->call_deferred([ref, root] {
            if (ref && !ref->parent()) root->add_child(ref);
        });
    }
    t->_add(text, error);
    if (error) Haptics::error();
}

void Toast::_add(const QString& text, bool error) {
    auto* panel = new PanelContainer("ToastPanel");
    panel->set_theme(UiKit::theme());
    panel->set_theme_type_variation("ToastPanel");
    panel->mouse_filter = MouseFilter::Ignore;
    panel->size_flags_horizontal = SIZE_SHRINK_CENTER;
    // The tint is the panel's own drawing only; the text stays white.
    if (error) panel->set_self_modulate(Color(1.0f, 0.55f, 0.5f));
    auto* label = UiKit::label(text, "ToastLabel");
    label->set_horizontal_alignment(HAlign::Center);
    panel->add_child(label);
    if (label->single_line_width() > WRAP_WIDTH) {
        label->set_autowrap(true);
        label->set_custom_minimum_size(QSizeF(WRAP_WIDTH, 0));
    }
    panel->set_alpha(0);
    panel->set_scale(QPointF(0.92, 0.92));
    _column->add_child(panel);
    // The new panel counts too, so a fourth toast pushes out the first. remove_child lowers the
    // count at once, which ends the loop.
    while (_column->child_count() > MAX_TOASTS) {
        Node* oldest = _column->child(0);
        _column->remove_child(oldest);
        oldest->queue_free();
    }
    const QSizeF m = panel->get_combined_minimum_size();
    // Measured after the wrapping is set, so the panel scales about its middle before any layout
    // has given it a size.
    panel->set_pivot_offset(QPointF(m.width() / 2, m.height() / 2));
    Tween* tw = panel->create_tween();
    tw->tween_property(panel, "alpha", 1.0, 0.16);
    tw->parallel()
        ->tween_property(panel, "scale", QPointF(1, 1), 0.2)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    tw->tween_interval(HOLD_SECONDS);
    tw->tween_property(panel, "alpha", 0.0, 0.35);
    Ref<PanelContainer> ref(panel);
    // The panel may have been pushed out of the column before its tween ends, hence the check.
    tw->tween_callback([ref] {
        if (ref) ref->queue_free();
    });
}

// Fills its parent, so it must ignore the mouse or it would take presses meant for what lies
// beneath.
Toaster::Toaster() : VBoxContainer("Toaster") {
    mouse_filter = MouseFilter::Ignore;
    set_anchors_preset(LayoutPreset::FullRect);
}

}  // namespace tavu
