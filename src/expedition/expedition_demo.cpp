/*
 * Runs a scripted expedition chosen by command-line flags and reports to standard output in lines
 * that a harness can read. _ready launches _start, which connects, hooks the client's signals and
 * asks for a run last; the first start record then leads to _on_started, which builds the scene
 * and plays the requested actions in a fixed order. Mates, chest and pending share are written
 * into the client's local snapshot by decorate. The long steps are coroutines: after a suspension
 * they check that the demo still exists, through a QPointer or the answer of _wait, before they
 * touch members again.
 */
#include "expedition/expedition_demo.hpp"

#include "engine/control.hpp"
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/input.hpp"
#include "engine/printable.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"
#include "expedition/exp_harness.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_shot.hpp"
#include "expedition/exp_view.hpp"
#include "expedition/expedition.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_motion.hpp"
#include "world/exp_player.hpp"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace tavu {

namespace {

// Names and offsets are both picked with i % 3, so a fourth mate would repeat the first one's name
// and cell.
const char* MATE_NAMES[3] = {"Ada", "Bo", "Cem"};
const Cell MATE_OFFSETS[3] = {{1, 0}, {-2, 1}, {0, -3}};

void say(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Takes bytes that are already encoded, such as the result of printable, and writes them without a
// trip through QString.
void say_raw(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

Cell plus(Cell a, Cell b) {
    return {a.x + b.x, a.y + b.y};
}

Cell minus(Cell a, Cell b) {
    return {a.x - b.x, a.y - b.y};
}

}  // namespace

ExpeditionDemo::Options ExpeditionDemo::Options::parse(const QStringList& args) {
    Options o;
    for (const QString& a : args) {
        // Stores what follows the prefix and answers true, which ends the else-if chain:
        // "--frames=12" leaves "12" in v. A flag that does not match leaves v untouched for the
        // next test.
        auto value = [&a](const char* prefix, QString& into) {
            if (!a.startsWith(prefix)) return false;
            into = a.mid(int(qstrlen(prefix)));
            return true;
        };
        QString v;
        if (value("--wear=", v)) {
            o.wear = v;
        } else if (value("--mates=", v)) {
            bool ok = false;
            const int m = v.toInt(&ok);
            // Text that is not a number means no mates; a number outside the range is pulled to
            // its nearest end.
            o.mates = ok ? std::clamp(m, 0, MAX_MATES) : 0;
        } else if (value("--lang=", v)) {
            o.lang = v;
        } else if (value("--overview=", v)) {
            bool ok = false;
            const double z = v.toDouble(&ok);
            // A malformed or infinite zoom clears the option, even one set by an earlier argument,
            // so the last "--overview=" decides.
            if (ok && std::isfinite(z)) {
                o.overview = z;
            } else {
                o.overview.reset();
            }
        } else if (value("--open=", v)) {
            o.open = v;
        } else if (value("--frames=", v)) {
            bool ok = false;
            const int n = v.toInt(&ok);
            // Zero, negative or unreadable counts fall back to 8, and large ones are cut: 500
            // becomes 100. The cap also keeps frame numbers within the two digits of frame_file.
            o.frames = ok && n >= 1 ? std::min(n, 100) : 8;
        } else if (value("--frame-dt=", v)) {
            bool ok = false;
            const double dt = v.toDouble(&ok);
            // The interval must be finite and above zero, since the capture loop advances by it;
            // otherwise 0.07 s is used. Anything above 10 s is cut to 10.
            o.frame_dt = ok && std::isfinite(dt) && dt > 0 ? std::min(dt, 10.0) : 0.07;
        } else if (value("--shot=", v)) {
            // frame_file appends its own ".png", so "run.png" is kept as "run".
            o.prefix = v.endsWith(".png") ? v.chopped(4) : v;
        }
        // Switches match the whole argument and are or-ed in, so no later argument can turn one
        // off again.
        o.endless |= a == "--endless";
        o.chest |= a == "--chest";
        o.dump |= a == "--dump";
        o.hud |= a == "--hud";
        o.walk |= a == "--walk";
        o.huddle |= a == "--huddle";
        o.fx |= a == "--fx";
        o.go_pier |= a == "--go=pier";
        o.focus_rock |= a == "--focus=rock";
        o.stepwalk |= a == "--stepwalk";
        o.nopredict |= a == "--nopredict";
        o.perf |= a == "--perf";
        o.tapwalk |= a == "--tapwalk";
        o.dig |= a == "--dig";
        o.events |= a == "--events";
    }
    return o;
}

bool ExpeditionDemo::wants_vsync(const QStringList& args) {
    // Waiting for the display's refresh would cap the frame rate that "--perf" is there to
    // measure.
    return !args.contains("--perf");
}

ExpeditionDemo::ExpeditionDemo(const QStringList& args) : Node(NAME), _args(args) {
    if (_args.isEmpty()) _args = options::user_args();
    _opt = Options::parse(_args);
    set_process(true);
    // decorate reads these two members and not _opt, so a change made to them after construction
    // shows in the next snapshot.
    mates = _opt.mates;
    chest = _opt.chest;
}

ExpClient* ExpeditionDemo::_client() const {
    // Falls back to the main tree while this node is in none. Callers have to expect null, as
    // there may be neither a tree nor the service.
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<ExpClient>("ExpClient") : nullptr;
}

ExpeditionView* ExpeditionDemo::_view() const {
    // root is set in _on_started, so callers that run earlier get null.
    return root ? root->view : nullptr;
}

ExpHud* ExpeditionDemo::_hud() const {
    // Null when the HUD was removed, and also when the registered HUD scene is of another class
    // than ExpHud.
    return root ? qobject_cast<ExpHud*>(root->hud.data()) : nullptr;
}

Cell ExpeditionDemo::_own_cell() const {
    const ExpClient* c = _client();
    // Without a client the answer is (-1, -1), which lies off the map.
    return c ? ExpRoom::cell_of(c->me().value("cell", Json())) : Cell{-1, -1};
}

void ExpeditionDemo::_ready() {
    _start();
}

// The wait behind the demo's steps. The QPointer lives in the coroutine's own frame, so it can be
// read after the demo was deleted during the wait. On false a caller must return at once without
// touching members; false also comes back immediately when the node is in no tree.
QCoro::Task<bool> ExpeditionDemo::_wait(double seconds) {
    QPointer<ExpeditionDemo> self(this);
    SceneTree* t = tree();
    if (!t) co_return false;
    co_await next_signal(t->create_timer(seconds), &SceneTreeTimer::timeout);
    co_return static_cast<bool>(self);
}

// Runs on every snapped signal, because a new snapshot from the server knows nothing of these
// additions. Without an own record or an object snapshot it changes nothing. With the own cell at
// (10, 10), three mates stand at (11, 10), (8, 11) and (10, 7), and the second one is dazed.
void ExpeditionDemo::decorate(Json& snap, ExpClient& client) const {
    const Json& me = client.me();
    if (me.empty() || !snap.is_object()) return;
    const Cell at = ExpRoom::cell_of(me.value("cell", Json()));
    if (!snap["players"].is_array()) snap["players"] = Json::array();
    for (int i = 0; i < mates; ++i) {
        const Cell c = plus(at, MATE_OFFSETS[i % 3]);
        // Each start record rebuilds the names: written again with every snapshot.
        client._names[FIRST_MATE + i] = MATE_NAMES[i % 3];
        snap["players"].push_back(Json{{"id", FIRST_MATE + i},
                                       {"cell", ExpRoom::arr(c)},
                                       {"next", nullptr},
                                       {"hands", nullptr},
                                       {"worn", nullptr},
                                       {"attuned", false},
                                       {"digging", nullptr},
                                       {"boarded", false},
                                       {"connected", true},
                                       {"marooned", false},
                                       {"dazed", i == 1}});
    }
    // Set by the "share" state of _open_state and repeated here, so that the next server snapshot
    // does not drop the pending question.
    if (share_pending) snap["me"]["share_pending"] = true;
    if (chest) {
        snap["chest"] = Json{{"state", "ground"},
                             {"cell", ExpRoom::arr(plus(at, {0, 1}))},
                             {"held_by", nullptr},
                             {"keys", Json::array({"key_ghost"})},
                             {"opened", false}};
        // A bag that is already there keeps its other items; just these four counts are
        // overwritten.
        Json& bag = snap["me"]["bag"];
        if (!bag.is_object()) bag = Json::object();
        bag["key_earth"] = 1;
        bag["coconut"] = 3;
        bag["gold_coin"] = 4;
        bag["pearl"] = 1;
    }
}

// Gives one line per map row, from y = 0 down, with one character per cell. A row of water, sand
// and grass becomes "map .sg", and a terrain not listed here shows as a question mark.
QStringList ExpeditionDemo::dump_lines(const ExpClient& client) {
    QStringList out;
    const int n = client.size();
    for (int y = 0; y < n; ++y) {
        QString row = "map ";
        for (int x = 0; x < n; ++x) {
            const std::string& w = client.terrain_at({x, y});
            row += w == "water"    ? '.'
                   : w == "sand"   ? 's'
                   : w == "grass"  ? 'g'
                   : w == "jungle" ? 'J'
                   : w == "rock"   ? 'R'
                                   : '?';
        }
        out << row;
    }
    return out;
}

// Finds the nearest place where sand meets two grass cells in a straight line, with a walkable
// cell behind it for the way back. For b = (5, 5) and d = (1, 0), the cells (6, 5) and (7, 5) must
// be walkable grass and (4, 5) walkable. A negative length in the answer means that no such place
// can be reached.
ExpeditionDemo::Step ExpeditionDemo::find_step(const ExpClient& client, Cell from,
                                               const std::function<bool(Cell)>& walkable) {
    Step best;
    const int n = client.size();
    auto grass = [&](Cell c) { return client.terrain_at(c) == "grass" && walkable(c); };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Cell c{x, y};
            if (client.terrain_at(c) != "sand" || !walkable(c)) continue;
            for (Cell d : {Cell{1, 0}, Cell{0, 1}}) {
                if (!grass(plus(c, d)) || !grass(plus(c, {2 * d.x, 2 * d.y})) ||
                    !walkable(minus(c, d))) {
                    continue;
                }
                const int len = int(ExpMotion::find_path(from, c, walkable).size());
                // An empty path can mean that there is no way or that the walker is already there.
                // The second case counts, with length 0.
                if (len <= 0 && !(c == from)) continue;
                // Strictly shorter only: the first in scan order wins a tie.
                if (best.length < 0 || len < best.length) best = {c, d, len};
            }
        }
    }
    return best;
}

QString ExpeditionDemo::frame_file(const QString& prefix, const QString& leg, int i) {
    // Prefix "run", leg "up" and index 3 give "run_up_03.png"; the zero padding keeps the files in
    // order when sorted by name.
    return QString("%1_%2_%3.png").arg(prefix, leg).arg(i, 2, 10, QChar('0'));
}

QCoro::Task<void> ExpeditionDemo::_start() {
    QPointer<ExpeditionDemo> self(this);
    ExpClient* exp = _client();
    Net* net = tree() ? tree()->service_as<Net>("Net") : nullptr;
    if (!exp || !net) {
        qCritical("demo: cannot connect");
        co_return;
    }
    // Comes before ensure_connected, so that the connection is opened under the new identity.
    ExpHarness::fresh_identity(*exp, *net);
    if (!_opt.lang.isEmpty()) {
        // Persisting goes off before the language changes, so that the demo's choice is not kept
        // as the user's own.
        UserPrefs::persist = false;
        Locale::set_language(_opt.lang);
    }
    if (_args.contains("--large-text")) {
        UserPrefs::persist = false;
        UserPrefs::set_text_large(true, UiKit::theme().get());
    }
    bool ok = false;
    // Stops at the first success. The demo may be deleted during any attempt, hence the check
    // inside the loop and not after it.
    for (int i = 0; i < CONNECT_TRIES && !ok; ++i) {
        ok = co_await exp->ensure_connected();
        if (!self) co_return;
    }
    say(QString("demo: connected=%1").arg(ok ? "true" : "false"));
    if (!ok) {
        qCritical("demo: cannot connect");
        co_return;
    }
    connect(exp, &ExpClient::error, this, [](const QString& code, const QString& re) {
        say_raw("demo: err " + printable(code) + " " + printable(re));
    });
    if (_opt.events) {
        connect(exp, &ExpClient::event_received, this, [this](const Json& ev) { _print_event(ev); });
    }
    co_await net->get_json("/v1/island");
    if (!self) co_return;
    // Looked up again, because the client may have gone while the request was under way.
    exp = _client();
    if (!exp) co_return;
    // Before the map and the HUD exist, so that it runs before they read a snapshot.
    connect(exp, &ExpClient::snapped, this, [this] {
        if (ExpClient* c = _client()) decorate(c->snap, *c);
    });
    connect(exp, &ExpClient::started, this, [this] {
        // The client can report a start more than once. The scene is built for the first one;
        // later starts reach the scene that already stands.
        if (_started) return;
        _started = true;
        _on_started();
    });
    // The run is requested after all handlers are connected, so its start record and first
    // snapshot cannot slip past them.
    const Json loadout{{"shovel", 1}};
    if (_opt.endless) {
        exp->endless(loadout);
    } else {
        exp->solo(loadout);
    }
}

void ExpeditionDemo::_print_event(const Json& ev) const {
    say_raw("demo: ev " + ExpHarness::printable_json(ev));
}

QCoro::Task<void> ExpeditionDemo::_on_started() {
    QPointer<ExpeditionDemo> self(this);
    ExpClient* exp = _client();
    if (!exp) co_return;
    const Json& start = exp->start;
    const Json kind = start.value("kind", Json(""));
    // A kind that is a string prints without JSON quotes; a value of another type is dumped as
    // JSON, so the line appears either way.
    say_raw("demo: started kind=" +
            printable(QString::fromStdString(kind.is_string() ? kind.get<std::string>()
                                                              : dump_json(kind))) +
            " endless=" + ExpHarness::printable_json(start.value("endless", Json())));
    if (_opt.dump) {
        for (const QString& l : dump_lines(*exp))
            say(l);
    }
    // The HUD opens its help by itself only when that is the state asked for.
    ExpHud::_help_seen = _opt.open != "help";
    root = qobject_cast<Expedition*>(SceneTree::instantiate(Expedition::SCENE));
    if (!root) co_return;
    add_child(root);
    // queue_free deletes later, so the pointer is cleared by hand to make root->hud null at once.
    // From then on _hud() answers null and _open_state returns early, which means that "--open="
    // has an effect only together with "--hud".
    if (!_opt.hud && root->hud) {
        Node* hud = root->hud.data();
        root->remove_child(hud);
        hud->queue_free();
        root->hud.clear();
    }
    if (!_opt.wear.isEmpty()) {
        if (!co_await _wait(0.6)) co_return;
        if (ExpClient* c = _client()) c->wear(_opt.wear);
    }
    if (_opt.huddle) {
        if (!co_await _wait(1.0)) co_return;
        if (ExpClient* c = _client()) c->huddle();
    }
    if (_opt.fx) {
        if (!_opt.wear.isEmpty()) {
            // Holds the effects back until the worn layer has arrived. The client is fetched anew
            // each round, and a missing one ends the wait too.
            while (_client() && _client()->my_layer().empty()) {
                if (!co_await next_frame(tree()) || !self) co_return;
            }
        }
        if (!co_await _wait(1.0)) co_return;
        co_await _fx();
        if (!self) co_return;
    }
    if (_opt.go_pier) {
        exp = _client();
        if (!exp) co_return;
        const Cell pier = ExpRoom::cell_of(exp->start.value("pier", Json()));
        // Tries the pier's four neighbours and walks to the first that is not water. For a pier at
        // (12, 4) the order is (12, 3), (11, 4), (13, 4), (12, 5).
        for (Cell d : {Cell{0, -1}, Cell{-1, 0}, Cell{1, 0}, Cell{0, 1}}) {
            const Cell c = plus(pier, d);
            if (exp->terrain_at(c) == "water") continue;
            exp->move(c);
            break;
        }
        if (!co_await _wait(3.5)) co_return;
    }
    if (_opt.walk) {
        if (!co_await _wait(1.5)) co_return;
        ExpClient* c = _client();
        // Goes through the view's request_move, the same slot the HUD's move_requested is joined
        // to, where the pier walk above calls the client directly.
        if (ExpeditionView* v = _view(); v && c) v->request_move({c->size() / 2, c->size() / 2});
    }
    if (_opt.tapwalk) {
        co_await _walk_and_dig();
        if (!self) co_return;
    }
    _start_camera_timers();
    if (!_opt.open.isEmpty()) {
        if (!co_await _wait(1.2)) co_return;
        _open_state(_opt.open);
    }
    // The step walk ends the demo by itself through Engine::quit, so neither the perf timing nor
    // ExpShot::arm below is reached with it.
    if (_opt.stepwalk) {
        co_await _step_walk();
        co_return;
    }
    if (_opt.perf) {
        // Opens the gate in _process for the running figures. The rebuild is timed separately, two
        // seconds later, when the scene has had time to settle.
        perf = true;
        connect(tree()->create_timer(2.0), &SceneTreeTimer::timeout, this, [this] { _time_rebuild(); });
    }
    ExpShot::arm(this);
}

void ExpeditionDemo::_start_camera_timers() {
    if (_opt.focus_rock) {
        auto* timer = new Timer("FocusRock");
        timer->wait_time = 1.0;
        connect(timer, &Timer::timeout, this, [this] {
            ExpClient* c = _client();
            ExpeditionView* v = _view();
            if (!c || !v) return;
            Cell rock{-1, -1};
            // Both loops stop once rock.x is no longer negative, so the first rock in row order
            // counts. A rock at (7, 3) puts the focus on (8, 5).
            for (int y = 0; y < c->size() && rock.x < 0; ++y) {
                for (int x = 0; x < c->size() && rock.x < 0; ++x) {
                    if (c->terrain_at({x, y}) == "rock") rock = plus({x, y}, {1, 2});
                }
            }
            v->focus_cell(rock);
        });
        add_child(timer);
        timer->start();
    }
    if (_opt.overview) {
        // Copied out of the optional, so that the timer's handler carries its own value and does
        // not read _opt later.
        const double z = *_opt.overview;
        auto* timer = new Timer("Overview");
        timer->wait_time = 0.5;
        connect(timer, &Timer::timeout, this, [this, z] {
            ExpClient* c = _client();
            ExpeditionView* v = _view();
            if (!c || !v) return;
            v->camera->set_zoom_level(z);
            v->focus_cell({c->size() / 2, c->size() / 2});
        });
        add_child(timer);
        timer->start();
    }
}

// Brings up one HUD state by name, without waiting for a real run to reach it. ExpHarness gets the
// first try with open_sheet and end_run; what neither takes is staged below, mostly from made-up
// events. A name that matches nothing has no effect.
void ExpeditionDemo::_open_state(const QString& state) {
    ExpHud* hud = _hud();
    ExpClient* c = _client();
    ExpeditionView* v = _view();
    if (!hud || !c || !v) return;
    if (ExpHarness::open_sheet(*hud, state)) return;
    if (ExpHarness::end_run(*c, *hud, state, true)) return;
    const Cell p = _own_cell();
    const double now = c->now_ms();
    // Reaches the signal's listeners but leaves the client's own record alone, unlike
    // track_and_hand.
    auto hand = [c](const Json& ev) { emit c->event_received(ev); };
    // The client records the event before the signal goes out, so a listener that reads the
    // client's state finds it up to date.
    auto track_and_hand = [c](const Json& ev) {
        c->_track_event(ev);
        emit c->event_received(ev);
    };
    auto set_role = [c](bool traitor) {
        c->role = Json{{"mode", "traitor"}, {"traitor", traitor}};
        emit c->role_changed(c->role);
    };
    const Json cleared{{"kind", "cleared"}, {"islands", 1}, {"score", 342}, {"next", 2},
                       {"duration", 540}};
    if (state == "cell") {
        const Cell at = plus(p, {1, 1});
        hud->show_cell_menu(at, v->screen_of_cell(at));
    } else if (state == "player") {
        // Points at the first mate, whose offset in MATE_OFFSETS is the same (1, 0). That mate is
        // in the snapshot only with "--mates=1" or more. The menu opens 60 pixels above the cell's
        // screen point.
        hud->show_player_menu(FIRST_MATE, v->screen_of_cell(plus(p, {1, 0})) - QPointF(0, 60));
    } else if (state == "share") {
        // Stays set for the rest of the demo, so decorate marks each later snapshot as well. The
        // deadline lies 24000 ms ahead of the client's clock.
        share_pending = true;
        hand(Json{{"kind", "share_ask"}, {"deadline", now + 24000}});
    } else if (state == "vote") {
        set_role(false);
        hud->close_card();
        track_and_hand(Json{{"kind", "vote_start"}, {"by", 902}, {"target", 901},
                            {"until", now + 20000}});
        // The tally of 2 to 1 goes into the client's record alone; no event_received is emitted
        // for it.
        c->_track_event(Json{{"kind", "vote"}, {"yes", 2}, {"no", 1}, {"voters", 3}});
    } else if (state == "vote_end") {
        // No vote_start came before in this state, so the running vote is written straight into
        // the client before its end is announced.
        c->vote = Json{{"by", 902}, {"target", 901}, {"until", 0},
                       {"yes", 2},  {"no", 0},       {"voters", 2}};
        track_and_hand(Json{{"kind", "vote_end"}, {"target", 901}, {"marooned", true},
                            {"was_traitor", true}});
    } else if (state == "role_traitor" || state == "role_crew") {
        set_role(state == "role_traitor");
    } else if (state == "cleared") {
        hand(cleared);
    } else if (state == "next_island") {
        // Copies the current start record and changes just the time and the endless part, to
        // island 2 with score 342, which agrees with the cleared event handed out first. The
        // record then enters through _on_message, the client's own message handler, and _started
        // keeps _on_started from building a second scene.
        Json next = c->start;
        next["t0"] = now;
        next["endless"] = Json{{"island", 2}, {"score", 342}};
        hand(cleared);
        c->_on_message("exp.start", next);
    } else if (state == "lb") {
        hud->_open_leaderboard();
    } else if (state == "splash_real") {
        // "--events" prints every event already.
        if (!_opt.events) {
            connect(c, &ExpClient::event_received, this,
                    [this](const Json& ev) { _print_event(ev); });
        }
        // Prints the ids of the actions the HUD would offer for the current snapshot, then sends a
        // real splash. The listener above is connected first, so that the events that follow get
        // printed.
        const Json* mine = find_key(c->snap, "me");
        Json ids = Json::array();
        for (const ExpHud::Action& a :
             hud->_compute_actions(mine && mine->is_object() ? *mine : Json::object(), c->me())) {
            ids.push_back(a.id.toStdString());
        }
        say_raw("demo: actions " + ExpHarness::printable_json(ids));
        c->splash();
    } else if (state == "slap") {
        const Json you = c->start.value("you", Json(nullptr));
        hand(Json{{"kind", "bonk"}, {"from", you}, {"to", 901}, {"until", now + 1000}});
        hand(Json{{"kind", "push"}, {"from", 902}, {"to", 903},
                  {"cell", Json::array({p.x, p.y - 3})}, {"wobble", true}});
    }
}

// Polls every 0.1 s until the player is on the cell with no next cell, so 80 checks make about 8
// s. Running out of checks also answers true and lets the caller go on; false means that the demo,
// its tree or the client is gone.
QCoro::Task<bool> ExpeditionDemo::_until_standing(Cell at, int checks) {
    for (int i = 0; i < checks; ++i) {
        ExpClient* c = _client();
        if (!c) co_return false;
        const Json& me = c->me();
        if (ExpRoom::cell_of(me.value("cell", Json())) == at && me.value("next", Json()).is_null())
            co_return true;
        if (!co_await _wait(0.1)) co_return false;
    }
    co_return true;
}

// Walks the avatar up and down one terrain step, printing its position for every frame and saving
// pictures of both legs. It works on the place chosen by find_step and quits the engine when it is
// done or when the map has no such place.
QCoro::Task<void> ExpeditionDemo::_step_walk() {
    QPointer<ExpeditionDemo> self(this);
    Engine* engine = Engine::instance();
    if (engine && engine->window()) {
        engine->window()->set_keep_on_top(true);
        // Raised, not activated: asking for the focus leaks in the platform's session bus.
        engine->window()->raise();
    }
    while (!_client() || _client()->me().empty()) {
        if (!co_await next_frame(tree()) || !self) co_return;
    }
    if (!co_await _wait(0.5)) co_return;
    ExpeditionView* v = _view();
    ExpClient* c = _client();
    if (!v || !c) co_return;
    const Cell m = _own_cell();
    const Step step = find_step(*c, m, [v](Cell x) { return v->walkable(x); });
    const Cell b = step.b, d = step.d;
    say(QString("stepwalk: from (%1, %2) to (%3, %4) dir (%5, %6)")
            .arg(m.x)
            .arg(m.y)
            .arg(b.x)
            .arg(b.y)
            .arg(d.x)
            .arg(d.y));
    if (step.length < 0) {
        say("stepwalk: no step on this map");
        if (engine) engine->quit(0);
        co_return;
    }
    // With "--nopredict" the move goes straight to the client and bypasses the view. Both are
    // looked up at each call, because the lambda is used again after long waits.
    auto move = [this](Cell to) {
        if (_opt.nopredict) {
            if (ExpClient* cl = _client()) cl->move(to);
        } else if (ExpeditionView* vw = _view()) {
            vw->request_move(to);
        }
    };
    move(b);
    if (!co_await _until_standing(b, 80) || !co_await _wait(0.6)) co_return;
    v = _view();
    if (!v) co_return;
    // The follow would pull the camera after the avatar: the frames show the step still.
    v->_last_user_ms = v->now_ms() + 1000000;
    v->camera->set_zoom_level(1.25);
    // Centred near the first grass cell, 40 units higher, so that both legs pass through the same
    // still picture.
    v->camera->set_position(v->cell_local(plus(b, d)) - QPointF(0, 40));
    if (!co_await _wait(1.5)) co_return;
    // Length of one leg's recording: the defaults of 8 frames at 0.07 s give 0.56 s.
    const double span = _opt.frames * _opt.frame_dt;
    // With b = (5, 5) and d = (1, 0), "up" goes from the sand to (7, 5), and "down" comes back
    // across the step to (4, 5).
    const std::pair<const char*, Cell> legs[] = {{"up", plus(b, {2 * d.x, 2 * d.y})},
                                                 {"down", minus(b, d)}};
    for (const auto& [leg, target] : legs) {
        move(target);
        std::vector<QImage> images;
        QElapsedTimer clock;
        clock.start();
        double next_capture = 0;
        QPointF last;
        bool first = true;
        while (true) {
            // Measured on a real clock and not by counting frames, so a slow machine records the
            // same stretch of time with fewer lines.
            const double t = double(clock.nsecsElapsed()) / 1e9;
            if (t >= span) break;
            v = _view();
            ExpPlayer* p = v ? v->own_player() : nullptr;
            if (p) {
                const QPointF ground = v->cell_local_f(p->motion.visual_pos());
                // Ground distance since the previous sample; the first sample of a leg has none
                // and reports 0.
                const double moved = first ? 0.0 : std::hypot(ground.x() - last.x(), ground.y() - last.y());
                last = ground;
                first = false;
                const QPointF feet = p->feet();
                say(QString::asprintf("walkframe %s t=%.3f feet=(%.1f,%.1f) step=%.2f lift=%.1f row=%d frame=%d",
                                      leg, t, feet.x(), feet.y(), moved, p->lift,
                                      p->motion.sort_row(), p->sprite ? p->sprite->frame() : -1));
            }
            if (t >= next_capture && engine && engine->window()) {
                images.push_back(engine->capture_window());
                // Advances from the planned time and not from t, so a late frame does not shift
                // the ones after it: captures fall due at 0, 0.07, 0.14 s and so on. One pass
                // takes at most one picture.
                next_capture += _opt.frame_dt;
            }
            // With a window the loop resumes after each drawn frame, so a capture shows a new
            // picture. Without one it follows the tree's frames and just prints positions.
            if (engine && engine->window()) {
                if (!co_await next_signal(engine, &Engine::frame_drawn) || !self) co_return;
            } else if (!co_await next_frame(tree()) || !self) {
                co_return;
            }
        }
        v = _view();
        ExpPlayer* p = v ? v->own_player() : nullptr;
        // Corrections reads -1 when there is no player to ask, which sets that case apart from a
        // walk with 0 corrections.
        say(QString("stepwalk: %1 leg corrections=%2").arg(leg).arg(p ? p->motion.corrections : -1));
        // Written once the avatar stands: saving stalls the loop, and a stall mid-walk would
        // leave the avatar behind the server and cost a correction.
        if (!co_await _until_standing(target, 40)) co_return;
        for (size_t i = 0; i < images.size(); ++i) {
            const QString file = frame_file(_opt.prefix, leg, int(i));
            if (!images[i].save(file, "PNG")) {
                std::fprintf(stderr, "stepwalk: %s could not be written\n", printable(file).constData());
            }
        }
        if (!co_await _wait(0.4)) co_return;
    }
    say("stepwalk: done");
    if (engine) engine->quit(0);
}

// Times a full rebuild of the map and then a water refresh with all sand flooded. Both measured
// stretches run without a suspension, so no other work of the event loop gets into the figures.
QCoro::Task<void> ExpeditionDemo::_time_rebuild() {
    QPointer<ExpeditionDemo> self(this);
    ExpeditionView* v = _view();
    ExpClient* c = _client();
    if (!v || !c) co_return;
    const std::int64_t t0 = Engine::usec();
    v->_build_world();
    v->_on_snapped();
    const std::int64_t full = Engine::usec() - t0;
    const std::vector<uint8_t> real = c->_water;
    // The flooding is gathered in a copy, so terrain_at answers from the unchanged client during
    // the whole scan.
    std::vector<uint8_t> flooded = real;
    const int n = c->size();
    // The mask holds one bit per cell, rounded up to whole bytes: a map of size 5 has 25 cells and
    // needs 4 bytes.
    flooded.resize(size_t((n * n + 7) / 8), 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Cells are numbered row by row, lowest bit first. On a map of size 5, cell (3, 2) is
            // number 13, which is bit 5 of byte 1.
            const int i = y * n + x;
            if (c->terrain_at({x, y}) == "sand") flooded[size_t(i / 8)] |= uint8_t(1 << (i % 8));
        }
    }
    c->_water = flooded;
    const std::int64_t t1 = Engine::usec();
    v->_apply_water();
    const std::int64_t tide = Engine::usec() - t1;
    // Put back before the first co_await below, so that no other handler gets to run while the
    // client holds the flooded mask.
    c->_water = real;
    Engine* engine = Engine::instance();
    if (engine && engine->window()) {
        if (!co_await next_signal(engine, &Engine::frame_drawn) || !self) co_return;
    }
    v = _view();
    if (!v) co_return;
    say(QString("perf: full rebuild %1 us, tide refresh %2 us, rows %3, objects %4")
            .arg(full)
            .arg(tide)
            .arg(v->terrain->row_count())
            .arg(v->objects->child_count()));
}
// Walks by a simulated tap rather than a direct call, so the path from window input through the
// view to the client is exercised as a whole. It then prints where the avatar went and, with
// "--dig", asks to dig there.
QCoro::Task<void> ExpeditionDemo::_walk_and_dig() {
    QPointer<ExpeditionDemo> self(this);
    // Until the own avatar stands on the map.
    for (int i = 0; i < 200 && (!_view() || !_view()->own_player()); ++i) {
        if (!co_await next_frame(tree()) || !self) co_return;
    }
    if (!co_await _wait(1.5)) co_return;
    // A finger waits for a card of the HUD over the middle of the screen to go.
    for (int i = 0; i < 50 && tree() && tree()->root()->gui_control_at(QPointF(640, 360)); ++i) {
        if (!co_await _wait(0.1)) co_return;
    }
    ExpeditionView* v = _view();
    ExpClient* exp = _client();
    if (!v || !exp || !v->own_player()) co_return;
    // A grass cell a few steps away, reached over walkable cells, whose top a finger can tap
    // without a taller neighbour's column taking the tap.
    const Cell from = _own_cell();
    Cell target{-1, -1};
    QPointF at;
    size_t best = 0;
    const double z = v->camera->zoom_level();
    for (int y = 0; y < exp->size(); ++y) {
        for (int x = 0; x < exp->size(); ++x) {
            if (exp->terrain_at({x, y}) != "grass" || !v->walkable({x, y})) continue;
            const auto path =
                ExpMotion::find_path(from, {x, y}, [v](Cell c) { return v->walkable(c); });
            // Accepts paths of 3 to 6 cells and prefers the longest. Equal length does not replace
            // the earlier find, so the first cell in scan order wins a tie.
            if (path.size() < 3 || path.size() > 6 || (target.x >= 0 && path.size() <= best)) {
                continue;
            }
            // Moves the point down by 8 units scaled with the zoom, which is 10 pixels at zoom
            // 1.25. The line below maps it back to a cell and drops the candidate if another cell
            // would receive the tap.
            const QPointF p = v->screen_of_cell({x, y}) + QPointF(0, 8 * z);
            if (!(v->cell_at_screen(p) == Cell{x, y})) continue;
            target = {x, y};
            at = p;
            best = path.size();
        }
    }
    if (target.x < 0) {
        say("demo: no cell to walk to");
        co_return;
    }
    // The tap a finger gives, on the cell's top, through the window's input.
    InputEvent down = InputEvent::touch(at, true);
    // Press and release follow each other at the same point with no wait between them, so that the
    // pair is a tap and not a long press.
    tree()->root()->push_input(down);
    InputEvent up = InputEvent::touch(at, false);
    tree()->root()->push_input(up);
    say(QString("demo: tap at (%1, %2) cell (%3, %4)")
            .arg(at.x(), 0, 'f', 1)
            .arg(at.y(), 0, 'f', 1)
            .arg(target.x)
            .arg(target.y));
    bool arrived = false;
    // Allows about 10 s. Unlike _until_standing, this loop keeps whether the avatar arrived,
    // because the line printed below reports it.
    for (int i = 0; i < 100 && !arrived; ++i) {
        if (!co_await _wait(0.1)) co_return;
        const Json& me = _client() ? _client()->me() : Json::object();
        arrived = ExpRoom::cell_of(me.value("cell", Json())) == target &&
                  me.value("next", Json()).is_null();
    }
    v = _view();
    if (!v) co_return;
    ExpPlayer* p = v->own_player();
    say(QString("demo: walked to (%1, %2) arrived=%3 corrections=%4")
            .arg(target.x)
            .arg(target.y)
            .arg(arrived ? "true" : "false")
            .arg(p ? p->motion.corrections : -1));
    if (_opt.dig && _client()) _client()->dig(target);
}

// Sets off many effects at once around the own cell. The chat, emote, ping, flare and drawing are
// calls on the client; the hints and the find are made-up events emitted locally for its
// listeners.
QCoro::Task<void> ExpeditionDemo::_fx() {
    ExpClient* exp = _client();
    if (!exp) co_return;
    const Cell p = _own_cell();
    exp->chat("qc.found_it");
    exp->emote("wave");
    exp->ping(plus(p, {-3, -1}), "dig");
    exp->flare(plus(p, {-2, -6}), "red");
    Json stroke = Json::array();
    for (int k = 0; k < 30; ++k) {
        // Dividing by 29 makes the last of the 30 points fall on the first, (40, 0), which closes
        // the ellipse of half-widths 40 and 20.
        const double a = double(k) / 29 * 2 * M_PI;
        stroke.push_back(Json::array({std::int64_t(std::cos(a) * 40), std::int64_t(std::sin(a) * 20)}));
    }
    exp->draw(p, Json::array({stroke}));
    auto at = [&](Cell d) { return ExpRoom::arr(plus(p, d)); };
    emit exp->event_received(Json{{"kind", "hint"}, {"cell", at({-1, 1})}, {"heat", "hot"}});
    emit exp->event_received(Json{{"kind", "hint"}, {"cell", at({-2, 2})}, {"heat", "warm"}});
    emit exp->event_received(Json{{"kind", "hint"}, {"cell", at({-3, 2})}, {"heat", "cold"}});
    emit exp->event_received(Json{{"kind", "found"}, {"cell", at({1, -1})}, {"what", "treasure"}});
}

void ExpeditionDemo::_process(double delta) {
    if (!perf) return;
    // Sums frame times and prints about once per second. The sum restarts at 0 and drops the
    // excess, so after one long frame there is a single line and no burst to catch up.
    acc += delta;
    if (acc < 1.0) return;
    acc = 0;
    Engine* e = Engine::instance();
    ExpeditionView* v = _view();
    if (!e) return;
    say(QString("perf: fps %1  draw_calls %2  items %3  objects %4")
            .arg(int(std::lround(e->fps())))
            .arg(e->draw_calls())
            .arg(e->items_drawn())
            .arg(v ? v->objects->child_count() : 0));
}

}  // namespace tavu
