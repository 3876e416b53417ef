/*
 * Reaches the running game and its data through the main scene tree, filters and hashes names, and
 * sets up small helper controls. The lookups give null when the tree or the game is missing, so
 * callers test the result; what they return still belongs to the game.
 */
#include "ui/kit/kit_util.hpp"

#include <QPointer>

#include "engine/control.hpp"
#include "engine/scene_tree.hpp"
#include "services/game.hpp"

namespace tavu::kit {

Game* game() {
    SceneTree* tree = SceneTree::main();
    return tree ? tree->service_as<Game>("Game") : nullptr;
}

const IslandState* island() {
    Game* g = game();
    return g ? g->island.get() : nullptr;
}

const Defs* defs() {
    Game* g = game();
    return g ? g->defs.get() : nullptr;
}

bool is_safe_name(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Dots, slashes and capitals fail here, so a name like "../a" cannot lead out of a folder.
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')) return false;
    }
    return true;
}

std::uint32_t stable_hash(const QString& text) {
    std::uint32_t h = 2166136261u;
    for (char c : text.toUtf8()) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed, and
        // hashes would differ between platforms.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

Json to_dict(const Amounts& amounts) {
    Json d = Json::object();
    for (const auto& [id, n] : amounts)
        d[id] = n;
    return d;
}

void refit_on_theme(Control* control, std::function<void()> fit) {
    // Both closures share this flag, so several changes before the deferred call lead to one fit.
    auto pending = std::make_shared<bool>(false);
    QObject::connect(control, &Control::theme_changed, control,
                     [control, pending, fit = std::move(fit)] {
                         if (*pending) return;
                         *pending = true;
                         control->call_deferred([pending, fit] {
                             *pending = false;
                             fit();
                         });
                     });
}

void shield_input(Control* host) {
    auto* shield = new Control("Shield");
    shield->set_anchors_preset(LayoutPreset::FullRect);
    shield->mouse_filter = MouseFilter::Stop;
    host->add_child(shield);
    shield->set_size(host->size());  // a tap before the next layout is caught too
}

Control* add_layer(Control* parent, const QString& name) {
    auto* c = new Control(name);
    c->set_anchors_preset(LayoutPreset::FullRect);
    c->mouse_filter = MouseFilter::Ignore;
    parent->add_child(c);
    return c;
}

}  // namespace tavu::kit
