#include "core/flood.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/build.hpp"

namespace tavu {

namespace {

constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

}  // namespace

bool Flood::unlocked(const IslandState& s, const Defs& defs) {
    return s.level >= defs.balance.flood.unlock_level;
}

void Flood::ensure(IslandState& s, const Defs& defs, int64_t now) {
    if (unlocked(s, defs) && s.flood.empty) schedule_next(s, defs, now);
}

int64_t Flood::due_at(const IslandState& s, const Defs& defs) {
    if (s.flood.empty) return -1;
    if (!unlocked(s, defs) && !s.flood.active) return -1;
    return s.flood.active ? s.flood.end_at : s.flood.next_at;
}

Json Flood::step(IslandState& s, const Defs& defs) {
    if (s.flood.active) {
        const int64_t at = s.flood.end_at;
        Json e = finish(s, defs, at);
        schedule_next(s, defs, at);
        return e;
    }
    return start(s, defs, s.flood.next_at);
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
    const auto n = static_cast<size_t>(s.cell_count());
    std::vector<uint8_t> guarded(n, 0);
    const int64_t radius = defs.balance.flood.pump_radius;
    for (const auto& [uid, b] : s.buildings) {
        if (b.damaged_at > 0 || !Build::is_complete(b, at)) continue;
        if (b.def == "sea_wall") {
            if (s.in_bounds(b.x, b.y)) guarded[static_cast<size_t>(s.idx(b.x, b.y))] = 1;
        } else if (b.def == "pump") {
            // Only cells of the grid can be guarded, so the diamond is clipped to it.
            const int64_t r = std::clamp<int64_t>(radius, -1, s.size.w + s.size.h);
            for (int64_t dy = -r; dy <= r; ++dy) {
                for (int64_t dx = -r; dx <= r; ++dx) {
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
            if (seen[j] || guarded[j] || s.height_at(nx, ny) > rise) continue;
            seen[j] = 1;
            result.push_back(static_cast<int64_t>(j));
            queue.push_back(static_cast<int64_t>(j));
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

Json Flood::start(IslandState& s, const Defs& defs, int64_t at) {
    const FloodTuning& t = defs.balance.flood;
    const int64_t rise = s.flood.empty ? rise_for(s, defs) : s.flood.level;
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
    std::sort(hit.begin(), hit.end());
    hit.erase(std::unique(hit.begin(), hit.end()), hit.end());

    std::vector<int64_t> damaged;
    std::vector<int64_t> crops_lost;
    for (int64_t uid : hit) {
        Building* b = s.building(uid);
        if (!b) continue;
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
    const FloodTuning& t = defs.balance.flood;
    std::vector<int64_t> free;
    for (int64_t i : s.flood.cells) {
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
        const char* kind = s.roll() < 0.7 ? "beach_debris" : "storm_crate";
        s.nodes[cell] = ResourceNode{kind, 0};
        debris.push_back(cell);
    }
    s.flood.active = false;
    s.flood.cells.clear();

    Json e = event("flood_end");
    e["at"] = at;
    e["debris"] = std::move(debris);
    return e;
}

Json Flood::tick(IslandState& s, const Defs& defs, int64_t now) {
    Json events = Json::array();
    ensure(s, defs, now);
    for (int steps = 0; steps < Sim::MAX_HAZARD_STEPS; ++steps) {
        const int64_t due = due_at(s, defs);
        if (due < 0 || due > now) break;
        events.push_back(step(s, defs));
    }
    return events;
}

}  // namespace tavu
