/*
 * Shows a host's listings and sells one to the visitor. setup() seeds the host and the rows, and
 * open() then asks the server for a newer list, so setup() has to come first: reload() puts
 * _host_id into its path. Replies only change fields and call refresh(), which rebuilds through
 * _build() when _signature() differs. A purchase holds _busy from the press to the reply, then
 * reloads the list.
 */
#include "ui/stall_panel.hpp"

#include <QPointer>

#include "core/island_state.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"

namespace tavu {

using home::q;
using home::trf;

StallPanel::StallPanel() {
    set_name("StallPanel");
    use_scroll = true;
    sheet_tone = "gold";
}

QString StallPanel::_title() {
    return trf("stall.host_title", {_host_name});
}

void StallPanel::setup(qint64 host_id, const QString& host_name, const Json& listings) {
    _host_id = host_id;
    _host_name = host_name;
    // The bare array is wrapped in an object so that it passes the same filter as a market reply.
    _listings = listings_of(Json{{"listings", listings}});
    // Clears an "offline" left over from an earlier host.
    _state = "ok";
}

void StallPanel::open() {
    SocialPanel::open();
    reload();
}

// Data that is no object, or has no "listings" array, gives an empty array, so callers can loop
// over the result without checks.
Json StallPanel::listings_of(const Json& data) {
    Json out = Json::array();
    const Json* list = data.is_object() ? find_key(data, "listings") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const Json& l : *list) {
        if (!l.is_object()) continue;
        const Json* id = find_key(l, "id");
        // A purchase sends the id and the card needs the item. {"id": 7, "item": "pearl"} stays,
        // while an id of "7" is a string and drops the listing.
        if (!id || !id->is_number_integer() || home::str(l, "item").empty()) continue;
        out.push_back(l);
    }
    return out;
}

int64_t StallPanel::own_coins() {
    const IslandState* s = kit::island();
    return s ? s->coins : 0;
}

// A listing without a count reads as 1 and one without a price as 0, so a partial listing still
// gets a card.
std::pair<PanelContainer*, HBoxContainer*> StallPanel::listing_card(const Json& listing,
                                                                    const Color& price_colour) {
    auto [card, row] = Social::card_row();
    card->set_name("Listing");
    const QString item = q(home::str(listing, "item"));
    ItemIcon* pic = ItemIcon::make(item, 60);
    pic->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(pic);
    auto* col = new VBoxContainer("Column");
    col->set_h_size_flags(SIZE_EXPAND_FILL);
    col->alignment = BoxContainer::Alignment::Center;
    Label* title = UiKit::label(
        // In one pass: a host's item name holding a placeholder stays as it is.
        Locale::format(QStringLiteral("{0} ×{1}"),
                       {UiText::name_of(item), QString::number(home::int_of(listing, "count", 1))}),
        "CardTitleLabel");
    title->set_name("Name");
    title->set_ellipsis(true);
    col->add_child(title);
    auto* price_row = new HBoxContainer("PriceRow");
    price_row->add_theme_constant_override("separation", 6);
    price_row->add_child(UiKit::icon("coin", 30));
    Label* price =
        UiKit::label(QString::number(home::int_of(listing, "price", 0)), {}, price_colour);
    price->set_name("Price");
    price->set_vertical_alignment(VAlign::Center);
    price_row->add_child(price);
    col->add_child(price_row);
    row->add_child(col);
    return {card, row};
}

QCoro::Task<void> StallPanel::reload() {
    // The panel may be deleted while the call is under way; the pointer then turns null and
    // nothing of `this` may be touched.
    QPointer<StallPanel> self(this);
    // Numbers the calls so that the latest one wins: if a second reload starts while the first
    // waits, _gen is 2, and the first reply, holding 1, is dropped even if it comes last.
    const int gen = ++_gen;
    const NetReply r = co_await Social::get_api("/v1/market/" + QString::number(_host_id));
    if (!self || gen != self->_gen) co_return;
    if (r.ok) {
        self->_state = "ok";
        self->_listings = listings_of(r.data);
    } else if (self->_listings.empty()) {
        // With listings from the visit at hand, those stay shown.
        self->_state = "offline";
    }
    self->refresh();
}

// Holds the values the body is built from. The coins are in it because they decide which buttons
// work, and _busy because it disables them all.
QString StallPanel::_signature() {
    return QStringList{QString::number(_host_id),    _state,
                       q(dump_json(_listings)),      _busy ? "1" : "0",
                       QString::number(own_coins()), Locale::current()}
        .join('|');
}

void StallPanel::_build(VBoxContainer* box) {
    if (_state != "ok") {
        box->add_child(message(UiText::t("fr.offline")));
        return;
    }
    const int64_t coins = own_coins();
    PanelContainer* purse =
        UiKit::chip("coin", trf("stall.your_coins", {QString::number(coins)}), "light");
    purse->set_name("Coins");
    purse->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    box->add_child(purse);
    if (_listings.empty()) {
        box->add_child(empty_state("market", UiText::t("stall.empty")));
        return;
    }
    for (const Json& l : _listings) {
        const bool affordable = coins >= home::int_of(l, "price", 0);
        auto [card, row] = listing_card(l, UiKit::have_color(affordable));
        Button* buy = UiKit::chunky_button(UiText::t("stall.buy"), "gold", "coin");
        buy->set_name("Buy");
        buy->size_flags_vertical = SIZE_SHRINK_CENTER;
        // The price may equal the purse: with 40 coins a listing at 40 can be bought, one at 41
        // cannot.
        buy->set_disabled(_busy || !affordable);
        // The listing is captured by value, as a reload may replace _listings while this button
        // still exists.
        connect(buy, &Button::pressed, this, [this, l] { _buy(l); });
        row->add_child(buy);
        box->add_child(card);
    }
}

// Takes the listing by value: the refresh below can rebuild the body and drop the button whose
// handler held it, while the reply still needs its count and item.
QCoro::Task<void> StallPanel::_buy(Json listing) {
    if (_busy) co_return;
    // The goods and the price would land on the server's island, not this offline one.
    if (!Social::session_online()) {
        emit toast(UiText::err_text(QStringLiteral("offline")));
        co_return;
    }
    QPointer<StallPanel> self(this);
    // Set before refresh(), so the rebuilt buttons are disabled while the call runs.
    _busy = true;
    refresh();
    const Json body{{"id", home::int_of(listing, "id")}};
    const NetReply r = co_await Social::post_api(QStringLiteral("/v1/market/buy"), body);
    if (!self) co_return;
    self->_busy = false;
    if (r.ok) {
        // Adopted before the refresh, so the purse and the buttons are worked out from the new
        // coins.
        Social::adopt_state(r.data);
        emit self->toast(trf("stall.bought", {QString::number(home::int_of(listing, "count", 1)),
                                              UiText::name_of(q(home::str(listing, "item")))}));
        emit self->bought();
    } else {
        emit self->toast(UiText::err_text(q(r.err)));
    }
    self->refresh();
    // The purchase itself leaves _listings as it was; the rows change when this reply comes. It
    // runs after a refusal too, as the list may be out of date.
    self->reload();
}

}  // namespace tavu
