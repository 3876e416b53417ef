#pragma once
// Goods that arrive from outside the island wait at the dock for a while.

#include "core/sim.hpp"

namespace tavu {

class Dock {
  public:
    static void add(IslandState& s, const Defs& defs, const Amounts& items, int64_t now);
    static Json tick(IslandState& s, int64_t now);
    static ActionResult collect(IslandState& s, const Defs& defs, int64_t index, int64_t now);
};

}  // namespace tavu
