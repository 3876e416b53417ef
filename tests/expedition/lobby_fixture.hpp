#pragma once
// The expedition lobby on a headless tree with the session services on a small offline
// island, its expedition client connected to a scripted peer (account 7) that records every
// frame the lobby's controls send. The frame clock and the session clock are the test's.

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/sim.hpp"
#include "expedition/exp_lobby_panel.hpp"
#include "services/platform.hpp"
#include "services_fixture.hpp"
#include "support/scripted_peer.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu::lobbytest {

inline constexpr int64_t ME = 7;
inline constexpr int64_t T0 = 1'700'000'000;

class LobbyTest : public exptest::ServicesTest {
  protected:
    std::unique_ptr<devtest::ScriptedPeer> peer;
    ExpLobbyPanel* lobby = nullptr;
    QStringList toasts;
    int closes = 0;
    int64_t now_s = T0;

    // The friends the peer lists; set before the lobby opens.
    Json friends = Json::array();

    void SetUp() override {
        ServicesTest::SetUp();
        peer = std::make_unique<devtest::ScriptedPeer>();
        ASSERT_TRUE(peer->ok());
        peer->expect("hello").send("welcome", Json{{"player_id", ME}});
        Game::system_clock = [this] { return now_s; };
        UserPrefs::persist = false;
        add_services(peer->base_url());
        tree().add_service("Platform", new Platform());
        finish_start();
        ASSERT_TRUE(game()->island);
        lobby = new ExpLobbyPanel();
        tree().root()->add_child(lobby);
        QObject::connect(lobby, &ExpLobbyPanel::toast, lobby,
                         [this](const QString& t) { toasts << t; });
        QObject::connect(lobby, &UiPanel::close_requested, lobby, [this] { ++closes; });
    }

    void TearDown() override {
        ServicesTest::TearDown();
        peer.reset();
    }

    Platform* platform() { return tree().service_as<Platform>("Platform"); }
    IslandState& island() { return *game()->island; }

    // Frames until `done`, or ten seconds of wall time, letting the peer's answers arrive. With
    // dt 0 the frame clock stands still however long the answers take.
    bool settle(const std::function<bool()>& done, double dt = 1.0 / 60) {
        QElapsedTimer wall;
        wall.start();
        while (!done() && wall.elapsed() < 10000)
            frame(dt);
        return done();
    }

    // Opens the lobby and waits until it is connected and has the friend list.
    void open() {
        peer->on("GET", "/v1/friends",
                 Json{{"friends", friends}, {"incoming", Json::array()}, {"outgoing", Json::array()}});
        lobby->open();
        // The frame clock stands still: a slow answer must not run out the connection's wait.
        ASSERT_TRUE(settle([&] { return lobby->_state == "ok" && lobby->_friends_state == "ok"; },
                           0.0))
            << lobby->_state.toStdString() << " " << lobby->_friends_state.toStdString();
    }

    // A message as the server sends it, handled once it arrived.
    void from_server(const std::string& type, const Json& d, const std::function<bool()>& seen) {
        peer->send(type, d);
        ASSERT_TRUE(settle(seen)) << type;
    }
    void party(int64_t leader, const std::vector<int64_t>& members) {
        Json list = Json::array();
        for (int64_t id : members)
            list.push_back(Json{{"id", id}, {"name", "P" + std::to_string(id)}});
        const Json d{{"id", 1}, {"leader", leader}, {"members", list}};
        from_server("party.state", d, [&] { return exp()->party == d; });
        frame();
    }

    // The frames the lobby sent of one type, or of all types ("").
    std::vector<Json> sent(const std::string& type) const {
        std::vector<Json> out;
        for (const std::string& f : peer->frames()) {
            std::optional<Json> j = parse_json(f);
            if (j && (type.empty() || j->value("t", "") == type)) out.push_back(*j);
        }
        return out;
    }
    std::vector<std::string> sent_types() const {
        std::vector<std::string> out;
        for (const Json& f : sent(""))
            if (f.value("t", "") != "hello") out.push_back(f.value("t", ""));
        return out;
    }
    // Waits until the peer received this many frames of the type.
    bool wait_sent(const std::string& type, size_t n = 1) {
        return settle([&] { return sent(type).size() >= n; });
    }

    // A control of the lobby by name, in the current build.
    template <class T = Control>
    T* find(const QString& name) const {
        std::function<T*(Node*)> walk = [&](Node* n) -> T* {
            for (Node* c : n->children()) {
                if (auto* t = qobject_cast<T*>(c); t && c->name() == name) return t;
                if (T* f = walk(c)) return f;
            }
            return nullptr;
        };
        return lobby->body() ? walk(lobby->body()) : nullptr;
    }
    QStringList texts() const {
        QStringList out;
        std::function<void(Node*)> walk = [&](Node* n) {
            if (auto* l = qobject_cast<Label*>(n)) out << l->text();
            if (auto* b = qobject_cast<Button*>(n); b && !b->text().isEmpty()) out << b->text();
            for (Node* c : n->children())
                walk(c);
        };
        if (lobby->body()) walk(lobby->body());
        return out;
    }
    bool shows(const QString& text) const { return texts().contains(text); }
    void press(const QString& name) {
        Button* b = find<Button>(name);
        ASSERT_TRUE(b) << name.toStdString();
        ASSERT_FALSE(b->is_disabled()) << name.toStdString();
        emit b->pressed();
        frame();
    }
    void hold(const std::string& item, int64_t n) {
        const int64_t have = Sim::count(island(), item);
        if (n > have) Sim::give(island(), item, n - have);
        if (n < have) Sim::take_all(island(), Amounts{{item, have - n}});
        emit game()->state_changed();
        frame();
    }
};

}  // namespace tavu::lobbytest
