#pragma once
// The order board: slots holding an order for items the player can obtain, or a wait.

#include "core/sim.hpp"

namespace tavu {

struct SlotState {
    std::string state;  // "active" or "waiting"
    const OrderSlot* order = nullptr;
    int64_t seconds_left = 0;
};

class Orders {
  public:
    static constexpr int64_t WAIT_AFTER_DELIVER = 60;
    static constexpr int64_t MAX_PER_ITEM = 99;

    static int64_t slot_count(const Defs& defs) { return defs.balance.orders.slot_count; }
    static bool is_active(const OrderSlot& o) { return o.active; }
    static Json tick(IslandState& s, const Defs& defs, int64_t now);
    // A new active order; draws from the island's generator. The pool must not be empty.
    static OrderSlot generate(IslandState& s, const Defs& defs);
    static std::vector<std::string> obtainable_items(const IslandState& s, const Defs& defs);
    static ActionResult deliver(IslandState& s, const Defs& defs, int64_t slot, int64_t now);
    static ActionResult discard(IslandState& s, const Defs& defs, int64_t slot, int64_t now);
    static SlotState slot_state(const IslandState& s, int64_t slot, int64_t now);
};

}  // namespace tavu
