/*
 * Moves the island's single flood record through a cycle: `schedule_next` fixes the next start,
 * `start` floods the cells and harms what stands there, `finish` drains them and scatters debris,
 * and the following flood is scheduled from that end. `tick` drives this by asking `due_at` and
 * calling `step` until nothing is due. Steps run at their due times instead of at `now`, so a long
 * absence is played back in order. A `HazardIndex` passed along is told of each node and flood
 * change; the overloads without one build their own.
 */
#include "core/flood.hpp"

#include <algorithm>

#include "core/build.hpp"

namespace tavu {

bool Flood::unlocked(const IslandState& s, const Defs& defs) {
    return s.level >= defs.balance.flood.unlock_level;
}

void Flood::ensure(IslandState& s, const Defs& defs, int64_t now) {
    // An existing schedule is left alone, so calling this on every tick does not postpone the
    // flood.
    if (unlocked(s, defs) && s.flood.empty) schedule_next(s, defs, now);
}

int64_t Flood::due_at(const IslandState& s, const Defs& defs) {
    if (s.flood.empty) return -1;
    // An active flood may still end when the level does not unlock floods; one that is merely
    // scheduled stays put.
    if (!unlocked(s, defs) && !s.flood.active) return -1;
    return s.flood.active ? s.flood.end_at : s.flood.next_at;
}

Json Flood::step(IslandState& s, const Defs& defs) {
    HazardIndex index(s, defs);
    return step(s, defs, index);
}

// Performs whichever transition comes next without looking at the clock; the caller first checks
// that `due_at` is neither -1 nor in the future.
Json Flood::step(IslandState& s, const Defs& defs, HazardIndex& index) {
    if (s.flood.active) {
        const int64_t at = s.flood.end_at;
        Json e = finish(s, defs, at, index);
        schedule_next(s, defs, at);
        return e;
    }
    return start(s, defs, s.flood.next_at, index);
}

void Flood::schedule_next(IslandState& s, const Defs& defs, int64_t from) {
    const FloodTuning& t = defs.balance.flood;
    const HazardTimes at = plan_hazard(s, t.interval_hours_min, t.interval_hours_max,
                                       t.forecast_seconds_min, t.forecast_seconds_max, from);
    FloodRecord f;
    f.empty = false;
    f.next_at = at.next_at;
    f.forecast_at = at.forecast_at;
    f.active = false;
    f.end_at = 0;
    // Fixed at scheduling: a level gained before the flood arrives does not change its rise.
    f.level = rise_for(s, defs);
    s.flood = std::move(f);
}

int64_t Flood::rise_for(const IslandState& s, const Defs& defs) {
    const FloodTuning& t = defs.balance.flood;
    return t.rise_base + (s.level >= t.rise_extra_level ? 1 : 0);
}

bool Flood::warning_active(const IslandState& s, int64_t now) {
    return !s.flood.empty && !s.flood.active && s.flood.forecast_at <= now && now < s.flood.next_at;
}

int64_t Flood::seconds_until(const IslandState& s, int64_t now) {
    if (s.flood.empty) return 0;
    return std::max<int64_t>(0, s.flood.next_at - now);
}

std::vector<int64_t> Flood::flood_cells(const IslandState& s, const Defs& defs, int64_t rise,
                                        int64_t at) {
    HazardIndex index(s, defs);
    return index.flood_cells(rise, at);
}

Json Flood::start(IslandState& s, const Defs& defs, int64_t at) {
    HazardIndex index(s, defs);
    return start(s, defs, at, index);
}

Json Flood::start(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index) {
    const FloodTuning& t = defs.balance.flood;
    // A flood started without a schedule has no stored rise, so it is taken from the current
    // island level.
    const int64_t rise = s.flood.empty ? rise_for(s, defs) : s.flood.level;
    std::vector<int64_t> cells = index.flood_cells(rise, at);

    int64_t nodes_lost = 0;
    std::vector<int64_t> hit;
    for (int64_t i : cells) {
        auto node = s.nodes.find(i);
        if (node != s.nodes.end()) {
            // One draw for each node, in the order of `cells`, so that order decides which nodes
            // are lost.
            if (s.roll() < t.node_loss_chance) {
                s.nodes.erase(node);
                index.node_changed(i, false);
                ++nodes_lost;
            }
        }
        Cell c = s.cell_of(i);
        int64_t uid = s.building_at(c.x, c.y, defs);
        if (uid != 0) hit.push_back(uid);
    }
    // A building on several flooded cells was noted once for each; now it is handled once, in uid
    // order: 7, 3, 7 becomes 3, 7.
    std::sort(hit.begin(), hit.end());
    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());

    std::vector<int64_t> damaged;
    std::vector<int64_t> crops_lost;
    for (int64_t uid : hit) {
        Building* b = s.building(uid);
        if (!b) continue;
        if (b->def == "farm_plot") {
            // A plot loses its crop but takes no damage itself.
            if (b->crop) {
                b->crop.reset();
                crops_lost.push_back(uid);
            }
            continue;
        }
        const BuildingRow* row = defs.building(b->def);
        if (row && row->category == "decor") continue;
        // Existing damage keeps its earlier time, and a building still under construction at `at`
        // is spared.
        if (b->damaged_at > 0 || !Build::is_complete(*b, at)) continue;
        b->damaged_at = at;
        damaged.push_back(uid);
    }

    FloodRecord& f = s.flood;
    if (f.empty) {
        f.empty = false;
        f.next_at = at;
        f.forecast_at = at;
    }
    f.active = true;
    // A negative length would end the flood before it began and run the schedule backwards.
    f.end_at = at + std::max<int64_t>(0, t.duration_seconds);
    f.level = rise;
    f.cells = cells;
    // The index reads the wet cells from `s.flood`, so this has to follow the changes to the
    // record.
    index.flood_changed();

    Json e = event("flood_start");
    e["at"] = at;
    e["level"] = rise;
    e["cells"] = static_cast<int64_t>(cells.size());
    e["damaged"] = int_list(damaged);
    e["crops_lost"] = int_list(crops_lost);
    e["nodes_lost"] = nodes_lost;
    return e;
}

Json Flood::finish(IslandState& s, const Defs& defs, int64_t at) {
    HazardIndex index(s, defs);
    return finish(s, defs, at, index);
}

Json Flood::finish(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index) {
    const FloodTuning& t = defs.balance.flood;
    std::vector<int64_t> free;
    for (int64_t i : s.flood.cells) {
        // Surviving nodes and buildings keep their cells; debris goes only where neither stands.
        if (i < 0 || i >= s.cell_count() || s.nodes.count(i)) continue;
        Cell c = s.cell_of(i);
        if (s.building_at(c.x, c.y, defs) != 0) continue;
        free.push_back(i);
    }
    const int64_t n = s.roll_int(t.debris_count_min, t.debris_count_max);
    // Each debris takes the free cell at the drawn position among those still free.
    PickList left(std::vector<uint8_t>(free.size(), 1));
    Json debris = Json::array();
    for (int64_t placed = 0; placed < n && left.count() > 0; ++placed) {
        // With free cells 4, 9 and 12, drawing 1 takes 9; drawing 1 again takes 12, since 9 is no
        // longer counted.
        const int64_t j = s.roll_int(0, static_cast<int64_t>(left.count()) - 1);
        const size_t pos = left.nth(static_cast<size_t>(j));
        left.set(pos, false);
        const int64_t cell = free[pos];
        const char* kind = s.roll() < 0.7 ? "beach_debris" : "storm_crate";
        s.nodes[cell] = ResourceNode{kind, 0};
        index.node_changed(cell, true);
        debris.push_back(cell);
    }
    s.flood.active = false;
    s.flood.cells.clear();
    index.flood_changed();

    Json e = event("flood_end");
    e["at"] = at;
    e["debris"] = std::move(debris);
    return e;
}

Json Flood::tick(IslandState& s, const Defs& defs, int64_t now) {
    Json events = Json::array();
    ensure(s, defs, now);
    HazardIndex index(s, defs);
    // A flood takes two steps, its start and its end. When the cap is reached, the rest stays due
    // and the next call carries on from the stored times.
    for (int steps = 0; steps < Sim::MAX_HAZARD_STEPS; ++steps) {
        const int64_t due = due_at(s, defs);
        if (due < 0 || due > now) break;
        events.push_back(step(s, defs, index));
    }
    return events;
}

}  // namespace tavu
