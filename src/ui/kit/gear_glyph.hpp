#pragma once
// A drawn gear that fills its parent.

#include "engine/control.hpp"

namespace tavu {

class GearGlyph : public Control {
    Q_OBJECT
  public:
    GearGlyph();
    Color ink = Color::rgb(0x4A3320);
    void _draw() override;
};

}  // namespace tavu
