// Generates the island of a seed and prints its map and a summary: the island rules on their
// own, without the game's window.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/defs.hpp"
#include "core/island_gen.hpp"

using namespace tavu;

// Returns 0 after printing, 1 when the game data could not be loaded and 2 for an argument it does
// not know. A repeated option replaces the earlier value.
int main(int argc, char** argv) {
    int64_t seed = 42;
    std::string data = std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--seed=")) {
            // Skips the 7 characters of "--seed=". Text without a leading number gives 0, and
            // "12x" gives 12.
            seed = std::strtoll(argv[i] + 7, nullptr, 10);
        } else if (arg.starts_with("--data=")) {
            data = std::string(arg.substr(7));
        } else {
            std::fprintf(stderr, "usage: tavu-sim [--seed=N] [--data=gamedata.json]\n");
            return 2;
        }
    }
    auto defs = Defs::load_file(data);
    if (!defs) return 1;

    IslandState s = IslandGen::generate(seed, *defs, 0);
    const std::map<std::string, char> glyphs = {
        {"tree", 'T'},      {"rock", 'R'},         {"bush", 'b'},       {"fishing_spot", 'f'},
        {"tide_pool", 'o'}, {"beach_debris", 'd'}, {"storm_crate", 'c'}};
    // Indexed by the terrain value, so the order must follow the terrain numbering. Values above 4
    // share the last glyph through the clamp below.
    const char terrain_glyph[] = {'~', '.', ',', '#', '='};
    for (int y = 0; y < s.size.h; ++y) {
        std::string row;
        for (int x = 0; x < s.size.w; ++x) {
            char c = terrain_glyph[std::min<int>(s.terrain_at(x, y), 4)];
            if (const ResourceNode* n = s.node_at(x, y)) {
                auto g = glyphs.find(n->k);
                c = g == glyphs.end() ? '?' : g->second;
            }
            // Tested last, so a building hides a node or terrain glyph on the same cell.
            if (s.building_at(x, y, *defs) != 0) c = 'B';
            row += c;
            // Each cell takes two characters, glyph then region, so a row is twice as long as the
            // map is wide. A single digit is shown for regions 0 to 9 only.
            row += static_cast<char>('0' + s.region_at(x, y));
        }
        std::printf("%s\n", row.c_str());
    }
    // The map sorts by kind, which keeps the summary's order independent of where the nodes lie.
    std::map<std::string, int> counts;
    for (const auto& [cell, node] : s.nodes)
        ++counts[node.k];
    int land = 0;
    // Every terrain value other than water counts as land.
    for (uint8_t t : s.terrain)
        land += t != Terrain::WATER;
    std::printf("seed %lld: %d land cells, %zu nodes (", static_cast<long long>(seed), land,
                s.nodes.size());
    const char* sep = "";
    for (const auto& [kind, n] : counts) {
        std::printf("%s%s %d", sep, kind.c_str(), n);
        sep = ", ";
    }
    std::printf("), %zu tide pools, %zu buildings, rng %lld\n", s.tide_cells.size(),
                s.buildings.size(), static_cast<long long>(s.rng));
    return 0;
}
