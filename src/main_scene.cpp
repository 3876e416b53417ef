/*
 * Joins the world view, the HUD and the tutorial into the main scene. The constructor makes the
 * first two, and _ready then wires their signals to each other and to the services. Taps and
 * confirmed placements travel from the world to the HUD or to the game, while a placement request
 * travels from the HUD back to the world. The world and the services may be absent, so they are
 * tested before use.
 */
#include "main_scene.hpp"

#include <limits>

#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "engine/scene_tree.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/hud.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

void Main::register_scene() {
    SceneTree::register_scene(SCENE, [] { return new Main(); });
}

Main::Main() : Node("Main") {
    // Without a factory set in HudWorld::make there is no world, and the scene runs with the HUD
    // alone.
    if (HudWorld::make) _world = HudWorld::make(this);
    _hud = new Hud();
    add_child(_hud);
}

void Main::_ready() {
    SceneTree* t = tree();
    Game* game = t->service_as<Game>("Game");
    // Without a Game service the preferences and the tutorial are still allowed to save.
    const bool persist = !game || game->persist;
    UserPrefs::persist = persist;
    Tutorial::persist = persist;
    UserPrefs::apply_all(Hud::THEME().get());
    if (Net* net = t->service_as<Net>("Net")) {
        connect(net, &Net::logged_in, this,
                [](const Json& account) { UserPrefs::on_logged_in(account); });
        // A login completed before this scene was ready sent its signal too early for the
        // connection above, so it is handled here.
        if (net->is_logged_in()) UserPrefs::on_logged_in(net->account);
    }
    _hud->world = _world;
    connect(_hud, &Hud::tutorial_requested, this, [this] { _start_tutorial(true); });
    if (Tutorial::should_run()) _start_tutorial(options::user_args().contains("--tutorial"));
    if (HudWorld* w = _world.data()) {
        connect(w, &HudWorld::cell_tapped, this, [this](Cell cell, QPointF at) {
            if (!_hud->blocks_world_input()) _hud->show_for_cell(cell, at);
        });
        connect(w, &HudWorld::placement_confirmed, this, [this](const QString& def_id, Cell cell) {
            Game* g = tree() ? tree()->service_as<Game>("Game") : nullptr;
            if (!g) return;
            const Json build{
                {"t", "build"}, {"def", def_id.toStdString()}, {"x", cell.x}, {"y", cell.y}};
            // A refused build leaves the placement open and shows no success message, so the
            // player can try another cell.
            if (!g->act_at(cell, build).ok) return;
            if (HudWorld* view = _world.data()) view->cancel_placement(false);
            Toast::show_text(UiText::t("build.placed"));
        });
        connect(w, &HudWorld::placement_cancelled, this,
                [] { Toast::show_text(UiText::t("build.cancelled")); });
    }
    connect(_hud, &Hud::placement_requested, this, [this](const QString& def_id) {
        _hud->close_popups();
        if (HudWorld* view = _world.data()) view->begin_placement(def_id);
    });
    if (ExpClient* exp = t->service_as<ExpClient>("ExpClient")) {
        connect(exp, &ExpClient::error, this, [](const QString& code, const QString&) {
            // For the code "full" the key is "err.exp.full"; if that has no translation, the
            // general text for "full" is shown.
            const QString key = "err.exp." + code;
            Toast::error(Locale::has_translation(key) ? UiText::t(key) : UiText::err_text(code));
        });
    }
    if (options::user_args().contains("--demo-gather")) {
        connect(t->create_timer(1.0), &SceneTreeTimer::timeout, this, [this] { _demo_gather(); });
    }
}

// Replaces a running tutorial, so asking again never leaves two on screen.
void Main::_start_tutorial(bool forced) {
    if (Tutorial* old = _tutorial.data()) {
        // Freed at the end of the frame; until then it must neither show nor advance.
        old->root()->set_visible(false);
        old->queue_free();
    }
    auto* t = new Tutorial();
    t->setup(_world.data(), _hud, forced);
    _tutorial = t;
    add_child(t);
}

// Compares squared distances, which order the nodes as real ones would: with the start at (10,
// 10), a node at (13, 14) scores 25 and beats one at (10, 16) with 36. Answers (-1, -1) when no
// node is ready on unlocked land.
Cell Main::demo_gather_cell(const IslandState& s, int64_t now) {
    const PointF centre = IslandGen::start_center();
    double best = std::numeric_limits<double>::infinity();
    Cell pick{-1, -1};
    for (const auto& [index, node] : s.nodes) {
        const Cell c = s.cell_of(index);
        if (!s.is_land(c.x, c.y) || !s.is_unlocked(c.x, c.y) || !Sim::node_ready(&node, now))
            continue;
        const double dx = c.x - double{centre.x};
        const double dy = c.y - double{centre.y};
        const double d = dx * dx + dy * dy;
        // A tie keeps the node met first.
        if (d < best) {
            best = d;
            pick = c;
        }
    }
    return pick;
}

void Main::_demo_gather() {
    Game* g = tree() ? tree()->service_as<Game>("Game") : nullptr;
    if (!g || !g->island) return;
    const Cell c = demo_gather_cell(*g->island, g->now());
    if (c.x < 0) return;
    // Said once the gather has landed, so scripted runs know when to close.
    const int64_t xp_before = g->island->xp;
    // Deleting this object ends the connection, and as a child of the scene it also goes when the
    // scene does. The connection is made before act_at, so a change announced during that call is
    // not missed.
    auto* once = new QObject(this);
    connect(g, &Game::state_changed, once, [g, once, xp_before] {
        // Changes that bring no experience are not the gather, so the wait goes on.
        if (!g->island || g->island->xp <= xp_before) return;
        qInfo("demo gather: gathered");
        once->deleteLater();
    });
    g->act_at(c, Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}});
}

}  // namespace tavu
