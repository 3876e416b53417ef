/*
 * Shows either the player's listings or the form for a new one, and talks to the market service
 * through coroutines. Button handlers change members such as _view, _state, _sel and _busy and
 * then call refresh(); those members feed _signature(), and _build() picks from them what to draw.
 * Count and price stay outside that signature, so edits to them go through _sync_form(), which
 * updates the live widgets in place. reload() fetches the listings and lets the newest call win,
 * while _busy admits one listing or cancellation at a time.
 */
#include "ui/my_stall_panel.hpp"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "core/defs.hpp"
#include "core/sim.hpp"
#include "engine/scene_tree.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"
#include "ui/stall_panel.hpp"

namespace tavu {

using home::q;
using home::trf;

namespace {

// Also false while there is no game, so callers need no null check of their own.
bool online() {
    const Game* g = kit::game();
    return g && g->online;
}

QString num(int64_t n) {
    return QString::number(n);
}

}  // namespace

MyStallPanel::MyStallPanel() {
    set_name("MyStallPanel");
    use_scroll = true;
    sheet_tone = "gold";
}

QString MyStallPanel::_title() {
    return UiText::t("stall.mine_title");
}

// Empty while the island or the definitions are missing; the views treat that like having nothing
// to sell.
std::vector<std::string> MyStallPanel::sellable() {
    std::vector<std::string> out;
    const IslandState* s = kit::island();
    const Defs* d = kit::defs();
    if (!s || !d) return out;
    for (const auto& [id, n] : s->inventory) {
        const ItemRow* row = d->items.find(id);
        if (n > 0 && row && row->sell_price > 0) out.push_back(id);
    }
    // The order matters twice: the form preselects the first id, and the ids are joined into the
    // signature, where a stable order avoids changes without cause. std::string compares bytes as
    // unsigned, which for UTF-8 is code-point order.
    std::sort(out.begin(), out.end());
    return out;
}

// An unknown id or missing definitions give 0, which the price rules turn into a suggestion of 1
// and a top of 0.
int64_t MyStallPanel::sell_price(const QString& id) {
    const Defs* d = kit::defs();
    const ItemRow* row = d ? d->items.find(id.toStdString()) : nullptr;
    return row ? row->sell_price : 0;
}

int64_t MyStallPanel::held(const QString& id) {
    const IslandState* s = kit::island();
    return s ? Sim::count(*s, id.toStdString()) : 0;
}

// The floor of 1 keeps a listing from being free: a product of 2.5 becomes 3, a product of 0
// becomes 1.
int64_t MyStallPanel::suggested_price(int64_t s, int64_t n) {
    // std::llround takes halves away from zero.
    return std::max<int64_t>(1, std::llround(double(s * n) * Social::SUGGEST_FACTOR));
}

int64_t MyStallPanel::highest_price(int64_t s, int64_t n) {
    return s * n * Social::PRICE_FACTOR;
}

// Holding 250 gives 99, holding 7 gives 7 and holding 0 gives 1. The result is never below 1, so
// it can be the upper end of a clamp that starts at 1.
int64_t MyStallPanel::max_count(int64_t held) {
    return std::max<int64_t>(1, std::min(held, MAX_COUNT));
}

// Starts over in the main view on each opening. _busy is left alone, because a request still under
// way clears it when its reply arrives.
void MyStallPanel::open() {
    _view = "main";
    _sel.clear();
    const bool on = online();
    _state = on ? "loading" : "offline";
    SocialPanel::open();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. That is why reload() has to watch for the panel's end itself.
    if (on) reload();
}

QCoro::Task<void> MyStallPanel::reload() {
    QPointer<MyStallPanel> self(this);
    // Each call takes a new number and gives up after a wait if the number has moved on. With
    // calls 1 and 2 under way, call 1 finds 2 in _gen and leaves, so a late old reply cannot
    // overwrite a newer one.
    const int gen = ++_gen;
    // The own id comes with the login; a panel opened before any login logs in first.
    if (Social::my_id() == 0) {
        if (Net* net = tree() ? tree()->service_as<Net>("Net") : nullptr;
            net && !net->is_logged_in()) {
            co_await net->ensure_login();
            if (!self || gen != self->_gen) co_return;
        }
    }
    const NetReply r = co_await Social::get_api("/v1/market/" + QString::number(Social::my_id()));
    // The panel may have been deleted during the wait, so no member may be touched before this
    // check; from here on the code goes through self.
    if (!self || gen != self->_gen) co_return;
    if (r.ok) {
        self->_state = "ok";
        self->_listings = StallPanel::listings_of(r.data);
    } else {
        // The old listings stay in memory, but _build() shows the retry message instead of them in
        // this state.
        self->_state = "offline";
    }
    self->refresh();
}

// Whatever the drawn view depends on must be in here or be kept current in another way. _count and
// _price are left out on purpose of the live form: a rebuild on each slider step would replace the
// slider under the pointer.
QString MyStallPanel::_signature() {
    QStringList parts{_view, _state, q(dump_json(_listings)), _busy ? "1" : "0", _sel};
    // The chips show the held counts, which also limit the count, so in this view a change of
    // inventory has to change the signature.
    if (_view == "new") {
        QStringList items;
        for (const std::string& id : sellable())
            items << q(id) + ":" + num(held(q(id)));
        parts << items.join(',');
    }
    parts << (online() ? "1" : "0") << Locale::current();
    return parts.join('|');
}

void MyStallPanel::_build(VBoxContainer* box) {
    // Drops the pointers to the previous body's widgets; in views without a form they stay null
    // and _sync_form() skips them.
    _form = {};
    // Comes before _state, which can still be "ok" from an earlier load when the connection drops.
    if (!online()) {
        box->add_child(empty_state("online", UiText::t("stall.offline")));
        return;
    }
    if (_state != "ok") {
        // With the game online, "offline" here means that the last load failed, so a retry makes
        // sense; otherwise the load is still running.
        const bool failed = _state == "offline";
        box->add_child(message(UiText::t(failed ? "fr.offline" : "fr.loading")));
        if (failed) {
            Button* retry = UiKit::chunky_button(UiText::t("fr.retry"), "primary");
            retry->set_name("Retry");
            retry->size_flags_horizontal = SIZE_SHRINK_CENTER;
            connect(retry, &Button::pressed, this, &MyStallPanel::_retry);
            box->add_child(retry);
        }
        return;
    }
    if (_view == "new") {
        _build_new(box);
    } else {
        _build_main(box);
    }
}

// The refresh comes first so that the loading message replaces the retry button while the request
// runs.
void MyStallPanel::_retry() {
    _state = "loading";
    refresh();
    reload();
}

void MyStallPanel::_build_main(VBoxContainer* box) {
    auto* head = new HBoxContainer("Head");
    head->add_theme_constant_override("separation", 12);
    const int64_t n = int64_t(_listings.size());
    Label* used = UiKit::label(trf("stall.slots", {num(n), num(Social::STALL_MAX_LISTINGS)}),
                               "CardTitleLabel");
    used->set_name("Slots");
    used->set_h_size_flags(SIZE_EXPAND_FILL);
    used->set_vertical_alignment(VAlign::Center);
    head->add_child(used);
    Button* book = UiKit::chunky_button(UiText::t("stall.book"), "sky", "guestbook");
    book->set_name("Book");
    connect(book, &Button::pressed, this, &MyStallPanel::guestbook_requested);
    head->add_child(book);
    Button* add = UiKit::chunky_button(UiText::t("stall.new"), "primary", "market");
    add->set_name("New");
    // The inventory is not in this view's signature: items coming or going only touch this.
    QPointer<Button> add_ref(add);
    // The number n is copied in: _listings is part of the signature, so another number of listings
    // comes with a new build and a new closure.
    _dyn.push_back([this, add_ref, n] {
        if (add_ref)
            add_ref->set_disabled(_busy || n >= Social::STALL_MAX_LISTINGS || sellable().empty());
    });
    connect(add, &Button::pressed, this, &MyStallPanel::_show_form);
    head->add_child(add);
    box->add_child(head);

    if (_listings.empty()) {
        box->add_child(empty_state("market", UiText::t("stall.empty")));
        return;
    }
    for (const Json& l : _listings) {
        auto [card, row] = StallPanel::listing_card(l, Color::transparent());
        Button* cancel = UiKit::chunky_button(UiText::t("stall.cancel"), "danger");
        cancel->set_name("Cancel");
        cancel->size_flags_vertical = SIZE_SHRINK_CENTER;
        cancel->set_disabled(_busy);
        // The id is copied out of the entry, since a reload can replace _listings while this
        // button still exists.
        const int64_t id = home::int_of(l, "id");
        connect(cancel, &Button::pressed, this, [this, id] { _cancel(id); });
        row->add_child(cancel);
        box->add_child(card);
    }
}

// Clearing the selection makes _build_new() choose the first item, with a count of 1 and its
// suggested price.
void MyStallPanel::_show_form() {
    _view = "new";
    _sel.clear();
    refresh();
}

// Only sets the values; a caller outside a build has to refresh and sync the form afterwards.
void MyStallPanel::_select(const QString& id) {
    _sel = id;
    _count = 1;
    _price = suggested_price(sell_price(id), 1);
}

void MyStallPanel::_build_new(VBoxContainer* box) {
    const std::vector<std::string> items = sellable();
    if (items.empty()) {
        box->add_child(message(UiText::t("stall.no_items")));
        Button* back = _back_button();
        back->size_flags_horizontal = SIZE_SHRINK_CENTER;
        box->add_child(back);
        return;
    }
    // The selected item may have left the island since the last build; the form then falls back to
    // the first sellable one.
    if (_sel.isEmpty() || std::find(items.begin(), items.end(), _sel.toStdString()) == items.end())
        _select(q(items.front()));
    const int64_t s = sell_price(_sel);
    // The stock may have shrunk since the count was chosen: with 8 chosen and 5 left, the count
    // becomes 5.
    _count = std::clamp<int64_t>(_count, 1, max_count(held(_sel)));
    // A price picked by hand survives a rebuild unless it exceeds the top for the new count. The
    // inner max keeps the upper end at 1 or more, as std::clamp requires low <= high.
    _price = std::clamp<int64_t>(_price, 1, std::max<int64_t>(1, highest_price(s, _count)));

    box->add_child(UiKit::label(UiText::t("stall.pick_item"), "MutedLabel"));
    auto* chips = new FlowContainer("Items");
    chips->add_theme_constant_override("h_separation", 8);
    chips->add_theme_constant_override("v_separation", 8);
    chips->set_h_size_flags(SIZE_EXPAND_FILL);
    for (const std::string& raw : items) {
        const QString id = q(raw);
        Button* chip =
            UiKit::chunky_button("×" + num(held(id)), id == _sel ? "primary" : "neutral");
        chip->set_name("Item_" + id);
        chip->set_icon(UiKit::any_texture(id));
        chip->tooltip_text = UiText::name_of(id);
        connect(chip, &Button::pressed, this, [this, id] {
            _select(id);
            refresh();
            // The same chip again keeps this build: its form starts over too.
            _sync_form();
        });
        chips->add_child(chip);
    }
    box->add_child(chips);

    PanelContainer* form = UiKit::card();
    form->set_name("Form");
    form->set_h_size_flags(SIZE_EXPAND_FILL);
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 10);
    form->add_child(col);

    auto* item_row = new HBoxContainer("ItemRow");
    item_row->add_theme_constant_override("separation", 12);
    ItemIcon* pic = ItemIcon::make(_sel, 60);
    pic->size_flags_vertical = SIZE_SHRINK_CENTER;
    item_row->add_child(pic);
    Label* name = UiKit::label(UiText::name_of(_sel), "CardTitleLabel");
    name->set_name("Name");
    name->set_ellipsis(true);
    name->set_h_size_flags(SIZE_EXPAND_FILL);
    name->set_vertical_alignment(VAlign::Center);
    item_row->add_child(name);
    Button* minus = UiKit::chunky_button("-", "neutral");
    minus->set_name("Minus");
    minus->set_custom_minimum_size(QSizeF(64, 64));
    connect(minus, &Button::pressed, this, [this] { _set_count(_count - 1); });
    item_row->add_child(minus);
    // Created without text, like the price and the hint below; _sync_form() fills all three once
    // _form is set.
    Label* count = UiKit::label({}, "CardTitleLabel");
    count->set_name("Count");
    count->set_horizontal_alignment(HAlign::Center);
    count->set_vertical_alignment(VAlign::Center);
    count->set_custom_minimum_size(QSizeF(120, 0));
    item_row->add_child(count);
    Button* plus = UiKit::chunky_button("+", "neutral");
    plus->set_name("Plus");
    plus->set_custom_minimum_size(QSizeF(64, 64));
    connect(plus, &Button::pressed, this, [this] { _set_count(_count + 1); });
    item_row->add_child(plus);
    col->add_child(item_row);

    auto* price_row = new HBoxContainer("PriceRow");
    price_row->add_theme_constant_override("separation", 10);
    TextureRect* coin = UiKit::icon("coin", 36);
    coin->size_flags_vertical = SIZE_SHRINK_CENTER;
    price_row->add_child(coin);
    Label* price = UiKit::label({}, "CardTitleLabel");
    price->set_name("Price");
    price->set_vertical_alignment(VAlign::Center);
    price_row->add_child(price);
    Label* hint = UiKit::label({}, "MutedLabel");
    hint->set_name("Hint");
    hint->set_h_size_flags(SIZE_EXPAND_FILL);
    hint->set_horizontal_alignment(HAlign::Right);
    hint->set_vertical_alignment(VAlign::Center);
    price_row->add_child(hint);
    col->add_child(price_row);

    HSlider* slider = Social::make_slider(1, int(highest_price(s, _count)), int(_price));
    slider->set_name("Slider");
    // Rounds to whole coins and syncs without the slider, so the handler does not write back to
    // the control being dragged.
    connect(slider, &HSlider::value_changed, this, [this](double v) {
        _price = std::max<int64_t>(1, std::llround(v));
        _sync_form(false);
    });
    col->add_child(slider);
    box->add_child(form);

    // The order must match the fields of Form: the first three are all labels, so a swap would
    // compile and put texts in the wrong places.
    _form = {count, price, hint, minus, plus, slider};
    // The slider was just created with its range and value, so only the texts and the two buttons
    // need filling.
    _sync_form(false);

    auto* buttons = new HBoxContainer("Buttons");
    buttons->add_theme_constant_override("separation", 12);
    buttons->alignment = BoxContainer::Alignment::Center;
    buttons->add_child(_back_button());
    Button* list = UiKit::chunky_button(UiText::t("stall.list_btn"), "primary", "check");
    list->set_name("List");
    list->set_disabled(_busy);
    connect(list, &Button::pressed, this, [this] { _list(); });
    buttons->add_child(list);
    box->add_child(buttons);
}

Button* MyStallPanel::_back_button() {
    Button* back = UiKit::chunky_button(UiText::t("stall.back"), "neutral", "back");
    back->set_name("Back");
    connect(back, &Button::pressed, this, [this] {
        _view = "main";
        refresh();
    });
    return back;
}

// A changed count replaces the price with the new suggestion, even one set by hand. A press that
// changes nothing keeps it: with 3 held and a count of 3, plus asks for 4, is clamped to 3 and
// returns early.
void MyStallPanel::_set_count(int64_t n) {
    const int64_t top = max_count(held(_sel));
    n = std::clamp<int64_t>(n, 1, top);
    if (n == _count) return;
    _count = n;
    _price = suggested_price(sell_price(_sel), _count);
    _sync_form();
}

void MyStallPanel::_sync_form(bool slider) {
    const int64_t s = sell_price(_sel);
    if (slider && _form.slider) {
        // A lower top clamps the value, and that change must not reach the price.
        const QSignalBlocker quiet(_form.slider.data());
        _form.slider->set_max(double(std::max<int64_t>(highest_price(s, _count), 2)));
        // Set after the new top, because a price that fits a larger count could lie above the old
        // top and be cut to it.
        _form.slider->set_value_no_signal(double(_price));
    }
    const int64_t top = max_count(held(_sel));
    if (_form.count) _form.count->set_text(trf("stall.count", {num(_count)}));
    if (_form.price) _form.price->set_text(trf("stall.price", {num(_price)}));
    if (_form.hint) {
        _form.hint->set_text(
            QStringLiteral("%1   %2").arg(trf("stall.suggested", {num(suggested_price(s, _count))}),
                                          trf("stall.max", {num(highest_price(s, _count))})));
    }
    if (_form.minus) _form.minus->set_disabled(_count <= 1);
    if (_form.plus) _form.plus->set_disabled(_count >= top);
}

// Sends the form as a new listing. After a refusal the view and the selection stay, so the player
// can try again from the same form.
QCoro::Task<void> MyStallPanel::_list() {
    if (_busy || _sel.isEmpty()) co_return;
    if (!Social::session_online()) {
        emit toast(UiText::err_text(QStringLiteral("offline")));
        co_return;
    }
    QPointer<MyStallPanel> self(this);
    // Set before the refresh, so that the rebuilt buttons are disabled while the request runs.
    _busy = true;
    refresh();
    // Copied before the wait, so later changes to the form do not alter the request.
    const Json body{{"item", _sel.toStdString()}, {"count", _count}, {"price", _price}};
    const NetReply r = co_await Social::post_api(QStringLiteral("/v1/market/list"), body);
    if (!self) co_return;
    self->_busy = false;
    if (r.ok) {
        // Adopted before the refresh, because sellable() and held() read the live island.
        Social::adopt_state(r.data);
        emit self->toast(UiText::t("stall.listed"));
        self->_view = "main";
        self->_sel.clear();
        self->refresh();
        // The reply is not used for the listings; the main view shows the previous ones until this
        // load returns.
        self->reload();
    } else {
        emit self->toast(UiText::err_text(q(r.err)));
        self->refresh();
    }
}

// Shares _busy with _list(), so neither can start while the other waits for its reply.
QCoro::Task<void> MyStallPanel::_cancel(int64_t id) {
    if (_busy) co_return;
    if (!Social::session_online()) {
        emit toast(UiText::err_text(QStringLiteral("offline")));
        co_return;
    }
    QPointer<MyStallPanel> self(this);
    _busy = true;
    refresh();
    const Json body{{"id", id}};
    const NetReply r = co_await Social::post_api(QStringLiteral("/v1/market/cancel"), body);
    if (!self) co_return;
    self->_busy = false;
    if (r.ok) {
        Social::adopt_state(r.data);
        emit self->toast(UiText::t("stall.cancelled"));
    } else {
        emit self->toast(UiText::err_text(q(r.err)));
    }
    self->refresh();
    // Runs after a refusal too, since the listings shown may no longer match the server's.
    self->reload();
}

}  // namespace tavu
