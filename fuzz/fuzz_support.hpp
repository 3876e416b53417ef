#pragma once
// Shared by the fuzz targets: the shipped game data, and a check that stops the run (a
// crash to libFuzzer, a failed test to the replay) when a property of the rules breaks.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/defs.hpp"
#include "core/island_state.hpp"

namespace tavu::fuzz {

inline const Defs& shipped_defs() {
    static const std::shared_ptr<Defs> d =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    if (!d) {
        std::fputs("fuzz: cannot load the game data\n", stderr);
        std::abort();
    }
    return *d;
}

// The reader holds every integer within 2^53, so that a sum of two never overflows; a world
// ticked that close to the limit may step past it, and then reads back clamped. Round trips
// are only asked of islands whose clock is far inside.
inline bool clock_far_inside(const IslandState& s) {
    return s.last_tick < (int64_t{1} << 52) && s.created_at < (int64_t{1} << 52);
}

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace tavu::fuzz
