// The game: a window showing the engine's scene tree.
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "ui/kit/theme_builder.hpp"

#include <QGuiApplication>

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
};

}  // namespace

int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    tavu::SceneTree::register_scene("scenes/Main", [] { return new PlaceholderMain(); });
    // The session's services, in the order they must exist: Net before the session and the
    // expedition client, both of those before the portal.
    tavu::SceneTree::declare_service("Locale", [] { return new tavu::Locale(); });
    tavu::SceneTree::declare_service("Net", [] { return new tavu::Net(); });
    tavu::SceneTree::declare_service("Game", [] { return new tavu::Game(); });
    tavu::SceneTree::declare_service("ExpClient", [] { return new tavu::ExpClient(); });
    tavu::Engine::Options opts;
    opts.main_scene = "scenes/Main";
    tavu::Engine engine(opts);
    engine.start();
    return engine.exec();
}
