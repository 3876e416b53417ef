#pragma once
// The home tree with its Net pointed at a stand-in server whose account is 7 ("Peer"); frames
// run until the server's answers have arrived.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "home_fixture.hpp"
#include "support/scripted_peer.hpp"

namespace tavu::test {

class SocialTest : public HomeTest {
  protected:
    std::unique_ptr<devtest::ScriptedPeer> peer;

    void SetUp() override {
        HomeTest::SetUp();
        peer = std::make_unique<devtest::ScriptedPeer>();
        ASSERT_TRUE(peer->ok());
        net()->base_url = QString::fromStdString(peer->base_url());
    }
    void TearDown() override {
        HomeTest::TearDown();
        peer.reset();
    }

    Net* net() { return tree().service_as<Net>("Net"); }
    // The session online with the stand-in server's account, as after the game's own start.
    void online_as_peer() {
        game()->online = true;
        game()->online_account = peer->options().account_id;
    }

    // Frames until `done` (or ten seconds of wall time), letting the answers arrive.
    bool settle(const std::function<bool()>& done) {
        QElapsedTimer wall;
        wall.start();
        while (!done() && wall.elapsed() < 10000) {
            QEventLoop loop;
            QTimer::singleShot(4, &loop, &QEventLoop::quit);
            loop.exec();
            frame();
        }
        return done();
    }
    // Frames for a while, for answers that must change nothing.
    void idle(int ms) {
        QElapsedTimer wall;
        wall.start();
        settle([&] { return wall.elapsed() >= ms; });
    }
    // Waits for a task of the social helpers and hands back its result.
    template <class T>
    T await(QCoro::Task<T> task) {
        std::optional<T> out;
        keep(std::move(task), &out);
        EXPECT_TRUE(settle([&] { return out.has_value(); }));
        return out.value_or(T{});
    }
    bool await(QCoro::Task<void> task) {
        bool done = false;
        keep(std::move(task), &done);
        return settle([&] { return done; });
    }

  private:
    // Plain functions, so the frames hold copies of their arguments, not a lambda's captures.
    template <class T>
    static QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out) {
        *out = co_await std::move(task);
    }
    static QCoro::Task<void> keep(QCoro::Task<void> task, bool* done) {
        co_await std::move(task);
        *done = true;
    }
};

}  // namespace tavu::test
