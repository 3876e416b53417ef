#pragma once
// A drawing node whose picture comes from its owner: for layered drawings where a part must sit
// under or over the owner's other children.

#include "engine/canvas_item.hpp"

#include <functional>

namespace tavu {

class DrawFn : public Node2D {
  public:
    explicit DrawFn(const QString& name = {}) : Node2D(name) {}
    std::function<void(DrawFn&)> fn;
    void _draw() override {
        if (fn) fn(*this);
    }
};

}  // namespace tavu
