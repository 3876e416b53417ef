#pragma once
// Per-cell looks drawn from the island's seed: a 32-bit cell hash, the terrain tile variant of
// each cell and the small ground decorations scattered over the land. Nothing here touches
// the game rules; the island views and the expedition map call it for every cell.

#include "core/island_state.hpp"
#include "world/diorama_atlas.hpp"

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavu {

class IslandRelief {
  public:
    static constexpr std::uint32_t SALT_DECOR = 233572990;
    static constexpr std::uint32_t SALT_VARIANT = 8004007;

    // Cells by flat index (y × width + x) that get no decoration.
    using Blocked = std::unordered_set<std::int64_t>;

    // The seed counts by its low 32 bits, coordinates as their two's complement.
    static std::uint32_t hash_cell(std::int64_t seed, int x, int y);
    static double unit(std::uint32_t h) { return double(h) / 4294967296.0; }
    static int variant(const IslandState& s, int x, int y);
    static std::optional<DecorRecord> decor_at(const IslandState& s, int x, int y,
                                               const Blocked& blocked);
    // Every decorated cell of the island, by ascending y, then x.
    static std::vector<std::pair<Cell, DecorRecord>> decor(const IslandState& s,
                                                           const Blocked& blocked);
};

}  // namespace tavu
