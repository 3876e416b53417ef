#pragma once
// The vegetation harness, `tavu --scene=VegetationDemo --no-save`: the island view over a small
// prepared plateau of four trees and eight crop plots (four growing, four ripe), for looking at
// vegetation. It replaces the session's unsaved island with the plateau.

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <QStringList>

namespace tavu {

class IslandView;

class VegetationDemo : public Node2D {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "VegetationDemo";
    static constexpr std::int64_t SEED = 42;

    explicit VegetationDemo(const QStringList& args = {});

    // The plateau on a new island of seed 42 made at `now`.
    static IslandState plateau(const Defs& defs, std::int64_t now);

    IslandView* view() const { return _view; }
    void _ready() override;

  private:
    QStringList _args;
    IslandView* _view = nullptr;
};

}  // namespace tavu
