// The HUD's service cards (update notices, the retry card, the energy advertisement), the
// network information, party invitations and terrain mode.
#include <algorithm>

#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_lobby_invite.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/net.hpp"
#include "services/platform.hpp"
#include "ui/home_util.hpp"
#include "ui/hud.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/terrain_bar.hpp"
#include "ui/top_bar.hpp"

namespace tavu {

using home::centred;
using home::q;
using home::trf;

namespace {

// Builds and drives the service cards, the invitation flows and terrain mode. The update and retry
// cards go through `_open_over` and can't be dismissed, while the advertisement card can. Network
// work runs in coroutines that suspend at `co_await`, during which the HUD, a button or a client
// may be destroyed; they therefore hold QPointers and test them again after resuming. Terrain mode
// is a state of the HUD kept in `_terrain`, `_terrain_cell` and `_terrain_ok`: a tap updates the
// cell, and the highlight and label are then derived from it.
VBoxContainer* card_body() {
    auto* body = new VBoxContainer("Body");
    body->add_theme_constant_override("separation", 14);
    return body;
}

// Shrinking to the centre keeps the button at its minimum width instead of the full width of the
// card. The caller connects the returned button; `box` holds it.
Button* centred_button(Container* box, const QString& text, const QString& tone,
                       const QString& icon = {}) {
    Button* b = UiKit::chunky_button(text, tone, icon);
    b->set_custom_minimum_size(QSizeF(260, 68));
    b->size_flags_horizontal = SIZE_SHRINK_CENTER;
    box->add_child(b);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Update notices and the retry card

void Hud::_on_update_status(const Json& info) {
    const std::string state = home::str(info, "state");
    if (state == "required") {
        _show_update_required(info);
    } else if (state == "available") {
        _show_update_banner(info);
    } else if (state == "server_old") {
        notify(UiText::t("upd.server_old"));
    }
}

// A card from here has no way out for the player except what its body offers, so the code that
// opens it decides when it goes: `_retry` closes the retry card after a successful connection.
CenterCard* Hud::_open_over(Control* body, const QString& title, const QString& tone) {
    CenterCard* card = CenterCard::open(_over, body, title, tone);
    card->dismissable = false;
    return card;
}

void Hud::_show_update_banner(const Json& info) {
    // A repeated status adds no second banner, and the milder news stays away while the card for a
    // required update is up.
    if (_update_banner || _update_card) return;
    const bool ios = home::str(info, "platform") == "ios";
    auto* banner = new PanelContainer("UpdateBanner");
    banner->set_theme_type_variation("BannerPanel");
    banner->mouse_filter = MouseFilter::Stop;
    banner->set_anchors_preset(LayoutPreset::CenterTop);
    banner->grow_horizontal = GrowDirection::Both;
    const double top = SafeArea::margins().top;
    // Left and right offsets are both 0 on a centred anchor, so the width comes from growing to
    // both sides around the content. The top margin keeps it clear of a notch.
    banner->set_offsets(0, top, 0, top);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    row->mouse_filter = MouseFilter::Ignore;
    banner->add_child(row);
    row->add_child(UiKit::icon("online", 48));
    auto* col = new VBoxContainer("Text");
    col->mouse_filter = MouseFilter::Ignore;
    col->size_flags_vertical = SIZE_SHRINK_CENTER;
    col->add_child(
        UiKit::label(trf("upd.available", {q(home::str(info, "version"))}), "BannerLabel"));
    col->add_child(
        UiKit::label(UiText::t(ios ? "upd.testflight" : "upd.available_sub"), "MutedLabel"));
    row->add_child(col);
    // On iOS the text points to the other way of updating, and the banner has no download button.
    if (!ios) {
        Button* get = UiKit::chunky_button(UiText::t("upd.download"), "accent");
        get->size_flags_vertical = SIZE_SHRINK_CENTER;
        connect(get, &Button::pressed, this, [this] {
            if (Net* net = _net()) net->open_update_page();
        });
        row->add_child(get);
    }
    RoundButton* close = UiKit::icon_button("close", "neutral", 56);
    close->size_flags_vertical = SIZE_SHRINK_CENTER;
    // The banner can also be removed by `_show_update_required`, so the close button checks that
    // it still exists.
    QPointer<PanelContainer> ref(banner);
    connect(close, &Button::pressed, this, [ref] {
        if (ref) ref->queue_free();
    });
    row->add_child(close);
    _root->add_child(banner);
    _update_banner = banner;
    banner->set_alpha(0);
    banner->create_tween()->tween_property(banner, "alpha", 1.0, 0.25);
}

void Hud::_show_update_required(const Json& info) {
    // The flag stays set, so repeated statuses can't stack this card over itself.
    if (_update_required_shown) return;
    _update_required_shown = true;
    if (Control* banner = _update_banner.data()) {
        // Cleared before the banner is freed, so no later test takes a banner on its way out for a
        // visible one.
        _update_banner = nullptr;
        banner->queue_free();
    }
    const bool ios = home::str(info, "platform") == "ios";
    VBoxContainer* body = card_body();
    centred(body, UiText::t(ios ? "upd.required_ios" : "upd.required_body"));
    Button* update = centred_button(body, UiText::t("upd.update"), "accent");
    connect(update, &Button::pressed, this, [this] {
        if (Net* net = _net()) net->open_update_page();
    });
    _update_card = _open_over(body, UiText::t("upd.required_title"), "accent");
}

void Hud::_show_retry() {
    Game* g = _game();
    // Needs a game that is waiting for its connection and no retry card already open, so repeated
    // calls do nothing.
    if (_retry_card || !g || !g->awaiting_connection) return;
    VBoxContainer* body = card_body();
    centred(body, UiText::t("net.retry_body"));
    Button* retry = centred_button(body, UiText::t("fr.retry"), "primary");
    QPointer<Button> ref(retry);
    connect(retry, &Button::pressed, this, [this, ref] { _retry(ref); });
    _retry_card = _open_over(body, UiText::t("net.retry_title"), "sky");
    // A start that stops at this card is reported too, without waiting for the connection.
    _report_loaded();
}

// The disabled button doubles as the lock: a second press during a running attempt ends at the
// first test. Failure enables it again with its old text, while success closes the card.
QCoro::Task<void> Hud::_retry(QPointer<Button> button) {
    QPointer<Hud> self(this);
    QPointer<Game> game = _game();
    if (!button || !game || button->is_disabled()) co_return;
    button->set_disabled(true);
    button->set_text(UiText::t("net.connecting"));
    const bool ok = co_await game->retry_online();
    // From here on `this` may be gone, so `self` is tested before any member is touched.
    if (!self) co_return;
    if (ok) {
        if (CenterCard* card = self->_retry_card.data()) {
            self->_retry_card = nullptr;
            card->close();
        }
        co_return;
    }
    // The attempt failed, but the card and its button may have gone in the meantime; then there is
    // nothing to restore.
    if (!button) co_return;
    button->set_disabled(false);
    button->set_text(UiText::t("fr.retry"));
    Haptics::error();
}

// ---------------------------------------------------------------------------------------
// The energy advertisement

void Hud::open_energy_ad() {
    Platform* p = _platform();
    if (_ad_card || !p || !p->can_show_ads()) return;
    close_popups();
    // 20 stands in when the status carries no amount. The same number is shown on the card and
    // handed to `_claim`, so the two agree.
    const int64_t amount = home::int_of(p->ad_status, "energy_amount", 20);
    VBoxContainer* body = card_body();
    centred(body, trf("ads.energy_body", {QString::number(amount)}));
    HBoxContainer* reward = UiKit::reward_hbox(Json{{"energy", amount}}, 48);
    body->add_child(reward);
    centred(body, trf("ads.left", {QString::number(p->ads_left("energy"))}), "MutedLabel");
    auto* row = new HBoxContainer("Buttons");
    row->alignment = BoxContainer::Alignment::Center;
    row->add_theme_constant_override("separation", 14);
    body->add_child(row);
    Button* cancel = UiKit::chunky_button(UiText::t("fr.cancel"), "neutral");
    row->add_child(cancel);
    Button* watch = UiKit::chunky_button(UiText::t("ads.watch"), "gold");
    watch->set_icon(UiKit::play_icon());
    row->add_child(watch);
    CenterCard* card =
        CenterCard::open(_card_host, body, UiText::t("ads.energy_title"), "gold", "energy");
    card->dismissable = true;
    _ad_card = card;
    // Compared before clearing, so a late signal from an old card can't erase the pointer to a
    // newer one.
    connect(card, &CenterCard::closing, this, [this, card] {
        if (_ad_card == card) _ad_card = nullptr;
    });
    QPointer<CenterCard> ref(card);
    connect(cancel, &Button::pressed, this, [ref] {
        if (ref) ref->close();
    });
    // The card closes first and the claim runs on without it; `_claim` depends on the HUD and the
    // platform, not on the card.
    connect(watch, &Button::pressed, this, [this, ref, amount] {
        if (ref) ref->close();
        _claim("energy", amount);
    });
}

// `placement` is taken by value because the coroutine outlives the caller's expression; a
// reference could dangle after the first suspension.
QCoro::Task<void> Hud::_claim(QString placement, int64_t amount) {
    QPointer<Hud> self(this);
    QPointer<Platform> p = _platform();
    if (!p) co_return;
    const Json r = co_await p->claim_reward(placement);
    // The home screen may have gone meanwhile (an expedition, a visit).
    if (!self || !self->is_inside_tree()) co_return;
    if (!home::flag_of(r, "ok")) {
        Haptics::error();
        self->notify(UiText::err_text(q(home::str(r, "err"))));
        co_return;
    }
    Haptics::success();
    const Json* granted = find_key(r, "granted");
    // The granted amount wins over the promised one: with 20 promised and 15 granted, the toast
    // says 15. Without a granted entry it says 20.
    const int64_t got = granted ? home::int_of(*granted, "energy", amount) : amount;
    self->notify(trf("ads.got_energy", {QString::number(got)}));
    // Held before the flight starts, so the pill counts up as the icons arrive.
    self->_top->energy_pill->hold(0.75);
    const QSizeF screen = self->tree()->root()->visible_size();
    Fx::fly_reward(QPointF(screen.width() / 2, screen.height() / 2), "energy",
                   self->_top->energy_pill, 4);
}

// ---------------------------------------------------------------------------------------
// Network information and invitations

void Hud::_show_net_info() {
    // Three cases come from two flags: offline, online, and online without an answer. They are
    // read now, so a card that waits in the queue shows the state at the time of the request.
    Game* g = _game();
    const bool online = g && g->online;
    // Online but the server stopped answering: what is done waits on this device.
    const bool lost = online && !g->connected();
    _queue_dialog(
        UiText::t("net.info_title"),
        [online, lost](VBoxContainer* box) {
            const bool on = online && !lost;
            centred(box, UiText::t(lost ? "net.unreachable" : on ? "net.online" : "net.offline"),
                    "CardTitleLabel", on ? UiKit::GREEN : UiKit::MUTED);
            centred(box, UiText::t(lost ? "net.info_unreachable"
                                        : on ? "net.info_online" : "net.info_offline"));
        },
        "sky", "online");
}

// Inviting needs a connection and a party, in that order. A missing party is created and awaited
// here; the invitation is sent and the expedition screen opened after that.
QCoro::Task<void> Hud::_on_invite_requested(qint64 id, QString /*name*/) {
    QPointer<Hud> self(this);
    QPointer<ExpClient> exp = _exp();
    if (exp && exp->in_room) {
        notify(UiText::t("exp.lobby.leave_first"));
        co_return;
    }
    const bool connected = exp ? co_await exp->ensure_connected() : false;
    if (!self) co_return;
    // Covers a client that was missing from the start as well as one destroyed during the wait.
    if (!connected || !exp) {
        self->notify(UiText::t("exp.lobby.offline"));
        co_return;
    }
    if (exp->party.empty()) {
        // A second flow started meanwhile waits for the party the first asked for.
        const bool asked = !self->_party_pending;
        if (asked) {
            self->_party_pending = true;
            exp->party_create();
        }
        QPointer<SceneTree> tree = self->tree();
        double waited = 0;
        // Polls once per frame until the party arrives, the time is up, or the HUD, client or tree
        // is gone. The time is summed from frame lengths, so 60 frames of 1/60 s count as one
        // second.
        while (self && exp && exp->party.empty() && waited < PARTY_WAIT_SECONDS && tree) {
            if (!co_await next_frame(tree.data())) break;
            if (tree) waited += tree->last_delta();
        }
        if (!self) co_return;
        // Cleared by the flow that set it, on success and timeout alike. A waiting second flow
        // must leave it alone, or a third could ask for another party too early.
        if (asked) self->_party_pending = false;
        if (!exp || exp->party.empty()) {
            self->notify(UiText::t("fr.invite_failed"));
            co_return;
        }
    }
    exp->party_invite(id);
    self->notify(UiText::t("fr.invite_sent"));
    self->open_expedition();
}

// Invitations from people who aren't friends, or that arrive while in a room, are dropped without
// a message.
QCoro::Task<void> Hud::_on_party_invited(qint64 party, Json from) {
    QPointer<Hud> self(this);
    ExpClient* exp = _exp();
    if (!exp || exp->in_room || !_invite) co_return;
    const qint64 inviter = ExpLobbyInvite::inviter_of(from);
    const bool friendly = co_await ExpLobbyInvite::from_friend(_net(), inviter);
    if (!self || !friendly) co_return;
    // Fetched and tested again, since the plain pointer from before the wait may be stale and the
    // player may have entered a room meanwhile.
    exp = _exp();
    if (!exp || exp->in_room || !_invite) co_return;
    _invite->show_invite(party, from);
}

QCoro::Task<void> Hud::_on_invite_accepted(qint64 party) {
    QPointer<Hud> self(this);
    QPointer<ExpClient> exp = _exp();
    const bool connected = exp ? co_await exp->ensure_connected() : false;
    if (!self) co_return;
    if (!connected || !exp) {
        self->notify(UiText::t("exp.lobby.offline"));
        co_return;
    }
    // The join is sent before the expedition screen opens, and nothing here waits for its answer.
    exp->party_join(party);
    self->open_expedition();
}

// ---------------------------------------------------------------------------------------
// Terrain mode

void Hud::enter_terrain() {
    Game* g = _game();
    if (!g || !g->island || _terrain) return;
    const int64_t unlock = TerrainBar::cfg().unlock_level;
    if (g->island->level < unlock) {
        Haptics::error();
        notify(trf("terr.locked", {QString::number(unlock)}));
        return;
    }
    // Popups and modals go first, so none is left lying over the terrain bar.
    close_popups();
    close_modal();
    _terrain = true;
    _terrain_cell = Cell{-1, -1};
    _arc->set_visible(false);
    _social->set_visible(false);
    _terrain_bar->set_visible(true);
    _terrain_bar->refresh();
    // Placed after the bar is visible and refreshed, because its position depends on its minimum
    // size.
    _place_terrain();
    notify(UiText::t("terr.hint"));
}

void Hud::exit_terrain() {
    if (!_terrain) return;
    // Reset before `_apply_highlight` below, which would otherwise keep the cursor; with the mode
    // off, the danger cells can come back.
    _terrain = false;
    _terrain_cell = Cell{-1, -1};
    _arc->set_visible(true);
    _social->set_visible(true);
    _terrain_bar->set_visible(false);
    _terr_label->set_visible(false);
    _apply_highlight();
}

void Hud::toggle_terrain() {
    if (_terrain) {
        exit_terrain();
    } else {
        enter_terrain();
    }
}

// The hint from `precheck` is a text key, and an empty one lets the action through. Refused taps
// move the cursor as well, in the colour for a bad cell, so the player sees which cell was meant.
void Hud::_terrain_tap(Cell cell) {
    _terrain_cell = cell;
    const QString tool = _terrain_bar->tool();
    const QString hint = TerrainBar::precheck(tool, cell);
    if (!hint.isEmpty()) {
        _terrain_ok = false;
        Haptics::error();
        notify(UiText::t(hint));
    } else if (Game* g = _game()) {
        _terrain_ok = g->act_at(cell, TerrainBar::action_for(tool, cell)).ok;
        if (_terrain_ok) Haptics::tap();
    }
    _apply_highlight();
    _update_terr_label();
}

void Hud::_update_terr_label() {
    Game* g = _game();
    // The cell (-1, -1) of a fresh mode is out of bounds, so the label stays hidden until the
    // first tap.
    if (!_terrain || !g || !g->island || !g->island->in_bounds(_terrain_cell.x, _terrain_cell.y)) {
        _terr_label->set_visible(false);
        return;
    }
    const IslandState& s = *g->island;
    const Cell c = _terrain_cell;
    QString text;
    if (s.is_land(c.x, c.y)) {
        text = trf("terr.height", {QString::number(s.height_at(c.x, c.y))});
    } else {
        text = UiText::t("terr.sea");
        // The cost of filling matters for the raising tool alone; other tools on a sea cell show
        // just the sea text.
        if (_terrain_bar->tool() == "raise") {
            text += QStringLiteral(" · ") +
                    trf("terr.fill", {UiText::cost_text(TerrainBar::cfg().fill_cost)});
        }
    }
    if (s.is_flooded(c.x, c.y)) text += QStringLiteral(" · ") + UiText::t("flood.under");
    _terr_text->set_text(text);
    // Must come before `_place_terrain`, which skips a hidden label.
    _terr_label->set_visible(true);
    _place_terrain();
}

void Hud::_place_terrain() {
    const QSizeF box = _safe->size();
    const QSizeF bm = _terrain_bar->get_combined_minimum_size();
    // Leaves 360 free beside the bar, up to a width of 1240, but never goes below the bar's
    // minimum. A safe area 1280 wide gives 920, placed at x 180, if the minimum allows it.
    const double w = std::max(bm.width(), std::min(box.width() - 360, 1240.0));
    _terrain_bar->set_size(QSizeF(w, bm.height()));
    _terrain_bar->set_position(QPointF((box.width() - w) / 2, _top->banners_bottom() + 10));
    if (!_terr_label->is_visible() || !tree()) return;
    const QSizeF ls = _terr_label->get_combined_minimum_size();
    _terr_label->set_size(ls);
    const QSizeF screen = tree()->root()->visible_size();
    const double lowest = _terrain_bar->global_rect().bottom() + 10;
    // The fallback, centred just below the bar, used without a view or a chosen cell.
    QPointF anchor(screen.width() / 2, lowest + 30);
    HudWorld* world_view = world.data();
    if (world_view && _terrain_cell.x >= 0)
        anchor =
            world_view->screen_of_cell(_terrain_cell) - QPointF(0, 84 * world_view->camera_zoom());
    // Centres the label on the anchor and keeps 8 from both edges: 200 wide on a 1280 screen, x
    // stays within 8 and 1072. The inner max keeps the upper limit from falling below the lower
    // one, which `std::clamp` doesn't allow.
    const double x = std::clamp(anchor.x() - ls.width() / 2, 8.0,
                                std::max(8.0, screen.width() - ls.width() - 8));
    // The lower limit sits under the terrain bar, so a cell near the top can't push the label over
    // it: with `lowest` at 120, an anchor at 66 is moved to 120.
    const double y =
        std::clamp(anchor.y(), lowest, std::max(lowest, screen.height() - ls.height() - 8));
    _terr_label->set_position(QPointF(x, y));
}

}  // namespace tavu
