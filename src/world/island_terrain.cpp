/*
 * Turns island state into terrain records, for one cell or for the region with its sea margin.
 * write_all() sets the region up, computes the water depths in one pass and hands each to
 * write_cell(), which chooses between land, exposed tide floor and water. ring_distance() supplies
 * the depth when a single water cell is written.
 */
#include "world/island_terrain.hpp"

#include <algorithm>

namespace tavu {

QRect IslandTerrain::region_of(const IslandState& s) {
    return {-REGION_MARGIN, -REGION_MARGIN, s.size.w + 2 * REGION_MARGIN,
            s.size.h + 2 * REGION_MARGIN};
}

IslandRelief::Blocked IslandTerrain::blocked_cells(const IslandState& s, const Defs& defs) {
    IslandRelief::Blocked out(s.tide_cells.begin(), s.tide_cells.end());
    for (const auto& [idx, node] : s.nodes)
        out.insert(idx);
    for (const auto& [uid, b] : s.buildings) {
        const BuildingRow* row = defs.building(b.def);
        const int w = row ? row->w : 1, h = row ? row->h : 1;
        for (int dy = 0; dy < h; ++dy) {
            for (int dx = 0; dx < w; ++dx) {
                // Cells beyond the edge are dropped because their flat index would name another
                // cell: x equal to the width is the start of the next row.
                if (s.in_bounds(b.x + dx, b.y + dy)) out.insert(s.idx(b.x + dx, b.y + dy));
            }
        }
    }
    return out;
}

// Spreads outwards from all land at once, diagonals included, so each cell is reached first by its
// shortest distance. Land outside the given rectangle isn't seen.
std::vector<std::int8_t> IslandTerrain::water_rings(const IslandState& s, const QRect& r) {
    const int w = r.width(), h = r.height();
    std::vector<std::int8_t> ring(size_t(std::max(0, w * h)), 0);
    std::vector<Cell> front;
    auto at = [&](int x, int y) -> std::int8_t& {
        return ring[size_t((y - r.y()) * w + (x - r.x()))];
    };
    for (int y = r.y(); y < r.y() + h; ++y) {
        for (int x = r.x(); x < r.x() + w; ++x) {
            if (s.is_land(x, y)) {
                // Land is -1 during the search so that 0 can mean not reached yet.
                at(x, y) = -1;
                front.push_back({x, y});
            }
        }
    }
    for (std::int8_t round = 1; round <= 3; ++round) {
        std::vector<Cell> next;
        for (const Cell& c : front) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = c.x + dx, y = c.y + dy;
                    if (!r.contains(x, y) || at(x, y) != 0) continue;
                    at(x, y) = round;
                    next.push_back({x, y});
                }
            }
        }
        front = std::move(next);
    }
    for (auto& v : ring) {
        // This order matters: turning land into 0 first would make the next test count it as depth
        // 3.
        if (v == 0) v = 3;
        if (v < 0) v = 0;
    }
    return ring;
}

// Agrees with water_rings() for water cells. The cell itself isn't tested, so a land cell doesn't
// yield 0 here.
int IslandTerrain::ring_distance(const IslandState& s, Cell c) {
    for (int r = 1; r <= 2; ++r) {
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                if (s.is_land(c.x + dx, c.y + dy)) return r;
            }
        }
    }
    return 3;
}

bool IslandTerrain::is_locked(const IslandState& s, Cell c) {
    // An empty grid has no cell to clamp to, and std::clamp requires low not above high.
    if (s.size.w <= 0 || s.size.h <= 0) return true;
    const int x = std::clamp(c.x, 0, s.size.w - 1), y = std::clamp(c.y, 0, s.size.h - 1);
    return !s.is_region_unlocked(s.region_at(x, y));
}

void IslandTerrain::write_cell(DioramaTerrain& t, const IslandState& s, Cell c, const Sets& sets,
                               int depth_class) {
    const bool locked = is_locked(s, c);
    const int variant = IslandRelief::variant(s, c.x, c.y);
    const std::uint8_t code = s.terrain_at(c.x, c.y);
    if (code != Terrain::WATER) {
        // Land codes not listed below are drawn as grass.
        int kind = DioramaTerrain::GRASS;
        if (code == Terrain::SAND) kind = DioramaTerrain::SAND;
        if (code == Terrain::STONE) kind = DioramaTerrain::STONE;
        if (code == Terrain::PATH) kind = DioramaTerrain::PATH;
        // Land counts as at least level 1.
        const int height = DioramaTerrain::px_of(std::max(1, s.height_at(c.x, c.y)));
        const bool flooded = sets.flooded.contains(s.idx(c.x, c.y));
        t.set_cell(c, kind, height, locked, 0.0, variant, flooded);
        t.set_decor(c, IslandRelief::decor_at(s, c.x, c.y, sets.blocked));
        return;
    }
    // Removes a decoration left from an earlier write of this cell.
    t.set_decor(c, std::nullopt);
    // Locked sea is veiled only within two cells of land.
    const bool fog = locked && depth_class <= 2;
    // Margin cells must fail in_bounds() first: in a grid 10 wide, (-1, 1) would give index 9,
    // which is cell (9, 0).
    const bool tide = s.in_bounds(c.x, c.y) && sets.tide.contains(s.idx(c.x, c.y));
    // water_px is read at this moment, so tide cells need writing again after it changes.
    if (sets.tide_active && tide && t.water_px == 0) {
        t.set_cell(c, DioramaTerrain::WET, DioramaTerrain::H_WET, fog, 0.0, variant);
    } else {
        t.set_cell(c, DioramaTerrain::WATER, 0, fog, depth_class, variant);
    }
}

void IslandTerrain::write_all(DioramaTerrain& t, const IslandState& s, const Sets& sets) {
    const QRect r = region_of(s);
    t.setup(r);
    const std::vector<std::int8_t> rings = water_rings(s, r);
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
        for (int x = r.x(); x < r.x() + r.width(); ++x) {
            // Same row-by-row layout as water_rings(), counted from the region's corner: (-4, -4)
            // is index 0.
            const int depth = rings[size_t((y - r.y()) * r.width() + (x - r.x()))];
            write_cell(t, s, {x, y}, sets, depth);
        }
    }
}

}  // namespace tavu
