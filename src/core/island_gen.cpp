/*
 * Builds a complete island state from a seed in passes that lean on one another: noise and
 * distance shape the land, the nearest centre gives each cell its region, then come heights,
 * resource nodes, starting stock and starter buildings. Heights and nodes read the terrain, and
 * the node pass also reads the regions, so the passes can't be reordered. Choices hash the seed
 * plus a per-purpose offset with the cell's position and draw nothing from the state's own random
 * sequence, so changing one kind of roll leaves the others as they were.
 */
#include "core/island_gen.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/defs.hpp"
#include "core/rng.hpp"

namespace tavu {

namespace {

// Smoothstep: 0, 0.5 and 1 stay put and 0.25 becomes 0.15625. Its slope is zero at both ends, so
// the noise shows no creases where two lattice squares meet.
double smooth(double t) {
    return t * t * (3.0 - 2.0 * t);
}
double lerp(double p, double q, double t) {
    return p + (q - p) * t;
}

// Hashes the four lattice corners around the point and blends them, first along x and then along
// y. With scale 8, x = 12 gives fx = 1.5: lattice columns 1 and 2 mixed half and half. As a
// weighted mean, the result stays between the smallest and largest corner roll.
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

// Seeds only count by their low 32 bits, so offsets may wrap.
int64_t seed_plus(int64_t seed, int64_t k) {
    // Added as unsigned because signed overflow is undefined, while unsigned sums wrap.
    return static_cast<int64_t>(static_cast<uint64_t>(seed) + static_cast<uint64_t>(k));
}

double cell_roll(int64_t seed, int x, int y) {
    return Rng::unit(Rng::hash3(seed, x, y));
}

// Single-precision distance between two points, as the shape and region steps measure it.
float distance(PointF a, PointF b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

PointF cell_centre(int x, int y) {
    return PointF{static_cast<float>(x + 0.5), static_cast<float>(y + 0.5)};
}

constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// The radius is 16 cells. With middling noise (v = 0.5) the test comes to d < 0.75, land up to 12
// cells from the centre; v = 0 pulls the coast in to 7.2 cells and v = 1 pushes it out to 16.8.
void make_shape(IslandState& s) {
    const int n = IslandGen::SIZE;
    std::vector<uint8_t> land(static_cast<size_t>(n * n), 0);
    const PointF centre{20.0f, 20.0f};
    const double radius = 0.4 * n;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // A border two cells wide stays water whatever the noise says, so land can't touch the
            // edge of the grid.
            if (x < 2 || y < 2 || x >= n - 2 || y >= n - 2) continue;
            double d = static_cast<double>(distance(cell_centre(x, y), centre)) / radius;
            double v = 0.65 * IslandGen::noise(s.seed, x, y, 8) +
                       0.35 * IslandGen::noise(seed_plus(s.seed, 1), x, y, 4);
            if (1.0 - d + (v - 0.5) * 0.6 > 0.25) land[static_cast<size_t>(y * n + x)] = 1;
        }
    }

    // Keep only the largest 4-connected component; on a tie the first one found.
    std::vector<int> label(land.size(), -1);
    int best = -1;
    size_t best_size = 0;
    int next_label = 0;
    std::vector<int> queue;
    for (int start = 0; start < n * n; ++start) {
        if (!land[static_cast<size_t>(start)] || label[static_cast<size_t>(start)] >= 0) continue;
        int id = next_label++;
        queue.assign(1, start);
        // Labelled when queued, not when taken out, so a cell reached from two sides enters the
        // queue once and the queue's length is the component's size.
        label[static_cast<size_t>(start)] = id;
        for (size_t head = 0; head < queue.size(); ++head) {
            int i = queue[head];
            int cx = i % n;
            int cy = i / n;
            for (const auto& dir : DIRS) {
                int nx = cx + dir[0];
                int ny = cy + dir[1];
                // Checked on x and y before the index is formed: x = 40 in one row would otherwise
                // alias the first cell of the next.
                if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
                auto j = static_cast<size_t>(ny * n + nx);
                if (land[j] && label[j] < 0) {
                    label[j] = id;
                    queue.push_back(static_cast<int>(j));
                }
            }
        }
        if (queue.size() > best_size) {
            best_size = queue.size();
            best = id;
        }
    }
    // Smaller pieces turn to water before the terrain is written, so their cells count as sea for
    // the shore test below. With no land at all, best stays -1 and nothing is kept.
    for (size_t i = 0; i < land.size(); ++i)
        land[i] = land[i] && label[i] == best;

    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            auto i = static_cast<size_t>(y * n + x);
            if (!land[i]) {
                s.terrain[i] = Terrain::WATER;
                continue;
            }
            // Looks at all eight neighbours, so water touching just a corner also makes sand.
            // Grass therefore never borders water, which lets the node pass look for sand alone
            // when it collects the water's edge.
            bool shore = false;
            for (int dy = -1; dy <= 1 && !shore; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    int nx = x + dx;
                    int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= n || ny >= n ||
                        !land[static_cast<size_t>(ny * n + nx)]) {
                        shore = true;
                        break;
                    }
                }
            }
            s.terrain[i] = shore ? Terrain::SAND : Terrain::GRASS;
        }
    }
}

// Region 0 sits at the start centre, 8 cells from the middle. The other six stand on a ring of
// radius 40 * 0.24 = 9.6, in slots 1 to 6 of seven equal angles counted from the start's
// direction.
void make_regions(IslandState& s) {
    const int n = IslandGen::SIZE;
    const PointF mid{20.0f, 20.0f};
    std::array<PointF, IslandGen::REGION_COUNT> centres{};
    centres[0] = IslandGen::start_center();
    const float start_angle = std::atan2(centres[0].y - mid.y, centres[0].x - mid.x);
    const double tau = 6.283185307179586;
    const float reach = 0.24f;
    for (int k = 0; k < IslandGen::REGION_COUNT - 1; ++k) {
        // At most 0.175 of a slot either way, about 9 of its 51.4 degrees, so neighbouring centres
        // can't swap places.
        double jitter = (cell_roll(seed_plus(s.seed, 3), k, 0) - 0.5) * 0.35;
        double angle = static_cast<double>(start_angle) + tau * (k + 1 + jitter) / 7.0;
        PointF dir{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        float scale = static_cast<float>(n);
        centres[static_cast<size_t>(k + 1)] =
            PointF{mid.x + dir.x * scale * reach, mid.y + dir.y * scale * reach};
    }

    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            PointF p = cell_centre(x, y);
            int best = 0;
            double best_d = 0.0;
            for (int r = 0; r < IslandGen::REGION_COUNT; ++r) {
                // The start region's distance is shortened, so it claims more ground: 5 cells away
                // counts as 4 and beats another centre at 4.5. Water cells get a region as well.
                double d = static_cast<double>(distance(p, centres[static_cast<size_t>(r)])) *
                           (r == 0 ? 0.8 : 1.0);
                // Region 0 sets the first best distance; the strict comparison leaves a tie with
                // the lower region number.
                if (r == 0 || d < best_d) {
                    best = r;
                    best_d = d;
                }
            }
            s.region[static_cast<size_t>(y * n + x)] = static_cast<uint8_t>(best);
        }
    }

    s.regions.clear();
    for (int r = 0; r < IslandGen::REGION_COUNT; ++r) {
        const PointF& c = centres[static_cast<size_t>(r)];
        Region reg;
        reg.id = r;
        reg.center = Cell{static_cast<int>(std::floor(c.x)), static_cast<int>(std::floor(c.y))};
        reg.level = r == 0 ? 1 : r + 1;
        // Region 3 costs 450 + 450 = 900 coins, 30 wood and 15 stone. Region 0 keeps an empty cost
        // because it starts unlocked.
        if (r > 0) {
            reg.cost = Amounts{{"coins", 150 * r + 50 * r * r}, {"wood", 10 * r}, {"stone", 5 * r}};
        }
        s.regions.push_back(std::move(reg));
    }
    s.unlocked = {0};
}

void place_node(IslandState& s, int64_t i, const char* kind) {
    s.nodes[i] = ResourceNode{kind, 0};
}

// Scans the land once, noting the water cells beside sand, then fills that edge, then tops up the
// start region. The top-ups count what the earlier passes placed, so they have to come last.
void make_nodes(IslandState& s) {
    const int n = IslandGen::SIZE;
    std::vector<int64_t> edge;
    auto terrain = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= n || y >= n) return Terrain::WATER;
        return s.terrain[static_cast<size_t>(y * n + x)];
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int64_t i = y * n + x;
            int t = terrain(x, y);
            // Land in the starter zone gets no node, which keeps it clear for the buildings that
            // generate puts there.
            bool zone = IslandGen::in_starter_zone(x, y);
            if (t == Terrain::GRASS && !zone) {
                double forest = IslandGen::noise(seed_plus(s.seed, 11), x, y, 5);
                double r = cell_roll(seed_plus(s.seed, 13), x, y);
                // The later branches reuse the same roll. A forest cell is a tree below 0.7 and
                // otherwise bare, since 0.7 is past the other limits; elsewhere 5% are rocks, 7%
                // bushes and 4% trees.
                if (forest > 0.62 && r < 0.7) {
                    place_node(s, i, "tree");
                } else if (r < 0.05) {
                    place_node(s, i, "rock");
                } else if (r < 0.12) {
                    place_node(s, i, "bush");
                } else if (r < 0.16) {
                    place_node(s, i, "tree");
                }
            } else if (t == Terrain::SAND && !zone) {
                if (cell_roll(seed_plus(s.seed, 17), x, y) < 0.08) place_node(s, i, "beach_debris");
            } else if (t == Terrain::WATER) {
                for (const auto& dir : DIRS) {
                    if (terrain(x + dir[0], y + dir[1]) == Terrain::SAND) {
                        edge.push_back(i);
                        break;
                    }
                }
            }
        }
    }

    int fishing = 0;
    int tide = 0;
    // The edge is in index order, so the caps are used up from the low rows first. Once fishing is
    // full, its cells still get their tide pool roll.
    for (int64_t i : edge) {
        int x = static_cast<int>(i % n);
        int y = static_cast<int>(i / n);
        if (fishing < IslandGen::MAX_FISHING && cell_roll(seed_plus(s.seed, 19), x, y) < 0.18) {
            place_node(s, i, "fishing_spot");
            ++fishing;
        } else if (tide < IslandGen::MAX_TIDE && cell_roll(seed_plus(s.seed, 23), x, y) < 0.15) {
            place_node(s, i, "tide_pool");
            s.tide_cells.push_back(i);
            ++tide;
        }
    }

    // The start region always gets a couple of fishing spots beside it.
    int counted = 0;
    std::vector<int64_t> spares;
    for (int64_t i : edge) {
        int x = static_cast<int>(i % n);
        int y = static_cast<int>(i / n);
        bool beside_start = false;
        for (const auto& dir : DIRS) {
            int nx = x + dir[0];
            int ny = y + dir[1];
            // Anything but water is inside the grid, because terrain() answers water outside it;
            // that makes the region index on the next line valid.
            if (terrain(nx, ny) != Terrain::WATER &&
                s.region[static_cast<size_t>(ny * n + nx)] == 0) {
                beside_start = true;
                break;
            }
        }
        if (!beside_start) continue;
        auto it = s.nodes.find(i);
        // A cell holding a tide pool is neither counted nor spare, so the top-up doesn't overwrite
        // pools.
        if (it == s.nodes.end()) {
            spares.push_back(i);
        } else if (it->second.k == "fishing_spot") {
            ++counted;
        }
    }
    // Runs past MAX_FISHING if need be: 14 spots elsewhere and none here end as 16. With too few
    // spare cells the start gets fewer.
    for (size_t k = 0; counted < IslandGen::START_FISHING && k < spares.size(); ++k) {
        place_node(s, spares[k], "fishing_spot");
        ++counted;
    }

    // And a few rocks on its grass: every seventh spare cell, in index order.
    int rocks = 0;
    std::vector<int64_t> rock_spares;
    for (int64_t i = 0; i < int64_t{n} * n; ++i) {
        auto u = static_cast<size_t>(i);
        if (s.terrain[u] != Terrain::GRASS || s.region[u] != 0) continue;
        auto it = s.nodes.find(i);
        if (it != s.nodes.end()) {
            if (it->second.k == "rock") ++rocks;
        } else if (!IslandGen::in_starter_zone(static_cast<int>(i % n), static_cast<int>(i / n))) {
            rock_spares.push_back(i);
        }
    }
    // With one rock already there, spares 0 and 7 get the missing two. The count can fall short
    // when the list is small: seven spares offer a single place.
    for (size_t k = 0; rocks < IslandGen::START_ROCKS && k < rock_spares.size(); k += 7) {
        place_node(s, rock_spares[k], "rock");
        ++rocks;
    }
}

}  // namespace

IslandState IslandGen::generate(int64_t seed, const Defs& defs, int64_t now) {
    IslandState s;
    s.seed = seed;
    s.size = GridSize{SIZE, SIZE};
    // Sized before the passes run, because they write these layers by index.
    s.terrain.assign(SIZE * SIZE, Terrain::WATER);
    s.region.assign(SIZE * SIZE, 0);
    s.rng = Rng::seed_state(seed ^ STATE_SEED_MIX);

    make_shape(s);
    make_regions(s);
    default_heights(s);
    make_nodes(s);

    const StartTuning& start = defs.balance.start;
    s.coins = start.coins;
    s.energy = start.energy_full ? defs.balance.energy.max : 0;
    s.energy_at = now;
    for (const auto& [id, count] : start.items)
        s.inventory.set(id, count);

    for (const StarterBuilding& row : starter_layout()) {
        Building b;
        b.uid = s.next_uid++;
        b.def = row.def;
        b.x = row.x;
        b.y = row.y;
        b.ready_at = now;
        // std::move is just a cast, so b.uid is still intact when it is read as the key.
        s.buildings[b.uid] = std::move(b);
        s.mark_buildings_changed();
    }
    s.created_at = now;
    s.last_tick = now;
    return s;
}

double IslandGen::noise(int64_t seed, int x, int y, int scale) {
    return value_noise(seed, x, y, scale, Rng::hash3);
}

double IslandGen::noise2(int64_t seed, int x, int y, int scale) {
    return value_noise(seed, x, y, scale, Rng::hash_oaat);
}

// Both coordinates come to about 25.66, so the start cell is (25, 25).
PointF IslandGen::start_center() {
    // The unit diagonal, normalised in single precision, scaled by 40 and by 0.2.
    float len = std::sqrt(1.0f * 1.0f + 1.0f * 1.0f);
    PointF dir{1.0f / len, 1.0f / len};
    float k = static_cast<float>(SIZE);
    float f = 0.2f;
    return PointF{20.0f + dir.x * k * f, 20.0f + dir.y * k * f};
}

// The campfire at (25, 24) covers columns 25 to 26 and rows 24 to 25 as 2 × 2; the plots fill
// columns 23 to 24 and rows 25 to 26 beside it without overlap.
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
        // x + w is already one past the footprint, which gives the margin: the campfire's zone
        // runs over columns 24 to 27 and rows 23 to 26.
        if (b.x - 1 <= x && x <= b.x + w && b.y - 1 <= y && y <= b.y + w) return true;
    }
    return false;
}

// Reads seed, size and terrain, so these must be set first; loading a state without heights calls
// it too.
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
                // Thirds of the noise range become heights 1, 2 and 3: 0.2 gives 1, 0.5 gives 2,
                // 0.7 gives 3. The clamp keeps a noise of exactly 1 from giving 4.
                int band = 1 + static_cast<int>(std::floor(n * 3.0));
                h = static_cast<uint8_t>(std::clamp(band, 1, 3));
            }
            // Overrides sand and grass alike, so the starter buildings stand on level ground.
            if (t != Terrain::WATER && in_starter_zone(x, y)) h = START_HEIGHT;
            s.height[i] = h;
        }
    }
}

}  // namespace tavu
