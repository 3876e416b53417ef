#pragma once
// Tide windows open at fixed times of every real day, shifted per island; each tide pool can
// be gathered once per window.

#include "core/sim.hpp"

namespace tavu {

struct TideWindow {
    int64_t id = 0;
    int64_t start = 0;
    int64_t end = 0;
    bool active = false;
    int64_t next_start = 0;
};

class Tide {
  public:
    static constexpr int64_t DAY = 86400;

    static int64_t period(const Defs& defs);
    static int64_t length(const Defs& defs);
    static int64_t offset(const IslandState& s, const Defs& defs);
    static TideWindow window(const IslandState& s, const Defs& defs, int64_t now);
    static bool is_active(const IslandState& s, const Defs& defs, int64_t now);
    static bool pool_open(const IslandState& s, const Defs& defs, int64_t cell, int64_t now);
    static ActionResult gather(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now);
};

}  // namespace tavu
