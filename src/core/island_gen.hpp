#pragma once
// Makes a new home island from a seed. Every choice is a positional hash of the seed, so the
// same seed and game data always give the same island, here and on the game server.

#include <array>
#include <cstdint>
#include <string>

#include "core/island_state.hpp"

namespace tavu {

class Defs;

struct StarterBuilding {
    const char* def;
    int x;
    int y;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
};

class IslandGen {
  public:
    static constexpr int SIZE = 40;
    static constexpr int REGION_COUNT = 7;
    static constexpr int MAX_FISHING = 14;
    static constexpr int MAX_TIDE = 8;
    static constexpr uint8_t START_HEIGHT = 2;
    static constexpr int START_FISHING = 2;
    static constexpr int START_ROCKS = 3;
    static constexpr int64_t STATE_SEED_MIX = 0xABCDEF;

    static IslandState generate(int64_t seed, const Defs& defs, int64_t now);
    // Fills `height` from the terrain for any island size; changes nothing else.
    static void default_heights(IslandState& s);
    static PointF start_center();
    static std::array<StarterBuilding, 5> starter_layout();
    // Within one cell of a starter building (the campfire counted as 2 × 2).
    static bool in_starter_zone(int x, int y);
    static double noise(int64_t seed, int x, int y, int scale);
    static double noise2(int64_t seed, int x, int y, int scale);
};

}  // namespace tavu
