#pragma once
// What the storm and flood steps of one world tick look at, gathered once so that a step costs
// what it can touch (the crates it places, the buildings it rolls for, the cells it floods)
// rather than the whole map: a long absence on a large island replays thousands of steps.
// Built from the state on first use of each part and kept in step by the hazard rules; valid
// only while nothing but hazard steps changes the state (terrain, regions, buildings' places,
// pauses and crops stay; nodes, damage and flood cells change through the steps).

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"

namespace tavu {

// Positions 0..n-1 of a list, each in or out; finds the j-th one still in (counting from 0) in
// logarithmic time, as erasing from a plain list would give it.
class PickList {
  public:
    explicit PickList(const std::vector<uint8_t>& in = {});
    size_t count() const { return count_; }
    bool contains(size_t pos) const { return in_[pos] != 0; }
    void set(size_t pos, bool in);
    size_t nth(size_t j) const;

  private:
    std::vector<int32_t> tree_;  // Fenwick sums over in_
    std::vector<uint8_t> in_;
    size_t count_ = 0;
    size_t top_bit_ = 0;
};

class HazardIndex {
  public:
    HazardIndex(const IslandState& s, const Defs& defs);

    // Storm crates: free SAND cells (no node, unlocked, no building, not flooded), ascending.
    size_t free_sand_count();
    // The free cell at position j; it is no longer free (a crate is put on it).
    int64_t take_free_sand(size_t j);

    // What the steps change.
    void node_changed(int64_t cell, bool present);
    void flood_changed();  // after the flood record's "active" or "cells" changed

    // Uids in ascending order of the buildings a storm at `at` may roll for: at least every
    // one that is complete then, undamaged, not decor and, for a farm plot, carries a crop.
    // The storm still checks each one.
    const std::vector<int64_t>& storm_targets(int64_t at);

    // Flooded cells for a rise at a time, ascending, as a breadth-first fill from the sea
    // gives them.
    std::vector<int64_t> flood_cells(int64_t rise, int64_t at);

  private:
    struct Crates {
        Crates();
        std::vector<int64_t> cells;  // candidates: SAND, unlocked, without building
        std::vector<int32_t> pos;    // per cell: position in `cells`, or -1
        std::vector<uint8_t> node;   // per candidate
        std::vector<uint8_t> wet;    // per candidate
        std::vector<size_t> wet_list;
        PickList free;
    };
    struct Fill {
        Fill();
        std::vector<std::vector<int32_t>> coast;  // land cells beside the sea, by height
        std::vector<const Building*> guards;      // sea walls and pumps
        std::vector<uint8_t> mark;                // scratch per cell, zero between fills
        // The last fill: the same rise behind the same guards covers the same cells.
        bool filled = false;
        int64_t rise = 0;
        std::vector<const Building*> standing;
        std::vector<int64_t> cells;
    };
    struct Targets {
        std::map<int64_t, const Building*> exposed;
        std::vector<std::pair<int64_t, const Building*>> pending;  // sites, latest first
        std::vector<int64_t> list;
    };

    Crates& crates();
    Fill& fill();
    Targets& targets();
    void set_free(size_t k);
    bool land(size_t i) const;

    const IslandState& s_;
    const Defs& defs_;
    std::optional<Crates> crates_;
    std::optional<Fill> fill_;
    std::optional<Targets> targets_;
};

}  // namespace tavu
