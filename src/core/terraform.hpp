#pragma once
// Reshaping the ground one cell at a time: raise, lower and repaint.

#include "core/sim.hpp"

namespace tavu {

class Terraform {
  public:
    static const OrderedMap<uint8_t>& MATERIALS();

    static ActionResult terraform(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                                  const std::string& op, int64_t now);
    static ActionResult paint(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                              const std::string& material, int64_t now);
    static bool _touches_land(const IslandState& s, int64_t x, int64_t y);
};

}  // namespace tavu
