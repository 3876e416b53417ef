#pragma once
// Recipe queues of production buildings: paid when queued, run one after another, collected
// from the front.

#include "core/sim.hpp"

namespace tavu {

struct QueueView {
    std::string recipe;
    std::string state;  // "done", "running" or "waiting"
    int64_t seconds_left = 0;
};

class Production {
  public:
    static ActionResult enqueue(IslandState& s, const Defs& defs, int64_t uid,
                                const std::string& recipe_id, int64_t now);
    static ActionResult collect(IslandState& s, const Defs& defs, int64_t uid, int64_t now);
    static bool is_finished(const Building& b, const QueueEntry& e, int64_t now);
    static int64_t finished_count(const Building& b, int64_t now);
    static int64_t time_left(const Building& b, int64_t now);
    static std::vector<QueueView> queue_view(const Building& b, int64_t now);
    static void shift_queue(Building& b, int64_t since, int64_t delta);
};

}  // namespace tavu
