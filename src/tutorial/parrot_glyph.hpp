#pragma once
// The tour guide's parrot on its perch, drawn in its own rectangle; the tutorial's badge and
// the HUD's flood tip show it.

#include "engine/control.hpp"

namespace tavu {

class ParrotGlyph : public Control {
    Q_OBJECT
  public:
    ParrotGlyph();
    void _draw() override;
};

}  // namespace tavu
