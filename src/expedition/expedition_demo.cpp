#include "expedition/expedition_demo.hpp"

#include "engine/control.hpp"
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/input.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_shot.hpp"
#include "expedition/exp_view.hpp"
#include "expedition/expedition.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_motion.hpp"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace tavu {

namespace {

const char* MATE_NAMES[3] = {"Ada", "Bo", "Cem"};
const Cell MATE_OFFSETS[3] = {{1, 0}, {-2, 1}, {0, -3}};

void say(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

Cell plus(Cell a, Cell b) {
    return {a.x + b.x, a.y + b.y};
}

}  // namespace

ExpeditionDemo::ExpeditionDemo(const QStringList& args) : Node(NAME), _args(args) {
    if (_args.isEmpty()) _args = options::user_args();
    set_process(true);
    bool ok = false;
    const int m = _value("--mates=").toInt(&ok);
    mates = ok ? std::clamp(m, 0, 32) : 0;
    chest = _has("--chest");
}

QString ExpeditionDemo::_value(const QString& prefix) const {
    QString v;
    for (const QString& a : _args) {
        if (a.startsWith(prefix)) v = a.mid(prefix.size());
    }
    return v;
}

ExpClient* ExpeditionDemo::_client() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<ExpClient>("ExpClient") : nullptr;
}

ExpeditionView* ExpeditionDemo::_view() const {
    return root ? root->view : nullptr;
}

Cell ExpeditionDemo::_own_cell() const {
    const ExpClient* c = _client();
    return c ? ExpRoom::cell_of(c->me().value("cell", Json())) : Cell{-1, -1};
}

void ExpeditionDemo::_ready() {
    _start();
}

QCoro::Task<bool> ExpeditionDemo::_wait(double seconds) {
    QPointer<ExpeditionDemo> self(this);
    SceneTree* t = tree();
    if (!t) co_return false;
    co_await next_signal(t->create_timer(seconds), &SceneTreeTimer::timeout);
    co_return static_cast<bool>(self);
}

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
    if (share_pending) snap["me"]["share_pending"] = true;
    if (chest) {
        snap["chest"] = Json{{"state", "ground"},
                             {"cell", ExpRoom::arr(plus(at, {0, 1}))},
                             {"held_by", nullptr},
                             {"keys", Json::array({"key_ghost"})},
                             {"opened", false}};
        Json& bag = snap["me"]["bag"];
        if (!bag.is_object()) bag = Json::object();
        bag["key_earth"] = 1;
        bag["coconut"] = 3;
        bag["gold_coin"] = 4;
        bag["pearl"] = 1;
    }
}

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

QCoro::Task<void> ExpeditionDemo::_start() {
    QPointer<ExpeditionDemo> self(this);
    ExpClient* exp = _client();
    Net* net = tree() ? tree()->service_as<Net>("Net") : nullptr;
    if (!exp || !net) {
        qCritical("demo: cannot connect");
        co_return;
    }
    exp->_switch_scenes = false;
    // A fresh identity for this run only: the player's own id and token are never used.
    net->set_device_id(Net::_random_hex(16));
    net->token.clear();
    bool ok = false;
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
        say("demo: err " + code + " " + re);
    });
    if (_has("--events")) {
        connect(exp, &ExpClient::event_received, this, [this](const Json& ev) { _print_event(ev); });
    }
    co_await net->get_json("/v1/island");
    if (!self) co_return;
    exp = _client();
    if (!exp) co_return;
    // Before the map and the HUD exist, so that it runs before they read a snapshot.
    connect(exp, &ExpClient::snapped, this, [this] {
        if (ExpClient* c = _client()) decorate(c->snap, *c);
    });
    connect(exp, &ExpClient::started, this, [this] {
        if (_started) return;
        _started = true;
        _on_started();
    });
    const Json loadout{{"shovel", 1}};
    if (_has("--endless")) {
        exp->endless(loadout);
    } else {
        exp->solo(loadout);
    }
}

void ExpeditionDemo::_print_event(const Json& ev) const {
    say("demo: ev " + QString::fromStdString(dump_json(ev)));
}

QCoro::Task<void> ExpeditionDemo::_on_started() {
    QPointer<ExpeditionDemo> self(this);
    ExpClient* exp = _client();
    if (!exp) co_return;
    const Json& start = exp->start;
    const Json kind = start.value("kind", Json(""));
    say(QString("demo: started kind=%1 endless=%2")
            .arg(QString::fromStdString(kind.is_string() ? kind.get<std::string>() : dump_json(kind)),
                 QString::fromStdString(dump_json(start.value("endless", Json())))));
    if (_has("--dump")) {
        for (const QString& l : dump_lines(*exp))
            say(l);
    }
    for (const QString& a : _args) {
        if (a.startsWith("--lang=")) Locale::set_language(a.mid(7));
    }
    // The HUD opens its help by itself only when that is the state asked for.
    ExpHud::_help_seen = _value("--open=") != "help";
    root = qobject_cast<Expedition*>(SceneTree::instantiate(Expedition::SCENE));
    if (!root) co_return;
    add_child(root);
    if (!_has("--hud") && root->hud) {
        Node* hud = root->hud.data();
        root->remove_child(hud);
        hud->queue_free();
        root->hud.clear();
    }
    const QString wear = _value("--wear=");
    if (!wear.isEmpty()) {
        if (!co_await _wait(0.6)) co_return;
        if (ExpClient* c = _client()) c->wear(wear);
    }
    if (_has("--huddle")) {
        if (!co_await _wait(1.0)) co_return;
        if (ExpClient* c = _client()) c->huddle();
    }
    if (_has("--fx")) {
        if (!wear.isEmpty()) {
            while (_client() && _client()->my_layer().empty()) {
                if (!co_await next_frame(tree()) || !self) co_return;
            }
        }
        if (!co_await _wait(1.0)) co_return;
        co_await _fx();
        if (!self) co_return;
    }
    if (_has("--go=pier")) {
        const Cell pier = ExpRoom::cell_of(start.value("pier", Json()));
        for (Cell d : {Cell{0, -1}, Cell{-1, 0}, Cell{1, 0}, Cell{0, 1}}) {
            const Cell c = plus(pier, d);
            if (exp->terrain_at(c) == "water") continue;
            exp->move(c);
            break;
        }
        if (!co_await _wait(3.5)) co_return;
    }
    if (_has("--walk")) {
        if (!co_await _wait(1.5)) co_return;
        if (ExpeditionView* v = _view()) v->request_move({exp->size() / 2, exp->size() / 2});
    }
    if (_has("--tapwalk")) {
        co_await _walk_and_dig();
        if (!self) co_return;
    }
    if (_has("--focus=rock")) {
        auto* timer = new Timer("FocusRock");
        timer->wait_time = 1.0;
        connect(timer, &Timer::timeout, this, [this] {
            ExpClient* c = _client();
            ExpeditionView* v = _view();
            if (!c || !v) return;
            Cell rock{-1, -1};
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
    const QString overview = _value("--overview=");
    if (!overview.isEmpty()) {
        const double z = overview.toDouble();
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
    if (_has("--perf")) {
        perf = true;
        QPointer<ExpeditionDemo> me(this);
        connect(tree()->create_timer(2.0), &SceneTreeTimer::timeout, this, [this] {
            ExpeditionView* v = _view();
            ExpClient* c = _client();
            if (!v || !c) return;
            const std::int64_t t0 = Engine::usec();
            v->_build_world();
            v->_on_snapped();
            const std::int64_t full = Engine::usec() - t0;
            const std::vector<uint8_t> real = c->_water;
            std::vector<uint8_t> flooded = real;
            const int n = c->size();
            flooded.resize(size_t((n * n + 7) / 8), 0);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const int i = y * n + x;
                    if (c->terrain_at({x, y}) == "sand") flooded[size_t(i / 8)] |= uint8_t(1 << (i % 8));
                }
            }
            c->_water = flooded;
            const std::int64_t t1 = Engine::usec();
            v->_apply_water();
            const std::int64_t tide = Engine::usec() - t1;
            c->_water = real;
            say(QString("perf: full rebuild %1 us, tide refresh %2 us, rows %3, objects %4")
                    .arg(full)
                    .arg(tide)
                    .arg(v->terrain->row_count())
                    .arg(v->objects->child_count()));
        });
    }
    ExpShot::arm(this);
}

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
            if (path.size() < 3 || path.size() > 6 || (target.x >= 0 && path.size() <= best)) {
                continue;
            }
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
    tree()->root()->push_input(down);
    InputEvent up = InputEvent::touch(at, false);
    tree()->root()->push_input(up);
    say(QString("demo: tap at (%1, %2) cell (%3, %4)")
            .arg(at.x(), 0, 'f', 1)
            .arg(at.y(), 0, 'f', 1)
            .arg(target.x)
            .arg(target.y));
    bool arrived = false;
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
    if (_has("--dig") && _client()) _client()->dig(target);
}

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
