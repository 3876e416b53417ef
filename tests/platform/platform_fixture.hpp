#pragma once
// The session services with Platform on a fake page, in a folder of their own, driven frame
// by frame: Platform's monotonic clock follows the tree's frame time, and nothing sleeps.

#include <cmath>
#include <memory>

#include "engine/audio_bus.hpp"
#include "engine/engine.hpp"
#include "fake_page.hpp"
#include "services/log_capture.hpp"  // tests/services
#include "services/platform.hpp"
#include "services/session_fixture.hpp"  // tests/services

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

// The logged lines that begin with `prefix`, without it.
inline QStringList lines_with_prefix(const LogCapture& log, const QString& prefix) {
    QStringList out;
    for (const QString& l : log.all())
        if (l.startsWith(prefix)) out << l.mid(prefix.size());
    return out;
}

class PlatformTest : public SessionTest {
  protected:
    std::shared_ptr<FakePageBridge> page = std::make_shared<FakePageBridge>();
    int64_t clock_shift_ms = 0;

    void SetUp() override {
        SessionTest::SetUp();
        AudioBus::set_master_muted(false);
        PageBridge::install(page);
        Platform::clock_ms = [this] {
            const double t = tree ? tree->time() : 0.0;
            return static_cast<int64_t>(std::llround(t * 1000)) + clock_shift_ms;
        };
    }

    void TearDown() override {
        SessionTest::TearDown();
        PageBridge::install(nullptr);
        Platform::clock_ms = [] { return Engine::msec(); };
    }

    // Starts the services as the game does, Platform last.
    void start(const QStringList& args, bool with_game = true) {
        SessionTest::start(args, with_game);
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

    Platform* platform() const { return tree->service_as<Platform>("Platform"); }
    StubExpClient* exp() const { return tree->service_as<StubExpClient>("ExpClient"); }

    // Platform's monotonic clock follows the frames; this moves it to `ms` since the start.
    void set_clock_ms(int64_t ms) {
        clock_shift_ms = 0;
        clock_shift_ms = ms - Platform::clock_ms();
    }
    void run_for(double seconds, double delta = 0.25) {
        for (double t = 0; t + 1e-9 < seconds; t += delta)
            frame(delta);
    }
};

// Keeps the answer of an asynchronous call where a test can see it.
template <class T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}

}  // namespace tavu::test
