#pragma once
// The home scene's root until the home screen exists: the player's island in an island view.
// A tap on a cell holding a resource node gathers it (the avatar walks there first); any other
// tap only walks. "--demo-gather" gathers the ready node nearest the start a second in.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

namespace tavu {

class IslandView;

class StandInMain : public Node2D {
    Q_OBJECT
  public:
    StandInMain();

    IslandView* view() const { return _view; }
    // Gathers the ready node on open land nearest the island's start.
    void demo_gather();

    void _ready() override;

  private:
    void _on_tap(Cell cell);
    IslandView* _view = nullptr;
};

}  // namespace tavu
