#pragma once
// The tutorial's speech card body: the kit's speech panel with a small tail on its left edge
// pointing at the parrot. The only part of the tutorial that takes pointer input.

#include "engine/containers.hpp"

namespace tavu {

class SpeechBubble : public PanelContainer {
    Q_OBJECT
  public:
    static constexpr Color RIM = Color::rgb(0xE8D9BF);

    SpeechBubble();
    void _draw() override;
};

}  // namespace tavu
