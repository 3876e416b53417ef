/*
 * Puts a real server run behind the HUD and brings it to the state named on the command line. The
 * constructor parses the arguments, and _ready() starts the _start() coroutine, which connects,
 * begins a run, waits for the first snapshot and only then makes the HUD. After that it feeds in
 * made-up traffic, carries out the "--go=" steps, opens the requested state and arms the shot.
 * That order matters, because the steps and states read the client's snapshot and act on a HUD
 * already in the tree.
 */
#include "expedition/exp_hud_demo.hpp"

#include <QPointer>

#include <cstdio>
#include <cstdlib>

#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/signal_await.hpp"
#include "expedition/exp_harness.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_shot.hpp"
#include "expedition/expedition.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

void ExpHudDemo::register_scene() {
    // The factory passes no arguments, so the constructor falls back to the process's own.
    DevScenes::add(NAME, [] { return new ExpHudDemo(); }, {"--no-save", "--offline"});
}

// Each number given to mid() is the length of the prefix before it, so "--go=pier" with 5 yields
// "pier". An argument that matches nothing is ignored.
ExpHudDemo::Options ExpHudDemo::Options::parse(const QStringList& args) {
    Options o;
    for (const QString& a : args) {
        if (a.startsWith("--open=")) o.open = a.mid(7);
        if (a.startsWith("--go=")) o.go << a.mid(5);
        if (a.startsWith("--lang=")) o.lang = a.mid(7);
        // Or-ed in, so that a later argument which is something else does not clear the flag.
        o.endless |= a == "--endless";
        o.large_text |= a == "--large-text";
        o.map |= a == "--map";
    }
    return o;
}

ExpHudDemo::ExpHudDemo(const QStringList& args) : Node(NAME), _args(args) {
    if (_args.isEmpty()) _args = options::user_args();
    _opt = Options::parse(_args);
}

// Null while this node is outside a tree, so callers check it each time they ask.
ExpClient* ExpHudDemo::_client() const {
    return tree() ? tree()->service_as<ExpClient>("ExpClient") : nullptr;
}

void ExpHudDemo::_ready() {
    // The returned task is dropped on purpose: the coroutine runs on by itself and guards against
    // this node being freed.
    _start();
}

// Adds up frame times, so it may overshoot: with frames of 0.04 s, a wait of 0.1 ends after three,
// at 0.12. False means there is no tree, the frame wait failed or this node is gone, and the
// caller must return without touching a member.
QCoro::Task<bool> ExpHudDemo::_wait(double seconds) {
    QPointer<ExpHudDemo> self(this);
    SceneTree* t = tree();
    double waited = 0;
    // At least one frame, so that a wait of nothing still lets the loop run.
    do {
        if (!t || !co_await next_frame(t) || !self) co_return false;
        waited += t->last_delta();
    } while (waited < seconds);
    co_return true;
}

QCoro::Task<void> ExpHudDemo::_start() {
    QPointer<ExpHudDemo> self(this);
    ExpClient* c = _client();
    Net* net = tree() ? tree()->service_as<Net>("Net") : nullptr;
    if (!c || !net) co_return;
    // Done before connecting, so that the connection is made under the new identity.
    ExpHarness::fresh_identity(*c, *net);
    if (!_opt.lang.isEmpty()) {
        UserPrefs::persist = false;
        Locale::set_language(_opt.lang);
    }
    if (_opt.large_text) {
        UserPrefs::persist = false;
        UserPrefs::set_text_large(true, UiKit::theme().get());
    }
    const bool ok = co_await c->ensure_connected();
    // This node may have been freed during the wait, so self is tested before any member is used.
    if (!self) co_return;
    if (!ok) {
        std::fprintf(stderr, "ExpHudDemo: cannot reach server\n");
        co_return;
    }
    // The fresh account's island, as the game fetches it after a login; the answer is unused.
    co_await net->get_json("/v1/island");
    if (!self) co_return;
    c = _client();
    if (!c) co_return;
    if (_opt.endless) {
        c->endless(Json{{"shovel", 1}});
    } else {
        c->solo(Json{{"shovel", 1}, {"torch", 1}, {"flare", 1}});
    }
    // Both are needed: the code below reads the player's own entry, which comes with the snapshot.
    // It is checked once a frame.
    while (!(c->in_room && !c->snap.empty())) {
        if (!co_await _wait(0)) co_return;
    }
    // Set before the HUD is made. With no state, or with "help" itself, the flag stays as it was.
    if (!_opt.open.isEmpty() && _opt.open != "help") ExpHud::_help_seen = true;
    if (_opt.map) {
        if (auto* root = qobject_cast<Expedition*>(SceneTree::instantiate(Expedition::SCENE))) {
            add_child(root);
            _hud = qobject_cast<ExpHud*>(root->hud.data());
        }
    }
    // Without "--map", or if the whole scene gave no HUD, the HUD scene is made alone.
    if (!_hud) {
        _hud = qobject_cast<ExpHud*>(SceneTree::instantiate(Expedition::HUD_SCENE));
        if (!_hud) co_return;
        add_child(_hud);
    }
    if (!co_await _wait(0.3)) co_return;
    c->wear(QString("under"));
    _traffic();
    // Read once, before any step: "inland" searches around this starting cell even when an earlier
    // step has moved the player.
    const Cell here = ExpRoom::cell_of(c->me().value("cell", Json(nullptr)));
    // Each "--go=" in the order given: a walk inland and then a dig where it ended.
    for (const QString& go : _opt.go) {
        if (go == "pier") {
            const Cell pier = ExpRoom::cell_of(c->start.value("pier", Json(nullptr)));
            // One row up from the pier, so a pier at 10,12 gives 10,11. If that is water, the walk
            // goes to the pier itself.
            const Cell above{pier.x, pier.y - 1};
            c->move(c->is_water(above) ? pier : above);
            if (!co_await _wait(2.5)) co_return;
        } else if (go == "dig") {
            // The cell is read again here, so a dig after "inland" lands where the walk ended.
            c->dig(ExpRoom::cell_of(c->me().value("cell", Json(nullptr))));
            if (!co_await _wait(0.4)) co_return;
        } else if (go == "inland") {
            // To the nearest ground that can be dug, for a look at the arc offering it.
            const Cell to = _diggable_near(here);
            if (to.x < 0) continue;
            c->move(to);
            // Up to 80 looks 0.1 s apart, about eight seconds. The next step then follows even if
            // the player has not arrived.
            for (int i = 0; i < 80; ++i) {
                if (ExpRoom::cell_of(c->me().value("cell", Json(nullptr))) == to) break;
                if (!co_await _wait(0.1)) co_return;
            }
        }
    }
    if (!co_await _wait(1.0)) co_return;
    _open_state();
    ExpShot::arm(this);
}

// Searches outward in diamonds of r steps, so the first match is a nearest one. At equal distance
// the smaller y wins, then the smaller x. The starting cell and the pier are never returned, and
// -1,-1 means nothing was found.
Cell ExpHudDemo::_diggable_near(Cell from) const {
    ExpClient* c = _client();
    if (!c) return {-1, -1};
    const Cell pier = ExpRoom::cell_of(c->start.value("pier", Json(nullptr)));
    for (int r = 1; r < c->size(); ++r) {
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const Cell at{from.x + dx, from.y + dy};
                if (std::abs(dx) + std::abs(dy) != r || !c->on_map(at) || at == pier) continue;
                const std::string& t = c->terrain_at(at);
                if ((t == "sand" || t == "grass") && !c->is_water(at) && !c->is_blocked(at))
                    return at;
            }
        }
    }
    return {-1, -1};
}

// Emits the client's own signals with invented messages, so listeners handle them as they would
// real ones.
void ExpHudDemo::_traffic() {
    ExpClient* c = _client();
    if (!c) return;
    // The names go in before the messages from players 2 and 3 that need them.
    c->_names[2] = "Mia";
    c->_names[3] = "Kai";
    emit c->message(Json{{"from", 2},
                         {"kind", "chat"},
                         {"phrase", "qc.bones_point"},
                         {"via_parrot", true},
                         {"garbled", true}});
    emit c->message(Json{{"from", 3}, {"kind", "chat"}, {"phrase", "qc.n4"}});
    emit c->message(Json{{"from", 3},
                         {"kind", "ping"},
                         {"cell", Json::array({10, 12})},
                         {"ping", "dig"},
                         {"via_parrot", true}});
    emit c->event_received(Json{{"kind", "hint"}, {"cell", Json::array({5, 5})}, {"heat", "warm"}});
    // ExpHud::_on_event() adds one to the step, so this is logged as 2.
    emit c->event_received(Json{{"kind", "tide"}, {"step", 1}});
}

void ExpHudDemo::_open_state() {
    ExpClient* c = _client();
    if (!_hud || !c) return;
    const QString& state = _opt.open;
    // True means the state was a sheet and is already open. The names below are the remaining
    // ones, and an unknown name opens nothing.
    if (ExpHarness::open_sheet(*_hud, state)) return;
    if (state == "end") {
        ExpHarness::end_run(*c, *_hud, state, false);
        return;
    }
    const Cell here = ExpRoom::cell_of(c->me().value("cell", Json(nullptr)));
    if (state == "huddle") {
        _hud->_open_huddle();
    } else if (state == "cell") {
        _hud->show_cell_menu({here.x + 1, here.y}, QPointF(640, 380));
    } else if (state == "board") {
        _hud->_confirm(UiText::t("exp.board.confirm"), UiText::t("exp.act.board"), [] {});
    } else if (state == "share") {
        // The deadline is on the client's clock, 24 seconds ahead.
        emit c->event_received(Json{{"kind", "share_ask"}, {"deadline", c->now_ms() + 24000}});
    } else if (state == "role") {
        // The field is set before the signal, so that a listener reading the client sees the same
        // role.
        c->role = Json{{"mode", "traitor"}, {"traitor", true}};
        emit c->role_changed(c->role);
    } else if (state == "vote") {
        c->role = Json{{"mode", "traitor"}, {"traitor", false}};
        emit c->role_changed(c->role);
        _hud->close_card();
        c->vote = Json{{"by", 3},       {"target", 2}, {"until", c->now_ms() + 14000},
                       {"yes", 1},      {"no", 0},     {"voters", 3},
                       {"voted", false}};
        emit c->vote_changed(c->vote);
    } else if (state == "vote_end") {
        // The running vote is emptied and the outcome stored before the one signal that announces
        // both.
        c->vote = Json::object();
        c->vote_result = Json{{"target", 2}, {"marooned", true}, {"was_traitor", true}};
        emit c->vote_changed(c->vote);
    } else if (state == "cleared") {
        emit c->event_received(
            Json{{"kind", "cleared"}, {"score", 342}, {"duration", 540}, {"next", 2}});
    } else if (state == "player") {
        // Mia beside the player, for the menu of another player.
        Json mia = c->me();
        // A copy of the player's own entry, so every field not changed here keeps a valid shape.
        // It joins the snapshot before the menu asks for player 2.
        mia["id"] = 2;
        mia["cell"] = Json::array({here.x + 1, here.y});
        mia["hands"] = nullptr;
        c->snap["players"].push_back(mia);
        c->role = Json{{"mode", "traitor"}, {"traitor", false}};
        _hud->show_player_menu(2, QPointF(640, 380));
    } else if (state == "leaderboard") {
        _hud->_open_leaderboard();
    } else if (state == "marooned") {
        c->result = Json{{"items", Json::object()}, {"coins", 0}, {"xp", 5}, {"marooned", true}};
        emit c->ended(c->result);
    }
}

}  // namespace tavu
