/*
 * Runs a building's recipe queue from stored end times, with no per-second update: an entry's
 * state follows from comparing its end with the caller's time and the building's damaged_at.
 * enqueue takes the inputs and chains a new entry behind the last one, and collect pays out
 * finished entries from the front. Both rely on the queue staying in order of end time.
 */
#include "core/production.hpp"

#include "core/build.hpp"

namespace tavu {

namespace {

// The time an entry's countdown is measured against: a damaged building stands still.
int64_t reference_time(const Building& b, int64_t now) {
    return b.damaged_at > 0 ? std::min(now, b.damaged_at) : now;
}

// With damaged_at 100 and an end of 120, this stays at 20 however late `now` is.
int64_t entry_left(const Building& b, const QueueEntry& e, int64_t now) {
    return std::max<int64_t>(0, e.end - reference_time(b, now));
}

}  // namespace

bool Production::is_finished(const Building& b, const QueueEntry& e, int64_t now) {
    // An end that falls after the damage doesn't count, even once `now` has passed it. With
    // damaged_at 100 and `now` 200, an end of 90 is finished and an end of 120 is not.
    return e.end <= now && (b.damaged_at <= 0 || e.end <= b.damaged_at);
}

int64_t Production::finished_count(const Building& b, int64_t now) {
    int64_t n = 0;
    for (const QueueEntry& e : b.queue) {
        // Stops at the first unfinished entry, because collect can only take from the front.
        if (!is_finished(b, e, now)) break;
        ++n;
    }
    return n;
}

int64_t Production::time_left(const Building& b, int64_t now) {
    for (const QueueEntry& e : b.queue) {
        if (!is_finished(b, e, now)) return entry_left(b, e, now);
    }
    return 0;
}

std::vector<QueueView> Production::queue_view(const Building& b, int64_t now) {
    std::vector<QueueView> out;
    bool running_seen = false;
    bool leading = true;
    for (const QueueEntry& e : b.queue) {
        QueueView v;
        v.recipe = e.recipe;
        if (leading && is_finished(b, e, now)) {
            v.state = "done";
            v.seconds_left = 0;
        } else {
            leading = false;
            v.state = running_seen ? "waiting" : "running";
            running_seen = true;
            // Counts to the entry's own end, so a waiting entry includes the time of those ahead
            // of it: ends of 130 and 160 seen at 100 give 30 and 60.
            v.seconds_left = entry_left(b, e, now);
        }
        out.push_back(std::move(v));
    }
    return out;
}

void Production::shift_queue(Building& b, int64_t since, int64_t delta) {
    if (delta <= 0) return;
    for (QueueEntry& e : b.queue) {
        // Entries that had ended by `since` keep their time. With since 100 and delta 50, ends of
        // 90 and 130 become 90 and 180.
        if (e.end > since) e.end += delta;
    }
}

ActionResult Production::enqueue(IslandState& s, const Defs& defs, int64_t uid,
                                 const std::string& recipe_id, int64_t now) {
    Building* b = s.building(uid);
    if (!b) return Sim::fail(Sim::ERR_INVALID);
    if (!Build::is_complete(*b, now)) return Sim::fail(Sim::ERR_NOT_READY);
    if (b->damaged_at > 0) return Sim::fail(Sim::ERR_DAMAGED);
    const RecipeRow* recipe = defs.recipe(recipe_id);
    if (!recipe || recipe->building != b->def) return Sim::fail(Sim::ERR_INVALID);
    if (!Sim::level_ok(s, recipe->unlock_level)) return Sim::fail(Sim::ERR_LEVEL);
    const BuildingRow* row = defs.building(b->def);
    const int64_t queue_slots = row ? row->queue_slots : 0;
    if (static_cast<int64_t>(b->queue.size()) >= queue_slots) return Sim::fail(Sim::ERR_QUEUE_FULL);
    if (!Sim::has_all(s, recipe->inputs)) return Sim::fail(Sim::missing_code(recipe->inputs));

    // Inputs are taken only after the last check, so a refused request costs nothing.
    Sim::take_all(s, recipe->inputs);
    // An idle queue starts at `now`, not at its old end. For a 30-second recipe queued at 100, a
    // last end of 150 gives 180, and a last end of 80 gives 130.
    const int64_t start = b->queue.empty() ? now : std::max(now, b->queue.back().end);
    b->queue.push_back(QueueEntry{recipe_id, start + recipe->seconds});
    Json e = event("queued");
    e["uid"] = uid;
    e["recipe"] = recipe_id;
    return Sim::ok(Json::array({std::move(e)}));
}

ActionResult Production::collect(IslandState& s, const Defs& defs, int64_t uid, int64_t now) {
    Building* b = s.building(uid);
    if (!b) return Sim::fail(Sim::ERR_INVALID);
    if (finished_count(*b, now) == 0) return Sim::fail(Sim::ERR_NOT_READY);

    Json events = Json::array();
    int taken = 0;
    bool unknown_front = false;
    while (!b->queue.empty() && is_finished(*b, b->queue.front(), now)) {
        const RecipeRow* recipe = defs.recipe(b->queue.front().recipe);
        if (!recipe) {
            // The recipe left the game data: keep the paid entry rather than drop it.
            unknown_front = true;
            break;
        }
        // Tested again for each entry, since earlier outputs and level-up rewards may have used
        // the room. If two of three finished entries fit, those two are paid and the third stays
        // queued.
        if (!Sim::can_fit(s, defs, recipe->outputs, now)) break;
        for (const auto& [id, n] : recipe->outputs) {
            Sim::give(s, id, n);
            events.push_back(item_event(id, n));
        }
        Sim::add_xp(s, defs, recipe->xp, events);
        b->queue.erase(b->queue.begin());
        ++taken;
    }
    // The front was finished, so taking nothing means its recipe is unknown or its outputs don't
    // fit.
    if (taken == 0) return Sim::fail(unknown_front ? Sim::ERR_INVALID : Sim::ERR_STORAGE_FULL);
    return Sim::ok(std::move(events));
}

}  // namespace tavu
