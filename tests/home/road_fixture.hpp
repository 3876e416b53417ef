#pragma once
// The game as the program starts it (its services, "scenes/Main" with the island view and the
// HUD) in a user folder of its own, on a frame clock and a session clock the test drives, and
// played only through input: taps at the screen points of controls found in the tree and of
// cells, drags of the camera, the cancel key. Each step of the main road is one operation;
// the legs of the road are the tests.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "core/build.hpp"
#include "core/defs.hpp"
#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "main_scene.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "startup.hpp"
#include "support/devserver_harness.hpp"
#include "toast_texts.hpp"
#include "tutorial/speech_bubble.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/build_menu.hpp"
#include "ui/cell_popup.hpp"
#include "ui/dock_panel.hpp"
#include "ui/hud.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_panel.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/orders_panel.hpp"
#include "ui/production_panel.hpp"
#include "ui/settings_panel.hpp"
#include "ui/terrain_bar.hpp"
#include "ui/tool_chip.hpp"
#include "ui/top_bar.hpp"
#include "ui/user_prefs.hpp"
#include "world/island_view.hpp"

inline std::ostream& operator<<(std::ostream& o, const QString& s) {
    return o << s.toStdString();
}

namespace tavu::test {

class RoadTest : public ::testing::Test {
  protected:
    static constexpr int64_t T0 = 1'700'000'000;
    static constexpr int64_t SEED = 7;
    // The device id the online legs log in with; a credential, so never printed.
    static constexpr const char* DEVICE = "0d0e0a0d0b0e0e0f0d0e0a0d0b0e0e0f";

    QTemporaryDir user;
    TestDevice device;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<devtest::DevServer> server;
    int64_t clock = T0;
    double _carry = 0;  // frame time not yet counted on the session clock
    bool _clock_held = false;

    void SetUp() override {
        ASSERT_TRUE(user.isValid());
        qputenv("TAVU_USER_DIR", user.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        Device::set_backend(&device);
        Game::system_clock = [this] { return clock; };
        Haptics::enabled = false;
    }

    void TearDown() override {
        stop();
        server.reset();
        Device::set_backend(nullptr);
        options::clear_override();
        SceneTree::clear_declared_services();
        HudWorld::make = nullptr;
        Game::system_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
        Haptics::enabled = true;
        Tutorial::reset_run();
        UserPrefs::reset();
    }

    // ---- The user folder and the prepared saves.

    QString user_file(const QString& name) const { return user.path() + "/" + name; }
    void write_user_file(const QString& name, const Json& d) {
        QFile f(user_file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(d.dump()));
    }
    Json read_user_file(const QString& name) const {
        QFile f(user_file(name));
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
    static std::shared_ptr<Defs> game_data() {
        return Defs::load_file(TAVU_SOURCE_DIR "/data/gamedata.json");
    }
    // The new island of SEED made at T0, with one section of fixtures/main_road.json laid
    // over its dictionary form, checked as the game reads a save.
    static Json prepared_island(const char* section) {
        QFile f(TAVU_SOURCE_DIR "/tests/home/fixtures/main_road.json");
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        const Json fixture = Json::parse(f.readAll().toStdString(), nullptr, false);
        const std::shared_ptr<Defs> defs = game_data();
        if (!fixture.contains(section) || !defs) return nullptr;
        Json d = IslandGen::generate(SEED, *defs, T0).to_dict();
        for (const auto& [key, value] : fixture[section].items())
            d[key] = value;
        if (!IslandState::from_dict(d, defs.get())) return nullptr;
        return d;
    }
    // The local save of a player who has played before: the island, the language, the tour
    // done (unless the leg follows the tour).
    void prepare_offline(const char* section, bool tour_done = true) {
        const Json island = prepared_island(section);
        ASSERT_FALSE(island.is_null());
        write_user_file("island.json", island);
        write_user_file("settings.json", Json{{"lang", "en"}});
        if (tour_done) write_user_file("tutorial.json", Json{{"done", true}});
    }
    // The same island stored on the development server for this device's account, whose
    // clock stands at the session clock from now on.
    void prepare_online(const char* section) {
        server = std::make_unique<devtest::DevServer>();
        ASSERT_TRUE(server->ok());
        ASSERT_TRUE(server->set_clock(clock, true));
        const devtest::Login login = server->login(DEVICE);
        ASSERT_TRUE(login.ok);
        account_id = login.account_id;
        const Json island = prepared_island(section);
        ASSERT_FALSE(island.is_null());
        ASSERT_GT(server->set_island(account_id, island), 0);
        write_user_file("net.json", Json{{"device_id", DEVICE}});
        write_user_file("settings.json", Json{{"lang", "en"}});
        write_user_file("tutorial.json", Json{{"done", true}});
    }
    int64_t account_id = 0;
    QStringList server_args() const {
        return {QString::fromStdString("--server=" + server->base_url())};
    }
    Json server_island() const { return server->island(account_id)["state"]; }

    // ---- The game.

    // What the program does before its window opens: the floors joined, the services, then
    // the main scene.
    void start(const QStringList& args = {"--offline"}) {
        stop();
        UserPrefs::reset();
        Tutorial::reset_run();
        SafeArea::reset();
        DebugShot::reset();
        options::override_for_tests(args + QStringList{"--no-update-check"});
        SceneTree::clear_declared_services();
        Startup::declare_services();
        Main::register_scene();
        Startup::join_floors();
        Engine::Options o;
        o.main_scene = Main::SCENE;
        engine = std::make_unique<Engine>(o);
        tree().start_services();
        tree().change_scene(o.main_scene);
        frame();
        frame();
    }
    // The game's window closes: the session saves, then the engine ends.
    void stop() {
        if (!engine) return;
        emit tree().close_requested();
        if (Toast* t = Toast::instance(); t && !t->parent()) delete t;
        engine.reset();
    }

    SceneTree& tree() { return engine->tree(); }
    Game* game() { return tree().service_as<Game>("Game"); }
    Main* home() { return qobject_cast<Main*>(tree().current_scene()); }
    Hud* hud() { return home() ? home()->hud() : nullptr; }
    IslandView* view() {
        auto* link = home() ? qobject_cast<IslandLink*>(home()->world()) : nullptr;
        return link ? link->view() : nullptr;
    }
    IslandState& island() { return *game()->island; }
    const Defs& defs() { return *game()->defs; }
    int64_t count(const std::string& item) { return Sim::count(island(), item); }

    // ---- Time.

    // One frame; every whole second of frame time moves the session clock (and the server's,
    // online) one second on.
    void frame(double dt = 1.0 / 30) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        tree().frame(dt);
        if (_clock_held) return;
        _carry += dt;
        while (_carry >= 1.0 - 1e-9) {
            _carry -= 1.0;
            ++clock;
            if (server) server->set_clock(clock, true);
        }
    }
    void run(double seconds, double dt = 1.0 / 30) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            frame(dt);
    }
    bool run_until(const std::function<bool()>& done, double seconds = 30, double dt = 1.0 / 30) {
        for (double t = 0; t < seconds; t += dt) {
            if (done()) return true;
            frame(dt);
        }
        return done();
    }
    // The player waits for something to be done: the same clocks in coarser frames.
    bool wait_until(const std::function<bool()>& done, double seconds) {
        return run_until(done, seconds, 0.25);
    }
    // Waits on the network with the clocks held, so that an answer finds the time at which
    // it was asked for; 30 s of real time at most.
    bool wait_for(const std::function<bool()>& done) {
        QElapsedTimer wall;
        wall.start();
        _clock_held = true;
        while (!done() && wall.elapsed() < 30000) {
            QEventLoop loop;
            QTimer::singleShot(4, &loop, &QEventLoop::quit);
            loop.exec();
            frame();
        }
        _clock_held = false;
        return done();
    }
    // Online, every action has reached the server and its island is adopted.
    bool settled() {
        return wait_for([&] { return game()->is_idle(); });
    }

    // ---- Input.

    QRectF screen() const {
        return QRectF(QPointF(0, 0), engine ? engine->tree().root()->visible_size()
                                            : QSizeF(device.screen));
    }
    void push(InputEvent ev) { tree().root()->push_input(ev); }
    void tap_at(const QPointF& at) {
        push(InputEvent::touch(at, true));
        push(InputEvent::touch(at, false));
        frame();
    }
    void cancel_key() {
        push(InputEvent::key_event(Qt::Key_Escape, true));
        push(InputEvent::key_event(Qt::Key_Escape, false));
        frame();
    }
    // A tap on a control the player can see and press: shown, enabled, on screen, and the
    // topmost control at its middle. Online, an adopted island can rebuild the panel under the
    // control while the frames before the tap run: the new build's control of the same place
    // (the same names from the panel down) takes the tap then.
    ::testing::AssertionResult press(Control* c) {
        if (!c) return ::testing::AssertionFailure() << "no such control";
        Node* top = c->parent();
        while (top && !qobject_cast<UiPanel*>(top) && top->parent())
            top = top->parent();
        QPointer<Node> panel(top);
        QStringList path;
        for (Node* n = c; n && n != top; n = n->parent())
            path.prepend(n->name());
        QPointer<Control> alive(c);
        auto again = [&]() -> Control* {
            if (alive) return alive.data();
            Node* n = panel.data();
            for (const QString& name : path)
                n = n ? n->find_child(name, false) : nullptr;
            alive = qobject_cast<Control*>(n);
            return alive.data();
        };
        frame();
        if (!(c = again())) return ::testing::AssertionFailure() << "the control went away";
        if (!c->is_visible_in_tree())
            return ::testing::AssertionFailure() << c->name() << " is hidden";
        if (auto* b = qobject_cast<Button*>(c); b && b->is_disabled())
            return ::testing::AssertionFailure() << c->name() << " is disabled";
        scroll_to(c);
        if (!(c = again())) return ::testing::AssertionFailure() << "the control went away";
        const QPointF at = c->global_rect().center();
        if (!screen().contains(at))
            return ::testing::AssertionFailure() << c->name() << " is off screen";
        Control* hit = tree().root()->gui_control_at(at);
        Node* n = hit;
        while (n && n != c)
            n = n->parent();
        if (!n) {
            return ::testing::AssertionFailure()
                   << c->name() << " is covered by " << (hit ? hit->name() : QString("nothing"));
        }
        tap_at(at);
        return ::testing::AssertionSuccess();
    }
    // A finger drag: down, moved by `by` in even steps, held still (no fling), up.
    void drag(QPointF from, QPointF by, int steps) {
        push(InputEvent::touch(from, true));
        frame();
        QPointF p = from;
        for (int i = 1; i <= steps; ++i) {
            const QPointF next = from + by * (double(i) / steps);
            push(InputEvent::drag(next, next - p));
            p = next;
            frame();
        }
        run(0.3);
        push(InputEvent::touch(p, false));
        run(0.3);
    }
    // A control in a scrolled strip, brought into the strip's view by dragging the strip.
    void scroll_to(Control* control) {
        QPointer<Control> c(control);
        ScrollContainer* strip = nullptr;
        for (Node* n = c->parent(); n && !strip; n = n->parent())
            strip = qobject_cast<ScrollContainer*>(n);
        for (int tries = 0; strip && c && tries < 6; ++tries) {
            const QRectF view = strip->global_rect().adjusted(20, 20, -20, -20);
            const QPointF at = c->global_rect().center();
            if (view.contains(at)) return;
            const QPointF d = view.center() - at;
            const QPointF step(std::clamp(d.x(), -view.width() / 2, view.width() / 2),
                               std::clamp(d.y(), -view.height() / 2, view.height() / 2));
            drag(view.center(), step, 8);
        }
    }
    // A drag on the island that brings a cell near a point of the screen.
    void bring_into_view(Cell c, QPointF spot) {
        for (int tries = 0; tries < 3; ++tries) {
            const QPointF at = view()->screen_of_cell(c);
            const QPointF d = spot - at;
            if (std::abs(d.x()) < 100 && std::abs(d.y()) < 60) return;
            // The finger goes down on open island, not on a card over it.
            QPointF from(640, 360);
            for (const QPointF p : {QPointF(640, 360), QPointF(640, 200), QPointF(400, 250),
                                    QPointF(880, 250), QPointF(640, 500)}) {
                if (!tree().root()->gui_control_at(p)) {
                    from = p;
                    break;
                }
            }
            drag(from, d, std::max(4, int(std::hypot(d.x(), d.y()) / 30)));
        }
    }
    // A tap on a cell of the island, brought into view first, in the middle of the screen or,
    // when a card or bubble lies over it there, where nothing does.
    void tap_cell(Cell c) {
        for (const QPointF spot :
             {QPointF(560, 330), QPointF(560, 200), QPointF(330, 260), QPointF(850, 260)}) {
            bring_into_view(c, spot);
            const QPointF at = view()->screen_of_cell(c);
            if (!tree().root()->gui_control_at(at)) {
                tap_at(at);
                return;
            }
        }
        ADD_FAILURE() << "cell " << c.x << "," << c.y << " is covered wherever it is";
    }
    // A tap on what the player sees of a node or building: the upper part of its picture (a
    // tree's leaves, not its base), brought into view first, where no card or bubble lies.
    void tap_object(Cell c) {
        auto try_tap = [&]() {
            const QRectF pic = view()->object_screen_rect(c);
            for (const double fy : {0.3, 0.4, 0.2}) {
                const QPointF at(pic.center().x(), pic.top() + fy * pic.height());
                if (pic.isEmpty() || !screen().contains(at) || tree().root()->gui_control_at(at))
                    continue;
                if (view()->tap_cell_at_screen(at) != c) continue;
                tap_at(at);
                return true;
            }
            return false;
        };
        // Where it stands, as the player sees it; else brought near the middle first.
        if (try_tap()) return;
        for (const QPointF spot :
             {QPointF(560, 380), QPointF(560, 250), QPointF(330, 300), QPointF(850, 300)}) {
            bring_into_view(c, spot);
            run(0.6);  // the camera and any tour card settle
            if (try_tap()) return;
        }
        ADD_FAILURE() << "the picture on " << c.x << "," << c.y << " is covered wherever it is";
    }
    RoundButton* bubble_action(const QString& caption) {
        for (RoundButton* b : all_of<RoundButton>(hud()->bubble()))
            if (b->caption == caption) return b;
        return nullptr;
    }
    // The sheet's panel, once the sheet has slid in.
    template <class P>
    P* sheet_panel() {
        run(0.4);
        return qobject_cast<P*>(hud()->modal());
    }
    // The card's OK on any dialog the road raised (a level-up, news), so the island takes
    // taps again.
    ::testing::AssertionResult dismiss_dialogs() {
        for (int i = 0; i < 4 && hud()->card(); ++i) {
            run(0.4);
            Button* ok = button_with(hud()->card(), UiText::t("ui.ok"));
            if (!ok) return ::testing::AssertionFailure() << "a card without OK";
            if (auto r = press(ok); !r) return r;
            run(0.4);
        }
        return ::testing::AssertionSuccess();
    }

    // ---- What the screen shows.

    // With TAVU_TEST_SHOTS naming a folder, the screen as the window would show it.
    void shot(const QString& name) {
        const QString dir = qEnvironmentVariable("TAVU_TEST_SHOTS");
        if (dir.isEmpty()) return;
        engine->render_screen_to_image(Color(0, 0, 0, 1)).save(dir + "/" + name + ".png");
    }

    template <class T>
    static std::vector<T*> all_of(Node* n) {
        std::vector<T*> out;
        if (!n) return out;
        std::function<void(Node*)> walk = [&](Node* x) {
            if (auto* t = qobject_cast<T*>(x); t && !x->is_queued_for_deletion()) out.push_back(t);
            for (Node* c : x->children())
                walk(c);
        };
        walk(n);
        return out;
    }
    template <class T = Control>
    static T* find(Node* root, const QString& name) {
        for (T* c : all_of<T>(root))
            if (c->name() == name) return c;
        return nullptr;
    }
    static Button* button_with(Node* root, const QString& text) {
        for (Button* b : all_of<Button>(root))
            if (b->text() == text && b->is_visible_in_tree()) return b;
        return nullptr;
    }
    // The texts of the labels and buttons shown under a node.
    static QStringList texts(Node* n) {
        QStringList out;
        for (Label* l : all_of<Label>(n))
            if (l->is_visible_in_tree()) out << l->text();
        for (Button* b : all_of<Button>(n))
            if (b->is_visible_in_tree() && !b->text().isEmpty()) out << b->text();
        return out;
    }
    static bool shows(Node* n, const QString& text) { return texts(n).contains(text); }
    static QStringList toasts() { return toast_texts(); }
    // The text a catalogue gives a key, read from the catalogue file itself.
    static QString catalogue_text(const QString& lang, const QString& key);

    // What the tour's card (the parrot with its speech bubble) must leave in sight, and what
    // its arrow must not cover, checked on the screen once the camera is at rest (it may be
    // gliding the target clear of the card).
    ::testing::AssertionResult tour_leaves_in_sight();

    // ---- Finding places on the island.

    Cell nearest(const std::function<bool(Cell)>& keep);
    Cell ready_tree();
    Cell empty_farm_plot();
    Cell place_for(const std::string& def);
    Cell raisable_cell();

    // ---- The steps of the main road; each leaves the HUD with nothing open.

    void enter_home();
    // A tree or plot of (-1, -1) is the nearest to the island's start.
    void gather_tree(Cell tree = {-1, -1});
    void plant_wheat(Cell plot = {-1, -1});
    void harvest_wheat();
    void build_workbench();
    void make_and_collect_planks();
    void deliver_order();
    void sell_from_inventory();
    void collect_dock_lot();
    void terraform_cell();
    void switch_settings(const QString& lang);

    Cell planted{-1, -1};
    int64_t workbench_uid = 0;
};

}  // namespace tavu::test
