#pragma once
// The game data: item, crop, node, building and recipe tables, level rows, the rules' tuning
// sections and the expedition tuning, read from data/gamedata.json.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace tavu {

// Rows in file order, found by id. A later row with a known id replaces the earlier row's
// contents and keeps its position.
template <class Row>
class Table {
  public:
    const Row* find(std::string_view id) const {
        auto it = index_.find(std::string(id));
        return it == index_.end() ? nullptr : &rows_[it->second];
    }
    bool contains(std::string_view id) const { return find(id) != nullptr; }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

    void put(Row row) {
        auto it = index_.find(row.id);
        if (it != index_.end()) {
            rows_[it->second] = std::move(row);
        } else {
            index_.emplace(row.id, rows_.size());
            rows_.push_back(std::move(row));
        }
    }

  private:
    std::vector<Row> rows_;
    std::unordered_map<std::string, size_t> index_;
};

struct ItemRow {
    std::string id;
    std::string storage;  // "pantry", "barn", or "" when the row has none
    int64_t sell_price = 0;
    bool food = false;  // the row has "food_energy"
    int64_t food_energy = 0;
    std::string cls;  // "class"
    int64_t unlock_level = 1;
    int64_t stack = 1;
    std::optional<double> weight;
    std::string name_tr;
    Json row = Json::object();  // the row as the file holds it
};

struct CropRow {
    std::string id;
    std::string item;
    int64_t yield = 0;
    int64_t xp = 0;
    int64_t grow_seconds = 0;
    int64_t unlock_level = 1;
    std::string name_tr;
    Json row = Json::object();
};

struct DropRow {
    std::string item;
    double chance = 0.0;
    int64_t min = 0;
    int64_t max = 0;
};

struct NodeRow {
    std::string id;
    std::vector<DropRow> drops;
    int64_t energy_cost = 0;
    int64_t respawn_seconds = 0;
    std::string name_tr;
    Json row = Json::object();
};

struct BuildingRow {
    std::string id;
    int w = 1;
    int h = 1;
    Amounts cost;
    int64_t build_seconds = 0;
    int64_t unlock_level = 1;
    std::string category;
    int64_t queue_slots = 0;
    std::string name_tr;
    Json row = Json::object();
};

struct RecipeRow {
    std::string id;
    std::string building;
    Amounts inputs;
    Amounts outputs;
    int64_t seconds = 0;
    int64_t xp = 0;
    int64_t unlock_level = 1;
    Json row = Json::object();
};

struct LevelRow {
    int64_t level = 0;
    int64_t xp_required = 0;
    Amounts rewards;
    Json rewards_json = Json::object();  // numbers as the file holds them, for events
};

struct StorageTuning {
    int64_t pantry_base = 0;
    int64_t barn_base = 0;
    int64_t pantry_start = 0;
    int64_t barn_start = 0;
    int64_t upgrade_step = 0;
    Amounts upgrade_items;
    double warn_ratio = 0.8;

    int64_t base(std::string_view kind) const;   // capacity with a complete storage building
    int64_t start(std::string_view kind) const;  // capacity without one
};

struct EnergyTuning {
    int64_t max = 0;
    int64_t regen_seconds = 0;
};

struct GatherTuning {
    int64_t xp = 0;
    double clear_energy_multiplier = 1.0;
    double clear_drop_multiplier = 1.0;
};

struct StartTuning {
    int64_t coins = 0;
    bool energy_full = false;
    Amounts items;
};

struct CurseTuning {
    double crop_time_multiplier = 1.0;
};

struct StormTuning {
    int64_t interval_hours_min = 0;
    int64_t interval_hours_max = 0;
    int64_t forecast_seconds_min = 0;
    int64_t forecast_seconds_max = 0;
    double damage_chance = 0.0;
    int64_t crate_count_min = 0;
    int64_t crate_count_max = 0;
    Amounts prepare_cost;
    Amounts repair_cost;
};

struct FloodTuning {
    int64_t unlock_level = 0;
    int64_t interval_hours_min = 0;
    int64_t interval_hours_max = 0;
    int64_t forecast_seconds_min = 0;
    int64_t forecast_seconds_max = 0;
    int64_t rise_base = 0;
    int64_t rise_extra_level = 0;
    int64_t pump_radius = 0;
    double node_loss_chance = 0.0;
    int64_t duration_seconds = 0;
    int64_t debris_count_min = 0;
    int64_t debris_count_max = 0;
};

struct OrdersTuning {
    int64_t slot_count = 0;  // "slots"
    int64_t min_items = 0;
    int64_t max_items = 0;
    double coin_multiplier = 0.0;
    double xp_per_item = 0.0;
    int64_t discard_cooldown_seconds = 0;
};

struct DockTuning {
    int64_t hold_hours = 0;
};

struct TideTuning {
    int64_t daily_windows = 0;
    int64_t window_minutes = 0;
};

struct NightTuning {
    int64_t day_seconds = 0;
    int64_t start_hour = 0;
    int64_t from_hour = 0;
    int64_t to_hour = 0;
    int64_t torch_from_level = 0;
    std::string torch_item;
};

struct TerraformTuning {
    int64_t unlock_level = 0;
    int64_t max_height = 0;
    int64_t energy = 0;
    int64_t xp = 0;
    Amounts fill_cost;
    Amounts raise_cost;
    Amounts lower_refund;
    OrderedMap<Amounts> paint_cost;  // material → cost; a missing material is free

    const Amounts& paint_cost_of(std::string_view material) const;
};

struct Balance {
    StorageTuning storage;
    EnergyTuning energy;
    GatherTuning gather;
    StartTuning start;
    CurseTuning curse;
    StormTuning storm;
    FloodTuning flood;
    OrdersTuning orders;
    DockTuning dock;
    TideTuning tide;
    NightTuning night;
    TerraformTuning terraform;
};

class Defs {
  public:
    std::string data_hash;
    Table<ItemRow> items;
    Table<CropRow> crops;
    Table<NodeRow> nodes;
    Table<BuildingRow> buildings;
    Table<RecipeRow> recipes;
    std::vector<LevelRow> levels;
    Balance balance;
    Json balance_json = Json::object();  // the "balance" object as the file holds it
    Json expedition = Json::object();

    // The shared instance, loaded from the default path on first use; null when loading
    // fails (the next call tries again).
    static std::shared_ptr<const Defs> get_default();
    static void set_default_path(std::string path);
    static const std::string& default_path();

    // Reads, parses and checks a file; logs why and returns null when any of it fails.
    static std::shared_ptr<Defs> load_file(const std::string& path);

    // Builds an instance from a parsed object. Never fails; what does not keep the rules
    // sound is listed by `problems`.
    static Defs from_dict(const Json& d);

    // Every broken limit or missing required key, each naming its key. Empty when sound.
    const std::vector<std::string>& problems() const { return problems_; }
    bool sound() const { return problems_.empty(); }

    const ItemRow& item(std::string_view id) const;
    bool has_item(std::string_view id) const { return items.contains(id); }
    double item_weight(std::string_view id) const;
    bool is_food(std::string_view id) const;
    const BuildingRow* building(std::string_view id) const { return buildings.find(id); }
    const NodeRow* node(std::string_view kind) const { return nodes.find(kind); }
    const CropRow* crop(std::string_view id) const { return crops.find(id); }
    const RecipeRow* recipe(std::string_view id) const { return recipes.find(id); }
    std::vector<const RecipeRow*> recipes_for(std::string_view building_id) const;
    int64_t max_level() const { return static_cast<int64_t>(levels.size()); }
    int64_t level_for_xp(int64_t xp) const;

  private:
    std::vector<std::string> problems_;
    friend class DefsReader;
};

}  // namespace tavu
