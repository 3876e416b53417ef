#pragma once
// The screen margins every screen keeps free for notches and rounded corners: at least 16 on
// each side, the display's own safe area on phones, or the "--safe-area=" override.

#include <optional>

namespace tavu {

class Control;

class SafeArea {
  public:
    static constexpr double MIN = 16.0;

    struct Margins {
        double left = MIN, top = MIN, right = MIN, bottom = MIN;
    };

    static Margins margins();
    // Fills the parent inside the margins, again whenever the display changes size.
    static void fit(Control* control);
    // Forgets the run's reading of the override (tests).
    static void reset();
};

}  // namespace tavu
