/*
 * Answers what the hazards ask repeatedly about one island: which sand cells are free, which
 * buildings a storm can hit, and which cells a flood covers. Each answer rests on a part that is
 * built on first use and then updated or reused. The index only reads the island, so code that
 * changes nodes or the flood does that first and then calls `node_changed` or `flood_changed`. It
 * also keeps pointers to buildings, so none may be added or removed while it is in use. `PickList`
 * finds the j-th remaining entry without scanning the list.
 */
#include "core/hazard_index.hpp"

#include <algorithm>
#include <bit>

#include "core/build.hpp"

namespace tavu {

namespace {

constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr uint8_t GUARDED = 1;
constexpr uint8_t SEEN = 2;

// The lowest set bit, which is the span of a tree slot: 12 (binary 1100) gives 4.
size_t low_bit(size_t i) {
    return i & (~i + 1);
}

}  // namespace

// A Fenwick tree counted from 1: slot i holds how many entries are present in the `low_bit(i)`
// positions ending at i. Each slot is complete when the loop reaches it, so passing its sum to its
// parent fills the tree in one pass.
PickList::PickList(const std::vector<uint8_t>& in) : tree_(in.size() + 1, 0), in_(in) {
    const size_t n = in_.size();
    for (size_t i = 1; i <= n; ++i) {
        if (in_[i - 1]) {
            ++tree_[i];
            ++count_;
        }
        const size_t parent = i + low_bit(i);
        if (parent <= n) tree_[parent] += tree_[i];
    }
    top_bit_ = 0;
    // The largest power of two not above n, 4 for n = 5, is where the descent in `nth` begins.
    if (n > 0) top_bit_ = size_t{1} << (std::bit_width(n) - 1);
}

void PickList::set(size_t pos, bool in) {
    // Setting the same state twice must not count twice, so an unchanged position leaves the tree
    // alone.
    if ((in_[pos] != 0) == in) return;
    in_[pos] = in ? 1 : 0;
    const int32_t delta = in ? 1 : -1;
    count_ = in ? count_ + 1 : count_ - 1;
    for (size_t i = pos + 1; i < tree_.size(); i += low_bit(i))
        tree_[i] += delta;
}

// Needs j below `count()`; with j equal to it the result is the list's size, past the last
// position. For entries 1, 0, 1, 1 and j = 1, the step of 4 covers 3 entries and is refused, the
// step of 2 covers 1 and is taken, and the step of 1 is refused with none left, giving position 2.
size_t PickList::nth(size_t j) const {
    // The longest prefix holding at most j entries ends just before the one sought.
    size_t pos = 0;
    auto left = static_cast<int64_t>(j);
    for (size_t step = top_bit_; step > 0; step /= 2) {
        if (pos + step < tree_.size() && tree_[pos + step] <= left) {
            pos += step;
            left -= tree_[pos];
        }
    }
    return pos;
}

HazardIndex::HazardIndex(const IslandState& s, const Defs& defs) : s_(s), defs_(defs) {}

// Out of line: the members' initialisers need the enclosing class complete.
HazardIndex::Crates::Crates() = default;
HazardIndex::Fill::Fill() = default;

// A cell past the end of the terrain list counts as water.
bool HazardIndex::land(size_t i) const {
    return i < s_.terrain.size() && s_.terrain[i] != Terrain::WATER;
}

// Lists the sand cells in unlocked regions that carry no building, in ascending order; `pos` leads
// from a cell to its place in that list, or is -1. Nodes and water are recorded apart, so a cell
// freed of one stays taken while the other remains.
HazardIndex::Crates& HazardIndex::crates() {
    if (crates_) return *crates_;
    Crates& c = crates_.emplace();
    const auto n = static_cast<size_t>(s_.cell_count());
    // Region ids are bytes; one look at the unlocked list for each.
    bool open[256];
    for (int r = 0; r < 256; ++r)
        open[r] = s_.is_region_unlocked(r);
    const bool open_missing = s_.is_region_unlocked(-1);
    c.pos.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (i >= s_.terrain.size() || s_.terrain[i] != Terrain::SAND) continue;
        // A cell without a region entry follows the answer for region -1.
        if (!(i < s_.region.size() ? open[s_.region[i]] : open_missing)) continue;
        const Cell cell = s_.cell_of(static_cast<int64_t>(i));
        if (s_.building_at(cell.x, cell.y, defs_) != 0) continue;
        c.pos[i] = static_cast<int32_t>(c.cells.size());
        c.cells.push_back(static_cast<int64_t>(i));
    }
    const size_t k = c.cells.size();
    c.node.assign(k, 0);
    c.wet.assign(k, 0);
    for (const auto& [cell, node] : s_.nodes) {
        if (cell >= 0 && static_cast<size_t>(cell) < n && c.pos[static_cast<size_t>(cell)] >= 0) {
            c.node[static_cast<size_t>(c.pos[static_cast<size_t>(cell)])] = 1;
        }
    }
    if (s_.flood.active) {
        for (size_t j = 0; j < k; ++j) {
            const Cell cell = s_.cell_of(c.cells[j]);
            if (s_.is_flooded(cell.x, cell.y)) {
                c.wet[j] = 1;
                c.wet_list.push_back(j);
            }
        }
    }
    std::vector<uint8_t> in(k);
    for (size_t j = 0; j < k; ++j)
        in[j] = c.node[j] || c.wet[j] ? 0 : 1;
    c.free = PickList(in);
    return c;
}

// Dereferences `crates_` directly, so the part must already be built.
void HazardIndex::set_free(size_t k) {
    Crates& c = *crates_;
    c.free.set(k, !c.node[k] && !c.wet[k]);
}

size_t HazardIndex::free_sand_count() {
    return crates().free.count();
}

// Needs j below `free_sand_count()`. Only the index marks the cell as taken; putting a node on the
// island is left to the caller.
int64_t HazardIndex::take_free_sand(size_t j) {
    Crates& c = crates();
    const size_t k = c.free.nth(j);
    c.node[k] = 1;
    set_free(k);
    return c.cells[k];
}

void HazardIndex::node_changed(int64_t cell, bool present) {
    // Before the part is built there is nothing to update: building it later reads the island as
    // it then stands.
    if (!crates_ || cell < 0 || cell >= s_.cell_count()) return;
    const int32_t k = crates_->pos[static_cast<size_t>(cell)];
    if (k < 0) return;
    crates_->node[static_cast<size_t>(k)] = present ? 1 : 0;
    set_free(static_cast<size_t>(k));
}

void HazardIndex::flood_changed() {
    if (!crates_) return;
    Crates& c = *crates_;
    // Dries the cells of the previous flood first, from the remembered list instead of a full
    // scan. A cell that also holds a node stays taken.
    for (size_t k : c.wet_list) {
        c.wet[k] = 0;
        set_free(k);
    }
    c.wet_list.clear();
    if (!s_.flood.active) return;
    auto wet = [&](size_t k) {
        if (c.wet[k]) return;
        c.wet[k] = 1;
        c.wet_list.push_back(k);
        set_free(k);
    };
    const std::vector<int64_t>& cells = s_.flood.cells;
    if (std::is_sorted(cells.begin(), cells.end())) {
        for (int64_t i : cells) {
            if (i < 0 || i >= s_.cell_count()) continue;
            const int32_t k = c.pos[static_cast<size_t>(i)];
            if (k >= 0) wet(static_cast<size_t>(k));
        }
    } else {
        // `is_flooded` searches the list as if it were sorted; ask it, cell by cell.
        for (size_t k = 0; k < c.cells.size(); ++k) {
            const Cell cell = s_.cell_of(c.cells[k]);
            if (s_.is_flooded(cell.x, cell.y)) wet(k);
        }
    }
}

HazardIndex::Targets& HazardIndex::targets() {
    if (targets_) return *targets_;
    Targets& t = targets_.emplace();
    // Pauses, crops and the kind of building stay through the hazard steps, and damage only
    // comes: what fails those tests now never draws.
    for (const auto& [uid, b] : s_.buildings) {
        if (b.pause || b.damaged_at > 0 || (b.def == "farm_plot" && !b.crop)) continue;
        const BuildingRow* row = defs_.building(b.def);
        if (row && row->category == "decor") continue;
        t.pending.emplace_back(uid, &b);
    }
    // Latest first, so the next building to become ready sits at the back and is cheap to pop:
    // ready times 50, 10, 30 are stored as 50, 30, 10.
    std::sort(t.pending.begin(), t.pending.end(), [](const auto& a, const auto& b) {
        return a.second->ready_at != b.second->ready_at ? a.second->ready_at > b.second->ready_at
                                                        : a.first > b.first;
    });
    return t;
}

// The returned list is overwritten by the next call.
const std::vector<int64_t>& HazardIndex::storm_targets(int64_t at) {
    Targets& t = targets();
    while (!t.pending.empty() && t.pending.back().second->ready_at <= at) {
        t.exposed.emplace(t.pending.back());
        t.pending.pop_back();
    }
    t.list.clear();
    for (auto it = t.exposed.begin(); it != t.exposed.end();) {
        const Building& b = *it->second;
        // Damage or a lost crop rules a building out for the rest of the index's life, so it is
        // dropped instead of being tested again.
        if (b.damaged_at > 0 || (b.def == "farm_plot" && !b.crop)) {
            it = t.exposed.erase(it);
            continue;
        }
        // Needed when `at` is earlier than in a previous call, which may have exposed buildings
        // that are not ready at this time.
        if (b.ready_at <= at) t.list.push_back(it->first);
        ++it;
    }
    return t.list;
}

// Groups the land cells beside water by height, so a flood starts from just the levels it reaches.
// Heights serve as positions in `coast`, so they must not be negative.
HazardIndex::Fill& HazardIndex::fill() {
    if (fill_) return *fill_;
    Fill& f = fill_.emplace();
    const auto n = static_cast<size_t>(s_.cell_count());
    f.mark.assign(n, 0);
    // Terrain and heights stay through the hazard steps, so the sea's edge does too.
    for (size_t i = 0; i < n; ++i) {
        if (!land(i)) continue;
        const Cell c = s_.cell_of(static_cast<int64_t>(i));
        bool coast = false;
        for (const auto& d : DIRS) {
            const int64_t nx = c.x + d[0];
            const int64_t ny = c.y + d[1];
            if (s_.in_bounds(nx, ny) && !land(static_cast<size_t>(s_.idx(nx, ny)))) coast = true;
        }
        if (!coast) continue;
        const auto h = static_cast<size_t>(s_.height_at(c.x, c.y));
        if (f.coast.size() <= h) f.coast.resize(h + 1);
        f.coast[h].push_back(static_cast<int32_t>(i));
    }
    for (const auto& [uid, b] : s_.buildings) {
        if (b.def == "sea_wall" || b.def == "pump") f.guards.push_back(&b);
    }
    return f;
}

std::vector<int64_t> HazardIndex::flood_cells(int64_t rise, int64_t at) {
    Fill& f = fill();
    std::vector<const Building*> standing;
    for (const Building* b : f.guards) {
        if (b->damaged_at <= 0 && Build::is_complete(*b, at)) standing.push_back(b);
    }
    // `at` matters only through which guards stand, so the same rise and the same guards give the
    // same cells.
    if (f.filled && f.rise == rise && f.standing == standing) return f.cells;

    const int64_t w = s_.size.w;
    const int64_t h = s_.size.h;
    std::vector<size_t> guarded;
    auto guard = [&](int64_t x, int64_t y) {
        const auto i = static_cast<size_t>(s_.idx(x, y));
        if (f.mark[i] & GUARDED) return;
        f.mark[i] |= GUARDED;
        guarded.push_back(i);
    };
    // A radius of -1 leaves the loops below empty, and 0 covers the pump's own cell. From any
    // cell, w + h already reaches across the whole grid, so the upper bound loses nothing.
    const int64_t radius = std::clamp<int64_t>(defs_.balance.flood.pump_radius, -1, w + h);
    for (const Building* b : standing) {
        if (b->def == "sea_wall") {
            if (s_.in_bounds(b->x, b->y)) guard(b->x, b->y);
            continue;
        }
        // The pump's diamond, clipped to the grid.
        for (int64_t dy = std::max<int64_t>(-radius, -b->y);
             dy <= std::min<int64_t>(radius, h - 1 - b->y); ++dy) {
            // At radius 2 the pump's own row reaches 2 cells to each side, the rows next to it 1,
            // and the outermost rows 0.
            const int64_t reach = radius - (dy < 0 ? -dy : dy);
            for (int64_t dx = std::max<int64_t>(-reach, -b->x);
                 dx <= std::min<int64_t>(reach, w - 1 - b->x); ++dx) {
                guard(b->x + dx, b->y + dy);
            }
        }
    }

    // The water enters from the sea's edge and spreads over land no higher than the rise.
    std::vector<int64_t> result;
    auto enter = [&](size_t i) {
        f.mark[i] |= SEEN;
        result.push_back(static_cast<int64_t>(i));
    };
    // A negative rise, or an island without coast, gives a negative top and nothing floods.
    const int64_t top = std::min<int64_t>(rise, static_cast<int64_t>(f.coast.size()) - 1);
    for (int64_t level = 0; level <= top; ++level) {
        for (int32_t i : f.coast[static_cast<size_t>(level)]) {
            if (!f.mark[static_cast<size_t>(i)]) enter(static_cast<size_t>(i));
        }
    }
    // `result` doubles as the queue and grows while it is walked, hence an index instead of an
    // iterator.
    for (size_t head = 0; head < result.size(); ++head) {
        const Cell c = s_.cell_of(result[head]);
        for (const auto& d : DIRS) {
            const int64_t nx = c.x + d[0];
            const int64_t ny = c.y + d[1];
            if (!s_.in_bounds(nx, ny)) continue;
            const auto j = static_cast<size_t>(s_.idx(nx, ny));
            // A guarded cell is not entered, so it also stops water from passing through: low land
            // behind an unbroken wall stays dry.
            if (!land(j) || f.mark[j] || s_.height_at(nx, ny) > rise) continue;
            enter(j);
        }
    }
    // Clears just the marks this call set, which leaves `mark` all zero for the next call without
    // touching the whole grid.
    for (int64_t i : result)
        f.mark[static_cast<size_t>(i)] = 0;
    for (size_t i : guarded)
        f.mark[i] = 0;
    // `is_flooded` searches the stored list as sorted, and `flood_changed` has its shorter path
    // for that order.
    std::sort(result.begin(), result.end());
    f.filled = true;
    f.rise = rise;
    f.standing = std::move(standing);
    f.cells = result;
    return result;
}

}  // namespace tavu
