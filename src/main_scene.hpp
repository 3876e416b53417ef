#pragma once
// The root of the home scene "scenes/Main": it joins the island view to the HUD, loads the
// preferences, starts the first-run tour, turns placements into build actions and expedition
// errors into toasts. Each entry of the scene (at start, after an expedition, after a visit)
// makes a fresh Main and HUD; the services survive.

#include "core/island_state.hpp"
#include "engine/node.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/hud_world.hpp"

namespace tavu {

class Hud;

class Main : public Node {
    Q_OBJECT
  public:
    static constexpr const char* SCENE = "scenes/Main";
    static void register_scene();

    Main();

    Hud* hud() const { return _hud; }
    HudWorld* world() const { return _world.data(); }
    // The running tour's overlay (a node named "Tutorial" under the scene's root), or none.
    Tutorial* tutorial() const { return _tutorial.data(); }
    // The demo gather's pick: the ready node on open land nearest the island's start.
    static Cell demo_gather_cell(const IslandState& s, int64_t now);

    void _ready() override;

  private:
    void _demo_gather();
    void _start_tutorial(bool forced);

    Ref<HudWorld> _world;
    Hud* _hud = nullptr;
    Ref<Tutorial> _tutorial;
};

}  // namespace tavu
