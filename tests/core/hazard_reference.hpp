/*
 * Plays storms and floods on an island by plain scans of all its cells and buildings. `tick` picks
 * the earlier hazard that is due, runs it at its own due time, has the next one scheduled and
 * repeats until nothing is due; energy, orders and the dock follow. Every random draw comes from
 * the island and moves its sequence on, so the order and number of draws are part of the result. A
 * reordered loop or an extra roll would change all that comes after and break the comparison with
 * the rules.
 */
#pragma once
// The hazard steps written the plain way, scanning the whole map at every step, as the rules
// first had them. The rules now keep an index instead; the tests hold them to this.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/build.hpp"
#include "core/dock.hpp"
#include "core/flood.hpp"
#include "core/orders.hpp"
#include "core/sim.hpp"
#include "core/storm.hpp"

namespace tavu::reference {

// Damages buildings, then washes up crates. A prepared island skips the first part without a
// single roll, but still gets its crates.
inline Json storm_hit(IslandState& s, const Defs& defs, int64_t at) {
    const StormTuning& t = defs.balance.storm;
    const bool prepared = s.storm.prepared;
    std::vector<int64_t> damaged;
    std::vector<int64_t> crops_lost;
    if (!prepared) {
        for (auto& [uid, b] : s.buildings) {
            // Unfinished, already damaged and decor buildings are passed over before the roll, so
            // they use up no draw.
            if (!Build::is_complete(b, at) || b.damaged_at > 0) continue;
            const BuildingRow* row = defs.building(b.def);
            if (row && row->category == "decor") continue;
            // A farm plot can lose its crop but is never damaged itself. An empty plot takes no
            // roll.
            if (b.def == "farm_plot") {
                if (!b.crop) continue;
                if (s.roll() < t.damage_chance) {
                    b.crop.reset();
                    crops_lost.push_back(uid);
                }
                continue;
            }
            if (s.roll() < t.damage_chance) {
                b.damaged_at = at;
                damaged.push_back(uid);
            }
        }
    }
    // Drawn even when no cell turns out to be free, which keeps the sequence independent of the
    // map here.
    const int64_t n = s.roll_int(t.crate_count_min, t.crate_count_max);
    std::vector<int64_t> free;
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        Cell c = s.cell_of(i);
        // A crate needs unlocked, dry sand with no node and no building on it.
        if (s.terrain_at(c.x, c.y) != Terrain::SAND || s.nodes.count(i)) continue;
        if (!s.is_unlocked(c.x, c.y) || s.building_at(c.x, c.y, defs) != 0 ||
            s.is_flooded(c.x, c.y)) {
            continue;
        }
        free.push_back(i);
    }
    Json crates = Json::array();
    for (int64_t placed = 0; placed < n && !free.empty(); ++placed) {
        const int64_t j = s.roll_int(0, static_cast<int64_t>(free.size()) - 1);
        const int64_t cell = free[static_cast<size_t>(j)];
        // Erasing keeps the rest in ascending order: from {4, 7, 9}, j = 1 takes 7 and leaves {4,
        // 9}. Filling the gap with the last entry would change which cell a later draw picks.
        free.erase(free.begin() + j);
        s.nodes[cell] = ResourceNode{"storm_crate", 0};
        crates.push_back(cell);
    }
    Json e = event("storm_hit");
    e["at"] = at;
    e["prepared"] = prepared;
    e["damaged"] = int_list(damaged);
    e["crops_lost"] = int_list(crops_lost);
    e["crates"] = std::move(crates);
    return e;
}

// Spreads breadth-first from all water at once and returns the land reached, in ascending order.
// Low ground stays dry when higher or guarded cells cut it off.
inline std::vector<int64_t> flood_cells(const IslandState& s, const Defs& defs, int64_t rise,
                                        int64_t at) {
    static constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const auto n = static_cast<size_t>(s.cell_count());
    // A guarded cell neither floods nor lets water through, so a closed ring of sea walls protects
    // what it encloses.
    std::vector<uint8_t> guarded(n, 0);
    const int64_t radius = defs.balance.flood.pump_radius;
    for (const auto& [uid, b] : s.buildings) {
        if (b.damaged_at > 0 || !Build::is_complete(b, at)) continue;
        if (b.def == "sea_wall") {
            if (s.in_bounds(b.x, b.y)) guarded[static_cast<size_t>(s.idx(b.x, b.y))] = 1;
        } else if (b.def == "pump") {
            // The upper limit keeps a huge radius from looping far past the map. A negative radius
            // becomes -1, for which the loops don't run and nothing is guarded.
            const int64_t r = std::clamp<int64_t>(radius, -1, s.size.w + s.size.h);
            for (int64_t dy = -r; dy <= r; ++dy) {
                for (int64_t dx = -r; dx <= r; ++dx) {
                    // Distance is counted in steps along the axes: with radius 2, (2, 0) is
                    // covered and (2, 1) is not, 13 cells in all.
                    if (std::abs(dx) + std::abs(dy) > r) continue;
                    if (s.in_bounds(b.x + dx, b.y + dy)) {
                        guarded[static_cast<size_t>(s.idx(b.x + dx, b.y + dy))] = 1;
                    }
                }
            }
        }
    }
    std::vector<uint8_t> seen(n, 0);
    std::vector<int64_t> queue;
    for (size_t i = 0; i < n; ++i) {
        if (i >= s.terrain.size() || s.terrain[i] == Terrain::WATER) {
            // Water is marked as seen at the start, so it feeds the spread but never appears in
            // the result.
            seen[i] = 1;
            queue.push_back(static_cast<int64_t>(i));
        }
    }
    std::vector<int64_t> result;
    for (size_t head = 0; head < queue.size(); ++head) {
        Cell c = s.cell_of(queue[head]);
        for (const auto& d : DIRS) {
            const int64_t nx = c.x + d[0];
            const int64_t ny = c.y + d[1];
            if (!s.in_bounds(nx, ny)) continue;
            auto j = static_cast<size_t>(s.idx(nx, ny));
            // With a rise of 1, cells of height 1 flood and those of height 2 stop the water.
            if (seen[j] || guarded[j] || s.height_at(nx, ny) > rise) continue;
            seen[j] = 1;
            result.push_back(static_cast<int64_t>(j));
            queue.push_back(static_cast<int64_t>(j));
        }
    }
    // The spread finds cells in order of distance; sorting fixes the order in which `flood_start`
    // rolls for nodes.
    std::sort(result.begin(), result.end());
    return result;
}

inline Json flood_start(IslandState& s, const Defs& defs, int64_t at) {
    const FloodTuning& t = defs.balance.flood;
    // A scheduled flood keeps the level already in its record; it is worked out here just for an
    // empty one.
    const int64_t rise = s.flood.empty ? Flood::rise_for(s, defs) : s.flood.level;
    std::vector<int64_t> cells = flood_cells(s, defs, rise, at);
    int64_t nodes_lost = 0;
    std::vector<int64_t> hit;
    for (int64_t i : cells) {
        auto node = s.nodes.find(i);
        if (node != s.nodes.end()) {
            if (s.roll() < t.node_loss_chance) {
                s.nodes.erase(node);
                ++nodes_lost;
            }
        }
        Cell c = s.cell_of(i);
        int64_t uid = s.building_at(c.x, c.y, defs);
        if (uid != 0) hit.push_back(uid);
    }
    // A building lying on several flooded cells was noted once for each: {5, 2, 2} becomes {2, 5},
    // so it is handled once.
    std::sort(hit.begin(), hit.end());
    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
    std::vector<int64_t> damaged;
    std::vector<int64_t> crops_lost;
    for (int64_t uid : hit) {
        Building* b = s.building(uid);
        if (!b) continue;
        // Unlike in a storm nothing is rolled here: a flooded crop is lost and a finished building
        // that isn't decor is damaged for certain.
        if (b->def == "farm_plot") {
            if (b->crop) {
                b->crop.reset();
                crops_lost.push_back(uid);
            }
            continue;
        }
        const BuildingRow* row = defs.building(b->def);
        if (row && row->category == "decor") continue;
        if (b->damaged_at > 0 || !Build::is_complete(*b, at)) continue;
        b->damaged_at = at;
        damaged.push_back(uid);
    }
    FloodRecord& f = s.flood;
    // Filling in the times keeps `end_at` from lying before `next_at`, which `tick` would take for
    // a broken record and throw away.
    if (f.empty) {
        f.empty = false;
        f.next_at = at;
        f.forecast_at = at;
    }
    f.active = true;
    f.end_at = at + std::max<int64_t>(0, t.duration_seconds);
    f.level = rise;
    f.cells = cells;
    Json e = event("flood_start");
    e["at"] = at;
    e["level"] = rise;
    e["cells"] = static_cast<int64_t>(cells.size());
    e["damaged"] = int_list(damaged);
    e["crops_lost"] = int_list(crops_lost);
    e["nodes_lost"] = nodes_lost;
    return e;
}

inline Json flood_finish(IslandState& s, const Defs& defs, int64_t at) {
    const FloodTuning& t = defs.balance.flood;
    std::vector<int64_t> free;
    for (int64_t i : s.flood.cells) {
        // The cells come from the stored record, so their range is checked before use.
        if (i < 0 || i >= s.cell_count() || s.nodes.count(i)) continue;
        Cell c = s.cell_of(i);
        if (s.building_at(c.x, c.y, defs) != 0) continue;
        free.push_back(i);
    }
    const int64_t n = s.roll_int(t.debris_count_min, t.debris_count_max);
    Json debris = Json::array();
    for (int64_t placed = 0; placed < n && !free.empty(); ++placed) {
        const int64_t j = s.roll_int(0, static_cast<int64_t>(free.size()) - 1);
        const int64_t cell = free[static_cast<size_t>(j)];
        free.erase(free.begin() + j);
        // Each piece of debris takes two draws, first its cell and then its kind.
        const char* kind = s.roll() < 0.7 ? "beach_debris" : "storm_crate";
        s.nodes[cell] = ResourceNode{kind, 0};
        debris.push_back(cell);
    }
    s.flood.active = false;
    // Cleared only now, because the free cells above were read from this list.
    s.flood.cells.clear();
    Json e = event("flood_end");
    e["at"] = at;
    e["debris"] = std::move(debris);
    return e;
}

inline Json flood_step(IslandState& s, const Defs& defs) {
    if (s.flood.active) {
        // The next flood is scheduled from the time this one ended, not from the tick's `now`, so
        // a late tick gives the same dates as a punctual one.
        const int64_t at = s.flood.end_at;
        Json e = flood_finish(s, defs, at);
        Flood::schedule_next(s, defs, at);
        return e;
    }
    return flood_start(s, defs, s.flood.next_at);
}

inline Json storm_step(IslandState& s, const Defs& defs) {
    const int64_t at = s.storm.next_at;
    Json e = storm_hit(s, defs, at);
    Storm::schedule_next(s, defs, at);
    return e;
}

inline Json tick(IslandState& s, const Defs& defs, int64_t now) {
    // A clock set back counts as no time passed.
    now = std::max(now, s.last_tick);
    Json events = Json::array();
    const int64_t floor = std::max<int64_t>(s.created_at, 1);
    const int64_t from = std::max(s.created_at, s.last_tick) > 0
                             ? std::min(std::max(s.created_at, s.last_tick), now)
                             : now;
    if (!s.storm.empty && s.storm.next_at < floor) Storm::schedule_next(s, defs, from);
    if (!s.flood.empty) {
        const FloodRecord& f = s.flood;
        // A time before the island existed, or an active flood ending before it began, marks a
        // record as unusable. It is emptied, and `ensure` runs after that.
        bool absurd = f.active ? (f.end_at < floor || f.end_at < f.next_at) : f.next_at < floor;
        if (absurd) s.flood = FloodRecord{};
    }
    Storm::ensure(s, defs, now);
    Flood::ensure(s, defs, now);
    for (int steps = 0;; ++steps) {
        // Asked again on every round, since the step before has moved the due times.
        int64_t ts = Storm::due_at(s);
        int64_t tf = Flood::due_at(s, defs);
        bool storm_due = ts <= now;
        // A negative time means that no flood is coming.
        bool flood_due = tf >= 0 && tf <= now;
        if (!storm_due && !flood_due) break;
        // After a very long absence the remaining hazards are dropped and new ones are set from
        // `now`, so the loop always ends.
        if (steps >= Sim::MAX_HAZARD_STEPS) {
            if (storm_due) Storm::schedule_next(s, defs, now);
            if (flood_due) {
                s.flood = FloodRecord{};
                Flood::ensure(s, defs, now);
            }
            break;
        }
        // On a tie the storm goes first. The order shows in the result: crates avoid flooded
        // cells, and a flood can carry off crates just landed.
        if (storm_due && (!flood_due || ts <= tf)) {
            events.push_back(storm_step(s, defs));
        } else {
            events.push_back(flood_step(s, defs));
        }
    }
    Sim::regen_energy(s, defs, now);
    for (auto& e : Orders::tick(s, defs, now))
        events.push_back(std::move(e));
    for (auto& e : Dock::tick(s, now))
        events.push_back(std::move(e));
    // Set last, since the start of the span above is taken from the old value.
    s.last_tick = now;
    return events;
}

}  // namespace tavu::reference
