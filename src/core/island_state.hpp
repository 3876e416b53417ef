#pragma once
// The whole state of one island and its dictionary form (version 1), which is at once the
// local save, the server's island state and the state of a visited island.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace tavu {

class Defs;

// Terrain codes, one byte per cell.
struct Terrain {
    static constexpr uint8_t WATER = 0;
    static constexpr uint8_t SAND = 1;
    static constexpr uint8_t GRASS = 2;
    static constexpr uint8_t STONE = 3;
    static constexpr uint8_t PATH = 4;
};

struct Cell {
    int x = -1;
    int y = -1;
    bool operator==(const Cell&) const = default;
};

struct GridSize {
    int w = 40;
    int h = 40;
    bool operator==(const GridSize&) const = default;
};

struct Region {
    int64_t id = 0;
    Cell center{0, 0};
    int64_t level = 1;
    Amounts cost;
    bool operator==(const Region&) const = default;
};

struct ResourceNode {
    std::string k;  // node kind
    int64_t r = 0;  // unix time at which it can be gathered again; 0 means ready
    bool operator==(const ResourceNode&) const = default;
};

struct QueueEntry {
    std::string recipe;
    int64_t end = 0;
    bool operator==(const QueueEntry&) const = default;
};

struct Crop {
    std::string id;
    int64_t ready_at = 0;
    bool operator==(const Crop&) const = default;
};

struct Building {
    int64_t uid = 0;
    std::string def;
    int x = 0;
    int y = 0;
    int64_t ready_at = 0;
    int64_t damaged_at = 0;
    std::vector<QueueEntry> queue;
    std::optional<Crop> crop;
    std::optional<int64_t> pause;  // construction seconds left while paused
    bool operator==(const Building&) const = default;
};

// Waiting {"wait_until"} or active {"items", "coins", "xp"}.
struct OrderSlot {
    bool active = false;
    Amounts items;
    int64_t coins = 0;
    int64_t xp = 0;
    int64_t wait_until = 0;
    bool operator==(const OrderSlot&) const = default;
};

struct StormRecord {
    bool empty = true;
    int64_t next_at = 0;
    int64_t forecast_at = 0;
    bool prepared = false;
    bool operator==(const StormRecord&) const = default;
};

struct FloodRecord {
    bool empty = true;
    int64_t next_at = 0;
    int64_t forecast_at = 0;
    bool active = false;
    int64_t end_at = 0;
    int64_t level = 0;
    std::vector<int64_t> cells;  // ascending; empty unless active
    bool operator==(const FloodRecord&) const = default;
};

struct DockEntry {
    std::string item;
    int64_t count = 0;
    int64_t expires_at = 0;
    bool operator==(const DockEntry&) const = default;
};

class IslandState {
  public:
    static constexpr int64_t VERSION = 1;
    // Sizes a dictionary form may give; anything larger is refused.
    static constexpr int MAX_SIDE = 256;

    int64_t seed = 0;
    GridSize size;
    std::vector<uint8_t> terrain;
    std::vector<uint8_t> region;
    std::vector<uint8_t> height;
    std::vector<Region> regions;
    std::vector<int64_t> unlocked;  // in unlocking order
    std::vector<int64_t> tide_cells;
    std::map<int64_t, int64_t> tide_taken;
    int64_t coins = 0;
    int64_t xp = 0;
    int64_t level = 1;
    int64_t energy = 0;
    int64_t energy_at = 0;
    Amounts inventory;
    Amounts storage_level{{"pantry", 0}, {"barn", 0}};
    std::map<int64_t, ResourceNode> nodes;  // by cell index, ascending
    std::map<int64_t, Building> buildings;  // by uid, ascending
    int64_t next_uid = 1;
    std::vector<OrderSlot> orders;
    StormRecord storm;
    FloodRecord flood;
    std::vector<DockEntry> dock;
    int64_t rng = 1;
    int64_t created_at = 0;
    int64_t last_tick = 0;

    // Queries; x, y are grid coordinates, outside means not on the grid.
    int64_t cell_count() const { return int64_t{size.w} * size.h; }
    int64_t idx(int64_t x, int64_t y) const { return y * size.w + x; }
    Cell cell_of(int64_t i) const;
    bool in_bounds(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < size.w && y < size.h;
    }
    uint8_t terrain_at(int64_t x, int64_t y) const;
    bool is_land(int64_t x, int64_t y) const { return terrain_at(x, y) != Terrain::WATER; }
    int height_at(int64_t x, int64_t y) const;
    bool is_flooded(int64_t x, int64_t y) const;
    int region_at(int64_t x, int64_t y) const;
    bool is_region_unlocked(int64_t region_id) const;
    bool is_unlocked(int64_t x, int64_t y) const;
    ResourceNode* node_at(int64_t x, int64_t y);
    const ResourceNode* node_at(int64_t x, int64_t y) const;
    int64_t building_at(int64_t x, int64_t y, const Defs& defs) const;
    void mark_buildings_changed() { occupancy_stale_ = true; }
    std::vector<Building*> buildings_of(const std::string& def_id);
    std::vector<const Building*> buildings_of(const std::string& def_id) const;
    Building* building(int64_t uid);
    const Building* building(int64_t uid) const;

    // The island's random draws; both advance `rng`.
    double roll();
    int64_t roll_int(int64_t lo, int64_t hi);

    Json to_dict() const;
    std::string to_json_text() const;
    // A new state from the dictionary form; nullopt when the form is refused, with the
    // reason in `why`. When `defs` is given, every footprint must lie on the grid.
    static std::optional<IslandState> from_dict(const Json& d, const Defs* defs = nullptr,
                                                std::string* why = nullptr);
    static std::optional<IslandState> from_json_text(const std::string& text,
                                                     const Defs* defs = nullptr,
                                                     std::string* why = nullptr);
    IslandState duplicate_state() const;

    // Every saved field is equal; the occupancy cache is not compared.
    bool operator==(const IslandState& other) const;

  private:
    mutable std::vector<int64_t> occupancy_;
    mutable bool occupancy_stale_ = true;
};

}  // namespace tavu
