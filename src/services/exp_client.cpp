/*
 * Joins the room state of ExpRoom to Net's socket on one side and to Qt signals on the other. An
 * incoming message goes through _on_message to handle(), which changes the room and fills a list
 * of notes; _announce then turns each note, in order, into a signal, a tracking call, a scene
 * change or a loot delivery. Outgoing commands go straight to Net as a typed JSON record and
 * change little here: the screens see their effect once the server answers. ensure_connected comes
 * before them, as it waits until the welcome has set my_id and the socket is open.
 */
#include "services/exp_client.hpp"

#include <QPointer>
#include <QUrl>

#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"

namespace tavu {

namespace {

// A value that is not a JSON string gives an empty string, since get<std::string>() would throw on
// it.
QString qtext(const Json& v) {
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : std::string());
}

std::string text(const QString& s) {
    return s.toStdString();
}

// The record of the commands that carry nothing but a place: the cell (3, 5) becomes {"cell": [3,
// 5]}.
Json cell_fields(Cell cell) {
    return Json{{"cell", ExpRoom::arr(cell)}};
}

}  // namespace

ExpClient::ExpClient() : Node("ExpClient") {}

// Looked up anew at each call and not cached, so callers have to handle null: outside a tree there
// is no service to find.
Net* ExpClient::_net() const {
    return tree() ? tree()->service_as<Net>("Net") : nullptr;
}

Game* ExpClient::_game() const {
    return tree() ? tree()->service_as<Game>("Game") : nullptr;
}

void ExpClient::_ready() {
    // The room still follows the server's messages in tool mode; only _enter_expedition and
    // return_home stop changing scenes.
    if (Engine::is_tool_mode()) _switch_scenes = false;
    // ExpRoom reads the cooldown lengths from defs; while it is null, cooldown_total uses its
    // built-in seconds.
    if (Game* game = _game()) defs = game->defs;
    Net* net = _net();
    if (!net) return;
    connect(net, &Net::ws_message, this, &ExpClient::_on_message);
    connect(net, &Net::ws_closed, this, &ExpClient::_on_closed);
}

// ---------------------------------------------------------------------------------------
// Connection

QCoro::Task<bool> ExpClient::ensure_connected() {
    // This node can be deleted while the coroutine is suspended. The guarded pointer turns null
    // then, and it is checked after an await before a member is touched again.
    QPointer<ExpClient> self(this);
    Net* net = _net();
    if (!net) co_return false;
    // Both tests are needed: the socket can be open with no welcome yet, and my_id is set by the
    // welcome alone.
    if (my_id != 0 && net->ws_is_open()) co_return true;
    if (!net->is_logged_in()) {
        const bool logged_in = co_await net->ensure_login();
        if (!self || !logged_in) co_return false;
    }
    _open();
    SceneTree* t = tree();
    double waited = 0.0;
    // A connection that fails meanwhile does not end the wait: another caller may open anew.
    while (self && (my_id == 0 || !self->_net() || !self->_net()->ws_is_open())) {
        // Time is counted in frame deltas, not on a clock: at 0.016 s a frame the limit of 8 s
        // takes about 500 frames.
        if (waited >= CONNECT_SECONDS || !t) co_return false;
        if (!co_await next_frame(t)) co_return false;  // the tree went away
        waited += t->last_delta();
    }
    // The loop also ends when this node is gone, and the answer is false then.
    co_return static_cast<bool>(self);
}

void ExpClient::_open() {
    Net* net = _net();
    if (!net) return;
    // Both fields are set before the socket opens, so that a close reported during ws_open already
    // finds them.
    _hello_token = net->token;
    _awaiting_welcome = true;
    net->ws_open();
}

void ExpClient::_drop_token() {
    // Only the token this connection said hello with: a newer login must stay.
    Net* net = _net();
    if (net && !_hello_token.isEmpty() && net->token == _hello_token) net->token.clear();
}

// A close after the welcome leaves the token alone. closed() runs before the signal, so listeners
// already see my_id as 0, while the room itself is kept for a run that resumes.
void ExpClient::_on_closed() {
    // A connection that ends before its welcome may have been refused for a stale token; the
    // next ensure_connected then logs in afresh, as the island's sync does over HTTP.
    if (_awaiting_welcome) {
        _awaiting_welcome = false;
        _drop_token();
    }
    closed();
    emit disconnected();
}

// Without Net the caller gets a finished reply with the error "offline" and null data, so it can
// treat this like any other failed reply.
QCoro::Task<NetReply> ExpClient::leaderboard(QString scope, QString size_kind) {
    Net* net = _net();
    if (!net) {
        NetReply r;
        r.err = "offline";
        r.data = nullptr;
        co_return r;
    }
    // Both values are percent-encoded, so that a separator in them stays inside its parameter:
    // "a&b" travels as "a%26b".
    const QString path = "/v1/leaderboard?scope=" + QUrl::toPercentEncoding(scope) +
                         "&size=" + QUrl::toPercentEncoding(size_kind);
    co_return co_await net->get_json(path);
}

// ---------------------------------------------------------------------------------------
// Inbound

void ExpClient::_on_message(const QString& t, const Json& d) {
    const std::string type = text(t);
    // From here on a close counts as a lost connection and no longer as a refused hello.
    if (type == "welcome") _awaiting_welcome = false;
    if (type == "err") {
        const Json* code = find_key(d, "code");
        if (code && code->is_string() && code->get<std::string>() == "unauthorized") _drop_token();
    }
    // handle() only collects notes, and the signals follow when it has returned: a slot that reads
    // the room never finds it half updated.
    ExpNotes notes;
    handle(type, d, notes);
    _announce(notes);
}

// Applies one event without the message around it. Unlike an "exp.ev" message it adds no Event
// note, so event_received is not emitted; a change of the vote still is.
void ExpClient::_track_event(const Json& ev) {
    ExpNotes notes;
    track_event(ev, notes);
    _announce(notes);
}

// Keeps the order in which the room wrote the notes. It matters at a start, where Track and
// Started come before EnterRoom, so that listeners hear of the run before the scene changes. What
// a and b hold depends on the kind: for Track they are the event's name and its properties.
void ExpClient::_announce(ExpNotes& notes) {
    for (ExpNote& n : notes) {
        switch (n.kind) {
            case ExpNote::Connected:
                emit connected();
                break;
            case ExpNote::Error:
                emit error(qtext(n.a), qtext(n.b));
                break;
            case ExpNote::PartyChanged:
                emit party_changed(n.a);
                break;
            case ExpNote::PartyInvited:
                emit party_invited(to_int(n.a), n.b);
                break;
            case ExpNote::QueueChanged:
                emit queue_changed(n.a.is_boolean() && n.a.get<bool>());
                break;
            case ExpNote::Started:
                emit started();
                break;
            case ExpNote::IslandChanged:
                emit island_changed(to_int(n.a));
                break;
            case ExpNote::LayerReceived:
                emit layer_received(qtext(n.a));
                break;
            case ExpNote::Snapped:
                emit snapped();
                break;
            case ExpNote::Event:
                emit event_received(n.a);
                break;
            case ExpNote::Message:
                emit message(n.a);
                break;
            case ExpNote::Ended:
                emit ended(n.a);
                break;
            case ExpNote::RoleChanged:
                emit role_changed(n.a);
                break;
            case ExpNote::VoteChanged:
                emit vote_changed(n.a);
                break;
            case ExpNote::Track:
                if (Net* net = _net()) net->track(qtext(n.a), n.b);
                break;
            case ExpNote::EnterRoom:
                _enter_expedition();
                break;
            case ExpNote::DeliverLoot:
                _deliver(n.a);
                break;
        }
    }
}

void ExpClient::_deliver(const Json& loot) {
    // Online the server's island carries the loot, and a notice reports it.
    Game* game = _game();
    if (game && !game->online && game->island) game->add_expedition_loot(loot);
}

void ExpClient::_enter_expedition() {
    SceneTree* t = tree();
    if (!_switch_scenes || !t || !t->current_scene()) return;
    // The last part of the path, "Expedition", is compared with the current scene's name. A run
    // that starts while that scene is still open, after an end without return_home, must not build
    // it a second time.
    const QString name = QString(EXPEDITION_SCENE).section('/', -1);
    if (t->current_scene()->name() == name) return;
    t->change_scene(EXPEDITION_SCENE);
}

// leave_room comes first, so that the home scene opens on an emptied room.
void ExpClient::return_home() {
    leave_room();
    // The server delivered the run's loot onto the island: show it as the home screen opens.
    if (Game* game = _game(); game && game->online) game->refresh_soon();
    if (_switch_scenes && tree()) tree()->change_scene(HOME_SCENE);
}

// ---------------------------------------------------------------------------------------
// Outbound

void ExpClient::_send(const char* t, const Json& d) {
    // Nothing is queued for later: without Net the command is simply dropped.
    if (Net* net = _net()) net->send(t, d);
}

void ExpClient::set_loadout(const Json& l) {
    // Anything but an object becomes {}. The copy is kept because party_join, party_start and
    // quick_match send it again.
    loadout = l.is_object() ? l : Json::object();
    _send("lobby.loadout", Json{{"loadout", loadout}});
}

void ExpClient::solo(const Json& l) {
    loadout = l.is_object() ? l : Json::object();
    ask("solo");
    _send("exp.solo", Json{{"loadout", loadout}});
}

void ExpClient::endless(const Json& l) {
    loadout = l.is_object() ? l : Json::object();
    ask("endless");
    _send("exp.endless", Json{{"loadout", loadout}});
}

void ExpClient::party_create() {
    _send("party.create");
}

void ExpClient::party_invite(int64_t account_id) {
    _send("party.invite", Json{{"id", account_id}});
}

// The loadout goes first, so that the server has it when the join arrives; a WebSocket keeps the
// order of its messages.
void ExpClient::party_join(int64_t party_id) {
    _send("lobby.loadout", Json{{"loadout", loadout}});
    _send("party.join", Json{{"party", party_id}});
}

void ExpClient::party_leave() {
    _send("party.leave");
}

void ExpClient::party_kick(int64_t account_id) {
    _send("party.kick", Json{{"id", account_id}});
}

void ExpClient::party_start(bool traitor, bool endless_run) {
    ask(endless_run ? "endless" : "party");
    _send("lobby.loadout", Json{{"loadout", loadout}});
    // An endless run has no traitor: with both flags set, traitor is sent as false.
    _send("party.start", Json{{"traitor", traitor && !endless_run}, {"endless", endless_run}});
}

void ExpClient::quick_match(const QString& lang) {
    ask("match");
    _send("lobby.loadout", Json{{"loadout", loadout}});
    // An empty language stands for the one the game is shown in.
    _send("mm.join", Json{{"lang", text(lang.isEmpty() ? Locale::current() : lang)}});
}

void ExpClient::cancel_match() {
    _send("mm.leave");
}

void ExpClient::presence(const std::vector<int64_t>& ids) {
    _send("presence", Json{{"ids", int_list(ids)}});
}

void ExpClient::move(Cell cell) {
    _send("exp.move", cell_fields(cell));
}

void ExpClient::dig(Cell cell) {
    _send("exp.dig", cell_fields(cell));
}

void ExpClient::pick(Cell cell) {
    _send("exp.pick", cell_fields(cell));
}

void ExpClient::grab() {
    _send("exp.grab");
}

void ExpClient::lift(Cell cell) {
    _send("exp.lift", cell_fields(cell));
}

void ExpClient::drop(const QString& item, const QString& from) {
    _send("exp.drop", Json{{"item", text(item)}, {"from", text(from)}});
}

void ExpClient::give(int64_t to, const QString& item, int64_t n) {
    _send("exp.give", Json{{"to", to}, {"item", text(item)}, {"n", n}});
}

void ExpClient::wear(const std::optional<QString>& layer) {
    // The key is sent in both cases, with an explicit null as the request to take the talisman
    // off.
    _send("exp.wear", Json{{"layer", layer ? Json(text(*layer)) : Json(nullptr)}});
}

void ExpClient::unseal() {
    _send("exp.unseal");
}

void ExpClient::stash() {
    _send("exp.stash");
}

void ExpClient::load_chest() {
    _send("exp.load");
}

void ExpClient::board() {
    _send("exp.board");
}

void ExpClient::share(bool yes) {
    _send("exp.share", Json{{"share", yes}});
}

void ExpClient::chat(const QString& phrase) {
    _send("exp.chat", Json{{"phrase", text(phrase)}});
}

void ExpClient::ping(Cell cell, const QString& kind) {
    _send("exp.ping", Json{{"cell", arr(cell)}, {"kind", text(kind)}});
}

void ExpClient::emote(const QString& id) {
    _send("exp.emote", Json{{"id", text(id)}});
}

void ExpClient::draw(Cell cell, const Json& strokes) {
    _send("exp.draw", Json{{"cell", arr(cell)}, {"strokes", strokes}});
}

void ExpClient::flare(Cell cell, const QString& color) {
    _send("exp.flare", Json{{"cell", arr(cell)}, {"color", text(color)}});
}

void ExpClient::huddle() {
    _send("exp.huddle");
}

void ExpClient::throw_at(int64_t to) {
    _send("exp.throw", Json{{"to", to}});
}

void ExpClient::splash() {
    _send("exp.splash");
}

void ExpClient::push(int64_t to) {
    _send("exp.push", Json{{"to", to}});
}

// Opening a vote and casting a ballot share the type "exp.vote"; the key tells them apart,
// "target" for the first and "yes" for the second.
void ExpClient::vote_start(int64_t target) {
    _send("exp.vote", Json{{"target", target}});
}

void ExpClient::vote_cast(bool yes) {
    // Set here because the server's "vote" events update only the counts. The test for an empty
    // vote keeps a late ballot from creating a vote that holds nothing but this key.
    if (!vote.empty()) vote["voted"] = true;
    _send("exp.vote", Json{{"yes", yes}});
}

// ---------------------------------------------------------------------------------------
// Calendar

namespace {

// The calendar functions are static and have no node to ask, so the list is reached through the
// main scene tree. A missing tree, game or list gives an empty array, which ExpRoom's calendar
// answers with {}.
Json game_list(const char* name) {
    SceneTree* t = SceneTree::main();
    Game* game = t ? t->service_as<Game>("Game") : nullptr;
    if (!game || !game->defs) return Json::array();
    const Json* list = find_key(game->defs->expedition, name);
    return list && list->is_array() ? *list : Json::array();
}

}  // namespace

// An empty list counts as not given: a caller who passes one gets the game's own seasons, not "no
// season".
Json ExpClient::active_season(int64_t t, const Json& seasons) {
    const bool given = seasons.is_array() && !seasons.empty();
    return ExpRoom::active_season(t, given ? seasons : game_list("season"));
}

Json ExpClient::week_modifier(int64_t t, const Json& mods) {
    const bool given = mods.is_array() && !mods.empty();
    return ExpRoom::week_modifier(t, given ? mods : game_list("modifier"));
}

}  // namespace tavu
