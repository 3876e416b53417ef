/*
 * Ties the game to the portal page that hosts it. start() works out the host, hooks other services
 * and runs init(), which ends in _finish() through the page's answer, a timeout, or at once
 * without a page. Commands leave through _page->call() and answers return as named events in
 * _on_page_event(). Pause and mute are sets of reasons, so an advertisement and a portal pause can
 * overlap, while _sync() reduces wishes, loading, input and advertisements to one gameplay state.
 * Breaks and rewards both go through _run_ad(), which admits one advertisement at a time.
 */
#include "services/platform.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QMetaMethod>

#include "engine/audio_bus.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/page_bridge.hpp"

namespace tavu {

// Milliseconds for the run start and the advertisement gaps; being a replaceable function, it lets
// a caller move time without waiting.
std::function<int64_t()> Platform::clock_ms = [] { return Engine::msec(); };

namespace {

const char* yes_no(bool b) {
    return b ? "true" : "false";
}

// Page text for a log line: no control characters, so it cannot forge lines of its own.
QString printable(const QString& s) {
    QString out;
    for (QChar c : s)
        out += c.isPrint() ? c : QChar('?');
    return out.left(64);
}

QString text_field(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

bool true_field(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_boolean() && v->get<bool>();
}

Json failure(const char* err) {
    Json r = Json::object();
    r["ok"] = false;
    r["err"] = err;
    return r;
}

// Connects the sender's signal of that name, whatever its arguments, to one of our slots that
// takes the first of them or none: ExpClient is reached by name, not by its header.
void connect_by_name(QObject* sender, const char* signal, QObject* receiver, const char* slot) {
    const QMetaObject* from = sender->metaObject();
    const QMetaObject* to = receiver->metaObject();
    // The lookup needs the normalized signature and a slot known to the meta-object; a name that
    // is not found ends here without a connection or a warning.
    const int slot_index = to->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    if (slot_index < 0) return;
    // Starting at methodOffset() leaves out inherited signals: the sender's own class must declare
    // the signal. The first one of that name is taken, and a sender without it is passed over
    // silently.
    for (int i = from->methodOffset(); i < from->methodCount(); ++i) {
        const QMetaMethod m = from->method(i);
        if (m.methodType() != QMetaMethod::Signal || m.name() != signal) continue;
        if (!QObject::connect(sender, m, receiver, to->method(slot_index))) {
            qWarning("Platform: cannot follow ExpClient's %s", signal);
        }
        return;
    }
}

}  // namespace

// Several languages share a locale: "be", "kk", "uk" and "uz" all lead to "ru". A code that is not
// listed gives an empty string in map_language().
const QMap<QString, QString>& Platform::LANG_MAP() {
    static const QMap<QString, QString> map = {
        {"tr", "tr"}, {"en", "en"}, {"ru", "ru"}, {"zh", "zh"}, {"pt", "pt_BR"}, {"ko", "ko"},
        {"es", "es"}, {"ja", "ja"}, {"be", "ru"}, {"kk", "ru"}, {"uk", "ru"},    {"uz", "ru"},
    };
    return map;
}

QString Platform::glue() {
    return QString::fromUtf8(reinterpret_cast<const char*>(GLUE),
                             static_cast<qsizetype>(GLUE_SIZE));
}

Platform::Platform() : Node("Platform") {
    // Advertisements and portal pauses pause the tree; the bridge must keep running.
    set_process_mode(ProcessMode::Always);
}

Platform::~Platform() {
    // The bus stays with the process: a mute of ours must not outlive us.
    if (!_mute_reasons.isEmpty()) AudioBus::set_master_muted(false);
}

Game* Platform::_game() const {
    return tree() ? tree()->service_as<Game>("Game") : nullptr;
}

Net* Platform::_net() const {
    return tree() ? tree()->service_as<Net>("Net") : nullptr;
}

// ---------------------------------------------------------------------------------------
// Class-level rules

QString Platform::detect_host(bool web, bool tag_poki, bool tag_yandex, bool has_poki,
                              bool has_yandex) {
    // Build tags come before the web check, so a tagged build keeps its host even without a page
    // or SDK global. The globals decide only for an untagged web build, with "poki" first if both
    // exist.
    if (tag_poki) return "poki";
    if (tag_yandex) return "yandex";
    if (!web) return "none";
    if (has_poki) return "poki";
    if (has_yandex) return "yandex";
    return "web";
}

QString Platform::map_language(const QString& code) {
    // "pt-BR" becomes "pt_br" and is matched whole; "en-US" becomes "en_us", is cut at the
    // underscore and looked up as "en". Unknown or empty codes give "", which _finish() takes as
    // no language to set.
    const QString c = code.trimmed().toLower().replace('-', '_');
    if (c == "pt_br") return "pt_BR";
    return LANG_MAP().value(c.section('_', 0, 0));
}

// The same portal and player give the same id on every run, so the login survives lost local
// storage. A blank player gives "", meaning no derived identity. For "yandex" the id is "ya-" and
// 40 hex digits, 43 characters in all; changing any of this would change existing players' ids.
QString Platform::device_id_for(const QString& portal, const QString& player) {
    if (player.trimmed().isEmpty()) return {};
    const QByteArray digest =
        QCryptographicHash::hash(player.toUtf8(), QCryptographicHash::Sha256).toHex();
    return portal.left(2) + "-" + QString::fromLatin1(digest.left(40));
}

// Two waits must both be over: one since the session began and one since the last advertisement,
// where a negative last_ad_ms means none has run yet. Both bounds are inclusive, so a break
// exactly at the limit is allowed. The products are made in 64 bits.
bool Platform::break_allowed(int64_t now_ms, int64_t session_ms, int64_t last_ad_ms) {
    if (now_ms - session_ms < int64_t{FIRST_BREAK_SECONDS} * 1000) return false;
    return last_ad_ms < 0 || now_ms - last_ad_ms >= int64_t{BREAK_GAP_SECONDS} * 1000;
}

// ---------------------------------------------------------------------------------------
// Start and the bridge

void Platform::_ready() {
    start();
}

void Platform::start() {
    // _started is set after these checks, so a call made outside the tree does not use up the one
    // start.
    if (_started || Engine::is_tool_mode() || !tree()) return;
    _started = true;
    _run_start = clock_ms();
    fake_ads = Net::is_editor() && options::user_args().contains("--fake-ads");

    PageBridge& page = PageBridge::current();
    host = detect_host(page.is_web(), page.has_feature("poki"), page.has_feature("yandex"),
                       page.has_global("PokiSDK"), page.has_global("YaGames"));

    // Connections are made before init(), because without a page init() finishes, and emits
    // initialized, before it returns.
    _hook_exp_client();
    if (Game* game = _game()) connect(game, &Game::mode_changed, this, &Platform::_on_game_mode);
    if (page.is_web()) {
        connect(tree(), &SceneTree::focus_lost, this, [this] { add_mute_reason("focus"); });
        connect(tree(), &SceneTree::focus_gained, this, [this] { remove_mute_reason("focus"); });
    }
    // Gameplay is reported only after the player pressed something, anywhere.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    init();
}

void Platform::_hook_exp_client() {
    Node* exp = tree()->service("ExpClient");
    if (!exp) return;
    connect_by_name(exp, "started", this, "_on_exp_started()");
    connect_by_name(exp, "ended", this, "_on_exp_ended()");
    connect_by_name(exp, "error", this, "_on_exp_error(QString)");
}

void Platform::init() {
    if (_init_started) return;
    _init_started = true;
    PageBridge& page = PageBridge::current();
    if (!page.is_web()) {
        // The empty object leaves sdk_ok false and the player and language blank, yet still
        // completes initialization, so wait_ready() does not hold callers up where there is no
        // SDK.
        _finish(Json::object());
        return;
    }
    // The script has to run before "TavuPlatform" is looked up on the page; if the object is still
    // missing, initialization ends without an SDK.
    page.eval(glue());
    _page = page.object("TavuPlatform");
    if (!_page) {
        _finish(Json::object());
        return;
    }
    // The listener belongs to the page object, which may outlive this node, so it holds a guarded
    // pointer instead of a bare this.
    QPointer<Platform> self(this);
    _page->set_listener([self](const QString& name, const QString& text) {
        if (self) self->_on_page_event(name, text);
    });
    _page->call("init", {host});
    // The page may have answered inside the call, in which case no timeout is needed.
    if (is_initialized) return;
    _after(INIT_TIMEOUT, [this] {
        if (is_initialized) return;
        qWarning("Platform: SDK init timed out");
        _finish(Json::object());
    });
}

void Platform::_finish(const Json& event) {
    // The first outcome wins: if the timeout got here before the page, a late "init" event changes
    // nothing, and sdk_ok stays false with no player id for this run.
    if (is_initialized) return;
    sdk_ok = true_field(event, "ok");
    _lang = text_field(event, "lang");
    _player = text_field(event, "player_id");
    _signature = text_field(event, "signature");
    // Set after the fields are filled and before the signal, so whoever wakes on initialized finds
    // the flag and the values in place.
    is_initialized = true;
    const QString mapped = language();
    if (!mapped.isEmpty()) Locale::set_platform_language(mapped);
    emit initialized();
    Game* game = _game();
    // Covers a game already online by now; _on_game_mode() covers one that goes online later.
    if (sdk_ok && game && game->online) refresh_ad_status();
}

QCoro::Task<void> Platform::wait_ready() {
    if (is_initialized) co_return;
    co_await next_signal(this, &Platform::initialized);
}

// Call it once initialization has ended: until then _player is empty and no identity can be
// derived.
void Platform::hand_identity_to(Net* net) const {
    if (!net) return;
    const QString derived = device_id_for(host, _player);
    net->use_platform_identity(derived);
    // The proof goes along only if Net really took the derived id. Were it to keep another one,
    // the signature would vouch for a player who does not match the login.
    if (!derived.isEmpty() && !_signature.isEmpty() && net->device_id() == derived) {
        net->set_portal_proof(_player, _signature);
    }
}

void Platform::_on_page_event(const QString& name, const QString& text) {
    // Page events carry the player id: never log them.
    std::optional<Json> parsed = parse_json(text.toStdString());
    // Text that is not a JSON object becomes an empty one, so "pause" and "resume" work without a
    // payload and a broken "init" counts as a failed SDK.
    const Json d = parsed && parsed->is_object() ? *parsed : Json::object();
    if (name == "init") {
        _finish(d);
    } else if (name == "ad_done") {
        const Json* id = find_key(d, "id");
        _end_ad(id && is_number(*id) ? to_int(*id) : 0, true_field(d, "ok"));
    } else if (name == "pause") {
        // The portal has a reason of its own, so a "resume" during an advertisement does not
        // unpause or unmute the game under it.
        add_pause_reason("portal");
        add_mute_reason("portal");
    } else if (name == "resume") {
        remove_pause_reason("portal");
        remove_mute_reason("portal");
    }
}

// The timer runs while the tree is paused; otherwise an advertisement, which pauses the tree,
// could not time out. With this as the connection's context, the callback is dropped when the node
// is destroyed. Outside the tree fn is not run at all.
void Platform::_after(double seconds, std::function<void()> fn) {
    if (!tree()) return;
    SceneTreeTimer* timer = tree()->create_timer(seconds, /*process_always=*/true);
    connect(timer, &SceneTreeTimer::timeout, this, std::move(fn));
}

// ---------------------------------------------------------------------------------------
// Other services

void Platform::_on_exp_started() {
    gameplay_start("exp");
}

void Platform::_on_exp_ended() {
    gameplay_stop("exp");
    // The break is only noted here; home_shown() picks it up, so the advertisement comes when the
    // player is back home.
    _break_pending = true;
    refresh_ad_status();
}

void Platform::_on_exp_error(const QString& code) {
    if (code == "no_ticket") refresh_ad_status();
}

void Platform::_on_game_mode(bool online) {
    if (online) refresh_ad_status();
}

// ---------------------------------------------------------------------------------------
// Loading, gameplay, pause and mute

bool Platform::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (!_had_input &&
        (t == QEvent::MouseButtonPress || t == QEvent::TouchBegin || t == QEvent::KeyPress)) {
        _had_input = true;
        // One press is enough for the whole run, so the filter leaves the application and later
        // events no longer pass through it. The event itself goes on to its receiver.
        QCoreApplication::instance()->removeEventFilter(this);
        _sync();
    }
    return Node::eventFilter(watched, event);
}

void Platform::loading_finished() {
    if (_loading_done) return;
    _loading_done = true;
    if (_page) _page->call("loadingFinished");
    // A gameplay wish made during loading was held back until now and may be reported here, after
    // "loadingFinished".
    _sync();
    if (_selftest_wanted()) _self_test();
}

void Platform::home_shown() {
    if (!_break_pending) return;
    // Cleared before asking, so showing home again does not request a second break for the same
    // expedition, even if this one is refused.
    _break_pending = false;
    natural_break("expedition_end");
}

void Platform::gameplay_start(const QString& source) {
    // Wishes are kept per source: one source stopping does not end gameplay that another still
    // wants.
    _wishes[source] = true;
    _sync();
}

void Platform::gameplay_stop(const QString& source) {
    _wishes[source] = false;
    _sync();
}

// Recomputes the state and tells the page about changes only, so it may be called after any change
// to its inputs. With an "exp" wish, loading done and a press seen, play is true; adding the "ad"
// reason turns it false and sends one gameplayStop, and repeated calls send nothing more. A
// "portal" pause does not count here, since the portal caused it itself.
void Platform::_sync() {
    const bool wanted = std::any_of(_wishes.cbegin(), _wishes.cend(), [](bool w) { return w; });
    const bool play =
        wanted && _loading_done && _had_input && !_pause_reasons.contains("ad") && !_break_hold;
    if (play == _playing) return;
    _playing = play;
    if (_page) _page->call(play ? "gameplayStart" : "gameplayStop");
}

void Platform::add_pause_reason(const QString& reason) {
    if (_pause_reasons.contains(reason) || !tree()) return;
    // The tree's state is remembered at the first reason only. If the game was already paused when
    // "ad" arrives, and "portal" follows, removing both leaves it paused as before; saving again
    // at "portal" would record our own pause.
    if (_pause_reasons.isEmpty()) _paused_before = tree()->is_paused();
    _pause_reasons.insert(reason);
    tree()->set_paused(true);
}

void Platform::remove_pause_reason(const QString& reason) {
    if (!_pause_reasons.remove(reason) || !tree()) return;
    if (_pause_reasons.isEmpty()) tree()->set_paused(_paused_before);
}

void Platform::add_mute_reason(const QString& reason) {
    _mute_reasons.insert(reason);
    AudioBus::set_master_muted(true);
}

void Platform::remove_mute_reason(const QString& reason) {
    // Unlike the pause, no earlier state is remembered: once the last reason is gone the master
    // bus is unmuted. Removing a reason that is not held does no harm to the others.
    _mute_reasons.remove(reason);
    AudioBus::set_master_muted(!_mute_reasons.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Advertisements

QCoro::Task<bool> Platform::show_interstitial() {
    co_return co_await _run_ad(QString(), false);
}

QCoro::Task<bool> Platform::show_rewarded(QString placement) {
    co_return co_await _run_ad(std::move(placement), true);
}

void Platform::_end_ad(int64_t id, bool ok) {
    // Only the first end of the advertisement on screen counts.
    if (!ad_playing || id != _ad_id || _ad_outcome) return;
    _ad_outcome = ok;
    emit _ad_ended();
}

QCoro::Task<bool> Platform::_run_ad(QString placement, bool rewarded) {
    // Nothing is awaited between this check and setting ad_playing, so a second call made during
    // an advertisement returns false here.
    if (ad_playing || !can_show_ads() || !tree()) co_return false;
    const int64_t id = _next_ad_id++;
    _ad_id = id;
    _ad_outcome.reset();
    ad_playing = true;
    add_pause_reason("ad");
    add_mute_reason("ad");
    // With the "ad" reason in place this sends gameplayStop before the page is asked for the
    // advertisement.
    _sync();
    emit ad_state_changed(true);

    // Each timer carries its advertisement's id. If number 3 ends early, its timer may still fire
    // during number 4, where _end_ad() sees 3 against 4 and ignores it. Without this timeout a
    // silent page would leave the game paused and muted.
    _after(AD_TIMEOUT, [this, id] { _end_ad(id, false); });
    if (fake_ads) {
        _after(FAKE_AD_SECONDS, [this, id] { _end_ad(id, true); });
    } else if (_page) {
        if (rewarded) {
            _page->call("rewarded", {QVariant::fromValue<qint64>(id), placement});
        } else {
            _page->call("interstitial", {QVariant::fromValue<qint64>(id)});
        }
    }
    // The page may have answered inside the call.
    while (!_ad_outcome) {
        if (!co_await next_signal(this, &Platform::_ad_ended)) co_return false;  // torn down
    }
    // Copied before the signal below, because a listener may start the next advertisement, which
    // resets _ad_outcome.
    const bool ok = *_ad_outcome;
    // Stamped for a failed or timed-out advertisement too, so the gap before the next break counts
    // from any attempt that ended.
    _last_ad_ms = clock_ms();
    ad_playing = false;
    remove_pause_reason("ad");
    remove_mute_reason("ad");
    _sync();
    emit ad_state_changed(false);
    co_return ok;
}

QCoro::Task<bool> Platform::natural_break(QString reason) {
    if (!can_show_ads() || !break_allowed(clock_ms(), _run_start, _last_ad_ms)) co_return false;
    QPointer<Platform> self(this);
    // Holds gameplay stopped past the end of the advertisement. Without it the _sync() in
    // _run_ad() would report gameplay again before the break has been recorded and closed.
    _break_hold = true;
    _sync();
    const bool shown = co_await show_interstitial();
    // The node may have been destroyed during the wait; from here on only locals may be used
    // unless self still holds.
    if (!self) co_return shown;
    if (Net* net = _net()) {
        Json props = Json::object();
        props["reason"] = reason.toStdString();
        props["shown"] = shown;
        net->track("ad_break", props);
    }
    _break_hold = false;
    _sync();
    co_return shown;
}

QCoro::Task<Json> Platform::claim_reward(QString placement) {
    QPointer<Platform> self(this);
    Game* game = _game();
    if (!game || !game->online || !_net()) co_return failure("offline");
    // Also while another advertisement plays: none can start, so none was watched.
    if (!co_await show_rewarded(placement) || !self) co_return failure("ad_not_watched");

    // The server grants once per id, so a post whose answer was lost can be sent again.
    Json body = Json::object();
    body["placement"] = placement.toStdString();
    // Drawn once, outside the loop, so both attempts carry the same id; a new one per attempt
    // could be granted twice.
    body["reward_id"] = Net::_random_hex(12).toStdString();
    NetReply r;
    int64_t asked = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Net* net = _net();
        if (!net) co_return failure("offline");
        // Taken anew for each attempt, so _adopt() gets the time at which the answered request was
        // sent, not that of one that was lost.
        asked = Game::system_clock();
        r = co_await net->post_json("/v1/ads/reward", body);
        if (!self) co_return failure("offline");
        // Only a lost answer is worth a second post: "timeout" on the first attempt leads to
        // another, while a refusal such as "ad_limit" ends the loop at once.
        if (r.ok || (r.err != "offline" && r.err != "timeout")) break;
    }
    if (!r.ok) {
        // The server's refusal shows that the counts held here are out of date, so they are
        // fetched again.
        if (r.err == "ad_limit") refresh_ad_status();
        Json out = Json::object();
        out["ok"] = false;
        out["err"] = r.err;
        co_return out;
    }
    // Looked up again, since the pointer from before the advertisement and the posts may no longer
    // be valid.
    game = _game();
    // An answer without a usable island is no grant the player can see: the island stays.
    if (!game || !r.data.is_object() || !game->_adopt(r.data, asked)) co_return failure("invalid");
    if (const Json* ads = find_key(r.data, "ads"); ads && ads->is_object()) {
        ad_status = *ads;
        emit ad_status_changed(ad_status);
    }
    if (Net* net = _net()) {
        Json props = Json::object();
        props["placement"] = placement.toStdString();
        net->track("ad_reward", props);
    }
    const Json* granted = find_key(r.data, "granted");
    Json out = Json::object();
    out["ok"] = true;
    // A missing "granted" is still a success, because the island has been adopted by now; the
    // caller gets an empty object.
    out["granted"] = granted && granted->is_object() ? *granted : Json::object();
    co_return out;
}

QCoro::Task<void> Platform::refresh_ad_status() {
    Game* game = _game();
    Net* net = _net();
    if (!can_show_ads() || !game || !game->online || !net) co_return;
    QPointer<Platform> self(this);
    NetReply r = co_await net->get_json("/v1/ads/status");
    // On failure the last known status stays and no signal is sent.
    if (!self || !r.ok || !r.data.is_object()) co_return;
    ad_status = r.data;
    emit ad_status_changed(ad_status);
}

int64_t Platform::ads_left(const QString& placement) const {
    // For "ticket" this reads "ticket_left". Until a status has arrived, or for an unknown
    // placement, the result is 0, so nothing is offered.
    const Json* n = find_key(ad_status, (placement + "_left").toStdString());
    return n && is_number(*n) ? to_int(*n) : 0;
}

// ---------------------------------------------------------------------------------------
// Self-test: a local page asks for it to see the bridge work end to end.

bool Platform::_selftest_wanted() const {
    PageBridge& page = PageBridge::current();
    return page.is_web() && PageBridge::is_local_host(page.host_name()) &&
           page.query().contains("tavu_selftest");
}

QCoro::Task<void> Platform::_self_test() {
    QPointer<Platform> self(this);
    auto line = [](const QString& text) { qInfo("%s%s", SELFTEST_PREFIX, qUtf8Printable(text)); };
    line(QString("host=%1 sdk_ok=%2 lang=%3 locale=%4")
             .arg(host, yes_no(sdk_ok), printable(_lang), Locale::current()));
    // Logs pause and mute at each start and end of an advertisement, so the log shows whether both
    // were set and released.
    const QMetaObject::Connection watch =
        connect(this, &Platform::ad_state_changed, this, [this, line](bool playing) {
            line(QString("ad_state playing=%1 tree_paused=%2 master_muted=%3")
                     .arg(yes_no(playing), yes_no(tree() && tree()->is_paused()),
                          yes_no(AudioBus::master_muted())));
        });

    if (!co_await next_signal(tree()->create_timer(1.0, true), &SceneTreeTimer::timeout) || !self) {
        co_return;
    }
    Json wishes = Json::object();
    for (auto it = _wishes.cbegin(); it != _wishes.cend(); ++it)
        wishes[it.key().toStdString()] = it.value();
    line(QString("gameplay playing=%1 want=%2 had_input=%3")
             .arg(yes_no(_playing), QString::fromStdString(dump_json(wishes)), yes_no(_had_input)));

    // Expected to be refused while the run is younger than the first-break limit; the next step
    // calls show_interstitial() directly, which skips that policy.
    const bool early = co_await natural_break("selftest");
    if (!self) co_return;
    line(QString("natural_break_early=%1 (policy: none in the first %2 s)")
             .arg(yes_no(early))
             .arg(FIRST_BREAK_SECONDS));

    const bool shown = co_await show_interstitial();
    if (!self) co_return;
    line(QString("interstitial shown=%1").arg(yes_no(shown)));

    co_await refresh_ad_status();
    if (!self) co_return;
    line(QString("ad_status=%1").arg(QString::fromStdString(dump_json(ad_status))));

    auto tickets = [this]() -> int64_t {
        Game* game = _game();
        // -1 stands for no island, to tell it apart from an island with 0 tickets.
        return game && game->island ? game->island->inventory.get("expedition_ticket", 0) : -1;
    };
    const int64_t before = tickets();
    const Json first = co_await claim_reward("ticket");
    if (!self) co_return;
    line(QString("rewarded ticket=%1 tickets %2 -> %3")
             .arg(QString::fromStdString(dump_json(first)))
             .arg(before)
             .arg(tickets()));
    // This claim draws a new reward id, so the server sees a second claim and not a repeat of the
    // first; the log shows how it answers.
    const Json again = co_await claim_reward("ticket");
    if (!self) co_return;
    line(QString("rewarded ticket again=%1").arg(QString::fromStdString(dump_json(again))));
    line("done");
    disconnect(watch);
}

}  // namespace tavu
