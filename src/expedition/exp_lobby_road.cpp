/*
 * Plays one scripted session through the real game as a chain of coroutines that emit the buttons'
 * own signals and look at the game's state once a frame. The developer scene plants the driver
 * under the root and changes to the main scene; the driver's _ready starts _run, which turns the
 * bool that _play returns into the exit status. _play gets home, follows its road's branch into an
 * expedition, then walks, boards and comes home by shared steps. The driver may be gone after a
 * co_await, so the steps check a QPointer to it before going on, and look scene objects up again
 * after most waits.
 */
#include "expedition/exp_lobby_road.hpp"

#include <QPointer>

#include <cstdio>

#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_lobby_invite.hpp"
#include "expedition/exp_lobby_panel.hpp"
#include "expedition/exp_view.hpp"
#include "expedition/expedition.hpp"
#include "main_scene.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/hud.hpp"
#include "ui/kit/debug_shot.hpp"

namespace tavu {

namespace {

// Flushed line by line, since stdout into a pipe is buffered in blocks and a program reading the
// milestones would otherwise get them late.
void say(const QString& line) {
    std::printf("road: %s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Depth first, the root itself before its children, so the first match in tree order wins. T needs
// Q_OBJECT for the qobject_cast; a null root gives null, which lets callers pass a current scene
// that may not be there.
template <class T>
T* first_of(Node* root) {
    if (!root) return nullptr;
    if (auto* t = qobject_cast<T*>(root)) return t;
    for (Node* c : root->children())
        if (T* found = first_of<T>(c)) return found;
    return nullptr;
}

Cell cell_in(const Json& entry) {
    return ExpRoom::cell_of(entry.value("cell", Json()));
}

// A cell next to the pier one can stand on, other than `not_this`.
Cell beside_pier(const ExpClient& exp, Cell pier, Cell not_this) {
    // Tried in this order: for a pier at (5, 5) that is (4, 5), (6, 5), then (5, 4). The side at y
    // + 1 is not among them.
    const Cell sides[] = {{pier.x - 1, pier.y}, {pier.x + 1, pier.y}, {pier.x, pier.y - 1}};
    for (Cell c : sides) {
        const std::string& w = exp.terrain_at(c);
        if (!(c == not_this) && !exp.is_water(c) && !exp.is_blocked(c) &&
            (w == "sand" || w == "grass")) {
            return c;
        }
    }
    // The pier's own cell when none of the sides fits, so the caller has a target to walk to in
    // every case.
    return pier;
}

}  // namespace

// The scene the option names; it hands the game over to the driver and to the home scene.
class LobbyRoadScene : public Node {
  public:
    LobbyRoadScene() : Node(ExpLobbyRoad::NAME) {}
    void _ready() override {
        // The driver lives beside the services, so that it outlives every scene change.
        auto* road = new ExpLobbyRoad();
        tree()->root()->add_child(road, 0);
        tree()->change_scene(Main::SCENE);
    }
};

void ExpLobbyRoad::register_scene() {
    DevScenes::add(NAME, [] { return new LobbyRoadScene(); });
}

// Arguments passed in win over the program's own, which are read only when the list is empty.
// "--road=" is 7 characters and "--road-shots=" 13, so "--road=host" leaves "host". Neither prefix
// matches the other's option, and a repeated option keeps its last value.
ExpLobbyRoad::ExpLobbyRoad(const QStringList& args) : Node("LobbyRoadDriver"), _args(args) {
    if (_args.isEmpty()) _args = options::user_args();
    for (const QString& a : _args)
        if (a.startsWith("--road="))
            _road = a.mid(7);
        else if (a.startsWith("--road-shots="))
            _shots = a.mid(13);
    // Covers "--road=" with nothing after it as well as a missing option.
    if (_road.isEmpty()) _road = "solo";
}

// The task is dropped on purpose: a QCoro task starts at once, runs to its first wait inside this
// call and keeps its own frame alive until it ends.
void ExpLobbyRoad::_ready() {
    _run();
}

// Searched for on each call and not kept, because the HUD goes and comes with the scenes while the
// driver stays.
Hud* ExpLobbyRoad::_hud() const {
    SceneTree* t = tree();
    return t ? first_of<Hud>(t->current_scene()) : nullptr;
}

ExpLobbyPanel* ExpLobbyRoad::_lobby() const {
    Hud* hud = _hud();
    return hud ? hud->_lobby : nullptr;
}

ExpClient* ExpLobbyRoad::_exp() const {
    return tree() ? tree()->service_as<ExpClient>("ExpClient") : nullptr;
}

// The first verdict stands: _done makes a second call do nothing, so neither the last line nor the
// quit can happen twice.
void ExpLobbyRoad::_finish(int code) {
    if (_done) return;
    _done = true;
    say(code == 0 ? "done" : "failed");
    if (Engine* e = Engine::instance()) e->quit(code);
}

// Checks `done` before waiting, so a condition that already holds costs no frame. Time is the sum
// of frame deltas, not the wall clock: with a limit of 3.0 and frames of 0.5 the sum of 3.0 is
// still within it, and the seventh frame, at 3.5, gets a last check before the wait is given up.
// `what` is a reference read after suspensions, so callers must co_await the task in the
// expression that makes the string.
QCoro::Task<bool> ExpLobbyRoad::_until(const QString& what, std::function<bool()> done,
                                       double seconds) {
    QPointer<ExpLobbyRoad> self(this);
    double waited = 0;
    // The driver is tested before `done`, whose lambdas capture `this` and must not run once it is
    // gone.
    while (self && !done()) {
        SceneTree* t = tree();
        if (!t || waited > seconds) {
            if (self) say("gave up waiting for " + what);
            co_return false;
        }
        if (!co_await next_frame(t)) co_return false;
        if (self && tree()) waited += tree()->last_delta();
    }
    co_return static_cast<bool>(self);
}

// Says nothing about why it ended: it also stops early when the driver or its tree goes, so
// callers test their own pointer afterwards.
QCoro::Task<void> ExpLobbyRoad::_pause(double seconds) {
    QPointer<ExpLobbyRoad> self(this);
    double waited = 0;
    while (self && tree() && waited < seconds) {
        if (!co_await next_frame(tree())) co_return;
        if (self && tree()) waited += tree()->last_delta();
    }
}

// Emits the signal directly, so the disabled and visible tests are what keep the road to buttons a
// player could press. The button isn't touched after the emit, as a handler may rebuild the panel
// it sits in.
bool ExpLobbyRoad::_press(Node* root, const QString& name) {
    Button* b = root ? root->find_child_of<Button>(name) : nullptr;
    if (!b || b->is_disabled() || !b->is_visible_in_tree()) return false;
    emit b->pressed();
    return true;
}

// Serves both ends of the road: the start, and the return after the results. Each part is needed
// by what follows, since _play opens the expedition through the HUD and then reads the lobby.
QCoro::Task<bool> ExpLobbyRoad::_home() {
    QPointer<ExpLobbyRoad> self(this);
    const bool ok = co_await _until("the home screen online", [this] {
        const Game* g = tree() ? tree()->service_as<Game>("Game") : nullptr;
        return g && g->online && g->island && _hud() && _lobby();
    });
    co_return ok&& self;
}

// The panel's state begins as "connecting"; "ok" counts only while the panel is also visible.
QCoro::Task<bool> ExpLobbyRoad::_lobby_ok() {
    co_return co_await _until("the lobby's connection", [this] {
        const ExpLobbyPanel* lobby = _lobby();
        return lobby && lobby->is_visible() && lobby->_state == "ok";
    });
}

QCoro::Task<bool> ExpLobbyRoad::_expedition() {
    QPointer<ExpLobbyRoad> self(this);
    const bool ok = co_await _until("the expedition scene", [this] {
        // Being in the room is not enough: the steps after this read the snapshot and look for the
        // map view in the current scene, so all three must be there.
        const ExpClient* exp = _exp();
        SceneTree* t = tree();
        return exp && exp->in_room && !exp->snap.empty() && t &&
               first_of<ExpeditionView>(t->current_scene());
    });
    if (!ok || !self) co_return false;
    const ExpClient* exp = _exp();
    say(QString("started players=%1 size=%2")
            .arg(exp->start.value("players", Json()).size())
            .arg(exp->size()));
    co_return true;
}

// Walks to the cell through the map view's own prediction, and waits until the other player
// (none when 0) was seen away from where it stood.
QCoro::Task<bool> ExpLobbyRoad::_walk_and_watch(Cell to, int64_t other) {
    QPointer<ExpLobbyRoad> self(this);
    ExpClient* exp = _exp();
    ExpeditionView* view = first_of<ExpeditionView>(tree()->current_scene());
    if (!exp || !view) co_return false;
    // Taken before this player's own walk is asked for, so a move the other makes meanwhile
    // counts. If it goes from (5, 5) to (4, 5) during our walk, the second wait below is met at
    // its first check.
    const Cell other_start = other ? cell_in(exp->player(other)) : Cell{};
    // Looked up by name at run time: renaming request_move still compiles, and the failure then
    // shows only as the walk below timing out.
    QMetaObject::invokeMethod(view, "request_move", Q_ARG(tavu::Cell, to));
    bool ok = co_await _until("the walk", [this, to] {
        const ExpClient* e = _exp();
        // Being on the target cell counts only once "next" is null, so a walk with another step
        // pending isn't taken as finished.
        return e && cell_in(e->me()) == to && e->me().value("next", Json()).is_null();
    });
    if (!ok || !self) co_return false;
    say(QString("walked to (%1, %2)").arg(to.x).arg(to.y));
    if (!other) co_return true;
    ok = co_await _until("the other player's walk", [this, other, other_start] {
        const ExpClient* e = _exp();
        // An empty entry is ruled out first, so that a player missing from the data isn't taken
        // for one who moved.
        return e && !e->player(other).empty() && !(cell_in(e->player(other)) == other_start);
    });
    if (!ok || !self) co_return false;
    const Cell seen = cell_in(_exp()->player(other));
    say(QString("saw %1 walk to (%2, %3)").arg(other).arg(seen.x).arg(seen.y));
    co_return true;
}

QCoro::Task<bool> ExpLobbyRoad::_board_and_return() {
    QPointer<ExpLobbyRoad> self(this);
    ExpClient* exp = _exp();
    if (!exp) co_return false;
    exp->board();
    bool ok = co_await _until("the results", [this] {
        const ExpClient* e = _exp();
        return e && !e->in_room && !e->result.empty();
    });
    if (!ok || !self) co_return false;
    exp = _exp();
    say("result " + QString::fromStdString(dump_json(exp->result)));
    // The results card's home button when the HUD shows one, else the way home it offers.
    ExpHudEnd* end = nullptr;
    // The result is ignored because a missing card doesn't fail the road: `end` stays null and the
    // other way home is taken. "gave up waiting for the results card" can therefore appear in a
    // run that ends with "done".
    co_await _until(
        "the results card",
        [this, &end] {
            end = first_of<ExpHudEnd>(tree()->current_scene());
            return end != nullptr;
        },
        3.0);
    if (!self) co_return false;
    if (end) {
        co_await _pause(1.0);
        if (!self) co_return false;
        _shot("results");
    }
    if (end && _press(end, "exp.end.home")) {
        say("home pressed on the results card");
    } else {
        _exp()->return_home();
        say("home without a results card");
    }
    // The road counts as returned only when the game is online again with its island, HUD and
    // lobby, as at the start.
    co_return co_await _home();
}

// With "--road-shots=out" the solo road's lobby is saved as out/solo_lobby.png. A picture that
// can't be saved only leaves out its line; the road goes on.
void ExpLobbyRoad::_shot(const QString& name) {
    if (_shots.isEmpty()) return;
    const QString path = _shots + "/" + _road + "_" + name + ".png";
    if (DebugShot::save(path) == 0) say("shot " + path);
}

QCoro::Task<void> ExpLobbyRoad::_run() {
    QPointer<ExpLobbyRoad> self(this);
    const bool ok = co_await _play();
    if (self) _finish(ok ? 0 : 1);
}

QCoro::Task<bool> ExpLobbyRoad::_play() {
    QPointer<ExpLobbyRoad> self(this);
    if (!co_await _home() || !self) co_return false;
    Net* net = tree()->service_as<Net>("Net");
    const int64_t me = net ? to_int(net->account.value("id", Json(0))) : 0;
    say(QString("account=%1").arg(me));

    if (_road == "guest") {
        // Filled in by the lambda below through a reference, which stays valid across the waits
        // because this local lives in the coroutine's frame.
        ExpLobbyInvite* banner = nullptr;
        if (!co_await _until("an invitation",
                             [&banner, this] {
                                 banner = first_of<ExpLobbyInvite>(_hud());
                                 return banner && banner->is_visible();
                             }) ||
            !self) {
            co_return false;
        }
        say("invited");
        _shot("banner");
        emit banner->join_button()->pressed();
        // The leader may start before this game has shown the party: the run counts too.
        if (!co_await _until("the party",
                             [this] {
                                 const ExpClient* e = _exp();
                                 const ExpLobbyPanel* lobby = _lobby();
                                 return e && (e->in_room ||
                                              (!e->party.empty() && lobby && lobby->is_visible()));
                             }) ||
            !self) {
            co_return false;
        }
        say("joined");
        // No party picture when the run has already begun, as the lobby may be gone by then.
        if (!_exp()->in_room) _shot("party");
    } else {
        _hud()->open_expedition();
        if (!co_await _lobby_ok() || !self) co_return false;
        ExpLobbyPanel* lobby = _lobby();
        if (_road == "solo" || _road == "endless") {
            const QString go = _road == "solo" ? "exp.lobby.solo_go" : "exp.lobby.endless_go";
            // The solo road relies on the tab the panel starts with. The result of a tab press is
            // ignored here and below: if it failed, the press of the button on that tab is what
            // ends the road.
            if (_road == "endless") _press(lobby->body(), "Tab_endless");
            co_await _pause(0.3);
            if (!self) co_return false;
            _shot("lobby");
            if (!_press(_lobby()->body(), go)) co_return false;
            say("pressed " + _road);
        } else if (_road == "match") {
            _press(lobby->body(), "Tab_match");
            co_await _pause(0.1);
            if (!self) co_return false;
            if (!_press(_lobby()->body(), "exp.lobby.quick")) co_return false;
            say("pressed quick match");
            if (!co_await _until("the queue", [this] { return _exp()->queued; }) || !self)
                co_return false;
            // Long enough for the queue clock to count.
            co_await _pause(1.2);
            if (!self) co_return false;
            _shot("queue");
        } else {
            _press(lobby->body(), "Tab_party");
            co_await _pause(0.1);
            if (!self) co_return false;
            if (!_press(_lobby()->body(), "exp.lobby.party_create")) co_return false;
            if (!co_await _until("the party", [this] { return !_exp()->party.empty(); }) || !self)
                co_return false;
            // The first friend online gets the invitation; the list is asked for again until
            // the friend is there.
            Button* invite = nullptr;
            // Seconds since the friends were last asked for. With frames of 0.016 the request goes
            // out about every 63rd frame, as 63 × 0.016 = 1.008 is the first sum above 1.0.
            double since = 0;
            const bool found = co_await _until("a friend online", [this, &invite, &since] {
                ExpLobbyPanel* l = _lobby();
                if (!l) return false;
                since += tree()->last_delta();
                if (since > 1.0) {
                    since = 0;
                    // Not awaited, since this check has to answer within the frame; the new list
                    // is seen by a later one.
                    l->load_friends();
                }
                for (const Json& f : l->_friends) {
                    const int64_t id = to_int(f.value("id", Json(0)));
                    if (!l->_online.contains(id)) continue;
                    Control* card =
                        l->body()->find_child_of<Control>("Friend_" + QString::number(id));
                    // An online friend can still lack a card or a usable button, in which case the
                    // next friend is tried and then the next frame.
                    invite = card ? card->find_child_of<Button>("Invite") : nullptr;
                    if (invite && !invite->is_disabled()) return true;
                }
                return false;
            });
            if (!found || !self) co_return false;
            emit invite->pressed();
            say("invited a friend");
            if (!co_await _until(
                    "the friend in the party",
                    [this] { return _exp()->party.value("members", Json::array()).size() >= 2; }) ||
                !self) {
                co_return false;
            }
            co_await _pause(0.3);
            if (!self) co_return false;
            _shot("party");
            if (!_press(_lobby()->body(), "exp.lobby.start")) co_return false;
            say("started the party");
        }
    }

    if (!co_await _expedition() || !self) co_return false;
    co_await _pause(1.0);
    if (!self) co_return false;
    _shot("run");
    ExpClient* exp = _exp();
    const Cell pier = ExpRoom::cell_of(exp->start.value("pier", Json()));
    // Stays 0 when this player is alone, which tells _walk_and_watch to watch nobody. With more
    // than one other player the last in the list is taken.
    int64_t other = 0;
    for (const Json& p : exp->start.value("players", Json::array()))
        if (to_int(p.value("id", Json(0))) != exp->you()) other = to_int(p.value("id", Json(0)));
    // A negative x stands for no bottle on the ground.
    Cell bottle{-1, -1};
    for (const Json& g : exp->snap.value("ground", Json::array()))
        if (g.value("item", "") == "message_bottle") bottle = ExpRoom::cell_of(g["cell"]);

    if (_road == "solo") {
        if (bottle.x < 0) co_return false;
        if (!co_await _walk_and_watch(bottle, 0) || !self) co_return false;
        _exp()->pick(bottle);
        // Waits for the bag in the snapshot, not just for the request to be sent, so boarding
        // can't overtake the pick.
        if (!co_await _until(
                "the bottle in the bag",
                [this] {
                    const Json bag =
                        _exp()->snap.value("me", Json::object()).value("bag", Json::object());
                    return bag.contains("message_bottle");
                }) ||
            !self) {
            co_return false;
        }
        say("picked the bottle");
    } else {
        // Each walks to another side of the pier and, with another player aboard, waits to see
        // the other walk too. Of two players matched, the smaller id walks as the host.
        const bool host = _road == "host" || (_road != "guest" && (!other || exp->you() < other));
        // Two matched games settle their parts without exchanging anything: with ids 7 and 9, 7
        // walks as host and 9 as guest. A player alone is host as well.
        const Cell host_to = bottle.x >= 0 ? bottle : beside_pier(*exp, pier, Cell{-1, -1});
        // Leaves out the host's target: with the pier at (5, 5) and the bottle at (4, 5), the
        // guest passes over (4, 5) and gets (6, 5) if that can be stood on.
        const Cell guest_to = beside_pier(*exp, pier, host_to);
        if (!co_await _walk_and_watch(host ? host_to : guest_to, other) || !self) co_return false;
    }
    _shot("walked");
    if (!co_await _board_and_return() || !self) co_return false;

    if (_road == "solo") {
        // The server's island carries the loot; it arrives with the game's next refresh.
        const bool docked = co_await _until(
            "the loot in the dock",
            [this] {
                const Game* g = tree()->service_as<Game>("Game");
                if (!g || !g->island) return false;
                // One entry is enough, whatever put it there, so this proves the loot came home
                // only for a player whose dock held no bottle before.
                for (const DockEntry& e : g->island->dock)
                    if (e.item == "message_bottle") return true;
                return false;
            },
            120.0);
        if (!docked || !self) co_return false;
        say("dock message_bottle");
    }
    co_await _pause(1.0);
    if (!self) co_return false;
    _shot("home");
    co_return true;
}

}  // namespace tavu
