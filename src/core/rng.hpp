#pragma once
// The island's only source of chance: a 32-bit xorshift step and positional hashes.
// Values are 32-bit quantities held in 64-bit integers; arguments count by their low 32 bits.

#include <cstdint>

namespace tavu {

class Rng {
  public:
    static constexpr int64_t MASK = 0xFFFFFFFF;
    static constexpr int64_t ZERO_GUARD = 2654435769;  // 0x9E3779B9

    static int64_t step(int64_t x);
    static int64_t seed_state(int64_t seed);
    static int64_t hash3(int64_t seed, int64_t a, int64_t b);
    static double unit(int64_t x);
    static int64_t hash_oaat(int64_t seed, int64_t a, int64_t b);
};

}  // namespace tavu
