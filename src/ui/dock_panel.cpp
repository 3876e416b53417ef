/*
 * Draws one card per lot waiting at the dock and sends the collect actions for them. The signature
 * and the cards are both read from the current island state, and both use fits() to tell whether a
 * lot can be taken. A press goes through Game::act with the lot's position in the dock, so a card
 * is tied to the dock order it was built from. The countdowns run apart from the build, through
 * closures put in _dyn.
 */
#include "ui/dock_panel.hpp"

#include "core/sim.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Tests the lot as a whole: with room for 3 of a lot of 5 it does not fit. Without definitions
// nothing fits, so the buttons stay disabled.
bool fits(const IslandState& s, const DockEntry& lot) {
    const Defs* d = kit::defs();
    if (!d) return false;
    Amounts one;
    one.set(lot.item, lot.count);
    return Sim::can_fit(s, *d, one, home::now());
}

}  // namespace

DockPanel::DockPanel() {
    set_name("DockPanel");
    sheet_tone = "primary";
    sheet_frac = 0.72;
    use_scroll = true;
}

QString DockPanel::_title() {
    return UiText::t("dock.title");
}

// Holds what the cards show: a lot of 5 "wood" that expires at 9000 and fits gives "wood:5:9000+",
// and "-" in place of "+" when it does not. The sign matters because a change in storage alone
// must enable or disable the buttons. An empty dock answers GONE.
QString DockPanel::_signature() {
    const IslandState* s = kit::island();
    if (s->dock.empty()) return GONE;
    QStringList parts;
    for (const DockEntry& lot : s->dock) {
        parts << QString::fromStdString(lot.item) + ":" + QString::number(lot.count) + ":" +
                     QString::number(lot.expires_at) + (fits(*s, lot) ? "+" : "-");
    }
    return parts.join('|');
}

int DockPanel::collect_all() {
    Game* g = kit::game();
    if (!g) return 0;
    int moved = 0;
    // Lots A, B and C where B does not fit: A is collected at 0, B then stands at 0 and is passed,
    // C is collected at 1, and the result is 2 with one "storage_full".
    bool skipped = false;
    // Each act may rebuild or close the sheet, so only the island is read between them, and
    // afresh: an adopted state replaces it.
    for (int64_t at = 0;;) {
        const IslandState* s = g->island.get();
        if (!s || at >= static_cast<int64_t>(s->dock.size())) break;
        if (!fits(*s, s->dock[static_cast<size_t>(at)])) {
            skipped = true;
            ++at;
            continue;
        }
        // After a success the index stays, since the next lot has moved into this place. After a
        // refusal it must advance, or the same lot would be tried forever.
        if (g->act(Json{{"t", "dock_collect"}, {"index", at}}).ok) {
            ++moved;
        } else {
            ++at;
        }
    }
    if (skipped) emit g->action_failed(Json{{"t", "dock_collect"}}, "storage_full");
    return moved;
}

void DockPanel::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 10);
    const IslandState* s = kit::island();

    auto* info = new HBoxContainer("Info");
    info->add_theme_constant_override("separation", 12);
    info->add_child(UiKit::icon("dock", 56));
    Label* text = UiKit::wrap_label(UiText::t("dock.info"), "MutedLabel");
    text->set_vertical_alignment(VAlign::Center);
    info->add_child(text);
    box->add_child(info);

    for (int i = 0; i < static_cast<int>(s->dock.size()); ++i) {
        const DockEntry& lot = s->dock[static_cast<size_t>(i)];
        const QString id = QString::fromStdString(lot.item);
        PanelContainer* card = UiKit::card();
        card->set_name(QString("Lot%1").arg(i));
        card->set_h_size_flags(SIZE_EXPAND_FILL);
        auto* row = new HBoxContainer("Row");
        row->add_theme_constant_override("separation", 12);
        card->add_child(row);
        row->add_child(ItemIcon::make(id, 64));
        auto* col = new VBoxContainer("Column");
        col->set_h_size_flags(SIZE_EXPAND_FILL);
        col->alignment = BoxContainer::Alignment::Center;
        const QString name = UiText::name_of(id) + " ×" + QString::number(lot.count);
        Label* title = UiKit::label(name, "CardTitleLabel");
        title->set_ellipsis(true);
        title->set_h_size_flags(SIZE_EXPAND_FILL);
        col->add_child(title);
        PanelContainer* left = UiKit::chip("clock", {}, "light", 22);
        left->set_name("Left");
        left->size_flags_horizontal = SIZE_SHRINK_BEGIN;
        col->add_child(left);
        row->add_child(col);
        auto* label = left->find_child_of<Label>("Text");
        const int64_t expires = lot.expires_at;
        // Captures the label and a copy of the expiry, not the lot, which is a reference into the
        // dock's list and may not outlive it. The signature holds the expiry and not the time
        // left, so the countdown needs this closure. At 3599 seconds the text is red, at 3600 it
        // has the theme's colour.
        _dyn.push_back([label, expires] {
            const int64_t secs = expires - home::now();
            label->set_text(home::trf("dock.left", {UiText::fmt_time(secs)}));
            if (secs < 3600) {
                label->add_theme_color_override("font_color", UiKit::RED);
            } else {
                label->remove_theme_color_override("font_color");
            }
        });
        Button* collect = UiKit::chunky_button(UiText::t("dock.collect"), "primary", "stash");
        collect->set_name("Collect");
        collect->size_flags_vertical = SIZE_SHRINK_CENTER;
        collect->set_disabled(!fits(*s, lot));
        // The index is fixed at build time and names the right lot as long as the dock still has
        // the order that was drawn.
        connect(collect, &Button::pressed, this, [i] {
            if (Game* g = kit::game()) g->act(Json{{"t", "dock_collect"}, {"index", i}});
        });
        row->add_child(collect);
        box->add_child(card);
    }

    if (s->dock.size() > 1) {
        Button* all = UiKit::chunky_button(UiText::t("dock.collect_all"), "success", "stash");
        all->set_name("CollectAll");
        all->set_custom_minimum_size(QSizeF(320, 68));
        all->size_flags_horizontal = SIZE_SHRINK_CENTER;
        connect(all, &Button::pressed, this, [] { collect_all(); });
        box->add_child(all);
    }
}

}  // namespace tavu
