/*
 * Builds a row of cards, one per order slot, either an active order with its goods and reward or a
 * slot that waits for its next order. The cards only read the live island; their buttons send an
 * action with the slot's index to the game, and the changed orders come back through _signature()
 * and a new _build(). The countdown on waiting cards is kept out of that cycle and updated by a
 * function in _dyn.
 */
#include "ui/orders_panel.hpp"

#include "core/sim.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

// Does nothing without a game. The panel changes none of its own state here, so the cards stay as
// they are until the island's orders differ.
void act(const char* kind, int slot) {
    if (Game* g = kit::game()) g->act(Json{{"t", kind}, {"slot", slot}});
}

}  // namespace

OrdersPanel::OrdersPanel() {
    set_name("OrdersPanel");
    sheet_tone = "sky";
    sheet_frac = 0.72;
}

QString OrdersPanel::_title() {
    return UiText::t("ui.orders");
}

// The held number is capped for display, while the mark compares the real one. Holding 12 of 5
// gives "5/5", or "+ 5/5" with marks on; holding 2 of 5 gives "2/5" or "! 2/5".
QString OrdersPanel::count_text(int64_t have, int64_t need) {
    QString text = QString("%1/%2").arg(std::min(have, need)).arg(need);
    UserPrefs::ensure_loaded();
    if (UserPrefs::cb_marks) text.prepend(have >= need ? "+ " : "! ");
    return text;
}

// One part per slot, in slot order. An order for 2 of "wood" paying 10 coins and 3 xp starts with
// "wood:2;10;3;" and then gets its counts part; a waiting slot after it adds "|wait".
QString OrdersPanel::_signature() {
    const IslandState* s = kit::island();
    QStringList parts;
    for (const OrderSlot& o : s->orders) {
        if (!o.active) {
            // The remaining time is left out, otherwise the row would be rebuilt each time the
            // clock moves.
            parts << "wait";
            continue;
        }
        QStringList items;
        for (const auto& [id, n] : o.items)
            items << QString::fromStdString(id) + ":" + QString::number(n);
        parts << items.join(',') + ";" + QString::number(o.coins) + ";" + QString::number(o.xp) +
                     ";" + home::counts(UiKit::counts_sig(o.items));
    }
    return parts.join('|');
}

void OrdersPanel::_build(VBoxContainer* box) {
    // Read before _cards is cleared, so the player's place in the row survives a rebuild. After a
    // build without orders there is no old row, and the scroll starts at 0.
    const double scrolled = _cards ? _cards->h_scroll() : 0.0;
    _cards.clear();
    const IslandState* s = kit::island();
    if (s->orders.empty()) {
        box->add_child(empty_state("orders", UiText::t("orders.none"), 240));
        return;
    }
    auto* scroll = new ScrollContainer("Cards");
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Auto;
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    scroll->scroll_deadzone = 14;
    scroll->h_scroll_bar_thickness = 6;
    scroll->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 16);
    row->set_v_size_flags(SIZE_EXPAND_FILL);
    // The width set below is only a minimum. Three cards need at least 3 * 290 + 2 * 16 = 902: in
    // a width of 1000 they share the 1000, in a width of 800 the row stays at 902 or more and
    // scrolls.
    scroll->add_child(row);
    // A few cards share the whole width; many scroll.
    auto fill = [scroll, row] { row->set_custom_minimum_size(QSizeF(scroll->size().width(), 0)); };
    // With row as the context object, Qt drops the connection when the row is destroyed, so fill
    // cannot run on a dead row.
    connect(scroll, &Control::resized, row, fill);
    for (int i = 0; i < static_cast<int>(s->orders.size()); ++i) {
        const OrderSlot& o = s->orders[static_cast<size_t>(i)];
        row->add_child(o.active ? _active_card(i, o) : _waiting_card(i));
    }
    box->add_child(scroll);
    _cards = scroll;
    // Applied once by hand for the current size, and before the scroll is restored, since the
    // position depends on how wide the row is.
    fill();
    home::restore_h_scroll(scroll, scrolled);
}

Control* OrdersPanel::_waiting_card(int slot) {
    auto* card = new PanelContainer(QString("Slot%1").arg(slot));
    card->set_theme_type_variation("CardLockedPanel");
    card->set_custom_minimum_size(QSizeF(290, 0));
    card->set_h_size_flags(SIZE_EXPAND_FILL);
    card->setProperty("order_state", "waiting");
    auto* col = new VBoxContainer("Column");
    col->alignment = BoxContainer::Alignment::Center;
    card->add_child(col);
    TextureRect* icon = UiKit::icon("orders", 96);
    icon->set_alpha(0.5);
    col->add_child(icon);
    Label* text = UiKit::wrap_label({}, "MutedLabel");
    text->set_name("Wait");
    text->set_horizontal_alignment(HAlign::Center);
    col->add_child(text);
    // Looks the slot up again on each run instead of keeping a reference, because the list of
    // orders can change or shrink in the meantime. If the slot or the island is gone, the time
    // left stays 0.
    _dyn.push_back([text, slot] {
        const IslandState* s = kit::island();
        int64_t left = 0;
        if (s && slot < static_cast<int>(s->orders.size())) {
            left = s->orders[static_cast<size_t>(slot)].wait_until - home::now();
        }
        text->set_text(home::trf("orders.waiting", {UiText::fmt_clock(left)}));
    });
    return card;
}

// The order is only read while the card is built. The button handlers keep just the slot index,
// which stays usable when the orders are replaced.
Control* OrdersPanel::_active_card(int slot, const OrderSlot& order) {
    const IslandState* s = kit::island();
    auto* card = new PanelContainer(QString("Slot%1").arg(slot));
    card->set_theme_type_variation("CardPanel");
    card->set_custom_minimum_size(QSizeF(290, 0));
    card->set_h_size_flags(SIZE_EXPAND_FILL);
    card->setProperty("order_state", "active");
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 8);
    card->add_child(col);

    auto* head = new HBoxContainer("Header");
    head->add_theme_constant_override("separation", 8);
    head->add_child(UiKit::icon("orders", 40));
    Label* title = UiKit::label(UiText::t("orders.wants"), "CardTitleLabel");
    title->set_h_size_flags(SIZE_EXPAND_FILL);
    title->set_ellipsis(true);
    title->set_vertical_alignment(VAlign::Center);
    head->add_child(title);
    RoundButton* discard = UiKit::icon_button("close", "danger", 56);
    discard->set_name("Discard");
    discard->set_glyph("x");
    discard->tooltip_text = UiText::t("orders.discard");
    // Sent at the press; this panel asks for no confirmation first.
    connect(discard, &Button::pressed, this, [slot] { act("order_discard", slot); });
    head->add_child(discard);
    col->add_child(head);

    // Together with the second spacer below the goods, this takes up spare height, so cards with
    // few and many goods keep their header and buttons in line.
    col->add_child(UiKit::vspacer());
    auto* wanted = new FlowContainer("Wanted");
    wanted->add_theme_constant_override("h_separation", 10);
    wanted->add_theme_constant_override("v_separation", 8);
    wanted->set_alignment(FlowContainer::Alignment::Center);
    wanted->set_h_size_flags(SIZE_EXPAND_FILL);
    for (const auto& [key, need] : order.items) {
        const QString id = QString::fromStdString(key);
        const int64_t have = Sim::count(*s, key);
        auto* tile = new VBoxContainer("Item_" + id);
        tile->add_theme_constant_override("separation", 4);
        auto* well = new PanelContainer("Well");
        well->set_theme_type_variation("WellPanel");
        well->tooltip_text = UiText::name_of(id);
        ItemIcon* pic = ItemIcon::make(id, 76);
        pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
        well->add_child(pic);
        tile->add_child(well);
        // The same comparison as in count_text(), so the icon, the tone and the mark in the text
        // agree.
        const bool met = have >= need;
        PanelContainer* chip =
            UiKit::chip(met ? "check" : QString(), count_text(have, need), met ? "ok" : "bad", 20);
        chip->set_name("Count");
        chip->size_flags_horizontal = SIZE_SHRINK_CENTER;
        tile->add_child(chip);
        wanted->add_child(tile);
    }
    col->add_child(wanted);
    col->add_child(UiKit::vspacer());

    auto* reward = new HBoxContainer("Reward");
    reward->add_theme_constant_override("separation", 8);
    reward->alignment = BoxContainer::Alignment::Center;
    Label* rl = UiKit::label(UiText::t("orders.reward"), "SmallLabel");
    rl->set_vertical_alignment(VAlign::Center);
    reward->add_child(rl);
    reward->add_child(UiKit::chip("coin", "+" + QString::number(order.coins), "light"));
    reward->add_child(UiKit::chip("xp", "+" + QString::number(order.xp), "light"));
    col->add_child(reward);

    Button* deliver = UiKit::chunky_button(UiText::t("orders.deliver"), "primary", "check");
    deliver->set_name("Deliver");
    // Needs all goods at once, unlike the chips, which judge each item alone. It is set only while
    // building and has no _dyn function, so what it depends on has to show in the signature.
    deliver->set_disabled(!Sim::has_all(*s, order.items));
    connect(deliver, &Button::pressed, this, [slot] { act("order_deliver", slot); });
    col->add_child(deliver);
    return card;
}

}  // namespace tavu
