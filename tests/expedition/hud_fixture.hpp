#pragma once
// A headless scene tree with the session services, the real expedition client and the
// expedition HUD, driven frame by frame with a clock the test moves. The client hears either a
// scripted server over the real WebSocket (`connect_peer`, then `deliver`) or, for tables of
// cases, its messages handed in directly (`feed`). Records are built from small samples: an
// 8 x 8 island of sand and grass with water on its west edge and the pier at (1, 4).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_log.hpp"
#include "services_fixture.hpp"
#include "support/devserver_harness.hpp"
#include "support/scripted_peer.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_text.hpp"

inline std::ostream& operator<<(std::ostream& o, const QString& s) {
    return o << s.toStdString();
}
inline void PrintTo(const QString& s, std::ostream* o) {
    *o << '"' << s.toStdString() << '"';
}

namespace tavu::test {

inline constexpr int64_t ME = 7;

// A player entry of a snapshot.
inline Json player(int64_t id, Cell at, Json extra = Json::object()) {
    Json p{{"id", id},           {"cell", Json::array({at.x, at.y})},
           {"next", nullptr},    {"hands", nullptr},
           {"worn", nullptr},    {"attuned", false},
           {"digging", nullptr}, {"boarded", false},
           {"connected", true},  {"marooned", false},
           {"dazed", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p[it.key()] = it.value();
    return p;
}

// The terrain of the sample island: water in column 0, sand in columns 1 and 2, grass beyond,
// and rock in the last row.
inline Json sample_terrain() {
    Json t = Json::array();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t.push_back(x == 0 ? "water" : y == 7 ? "rock" : x <= 2 ? "sand" : "grass");
    return t;
}

inline Json start_record(Json extra = Json::object()) {
    Json d{{"you", ME},
           {"size", 8},
           {"terrain", sample_terrain()},
           {"t0", 0},
           {"seed", 5},
           {"duration", 540},
           {"tide_steps", 6},
           {"pier", Json::array({1, 4})},
           {"players", Json::array({Json{{"id", ME}, {"name", "Ana"}}})},
           {"riddle", Json::array()},
           {"talismans", Json::array()},
           {"modifiers", Json::array()},
           {"kind", "tropical"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

// A snapshot with the player at `at`; `me` and `extra` are merged over the defaults.
inline Json snap_record(Cell at, Json me = Json::object(), Json extra = Json::object(),
                        double t = 1000) {
    Json mine{{"bag", Json::object()}, {"weight", 0},       {"flares_left", 2},
              {"huddle", false},       {"huddles_left", 1}, {"share_pending", false},
              {"attune_ms", 0},        {"vote_left", 1},    {"voted", false}};
    for (auto it = me.begin(); it != me.end(); ++it)
        mine[it.key()] = it.value();
    Json d{
        {"t", t},           {"tide_step", 0},          {"players", Json::array({player(ME, at)})},
        {"me", mine},       {"ground", Json::array()}, {"dug", Json::array()},
        {"chest", nullptr}, {"dyn", Json::object()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

class HudTest : public exptest::ServicesTest {
  protected:
    std::unique_ptr<devtest::ScriptedPeer> peer;
    ExpHud* hud = nullptr;
    int received = 0;

    void SetUp() override {
        ServicesTest::SetUp();
        ExpHud::_help_seen = true;
        ExpHud::_riddle_open = true;
        SafeArea::reset();
        DebugShot::reset();
    }

    // The services, against the scripted peer when there is one.
    void start_services() {
        add_services(peer ? peer->base_url() : std::string());
        QObject::connect(net(), &Net::ws_message, [this] { ++received; });
        finish_start();
    }

    void TearDown() override {
        if (Toast* t = Toast::instance(); t && !t->parent()) delete t;
        ServicesTest::TearDown();
        peer.reset();
        ExpHud::_help_seen = false;
        ExpHud::_riddle_open = true;
    }

    // Frames until `done` holds. Waiting on the network takes frames of no time by default,
    // so the HUD's clock reads the same however long the socket takes.
    bool run_until(const std::function<bool()>& done, double wall_seconds = 15.0, double dt = 0) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (static_cast<double>(t.elapsed()) > wall_seconds * 1000) return false;
            frame(dt);
        }
        return true;
    }

    // The services against a development server, under a fresh identity; frames then go paced
    // like the game's (`live_until`).
    void start_against(const std::string& server) {
        add_services(server);
        net()->set_device_id(Net::_random_hex(16));
        frame();
    }
    bool live_until(const std::function<bool()>& done, double seconds = 20.0) {
        return devtest::live_until([this] { frame(0.016); }, done, seconds);
    }

    // Connects the client to a scripted peer that welcomes it as player ME.
    void connect_peer() {
        peer = std::make_unique<devtest::ScriptedPeer>();
        ASSERT_TRUE(peer->ok());
        peer->expect("hello").send("welcome", Json{{"player_id", ME}});
        start_services();
        std::optional<bool> ok;
        [](ExpClient* c, std::optional<bool>* out) -> QCoro::Task<void> {
            *out = co_await c->ensure_connected();
        }(exp(), &ok);
        ASSERT_TRUE(run_until([&] { return ok.has_value(); }, 15.0, 1.0 / 60));
        ASSERT_TRUE(*ok) << peer->describe();
    }

    // The peer sends a message; frames run until the client has taken it.
    void deliver(const std::string& type, const Json& d) {
        const int want = received + 1;
        peer->send(type, d);
        ASSERT_TRUE(run_until([&] { return received >= want; })) << type;
    }

    // A message handed to the client as if it had arrived.
    void feed(const std::string& type, const Json& d) {
        exp()->_on_message(QString::fromStdString(type), d);
    }

    void make_hud() {
        hud = new ExpHud();
        tree().root()->add_child(hud);
        frame();
        frame();
    }

    // A HUD over a started run, with one snapshot of the player at `at`.
    void begin(Cell at = {3, 3}, Json me = Json::object(), Json start = Json::object()) {
        if (!engine) start_services();
        feed("exp.start", start_record(start));
        feed("exp.snap", snap_record(at, me));
        if (!hud) make_hud();
        frame();
    }

    // The frames of a type the client sent the peer, parsed, in order.
    std::vector<Json> sent(const std::string& type) const {
        std::vector<Json> out;
        for (const std::string& f : peer->frames()) {
            std::optional<Json> j = parse_json(f);
            if (j && j->value("t", "") == type) out.push_back(j->value("d", Json::object()));
        }
        return out;
    }

    // Runs frames until the peer has received `n` frames of a type.
    bool await_sent(const std::string& type, size_t n = 1) {
        return run_until([&] { return sent(type).size() >= n; }, 5.0);
    }

    void push(InputEvent ev) { tree().root()->push_input(ev); }
    void tap(const QPointF& at) {
        push(InputEvent::touch(at, true));
        push(InputEvent::touch(at, false));
    }
    void tap(Control* c) {
        ASSERT_TRUE(c);
        tap(c->global_rect().center());
    }
    void press(Button* b) {
        ASSERT_TRUE(b);
        emit b->pressed();
    }

    static QStringList toasts() {
        QStringList out;
        Toast* t = Toast::instance();
        if (!t) return out;
        std::function<void(Node*)> walk = [&](Node* n) {
            if (auto* l = qobject_cast<Label*>(n); l && !n->is_queued_for_deletion())
                out << l->text();
            for (Node* c : n->children())
                walk(c);
        };
        walk(t->column());
        return out;
    }
    template <class T>
    static std::vector<T*> all_of(Node* n) {
        std::vector<T*> out;
        std::function<void(Node*)> walk = [&](Node* x) {
            if (x->is_queued_for_deletion()) return;
            if (auto* t = qobject_cast<T*>(x)) out.push_back(t);
            for (Node* c : x->children())
                walk(c);
        };
        if (n) walk(n);
        return out;
    }
    template <class T>
    static T* named(Node* n, const QString& name) {
        for (T* t : all_of<T>(n))
            if (t->name() == name) return t;
        return nullptr;
    }
    static QStringList texts(Node* n) {
        QStringList out;
        for (Label* l : all_of<Label>(n))
            out << l->text();
        for (Button* b : all_of<Button>(n))
            if (!b->text().isEmpty()) out << b->text();
        return out;
    }
    QStringList ids(const std::vector<ExpHud::Action>& acts) const {
        QStringList out;
        for (const auto& a : acts)
            out << a.id;
        return out;
    }
    QStringList log_lines() const { return hud->log()->lines(); }
};

}  // namespace tavu::test
