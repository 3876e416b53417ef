/*
 * Declares stateless rules for construction, regions and storage: each method works on the
 * IslandState it is given and takes the current time from the caller. Methods returning
 * ActionResult change the state when they succeed, while the others only answer questions and can
 * be called freely to preview an action.
 */
#pragma once
// Construction (placing, pausing and resuming sites), region unlocks and storage upgrades.

#include "core/sim.hpp"

namespace tavu {

class Build {
  public:
    static ActionResult build(IslandState& s, const Defs& defs, const std::string& def_id,
                              int64_t x, int64_t y, int64_t now);
    // "" when the building may stand there, else the error code.
    static std::string can_place(const IslandState& s, const Defs& defs, const std::string& def_id,
                                 int64_t x, int64_t y);
    // False for a paused site, even when its old ready_at has passed.
    static bool is_complete(const Building& b, int64_t now);
    static bool is_paused(const Building& b) { return b.pause.has_value(); }
    // Seconds left, never negative for a running site; while paused, the remainder saved by
    // site_pause.
    static int64_t build_eta(const Building& b, int64_t now);
    static ActionResult site_pause(IslandState& s, const Defs& defs, int64_t uid, int64_t now);
    static ActionResult site_resume(IslandState& s, const Defs& defs, int64_t uid, int64_t now);
    static ActionResult unlock_region(IslandState& s, const Defs& defs, int64_t region,
                                      int64_t now);
    static Amounts region_cost(const IslandState& s, int64_t region);
    static bool region_unlockable(const IslandState& s, int64_t region);
    static ActionResult upgrade_storage(IslandState& s, const Defs& defs, const std::string& kind,
                                        int64_t now);
    static Amounts storage_upgrade_cost(const IslandState& s, const Defs& defs,
                                        std::string_view kind);
    static bool has_storage_building(const IslandState& s, std::string_view kind, int64_t now);
};

}  // namespace tavu
