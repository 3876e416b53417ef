/*
 * Shows the held items of one store and sends eat and sell actions to the game. A tab or tile
 * press changes `_tab` or `_sel` and calls `refresh()`. `_signature` condenses what the sheet
 * depends on into one string, and `_build` lays out the header, then a grid from `_tile` and a
 * card from `_detail`. Both builder methods read the selection, so `_build` settles it first.
 * Buttons don't touch the island state themselves: they go through `act`, and the sheet reads the
 * outcome back from the live island.
 */
#include "ui/inventory_panel.hpp"

#include <algorithm>

#include "core/build.hpp"
#include "core/defs.hpp"
#include "core/sim.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Without a running game the action is dropped silently, so buttons need no check of their own.
void act(Json action) {
    if (Game* g = kit::game()) g->act(action);
}

}  // namespace

InventoryPanel::InventoryPanel() {
    set_name("InventoryPanel");
    sheet_tone = "primary";
    sheet_frac = 0.72;
}

QString InventoryPanel::_title() {
    return UiText::t("ui.inventory");
}

// Choosing the current tab again returns early and so keeps the selection and scroll position. A
// real change drops the selection, since an item belongs to one store, and `_build` then picks the
// new store's first item.
void InventoryPanel::set_tab(const QString& tab) {
    if (tab == _tab) return;
    _tab = tab;
    _sel.clear();
    _scroll_top = true;
    refresh();
}

// A stall still under construction doesn't count: completion is judged against the game's clock,
// so the answer can turn true with no change to the building list. No game or no island gives
// false.
bool InventoryPanel::has_stall() {
    const Game* g = kit::game();
    if (!g || !g->island) return false;
    const int64_t now = g->now();
    for (const Building* b : g->island->buildings_of("market_stall")) {
        if (Build::is_complete(*b, now)) return true;
    }
    return false;
}

// An entry must be known to the game data, stored in this tab's store and held in a positive
// count. With 3 of a pantry item, 0 of another and 2 of a barn item, the pantry tab lists just the
// first. Without game data the list is empty.
std::vector<std::string> InventoryPanel::items_of(const IslandState& s, const Defs* defs,
                                                  const QString& tab) {
    std::vector<std::string> out;
    if (!defs) return out;
    const std::string kind = tab.toStdString();
    for (const auto& [id, n] : s.inventory) {
        const ItemRow* row = defs->items.find(id);
        if (row && row->storage == kind && n > 0) out.push_back(id);
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(out.begin(), out.end());
    return out;
}

// Whatever `_build` starts to show must also enter this string, or a change to it would leave the
// string the same.
QString InventoryPanel::_signature() {
    const IslandState* s = kit::island();
    const Defs* d = kit::defs();
    QStringList inv;
    for (const auto& [id, n] : s->inventory)
        inv << QString::fromStdString(id) + ":" + QString::number(n);
    // Only whether energy is full matters here, since it decides the Eat button's state. The
    // amount itself stays out, so a gain below the limit doesn't alter the string.
    const bool full = d && s->energy >= Sim::energy_max(*d);
    // The capacity is worked out for the current time, so it is listed beside the storage levels
    // instead of being taken as implied by them.
    const int64_t cap = d ? Sim::storage_cap(*s, *d, _tab.toStdString(), home::now()) : 0;
    // With 3 eggs held and selected in the pantry, levels 1 and 2, capacity 50, energy not full
    // and a finished stall, this gives "pantry|egg|egg:3|1,2|50|0|1".
    return QStringList{_tab,
                       _sel,
                       inv.join(','),
                       QString::number(s->storage_level.get("pantry")) + "," +
                           QString::number(s->storage_level.get("barn")),
                       QString::number(cap),
                       full ? "1" : "0",
                       has_stall() ? "1" : "0"}
        .join('|');
}

void InventoryPanel::_build(VBoxContainer* box) {
    // The old grid's position must be read before `_grid` is cleared below. It carries over to the
    // new grid unless `set_tab` asked for a start at the top, a request that holds for one build.
    const double scrolled = _grid && !_scroll_top ? _grid->v_scroll() : 0.0;
    _scroll_top = false;
    // An empty store returns before a new grid is made, so clearing here keeps `grid_scroll()`
    // from handing out the previous one.
    _grid.clear();
    const IslandState* s = kit::island();
    const Defs* d = kit::defs();
    const std::string kind = _tab.toStdString();

    auto* top = new HBoxContainer("Top");
    top->add_theme_constant_override("separation", 16);
    PanelContainer* tabs = UiKit::segmented({{"pantry", UiText::t("inv.pantry"), "inventory"},
                                             {"barn", UiText::t("inv.barn"), "stash"}},
                                            _tab, [this](const QString& key) { set_tab(key); });
    tabs->set_name("Tabs");
    tabs->size_flags_vertical = SIZE_SHRINK_CENTER;
    top->add_child(tabs);

    const int64_t used = d ? Sim::storage_used(*s, *d, kind) : 0;
    const int64_t cap = d ? Sim::storage_cap(*s, *d, kind, home::now()) : 0;
    const bool full = used >= cap;
    auto* fill = new VBoxContainer("Fill");
    fill->set_h_size_flags(SIZE_EXPAND_FILL);
    fill->alignment = BoxContainer::Alignment::Center;
    Label* used_label =
        UiKit::label(home::trf("storage.used", {QString::number(used), QString::number(cap)}),
                     "SmallLabel", full ? UiKit::RED : Color::transparent());
    used_label->set_name("Used");
    fill->add_child(used_label);
    // The bar's maximum is held at 1 or more, so a capacity of 0, as when there is no game data,
    // doesn't give it an empty range.
    ProgressBar* bar = UiKit::bar(full ? "StorageFullBar" : "StorageBar", double(used),
                                  double(std::max<int64_t>(cap, 1)), 14);
    bar->set_name("FillBar");
    fill->add_child(bar);
    top->add_child(fill);

    if (has_stall()) {
        Button* stall = UiKit::chunky_button(UiText::name_of("market_stall"), "gold", "market");
        stall->set_name("Stall");
        stall->size_flags_vertical = SIZE_SHRINK_CENTER;
        // The press is passed on as the panel's own signal; opening the stall is left to whoever
        // listens.
        connect(stall, &Button::pressed, this, &InventoryPanel::stall_requested);
        top->add_child(stall);
    }
    box->add_child(top);

    const std::vector<std::string> items = items_of(*s, d, _tab);
    if (items.empty()) {
        box->add_child(
            empty_state(_tab == "barn" ? "stash" : "inventory", UiText::t("inv.empty"), 220));
        return;
    }
    // The selection survives a rebuild while its item is still listed. Once the last one is eaten
    // or sold, `items_of` omits it and the first item takes over. This must come before the tiles,
    // which compare themselves with `_sel`.
    if (_sel.isEmpty() || std::find(items.begin(), items.end(), _sel.toStdString()) == items.end())
        _sel = QString::fromStdString(items.front());

    auto* row = new HBoxContainer("Main");
    row->add_theme_constant_override("separation", 16);
    row->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* scroll = new ScrollContainer("Grid");
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Auto;
    scroll->scroll_deadzone = 14;
    scroll->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* grid = new FlowContainer("Tiles");
    grid->add_theme_constant_override("h_separation", 12);
    grid->add_theme_constant_override("v_separation", 12);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->add_child(grid);
    for (const std::string& id : items)
        grid->add_child(_tile(QString::fromStdString(id), Sim::count(*s, id)));
    row->add_child(scroll);
    row->add_child(_detail(_sel, Sim::count(*s, _sel.toStdString())));
    box->add_child(row);
    _grid = scroll;
    home::restore_v_scroll(scroll, scrolled);
}

Control* InventoryPanel::_tile(const QString& id, int64_t count) {
    auto* tile = new Button({}, "Tile_" + id);
    tile->flat = true;
    tile->focus_mode = FocusMode::None;
    tile->set_custom_minimum_size(QSizeF(TILE, TILE + 8));
    const QString name = UiText::name_of(id);
    tile->tooltip_text = name;
    auto* face = new PanelContainer("Face");
    face->set_theme_type_variation(id == _sel ? "CardSelPanel" : "CardPanel");
    face->set_anchors_preset(LayoutPreset::FullRect);
    // The face, column, icon and count ignore the mouse so that a press on them reaches the tile's
    // button.
    face->mouse_filter = MouseFilter::Ignore;
    tile->add_child(face);
    auto* col = new VBoxContainer("Column");
    col->alignment = BoxContainer::Alignment::Center;
    col->add_theme_constant_override("separation", 2);
    col->mouse_filter = MouseFilter::Ignore;
    face->add_child(col);
    ItemIcon* pic = ItemIcon::make(id, 64);
    pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
    pic->mouse_filter = MouseFilter::Ignore;
    col->add_child(pic);
    Label* label = UiKit::label(name, "SmallLabel");
    label->set_name("Name");
    label->set_ellipsis(true);
    label->set_shrink_to_fit(0.7);
    label->set_horizontal_alignment(HAlign::Center);
    // Within the card's own margins: a wider name would push the card past its tile, over
    // the gap and under the next tile's count.
    double pad = 20;
    // The name gets 112 - 20 = 92 units at most. A card style with a minimum width of 28 leaves it
    // 84, while a narrower or absent style keeps the 92.
    if (const ThemeType* card = UiKit::theme()->find_type("CardPanel")) {
        if (auto it = card->styleboxes.find("panel"); it != card->styleboxes.end() && it->second)
            pad = std::max(pad, it->second->minimum_size().width());
    }
    label->set_custom_minimum_size(QSizeF(TILE - pad, 0));
    label->size_flags_horizontal = SIZE_SHRINK_CENTER;
    col->add_child(label);
    Label* n = UiKit::label("×" + QString::number(count), "CountLabel");
    n->set_name("Count");
    // Pinned to the top right corner and growing leftwards, so a longer count widens into the tile
    // instead of over its right edge.
    n->set_anchors_preset(LayoutPreset::TopRight);
    n->grow_horizontal = GrowDirection::Begin;
    n->set_offsets(-8, 4, -8, 4);
    n->mouse_filter = MouseFilter::Ignore;
    tile->add_child(n);
    UiKit::press_fx(tile);
    connect(tile, &Button::pressed, this, [this, id] {
        _sel = id;
        refresh();
    });
    return tile;
}

Control* InventoryPanel::_detail(const QString& id, int64_t count) {
    const IslandState* s = kit::island();
    const Defs* d = kit::defs();
    PanelContainer* card = UiKit::card();
    card->set_name("Detail");
    card->set_custom_minimum_size(QSizeF(300, 0));
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 8);
    card->add_child(col);
    ItemIcon* pic = ItemIcon::make(id, 96);
    pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
    col->add_child(pic);
    Label* name = UiKit::label(UiText::name_of(id), "CardTitleLabel");
    name->set_name("Name");
    name->set_ellipsis(true);
    name->set_shrink_to_fit(0.7);
    name->set_horizontal_alignment(HAlign::Center);
    col->add_child(name);
    Label* held = UiKit::label("×" + QString::number(count), "MutedLabel");
    held->set_horizontal_alignment(HAlign::Center);
    col->add_child(held);
    col->add_child(UiKit::vspacer());

    const ItemRow* row = d ? d->items.find(id.toStdString()) : nullptr;
    if (row && d->is_food(row->id)) {
        Button* eat =
            UiKit::chunky_button(home::trf("inv.eat", {QString::number(row->food_energy)}), "sky");
        eat->set_name("Eat");
        // This is the same test as the full flag in `_signature`; change both together, or the
        // button may keep an outdated state.
        eat->set_disabled(s->energy >= Sim::energy_max(*d));
        connect(eat, &Button::pressed, this, [id] {
            act(Json{{"t", "eat"}, {"item", id.toStdString()}});
        });
        col->add_child(eat);
    }
    // Items without a positive price get no sell buttons.
    if (row && row->sell_price > 0) {
        Button* one = UiKit::chunky_button(
            home::trf("inv.sell_one", {QString::number(row->sell_price)}), "gold");
        one->set_name("SellOne");
        connect(one, &Button::pressed, this, [id] {
            act(Json{{"t", "sell"}, {"item", id.toStdString()}, {"n", 1}});
        });
        col->add_child(one);
        // With a single item held, selling all would repeat the button above. At a price of 15 and
        // 4 held, the label shows 60.
        if (count > 1) {
            Button* all = UiKit::chunky_button(
                home::trf("inv.sell_all", {QString::number(row->sell_price * count)}), "neutral");
            all->set_name("SellAll");
            // The amount sold is the count from when the card was built, matching the total on the
            // label. Counts are part of `_signature`, so a change in the holding changes that
            // string.
            connect(all, &Button::pressed, this, [id, count] {
                act(Json{{"t", "sell"}, {"item", id.toStdString()}, {"n", count}});
            });
            col->add_child(all);
        }
    }
    return card;
}

}  // namespace tavu
