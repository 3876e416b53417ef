#pragma once
// One expedition island, generated from a seed: its terrain and heights, the tide's and the
// lava's schedules, the blocked cells, and what each layer hides (the crab's grove, the ghost's
// walk and ruins, the buried key under its glows, the bones that point to the chest, the sea
// cave and its veins), with the riddle whose lines point at them. Everything worth finding
// lies on land that stays dry, cool and reachable from the pier for the whole island.

#include <cstdint>
#include <string>
#include <vector>

#include "core/island_state.hpp"
#include "core/json.hpp"

namespace tavu::devserver {

inline constexpr uint8_t NEVER = 255;

struct IslandPlan {
    int size = 16;
    int tide_steps = 6;
    bool volcanic = false;
    bool king_tide = false;      // the sea comes one step early
    bool calm_seas = false;      // and one step late
    bool treasure_rush = false;  // the chest holds twice the gold
    int keys_needed = 2;
};

class RunIsland {
  public:
    RunIsland() = default;
    RunIsland(const IslandPlan& plan, int64_t seed);

    int size() const { return size_; }
    int64_t seed() const { return seed_; }
    bool on_map(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < size_ && c.y < size_; }
    int index(Cell c) const { return c.y * size_ + c.x; }
    Cell cell_at(int i) const { return Cell{i % size_, i / size_}; }

    const std::string& word(Cell c) const;
    const std::vector<std::string>& words() const { return words_; }
    int level(Cell c) const;
    bool land_walkable(Cell c) const;  // sand or grass, not blocked
    bool water_at(Cell c, int step) const;
    bool lava_at(Cell c, int step) const;
    bool walkable_at(Cell c, int step) const;
    bool blocked(Cell c) const;
    uint8_t flood_step(Cell c) const;
    uint8_t lava_step(Cell c) const;

    // Where things are.
    Cell pier;
    Cell treasure;
    std::vector<Cell> small_chests;
    Cell buried_key;
    std::vector<Cell> glows;
    struct Arrow {
        Cell cell;
        std::string dir;
    };
    std::vector<Arrow> bones;  // each grave holds one cursed gold piece
    Cell crab_home;
    std::vector<Cell> grove;  // where the crab scuttles, its home first
    std::vector<Cell> ghost_path;
    Cell ruin;
    Cell cave;
    std::vector<Arrow> veins;
    Cell bottle;  // (-1, -1) when the tide left none
    Json obstacles = Json::array();
    Json chest_loot = Json::object();

    // The layer records and the riddle lines of the start record.
    Json layer(std::string_view name) const;
    Json riddle() const;

    int tide_steps() const { return tide_steps_; }
    // The last tide step until which every find can be reached from the pier.
    int safe_until() const { return safe_until_; }
    int keys_needed() const { return keys_needed_; }

  private:
    void shape(const IslandPlan& plan);
    std::vector<int> pier_component(int step) const;

    int size_ = 0;
    int64_t seed_ = 0;
    int64_t rng_ = 0;
    int tide_steps_ = 6;
    int keys_needed_ = 2;
    int safe_until_ = 0;
    std::vector<std::string> words_;
    std::vector<uint8_t> flood_;
    std::vector<uint8_t> lava_;
    std::vector<uint8_t> blocked_;
};

// The direction word ("n", "e", "s", "w") of the map step from `from` that heads for `to`
// along the longer axis.
std::string heading(Cell from, Cell to);

}  // namespace tavu::devserver
