/*
 * Derives tile variants and ground decorations purely from the island's seed and the cell's
 * coordinates, so equal input gives equal looks and nothing has to be stored. decor_at() hashes a
 * cell, looks the result up in its terrain's table and takes further details from the same hash;
 * decor() runs it over the grid.
 */
#include "world/island_relief.hpp"

namespace tavu {

namespace {

std::uint32_t low32(std::int64_t v) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

struct Threshold {
    double below;
    int decor;  // -1: a tuft chosen by the hash
};

using A = DioramaAtlas;

constexpr Threshold GRASS[] = {
    {0.17, -1}, {0.21, A::FLOWERS}, {0.225, A::COCONUT}, {0.24, A::STONES_A}, {0.25, A::LOG}};
constexpr Threshold SAND[] = {{0.05, A::SHELL},    {0.09, A::PEBBLES},  {0.12, A::LOG},
                              {0.15, A::COCONUTS}, {0.17, A::STONES_B}, {0.175, A::POT},
                              {0.23, A::TUFT_C}};
constexpr Threshold PATH[] = {{0.04, A::PEBBLES}};
constexpr Threshold STONE[] = {{0.05, A::TUFT_C}};

}  // namespace

// Unsigned arithmetic wraps by definition, so overflow is harmless here. Changing a constant
// reshuffles every island's look.
std::uint32_t IslandRelief::hash_cell(std::int64_t seed, int x, int y) {
    std::uint32_t h =
        low32(seed) * 668265261u + std::uint32_t(x) * 374761393u + std::uint32_t(y) * 1640531527u;
    h = (h ^ (h >> 15)) * 739982445u;
    h = (h ^ (h >> 12)) * 695872825u;
    h = (h ^ (h >> 15)) * 2246822507u;
    return h ^ (h >> 16);
}

// Yields 0 to 999. The separate salt keeps variants from following the decoration pattern.
int IslandRelief::variant(const IslandState& s, int x, int y) {
    return int(hash_cell(s.seed ^ SALT_VARIANT, x, y) % 1000u);
}

std::optional<DecorRecord> IslandRelief::decor_at(const IslandState& s, int x, int y,
                                                  const Blocked& blocked) {
    const std::uint8_t t = s.terrain_at(x, y);
    // The order matters: idx() is evaluated only for cells inside the grid.
    if (t == Terrain::WATER || !s.in_bounds(x, y) || blocked.contains(s.idx(x, y))) {
        return std::nullopt;
    }
    const std::uint32_t hsh = hash_cell(s.seed ^ SALT_DECOR, x, y);
    const double r = unit(hsh);
    std::span<const Threshold> table;
    switch (t) {
        case Terrain::GRASS:
            table = GRASS;
            break;
        case Terrain::SAND:
            table = SAND;
            break;
        case Terrain::PATH:
            table = PATH;
            break;
        case Terrain::STONE:
            table = STONE;
            break;
        default:
            return std::nullopt;
    }
    int id = -2;
    for (const Threshold& th : table) {
        if (r < th.below) {
            id = th.decor;
            break;
        }
    }
    if (id == -2) return std::nullopt;
    // Needs the three tuft ids to be consecutive from TUFT_A.
    if (id == -1) id = A::TUFT_A + int((hsh >> 9) % 3);
    DecorRecord d;
    d.id = id;
    // Hashes the cell's hash again for two fresh values, giving shifts within ±22 across and ±9
    // down; 0.75 becomes 11 across.
    d.off =
        QPointF((unit(hash_cell(hsh, 1, 0)) - 0.5) * 44, (unit(hash_cell(hsh, 2, 0)) - 0.5) * 18);
    d.flip = ((hsh >> 7) & 1u) == 1u;
    return d;
}

std::vector<std::pair<Cell, DecorRecord>> IslandRelief::decor(const IslandState& s,
                                                              const Blocked& blocked) {
    std::vector<std::pair<Cell, DecorRecord>> out;
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            if (auto d = decor_at(s, x, y, blocked)) out.emplace_back(Cell{x, y}, *d);
        }
    }
    return out;
}

}  // namespace tavu
