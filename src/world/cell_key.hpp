#pragma once
// One 64-bit key per cell, for maps keyed by cells of any sign.

#include "core/island_state.hpp"

#include <cstdint>

namespace tavu {

inline std::int64_t cell_key(Cell c) {
    return std::int64_t(std::uint64_t(std::uint32_t(c.x)) << 32 | std::uint32_t(c.y));
}

}  // namespace tavu
