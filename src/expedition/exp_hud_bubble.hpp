#pragma once
// The speech-bubble menu of the expedition HUD's cell and player menus: a bubble panel whose
// tail points at the touched place, above or below it.

#include "engine/containers.hpp"

namespace tavu {

class ExpHudBubble : public PanelContainer {
    Q_OBJECT
  public:
    ExpHudBubble();
    double tail_x = 0;
    bool below = false;
    void _draw() override;
};

}  // namespace tavu
