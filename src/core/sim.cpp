/*
 * Moves the island forward in time and then carries out one action on it. apply first runs tick,
 * which replays overdue storms and floods in time order and then settles energy, orders and the
 * dock, so the action meets an up-to-date world. It then checks the action against REQUIRED and
 * hands it to a method here or in another rules class. The resource actions here refuse with an
 * error code before changing anything, then spend, give and report through an events array.
 */
#include "core/sim.hpp"

#include <algorithm>

#include "core/build.hpp"
#include "core/daylight.hpp"
#include "core/dock.hpp"
#include "core/farming.hpp"
#include "core/flood.hpp"
#include "core/orders.hpp"
#include "core/production.hpp"
#include "core/storm.hpp"
#include "core/terraform.hpp"
#include "core/tide.hpp"

namespace tavu {

Json event(const char* type) {
    Json e = Json::object();
    e["t"] = type;
    return e;
}

Json energy_event(int64_t n) {
    Json e = event("energy");
    e["n"] = n;
    return e;
}

Json item_event(const std::string& item, int64_t n) {
    Json e = event("item");
    e["item"] = item;
    e["n"] = n;
    return e;
}

Json item_event(const std::string& item, int64_t n, int64_t x, int64_t y) {
    Json e = item_event(item, n);
    e["x"] = x;
    e["y"] = y;
    return e;
}

HazardTimes plan_hazard(IslandState& s, int64_t hours_min, int64_t hours_max, int64_t lead_min,
                        int64_t lead_max, int64_t from) {
    const int64_t hours = std::max<int64_t>(1, s.roll_int(hours_min, hours_max));
    // With from 1000, 2 hours and a lead of 600, next_at is 8200 and forecast_at is 7600.
    const int64_t next_at = from + hours * 3600;
    const int64_t lead = s.roll_int(lead_min, lead_max);
    return HazardTimes{next_at, next_at - lead};
}

Json ActionResult::to_dict() const {
    Json d = Json::object();
    d["ok"] = ok;
    d["err"] = err;
    d["events"] = events;
    if (queued) d["queued"] = true;
    return d;
}

ActionResult Sim::ok(Json events) {
    ActionResult r;
    r.ok = true;
    // Anything but an array becomes an empty one, so apply can loop over the events of a result.
    r.events = events.is_array() ? std::move(events) : Json::array();
    return r;
}

ActionResult Sim::fail(std::string_view code) {
    ActionResult r;
    r.ok = false;
    r.err = std::string(code);
    return r;
}

// apply uses this table to test that a kind exists and that its fields are present and not null.
// The conversion itself happens in apply's branches, so a new kind needs both an entry here and a
// branch there.
const std::vector<ActionKind>& Sim::REQUIRED() {
    static const std::vector<ActionKind> kinds = {
        {"gather", {{"x", true}, {"y", true}}},
        {"clear", {{"x", true}, {"y", true}}},
        {"eat", {{"item", false}}},
        {"sell", {{"item", false}, {"n", true}}},
        {"build", {{"def", false}, {"x", true}, {"y", true}}},
        {"unlock_region", {{"region", true}}},
        {"upgrade_storage", {{"kind", false}}},
        {"site_pause", {{"uid", true}}},
        {"site_resume", {{"uid", true}}},
        {"plant", {{"uid", true}, {"crop", false}}},
        {"harvest", {{"uid", true}}},
        {"enqueue", {{"uid", true}, {"recipe", false}}},
        {"collect", {{"uid", true}}},
        {"storm_prepare", {}},
        {"repair", {{"uid", true}}},
        {"order_deliver", {{"slot", true}}},
        {"order_discard", {{"slot", true}}},
        {"dock_collect", {{"index", true}}},
        {"terraform", {{"x", true}, {"y", true}, {"op", false}}},
        {"paint", {{"x", true}, {"y", true}, {"material", false}}},
    };
    return kinds;
}

// ---------------------------------------------------------------------------------------
// World tick

namespace {

// Shared by gather_cost, clear_cost and _harvest_node, which keeps the shown price and the charge
// equal.
int64_t harvest_cost(const NodeRow& row, double energy_mult) {
    return trunc_to_int(static_cast<double>(row.energy_cost) * energy_mult);
}

void append(Json& events, Json more) {
    for (auto& e : more)
        events.push_back(std::move(e));
}

// Sound records always fall due after the island was made; a record that doesn't (a missing
// or corrupt time) would replay hazards from the epoch, so it is planned afresh instead.
void repair_hazard_records(IslandState& s, const Defs& defs, int64_t now) {
    // At least 1, so a time of 0 counts as damaged even when created_at is 0 too.
    const int64_t floor = std::max<int64_t>(s.created_at, 1);
    // Planning starts from the last time the island is known to have reached, capped at `now`.
    // With created_at 500, last_tick 900 and `now` 2000 it starts at 900, so hazards that fall
    // inside the gap are still replayed.
    const int64_t from = std::max(s.created_at, s.last_tick) > 0
                             ? std::min(std::max(s.created_at, s.last_tick), now)
                             : now;
    if (!s.storm.empty && s.storm.next_at < floor) Storm::schedule_next(s, defs, from);
    if (!s.flood.empty) {
        const FloodRecord& f = s.flood;
        // An active flood is judged by its end, which may not lie before its own start; an
        // inactive one by its next start.
        bool absurd = f.active ? (f.end_at < floor || f.end_at < f.next_at) : f.next_at < floor;
        if (absurd) s.flood = FloodRecord{};  // planned again by `ensure` when unlocked
    }
}

}  // namespace

Json Sim::tick(IslandState& s, const Defs& defs, int64_t now) {
    // A clock that has moved backwards is held at the last tick, so world time doesn't run in
    // reverse.
    now = std::max(now, s.last_tick);
    Json events = Json::array();
    repair_hazard_records(s, defs, now);
    Storm::ensure(s, defs, now);
    Flood::ensure(s, defs, now);
    HazardIndex index(s, defs);  // each part is built when a step first needs it
    for (int steps = 0;; ++steps) {
        // Both due times are read afresh on each pass, because the step just taken can change
        // them.
        int64_t ts = Storm::due_at(s);
        int64_t tf = Flood::due_at(s, defs);
        bool storm_due = ts <= now;
        // A negative time means that no flood is due.
        bool flood_due = tf >= 0 && tf <= now;
        if (!storm_due && !flood_due) break;
        if (steps >= MAX_HAZARD_STEPS) {
            // Only a corrupt schedule gets here; plan what is still due from now.
            if (storm_due) Storm::schedule_next(s, defs, now);
            if (flood_due) {
                s.flood = FloodRecord{};
                Flood::ensure(s, defs, now);
            }
            break;
        }
        // The earlier hazard goes first and a tie goes to the storm: ts 100 and tf 100 run the
        // storm, then look again. Changing this order would change the outcome of a replay.
        if (storm_due && (!flood_due || ts <= tf)) {
            events.push_back(Storm::step(s, defs, index));
        } else {
            events.push_back(Flood::step(s, defs, index));
        }
    }
    regen_energy(s, defs, now);
    append(events, Orders::tick(s, defs, now));
    append(events, Dock::tick(s, now));
    // Must stay after repair_hazard_records, which reads the time of the previous tick from this
    // field.
    s.last_tick = now;
    return events;
}

// ---------------------------------------------------------------------------------------
// Dispatch

namespace {

int64_t field_int(const Json& action, const char* name) {
    const Json* v = find_key(action, name);
    return v ? to_int(*v) : 0;
}

std::string field_str(const Json& action, const char* name) {
    const Json* v = find_key(action, name);
    if (!v) return "";
    if (v->is_string()) return v->get<std::string>();
    // Other JSON types are passed on as their JSON text, so they fail later as an unknown id and
    // not as a type error.
    return dump_json(*v);
}

}  // namespace

ActionResult Sim::apply(IslandState& s, const Defs& defs, const Json& action, int64_t now) {
    // Runs before the action is checked, so even an invalid action brings the world up to date.
    Json tick_events = tick(s, defs, now);
    std::string kind;
    if (const Json* t = find_key(action, "t"); t && !t->is_null()) {
        kind = t->is_string() ? t->get<std::string>() : dump_json(*t);
    }
    const ActionKind* known = nullptr;
    for (const ActionKind& k : REQUIRED()) {
        if (kind == k.kind) {
            known = &k;
            break;
        }
    }
    if (known) {
        for (const ActionField& f : known->fields) {
            const Json* v = find_key(action, f.name);
            if (!v || v->is_null()) {
                // A missing or null field is treated like an unknown kind, and both end in
                // ERR_INVALID.
                known = nullptr;
                break;
            }
        }
    }

    ActionResult r;
    if (!known) {
        r = fail(ERR_INVALID);
    } else {
        auto I = [&](const char* name) { return field_int(action, name); };
        auto S = [&](const char* name) { return field_str(action, name); };
        if (kind == "gather") {
            r = gather(s, defs, I("x"), I("y"), now);
        } else if (kind == "clear") {
            r = clear(s, defs, I("x"), I("y"), now);
        } else if (kind == "eat") {
            r = eat(s, defs, S("item"), now);
        } else if (kind == "sell") {
            r = sell(s, defs, S("item"), I("n"));
        } else if (kind == "build") {
            r = Build::build(s, defs, S("def"), I("x"), I("y"), now);
        } else if (kind == "unlock_region") {
            r = Build::unlock_region(s, defs, I("region"), now);
        } else if (kind == "upgrade_storage") {
            r = Build::upgrade_storage(s, defs, S("kind"), now);
        } else if (kind == "site_pause") {
            r = Build::site_pause(s, defs, I("uid"), now);
        } else if (kind == "site_resume") {
            r = Build::site_resume(s, defs, I("uid"), now);
        } else if (kind == "plant") {
            r = Farming::plant(s, defs, I("uid"), S("crop"), now);
        } else if (kind == "harvest") {
            r = Farming::harvest(s, defs, I("uid"), now);
        } else if (kind == "enqueue") {
            r = Production::enqueue(s, defs, I("uid"), S("recipe"), now);
        } else if (kind == "collect") {
            r = Production::collect(s, defs, I("uid"), now);
        } else if (kind == "storm_prepare") {
            r = Storm::prepare(s, defs, now);
        } else if (kind == "repair") {
            r = Storm::repair(s, defs, I("uid"), now);
        } else if (kind == "order_deliver") {
            r = Orders::deliver(s, defs, I("slot"), now);
        } else if (kind == "order_discard") {
            r = Orders::discard(s, defs, I("slot"), now);
        } else if (kind == "dock_collect") {
            r = Dock::collect(s, defs, I("index"), now);
        } else if (kind == "terraform") {
            r = Terraform::terraform(s, defs, I("x"), I("y"), S("op"), now);
        } else {
            // Only "paint" can get here, since other kinds in REQUIRED have a branch above. A kind
            // added to the table without its own branch would run as a paint action.
            r = Terraform::paint(s, defs, I("x"), I("y"), S("material"), now);
        }
    }
    // Tick events come before the action's own, matching the order in which things happened. They
    // are returned with a failed action as well, because the tick's changes stand.
    if (!tick_events.empty()) {
        for (auto& e : r.events)
            tick_events.push_back(std::move(e));
        r.events = std::move(tick_events);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Amounts and storage

int64_t Sim::count(const IslandState& s, std::string_view id) {
    if (id == "coins") return s.coins;
    return s.inventory.get(id, 0);
}

bool Sim::has_all(const IslandState& s, const Amounts& cost) {
    for (const auto& [id, n] : cost) {
        if (count(s, id) < n) return false;
    }
    return true;
}

// Doesn't check the balance: callers must have done so with has_all or count. Without that check
// coins could drop below zero, while an item taken beyond its stock would just vanish from the
// inventory.
void Sim::take_all(IslandState& s, const Amounts& cost) {
    for (const auto& [id, n] : cost) {
        if (id == "coins") {
            s.coins = sat_add(s.coins, -n);
            continue;
        }
        int64_t left = sat_add(s.inventory.get(id, 0), -n);
        // An item used up is removed, so the inventory doesn't keep entries of zero.
        if (left <= 0) {
            s.inventory.erase(id);
        } else {
            s.inventory.set(id, left);
        }
    }
}

// Applies no storage limit. Callers that must respect the cap ask can_fit first.
void Sim::give(IslandState& s, std::string_view id, int64_t n) {
    if (n <= 0) return;
    if (id == "coins") {
        s.coins = sat_add(s.coins, n);
    } else {
        s.inventory.set(id, sat_add(s.inventory.get(id, 0), n));
    }
}

const char* Sim::missing_code(const Amounts& cost) {
    // Only a price made of coins alone reports missing coins. Coins plus an item gives
    // ERR_MISSING, even if the coins are what is short.
    if (cost.size() == 1 && cost.contains("coins")) return ERR_NO_COINS;
    return ERR_MISSING;
}

int64_t Sim::storage_cap(const IslandState& s, const Defs& defs, std::string_view kind,
                         int64_t now) {
    const StorageTuning& t = defs.balance.storage;
    // The storage building changes only the base, and upgrades count with or without it. A base of
    // 50 at level 2 with a step of 25 gives 100.
    int64_t base = Build::has_storage_building(s, kind, now) ? t.base(kind) : t.start(kind);
    return sat_add(base, sat_mul(s.storage_level.get(kind, 0), t.upgrade_step));
}

int64_t Sim::storage_used(const IslandState& s, const Defs& defs, std::string_view kind) {
    int64_t used = 0;
    for (const auto& [id, n] : s.inventory) {
        const ItemRow* row = defs.items.find(id);
        // Items absent from the game data take up no space.
        if (row && row->storage == kind) used = sat_add(used, n);
    }
    return used;
}

// Adds up the whole bundle per storage kind before comparing, so items that share a store are
// judged together: 6 of one and 5 of another don't fit into 10 free places. Coins and unknown
// items are left out.
bool Sim::can_fit(const IslandState& s, const Defs& defs, const Amounts& amounts, int64_t now) {
    int64_t pantry = 0;
    int64_t barn = 0;
    for (const auto& [id, n] : amounts) {
        if (id == "coins") continue;
        const ItemRow* row = defs.items.find(id);
        if (!row) continue;
        if (row->storage == "pantry") pantry = sat_add(pantry, n);
        if (row->storage == "barn") barn = sat_add(barn, n);
    }
    for (auto [kind, sum] : {std::pair<const char*, int64_t>{"pantry", pantry}, {"barn", barn}}) {
        // A store that receives nothing isn't tested, so an overfull pantry doesn't block goods
        // for the barn.
        if (sum > 0 &&
            sat_add(storage_used(s, defs, kind), sum) > storage_cap(s, defs, kind, now)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Energy and experience

int64_t Sim::energy_max(const Defs& defs) {
    return defs.balance.energy.max;
}

void Sim::regen_energy(IslandState& s, const Defs& defs, int64_t now) {
    const int64_t max = energy_max(defs);
    // Keeps the division below from dividing by zero.
    const int64_t period = std::max<int64_t>(1, defs.balance.energy.regen_seconds);
    if (s.energy >= max) {
        // No progress builds up while energy is full.
        s.energy_at = now;
        return;
    }
    int64_t gained = (now - s.energy_at) / period;
    if (gained <= 0) return;
    s.energy = std::min(sat_add(s.energy, gained), max);
    // Moves forward by whole periods only, which keeps the started one. With a period of 60,
    // energy_at 1000 and `now` 1150, 2 points are gained and energy_at becomes 1120, leaving 30
    // seconds to the credit of the next point.
    s.energy_at = s.energy >= max ? now : s.energy_at + gained * period;
}

// Gives the time to the next point, not to full energy. With energy_at 1120, a period of 60 and
// `now` 1150 it returns 30.
int64_t Sim::energy_eta(const IslandState& s, const Defs& defs, int64_t now) {
    if (s.energy >= energy_max(defs)) return 0;
    return std::max<int64_t>(0, s.energy_at + defs.balance.energy.regen_seconds - now);
}

bool Sim::spend_energy(IslandState& s, const Defs& defs, int64_t n, int64_t now) {
    if (s.energy < n) return false;
    // Leaving the full state starts a new countdown. Below full, energy_at is left alone so that
    // spending doesn't lose progress already made.
    if (s.energy >= energy_max(defs)) s.energy_at = now;
    s.energy -= n;
    return true;
}

void Sim::add_xp(IslandState& s, const Defs& defs, int64_t n, Json& events) {
    if (n <= 0) return;
    s.xp = sat_add(s.xp, n);
    Json xp = event("xp");
    xp["n"] = n;
    events.push_back(std::move(xp));
    const int64_t target = defs.level_for_xp(s.xp);
    // Levels are passed one at a time, so a jump from 2 to 4 pays the rewards of 3 and 4 and
    // reports two level_up events. A target below the current level changes nothing.
    while (s.level < target) {
        s.level += 1;
        auto row_index = static_cast<size_t>(s.level - 1);
        Json up = event("level_up");
        up["level"] = s.level;
        if (row_index < defs.levels.size()) {
            const LevelRow& row = defs.levels[row_index];
            // Rewards are given without a can_fit test and may lift the stock above its cap.
            for (const auto& [id, count] : row.rewards)
                give(s, id, count);
            up["rewards"] = row.rewards_json;
        } else {
            up["rewards"] = Json::object();
        }
        events.push_back(std::move(up));
    }
}

bool Sim::level_ok(const IslandState& s, int64_t unlock_level) {
    return s.level >= unlock_level;
}

// ---------------------------------------------------------------------------------------
// Resource nodes

bool Sim::node_ready(const ResourceNode* node, int64_t now) {
    return node && node->r <= now;
}

Amounts Sim::roll_drops(IslandState& s, const Defs& defs, std::string_view kind, double mult) {
    Amounts totals;
    const NodeRow* row = defs.node(kind);
    if (!row) return totals;
    for (const DropRow& drop : row->drops) {
        // One draw per drop row, then a second one only on a hit. Skipping or reordering a draw
        // would shift the results that follow from the same generator.
        double r = s.roll();
        if (r < drop.chance) {
            int64_t amount = s.roll_int(drop.min, drop.max);
            int64_t n = trunc_to_int(static_cast<double>(amount) * mult);
            totals.set(drop.item, sat_add(totals.get(drop.item, 0), n));
        }
    }
    return totals;
}

// The upper bound of roll_drops: it takes each row as a hit at its maximum and draws nothing. Two
// rows for the same item with maxima 3 and 2 give 5 at a multiplier of 1.
Amounts Sim::max_drops(const Defs& defs, std::string_view kind, double mult) {
    Amounts totals;
    const NodeRow* row = defs.node(kind);
    if (!row) return totals;
    for (const DropRow& drop : row->drops) {
        int64_t n = trunc_to_int(static_cast<double>(drop.max) * mult);
        totals.set(drop.item, sat_add(totals.get(drop.item, 0), n));
    }
    return totals;
}

int64_t Sim::gather_cost(const Defs& defs, std::string_view kind) {
    const NodeRow* row = defs.node(kind);
    return row ? harvest_cost(*row, 1.0) : 0;
}

int64_t Sim::clear_cost(const Defs& defs, std::string_view kind) {
    const NodeRow* row = defs.node(kind);
    return row ? harvest_cost(*row, defs.balance.gather.clear_energy_multiplier) : 0;
}

ActionResult Sim::_harvest_node(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                                const std::string& kind, double energy_mult, double drop_mult,
                                int64_t now) {
    const NodeRow* row = defs.node(kind);
    // A node kind the game data lacks (an island from a newer or older data set).
    if (!row) return fail(ERR_INVALID);
    const int64_t cost = harvest_cost(*row, energy_mult);
    if (Daylight::needs_torch(s, defs, now)) return fail(ERR_NEED_TORCH);
    if (s.energy < cost) return fail(ERR_NO_ENERGY);
    // Tests the largest possible drop, because the real one isn't drawn yet. A refusal thus leaves
    // both the energy and the generator untouched, though a smaller drop might have fitted.
    if (!can_fit(s, defs, max_drops(defs, kind, drop_mult), now)) return fail(ERR_STORAGE_FULL);

    Json events = Json::array();
    spend_energy(s, defs, cost, now);
    events.push_back(energy_event(-cost));
    Amounts drops = roll_drops(s, defs, kind, drop_mult);
    for (const auto& [id, n] : drops) {
        give(s, id, n);
        events.push_back(item_event(id, n, x, y));
    }
    if (row->respawn_seconds > 0) {
        if (ResourceNode* node = s.node_at(x, y)) node->r = now + row->respawn_seconds;
    } else if (kind != "tide_pool") {
        // A node that doesn't respawn is used up, except for a tide pool, which stays on the map.
        s.nodes.erase(s.idx(x, y));
    }
    add_xp(s, defs, defs.balance.gather.xp, events);
    return ok(std::move(events));
}

// ---------------------------------------------------------------------------------------
// Resource actions

namespace {

constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// A land tile must itself be unlocked. A tile off land is in reach when one of its four direct
// neighbours is unlocked land; diagonals don't count.
bool in_reach(const IslandState& s, int64_t x, int64_t y) {
    if (s.is_land(x, y)) return s.is_unlocked(x, y);
    for (const auto& d : DIRS) {
        if (s.is_land(x + d[0], y + d[1]) && s.is_unlocked(x + d[0], y + d[1])) return true;
    }
    return false;
}

}  // namespace

ActionResult Sim::gather(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now) {
    const ResourceNode* node = s.node_at(x, y);
    if (!node) return fail(ERR_INVALID);
    if (!in_reach(s, x, y)) return fail(ERR_LOCKED);
    if (s.is_flooded(x, y)) return fail(ERR_FLOODED);
    // Copied because _harvest_node may erase the node that owns the string.
    const std::string kind = node->k;
    // Branches off before the readiness test, so tide pools are judged by Tide::gather alone.
    if (kind == "tide_pool") return Tide::gather(s, defs, x, y, now);
    if (!node_ready(node, now)) return fail(ERR_NOT_READY);
    return _harvest_node(s, defs, x, y, kind, 1.0, 1.0, now);
}

ActionResult Sim::clear(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now) {
    const ResourceNode* node = s.node_at(x, y);
    if (!node || !s.is_land(x, y)) return fail(ERR_INVALID);
    if (!s.is_unlocked(x, y)) return fail(ERR_LOCKED);
    if (s.is_flooded(x, y)) return fail(ERR_FLOODED);
    const GatherTuning& g = defs.balance.gather;
    // Clearing doesn't require a ready node. One that is still respawning yields its drops at 1.0
    // in place of the tuned multiplier.
    const double drop_mult = node_ready(node, now) ? g.clear_drop_multiplier : 1.0;
    const std::string kind = node->k;
    ActionResult r = _harvest_node(s, defs, x, y, kind, g.clear_energy_multiplier, drop_mult, now);
    if (!r.ok) return r;
    // _harvest_node only resets the timer of a node that respawns, so the removal has to happen
    // here.
    s.nodes.erase(s.idx(x, y));
    Json cleared = event("cleared");
    cleared["x"] = x;
    cleared["y"] = y;
    r.events.push_back(std::move(cleared));
    return r;
}

ActionResult Sim::eat(IslandState& s, const Defs& defs, const std::string& item, int64_t now) {
    if (!defs.is_food(item)) return fail(ERR_INVALID);
    if (count(s, item) < 1) return fail(ERR_MISSING);
    const int64_t max = energy_max(defs);
    // Refused before the item is taken, so food isn't used up for no gain.
    if (s.energy >= max) return fail(ERR_ENERGY_FULL);
    take_all(s, Amounts{{item, 1}});
    // Energy beyond the maximum is lost: at 95 of 100, food worth 20 adds 5, and the event reports
    // 5.
    const int64_t gain = std::min(defs.item(item).food_energy, max - s.energy);
    s.energy += gain;
    if (s.energy >= max) s.energy_at = now;
    return ok(Json::array({energy_event(gain)}));
}

ActionResult Sim::sell(IslandState& s, const Defs& defs, const std::string& item, int64_t n) {
    const ItemRow* row = defs.items.find(item);
    // The lower bound on n matters: a negative n would pass the count test below, and take_all
    // would then add items.
    if (!row || n < 1 || row->sell_price <= 0) return fail(ERR_INVALID);
    if (count(s, item) < n) return fail(ERR_MISSING);
    take_all(s, Amounts{{item, n}});
    const int64_t gained = sat_mul(row->sell_price, n);
    s.coins = sat_add(s.coins, gained);
    Json coins = event("coins");
    coins["n"] = gained;
    Json sold = event("sold");
    sold["item"] = item;
    sold["n"] = n;
    return ok(Json::array({std::move(coins), std::move(sold)}));
}

}  // namespace tavu
