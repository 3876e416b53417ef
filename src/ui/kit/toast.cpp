#include "ui/kit/toast.hpp"

#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"

namespace tavu {

namespace {

Ref<Toast>& the_toast() {
    static Ref<Toast> t;
    return t;
}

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
    if (_placed) return;
    _placed = true;
    const double top = TOP_OFFSET + SafeArea::margins().top;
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
    while (_column->child_count() > MAX_TOASTS) {
        Node* oldest = _column->child(0);
        _column->remove_child(oldest);
        oldest->queue_free();
    }
    const QSizeF m = panel->get_combined_minimum_size();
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
    tw->tween_callback([ref] {
        if (ref) ref->queue_free();
    });
}

Toaster::Toaster() : VBoxContainer("Toaster") {
    mouse_filter = MouseFilter::Ignore;
    set_anchors_preset(LayoutPreset::FullRect);
}

}  // namespace tavu
