/*
 * Declares stateless actions and queries on plots: the state lives in the island and its
 * buildings, and the caller supplies the time.
 */
#pragma once
// Farm plots: planting, growing time and harvest.

#include "core/sim.hpp"

namespace tavu {

class Farming {
  public:
    static ActionResult plant(IslandState& s, const Defs& defs, int64_t uid,
                              const std::string& crop_id, int64_t now);
    static ActionResult harvest(IslandState& s, const Defs& defs, int64_t uid, int64_t now);
    static int64_t grow_time(const IslandState& s, const Defs& defs, const CropRow& crop);
    static bool crop_ready(const Building& b, int64_t now);
    // Zero for an empty plot as well as a ripe one; `crop_ready` tells them apart.
    static int64_t seconds_left(const Building& b, int64_t now);
    static double progress(const Building& b, const Defs& defs, int64_t now);
};

}  // namespace tavu
