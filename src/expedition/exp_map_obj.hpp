#pragma once
// One thing standing on the expedition map, as the map view's factory makes it: a holder that
// sorts among the map's rows, its body raised onto the ground, and the drawing (a sprite, else
// a placeholder figure) that later steps shift, mirror and tint.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <string>

namespace tavu {

// The figure drawn where art is missing.
struct ExpPlaceholder {
    QString kind = "ball";
    Color color = Color::white();
    double w = 30;
    double h = 40;
};

class ExpMapObj : public Node2D {
  public:
    explicit ExpMapObj(const QString& name = {}) : Node2D(name) {}
    Node2D* body = nullptr;
    Node2D* drawing = nullptr;
    std::string sprite_id;  // "" for a placeholder
    Cell cell;
};

}  // namespace tavu
