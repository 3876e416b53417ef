#pragma once
// A scene tree with the session services on a small prepared island, a stand-in for the island
// view and for the expedition server, and the home HUD over them; the frame clock and the
// session clock are both driven by the test.

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "core/build.hpp"
#include "core/daylight.hpp"
#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "core/storm.hpp"
#include "core/tide.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "main_scene.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"
#include "toast_texts.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/cell_popup.hpp"
#include "ui/hud.hpp"
#include "ui/hud_demo.hpp"
#include "ui/hud_world.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

inline std::ostream& operator<<(std::ostream& o, const QString& s) {
    return o << s.toStdString();
}
inline void PrintTo(const QString& s, std::ostream* o) {
    *o << '"' << s.toStdString() << '"';
}

namespace tavu::test {

inline constexpr int64_t T0 = 1'700'000'000;

// The island view's surface as the HUD sees it: cells at fixed screen points, and a record of
// what was asked of it.
class FakeWorld : public HudWorld {
  public:
    FakeWorld() : HudWorld("FakeWorld") {}
    double zoom = 1.0;
    // Where cell (0, 0) stands on screen; others step 10 right and 5 down per cell.
    QPointF origin{300, 300};
    std::vector<Cell> highlighted;
    Color highlight_color;
    int highlight_calls = 0;
    int clears = 0;
    QString avatar;
    std::vector<Cell> focused;
    QString placing;
    int cancels = 0;

    QPointF screen_of_cell(Cell c) const override {
        return origin + QPointF(10.0 * c.x, 5.0 * c.y);
    }
    double camera_zoom() const override { return zoom; }
    void focus_cell(Cell c) override { focused.push_back(c); }
    void highlight_cells(const std::vector<Cell>& cells, const Color& color) override {
        highlighted = cells;
        highlight_color = color;
        ++highlight_calls;
    }
    void clear_highlight() override {
        highlighted.clear();
        ++clears;
    }
    void set_avatar(const QString& code) override { avatar = code; }
    void begin_placement(const QString& def) override { placing = def; }
    // The camera moves at once.
    void show_cell_at(Cell c, QPointF at) override { origin += at - screen_of_cell(c); }
    // The ground under any point, when a test gives one.
    Cell ground{-1, -1};
    Cell ground_cell_at(QPointF) const override { return ground; }
    void cancel_placement(bool) override {
        placing.clear();
        ++cancels;
    }
};

// The expedition client without a server: the test says whether it connects and when a party
// state arrives.
class FakeExp : public ExpClient {
  public:
    bool connects = true;
    int connect_frames = 0;
    // Frames after party_create until the party state arrives; -1 never.
    int party_after = 1;
    int creates = 0, joins = 0, connect_calls = 0;
    std::vector<int64_t> invited;

  private:
    int _left = -1;
    bool _watching = false;

  public:
    QCoro::Task<bool> ensure_connected() override {
        ++connect_calls;
        QPointer<FakeExp> self(this);
        for (int i = 0; i < connect_frames && self && tree(); ++i)
            co_await next_frame(tree());
        co_return self&& connects;
    }
    void party_create() override {
        ++creates;
        if (party_after < 0 || !tree()) return;
        _left = party_after;
        if (_watching) return;
        _watching = true;
        // The server's answer comes some frames later.
        connect(tree(), &SceneTree::process_frame, this, [this] {
            if (_left < 0) return;
            if (_left-- == 0)
                party = Json{{"leader", 1}, {"members", Json::array({Json{{"id", 1}}})}};
        });
    }
    void party_invite(int64_t id) override { invited.push_back(id); }
    void party_join(int64_t) override { ++joins; }
};

class HomeTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    TestDevice device;
    std::unique_ptr<Engine> engine;
    Control* scene = nullptr;
    FakeWorld* world = nullptr;
    FakeExp* exp = nullptr;
    Hud* hud = nullptr;
    int64_t clock = T0;

    virtual QStringList extra_args() const { return {}; }
    virtual bool with_hud() const { return true; }
    virtual Net* make_net() { return new Net(); }
    virtual Game* make_game() { return new Game(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        options::override_for_tests(
            QStringList{"--no-save", "--offline", "--seed=7", "--no-update-check"} + extra_args());
        Game::system_clock = [this] { return clock; };
        UserPrefs::reset();
        SafeArea::reset();
        DebugShot::reset();
        Tutorial::reset_run();
        Tutorial::persist = false;
        Haptics::enabled = false;
        Device::set_backend(&device);
        engine = std::make_unique<Engine>(Engine::Options{});
        tree().add_service("Locale", new Locale());
        Locale::set_catalogue_dir(QString(TAVU_SOURCE_DIR) + "/data/i18n");
        Locale::set_language("en");
        tree().add_service("Net", make_net());
        tree().add_service("Game", make_game());
        exp = new FakeExp();
        tree().add_service("ExpClient", exp);
        tree().add_service("Platform", new Platform());
        UiKit::reload_icons();
        ItemIcon::reload();
        scene = new Control("Scene");
        scene->set_anchors_preset(LayoutPreset::FullRect);
        scene->mouse_filter = MouseFilter::Ignore;
        tree().root()->add_child(scene);
        world = new FakeWorld();
        scene->add_child(world);
        frame();
        // The tests change the island and announce it themselves: no world tick runs.
        game()->set_process(false);
        if (with_hud()) make_hud();
    }

    void TearDown() override {
        // A toast shown in the last frame waits for the next to join the tree; there is none.
        if (Toast* t = Toast::instance(); t && !t->parent()) delete t;
        engine.reset();
        Device::set_backend(nullptr);
        options::clear_override();
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
        Haptics::enabled = true;
        Tutorial::persist = true;
        Tutorial::reset_run();
        UserPrefs::reset();
    }

    void make_hud() {
        hud = new Hud();
        hud->world = world;
        scene->add_child(hud);
        frame();
        frame();
    }

    SceneTree& tree() { return engine->tree(); }
    Game* game() { return tree().service_as<Game>("Game"); }
    Platform* platform() { return tree().service_as<Platform>("Platform"); }
    IslandState& island() { return *game()->island; }
    const Defs& defs() { return *game()->defs; }

    void frame(double dt = 1.0 / 60) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        tree().frame(dt);
    }
    void run(double seconds, double dt = 1.0 / 60) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            frame(dt);
    }
    void changed() {
        emit game()->state_changed();
        frame();
    }

    void push(InputEvent ev) { tree().root()->push_input(ev); }
    void tap(const QPointF& at) {
        push(InputEvent::touch(at, true));
        push(InputEvent::touch(at, false));
    }
    void tap(Control* c) { tap(c->global_rect().center()); }
    void escape() { push(InputEvent::key_event(Qt::Key_Escape, true)); }

    // A small island to route taps on: one production building, a farm plot, a barn, a
    // paused site, a damaged building and a tree, all in the start region.
    Cell free_cell(int w = 1, int h = 1, int skip = 0);
    // A free place where the rules let the building stand.
    Cell place_for(const std::string& def);
    int64_t add(const std::string& def, Cell at, int64_t ready_at = 0);
    Cell node_cell(const std::string& kind, bool land = true);
    Cell locked_land();

    // The toasts on screen, oldest first.
    static QStringList toasts();
    // Labels under a node, for checking what a panel shows.
    static QStringList texts(Node* n);
    static bool shows(Node* n, const QString& text) { return texts(n).contains(text); }
    template <class T>
    static std::vector<T*> all_of(Node* n) {
        std::vector<T*> out;
        std::function<void(Node*)> walk = [&](Node* x) {
            if (auto* t = qobject_cast<T*>(x)) out.push_back(t);
            for (Node* c : x->children())
                walk(c);
        };
        walk(n);
        return out;
    }
};

inline QStringList HomeTest::texts(Node* n) {
    QStringList out;
    for (Label* l : all_of<Label>(n)) {
        if (l->is_visible_in_tree() || !l->is_inside_tree()) out << l->text();
    }
    for (Button* b : all_of<Button>(n)) {
        if (!b->text().isEmpty()) out << b->text();
    }
    return out;
}

inline QStringList HomeTest::toasts() {
    return toast_texts();
}

inline Cell HomeTest::free_cell(int w, int h, int skip) {
    return HudDemo::free_spot(island(), defs(), w, h, skip);
}

inline Cell HomeTest::place_for(const std::string& def) {
    const BuildingRow* row = defs().building(def);
    for (int skip = 0;; ++skip) {
        const Cell c = free_cell(row->w, row->h, skip);
        if (c.x < 0 || Build::can_place(island(), defs(), def, c.x, c.y).empty()) return c;
    }
}

inline int64_t HomeTest::add(const std::string& def, Cell at, int64_t ready_at) {
    return HudDemo::put_building(island(), def, at, ready_at);
}

inline Cell HomeTest::node_cell(const std::string& kind, bool land) {
    const IslandState& s = island();
    for (const auto& [i, n] : s.nodes) {
        const Cell c = s.cell_of(i);
        if (n.k == kind && s.is_land(c.x, c.y) == land && (!land || s.is_unlocked(c.x, c.y)))
            return c;
    }
    return {-1, -1};
}

inline Cell HomeTest::locked_land() {
    const IslandState& s = island();
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        const Cell c = s.cell_of(i);
        if (s.is_land(c.x, c.y) && !s.is_unlocked(c.x, c.y)) return c;
    }
    return {-1, -1};
}

// The home scene entered as the game enters it, over the stand-in island view.
class HomeSceneTest : public HomeTest {
  protected:
    bool with_hud() const override { return false; }
    void SetUp() override {
        HomeTest::SetUp();
        Main::register_scene();
        HudWorld::make = [](Node* parent) {
            auto* w = new FakeWorld();
            parent->add_child(w);
            return w;
        };
    }
    void TearDown() override {
        HudWorld::make = nullptr;
        HomeTest::TearDown();
    }
    Main* enter() {
        tree().change_scene(Main::SCENE);
        frame();
        frame();
        return qobject_cast<Main*>(tree().current_scene());
    }
};

}  // namespace tavu::test
