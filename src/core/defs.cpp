/*
 * Loads the game data from JSON into typed tables and balance numbers, and refuses a file with any
 * problem. DefsReader fills a Defs section by section, noting problems instead of stopping, and
 * then checks limits and references between the tables. Defs::load_file logs the problems and
 * returns the result only when it is sound, and get_default keeps one shared, read-only instance.
 * The lookups at the end answer unknown ids with empty or zero values rather than failing.
 */
#include "core/defs.hpp"

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/log.hpp"

namespace tavu {

namespace {

// Lookups return references, so their answer for an unknown id must be an object that outlives the
// call.
const ItemRow EMPTY_ITEM{};
const Amounts EMPTY_AMOUNTS{};

// Held inside a function so that it is constructed on first use, even if that happens while other
// globals are still being initialised.
std::string& default_path_ref() {
    static std::string path = "data/gamedata.json";
    return path;
}

// Empty until a load succeeds, and again after set_default_path.
std::shared_ptr<const Defs>& shared_instance() {
    static std::shared_ptr<const Defs> instance;
    return instance;
}

}  // namespace

// Only the two storage kinds have a base; anything else gets 0 and no error.
int64_t StorageTuning::base(std::string_view kind) const {
    if (kind == "pantry") return pantry_base;
    if (kind == "barn") return barn_base;
    return 0;
}

int64_t StorageTuning::start(std::string_view kind) const {
    if (kind == "pantry") return pantry_start;
    if (kind == "barn") return barn_start;
    return 0;
}

// A material without a price and an unknown material look the same to the caller: both give an
// empty cost.
const Amounts& TerraformTuning::paint_cost_of(std::string_view material) const {
    const Amounts* cost = paint_cost.get_ptr(material);
    return cost ? *cost : EMPTY_AMOUNTS;
}

// Reads the file's objects into typed rows, noting every missing or ill-typed key.
class DefsReader {
  public:
    // Writes straight into the given object and keeps only a reference, so that object must
    // outlive the reader.
    explicit DefsReader(Defs& defs) : d_(defs) {}

    // Only records the text. Reading goes on with a fallback, so a single run can list many
    // mistakes in a file.
    void problem(const std::string& text) { d_.problems_.push_back(text); }

    // A number under `key`; `fallback` when absent (noted when `required`).
    int64_t integer(const Json& obj, const std::string& path, const char* key, bool required,
                    int64_t fallback = 0) {
        const Json* v = find_key(obj, key);
        // A JSON null counts as an absent key, so an optional value may be written as null without
        // being noted. A value of the wrong type is noted even when the key is optional.
        if (!v || v->is_null()) {
            if (required) problem(path + "." + key + " is missing");
            return fallback;
        }
        if (!v->is_number()) {
            problem(path + "." + key + " is not a number");
            return fallback;
        }
        return to_int(*v);
    }

    double real(const Json& obj, const std::string& path, const char* key, bool required,
                double fallback = 0.0) {
        const Json* v = find_key(obj, key);
        if (!v || v->is_null()) {
            if (required) problem(path + "." + key + " is missing");
            return fallback;
        }
        if (!v->is_number()) {
            problem(path + "." + key + " is not a number");
            return fallback;
        }
        double r = to_real(*v);
        // An infinite or NaN value would spread through every calculation that uses it, so the
        // fallback takes its place.
        if (!std::isfinite(r)) {
            problem(path + "." + key + " is not finite");
            return fallback;
        }
        return r;
    }

    std::string text(const Json& obj, const std::string& path, const char* key, bool required,
                     std::string fallback = "") {
        const Json* v = find_key(obj, key);
        if (!v || v->is_null()) {
            if (required) problem(path + "." + key + " is missing");
            return fallback;
        }
        if (!v->is_string()) {
            problem(path + "." + key + " is not a string");
            return fallback;
        }
        return v->get<std::string>();
    }

    // Numbers are accepted too, with 0 as false and the rest as true. There is no fallback
    // parameter: absent or ill-typed values read as false.
    bool boolean(const Json& obj, const std::string& path, const char* key, bool required) {
        const Json* v = find_key(obj, key);
        if (!v || v->is_null()) {
            if (required) problem(path + "." + key + " is missing");
            return false;
        }
        if (v->is_boolean()) return v->get<bool>();
        if (v->is_number()) return to_real(*v) != 0.0;
        problem(path + "." + key + " is not a boolean");
        return false;
    }

    Amounts amounts(const Json& obj, const std::string& path, const char* key, bool required) {
        Amounts out;
        const Json* v = find_key(obj, key);
        if (!v || v->is_null()) {
            if (required) problem(path + "." + key + " is missing");
            return out;
        }
        if (!v->is_object()) {
            problem(path + "." + key + " is not an object");
            return out;
        }
        // A bad entry is noted and left out while the others are kept, so the result may be
        // incomplete; the noted problem is what keeps such data from being used by load_file.
        for (auto it = v->begin(); it != v->end(); ++it) {
            if (!it.value().is_number()) {
                problem(path + "." + key + "." + it.key() + " is not a number");
                continue;
            }
            out.set(it.key(), to_int(it.value()));
        }
        return out;
    }

    // The rows of a table: a list of objects with a string "id".
    template <class Fn>
    void rows(const Json& d, const char* key, Fn&& read_row) {
        const Json* list = find_key(d, key);
        // A missing table is not noted here. It shows up in check_limits, which asks for certain
        // nodes, buildings and items by id.
        if (!list || list->is_null()) return;
        if (!list->is_array()) {
            problem(std::string(key) + " is not a list");
            return;
        }
        size_t pos = 0;
        for (const Json& row : *list) {
            // The index names the row in messages until its id is known: \"items[3]\" here, but
            // \"items.wood\" in what read_row reports. It advances before any row is skipped, so
            // it matches the position in the file.
            std::string path = std::string(key) + "[" + std::to_string(pos++) + "]";
            if (!row.is_object()) {
                problem(path + " is not an object");
                continue;
            }
            const Json* id = find_key(row, "id");
            // A row without a usable id is dropped, since the tables are searched by id.
            if (!id || !id->is_string() || id->get<std::string>().empty()) {
                problem(path + ".id is missing");
                continue;
            }
            read_row(row, std::string(key) + "." + id->get<std::string>(), id->get<std::string>());
        }
    }

    void read(const Json& d) {
        // Optional: a missing or ill-typed hash leaves the field as it was and is not noted.
        if (const Json* h = find_key(d, "data_hash"); h && h->is_string()) {
            d_.data_hash = h->get<std::string>();
        }
        read_items(d);
        read_crops(d);
        read_nodes(d);
        read_buildings(d);
        read_recipes(d);
        read_levels(d);
        read_balance(d);
        if (const Json* e = find_key(d, "expedition"); e && !e->is_null()) {
            if (e->is_object()) {
                // Kept as raw JSON; apart from being an object, nothing about its content is
                // checked here.
                d_.expedition = *e;
            } else {
                problem("expedition is not an object");
            }
        }
        // Has to come last, because it looks up ids across tables and compares balance values that
        // the calls above fill in.
        check_limits();
    }

  private:
    void read_items(const Json& d) {
        rows(d, "items", [&](const Json& row, const std::string& path, const std::string& id) {
            ItemRow r;
            r.id = id;
            r.storage = text(row, path, "storage", true);
            r.sell_price = integer(row, path, "sell_price", false);
            // The mere presence of the key makes an item food, so \"food_energy\": 0 still marks
            // it as food.
            r.food = find_key(row, "food_energy") != nullptr;
            r.food_energy = integer(row, path, "food_energy", false);
            r.cls = text(row, path, "class", false);
            r.unlock_level = integer(row, path, "unlock_level", false, 1);
            // Raised to at least 1, so a 0 or negative stack in the data never reaches users of
            // the row.
            r.stack = std::max<int64_t>(1, integer(row, path, "stack", false, 1));
            // Stays unset when absent or not a number, without a note; item_weight then answers
            // 0.0.
            if (const Json* w = find_key(row, "weight"); w && w->is_number()) {
                r.weight = to_real(*w);
            }
            r.name_tr = text(row, path, "name_tr", false, id);
            // The whole JSON row is kept beside the typed fields, so keys not read here remain
            // available.
            r.row = row;
            d_.items.put(std::move(r));
        });
    }

    // An absent unlock level means 1, and an absent display name falls back to the id; the other
    // tables with these keys follow the same rule.
    void read_crops(const Json& d) {
        rows(d, "crops", [&](const Json& row, const std::string& path, const std::string& id) {
            CropRow r;
            r.id = id;
            r.item = text(row, path, "item", true);
            r.yield = integer(row, path, "yield", true);
            r.xp = integer(row, path, "xp", true);
            r.grow_seconds = integer(row, path, "grow_seconds", true);
            r.unlock_level = integer(row, path, "unlock_level", false, 1);
            r.name_tr = text(row, path, "name_tr", false, id);
            r.row = row;
            d_.crops.put(std::move(r));
        });
    }

    void read_nodes(const Json& d) {
        rows(d, "nodes", [&](const Json& row, const std::string& path, const std::string& id) {
            NodeRow r;
            r.id = id;
            // The key must exist, but an empty list is accepted and gives a node without drops.
            const Json* drops = find_key(row, "drops");
            if (!drops) {
                problem(path + ".drops is missing");
            } else if (!drops->is_array()) {
                problem(path + ".drops is not a list");
            } else {
                size_t pos = 0;
                for (const Json& drop : *drops) {
                    std::string dp = path + ".drops[" + std::to_string(pos++) + "]";
                    if (!drop.is_object()) {
                        problem(dp + " is not an object");
                        // Only this drop is skipped. The node is still stored, so later checks do
                        // not also report it as missing.
                        continue;
                    }
                    DropRow dr;
                    dr.item = text(drop, dp, "item", true);
                    dr.chance = real(drop, dp, "chance", true);
                    dr.min = integer(drop, dp, "min", true);
                    dr.max = integer(drop, dp, "max", true);
                    r.drops.push_back(std::move(dr));
                }
            }
            r.energy_cost = integer(row, path, "energy_cost", true);
            r.respawn_seconds = integer(row, path, "respawn_seconds", true);
            r.name_tr = text(row, path, "name_tr", false, id);
            r.row = row;
            d_.nodes.put(std::move(r));
        });
    }

    void read_buildings(const Json& d) {
        rows(d, "buildings", [&](const Json& row, const std::string& path, const std::string& id) {
            BuildingRow r;
            r.id = id;
            const Json* size = find_key(row, "size");
            if (!size) {
                // The order of the tests matters: the element count is confirmed before the two
                // elements are indexed.
                problem(path + ".size is missing");
            } else if (!size->is_array() || size->size() != 2 || !(*size)[0].is_number() ||
                       !(*size)[1].is_number()) {
                problem(path + ".size is not a pair of numbers");
            } else {
                int64_t w = to_int((*size)[0]);
                int64_t h = to_int((*size)[1]);
                // The limits are tested while the values are 64 bits wide. Narrowing first could
                // turn 4294967297 into 1 and let it pass. On failure the row keeps its default
                // size.
                if (w < 1 || h < 1 || w > 16 || h > 16) {
                    problem(path + ".size must lie within 1 to 16 cells");
                } else {
                    r.w = static_cast<int>(w);
                    r.h = static_cast<int>(h);
                }
            }
            // Cost and build time are optional: without them a building is free and finishes at
            // the moment it is placed.
            r.cost = amounts(row, path, "cost", false);
            r.build_seconds = integer(row, path, "build_seconds", false);
            r.unlock_level = integer(row, path, "unlock_level", false, 1);
            r.category = text(row, path, "category", true);
            r.queue_slots = integer(row, path, "queue_slots", false);
            r.name_tr = text(row, path, "name_tr", false, id);
            r.row = row;
            d_.buildings.put(std::move(r));
        });
    }

    void read_recipes(const Json& d) {
        rows(d, "recipes", [&](const Json& row, const std::string& path, const std::string& id) {
            RecipeRow r;
            r.id = id;
            r.building = text(row, path, "building", true);
            // Inputs and outputs must both be present as objects, though either may be empty.
            r.inputs = amounts(row, path, "inputs", true);
            r.outputs = amounts(row, path, "outputs", true);
            r.seconds = integer(row, path, "seconds", true);
            r.xp = integer(row, path, "xp", false);
            r.unlock_level = integer(row, path, "unlock_level", false, 1);
            r.row = row;
            d_.recipes.put(std::move(r));
        });
    }

    void read_levels(const Json& d) {
        // Levels carry a number and no string id, so rows() would reject them; this loop does the
        // same work with index paths. File order is kept, and check_limits and level_for_xp depend
        // on it.
        const Json* list = find_key(d, "levels");
        if (!list || list->is_null()) return;
        if (!list->is_array()) {
            problem("levels is not a list");
            return;
        }
        size_t pos = 0;
        for (const Json& row : *list) {
            std::string path = "levels[" + std::to_string(pos++) + "]";
            if (!row.is_object()) {
                problem(path + " is not an object");
                continue;
            }
            LevelRow r;
            r.level = integer(row, path, "level", true);
            r.xp_required = integer(row, path, "xp_required", true);
            r.rewards = amounts(row, path, "rewards", true);
            // The raw object is kept as well as the typed amounts. No note is needed here, because
            // amounts() has already reported missing or ill-typed rewards.
            if (const Json* rw = find_key(row, "rewards"); rw && rw->is_object()) {
                r.rewards_json = *rw;
            }
            d_.levels.push_back(std::move(r));
        }
    }

    // A missing section is noted and replaced by an empty object, so the caller can read on
    // without a null test. Each required key of that section is then noted as missing too. The
    // empty object is static because a reference to it is returned.
    const Json& section(const Json& balance, const char* name) {
        static const Json EMPTY = Json::object();
        const Json* s = find_key(balance, name);
        if (!s) {
            problem(std::string("balance.") + name + " is missing");
            return EMPTY;
        }
        if (!s->is_object()) {
            problem(std::string("balance.") + name + " is not an object");
            return EMPTY;
        }
        return *s;
    }

    void read_balance(const Json& d) {
        static const Json EMPTY = Json::object();
        const Json* b = find_key(d, "balance");
        if (b && !b->is_object()) {
            problem("balance is not an object");
            // From here a balance of the wrong type is treated like a missing one: every section
            // is read from the empty object and reported as missing.
            b = nullptr;
        }
        const Json& bal = b ? *b : EMPTY;
        if (b) d_.balance_json = *b;
        Balance& t = d_.balance;

        const Json& st = section(bal, "storage");
        t.storage.pantry_base = integer(st, "balance.storage", "pantry_base", true);
        t.storage.barn_base = integer(st, "balance.storage", "barn_base", true);
        t.storage.pantry_start = integer(st, "balance.storage", "pantry_start", true);
        t.storage.barn_start = integer(st, "balance.storage", "barn_start", true);
        t.storage.upgrade_step = integer(st, "balance.storage", "upgrade_step", true);
        t.storage.upgrade_items = amounts(st, "balance.storage", "upgrade_items", true);
        // One of the few optional balance values: it falls back to 0.8 without a note.
        t.storage.warn_ratio = real(st, "balance.storage", "warn_ratio", false, 0.8);

        const Json& en = section(bal, "energy");
        t.energy.max = integer(en, "balance.energy", "max", true);
        t.energy.regen_seconds = integer(en, "balance.energy", "regen_seconds", true);

        const Json& ga = section(bal, "gather");
        t.gather.xp = integer(ga, "balance.gather", "xp", true);
        // The fallback of 1.0 leaves whatever is multiplied unchanged, unlike the 0.0 that real()
        // would otherwise supply. A missing key is still noted.
        t.gather.clear_energy_multiplier =
            real(ga, "balance.gather", "clear_energy_multiplier", true, 1.0);
        t.gather.clear_drop_multiplier =
            real(ga, "balance.gather", "clear_drop_multiplier", true, 1.0);

        const Json& sa = section(bal, "start");
        t.start.coins = integer(sa, "balance.start", "coins", true);
        t.start.energy_full = boolean(sa, "balance.start", "energy_full", true);
        t.start.items = amounts(sa, "balance.start", "items", true);

        const Json& cu = section(bal, "curse");
        t.curse.crop_time_multiplier = real(cu, "balance.curse", "crop_time_multiplier", true, 1.0);

        const Json& so = section(bal, "storm");
        const std::string sp = "balance.storm";
        t.storm.interval_hours_min = integer(so, sp, "interval_hours_min", true);
        t.storm.interval_hours_max = integer(so, sp, "interval_hours_max", true);
        t.storm.forecast_seconds_min = integer(so, sp, "forecast_seconds_min", true);
        t.storm.forecast_seconds_max = integer(so, sp, "forecast_seconds_max", true);
        t.storm.damage_chance = real(so, sp, "damage_chance", true);
        t.storm.crate_count_min = integer(so, sp, "crate_count_min", true);
        t.storm.crate_count_max = integer(so, sp, "crate_count_max", true);
        t.storm.prepare_cost = amounts(so, sp, "prepare_cost", true);
        t.storm.repair_cost = amounts(so, sp, "repair_cost", true);

        const Json& fl = section(bal, "flood");
        const std::string fp = "balance.flood";
        t.flood.unlock_level = integer(fl, fp, "unlock_level", true);
        t.flood.interval_hours_min = integer(fl, fp, "interval_hours_min", true);
        t.flood.interval_hours_max = integer(fl, fp, "interval_hours_max", true);
        t.flood.forecast_seconds_min = integer(fl, fp, "forecast_seconds_min", true);
        t.flood.forecast_seconds_max = integer(fl, fp, "forecast_seconds_max", true);
        t.flood.rise_base = integer(fl, fp, "rise_base", true);
        t.flood.rise_extra_level = integer(fl, fp, "rise_extra_level", true);
        t.flood.pump_radius = integer(fl, fp, "pump_radius", true);
        t.flood.node_loss_chance = real(fl, fp, "node_loss_chance", true);
        t.flood.duration_seconds = integer(fl, fp, "duration_seconds", true);
        t.flood.debris_count_min = integer(fl, fp, "debris_count_min", true);
        t.flood.debris_count_max = integer(fl, fp, "debris_count_max", true);

        const Json& od = section(bal, "orders");
        const std::string op = "balance.orders";
        t.orders.slot_count = integer(od, op, "slots", true);
        t.orders.min_items = integer(od, op, "min_items", true);
        t.orders.max_items = integer(od, op, "max_items", true);
        t.orders.coin_multiplier = real(od, op, "coin_multiplier", true);
        t.orders.xp_per_item = real(od, op, "xp_per_item", true);
        t.orders.discard_cooldown_seconds = integer(od, op, "discard_cooldown_seconds", true);

        const Json& dk = section(bal, "dock");
        t.dock.hold_hours = integer(dk, "balance.dock", "hold_hours", true);

        const Json& ti = section(bal, "tide");
        t.tide.daily_windows = integer(ti, "balance.tide", "daily_windows", true);
        t.tide.window_minutes = integer(ti, "balance.tide", "window_minutes", true);
        // The raw number is tested because the integer stored above can no longer show a fraction:
        // 2.5 has to be refused here. check_limits tests the stored integer again, which also
        // covers a missing key, read as 0.
        if (const Json* w = find_key(ti, "daily_windows"); w && w->is_number()) {
            double v = to_real(*w);
            if (v != std::trunc(v) || v < 1 || v > 86400) {
                problem("balance.tide.daily_windows must be a whole number from 1 to 86400");
            }
        }

        const Json& ni = section(bal, "night");
        const std::string np = "balance.night";
        t.night.day_seconds = integer(ni, np, "day_seconds", true);
        t.night.start_hour = integer(ni, np, "start_hour", true);
        t.night.from_hour = integer(ni, np, "from_hour", true);
        t.night.to_hour = integer(ni, np, "to_hour", true);
        t.night.torch_from_level = integer(ni, np, "torch_from_level", true);
        t.night.torch_item = text(ni, np, "torch_item", true);

        const Json& tf = section(bal, "terraform");
        const std::string tp = "balance.terraform";
        t.terraform.unlock_level = integer(tf, tp, "unlock_level", true);
        t.terraform.max_height = integer(tf, tp, "max_height", true);
        t.terraform.energy = integer(tf, tp, "energy", true);
        t.terraform.xp = integer(tf, tp, "xp", true);
        t.terraform.fill_cost = amounts(tf, tp, "fill_cost", true);
        t.terraform.raise_cost = amounts(tf, tp, "raise_cost", true);
        t.terraform.lower_refund = amounts(tf, tp, "lower_refund", true);
        // Builds keys such as \"paint_grass_cost\". They are optional, and a missing one stores an
        // empty cost, so painting with that material costs nothing.
        for (const char* material : {"grass", "sand", "stone", "path"}) {
            std::string key = std::string("paint_") + material + "_cost";
            t.terraform.paint_cost.set(material, amounts(tf, tp, key.c_str(), false));
        }
    }

    // An item that can enter the inventory needs a row with a storage kind.
    void check_held_item(const std::string& id, const std::string& where) {
        // Coins may appear among rewards and other amounts without being an item, so they need no
        // row.
        if (id == "coins") return;
        const ItemRow* row = d_.items.find(id);
        if (!row) {
            problem(where + " names the item \"" + id + "\", which has no row");
        }
    }

    // Only the ids are checked, not the amounts.
    void check_held_amounts(const Amounts& amounts, const std::string& where) {
        for (const auto& [id, n] : amounts)
            check_held_item(id, where);
    }

    // Both bounds are allowed values. A value outside is noted but not clamped.
    void within(const char* key, int64_t value, int64_t lo, int64_t hi) {
        if (value < lo || value > hi) {
            problem(std::string("balance.") + key + " must lie within " + std::to_string(lo) +
                    " to " + std::to_string(hi));
        }
    }

    void check_limits() {
        const Balance& t = d_.balance;
        // Every order slot stays on the island and every unit of an order is one draw; hazard
        // times must stay inside the range a state keeps (2^53). Values past these would stall
        // the world tick, fill the memory or change with a save and a load.
        within("orders.slots", t.orders.slot_count, 0, 1000);
        within("orders.min_items", t.orders.min_items, 0, 10000);
        within("orders.max_items", t.orders.max_items, 0, 10000);
        // Ten years in hours (87600) and, below, one year in seconds (31536000).
        constexpr int64_t HOURS = 10 * 365 * 24;
        constexpr int64_t SECONDS = 365 * 86400;
        within("storm.interval_hours_min", t.storm.interval_hours_min, 0, HOURS);
        within("storm.interval_hours_max", t.storm.interval_hours_max, 0, HOURS);
        within("storm.forecast_seconds_min", t.storm.forecast_seconds_min, 0, SECONDS);
        within("storm.forecast_seconds_max", t.storm.forecast_seconds_max, 0, SECONDS);
        within("flood.interval_hours_min", t.flood.interval_hours_min, 0, HOURS);
        within("flood.interval_hours_max", t.flood.interval_hours_max, 0, HOURS);
        within("flood.forecast_seconds_min", t.flood.forecast_seconds_min, 0, SECONDS);
        within("flood.forecast_seconds_max", t.flood.forecast_seconds_max, 0, SECONDS);
        // Negative durations down to one year are let through here, because the test further down
        // reports them with a clearer message.
        within("flood.duration_seconds", t.flood.duration_seconds, -SECONDS, SECONDS);
        // The tests for \"at least 1\" also catch required keys that were missing or ill-typed,
        // since those were read as 0.
        if (t.energy.regen_seconds < 1) problem("balance.energy.regen_seconds must be at least 1");
        // The range check above starts at 0, so an interval of 0 is caught only by this test.
        if (t.storm.interval_hours_min < 1) {
            problem("balance.storm.interval_hours_min must be at least 1");
        }
        if (t.flood.interval_hours_min < 1) {
            problem("balance.flood.interval_hours_min must be at least 1");
        }
        if (t.flood.duration_seconds < 0) {
            problem("balance.flood.duration_seconds must not be negative");
        }
        // Daylight divides by this length; its own guard treats a day below one second as a clock
        // without night.
        if (t.night.day_seconds < 1) problem("balance.night.day_seconds must be at least 1");
        if (t.tide.daily_windows < 1 || t.tide.daily_windows > 86400) {
            problem("balance.tide.daily_windows must be a whole number from 1 to 86400");
        }
        if (t.terraform.max_height > 255) {
            problem("balance.terraform.max_height must not exceed 255");
        }

        for (size_t k = 0; k < d_.levels.size(); ++k) {
            const LevelRow& row = d_.levels[k];
            std::string path = "levels[" + std::to_string(k) + "]";
            // Levels must run 1, 2, 3 in file order, so the row at index 4 has to be level 5.
            // Gaps, duplicates and swapped rows all fail this test.
            if (row.level != static_cast<int64_t>(k) + 1) {
                problem(path + ".level must be " + std::to_string(k + 1));
            }
            // Strictly rising, so no two levels share a threshold. level_for_xp relies on this, as
            // it takes the last row that fits.
            if (k > 0 && row.xp_required <= d_.levels[k - 1].xp_required) {
                problem(path + ".xp_required must be above the previous level's");
            }
            check_held_amounts(row.rewards, path + ".rewards");
        }

        for (const ItemRow& row : d_.items) {
            // These are the only kinds for which StorageTuning has a base and a start value;
            // another kind would get 0 for both.
            if (row.storage != "pantry" && row.storage != "barn") {
                problem("items." + row.id + ".storage must be \"pantry\" or \"barn\"");
            }
        }
        for (const NodeRow& row : d_.nodes) {
            for (const DropRow& drop : row.drops) {
                check_held_item(drop.item, "nodes." + row.id + ".drops");
            }
        }
        // Crops, recipe outputs, starting items and the terraform refund all hand out items, so
        // their ids are checked like drops and rewards.
        for (const CropRow& row : d_.crops)
            check_held_item(row.item, "crops." + row.id + ".item");
        for (const RecipeRow& row : d_.recipes) {
            check_held_amounts(row.outputs, "recipes." + row.id + ".outputs");
            // recipes_for matches on this id, so a misspelt building would leave the recipe out of
            // every real building's list.
            if (!d_.buildings.contains(row.building)) {
                problem("recipes." + row.id + ".building names \"" + row.building +
                        "\", which has no row");
            }
        }
        check_held_amounts(t.start.items, "balance.start.items");
        check_held_amounts(t.terraform.lower_refund, "balance.terraform.lower_refund");
        // A missing torch item was already noted when it was read, so the blank it leaves is not
        // reported a second time.
        if (!t.night.torch_item.empty()) {
            check_held_item(t.night.torch_item, "balance.night.torch_item");
        }

        // These ids must exist whatever else the file holds. The three lists also catch a file
        // that lacks one of these tables entirely. When renaming a row in the data, change its id
        // here too.
        for (const char* kind :
             {"tree", "rock", "bush", "fishing_spot", "tide_pool", "beach_debris", "storm_crate"}) {
            if (!d_.nodes.contains(kind)) problem(std::string("nodes.") + kind + " is missing");
        }
        for (const char* id :
             {"farm_plot", "campfire", "dock", "sea_wall", "pump", "pantry", "barn"}) {
            if (!d_.buildings.contains(id)) problem(std::string("buildings.") + id + " is missing");
        }
        for (const char* id : {"cursed_gold", "map_piece", "message_bottle", "pearl", "berry",
                               "fiber", "fish", "stone", "wood"}) {
            if (!d_.items.contains(id)) problem(std::string("items.") + id + " is missing");
        }
    }

    Defs& d_;
};

// Always returns an object, even for unusable input, with the problems recorded inside. The caller
// must test sound() before using it, as load_file does.
Defs Defs::from_dict(const Json& d) {
    Defs defs;
    DefsReader reader(defs);
    if (!d.is_object()) {
        reader.problem("the game data is not an object");
        return defs;
    }
    reader.read(d);
    return defs;
}

// Gives a complete, sound Defs or nullptr; a partly valid file is never handed out. Every failure
// is logged with the path.
std::shared_ptr<Defs> Defs::load_file(const std::string& path) {
    std::string text;
    {
        // The inner scope closes the file before parsing starts. An unreadable file and an empty
        // one both leave the text empty and are reported alike.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream buf;
            buf << in.rdbuf();
            text = buf.str();
        }
    }
    if (text.empty()) {
        log_error("Defs: cannot read " + path);
        return nullptr;
    }
    std::optional<Json> parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) {
        log_error("Defs: " + path + " is not a JSON object");
        return nullptr;
    }
    auto defs = std::make_shared<Defs>(from_dict(*parsed));
    if (!defs->sound()) {
        // All problems are logged, not just the first, so a data file can be corrected in one
        // pass.
        for (const std::string& p : defs->problems())
            log_error("Defs: " + p);
        log_error("Defs: refusing " + path);
        return nullptr;
    }
    return defs;
}

// Loads on the first call and returns the same instance afterwards; the lock keeps two callers
// from loading at once. A failed load leaves the instance empty, so the result can be nullptr and
// the next call reads the file again.
std::shared_ptr<const Defs> Defs::get_default() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto& instance = shared_instance();
    if (!instance) instance = load_file(default_path_ref());
    return instance;
}

void Defs::set_default_path(std::string path) {
    default_path_ref() = std::move(path);
    // Drops the cached data so that the next get_default reads the new path. Callers still holding
    // the old shared_ptr keep the old data alive and do not see the change.
    shared_instance().reset();
}

const std::string& Defs::default_path() {
    return default_path_ref();
}

// Never fails: an unknown id gives a shared empty row. Use items.find where a missing item must be
// told apart from a real one.
const ItemRow& Defs::item(std::string_view id) const {
    const ItemRow* row = items.find(id);
    return row ? *row : EMPTY_ITEM;
}

// An unknown item and an item without a weight both give 0.0.
double Defs::item_weight(std::string_view id) const {
    const ItemRow* row = items.find(id);
    return row && row->weight ? *row->weight : 0.0;
}

bool Defs::is_food(std::string_view id) const {
    const ItemRow* row = items.find(id);
    return row && row->food;
}

// The pointers refer to rows inside this Defs, so they are valid only while it lives and its
// recipes stay unchanged. The order is that of the recipe table, and a building without recipes
// gives an empty list.
std::vector<const RecipeRow*> Defs::recipes_for(std::string_view building_id) const {
    std::vector<const RecipeRow*> out;
    for (const RecipeRow& r : recipes) {
        if (r.building == building_id) out.push_back(&r);
    }
    return out;
}

// Takes the last row whose threshold is reached. With thresholds 0, 50 and 120, 119 xp gives level
// 2 and 120 gives level 3. With no rows, or xp below the first threshold, the level is 1.
int64_t Defs::level_for_xp(int64_t xp) const {
    int64_t level = 1;
    for (const LevelRow& row : levels) {
        if (row.xp_required <= xp) level = row.level;
    }
    return level;
}

}  // namespace tavu
