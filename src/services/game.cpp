#include "services/game.hpp"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cstdlib>
#include <utility>

#include "core/dock.hpp"
#include "core/island_gen.hpp"
#include "core/log.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/files.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"

namespace tavu {

std::function<int64_t()> Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };

namespace {

// The leading whole number of an option's text; 0 when there is none.
int64_t leading_int(const QString& text) {
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+')) ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    bool ok = false;
    const int64_t v = t.left(end).toLongLong(&ok);
    return ok ? v : 0;
}

std::string text_of(const Json* v, const char* fallback) {
    if (!v || v->is_null()) return fallback;
    return v->is_string() ? v->get<std::string>() : dump_json(normalise(*v));
}

// A field that must be text; "" for anything else.
std::string string_at(const Json& obj, std::string_view key) {
    const Json* v = find_key(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Whether the session, or the server client it waited on, went away during a wait (the
// program is closing): nothing more of the coroutine may run then.
class Watch {
  public:
    Watch(Game* game, Net* net) : _game(game), _net(net), _had_net(net != nullptr) {}
    bool gone() const { return !_game || (_had_net && (!_net || _net->closing())); }

  private:
    QPointer<Game> _game;
    QPointer<Net> _net;
    bool _had_net;
};

}  // namespace

Game::Game() : Node("Game") {}

Net* Game::_net() const {
    return tree() ? tree()->service_as<Net>("Net") : nullptr;
}

QString Game::_path(const char* name) const {
    return files::user_path(name);
}

int64_t Game::now() const {
    return system_clock() + time_offset;
}

void Game::_ready() {
    set_process(true);
    // Any login, the session's or a screen's after a refusal, may bring another account.
    if (Net* net = _net()) connect(net, &Net::logged_in, this, &Game::_on_logged_in);
    start();
    if (!_started) return;
    if (!tree()) return;
    // Sent to the background, losing focus or closing: moments to keep the island safe.
    connect(tree(), &SceneTree::app_paused, this, [this] { save(); });
    connect(tree(), &SceneTree::focus_lost, this, [this] { save(); });
    connect(tree(), &SceneTree::close_requested, this, [this] { save(); });
}

void Game::start() {
    if (_started) return;
    _started = true;
    set_log_sink([](const std::string& line) { qCritical("%s", line.c_str()); });
    Defs::set_default_path(Engine::res_path("data/gamedata.json").toStdString());
    defs = Defs::get_default();
    if (!defs) {
        qCritical("Game: no usable game data; the island cannot start");
        return;
    }
    if (Engine::is_tool_mode()) return;

    bool offline = false;
    int64_t seed = -1;
    for (const QString& arg : options::user_args()) {
        if (arg == "--no-save") persist = false;
        if (arg == "--offline") offline = true;
        if (arg.startsWith("--seed=")) seed = leading_int(arg.mid(7));
    }
    if (seed >= 0 || !persist) {
        new_game(seed >= 0 ? seed : 42);
    } else if (offline) {
        load_or_new();
    } else {
        _online_start();
    }
}

// ---------------------------------------------------------------------------------------
// Local play

void Game::new_game(int64_t seed) {
    if (!defs) return;
    const int64_t t = now();
    island = std::make_shared<IslandState>(IslandGen::generate(seed, *defs, t));
    _island_from_server = false;
    Json events = Sim::tick(*island, *defs, t);
    if (!events.empty()) emit events_emitted(events);
    _mark_dirty();
    save();
    emit state_changed();
}

void Game::load_or_new() {
    if (!defs) return;
    SaveStatus status = SaveStatus::Missing;
    std::optional<IslandState> loaded = load_save(_path(SAVE_PATH), defs.get(), &status);
    if (status == SaveStatus::ReadFailed) {
        // It may be the player's island: nothing of this run goes over it.
        _save_blocked = true;
        qCritical("save: cannot read %s; it is kept, and this session does not save",
                  qUtf8Printable(_path(SAVE_PATH)));
    } else if (status == SaveStatus::Unreadable && persist) {
        // Keep the player's file: a new island must not overwrite it.
        QString aside = _path(SAVE_PATH) + ".unreadable-" + QString::number(system_clock());
        for (int n = 2; QFile::exists(aside); ++n)
            aside = _path(SAVE_PATH) + ".unreadable-" + QString::number(system_clock()) + "-" +
                    QString::number(n);
        if (!QFile::rename(_path(SAVE_PATH), aside)) {
            _save_blocked = true;
            qCritical("save: cannot move the unreadable save aside; this session does not save");
        }
    }
    if (!loaded) {
        new_game(static_cast<int64_t>(QRandomGenerator::system()->generate()));
        return;
    }
    island = std::make_shared<IslandState>(std::move(*loaded));
    _island_from_server = false;
    Json events = Sim::tick(*island, *defs, now());
    if (!events.empty()) {
        _mark_dirty();
        emit events_emitted(events);
    }
    emit state_changed();
}

bool Game::write_save(const QString& path, const IslandState& s) {
    const QString tmp = path + ".tmp";
    switch (files::write_file(path, QByteArray::fromStdString(s.to_json_text()), tmp)) {
        case files::WriteError::None:
            return true;
        case files::WriteError::Open:
            qCritical("save: cannot open %s", qUtf8Printable(tmp));
            break;
        case files::WriteError::Write:
            qCritical("save: cannot write %s", qUtf8Printable(tmp));
            break;
        case files::WriteError::Replace:
            qCritical("save: cannot replace %s", qUtf8Printable(path));
            break;
        case files::WriteError::Locked:
            qCritical("save: another game holds the folder of %s", qUtf8Printable(path));
            break;
    }
    return false;
}

std::optional<IslandState> Game::load_save(const QString& path, const Defs* defs,
                                           SaveStatus* status) {
    auto answer = [&](SaveStatus st) {
        if (status) *status = st;
    };
    files::ReadStatus read = files::ReadStatus::Ok;
    const QByteArray text = files::read_all(path, &read);
    if (read == files::ReadStatus::Missing) {
        answer(SaveStatus::Missing);
        return std::nullopt;
    }
    if (read == files::ReadStatus::Failed) {
        answer(SaveStatus::ReadFailed);
        return std::nullopt;
    }
    std::optional<Json> d = parse_json(text.toStdString());
    std::optional<IslandState> s;
    if (d && d->is_object()) {
        const Json* v = find_key(*d, "version");
        if ((v ? to_int(*v) : 0) == IslandState::VERSION) s = IslandState::from_dict(*d, defs);
    }
    if (!s) {
        qWarning("save: ignoring unreadable save at %s", qUtf8Printable(path));
        answer(SaveStatus::Unreadable);
        return std::nullopt;
    }
    answer(SaveStatus::Loaded);
    return s;
}

bool Game::connected() const {
    const Net* net = _net();
    return online && (!net || net->is_reachable());
}

void Game::save() {
    if (online && _dirty) {
        // The server keeps the island; this copy tells a forgetful server from a new game.
        _write_synced();
        _dirty = false;
        return;
    }
    if (!island || !_dirty || !persist || online || _save_blocked) return;
    if (write_save(_path(SAVE_PATH), *island)) {
        _dirty = false;
        _save_failing = false;
        return;
    }
    // Still dirty, so the next autosave tries again; the player hears of it once.
    if (!_save_failing) {
        _save_failing = true;
        qCritical("save: the island could not be saved; it is tried again at every autosave");
        emit save_failed();
    }
}

ActionResult Game::act(const Json& action, bool announce) {
    if (!island || !defs) return Sim::fail(Sim::ERR_INVALID);
    ActionResult r = Sim::apply(*island, *defs, action, now());
    if (online && r.ok && sync_actions) _queue(action, announce);
    if (!r.events.empty()) emit events_emitted(r.events);
    _track_action(action, r);
    if (r.ok) {
        _mark_dirty();
        if (!online) _mark_offline_progress();
    } else if (announce) {
        emit action_failed(action, QString::fromStdString(r.err));
    } else {
        qInfo("Game: %s refused (%s)", action.dump().c_str(), r.err.c_str());
    }
    emit state_changed();
    return r;
}

void Game::drop_queued(const Json& action) {
    qInfo("Game: %s cancelled before it ran", action.dump().c_str());
    emit action_failed(action, "cancelled");
}

ActionResult Game::act_at(Cell cell, const Json& action) {
    if (cell.x >= 0 && task_runner) {
        if (auto* runner = dynamic_cast<TaskRunner*>(task_runner.data())) {
            if (runner->queue_task(cell, action)) {
                ActionResult queued = Sim::ok();
                queued.queued = true;
                return queued;
            }
        }
    }
    return act(action);
}

Cell Game::building_cell(int64_t uid) const {
    if (!island) return Cell{-1, -1};
    const Building* b = island->building(uid);
    return b ? Cell{b->x, b->y} : Cell{-1, -1};
}

bool Game::add_expedition_loot(const Json& result) {
    if (!island || !defs || online || !result.is_object()) return false;
    Amounts items;
    if (const Json* list = find_key(result, "items"); list && list->is_object()) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            // Only goods the game knows reach the island.
            if (!defs->has_item(it.key()) || !is_number(it.value())) continue;
            items.set(it.key(), to_int(it.value()));
        }
    }
    const int64_t t = now();
    Dock::add(*island, *defs, items, t);
    Sim::give(*island, "coins", to_int(result.value("coins", Json(0))));
    Json events = Json::array();  // a level-up here is not announced
    Sim::add_xp(*island, *defs, to_int(result.value("xp", Json(0))), events);
    _mark_dirty();
    save();
    emit state_changed();
    return true;
}

void Game::_track_action(const Json& action, const ActionResult& r) {
    Net* net = _net();
    if (!net) return;
    for (const Json& e : r.events) {
        if (string_at(e, "t") != "level_up") continue;
        const Json* level = find_key(e, "level");
        Json props = Json::object();
        props["level"] = level ? *level : Json(0);
        net->track("level_up", props);
    }
    const std::string kind = string_at(action, "t");
    if (r.ok && (kind == "order_deliver" || kind == "build" || kind == "unlock_region")) {
        Json props = Json::object();
        props["level"] = island->level;
        net->track(QString::fromStdString(kind), props);
    }
}

void Game::_tick() {
    Json events = Sim::tick(*island, *defs, now());
    if (!events.empty()) {
        _mark_dirty();
        emit events_emitted(events);
    }
    emit state_changed();
}

void Game::_process(double delta) {
    if (!island || !defs) return;
    if (online) {
        // A quiet session still learns within seconds that the server went away or came back.
        if (Net* net = _net();
            net && net->seconds_since_answer() >= PROBE_SECONDS && net->requests_in_flight() == 0)
            net->probe();
        if (_flush_countdown >= 0) {
            _flush_countdown -= delta;
            if (_flush_countdown < 0 && !_inflight) _flush();
        }
        _refresh_acc += delta;
        if (_refresh_acc >= REFRESH_SECONDS && is_idle()) {
            _refresh_acc = 0;
            _refresh();
        }
    }
    _tick_acc += delta;
    if (_tick_acc >= TICK_SECONDS) {
        _tick_acc = 0;  // at most one tick a frame; the surplus is dropped
        _tick();
    }
    _save_acc += delta;
    if (_save_acc >= AUTOSAVE_SECONDS) {
        _save_acc = 0;
        save();
    }
}

// ---------------------------------------------------------------------------------------
// Online

void Game::_ensure_pending_loaded() {
    // A session that writes nothing leaves the file, and the operations in it, to the session
    // that does.
    if (_pending_loaded || !persist) return;
    _pending_loaded = true;
    files::ReadStatus read = files::ReadStatus::Ok;
    const QByteArray text = files::read_all(_path(PENDING_PATH), &read);
    if (read == files::ReadStatus::Failed) {
        _pending_blocked = true;
        qCritical("Game: cannot read %s; it is kept, and this session does not write it",
                  qUtf8Printable(_path(PENDING_PATH)));
        return;
    }
    if (read == files::ReadStatus::Missing) return;
    std::optional<Json> d = parse_json(text.toStdString());
    if (!d || !d->is_array()) return;
    std::vector<Json> loaded;
    for (const Json& op : *d) {
        const Json* id = find_key(op, "op_id");
        const Json* action = find_key(op, "action");
        if (id && id->is_string() && action && action->is_object()) loaded.push_back(op);
    }
    // Operations queued before the file was read come after the older ones in it.
    for (Json& op : _pending)
        loaded.push_back(std::move(op));
    _pending = std::move(loaded);
}

void Game::_save_pending() {
    if (!persist || _pending_blocked) return;
    Json list = Json::array();
    for (const Json& op : _pending)
        list.push_back(op);
    files::write_safely(_path(PENDING_PATH), QByteArray::fromStdString(dump_json(list)));
}

void Game::_queue(const Json& action, bool announce) {
    _ensure_pending_loaded();
    Json op = Json::object();
    op["op_id"] = Net::_random_hex(12).toStdString();
    if (!announce) _quiet_ops.insert(QString::fromStdString(string_at(op, "op_id")));
    op["action"] = action;
    _pending.push_back(std::move(op));
    _save_pending();
    _flush_countdown = FLUSH_DELAY;
}

std::optional<IslandState> Game::_read_server_island(const Json& d) const {
    const Json* state = find_key(d, "state");
    std::string why;
    std::optional<IslandState> s =
        state ? IslandState::from_dict(*state, defs.get(), &why) : std::nullopt;
    if (!s) qWarning("Game: refusing the server's island (%s)", state ? why.c_str() : "no state");
    return s;
}

bool Game::_adopt(const Json& d, std::optional<int64_t> asked_at) {
    std::optional<IslandState> s = _read_server_island(d);
    if (!s) return false;
    _adopt_island(d, std::move(*s), asked_at);
    return true;
}

void Game::_learn_clock(const Json& d, std::optional<int64_t> asked_at) {
    // Without a server time the offset stays as it is (reading the clock twice would let it
    // drift by the second that passed in between).
    const Json* server_now = find_key(d, "now");
    if (!server_now || !server_now->is_number()) return;
    // The server read its clock after the request went out and before its answer came: an
    // answer that waited (a busy machine, a paused game, two answers crossing) only bounds the
    // offset from below, and only a prompt one can show that the session clock runs ahead.
    const int64_t server = to_int(*server_now);
    const int64_t low = sat_add(server, -system_clock());
    const std::optional<int64_t> high =
        asked_at ? std::optional<int64_t>(sat_add(server, -*asked_at)) : std::nullopt;
    if (low > MAX_CLOCK_OFFSET || low < -MAX_CLOCK_OFFSET) {
        qWarning("Game: the server's clock is more than a year off; keeping ours");
        return;
    }
    // Whole seconds read at either end of a request differ by one now and then: the session
    // clock would step back and forth, and a finished queue turn unfinished.
    if (!_offset_learned || time_offset < low - CLOCK_JITTER) {
        time_offset = low;
    } else if (high && time_offset > *high + CLOCK_JITTER) {
        time_offset = std::max(low, *high);
    }
    _offset_learned = true;
}

void Game::_adopt_island(const Json& d, IslandState s, std::optional<int64_t> asked_at) {
    _learn_clock(d, asked_at);
    // Another island than the one the player knew: the server forgot them, or another
    // account logged in. What they had is kept, and its operations go nowhere.
    _ensure_synced_loaded();
    const IslandState* known = _island_from_server && island ? island.get()
                               : _synced                      ? &*_synced
                                                              : nullptr;
    const bool other = known && (known->seed != s.seed || known->created_at != s.created_at);
    if (other && !_aside_this_change) _keep_aside();
    island = std::make_shared<IslandState>(std::move(s));
    ++_adoptions;
    _island_from_server = true;
    _aside_this_change = false;
    if (other || !_synced_written) _write_synced();
    _dirty = true;  // the copy follows at the next save moment
    const Json* v = find_key(d, "version");
    version = v && v->is_number() ? to_int(*v) : 0;
    for (const Json& op : _pending) {
        const Json* action = find_key(op, "action");
        if (action) Sim::apply(*island, *defs, *action, now());
    }
    const Json* notices = find_key(d, "notices");
    if (notices && notices->is_array() && !notices->empty()) {
        if (notices->size() <= MAX_NOTICES) {
            emit notices_received(*notices);
        } else {
            Json newest = Json::array();
            for (size_t i = notices->size() - MAX_NOTICES; i < notices->size(); ++i)
                newest.push_back((*notices)[i]);
            emit notices_received(newest);
        }
    }
    emit state_changed();
}

QCoro::Task<void> Game::_online_start() {
    // A torn-down tree took this service with it: touch nothing.
    if (tree() && !co_await next_frame(tree())) co_return;
    _ensure_pending_loaded();
    const Watch watch(this, _net());
    // On a web page the portal's player may own an account already: wait for the bridge.
    QPointer<Platform> platform = tree() ? tree()->service_as<Platform>("Platform") : nullptr;
    const bool web = platform && platform->is_web();
    if (web) {
        co_await platform->wait_ready();
        if (watch.gone()) co_return;
        if (platform) platform->hand_identity_to(_net());
    }
    const bool ok = co_await go_online();
    if (watch.gone() || ok) co_return;
    if (web) {
        // A page has no local save to fall back on: the home screen offers a retry.
        awaiting_connection = true;
        emit connection_failed();
        co_return;
    }
    load_or_new();
    _fell_back = true;
    emit fell_back_offline();
    emit mode_changed(false);
}

QCoro::Task<bool> Game::go_online() {
    Net* net = _net();
    if (!net || !defs) co_return false;
    const Watch watch(this, net);
    if (!net->is_logged_in()) {
        const bool logged_in = co_await net->ensure_login();
        if (watch.gone() || !logged_in) co_return false;
    }
    _on_logged_in(net->account);
    const int64_t asked = system_clock();
    NetReply r = co_await net->get_json("/v1/island");
    if (watch.gone() || !r.ok) co_return false;
    std::optional<IslandState> s = _read_server_island(r.data);
    if (!s) co_return false;
    // The operations of an earlier run are replayed on the server's island and sent.
    _ensure_pending_loaded();
    // Online before the first state_changed, so that an action its handlers take is queued.
    online = true;
    const Json* account = find_key(net->account, "id");
    online_account = account && is_number(*account) ? to_int(*account) : 0;
    _adopt_island(r.data, std::move(*s), asked);
    emit mode_changed(true);
    _check_offline_progress();
    if (!_pending.empty()) _flush_countdown = 0;
    co_return true;
}

void Game::_mark_offline_progress() {
    // Only progress that reaches island.json counts; one write a run is enough.
    if (_offline_marked || !persist || _save_blocked) return;
    _offline_marked = true;
    if (!files::write_safely(_path(OFFLINE_MARK_PATH), QByteArrayLiteral("{\"offline\":true}")))
        qWarning("save: cannot note the offline progress in %s", OFFLINE_MARK_PATH);
}

void Game::_check_offline_progress() {
    // A session that writes nothing leaves the mark for the next one that does.
    if (!persist) return;
    bool exists = false;
    const QByteArray text = files::read_all(_path(OFFLINE_MARK_PATH), &exists);
    if (!exists) return;
    const std::optional<Json> d = parse_json(text.toStdString());
    const Json* flag = d ? find_key(*d, "offline") : nullptr;
    if (!QFile::remove(_path(OFFLINE_MARK_PATH))) {
        qWarning("save: cannot clear the offline progress mark");
    }
    // From now on island.json holds nothing new until the next offline action.
    _offline_marked = false;
    if (!flag || !flag->is_boolean() || !flag->get<bool>()) return;
    _offline_kept = true;
    emit offline_island_kept();
}

bool Game::take_offline_kept() {
    return std::exchange(_offline_kept, false);
}

bool Game::take_fallback_notice() {
    if (!_fell_back || _fallback_told) return false;
    _fallback_told = true;
    return true;
}

QCoro::Task<bool> Game::retry_online() {
    const Watch watch(this, _net());
    const bool ok = co_await go_online();
    if (watch.gone()) co_return false;
    if (ok) awaiting_connection = false;
    co_return ok;
}

QCoro::Task<void> Game::_flush() {
    Net* net = _net();
    if (_pending.empty() || !net) co_return;
    _inflight = true;
    _flush_countdown = -1;  // disarmed while the batch is out
    Json batch = Json::array();
    QSet<QString> ids;
    for (size_t i = 0; i < _pending.size() && batch.size() < BATCH_SIZE; ++i) {
        batch.push_back(_pending[i]);
        ids.insert(QString::fromStdString(string_at(_pending[i], "op_id")));
    }
    Json body = Json::object();
    body["ops"] = batch;
    const Watch watch(this, net);
    const QString sent_with = net->token;
    const int64_t asked = system_clock();
    NetReply r = co_await net->post_json("/v1/island/actions", body);
    if (watch.gone()) co_return;
    _inflight = false;

    // An answer without a usable island counts as failed: the batch stays and is sent again,
    // and the server applies each operation once.
    std::optional<IslandState> adopted = r.ok ? _read_server_island(r.data) : std::nullopt;
    if (!adopted) {
        if (r.err == "unauthorized") {
            const bool logged_in = co_await net->login_again(sent_with);
            if (watch.gone()) co_return;
            if (logged_in) {
                co_await _look_again();
                if (watch.gone()) co_return;
            }
        }
        _flush_countdown = RETRY_SECONDS;
        co_return;
    }

    std::vector<Json> sent;
    std::vector<Json> kept;
    for (Json& op : _pending) {
        if (ids.contains(QString::fromStdString(string_at(op, "op_id")))) {
            sent.push_back(std::move(op));
        } else {
            kept.push_back(std::move(op));
        }
    }
    _pending = std::move(kept);
    _save_pending();
    if (const Json* results = find_key(r.data, "results"); results && results->is_array()) {
        for (const Json& entry : *results) {
            const Json* ok = find_key(entry, "ok");
            if (ok && ok->is_boolean() && ok->get<bool>()) continue;
            const std::string id = text_of(find_key(entry, "op_id"), "");
            for (const Json& op : sent) {
                if (string_at(op, "op_id") != id) continue;
                const Json* action = find_key(op, "action");
                const QString err =
                    QString::fromStdString(text_of(find_key(entry, "err"), "invalid"));
                if (_quiet_ops.contains(QString::fromStdString(id))) {
                    qInfo("Game: the server refused %s (%s)",
                          action ? action->dump().c_str() : "{}", qUtf8Printable(err));
                } else {
                    emit action_failed(action ? *action : Json::object(), err);
                }
                break;
            }
        }
    }
    for (const Json& op : sent)
        _quiet_ops.remove(QString::fromStdString(string_at(op, "op_id")));
    _adopt_island(r.data, std::move(*adopted), asked);
    if (!_pending.empty()) _flush_countdown = 0;
}

QCoro::Task<void> Game::_refresh() {
    Net* net = _net();
    if (!net) co_return;
    const Watch watch(this, net);
    const uint64_t seen = _adoptions;
    const QString sent_with = net->token;
    const int64_t asked = system_clock();
    NetReply r = co_await net->get_json("/v1/island");
    if (watch.gone()) co_return;
    if (r.ok) {
        if (is_idle() && _adoptions == seen) _adopt(r.data, asked);
    } else if (r.err == "unauthorized") {
        // An expired token must not end the refreshes for the rest of the run.
        const bool logged_in = co_await net->login_again(sent_with);
        if (watch.gone() || !logged_in) co_return;
        co_await _look_again();
    }
}

// ---------------------------------------------------------------------------------------
// A server that forgot the player

void Game::_ensure_synced_loaded() {
    if (_synced_loaded) return;
    _synced_loaded = true;
    if (!persist || !defs) return;
    bool exists = false;
    const QByteArray text = files::read_all(_path(SYNCED_PATH), &exists);
    if (!exists) return;
    const std::optional<Json> d = parse_json(text.toStdString());
    if (!d || !d->is_object()) return;
    if (const Json* a = find_key(*d, "account"); a && a->is_number()) _account_id = to_int(*a);
    if (const Json* st = find_key(*d, "island"))
        _synced = IslandState::from_dict(*st, defs.get());
}

void Game::_write_synced() {
    if (!persist || !sync_actions || !island || !_island_from_server || _account_id <= 0) return;
    Json d = Json::object();
    d["account"] = _account_id;
    d["island"] = island->to_dict();
    if (files::write_safely(_path(SYNCED_PATH), QByteArray::fromStdString(dump_json(d))))
        _synced_written = true;
}

void Game::_on_logged_in(const Json& account) {
    const Json* id = account.is_object() ? find_key(account, "id") : nullptr;
    const int64_t account_id = id && id->is_number() ? to_int(*id) : 0;
    if (account_id <= 0) return;
    _ensure_synced_loaded();
    const bool changed = _account_id > 0 && account_id != _account_id;
    _account_id = account_id;
    if (!changed) return;
    _keep_aside();
    // A login of a screen in the middle of a run: the new account's island comes at once,
    // before the player acts on the old one.
    if (online) _look_again();
}

bool Game::_has_progress(const IslandState& s) const {
    if (!defs) return false;
    const IslandState fresh = IslandGen::generate(s.seed, *defs, s.created_at);
    return s.xp != fresh.xp || s.level != fresh.level || s.coins != fresh.coins ||
           !(s.inventory == fresh.inventory) || s.buildings.size() != fresh.buildings.size() ||
           s.unlocked.size() != fresh.unlocked.size() || s.next_uid != fresh.next_uid;
}

void Game::_keep_aside() {
    _aside_this_change = true;
    std::optional<IslandState> local;
    if (_island_from_server && island) {
        local = *island;
    } else if (_synced && defs) {
        local = *_synced;
        for (const Json& op : _pending) {
            if (const Json* action = find_key(op, "action")) Sim::apply(*local, *defs, *action, now());
        }
    }
    const bool unsent = !_pending.empty();
    _pending.clear();
    _quiet_ops.clear();
    _save_pending();
    _synced.reset();
    if (!local || !persist || !(unsent || _has_progress(*local))) return;
    const QString stamp = QString::number(system_clock());
    QString name = QString(KEPT_PREFIX) + stamp + ".json";
    for (int n = 2; QFile::exists(files::user_path(name)); ++n)
        name = QString(KEPT_PREFIX) + stamp + "-" + QString::number(n) + ".json";
    const QString path = files::user_path(name);
    if (!write_save(path, *local)) {
        qCritical("Game: cannot keep the island this device played aside in %s",
                  qUtf8Printable(path));
        return;
    }
    qWarning("Game: the server's island is not the one this device played; it is kept in %s",
             qUtf8Printable(path));
    _kept_aside = path;
    emit island_kept_aside(path);
}

QString Game::take_island_kept_aside() {
    return std::exchange(_kept_aside, QString());
}

QCoro::Task<void> Game::_look_again() {
    Net* net = _net();
    if (!net || _looking) co_return;
    _looking = true;
    const Watch watch(this, net);
    const uint64_t seen = _adoptions;
    const int64_t asked = system_clock();
    NetReply r = co_await net->get_json("/v1/island");
    if (watch.gone()) co_return;
    _looking = false;
    // A batch out now, or one answered meanwhile, brings its own and newer island.
    if (r.ok && !_inflight && _adoptions == seen) _adopt(r.data, asked);
}

}  // namespace tavu
