#pragma once
// The guided first tour of the home island, an overlay above the HUD; and, for the HUD's
// one-time flood tip, whether that tip was shown (in this run, and in tutorial_tips.json).
// The class-level record works without an overlay.

#include <QString>

#include "engine/canvas_item.hpp"

namespace tavu {

class Tutorial : public CanvasLayer {
    Q_OBJECT
  public:
    static constexpr int LAYER = 12;
    static constexpr const char* TIPS_PATH = "tutorial_tips.json";

    // Whether the tutorial's files are written; the home scene copies the session's switch.
    static inline bool persist = true;

    Tutorial();

    static QString tips_path();
    static bool flood_tip_seen();
    static void mark_flood_tip_seen();
    // Forgets the tips remembered in this run, as at a new start (tests).
    static void reset_run();

  private:
    static inline bool _flood_seen_run = false;
};

}  // namespace tavu
