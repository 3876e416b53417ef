/*
 * Builds an island in one pass from a plan and a seed, then answers questions about it by cell and
 * tide step. The constructor clamps the plan and calls shape, which fills the per-cell tables in a
 * fixed order: terrain, pier and jetty, lava, obstacles and last the finds, with each stage
 * reading what the earlier ones wrote. Terrain comes from hashes of seed and cell, placements from
 * one running random state, so the order of draws is part of the result. The queries combine the
 * finished tables, and layer and riddle turn the finds into JSON.
 */
#include "devserver/run_island.hpp"

#include <algorithm>
#include <cmath>

#include "core/rng.hpp"
#include "devserver/run_walk.hpp"
#include "services/exp_room.hpp"

namespace tavu::devserver {

namespace {

int manhattan(Cell a, Cell b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

Cell add(Cell a, Cell b) {
    return Cell{a.x + b.x, a.y + b.y};
}

Json cells_json(const std::vector<Cell>& cells) {
    Json out = Json::array();
    for (Cell c : cells)
        out.push_back(ExpRoom::arr(c));
    return out;
}

// A tide or lava step that the island's steps never reach stays NEVER.
uint8_t step_or_never(int step, int steps) {
    // Steps count from 0, so with six steps 1 to 5 are kept and 6 becomes NEVER. Step 0 is refused
    // too: land is dry and cool when the island starts.
    return step >= 1 && step < steps ? static_cast<uint8_t>(step) : NEVER;
}

}  // namespace

// y grows to the south. Equal axes go to the horizontal one: from (5,5) to (8,2) both differ by 3
// and the answer is "e". Two equal cells also give "e".
std::string heading(Cell from, Cell to) {
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    if (std::abs(dx) >= std::abs(dy)) return dx >= 0 ? "e" : "w";
    return dy >= 0 ? "s" : "n";
}

RunIsland::RunIsland(const IslandPlan& plan, int64_t seed) : seed_(seed) {
    // The lower bound keeps shape's divisor (size - 1) / 2 well above zero; the upper one caps the
    // tables at 4096 cells. At most 20 tide steps also keeps every real step below NEVER.
    size_ = std::clamp(plan.size, 8, 64);
    tide_steps_ = std::clamp(plan.tide_steps, 1, 20);
    keys_needed_ = std::clamp(plan.keys_needed, 1, 4);
    rng_ = Rng::seed_state(seed);
    shape(plan);
}

const std::string& RunIsland::word(Cell c) const {
    // Static because the function returns a reference, which must outlive the call for cells off
    // the map.
    static const std::string WATER = "water";
    return on_map(c) ? words_[static_cast<size_t>(index(c))] : WATER;
}

// Walking only compares these heights: from sand to grass is a step up and costs JUMP_NEED, while
// the way back costs STEP_NEED.
int RunIsland::level(Cell c) const {
    const std::string& w = word(c);
    if (w == "sand") return 1;
    if (w == "grass") return 2;
    if (w == "jungle") return 3;
    if (w == "rock") return 4;
    return 0;
}

bool RunIsland::blocked(Cell c) const {
    return on_map(c) && blocked_[static_cast<size_t>(index(c))];
}

uint8_t RunIsland::flood_step(Cell c) const {
    // Off the map is sea from the first step, hence 0 here, while lava_step answers NEVER for the
    // same cell.
    return on_map(c) ? flood_[static_cast<size_t>(index(c))] : 0;
}

uint8_t RunIsland::lava_step(Cell c) const {
    return on_map(c) ? lava_[static_cast<size_t>(index(c))] : NEVER;
}

bool RunIsland::land_walkable(Cell c) const {
    const std::string& w = word(c);
    return (w == "sand" || w == "grass") && !blocked(c);
}

// A cell with flood step 3 is dry at step 2 and water from step 3 on; the sea never retreats.
// NEVER is above any real step, so such land stays dry.
bool RunIsland::water_at(Cell c, int step) const {
    return !on_map(c) || word(c) == "water" || flood_step(c) <= step;
}

// Water wins where both have come, so a cell is never lava and water at the same step.
bool RunIsland::lava_at(Cell c, int step) const {
    return on_map(c) && lava_step(c) <= step && !water_at(c, step);
}

bool RunIsland::walkable_at(Cell c, int step) const {
    return land_walkable(c) && !water_at(c, step) && !lava_at(c, step);
}

// Breadth-first search in which the result list is also the queue, so the cells come out nearest
// to the pier first. Cells are marked when they are pushed, which keeps duplicates out. Empty when
// the pier itself cannot be walked on.
std::vector<int> RunIsland::pier_component(int step) const {
    std::vector<int> out;
    if (!walkable_at(pier, step)) return out;
    std::vector<uint8_t> seen(words_.size(), 0);
    out.push_back(index(pier));
    seen[static_cast<size_t>(index(pier))] = 1;
    for (size_t head = 0; head < out.size(); ++head) {
        const Cell c = cell_at(out[head]);
        for (Cell d : WALK_DIRS) {
            const Cell n = add(c, d);
            if (!on_map(n) || seen[static_cast<size_t>(index(n))] || !walkable_at(n, step)) {
                continue;
            }
            seen[static_cast<size_t>(index(n))] = 1;
            out.push_back(index(n));
        }
    }
    return out;
}

void RunIsland::shape(const IslandPlan& plan) {
    const auto cells = static_cast<size_t>(size_ * size_);
    words_.assign(cells, "water");
    flood_.assign(cells, NEVER);
    lava_.assign(cells, NEVER);
    blocked_.assign(cells, 0);
    const int steps = tide_steps_;
    const int shift = (plan.king_tide ? -1 : 0) + (plan.calm_seas ? 1 : 0);
    // Six steps flood the outer sand at 2 and the inner at 4; a king tide makes that 1 and 3, calm
    // seas 3 and 5, and both together cancel out. The max calls keep the inner band later than the
    // outer one even with very few steps.
    const int outer = std::max(1, steps / 3 + shift);
    const int inner = std::max(outer + 1, 2 * steps / 3 + shift);

    const double mid = (size_ - 1) / 2.0;
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            // A hash of the cell instead of the running state: a cell's terrain does not depend on
            // the order of the loops, and later draws are not shifted by it.
            const double noise = Rng::unit(Rng::hash3(seed_, x, y)) - 0.5;
            // Without the noise this is 0 at the centre, 1 at the middle of an edge and about 1.41
            // in a corner, so the corners end up as sea.
            const double r = std::hypot((x - mid) / mid, (y - mid) / mid) + noise * 0.16;
            const auto i = static_cast<size_t>(y * size_ + x);
            if (r > 0.95) continue;
            if (r > 0.72) {
                words_[i] = "sand";
                flood_[i] = step_or_never(r > 0.84 ? outer : inner, steps);
            } else if (r < (plan.volcanic ? 0.2 : 0.1)) {
                words_[i] = "rock";
            } else {
                // The shifted seed gives a draw separate from the noise of the same cell. Jungle
                // cannot be walked on, so it breaks the grass into patches.
                words_[i] = Rng::unit(Rng::hash3(seed_ + 7, x, y)) < 0.1 ? "jungle" : "grass";
            }
        }
    }

    // The pier: the southmost land of the middle column above the last row, joined to the
    // grass by a jetty of sand the tide never takes, so that the boat stays within reach.
    const int px = size_ / 2;
    // Stands if the whole column turns out to be water; the jetty loop then makes this cell sand.
    pier = Cell{px, size_ - 2};
    for (int y = size_ - 2; y >= 1; --y) {
        if (words_[static_cast<size_t>(y * size_ + px)] != "water") {
            pier = Cell{px, y};
            break;
        }
    }
    // Land of the last row south of it goes under: the pier stands on the shore, with sea for
    // the boat and for a splash from it.
    if (const Cell south{pier.x, pier.y + 1}; on_map(south)) {
        words_[static_cast<size_t>(index(south))] = "water";
        flood_[static_cast<size_t>(index(south))] = NEVER;
    }
    // The jetty runs north until it meets the largest stretch of grass.
    std::vector<int> part(cells, -1);
    std::vector<int> part_size;
    // Labels each connected patch of grass by flood fill: part holds the patch number of a cell,
    // or -1, and part_size the number of cells in each patch.
    for (size_t i = 0; i < cells; ++i) {
        if (words_[i] != "grass" || part[i] >= 0) continue;
        const int id = static_cast<int>(part_size.size());
        std::vector<int> open{static_cast<int>(i)};
        part[i] = id;
        for (size_t head = 0; head < open.size(); ++head) {
            const Cell c = cell_at(open[head]);
            for (Cell d : WALK_DIRS) {
                const Cell n = add(c, d);
                if (!on_map(n)) continue;
                const auto k = static_cast<size_t>(index(n));
                if (words_[k] != "grass" || part[k] >= 0) continue;
                part[k] = id;
                open.push_back(index(n));
            }
        }
        part_size.push_back(static_cast<int>(open.size()));
    }
    // Of equally large patches the first in row order wins.
    const int main_part = part_size.empty() ? -1
                                            : static_cast<int>(std::max_element(part_size.begin(),
                                                                                part_size.end()) -
                                                               part_size.begin());
    std::vector<uint8_t> jetty(cells, 0);
    for (Cell c = pier; on_map(c); c = add(c, WALK_DIRS[0])) {
        const auto i = static_cast<size_t>(index(c));
        // The pier cell is always turned to sand, even if it was grass. After it, the loop
        // overwrites water, rock, jungle and smaller patches and stops just before the main patch,
        // or at the north edge if it never meets it.
        if (!(c == pier) && (main_part < 0 ? words_[i] == "grass" : part[i] == main_part)) break;
        words_[i] = "sand";
        flood_[i] = NEVER;
        jetty[i] = 1;
    }

    // Lava creeps from the rock: the ring next to it first, the next ring later.
    if (plan.volcanic) {
        // Six steps give 3 for the first ring and 5 for the second. With one step both lie beyond
        // the end and step_or_never drops them.
        const int first = std::max(1, steps / 2);
        const int second = std::max(first + 1, 5 * steps / 6);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const auto i = static_cast<size_t>(y * size_ + x);
                if (words_[i] != "grass" || jetty[i]) continue;
                // Distance in rings, diagonals included; 99 means no rock within two cells. word
                // answers water off the map, so the window needs no bounds check.
                int nearest = 99;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (word(Cell{x + dx, y + dy}) == "rock")
                            nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                // A small island keeps its second ring: it would leave no room for the finds.
                if (nearest == 1 || (nearest == 2 && size_ >= 24)) {
                    lava_[i] = step_or_never(nearest == 1 ? first : second, steps);
                }
            }
    }

    // Draws one cell and removes it from the list. An empty list gives a cell with negative x and
    // leaves the random state alone. An extra draw anywhere changes all placements after it for
    // the same seed.
    auto take_from = [&](std::vector<Cell>& from) -> Cell {
        if (from.empty()) return Cell{};
        rng_ = Rng::step(rng_);
        const auto at = static_cast<size_t>(rng_ % static_cast<int64_t>(from.size()));
        const Cell c = from[at];
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
        return c;
    };

    // Palms, trees and boulders on the grass, never on the jetty.
    std::vector<Cell> grass;
    for (int i : pier_component(0)) {
        const Cell c = cell_at(i);
        if (word(c) == "grass" && manhattan(c, pier) >= 3 && !jetty[static_cast<size_t>(i)]) {
            grass.push_back(c);
        }
    }
    // A side of 16 gives 256 / 60 = 4 obstacles; 8 is raised to 2 and 64 is cut to 12.
    const int obstacle_count = std::clamp(size_ * size_ / 60, 2, 12);
    static constexpr const char* KINDS[] = {"palm", "tree", "boulder", "palm", "tree"};
    // An obstacle never cuts land off from the pier.
    size_t reach = pier_component(steps - 1).size();
    // Every round uses up a candidate, kept or not, so the loop ends even when no cell is
    // suitable.
    for (int k = 0; k < obstacle_count && grass.size() > 8;) {
        const Cell c = take_from(grass);
        blocked_[static_cast<size_t>(index(c))] = 1;
        const size_t now_reach = pier_component(steps - 1).size();
        // The obstacle's own cell may drop out of the reachable area, but no other. From a reach
        // of 40, 39 or 40 is accepted and 38 is undone. The last step is the strictest test, as
        // sea and lava only spread.
        if (now_reach + 1 < reach) {
            blocked_[static_cast<size_t>(index(c))] = 0;
            continue;
        }
        reach = now_reach;
        obstacles.push_back(Json{{"cell", ExpRoom::arr(c)}, {"kind", KINDS[k % 5]}});
        ++k;
    }

    // What is worth finding lies where the pier can be reached from until the island's end.
    // Where that leaves too little land (the smallest islands), the land of an earlier step.
    safe_until_ = steps - 1;
    std::vector<int> safe = pier_component(safe_until_);
    // Going back a step can only add land, since sea and lava never retreat. Step 0 is accepted
    // even with fewer than 16 cells.
    while (safe.size() < 16 && safe_until_ > 0)
        safe = pier_component(--safe_until_);
    std::vector<uint8_t> is_safe(cells, 0);
    for (int i : safe)
        is_safe[static_cast<size_t>(i)] = 1;
    std::vector<Cell> spots, far;
    for (int i : safe) {
        const Cell c = cell_at(i);
        if (manhattan(c, pier) < 3 || jetty[static_cast<size_t>(i)]) continue;
        spots.push_back(c);
        if (manhattan(c, pier) >= size_ / 3) far.push_back(c);
    }
    // Row order, so draws from spots do not depend on the search order; far keeps the order of the
    // search.
    std::sort(spots.begin(), spots.end(), [&](Cell a, Cell b) { return index(a) < index(b); });
    auto take = [&]() -> Cell {
        const Cell c = take_from(spots);
        // When the spots run out, a find goes on the jetty cell north of the pier, and several
        // finds may then share it.
        if (c.x < 0) return add(pier, WALK_DIRS[0]);
        std::erase(far, c);
        return c;
    };
    if (!far.empty()) {
        treasure = take_from(far);
        // Taken out of spots as well, or a later find could land on the treasure.
        std::erase(spots, treasure);
    } else {
        treasure = take();
    }
    buried_key = take();
    crab_home = take();
    const Cell ghost_start = take();
    small_chests = {take()};
    if (size_ >= 14) small_chests.push_back(take());

    grove = {crab_home};
    for (Cell d : WALK_DIRS) {
        const Cell n = add(crab_home, d);
        if (on_map(n) && is_safe[static_cast<size_t>(index(n))]) grove.push_back(n);
    }

    ghost_path = {ghost_start};
    ruin = ghost_start;
    // Up to five moves, each with four random tries at a safe cell not yet visited. A move whose
    // tries all fail is skipped, so the path has one to six cells; layer puts the ghost's key on
    // the last.
    for (int i = 0; i < 5; ++i) {
        const Cell at = ghost_path.back();
        for (int k = 0; k < 4; ++k) {
            rng_ = Rng::step(rng_);
            const Cell n = add(at, WALK_DIRS[rng_ % 4]);
            if (on_map(n) && is_safe[static_cast<size_t>(index(n))] &&
                std::find(ghost_path.begin(), ghost_path.end(), n) == ghost_path.end()) {
                ghost_path.push_back(n);
                break;
            }
        }
    }

    for (Cell d : WALK_DIRS) {
        const Cell n = add(buried_key, d);
        if (on_map(n) && word(n) != "water") glows.push_back(n);
    }

    // Bones lie along the way from the pier to the chest, each pointing onward.
    WalkGrid g{size_, [&](Cell c) { return on_map(c) && is_safe[static_cast<size_t>(index(c))]; },
               [&](Cell c) { return level(c); }};
    std::vector<Cell> way;
    // The grid holds safe cells only, so the way avoids land that is lost by safe_until_. It
    // leaves out the pier, and it is empty when the treasure cannot be reached.
    for (Cell c : find_route(g, pier, treasure)) {
        // A grave never shares its cell with something else buried.
        const bool taken = c == treasure || c == buried_key ||
                           std::find(small_chests.begin(), small_chests.end(), c) != small_chests.end();
        if (!taken) way.push_back(c);
    }
    const size_t graves = std::min<size_t>(3, way.size());
    for (size_t k = 0; k < graves; ++k) {
        // Spreads the graves evenly: on a way of 12 cells they take indices 3, 6 and 9. The
        // divisor is one more than the graves, so the index stays inside the way.
        const Cell c = way[(way.size() * (k + 1)) / (graves + 1)];
        if (std::any_of(bones.begin(), bones.end(), [&](const Arrow& a) { return a.cell == c; })) {
            continue;
        }
        bones.push_back(Arrow{c, heading(c, treasure)});
    }

    // The sea cave opens on the shore and closes when the tide takes its mouth: the latest
    // flooding sand by the sea that the pier reaches at the start.
    const std::vector<int> start_area = pier_component(0);
    // NEVER is 255 and so beats any real step: sand that stays dry is preferred, and riddle then
    // uses its line for an open cave.
    int best = -1;
    std::vector<Cell> mouths;
    for (int i : start_area) {
        const Cell c = cell_at(i);
        if (word(c) != "sand" || jetty[static_cast<size_t>(i)] || manhattan(c, pier) < 4) continue;
        const bool shore = std::any_of(std::begin(WALK_DIRS), std::end(WALK_DIRS),
                                       [&](Cell d) { return word(add(c, d)) == "water"; });
        if (!shore) continue;
        const int f = flood_[static_cast<size_t>(i)];
        if (f > best) {
            best = f;
            mouths.clear();
        }
        if (f == best) mouths.push_back(c);
    }
    // With no suitable shore the cave goes west of the pier, and no random draw is spent.
    cave = mouths.empty() ? add(pier, WALK_DIRS[3]) : take_from(mouths);
    for (Cell d : WALK_DIRS) {
        // Veins lie two cells from the cave in a straight line, on land only, and point back at
        // it.
        const Cell c{cave.x + 2 * d.x, cave.y + 2 * d.y};
        if (on_map(c) && word(c) != "water") veins.push_back(Arrow{c, heading(c, cave)});
    }

    bottle = Cell{};
    for (Cell d : {WALK_DIRS[0], WALK_DIRS[3], WALK_DIRS[1]}) {
        const Cell c = add(pier, d);
        if (walkable_at(c, 0) && !(c == cave)) {
            bottle = c;
            break;
        }
    }

    rng_ = Rng::step(rng_);
    // A state of 37 gives 3 + 37 % 3 = 4 coins, or 8 in a treasure rush, and 1 + (37 >> 4) % 2 = 1
    // pearl.
    const int64_t gold = (3 + rng_ % 3) * (plan.treasure_rush ? 2 : 1);
    chest_loot = Json{{"gold_coin", gold}, {"pearl", 1 + (rng_ >> 4) % 2}};
}

// Any name other than present, past and under gets the sea record. The past record reads the last
// cell of ghost_path, so the island must have been built from a plan.
Json RunIsland::layer(std::string_view name) const {
    if (name == "present") return Json{{"obstacles", obstacles}, {"grove", cells_json(grove)}};
    if (name == "past") {
        return Json{{"ghost_path", cells_json(ghost_path)},
                    {"ruins", Json::array({Json{{"cell", ExpRoom::arr(ruin)}, {"kind", "hut"}}})},
                    {"ghost_key", ExpRoom::arr(ghost_path.back())}};
    }
    auto arrows = [](const std::vector<Arrow>& list) {
        Json out = Json::array();
        for (const Arrow& a : list)
            out.push_back(Json{{"cell", ExpRoom::arr(a.cell)}, {"dir", a.dir}});
        return out;
    };
    if (name == "under") {
        Json lava = Json::array();
        for (size_t i = 0; i < lava_.size(); ++i)
            if (lava_[i] != NEVER)
                lava.push_back(Json{{"cell", ExpRoom::arr(cell_at(static_cast<int>(i)))},
                                    {"step", lava_[i]}});
        return Json{{"glows", cells_json(glows)},
                    {"bones", arrows(bones)},
                    {"buried_key", ExpRoom::arr(buried_key)},
                    {"lava_step", std::move(lava)}};
    }
    // One entry per cell in index order, with 255 for NEVER, unlike the lava, which lists only the
    // cells it reaches.
    Json flood = Json::array();
    for (uint8_t s : flood_)
        flood.push_back(s);
    return Json{{"veins", arrows(veins)},
                {"cave", Json{{"cell", ExpRoom::arr(cave)}}},
                {"flood_step", std::move(flood)}};
}

Json RunIsland::riddle() const {
    Json lines = Json::array();
    lines.push_back(Json{{"layer", "present"},
                         {"key", "exp.riddle.grove_" + heading(pier, crab_home)},
                         {"params", Json{{"steps", manhattan(pier, crab_home)}}}});
    lines.push_back(Json{{"layer", "past"}, {"key", "exp.riddle.ghost"}, {"params", Json::object()}});
    lines.push_back(Json{{"layer", "under"},
                         {"key", "exp.riddle.bones"},
                         {"params", Json{{"keys", keys_needed_}}}});
    const uint8_t closes = flood_step(cave);
    if (closes == NEVER) {
        lines.push_back(
            Json{{"layer", "sea"}, {"key", "exp.riddle.cave_open"}, {"params", Json::object()}});
    } else {
        // Steps count from 0 inside and from 1 in the riddle: a mouth that floods at step 4 is
        // announced as 5.
        lines.push_back(Json{{"layer", "sea"},
                             {"key", "exp.riddle.cave"},
                             {"params", Json{{"step", static_cast<int>(closes) + 1}}}});
    }
    return lines;
}

}  // namespace tavu::devserver
