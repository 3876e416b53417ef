#include "core/island_gen.hpp"

#include <cmath>

#include "core/rng.hpp"

namespace tavu {

namespace {

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
double lerp(double p, double q, double t) { return p + (q - p) * t; }

template <class Hash>
double value_noise(int64_t seed, int x, int y, int scale, Hash hash) {
    double fx = static_cast<double>(x) / scale;
    double fy = static_cast<double>(y) / scale;
    double x0 = std::floor(fx);
    double y0 = std::floor(fy);
    double tx = smooth(fx - x0);
    double ty = smooth(fy - y0);
    auto X = static_cast<int64_t>(x0);
    auto Y = static_cast<int64_t>(y0);
    double a = Rng::unit(hash(seed, X, Y));
    double b = Rng::unit(hash(seed, X + 1, Y));
    double c = Rng::unit(hash(seed, X, Y + 1));
    double d = Rng::unit(hash(seed, X + 1, Y + 1));
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

}  // namespace

double IslandGen::noise(int64_t seed, int x, int y, int scale) {
    return value_noise(seed, x, y, scale, Rng::hash3);
}

double IslandGen::noise2(int64_t seed, int x, int y, int scale) {
    return value_noise(seed, x, y, scale, Rng::hash_oaat);
}

PointF IslandGen::start_center() {
    // The unit diagonal, normalised in single precision, scaled by 40 and by 0.2.
    float len = std::sqrt(1.0f * 1.0f + 1.0f * 1.0f);
    PointF dir{1.0f / len, 1.0f / len};
    float k = static_cast<float>(SIZE);
    float f = 0.2f;
    return PointF{20.0f + dir.x * k * f, 20.0f + dir.y * k * f};
}

std::array<StarterBuilding, 5> IslandGen::starter_layout() {
    PointF c = start_center();
    int cx = static_cast<int>(std::floor(c.x));
    int cy = static_cast<int>(std::floor(c.y));
    return {{{"campfire", cx, cy - 1},
             {"farm_plot", cx - 2, cy},
             {"farm_plot", cx - 1, cy},
             {"farm_plot", cx - 2, cy + 1},
             {"farm_plot", cx - 1, cy + 1}}};
}

bool IslandGen::in_starter_zone(int x, int y) {
    for (const StarterBuilding& b : starter_layout()) {
        int w = std::string_view(b.def) == "campfire" ? 2 : 1;
        if (b.x - 1 <= x && x <= b.x + w && b.y - 1 <= y && y <= b.y + w) return true;
    }
    return false;
}

void IslandGen::default_heights(IslandState& s) {
    s.height.assign(static_cast<size_t>(s.cell_count()), 0);
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            auto i = static_cast<size_t>(s.idx(x, y));
            uint8_t t = i < s.terrain.size() ? s.terrain[i] : Terrain::WATER;
            uint8_t h = 0;
            if (t == Terrain::WATER) {
                h = 0;
            } else if (t == Terrain::SAND) {
                h = 1;
            } else {
                double n = noise2(s.seed + 31, x, y, 5);
                int band = 1 + static_cast<int>(std::floor(n * 3.0));
                h = static_cast<uint8_t>(std::clamp(band, 1, 3));
            }
            if (t != Terrain::WATER && in_starter_zone(x, y)) h = START_HEIGHT;
            s.height[i] = h;
        }
    }
}

}  // namespace tavu
