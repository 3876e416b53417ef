/*
 * Builds repeatable pseudo-random values from 32-bit arithmetic alone, with no stored state: the
 * caller keeps the value that step returns and passes it back in.
 */
#include "core/rng.hpp"

#include <initializer_list>

namespace tavu {

namespace {

uint32_t low32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

uint32_t xorshift(uint32_t x) {
    // Zero would map to itself under the shifts below and the sequence would stick there.
    if (x == 0) x = static_cast<uint32_t>(Rng::ZERO_GUARD);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

}  // namespace

int64_t Rng::step(int64_t x) {
    return xorshift(low32(x));
}

int64_t Rng::seed_state(int64_t seed) {
    uint32_t x = low32(seed);
    if (x == 0) x = static_cast<uint32_t>(ZERO_GUARD);
    for (int i = 0; i < 4; ++i)
        x = xorshift(x);
    return x;
}

int64_t Rng::hash3(int64_t seed, int64_t a, int64_t b) {
    auto x = static_cast<uint32_t>(seed_state(seed));
    // Mixing between the arguments makes their order matter.
    x = xorshift(x ^ low32(a));
    x = xorshift(x ^ low32(b));
    return xorshift(x);
}

double Rng::unit(int64_t x) {
    // Dividing by 2^32 keeps the result in [0, 1), so 1.0 is not reached.
    return static_cast<double>(low32(x)) / 4294967296.0;
}

int64_t Rng::hash_oaat(int64_t seed, int64_t a, int64_t b) {
    uint32_t h = 0;
    for (int64_t v : {seed, a, b}) {
        uint32_t w = low32(v);
        for (int k = 0; k < 4; ++k) {
            h += (w >> (8 * k)) & 0xFF;
            h += h << 10;
            h ^= h >> 6;
        }
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

}  // namespace tavu
