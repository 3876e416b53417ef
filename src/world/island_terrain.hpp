#pragma once
// Writes an island's terrain into a diorama: the region with its margin of sea, one record per
// cell (kind, height, veil over locked regions, water depth rings, tile variant) and the ground
// decorations. Shared by the island views and the terrain preview.

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_relief.hpp"

#include <QRect>

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace tavu {

class IslandTerrain {
  public:
    static constexpr int REGION_MARGIN = 4;

    // What besides the island's bytes changes a cell's record; cells by flat index.
    struct Sets {
        IslandRelief::Blocked blocked;  // no decoration
        std::unordered_set<std::int64_t> tide;
        std::unordered_set<std::int64_t> flooded;
        bool tide_active = false;
    };

    // The island grid widened by the margin on every side.
    static QRect region_of(const IslandState& s);
    // Tide cells, cells holding a node and cells under a building (1 × 1 for an unknown one).
    static IslandRelief::Blocked blocked_cells(const IslandState& s, const Defs& defs);
    // The ring distance of every region cell to the nearest land, capped at 3, row by row.
    static std::vector<std::int8_t> water_rings(const IslandState& s, const QRect& region);
    // The same for one cell, by searching the rings around it.
    static int ring_distance(const IslandState& s, Cell c);
    // Locked when the region of the cell, clamped into the grid, is not unlocked.
    static bool is_locked(const IslandState& s, Cell c);

    static void write_cell(DioramaTerrain& t, const IslandState& s, Cell c, const Sets& sets,
                           int depth_class);
    // `setup` with the island's region and a record for every cell of it; no rebuild.
    static void write_all(DioramaTerrain& t, const IslandState& s, const Sets& sets);
};

}  // namespace tavu
