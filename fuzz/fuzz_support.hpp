#pragma once
// Shared by the fuzz targets: the shipped game data, and a check that stops the run (a
// crash to libFuzzer, a failed test to the replay) when a property of the rules breaks.

#include <cmath>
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

// The reader holds every integer of a state within 2^53, so that a sum of two never
// overflows. Rules run near that limit (a clock there, absurd prices in the game data) may step
// past it, and a save then reads back clamped; round trips are asked only of islands whose
// numbers all lie inside.
inline bool inside_save_range(const Json& j) {
    constexpr double LIMIT = 9007199254740992.0;
    if (j.is_number()) return std::abs(to_real(j)) < LIMIT;
    if (j.is_array() || j.is_object()) {
        for (const Json& v : j)
            if (!inside_save_range(v)) return false;
    }
    return true;
}

inline bool inside_save_range(const IslandState& s) {
    return inside_save_range(s.to_dict());
}

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace tavu::fuzz
