/*
 * Offers static functions that keep their state in the IslandState passed in; a caller either lets
 * tick catch up with a given time or pairs due_at with step.
 */
#pragma once
// Storms: planned at random intervals, forecast ahead, prepared for, and struck.

#include "core/hazard_index.hpp"
#include "core/sim.hpp"

namespace tavu {

class Storm {
  public:
    static void ensure(IslandState& s, const Defs& defs, int64_t now);
    // Means something only once ensure has planned a storm, as the empty flag is not looked at.
    static int64_t due_at(const IslandState& s) { return s.storm.next_at; }
    static Json step(IslandState& s, const Defs& defs);
    // Takes a shared index for a run of steps; the overload above builds its own.
    static Json step(IslandState& s, const Defs& defs, HazardIndex& index);
    static void schedule_next(IslandState& s, const Defs& defs, int64_t from);
    static Json hit(IslandState& s, const Defs& defs, int64_t at);
    static Json hit(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index);
    static bool warning_active(const IslandState& s, int64_t now);
    static int64_t seconds_until(const IslandState& s, int64_t now);
    static ActionResult prepare(IslandState& s, const Defs& defs, int64_t now);
    static ActionResult repair(IslandState& s, const Defs& defs, int64_t uid, int64_t now);
    static Json tick(IslandState& s, const Defs& defs, int64_t now);
};

}  // namespace tavu
