#pragma once
// Islands as large as the reader takes, filled with what the hazards look at: sand for crates,
// low coasts and lakes for floods, nodes, crops, pumps and sea walls, sites and damaged
// buildings. Made from a seed, for the catch-up benchmark and the tests that check the hazards
// on them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"

namespace tavu::test {

struct LargeIsland {
    int side = IslandState::MAX_SIDE;
    uint64_t seed = 1;
    int64_t level = 1;            // floods come from the game data's unlock level
    int64_t created_at = 0;       // the hazards' schedules start an hour after it
    int max_height = 2;           // land heights 1..max_height
    int building_per_mille = 20;  // of the land cells, where one is tried
    int node_percent = 6;         // of the land cells
};

inline IslandState large_island(const Defs& defs, const LargeIsland& o) {
    uint64_t x = o.seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&x](uint64_t n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return n == 0 ? 0 : x % n;
    };

    IslandState s;
    s.seed = static_cast<int64_t>(o.seed);
    s.size = GridSize{o.side, o.side};
    const auto n = static_cast<size_t>(s.cell_count());
    s.terrain.assign(n, Terrain::WATER);
    s.height.assign(n, 0);
    s.region.assign(n, 0);
    for (int y = 0; y < o.side; ++y) {
        for (int cx = 0; cx < o.side; ++cx) {
            const auto i = static_cast<size_t>(s.idx(cx, y));
            const bool border = cx < 3 || y < 3 || cx >= o.side - 3 || y >= o.side - 3;
            // Round lakes on a coarse grid give inland coasts.
            const bool lake = (cx / 16 + y / 16) % 5 == 0 &&
                              (cx % 16 - 8) * (cx % 16 - 8) + (y % 16 - 8) * (y % 16 - 8) < 12;
            s.region[i] =
                static_cast<uint8_t>((cx >= o.side / 2 ? 1 : 0) + (y >= o.side / 2 ? 2 : 0));
            if (border || lake) continue;
            const uint64_t r = next(100);
            s.terrain[i] = r < 55 ? Terrain::SAND : r < 85 ? Terrain::GRASS : Terrain::STONE;
            s.height[i] = static_cast<uint8_t>(1 + next(static_cast<uint64_t>(o.max_height)));
        }
    }
    for (int r = 0; r < 4; ++r)
        s.regions.push_back(Region{r, Cell{0, 0}, 1, Amounts{{"coins", 100}}});
    s.unlocked = {0, 1, 3};

    for (size_t i = 0; i < n; ++i) {
        if (s.terrain[i] == Terrain::WATER || next(100) >= static_cast<uint64_t>(o.node_percent)) continue;
        static const char* const KINDS[] = {"tree", "rock", "bush", "beach_debris"};
        s.nodes[static_cast<int64_t>(i)] = ResourceNode{KINDS[next(4)], 0};
    }

    static const char* const DEFS[] = {"farm_plot", "farm_plot",  "workbench", "pump",
                                       "sea_wall",  "flower_bed", "campfire",  "barn"};
    const int64_t t0 = o.created_at;
    std::vector<uint8_t> taken(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (s.terrain[i] == Terrain::WATER || s.nodes.count(static_cast<int64_t>(i))) continue;
        if (next(1000) >= static_cast<uint64_t>(o.building_per_mille)) continue;
        const std::string def = DEFS[next(std::size(DEFS))];
        const BuildingRow* row = defs.building(def);
        if (!row) continue;
        const Cell c = s.cell_of(static_cast<int64_t>(i));
        bool fits = true;
        for (int dy = 0; dy < row->h && fits; ++dy) {
            for (int dx = 0; dx < row->w && fits; ++dx) {
                const int64_t j = s.idx(c.x + dx, c.y + dy);
                fits = s.in_bounds(c.x + dx, c.y + dy) && !taken[static_cast<size_t>(j)] &&
                       s.terrain[static_cast<size_t>(j)] != Terrain::WATER && !s.nodes.count(j);
            }
        }
        if (!fits) continue;
        for (int dy = 0; dy < row->h; ++dy)
            for (int dx = 0; dx < row->w; ++dx)
                taken[static_cast<size_t>(s.idx(c.x + dx, c.y + dy))] = 1;
        Building b;
        b.uid = s.next_uid++;
        b.def = def;
        b.x = c.x;
        b.y = c.y;
        const uint64_t kind = next(10);
        if (kind == 0) b.ready_at = t0 + static_cast<int64_t>(next(400)) * 3600;  // a site
        if (kind == 1) b.pause = 600;
        if (kind == 2) b.damaged_at = t0;
        if (def == "farm_plot" && next(3) != 0) b.crop = Crop{"wheat", t0};
        s.buildings[b.uid] = std::move(b);
    }
    s.mark_buildings_changed();

    s.level = o.level;
    s.energy = 10;
    s.energy_at = t0;
    s.rng = static_cast<int64_t>(next(0xFFFFFFFFu) + 1);
    s.created_at = t0;
    s.last_tick = t0;
    s.storm = StormRecord{false, t0 + 3600, t0, false};
    if (o.level >= defs.balance.flood.unlock_level) {
        s.flood.empty = false;
        s.flood.next_at = t0 + 7200;
        s.flood.forecast_at = t0;
        s.flood.level = 1;
    }
    return s;
}

}  // namespace tavu::test
