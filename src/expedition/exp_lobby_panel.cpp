/*
 * Builds the expedition lobby sheet: tabs for playing alone, in a party or through matchmaking,
 * the loadout picker, the ticket and ad rows, and the leaderboard. Opening resets the choices,
 * then starts a connection attempt and a ticket request; a successful connection hooks up the
 * client's signals and loads the friends list. Presses and service signals change state or send a
 * request, and refresh() passes a signature of the displayed state to _apply_signature(). A
 * one-second timer updates the search clock and polls which friends are online. The asynchronous
 * loaders check that the panel still exists before they touch it after a wait.
 */
#include "expedition/exp_lobby_panel.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "core/sim.hpp"
#include "engine/scene_tree.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/platform.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"


namespace tavu {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A missing key and a value that is not a string both give an empty string, so callers can read
// peer and server records without checking types first.
std::string text_of(const Json& record, const char* key) {
    const Json* v = find_key(record, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// 0 stands for "no id" throughout this panel: a missing key and a value that ExpRoom::id_of()
// rejects both end there. poll_presence() relies on it to skip such friends.
int64_t id_in(const Json& record, const char* key) {
    const Json* v = find_key(record, key);
    const std::optional<int64_t> id = v ? ExpRoom::id_of(*v) : std::nullopt;
    return id.value_or(0);
}

// A name from a peer, shown as it is; "?" for none.
QString name_in(const Json& record) {
    const QString name = q(text_of(record, "name")).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

Label* centred(const QString& text, const QString& variation = "MutedLabel") {
    Label* l = UiKit::wrap_label(text, variation);
    l->set_horizontal_alignment(HAlign::Center);
    return l;
}

// The leader's switches: a track with a knob that follows the toggle.
class SwitchButton : public Button {
  public:
    SwitchButton() : Button({}, "Switch") {
        toggle_mode = true;
        set_custom_minimum_size(QSizeF(76, 44));
        size_flags_vertical = SIZE_SHRINK_CENTER;
        focus_mode = FocusMode::None;
        // The knob's place depends on the pressed state, so a toggle has to ask for a new drawing.
        connect(this, &Button::toggled, this, [this](bool) { queue_redraw(); });
    }
    void _draw() override {
        const QSizeF s = size();
        const double h = 36, w = 68;
        // Centres the track in whatever size the layout gives. At the minimum size of 76 by 44 it
        // starts at (4, 4); with r = 18 the knob's centre moves between x = 22 and x = 54, a
        // travel of 32.
        const QRectF track((s.width() - w) / 2, (s.height() - h) / 2, w, h);
        Color on = UiKit::PRIMARY, off = Color::rgb(0xC9BFAE);
        Color fill = is_pressed() ? on : off;
        if (is_disabled()) fill = fill.lerp(Color::rgb(0xFFF6E8), 0.55f);
        const double r = h / 2;
        // The rounded track is put together from two end circles and a rectangle between their
        // centres, 68 - 36 = 32 wide.
        draw_circle(QPointF(track.left() + r, track.center().y()), r, fill, true, 1, true);
        draw_circle(QPointF(track.right() - r, track.center().y()), r, fill, true, 1, true);
        draw_rect(QRectF(track.left() + r, track.top(), w - 2 * r, h), fill);
        const double kx = is_pressed() ? track.right() - r : track.left() + r;
        // The shadow is the knob's own circle two units lower. It has to be drawn before the white
        // knob, which then covers all but its lower edge.
        draw_circle(QPointF(kx, track.center().y() + 2), r - 5, Color(0, 0, 0, 0.18f), true, 1,
                    true);
        draw_circle(QPointF(kx, track.center().y()), r - 5, Color::white(), true, 1, true);
    }
};

}  // namespace

ExpLobbyPanel::ExpLobbyPanel() {
    set_name("ExpLobbyPanel");
    sheet_tone = "primary";
    sheet_frac = 0.8;
    use_scroll = true;
}

QString ExpLobbyPanel::_title() {
    return UiText::t("exp.lobby.title");
}

// Looked up on each call instead of being stored, so no pointer to a service is kept here. A panel
// that is not in a tree yet falls back to the main one; callers have to cope with null.
ExpClient* ExpLobbyPanel::_exp() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<ExpClient>("ExpClient") : nullptr;
}

Game* ExpLobbyPanel::_game() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Game>("Game") : nullptr;
}

Platform* ExpLobbyPanel::_platform() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Platform>("Platform") : nullptr;
}

int64_t ExpLobbyPanel::_now_ms() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    // Rounded, not cut: the clock ticks a whole second after it started, and a frame clock a
    // hair short of it must not read a second less.
    return t ? std::llround(t->time() * 1000.0) : 0;
}

QString ExpLobbyPanel::error_text(const QString& code) {
    const QString key = "err.exp." + code;
    // A code without a translation of its own gets the general message, so a code this client does
    // not know still gives readable text instead of a bare key.
    return Locale::has_translation(key) ? Locale::translate(key) : UiText::t("err.unknown");
}

// ---------------------------------------------------------------------------------------
// Choices

int64_t ExpLobbyPanel::held(const QString& id) const {
    const Game* g = _game();
    // Without a game or an island the count is 0, which callers treat like owning none of the
    // item.
    return g && g->island ? Sim::count(*g->island, id.toStdString()) : 0;
}

QStringList ExpLobbyPanel::loadout_ids() const {
    // The fixed tools come first in their given order, whether owned or not; _loadout_row()
    // filters them later. Without item definitions or an island the list ends with them.
    QStringList ids = LOADOUT_TOOLS;
    const Game* g = _game();
    if (!g || !g->defs || !g->island) return ids;
    QStringList foods;
    for (const ItemRow& row : g->defs->items) {
        // Food has to be owned to be listed. The contains() test keeps an edible item that is
        // already among the tools from getting two cards.
        if (row.food_energy > 0 && Sim::count(*g->island, row.id) > 0 && !ids.contains(q(row.id))) {
            foods.push_back(q(row.id));
        }
    }
    // Sorting by id makes the order of the cards, and of the counts in the signature, independent
    // of the order in the definitions.
    std::sort(foods.begin(), foods.end());
    return ids + foods;
}

Json ExpLobbyPanel::clean_loadout() const {
    Json out = Json::object();
    // Stepping an item down to 0 leaves its entry in the map. Such entries are dropped here:
    // shovel 1 with another item at 0 sends the shovel alone.
    for (const auto& [id, n] : _loadout)
        if (n > 0) out[id.toStdString()] = n;
    return out;
}

bool ExpLobbyPanel::_busy() const {
    const ExpClient* exp = _exp();
    // Being in a party or in the search queue both block a solo start. Without a client nothing
    // counts as busy, and the start button's own null check then does nothing.
    return exp && (!exp->party.empty() || exp->queued);
}

bool ExpLobbyPanel::_is_leader() const {
    const ExpClient* exp = _exp();
    // The test for an empty party comes first because a party without a leader id reads as 0,
    // which is not an id to compare with.
    return exp && !exp->party.empty() && id_in(exp->party, "leader") == exp->my_id;
}

// ---------------------------------------------------------------------------------------
// Opening, connecting, loading

void ExpLobbyPanel::open() {
    // Each opening starts from a fresh loadout: one shovel if the player owns any, otherwise
    // nothing. Choices from the previous visit are not carried over.
    _loadout.clear();
    if (held("shovel") > 0) _loadout["shovel"] = 1;
    const ExpClient* exp = _exp();
    // Starts on the tab that matches what is already going on. A party takes precedence over the
    // queue, and solo is the fallback, also when there is no client.
    _tab = exp && !exp->party.empty() ? "party" : exp && exp->queued ? "match" : "solo";
    if (exp && exp->queued) _queued_at = _now_ms();
    // Has to come before the calls below: refresh() returns early while the panel is hidden, and
    // connect_now() gives up after its wait if it is not visible.
    UiPanel::open();
    // The timer is created on the first opening and reused later. The ad signal is connected in
    // the same block so that opening again does not connect it a second time, which would refresh
    // twice per signal.
    if (!_timer) {
        _timer = new Timer("Tick");
        _timer->wait_time = 1.0;
        add_child(_timer);
        connect(_timer, &Timer::timeout, this, &ExpLobbyPanel::tick);
        if (Platform* p = _platform()) {
            connect(p, &Platform::ad_status_changed, this, [this] { refresh(); });
        }
    }
    _timer->start();
    connect_now();
    if (Platform* p = _platform()) p->refresh_ad_status();
    load_tickets();
}

void ExpLobbyPanel::close() {
    // Stops the polling while closed. Requests still under way are not cancelled; their coroutines
    // check the panel's state themselves when they resume.
    if (_timer) _timer->stop();
    UiPanel::close();
}

QCoro::Task<void> ExpLobbyPanel::connect_now() {
    // Numbers the attempts so that the latest one decides. If attempt 1 is still waiting when
    // retry starts attempt 2, the first resumes, finds _gen at 2 and leaves without overwriting
    // the newer state.
    const int gen = ++_gen;
    QPointer<ExpLobbyPanel> self(this);
    _state = "connecting";
    refresh();
    QPointer<ExpClient> exp = _exp();
    const bool ok = exp ? co_await exp->ensure_connected() : false;
    // The order matters: self must be tested before any member is read, because the panel can be
    // destroyed during the wait. A panel closed meanwhile keeps its state until the next opening
    // connects again.
    if (!self || _gen != gen || !is_visible()) co_return;
    _state = ok ? "ok" : "offline";
    if (ok) {
        // Signals are wired before the friends are loaded, so the answer to the presence request
        // that follows the list finds its handler in place.
        _wire();
        load_friends();
    }
    refresh();
}

void ExpLobbyPanel::_wire() {
    // The connections stay for the panel's lifetime, also while it is closed. A second round would
    // run each handler twice, for instance showing an error toast two times, so the flag lets one
    // round through.
    if (_wired) return;
    ExpClient* exp = _exp();
    if (!exp) return;
    _wired = true;
    connect(exp, &ExpClient::party_changed, this, [this] { refresh(); });
    connect(exp, &ExpClient::queue_changed, this, [this](bool queued) {
        // Noted even while the panel is hidden, unlike the toasts below, so that the search clock
        // has its starting time. refresh() makes its own visibility check.
        if (queued) _queued_at = _now_ms();
        refresh();
    });
    connect(exp, &ExpClient::started, this, [this] {
        // The run has begun, so the lobby asks its owner to close it instead of closing itself.
        if (is_visible()) emit close_requested();
    });
    connect(exp, &ExpClient::error, this, [this](const QString& code) {
        if (is_visible()) emit toast(error_text(code));
    });
    connect(exp, &ExpClient::disconnected, this, [this] {
        if (!is_visible()) return;
        _state = "offline";
        refresh();
    });
    SceneTree* t = tree() ? tree() : SceneTree::main();
    if (Net* net = t ? t->service_as<Net>("Net") : nullptr) {
        connect(net, &Net::ws_message, this, [this](const QString& type, const Json& d) {
            if (!is_visible() || type != "presence") return;
            // A presence message replaces the whole set instead of adding to it: a friend missing
            // from the new list turns offline. Without the clear, friends who left would stay lit.
            _online.clear();
            if (const Json* ids = find_key(d, "online"); ids && ids->is_array()) {
                for (const Json& v : *ids)
                    if (std::optional<int64_t> id = ExpRoom::id_of(v)) _online.insert(*id);
            }
            refresh();
        });
    }
}

QCoro::Task<void> ExpLobbyPanel::load_friends() {
    QPointer<ExpLobbyPanel> self(this);
    SceneTree* t = tree() ? tree() : SceneTree::main();
    QPointer<Net> net = t ? t->service_as<Net>("Net") : nullptr;
    _friends_state = "loading";
    refresh();
    NetReply r;
    r.err = "offline";
    if (net) r = co_await net->request(QStringLiteral("GET"), QStringLiteral("/v1/friends"));
    // An answer that arrives after closing is dropped. The next successful connection loads the
    // list again, so nothing depends on it.
    if (!self || !is_visible()) co_return;
    if (r.ok && r.data.is_object()) {
        const Json* list = find_key(r.data, "friends");
        // A good answer without a usable list counts as an empty one. The party tab then says
        // there are no friends, not that the list is offline.
        _friends = list && list->is_array() ? *list : Json::array();
        _friends_state = "ok";
        // Asks at once so that the online dots need not wait for the next poll from tick().
        poll_presence();
    } else {
        _friends_state = "offline";
    }
    refresh();
}

void ExpLobbyPanel::poll_presence() {
    ExpClient* exp = _exp();
    // Presence goes over the expedition connection, so the panel's state must be "ok". With no
    // friends there is nobody to ask about, and no message is sent.
    if (!exp || _state != "ok" || !_friends.is_array() || _friends.empty()) return;
    std::vector<int64_t> ids;
    for (const Json& f : _friends)
        if (const int64_t id = id_in(f, "id")) ids.push_back(id);
    if (!ids.empty()) exp->presence(ids);
}

QCoro::Task<void> ExpLobbyPanel::load_tickets() {
    QPointer<ExpLobbyPanel> self(this);
    const Game* g = _game();
    SceneTree* t = tree() ? tree() : SceneTree::main();
    QPointer<Net> net = t ? t->service_as<Net>("Net") : nullptr;
    // Without a game that is online there is no ticket count to fetch. _tickets keeps its previous
    // value, and _ticket_row() leaves itself out while that is empty.
    if (!g || !g->online || !net) co_return;
    const NetReply r =
        co_await net->request_logged_in(QStringLiteral("GET"), QStringLiteral("/v1/tickets"));
    // Taken even while closed: the next opening shows it.
    if (!self || !r.ok || !r.data.is_object()) co_return;
    _tickets = r.data;
    refresh();
}

void ExpLobbyPanel::tick() {
    if (!is_visible()) return;
    const ExpClient* exp = _exp();
    if (_clock && exp && exp->queued) {
        // Writes straight into the label: elapsed time is not part of the signature, so refresh()
        // is no way to move the clock. A difference of 7400 ms counts as 7 seconds, and max()
        // keeps a clock that is behind at 0.
        _clock->set_text(UiText::fmt_clock(std::max<int64_t>(0, (_now_ms() - _queued_at) / 1000)));
    }
    // With one tick a second this polls about every five seconds, when the whole second divides by
    // 5. It leans on the rounding in _now_ms(): a tick at 19.9996 s gives 20000 ms and polls,
    // while cutting would give 19999, second 19, and miss the turn.
    if (_tab == "party" && _state == "ok" && (_now_ms() / 1000) % 5 == 0) poll_presence();
}

QCoro::Task<void> ExpLobbyPanel::watch_ad() {
    QPointer<ExpLobbyPanel> self(this);
    QPointer<Platform> platform = _platform();
    if (!platform) co_return;
    // The answer can take as long as the ad plays. Only self is used afterwards, and it is tested
    // first.
    const Json answer = co_await platform->claim_reward(QStringLiteral("ticket"));
    // The lobby may have gone with the home screen meanwhile.
    if (!self) co_return;
    if (answer.value("ok", false)) {
        emit toast(UiText::t("ads.got_ticket"));
    } else {
        emit toast(UiText::err_text(q(text_of(answer, "err"))));
    }
    refresh();
}

// ---------------------------------------------------------------------------------------
// What is shown

QString ExpLobbyPanel::_signature() {
    // Collects the values the build functions read. Whoever adds a state that changes what is
    // drawn should add it here too, or a refresh() after it changes passes the same string as
    // before. The running search time is left out on purpose, since tick() writes it.
    const ExpClient* exp = _exp();
    const Platform* platform = _platform();
    QStringList held_counts;
    for (const QString& id : loadout_ids())
        held_counts.push_back(id + "=" + QString::number(held(id)));
    QStringList online;
    // Online friends are shown on the party tab alone. Leaving them out elsewhere keeps a presence
    // message from altering the signature of the other tabs.
    if (_tab == "party") {
        for (int64_t id : _online)
            online.push_back(QString::number(id));
    }
    QStringList chosen;
    for (const auto& [id, n] : _loadout)
        chosen.push_back(id + "=" + QString::number(n));
    // The separator keeps neighbouring fields apart: without it, "ab" followed by an empty field
    // would give the same string as "a" followed by "b".
    return QStringList{_state,
                       _tab,
                       exp ? q(dump_json(exp->party)) : QString(),
                       exp && exp->queued ? "queued" : "",
                       _friends_state,
                       q(dump_json(_friends)),
                       online.join(','),
                       chosen.join(','),
                       held_counts.join(','),
                       exp ? QString::number(exp->my_id) : QString(),
                       _party_endless ? "endless" : "",
                       _party_traitor ? "traitor" : "",
                       Locale::current(),
                       platform ? q(dump_json(platform->ad_status)) : QString(),
                       platform && platform->ad_playing ? "ad" : "",
                       QString::number(held("expedition_ticket")),
                       q(dump_json(_tickets))}
        .join('\x1f');
}

void ExpLobbyPanel::refresh() {
    if (!is_visible() || !_body) return;
    _apply_signature(_signature());
}

void ExpLobbyPanel::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 14);
    // The label belongs to the content being replaced. Clearing the pointer keeps tick() from
    // writing to it; _match_content() sets it again when a search is shown.
    _clock = nullptr;
    // Connecting and offline both stop here, so the tabs and their buttons appear only with a
    // working connection.
    if (_state != "ok") {
        _build_offline(box);
        return;
    }
    QList<QStringList> tabs;
    for (const Tab& t : TABS)
        tabs.push_back({t.id, UiText::t(t.key), t.icon});
    box->add_child(UiKit::segmented(tabs, _tab, [this](const QString& id) {
        _tab = id;
        refresh();
    }));
    _week_row(box);
    _ticket_row(box);
    _ad_row(box);
    // Solo and endless share one layout and differ by a flag. The last branch takes "match" and
    // also an id that none of the others names.
    if (_tab == "solo" || _tab == "endless") {
        _solo_content(box, _tab == "endless");
    } else if (_tab == "party") {
        _party_content(box);
    } else if (_tab == "board") {
        _board_content(box);
    } else {
        _match_content(box);
    }
}

void ExpLobbyPanel::_build_offline(VBoxContainer* box) {
    box->add_child(UiKit::vspacer(40));
    Label* note =
        centred(UiText::t(_state == "offline" ? "exp.lobby.offline" : "exp.lobby.connecting"));
    note->set_name("Note");
    box->add_child(note);
    // While connecting there is just the note. The retry button appears once the attempt has
    // failed.
    if (_state != "offline") return;
    Button* retry = UiKit::chunky_button(UiText::t("fr.retry"), "primary");
    retry->set_name("fr.retry");
    retry->set_custom_minimum_size(QSizeF(260, 68));
    retry->size_flags_horizontal = SIZE_SHRINK_CENTER;
    connect(retry, &Button::pressed, this, [this] { connect_now(); });
    box->add_child(retry);
}

void ExpLobbyPanel::_week_row(VBoxContainer* box) {
    const Game* g = _game();
    // Both lookups take the game's clock, so the modifier and the season are judged for the same
    // moment. Without a game the time is 0.
    const int64_t now = g ? g->now() : 0;
    const Json mod = ExpClient::week_modifier(now);
    const Json season = ExpClient::active_season(now);
    if (mod.empty() && season.empty()) return;
    auto* card = new PanelContainer("Week");
    auto style = std::make_shared<StyleBoxFlat>();
    style->bg_color = Color::rgb(0xFFF6E0);
    style->border_color = UiKit::GOLD;
    style->set_border_width_all(3);
    style->set_corner_radius_all(18);
    for (double& m : style->content_margin)
        m = 14;
    card->add_theme_stylebox_override("panel", style);
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 8);
    card->add_child(col);
    col->add_child(UiKit::label(UiText::t("exp.lobby.week"), "CardTitleLabel", UiKit::GOLD_DARK));
    auto* chips = new HBoxContainer("Chips");
    chips->add_theme_constant_override("separation", 10);
    QStringList descs;
    // Only this kind of season has a chip and a text here; another kind adds neither. The modifier
    // is handled separately, so a week can show both, with the two descriptions joined in one
    // label.
    if (text_of(season, "kind") == "volcanic") {
        chips->add_child(ExpHudKit::season_chip(false));
        descs.push_back(UiText::t(ExpHudKit::season_desc_key()));
    }
    const QString id = q(text_of(mod, "id"));
    if (!id.isEmpty()) {
        chips->add_child(ExpHudKit::mod_chip(id, false));
        descs.push_back(UiText::t(ExpHudKit::mod_desc_key(id)));
    }
    if (chips->child_count() > 0) col->add_child(chips);
    if (!descs.isEmpty()) col->add_child(UiKit::wrap_label(descs.join(' '), "MutedLabel"));
    box->add_child(card);
}

void ExpLobbyPanel::_ticket_row(VBoxContainer* box) {
    // Empty until the first ticket answer has arrived. The row is then left out, so no misleading
    // count of 0 is shown.
    if (_tab == "board" || !_tickets.is_object() || _tickets.empty()) return;
    const int64_t left = to_int(_tickets.value("free_left", Json(0)));
    const int64_t per_day = to_int(_tickets.value("free_per_day", Json(0)));
    const int64_t tickets = held("expedition_ticket");
    const QString text = ExpHudKit::fmt(UiText::t("exp.lobby.free_tickets"),
                                        {QVariant::fromValue<qlonglong>(left),
                                         QVariant::fromValue<qlonglong>(per_day),
                                         QVariant::fromValue<qlonglong>(tickets)});
    PanelContainer* chip = UiKit::chip("expedition_ticket", text, "light", 32);
    chip->set_name("Tickets");
    chip->size_flags_horizontal = SIZE_SHRINK_CENTER;
    // Tinted only when neither source is left: 0 free and 0 owned gives the reddish chip, 0 free
    // and 2 owned keeps the normal one.
    if (left <= 0 && tickets <= 0) chip->set_self_modulate(Color::rgb(0xFFB8B0));
    box->add_child(chip);
}

void ExpLobbyPanel::_ad_row(VBoxContainer* box) {
    const Platform* p = _platform();
    // The offer is for players without a ticket. Owning one is enough to hide it, as is a platform
    // that cannot show ads.
    if (_tab == "board" || !p || !p->can_show_ads() || held("expedition_ticket") > 0) return;
    const Json& status = p->ad_status;
    if (!status.is_object() || status.empty()) return;
    const Json* free = find_key(status, "free_ticket");
    // An explicit false is required. A missing or mistyped field hides the offer just like true
    // does, so an incomplete status does not lead to an ad for a ticket the player may not need.
    if (!free || !free->is_boolean() || free->get<bool>()) return;
    // The remaining ad tickets also have to be above 0; a status without the field counts as none
    // left.
    if (to_int(status.value("ticket_left", Json(0))) <= 0) return;
    PanelContainer* card = UiKit::card();
    card->set_name("TicketAd");
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    card->add_child(row);
    row->add_child(ItemIcon::make("expedition_ticket", 56));
    Label* body = UiKit::wrap_label(UiText::t("ads.ticket_body"));
    body->set_h_size_flags(SIZE_EXPAND_FILL);
    row->add_child(body);
    Button* watch = UiKit::chunky_button(UiText::t("ads.watch_ticket"), "gold");
    watch->set_name("ads.watch_ticket");
    watch->set_icon(UiKit::play_icon());
    // Blocks a second press while an ad runs. The flag is part of the signature, so a refresh
    // after it changes brings the button's state up to date.
    watch->set_disabled(p->ad_playing);
    watch->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(watch, &Button::pressed, this, [this] { watch_ad(); });
    row->add_child(watch);
    box->add_child(card);
}

// Returns the row without a parent, as the other helpers that return a Control do; the caller has
// to add it to a container.
Control* ExpLobbyPanel::_head(const QString& icon, const QString& title, const QString& info) {
    auto* row = new HBoxContainer("Head");
    row->add_theme_constant_override("separation", 14);
    row->add_child(UiKit::icon(icon, 64));
    auto* col = new VBoxContainer("Text");
    col->set_h_size_flags(SIZE_EXPAND_FILL);
    col->add_child(UiKit::label(title, "CardTitleLabel"));
    col->add_child(UiKit::wrap_label(info, "MutedLabel"));
    row->add_child(col);
    return row;
}

void ExpLobbyPanel::_solo_content(VBoxContainer* box, bool endless) {
    const bool busy = _busy();
    Control* head =
        _head(endless ? "wave" : "expedition",
              UiText::t(endless ? "exp.lobby.tab.endless" : "exp.lobby.solo_title"),
              UiText::t(endless ? "exp.lobby.endless_info" : "exp.lobby.solo_info"));
    box->add_child(head);
    if (busy) {
        box->add_child(UiKit::wrap_label(UiText::t("exp.lobby.leave_first"), {}, UiKit::ACCENT_DARK));
    }
    // One key serves as the button's text and as its node name, so the two modes also give
    // differently named buttons.
    const QString key = endless ? "exp.lobby.endless_go" : "exp.lobby.solo_go";
    Button* go = UiKit::chunky_button(UiText::t(key), endless ? "sky" : "accent", "board");
    go->set_name(key);
    go->set_custom_minimum_size(QSizeF(320, 76));
    go->size_flags_horizontal = SIZE_SHRINK_CENTER;
    go->set_disabled(busy);
    connect(go, &Button::pressed, this, [this, endless] {
        // The client is looked up at the press, not captured during the build, because it may be
        // gone by then. The loadout is likewise read at that moment.
        ExpClient* exp = _exp();
        if (!exp) return;
        if (endless) {
            exp->endless(clean_loadout());
        } else {
            exp->solo(clean_loadout());
        }
    });
    box->add_child(go);
    auto* heading = new HBoxContainer("LoadoutHead");
    heading->add_theme_constant_override("separation", 12);
    Label* title = UiKit::label(UiText::t("exp.lobby.loadout"), "CardTitleLabel");
    title->set_h_size_flags(SIZE_EXPAND_FILL);
    title->size_flags_vertical = SIZE_SHRINK_CENTER;
    heading->add_child(title);
    if (endless) {
        Button* board = UiKit::chunky_button(UiText::t("exp.end.leaderboard"), "gold", "trophy");
        board->set_name("exp.end.leaderboard");
        connect(board, &Button::pressed, this, [this] {
            // A shortcut that changes the tab and rebuilds through refresh(), the same way the tab
            // bar does.
            _tab = "board";
            refresh();
        });
        heading->add_child(board);
    }
    box->add_child(heading);
    box->add_child(_loadout_row());
}

Control* ExpLobbyPanel::_loadout_row() {
    auto* flow = new FlowContainer("Loadout");
    flow->add_theme_constant_override("h_separation", 12);
    flow->add_theme_constant_override("v_separation", 12);
    flow->set_h_size_flags(SIZE_EXPAND_FILL);
    for (const QString& id : loadout_ids()) {
        // Tools the player does not own are skipped. The shovel is the exception: its card stays
        // and explains the basic one.
        if (held(id) <= 0 && id != "shovel") continue;
        flow->add_child(_loadout_card(id));
    }
    return flow;
}

Control* ExpLobbyPanel::_loadout_card(const QString& id) {
    PanelContainer* card = UiKit::card();
    card->set_name("Item_" + id);
    card->set_custom_minimum_size(QSizeF(200, 0));
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 6);
    card->add_child(col);
    ItemIcon* pic = ItemIcon::make(id, 64);
    pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
    col->add_child(pic);
    QString name = UiText::name_of(id);
    // The limit is 16 characters including the ellipsis: a name of 16 stays whole, one of 17
    // becomes its first 15 and the ellipsis.
    if (name.size() > 16) name = name.left(15) + QStringLiteral("…");
    Label* title = UiKit::label(name, "CardTitleLabel");
    title->set_horizontal_alignment(HAlign::Center);
    col->add_child(title);
    const int64_t have = held(id);
    Label* owned = UiKit::label(UiText::t("exp.lobby.have") + " " + QString::number(have),
                                "MutedLabel");
    owned->set_horizontal_alignment(HAlign::Center);
    col->add_child(owned);
    // Through _loadout_row() only an unowned shovel gets here. There is nothing to choose, so the
    // card ends with the note and has no stepper.
    if (have <= 0) {
        Label* basic = UiKit::wrap_label(UiText::t("exp.lobby.basic_shovel"), "SmallLabel");
        basic->set_name("BasicShovel");
        basic->set_horizontal_alignment(HAlign::Center);
        basic->set_custom_minimum_size(QSizeF(180, 0));
        col->add_child(basic);
        return card;
    }
    // Looked up without operator[], which would insert an entry at 0 just by drawing the card and
    // so change the signature.
    const int64_t count = _loadout.contains(id) ? _loadout.at(id) : 0;
    auto* stepper = new HBoxContainer("Stepper");
    stepper->add_theme_constant_override("separation", 8);
    stepper->alignment = BoxContainer::Alignment::Center;
    RoundButton* minus = UiKit::icon_button({}, "neutral", 52);
    minus->set_name("Minus");
    minus->set_glyph("-");
    minus->set_disabled(count <= 0);
    connect(minus, &Button::pressed, this, [this, id] {
        int64_t& n = _loadout[id];
        // The lower bound holds even if a second press comes before the rebuilt card disables the
        // button.
        n = std::max<int64_t>(0, n - 1);
        refresh();
    });
    stepper->add_child(minus);
    Label* shown = UiKit::label(QString::number(count), "CardTitleLabel");
    shown->set_name("Count");
    shown->size_flags_vertical = SIZE_SHRINK_CENTER;
    shown->set_custom_minimum_size(QSizeF(30, 0));
    shown->set_horizontal_alignment(HAlign::Center);
    stepper->add_child(shown);
    // The smaller of what is owned and the cap per item, so a player with a single piece cannot
    // pick two, however high the cap is.
    const int64_t most = std::min<int64_t>(have, MAX_PER_ITEM);
    RoundButton* plus = UiKit::icon_button({}, "primary", 52);
    plus->set_name("Plus");
    plus->set_glyph("+");
    plus->set_disabled(count >= most);
    // The limit is captured when the card is built. Owned counts are part of the signature, so a
    // refresh after a change in stock goes with a new string and new cards carry the new limit.
    connect(plus, &Button::pressed, this, [this, id, most] {
        int64_t& n = _loadout[id];
        n = std::min(most, n + 1);
        refresh();
    });
    stepper->add_child(plus);
    col->add_child(stepper);
    return card;
}

Control* ExpLobbyPanel::_switch(const QString& key, bool on, bool enabled,
                                std::function<void(bool)> flip) {
    auto* row = new HBoxContainer("Switch_" + key);
    row->add_theme_constant_override("separation", 10);
    auto* sw = new SwitchButton();
    sw->set_name(key);
    // Set without a signal: otherwise building a switch that is on would call flip, which changes
    // the choices and calls refresh() in the middle of the build.
    sw->set_pressed_no_signal(on);
    sw->set_disabled(!enabled);
    // The callback is moved into the connection, which keeps it alive after this function has
    // returned.
    connect(sw, &Button::toggled, this, [flip = std::move(flip)](bool now) { flip(now); });
    row->add_child(sw);
    Label* l = UiKit::label(UiText::t(key));
    l->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(l);
    return row;
}

Control* ExpLobbyPanel::_member_chip(const Json& member, int64_t leader, int64_t me) {
    const int64_t id = id_in(member, "id");
    QString text = name_in(member);
    // The two marks are independent: a leader looking at their own chip gets both.
    if (id == leader) text += "  ·  " + UiText::t("exp.lobby.leader");
    if (id == me) text += "  ·  " + UiText::t("exp.lobby.you");
    auto* row = new HBoxContainer("Member_" + QString::number(id));
    row->add_theme_constant_override("separation", 8);
    PanelContainer* chip = UiKit::chip("friends", text);
    chip->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(chip);
    // Only the leader removes members (the leader leaves instead).
    if (leader == me && id != me) {
        Button* kick = UiKit::chunky_button(UiText::t("exp.lobby.kick"), "neutral");
        kick->set_name("Kick_" + QString::number(id));
        kick->size_flags_vertical = SIZE_SHRINK_CENTER;
        // Sends the request and changes nothing here. The chip goes when the client reports the
        // changed party and refresh() builds the list again.
        connect(kick, &Button::pressed, this, [this, id] {
            if (ExpClient* exp = _exp()) exp->party_kick(id);
        });
        row->add_child(kick);
    }
    return row;
}

void ExpLobbyPanel::_party_content(VBoxContainer* box) {
    ExpClient* exp = _exp();
    // Without a party, or without a client, the tab offers to create one and stops. The code below
    // can rely on exp being set.
    if (!exp || exp->party.empty()) {
        box->add_child(_head("friends", UiText::t("exp.lobby.tab.party"),
                             UiText::t("exp.lobby.party_info")));
        Button* create =
            UiKit::chunky_button(UiText::t("exp.lobby.party_create"), "primary", "friends");
        create->set_name("exp.lobby.party_create");
        create->size_flags_horizontal = SIZE_SHRINK_CENTER;
        create->set_custom_minimum_size(QSizeF(300, 72));
        // A player who is searching has to cancel first, since a party and the queue exclude each
        // other in this panel.
        create->set_disabled(exp && exp->queued);
        connect(create, &Button::pressed, this, [this] {
            if (ExpClient* e = _exp()) e->party_create();
        });
        box->add_child(create);
        return;
    }
    const Json members = exp->party.value("members", Json::array());
    const int64_t leader = id_in(exp->party, "leader");
    const int64_t me = exp->my_id;
    const bool leads = leader == me;
    const int max = static_cast<int>(ExpHudKit::cfg("session", "max_players", 4));
    const int traitor_min = static_cast<int>(ExpHudKit::cfg("traitor", "min_players", 3));
    const int count = members.is_array() ? static_cast<int>(members.size()) : 0;
    // The members' ids as a set, so that each friend card can tell quickly whether that friend is
    // already in the party.
    std::set<int64_t> ids;
    if (members.is_array())
        for (const Json& m : members)
            ids.insert(id_in(m, "id"));

    box->add_child(UiKit::label(
        ExpHudKit::fmt(QStringLiteral("%s  (%d/%d)"),
                       {UiText::t("exp.lobby.members"), count, max}),
        "CardTitleLabel"));
    auto* chips = new FlowContainer("Members");
    chips->add_theme_constant_override("h_separation", 10);
    chips->add_theme_constant_override("v_separation", 10);
    if (members.is_array())
        for (const Json& m : members)
            chips->add_child(_member_chip(m, leader, me));
    box->add_child(chips);

    box->add_child(_switch("exp.lobby.mode_endless", _party_endless, leads, [this](bool on) {
        _party_endless = on;
        // The two modes exclude each other. Switching endless on clears the traitor choice, so it
        // does not come back when endless is switched off again.
        if (on) _party_traitor = false;
        refresh();
    }));
    // Members see both switches but cannot move them. The leader also needs endless off and enough
    // players: with a minimum of 3, a party of 2 finds this one disabled.
    Control* traitor = _switch("exp.lobby.mode_traitor", _party_traitor && !_party_endless,
                               leads && !_party_endless && count >= traitor_min,
                               [this](bool on) {
                                   _party_traitor = on;
                                   refresh();
                               });
    traitor->tooltip_text = UiText::t("exp.lobby.traitor_info");
    box->add_child(traitor);
    // Shown while the mode is chosen, as an explanation, and also while the party is too small for
    // it, next to the disabled switch.
    if (_party_traitor || count < traitor_min) {
        Label* info = UiKit::wrap_label(UiText::t("exp.lobby.traitor_info"), "MutedLabel");
        info->set_name("TraitorInfo");
        box->add_child(info);
    }

    auto* buttons = new HBoxContainer("Buttons");
    buttons->add_theme_constant_override("separation", 14);
    Button* leave = UiKit::chunky_button(UiText::t("exp.lobby.leave"), "danger", "back");
    leave->set_name("exp.lobby.leave");
    leave->set_h_size_flags(SIZE_EXPAND_FILL);
    connect(leave, &Button::pressed, this, [this] {
        if (ExpClient* e = _exp()) e->party_leave();
    });
    buttons->add_child(leave);
    // Members see the same button in the same place, disabled and with the waiting text. Its node
    // name stays the same for both.
    const QString start_key = leads ? "exp.lobby.start" : "exp.lobby.wait_leader";
    Button* start = UiKit::chunky_button(UiText::t(start_key), _party_endless ? "sky" : "accent",
                                         "board");
    start->set_name("exp.lobby.start");
    start->set_h_size_flags(SIZE_EXPAND_FILL);
    start->set_disabled(!leads);
    connect(start, &Button::pressed, this, [this] {
        // Takes the modes as they stand at the press. Mind the order of the two flags: both are
        // bool, so swapping them would still compile.
        if (ExpClient* e = _exp()) e->party_start(_party_traitor, _party_endless);
    });
    buttons->add_child(start);
    box->add_child(buttons);

    box->add_child(UiKit::label(UiText::t("exp.lobby.invite_title"), "CardTitleLabel"));
    // "idle" means the loading has not started yet; to the player it looks the same as waiting for
    // the answer.
    if (_friends_state == "idle" || _friends_state == "loading") {
        box->add_child(centred(UiText::t("fr.loading")));
        return;
    }
    if (_friends_state != "ok") {
        box->add_child(centred(UiText::t("fr.offline")));
        return;
    }
    if (!_friends.is_array() || _friends.empty()) {
        box->add_child(centred(UiText::t("fr.none_friends")));
        return;
    }
    for (const Json& f : _friends)
        box->add_child(_friend_card(f, ids, count >= max));
}

Control* ExpLobbyPanel::_friend_card(const Json& entry, const std::set<int64_t>& members,
                                     bool full) {
    const int64_t id = id_in(entry, "id");
    // Known from the latest presence message only, so until the first one arrives each friend is
    // drawn as offline.
    const bool online = _online.contains(id);
    const bool member = members.contains(id);
    PanelContainer* card = UiKit::card();
    card->set_name("Friend_" + QString::number(id));
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    card->add_child(row);
    TextureRect* dot = UiKit::icon("online", 28);
    dot->size_flags_vertical = SIZE_SHRINK_CENTER;
    if (!online) dot->set_modulate(Color(0.6f, 0.6f, 0.6f, 0.5f));
    row->add_child(dot);
    QString name = name_in(entry);
    // Cut to 20 characters with the ellipsis included: a name of 21 keeps its first 19.
    if (name.size() > 20) name = name.left(19) + QStringLiteral("…");
    auto* col = new VBoxContainer("Text");
    col->set_h_size_flags(SIZE_EXPAND_FILL);
    col->add_child(UiKit::label(name, "CardTitleLabel"));
    col->add_child(UiKit::label(UiText::t(online ? "exp.lobby.online" : "exp.lobby.offline_friend"),
                                "SmallLabel", online ? UiKit::GREEN : UiKit::MUTED));
    row->add_child(col);
    Button* invite =
        UiKit::chunky_button(UiText::t(member ? "exp.lobby.in_party" : "exp.lobby.invite"));
    invite->set_name("Invite");
    invite->size_flags_vertical = SIZE_SHRINK_CENTER;
    // An invitation needs a friend who is online and not yet a member, and a free place. With a
    // maximum of 4, a party of 4 disables the button on each card.
    invite->set_disabled(!online || member || full);
    connect(invite, &Button::pressed, this, [this, id] {
        if (ExpClient* e = _exp()) e->party_invite(id);
        emit toast(UiText::t("exp.lobby.invited"));
    });
    row->add_child(invite);
    return card;
}

void ExpLobbyPanel::_match_content(VBoxContainer* box) {
    ExpClient* exp = _exp();
    const bool in_party = exp && !exp->party.empty();
    box->add_child(_head("online", UiText::t("exp.lobby.tab.match"),
                         UiText::t("exp.lobby.match_info")));
    // The search stays visible but disabled for party members, and this line tells them why.
    if (in_party) {
        box->add_child(UiKit::wrap_label(UiText::t("exp.lobby.leave_first"), {}, UiKit::ACCENT_DARK));
    }
    if (exp && exp->queued) {
        box->add_child(centred(UiText::t("exp.lobby.searching"), {}));
        Label* clock = UiKit::label(
            UiText::fmt_clock(std::max<int64_t>(0, (_now_ms() - _queued_at) / 1000)), {},
            UiKit::PRIMARY_DARK);
        clock->set_name("QueueClock");
        clock->add_theme_font_size_override("font_size", UiKit::text_px(56));
        clock->set_horizontal_alignment(HAlign::Center);
        box->add_child(clock);
        // Hands the label to tick() for the updates. It is valid until the next _build(), which
        // clears the pointer first.
        _clock = clock;
        Button* cancel = UiKit::chunky_button(UiText::t("exp.lobby.cancel"), "danger", "close");
        cancel->set_name("exp.lobby.cancel");
        cancel->size_flags_horizontal = SIZE_SHRINK_CENTER;
        connect(cancel, &Button::pressed, this, [this] {
            if (ExpClient* e = _exp()) e->cancel_match();
        });
        box->add_child(cancel);
        // No loadout picker during a search: the loadout was handed over when the search was
        // started.
        return;
    }
    Button* quick = UiKit::chunky_button(UiText::t("exp.lobby.quick"), "accent", "online");
    quick->set_name("exp.lobby.quick");
    quick->set_custom_minimum_size(QSizeF(320, 76));
    quick->size_flags_horizontal = SIZE_SHRINK_CENTER;
    quick->set_disabled(in_party);
    connect(quick, &Button::pressed, this, [this] {
        ExpClient* e = _exp();
        if (!e) return;
        // Has to come before quick_match(), which takes no loadout itself, unlike the solo and
        // endless calls. Zero entries are removed here as well.
        e->set_loadout(clean_loadout());
        e->quick_match();
    });
    box->add_child(quick);
    box->add_child(UiKit::label(UiText::t("exp.lobby.loadout"), "CardTitleLabel"));
    box->add_child(_loadout_row());
}

void ExpLobbyPanel::_board_content(VBoxContainer* box) {
    auto* board = new ExpLeaderboard();
    board->set_name("Leaderboard");
    board->set_h_size_flags(SIZE_EXPAND_FILL);
    box->add_child(board);
    QPointer<ExpLeaderboard> ref(board);
    // Loading waits until the current build is over. A further rebuild can delete the board before
    // the deferred call runs, so it holds a QPointer and does nothing if the board is gone.
    call_deferred([ref] {
        if (ref) ref->load_board();
    });
}

}  // namespace tavu
