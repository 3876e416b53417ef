#pragma once
// The game's day clock, counted from the island's creation, and the torch rule at night.

#include "core/sim.hpp"

namespace tavu {

class Daylight {
  public:
    static int64_t day_seconds(const Defs& defs);
    static int64_t second_of_day(const IslandState& s, const Defs& defs, int64_t now);
    static bool is_night(const IslandState& s, const Defs& defs, int64_t now);
    static int64_t seconds_until_day(const IslandState& s, const Defs& defs, int64_t now);
    static int64_t seconds_until_night(const IslandState& s, const Defs& defs, int64_t now);
    static bool torch_rule_active(const IslandState& s, const Defs& defs);
    static bool has_torch(const IslandState& s, const Defs& defs);
    static bool needs_torch(const IslandState& s, const Defs& defs, int64_t now);
};

}  // namespace tavu
