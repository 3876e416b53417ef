#pragma once
// The parrot's round badge beside the tutorial's speech bubble: a shadowed white disc with a
// sky-blue face and a soft highlight, the parrot drawn over it. Takes no input.

#include "engine/control.hpp"

namespace tavu {

class ParrotAvatar : public Control {
    Q_OBJECT
  public:
    static constexpr double SIZE = 118;

    ParrotAvatar();
    void _draw() override;
};

}  // namespace tavu
