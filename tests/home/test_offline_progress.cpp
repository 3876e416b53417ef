// Offline progress is never hidden silently: online, then the server down and play on the
// local save (the fallback toast), then online again (the dialog, once), against the real
// development server keeping its accounts in a file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"
#include "support/devserver_harness.hpp"
#include "ui/hud.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

using namespace tavu;

inline std::ostream& operator<<(std::ostream& o, const QString& s) {
    return o << s.toStdString();
}

namespace {

class OfflineProgress : public ::testing::Test {
  protected:
    QTemporaryDir user, db;
    TestDevice device;
    std::unique_ptr<Engine> engine;
    Hud* hud = nullptr;

    void SetUp() override {
        qputenv("TAVU_USER_DIR", user.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        Device::set_backend(&device);
    }
    void TearDown() override {
        stop();
        Device::set_backend(nullptr);
        options::clear_override();
    }

    // One run of the game: the services, then the home HUD, as the program starts them.
    void start(const std::string& server) {
        stop();
        UserPrefs::reset();
        options::override_for_tests(
            {QString::fromStdString("--server=" + server), "--no-update-check"});
        engine = std::make_unique<Engine>(Engine::Options{});
        SceneTree& t = engine->tree();
        t.add_service("Locale", new Locale());
        Locale::set_catalogue_dir(QString(TAVU_SOURCE_DIR) + "/data/i18n");
        Locale::set_language("en");
        t.add_service("Net", new Net());
        t.add_service("Game", new Game());
        t.add_service("ExpClient", new ExpClient());
        t.add_service("Platform", new Platform());
        hud = new Hud();
        t.root()->add_child(hud);
    }
    void stop() {
        hud = nullptr;
        engine.reset();
    }
    Game* game() { return engine->tree().service_as<Game>("Game"); }
    void frame() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        engine->tree().frame(0.05);
    }
    bool run_until(const std::function<bool()>& done, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            frame();
        }
        return true;
    }
    // The session has settled, online or on the fallback.
    bool settled() {
        return run_until([&] {
            Game* g = game();
            return g && g->island && g->is_idle();
        });
    }
    QStringList toasts() {
        QStringList out;
        if (!Toast::instance()) return out;
        for (Node* p : Toast::instance()->column()->children()) {
            for (Node* n : p->children())
                if (auto* l = qobject_cast<Label*>(n)) out << l->text();
        }
        return out;
    }
    bool kept_dialog() {
        return hud->card() && hud->card()->title() == UiText::t("sync.kept_title");
    }
    QByteArray read(const char* name) {
        QFile f(user.path() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::string gather_somewhere() {
        Game* g = game();
        for (const auto& [i, node] : g->island->nodes) {
            const Cell c = g->island->cell_of(i);
            if (!g->island->is_land(c.x, c.y) || !g->island->is_unlocked(c.x, c.y)) continue;
            if (g->act(Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}}).ok) return "ok";
        }
        return "nothing to gather";
    }
};

}  // namespace

TEST_F(OfflineProgress, TheKeptIslandIsToldOnceAndNothingIsMoved) {
    devtest::DevServer::Config config;
    config.db = (db.path() + "/tavu.db").toStdString();
    auto server = std::make_unique<devtest::DevServer>(config);
    ASSERT_TRUE(server->ok());

    // Online first: the server's island, nothing saved here.
    start(server->base_url());
    ASSERT_TRUE(run_until([&] { return game()->online; }));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(QFile::exists(user.path() + "/island.json"));
    EXPECT_FALSE(kept_dialog());
    const int64_t online_seed = game()->island->seed;

    // The server is down: the local save, the fallback toast, and offline progress.
    const std::string down = server->base_url();
    server->stop();
    start(down);
    ASSERT_TRUE(run_until([&] { return game()->island != nullptr; }));
    frame();
    EXPECT_FALSE(game()->online);
    EXPECT_TRUE(toasts().contains(UiText::t("sync.offline"))) << toasts().join("|");
    ASSERT_EQ(gather_somewhere(), "ok");
    game()->save();
    const QByteArray offline_island = read("island.json");
    ASSERT_FALSE(offline_island.isEmpty());
    const int64_t offline_seed = game()->island->seed;
    // A second home screen of the same run toasts no more.
    hud->queue_free();
    frame();
    hud = new Hud();
    engine->tree().root()->add_child(hud);
    frame();
    EXPECT_EQ(toasts().count(UiText::t("sync.offline")), 1);

    // Online again: the dialog, once; island.json as it was; the server's island on screen.
    server = std::make_unique<devtest::DevServer>(config);
    ASSERT_TRUE(server->ok());
    start(server->base_url());
    ASSERT_TRUE(run_until([&] { return game()->online; }));
    ASSERT_TRUE(run_until([&] { return kept_dialog(); }));
    EXPECT_EQ(game()->island->seed, online_seed);
    EXPECT_NE(game()->island->seed, offline_seed);
    EXPECT_TRUE(read("island.json") == offline_island) << "byte for byte";
    EXPECT_EQ(hud->queued_dialogs(), 0);
    // A later home screen of the same run shows it no more.
    hud->queue_free();
    frame();
    hud = new Hud();
    engine->tree().root()->add_child(hud);
    frame();
    frame();
    EXPECT_FALSE(kept_dialog());

    // The next online start without offline play: no dialog.
    start(server->base_url());
    ASSERT_TRUE(run_until([&] { return game()->online; }));
    ASSERT_TRUE(settled());
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_FALSE(kept_dialog());
    EXPECT_TRUE(read("island.json") == offline_island);
}
