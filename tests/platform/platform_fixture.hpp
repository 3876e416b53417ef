#pragma once
// The session services with Platform on a fake page, in a folder of their own, driven frame
// by frame on a clock the test moves: frame time and Platform's monotonic clock advance
// together, and nothing sleeps.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio_bus.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "fake_page.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"
#include "ui/user_prefs.hpp"

namespace tavu::test {

// Stands in for the expedition client: Platform follows these signals by name.
class StubExpClient : public Node {
    Q_OBJECT
  public:
    StubExpClient() : Node("ExpClient") {}
  signals:
    void started();
    void ended(const tavu::Json& result);
    void error(const QString& code, const QString& re);
};

// Every message the program logs while it lives.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { lines() << msg; });
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    // The lines that begin with `prefix`, without it.
    QStringList with_prefix(const QString& prefix) const {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(prefix)) out << l.mid(prefix.size());
        return out;
    }
    bool mentions(const QString& text) const {
        for (const QString& l : lines())
            if (l.contains(text)) return true;
        return false;
    }

  private:
    QtMessageHandler _previous = nullptr;
};

class PlatformTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::unique_ptr<SceneTree> tree;
    std::shared_ptr<FakePageBridge> page = std::make_shared<FakePageBridge>();
    int64_t now_ms = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        UserPrefs::reset();
        Locale::set_language("en");
        AudioBus::set_master_muted(false);
        PageBridge::install(page);
        Platform::clock_ms = [this] { return now_ms; };
    }

    void TearDown() override {
        tree.reset();
        PageBridge::install(nullptr);
        options::clear_override();
        Platform::clock_ms = [] { return Engine::msec(); };
    }

    // Starts the services as the game does, Platform last.
    void start(const QStringList& args, bool with_game = true) {
        options::override_for_tests(args);
        tree = std::make_unique<SceneTree>();
        tree->add_service("Locale", new Locale());
        tree->add_service("Net", new Net());
        if (with_game) tree->add_service("Game", new Game());
        tree->add_service("ExpClient", new StubExpClient());
        tree->add_service("Platform", new Platform());
    }

    // A portal page whose SDK started: advertisements can run.
    void start_on_portal(const QString& host = "poki", QStringList args = {}) {
        page->globals = {host == "poki" ? "PokiSDK" : "YaGames"};
        start(args << "--no-save"
                   << "--server=http://127.0.0.1:9"
                   << "--no-update-check");
        page->deliver("init", Json{{"ok", true}, {"host", host.toStdString()}});
        ASSERT_TRUE(platform()->can_show_ads());
    }

    Net* net() const { return tree->service_as<Net>("Net"); }
    Game* game() const { return tree->service_as<Game>("Game"); }
    Platform* platform() const { return tree->service_as<Platform>("Platform"); }
    StubExpClient* exp() const { return tree->service_as<StubExpClient>("ExpClient"); }

    void frame(double delta = 0.05) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        now_ms += static_cast<int64_t>(delta * 1000);
        tree->frame(delta);
    }
    void run_for(double seconds, double delta = 0.25) {
        for (double t = 0; t + 1e-9 < seconds; t += delta)
            frame(delta);
    }
    // Frames until `done` holds, at most `seconds` of wall time.
    bool run_until(const std::function<bool()>& done, double seconds = 15.0, double delta = 0.05) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (static_cast<double>(t.elapsed()) > seconds * 1000) return false;
            frame(delta);
        }
        return true;
    }
};

// Keeps the answer of an asynchronous call where a test can see it.
template <class T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}

}  // namespace tavu::test
