#pragma once
// Floods: from an island level on, the sea rises over low land, except where sea walls and
// pumps guard, and recedes after a while leaving debris.

#include "core/hazard_index.hpp"
#include "core/sim.hpp"

namespace tavu {

class Flood {
  public:
    static bool unlocked(const IslandState& s, const Defs& defs);
    static void ensure(IslandState& s, const Defs& defs, int64_t now);
    static int64_t due_at(const IslandState& s, const Defs& defs);
    static Json step(IslandState& s, const Defs& defs);
    static Json step(IslandState& s, const Defs& defs, HazardIndex& index);
    static void schedule_next(IslandState& s, const Defs& defs, int64_t from);
    static int64_t rise_for(const IslandState& s, const Defs& defs);
    static bool warning_active(const IslandState& s, int64_t now);
    static int64_t seconds_until(const IslandState& s, int64_t now);
    static std::vector<int64_t> flood_cells(const IslandState& s, const Defs& defs, int64_t rise,
                                            int64_t at);
    static Json start(IslandState& s, const Defs& defs, int64_t at);
    static Json start(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index);
    static Json finish(IslandState& s, const Defs& defs, int64_t at);
    static Json finish(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index);
    static Json tick(IslandState& s, const Defs& defs, int64_t now);
};

}  // namespace tavu
