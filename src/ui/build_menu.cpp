/*
 * Fills the build sheet with one card for each building that passes the current tab's filter, and
 * reports a press on a card's place button through building_picked. _signature condenses the
 * island level, the tab and the cost counts into one string, while _build makes the toolbar and
 * the carousel from the same data. Both work from _filter, and _carousel links one build to the
 * next: a tab change puts its scroll back to 0 before asking for a refresh, and _build carries the
 * position it finds over to the new carousel. Nothing is paid for here, as the signal carries only
 * the building's id.
 */
#include "ui/build_menu.hpp"

#include <algorithm>

#include "core/defs.hpp"
#include "core/sim.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// A null island counts as too low a level, so without one every building is locked. The bound is
// inclusive: unlock_level 3 passes at island level 3 and fails at 2.
bool level_ok(const IslandState* s, const BuildingRow& row) {
    return s && s->level >= row.unlock_level;
}

// Looks at the goods alone. The level is a separate test, so a caller that needs both has to ask
// both.
bool can_pay(const IslandState* s, const BuildingRow& row) {
    return s && Sim::has_all(*s, row.cost);
}

}  // namespace

BuildMenu::BuildMenu() {
    set_name("BuildMenu");
    sheet_tone = "gold";
    sheet_frac = 0.8;
}

QString BuildMenu::_title() {
    return UiText::t("ui.build");
}

// Switches the tab without calling refresh. Clearing _sig leaves it unlike any result of
// _signature, which holds at least a level and a tab name.
void BuildMenu::show_protection() {
    _filter = "protect";
    if (_carousel) _carousel->set_h_scroll(0);
    _sig.clear();
}

void BuildMenu::_set_filter(const QString& value) {
    // Picking the tab that is already open keeps its scroll position.
    if (value == _filter) return;
    _filter = value;
    // Has to come before refresh: _build copies the old carousel's position, so the new tab would
    // otherwise open part-way along.
    if (_carousel) _carousel->set_h_scroll(0);
    refresh();
}

// The pointers lead into defs->buildings, so they hold only while that list stays unchanged. Null
// defs give an empty list.
std::vector<const BuildingRow*> BuildMenu::_defs_sorted(const Defs* defs) {
    std::vector<const BuildingRow*> out;
    if (!defs) return out;
    for (const BuildingRow& row : defs->buildings)
        out.push_back(&row);
    std::sort(out.begin(), out.end(), [](const BuildingRow* a, const BuildingRow* b) {
        // The id settles equal levels, since std::sort does not keep their order: "b" at 1, "c" at
        // 2 and "a" at 1 come out as a, b, c.
        if (a->unlock_level != b->unlock_level) return a->unlock_level < b->unlock_level;
        return a->id < b->id;
    });
    return out;
}

// Keeps the sorted order. "all", like any name not tested below, lets everything through. With a
// null island "ready" is empty and "locked" holds every building.
std::vector<const BuildingRow*> BuildMenu::_filtered_defs(const Defs* defs,
                                                          const IslandState* island,
                                                          const QString& filter) {
    std::vector<const BuildingRow*> out;
    for (const BuildingRow* row : _defs_sorted(defs)) {
        bool keep = true;
        if (filter == "ready") {
            keep = level_ok(island, *row) && can_pay(island, *row);
        } else if (filter == "locked") {
            keep = !level_ok(island, *row);
        } else if (filter == "protect") {
            keep = PROTECTION.contains(QString::fromStdString(row->id));
        }
        if (keep) out.push_back(row);
    }
    return out;
}

// Covers every building rather than just those the tab shows, in the fixed order of _defs_sorted,
// so an unchanged state gives the same string.
QString BuildMenu::_signature() {
    const IslandState* s = kit::island();
    QStringList parts{QString::number(s ? s->level : 0), _filter};
    for (const BuildingRow* row : _defs_sorted(kit::defs()))
        parts << home::counts(UiKit::counts_sig(row->cost));
    return parts.join('|');
}

void BuildMenu::_build(VBoxContainer* box) {
    // Read before the reference is cleared on the next line, as this is the only record of how far
    // the player had scrolled.
    const double scrolled = _carousel ? _carousel->h_scroll() : 0.0;
    _carousel.clear();
    const auto kept = _filtered_defs(kit::defs(), kit::island(), _filter);

    auto* bar = new HBoxContainer("Toolbar");
    bar->add_theme_constant_override("separation", 16);
    const QList<QStringList> tabs{
        {"all", UiText::t("build.filter_all"), "build"},
        {"ready", UiText::t("build.filter_ready"), "check"},
        {"locked", UiText::t("build.filter_locked"), "lock"},
        {"protect", UiText::t("build.filter_protect"), "wave"},
    };
    // The pick may rebuild this very strip: the rebuild frees it only at the end of the frame.
    bar->add_child(
        UiKit::segmented(tabs, _filter, [this](const QString& key) { _set_filter(key); }));
    bar->add_child(UiKit::spacer());
    PanelContainer* count = UiKit::chip("build", QString::number(kept.size()), "light");
    count->set_name("Count");
    bar->add_child(count);
    box->add_child(bar);

    if (kept.empty()) {
        box->add_child(empty_state("build", UiText::t("build.filter_empty")));
        // _carousel stays null on this path, so the next build starts from position 0.
        return;
    }
    auto [scroll, row] = carousel(16);
    // Cards taller than the sheet's share raise the sheet rather than scroll up and down.
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    for (const BuildingRow* def : kept)
        row->add_child(_card(*def));
    box->add_child(scroll);
    _carousel = scroll;
    // Comes last, when the row already holds the cards that give it a width to scroll over.
    home::restore_h_scroll(scroll, scrolled);
}

// The level decides the card's look and which button it gets; the goods decide only whether an
// unlocked card's button is enabled.
Control* BuildMenu::_card(const BuildingRow& def) {
    const IslandState* s = kit::island();
    const QString id = QString::fromStdString(def.id);
    const bool unlocked = level_ok(s, def);
    const bool protection = PROTECTION.contains(id);

    auto* card = new PanelContainer("Card_" + id);
    card->set_theme_type_variation(unlocked ? "CardPanel" : "CardLockedPanel");
    card->set_custom_minimum_size(QSizeF(CARD_W, 0));
    card->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 6);
    card->add_child(col);

    auto* well = new PanelContainer("Well");
    well->set_theme_type_variation("WellPanel");
    // Protection cards give up picture height for the description below. The picture stays 12
    // under the well in both sizes: 118 - 106 and 66 - 54.
    well->set_custom_minimum_size(QSizeF(0, protection ? 66 : 118));
    well->mouse_filter = MouseFilter::Ignore;
    ItemIcon* pic = ItemIcon::make(id, protection ? 54 : 106);
    pic->set_name("Picture");
    pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
    pic->size_flags_vertical = SIZE_SHRINK_CENTER;
    well->add_child(pic);
    if (!unlocked) {
        pic->set_modulate(Color(0.55f, 0.55f, 0.55f, 0.7f));
        TextureRect* lock = UiKit::icon("lock", 56);
        lock->set_name("Lock");
        // Added after the picture, so the lock is drawn over the dimmed image.
        well->add_child(lock);
    }
    col->add_child(well);

    const QString name = UiText::name_of(id);
    Label* title = UiKit::label(name, "CardTitleLabel");
    title->set_name("Name");
    title->set_horizontal_alignment(HAlign::Center);
    title->set_ellipsis(true);
    // 238 - 32 leaves 206 for the name; a longer one is cut with an ellipsis, and the tooltip
    // still gives it whole.
    title->set_custom_minimum_size(QSizeF(CARD_W - 32, 0));
    title->size_flags_horizontal = SIZE_SHRINK_CENTER;
    title->tooltip_text = name;
    col->add_child(title);

    auto* facts = new HBoxContainer("Facts");
    facts->add_theme_constant_override("separation", 6);
    facts->alignment = BoxContainer::Alignment::Center;
    facts->add_child(UiKit::chip({}, QString("%1×%2").arg(def.w).arg(def.h), "light"));
    const QString time =
        def.build_seconds > 0 ? UiText::fmt_time(def.build_seconds) : UiText::t("build.instant");
    PanelContainer* clock = UiKit::chip("clock", time, "light", 22);
    clock->set_name("Time");
    facts->add_child(clock);
    col->add_child(facts);

    if (protection) {
        const Defs* d = kit::defs();
        const QString text =
            id == "pump" ? home::trf("build.desc_pump",
                                     {QString::number(d ? d->balance.flood.pump_radius : 0)})
                         : UiText::t("build.desc_sea_wall");
        Label* desc = UiKit::wrap_label(text, "SmallLabel");
        desc->set_name("Desc");
        desc->set_horizontal_alignment(HAlign::Center);
        desc->add_theme_font_size_override("font_size", UiKit::text_px(16));
        col->add_child(desc);
        if (id == "sea_wall") {
            Label* warn = UiKit::wrap_label(UiText::t("build.desc_sea_wall_warn"), "SmallLabel",
                                            UiKit::ACCENT_DARK);
            warn->set_name("Warn");
            warn->set_horizontal_alignment(HAlign::Center);
            warn->add_theme_font_size_override("font_size", UiKit::text_px(16));
            col->add_child(warn);
        }
    }

    FlowContainer* cost = UiKit::cost_row(def.cost, unlocked, 28);
    cost->set_alignment(FlowContainer::Alignment::Center);
    col->add_child(cost);
    // Takes up the spare height, so the buttons line up along the bottom of cards with different
    // amounts of text.
    col->add_child(UiKit::vspacer());

    Button* button = nullptr;
    if (!unlocked) {
        button = UiKit::chunky_button(home::trf("build.level", {QString::number(def.unlock_level)}),
                                      "neutral", "lock");
        // This button gets no handler at all, so a locked building can't be picked from here.
        button->set_disabled(true);
    } else {
        button = UiKit::chunky_button(UiText::t("build.place"), "primary");
        const bool affordable = can_pay(s, def);
        button->set_disabled(!affordable);
        if (!affordable) button->tooltip_text = UiText::t("err.missing_items");
        // The lambda keeps its own copy of the id and not a reference to def, so a later press
        // doesn't depend on the row.
        connect(button, &Button::pressed, this, [this, id] { emit building_picked(id); });
    }
    button->set_name("Button");
    col->add_child(button);
    return card;
}

}  // namespace tavu
