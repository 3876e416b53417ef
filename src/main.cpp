// The game: a window showing the engine's scene tree.
#include "core/island_gen.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "services/exp_client.hpp"
#include "services/files.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "services/platform.hpp"
#include "ui/kit/theme_builder.hpp"
#include "ui/kit_demo.hpp"
#include "world/world_scenes.hpp"

#include <QGuiApplication>

#include <limits>

namespace {

// Stands in for the home scene until it exists: the theme's card over the sea.
class PlaceholderMain : public tavu::Control {
  public:
    PlaceholderMain() : tavu::Control("Main") {
        using namespace tavu;
        set_anchors_preset(LayoutPreset::FullRect);
        mouse_filter = MouseFilter::Ignore;
        if (ThemeRef theme = ThemeBuilder::load()) {
            ThemeBuilder::add_runtime_fallbacks(theme);
            set_theme(theme);
        }
        auto* sea = new ColorRect(Color::rgb(0x5EC4D8), "Sea");
        sea->set_anchors_preset(LayoutPreset::FullRect);
        sea->mouse_filter = MouseFilter::Ignore;
        add_child(sea);
        auto* center = new CenterContainer("Center");
        center->set_anchors_preset(LayoutPreset::FullRect);
        add_child(center);
        auto* card = new PanelContainer("Card");
        card->set_theme_type_variation("DialogCardPanel");
        center->add_child(card);
        auto* col = new VBoxContainer("Column");
        card->add_child(col);
        auto* title = new Label("Tavu");
        title->set_theme_type_variation("BigLabel");
        title->horizontal_alignment = HAlign::Center;
        col->add_child(title);
        auto* button = new Button("Play");
        button->set_theme_type_variation("PrimaryButton");
        button->set_custom_minimum_size(QSizeF(260, 64));
        col->add_child(button);
    }

    void _ready() override {
        if (tavu::options::user_args().contains("--demo-gather") && tree()) {
            connect(tree()->create_timer(1.0), &tavu::SceneTreeTimer::timeout, this,
                    [this] { demo_gather(); });
        }
    }

  private:
    // Gathers the ready node on open land nearest the island's start.
    void demo_gather() {
        using namespace tavu;
        auto* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
        if (!game || !game->island) return;
        const IslandState& s = *game->island;
        const PointF centre = IslandGen::start_center();
        const int64_t now = game->now();
        double best = std::numeric_limits<double>::infinity();
        Cell pick{-1, -1};
        for (const auto& [cell, node] : s.nodes) {
            const auto x = static_cast<int>(cell % s.size.w);
            const auto y = static_cast<int>(cell / s.size.w);
            if (!s.is_land(x, y) || !s.is_unlocked(x, y) || !Sim::node_ready(&node, now)) continue;
            const double dx = x - double{centre.x};
            const double dy = y - double{centre.y};
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                pick = Cell{x, y};
            }
        }
        if (pick.x < 0) return;
        game->act_at(pick, Json{{"t", "gather"}, {"x", pick.x}, {"y", pick.y}});
    }
};

}  // namespace

int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    tavu::SceneTree::register_scene("scenes/Main", [] { return new PlaceholderMain(); });
    // Developer scenes, started with --scene=NAME: one registration call per floor.
    tavu::KitDemo::register_scene();
    tavu::register_world_scenes();
    // The session's services, in the order they must exist: Net before the session, the
    // session (and the expedition client) before Platform, which hooks into them.
    tavu::SceneTree::declare_service("Locale", [] { return new tavu::Locale(); });
    tavu::SceneTree::declare_service("Net", [] { return new tavu::Net(); });
    tavu::SceneTree::declare_service("Game", [] { return new tavu::Game(); });
    tavu::SceneTree::declare_service("ExpClient", [] { return new tavu::ExpClient(); });
    tavu::SceneTree::declare_service("Platform", [] { return new tavu::Platform(); });
    tavu::Engine::Options opts;
    opts.main_scene = "scenes/Main";
#ifdef TAVU_EDITOR
    const std::optional<QString> scene =
        tavu::DevScenes::choose(tavu::Engine::user_args(), opts.main_scene);
    if (!scene) return 1;
    opts.main_scene = *scene;
    tavu::options::add_implied(tavu::DevScenes::implied_options(*scene));
#endif
    // A game that writes the user folder holds its lock for the whole run: a second game on it
    // would mix its writes into the first one's files. A run that saves nothing
    // ("--no-save", given or implied by a developer scene) needs none.
    if (!tavu::options::user_args().contains("--no-save")) {
        const tavu::files::LockResult lock = tavu::files::lock_user_dir();
        if (lock == tavu::files::LockResult::Busy) {
            qCritical("Tavu is already running with the user folder %s",
                      qUtf8Printable(tavu::files::user_dir()));
            return 1;
        }
        if (lock == tavu::files::LockResult::Failed) {
            qCritical("Tavu cannot lock the user folder %s; nothing will be saved",
                      qUtf8Printable(tavu::files::user_dir()));
        }
    }
    tavu::Engine engine(opts);
    engine.start();
    return engine.exec();
}
