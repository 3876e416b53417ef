/*
 * Draws one tool of the terrain bar: a glyph and title above a row of prices. The constructor
 * builds the fixed parts with a blank title and an empty price row, so rebuild() has to run before
 * the chip says anything. set_selected() changes only the style boxes and leaves the texts alone.
 * Colours, costs and refunds are asked of TerrainBar by tool id.
 */
#include "ui/tool_chip.hpp"

#include "engine/style_box.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/terrain_bar.hpp"

namespace tavu {

ToolGlyph::ToolGlyph(const QString& k) : Control("ToolGlyph"), kind(k) {
    mouse_filter = MouseFilter::Ignore;
    set_custom_minimum_size(QSizeF(30, 30));
}

// Raise points up, lower points down, and any other kind is a swatch in its material's colour.
void ToolGlyph::_draw() {
    const double w = size().width(), h = size().height();
    auto triangle = [this](std::array<QPointF, 3> pts, const Color& face, const Color& edge) {
        draw_colored_polygon(pts, face);
        // A polyline does not close itself, so the first corner is repeated: three corners, four
        // points.
        const QPointF loop[4] = {pts[0], pts[1], pts[2], pts[0]};
        draw_polyline(loop, edge, 3, true);
    };
    if (kind == "raise") {
        triangle({QPointF(w / 2, 2), QPointF(w - 1, h - 4), QPointF(1, h - 4)}, Pal::PRIMARY,
                 Pal::PRIMARY_DARK);
        return;
    }
    if (kind == "lower") {
        triangle({QPointF(1, 4), QPointF(w - 1, 4), QPointF(w / 2, h - 2)}, Pal::ACCENT,
                 Pal::ACCENT_DARK);
        return;
    }
    StyleBoxFlat swatch;
    // A kind without a swatch colour falls back to mid grey.
    swatch.bg_color = TerrainBar::SWATCH().value(kind, Color(0.6f, 0.6f, 0.6f));
    swatch.border_color = Pal::lightened(Pal::INK, 0.2);
    swatch.set_border_width_all(2);
    swatch.border_width[3] = 4;
    swatch.set_corner_radius_all(8);
    // Drawn one unit in from each side, so a 30 × 30 glyph gets a 28 × 28 swatch.
    draw_style_box(swatch, local_rect().adjusted(1, 1, -1, -1));
}

ToolChip::ToolChip(const QString& tool) : Button({}, "Chip_" + tool), _tool(tool) {
    focus_mode = FocusMode::None;
    set_custom_minimum_size(SIZE);
    auto* margins = new MarginContainer("Margins");
    margins->set_anchors_preset(LayoutPreset::FullRect);
    // The margins cover the whole button, so they and the parts inside must ignore the pointer, or
    // they would take the press meant for the chip.
    margins->mouse_filter = MouseFilter::Ignore;
    margins->add_theme_constant_override("margin_left", 10);
    margins->add_theme_constant_override("margin_right", 10);
    margins->add_theme_constant_override("margin_top", 6);
    margins->add_theme_constant_override("margin_bottom", 6);
    add_child(margins);
    auto* col = new VBoxContainer("Column");
    col->mouse_filter = MouseFilter::Ignore;
    col->add_theme_constant_override("separation", 4);
    margins->add_child(col);
    auto* top = new HBoxContainer("Top");
    top->mouse_filter = MouseFilter::Ignore;
    top->add_theme_constant_override("separation", 6);
    top->add_child(new ToolGlyph(tool));
    _title = UiKit::label({}, "CardTitleLabel");
    _title->set_name("Title");
    _title->mouse_filter = MouseFilter::Ignore;
    _title->set_ellipsis(true);
    _title->set_shrink_to_fit(0.7);
    _title->set_h_size_flags(SIZE_EXPAND_FILL);
    _title->set_vertical_alignment(VAlign::Center);
    top->add_child(_title);
    col->add_child(top);
    _costs = new HBoxContainer("Costs");
    _costs->mouse_filter = MouseFilter::Ignore;
    _costs->alignment = BoxContainer::Alignment::Center;
    _costs->add_theme_constant_override("separation", 4);
    col->add_child(_costs);
    UiKit::press_fx(this);
    // Called directly, because set_selected() returns early on an unchanged state and would leave
    // a new chip without its boxes.
    _restyle();
}

void ToolChip::set_selected(bool on) {
    if (on == _selected) return;
    _selected = on;
    _restyle();
}

// Makes a new pair of boxes from the current selection: gold when selected, cream otherwise.
void ToolChip::_restyle() {
    const Color face = _selected ? Pal::GOLD : Color::rgb(0xFFF6E5);
    const Color edge = _selected ? Pal::GOLD_DARK : Color::rgb(0xE8C89A);
    auto box = [&](bool down) {
        auto b = std::make_shared<StyleBoxFlat>();
        b->bg_color = down ? Pal::darkened(face, 0.06) : face;
        b->border_color = edge;
        b->set_border_width_all(2);
        // The thick bottom edge reads as the button's height: it goes from 6 to 3 while pressed,
        // so the chip seems to sink.
        b->border_width[3] = down ? 3 : 6;
        b->set_corner_radius_all(22);
        return b;
    };
    const StyleBoxRef up = box(false), down = box(true);
    // States that look alike share one box. Each needs its own override, or the theme's button box
    // would show in that state.
    for (const char* state : {"normal", "hover", "disabled", "focus"})
        add_theme_stylebox_override(state, up);
    for (const char* state : {"pressed", "hover_pressed"})
        add_theme_stylebox_override(state, down);
    queue_redraw();
}

void ToolChip::rebuild(const QString& title) {
    _title->set_text(title);
    // Set again on every rebuild, since text_px() may give another size than last time.
    _title->add_theme_font_size_override("font_size", UiKit::text_px(20));
    tooltip_text = title;
    // Walks a copy of the child list, as remove_child() changes the list itself during the loop.
    for (Node* c : std::vector(_costs->children())) {
        _costs->remove_child(c);
        c->queue_free();
    }
    const Amounts cost = TerrainBar::cost_of(_tool);
    const Amounts refund = TerrainBar::refund_of(_tool);
    // "Free" needs both lists empty: lowering has no cost, but with a refund it shows what comes
    // back instead.
    if (cost.empty() && refund.empty()) {
        Label* free = UiKit::label(UiText::t("terr.free"), "SmallLabel", Pal::SUCCESS);
        free->set_name("Free");
        free->mouse_filter = MouseFilter::Ignore;
        _costs->add_child(free);
    }
    for (const auto& [id, n] : cost)
        _costs->add_child(UiKit::cost_chip(QString::fromStdString(id), n, true, 22));
    // A refund of 2 reads "+2", which sets it apart from a cost.
    for (const auto& [id, n] : refund) {
        PanelContainer* chip = UiKit::chip({}, "+" + QString::number(n), "ok", 22);
        // The chip is made without an icon and the item's picture goes in afterwards, at index 0
        // of the chip's first child, so it stands before the number.
        chip->child(0)->add_child(ItemIcon::make(QString::fromStdString(id), 22), 0);
        _costs->add_child(chip);
    }
}

}  // namespace tavu
