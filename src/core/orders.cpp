/*
 * Fills a row of order slots with random item requests, pays for them on delivery, and makes an
 * emptied slot wait before it is refilled. tick finds the slots that are due and has generate draw
 * from the pool built by obtainable_items. deliver and discard both reset the slot and set
 * wait_until, which tick compares with the caller's clock. State lives in IslandState, including
 * the random rolls, so the number and order of rolls shape later results.
 */
#include "core/orders.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavu {

namespace {

const char* const BASIC_NODES[] = {"tree", "rock", "bush", "fishing_spot"};
const char* const EXCLUDED[] = {"map_piece", "message_bottle", "pearl"};
const char* const FALLBACK[] = {"berry", "fiber", "fish", "stone", "wood"};

bool excluded(const std::string& id) {
    return std::any_of(std::begin(EXCLUDED), std::end(EXCLUDED),
                       [&](const char* e) { return id == e; });
}

}  // namespace

// Gathers candidates from basic node drops, unlocked crops and recipes whose building stands on
// the island, then filters them. Duplicates may enter freely, as they are removed at the end.
std::vector<std::string> Orders::obtainable_items(const IslandState& s, const Defs& defs) {
    std::vector<std::string> candidates;
    for (const char* kind : BASIC_NODES) {
        if (const NodeRow* row = defs.node(kind)) {
            for (const DropRow& d : row->drops)
                candidates.push_back(d.item);
        }
    }
    for (const CropRow& crop : defs.crops) {
        if (crop.unlock_level <= s.level) candidates.push_back(crop.item);
    }
    for (const RecipeRow& recipe : defs.recipes) {
        if (recipe.unlock_level > s.level) continue;
        bool has_building =
            std::any_of(s.buildings.begin(), s.buildings.end(),
                        [&](const auto& kv) { return kv.second.def == recipe.building; });
        if (!has_building) continue;
        for (const auto& [id, n] : recipe.outputs)
            candidates.push_back(id);
    }

    std::vector<std::string> pool;
    for (const std::string& id : candidates) {
        if (excluded(id)) continue;
        const ItemRow* row = defs.items.find(id);
        // An item whose unlock level equals the island's level passes; only a higher one is
        // rejected.
        if (!row || row->cls == "tool" || row->sell_price <= 0 || row->unlock_level > s.level) {
            continue;
        }
        pool.push_back(id);
    }
    // By character code, each id once.
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    // The fallback ids need only exist in the definitions; price and level are not checked here.
    // They are listed in character order, so the pool stays sorted.
    if (pool.empty()) {
        for (const char* id : FALLBACK) {
            if (defs.has_item(id)) pool.emplace_back(id);
        }
    }
    return pool;
}

OrderSlot Orders::generate(IslandState& s, const Defs& defs) {
    const OrdersTuning& t = defs.balance.orders;
    std::vector<std::string> pool = obtainable_items(s, defs);
    OrderSlot order;
    order.active = true;
    if (pool.empty()) return order;  // callers never draw an order from an empty pool

    const int64_t total = s.roll_int(t.min_items, t.max_items);
    // The number of kinds is capped by the total as well, so each kind can start with one unit.
    const int64_t kinds =
        s.roll_int(1, std::min<int64_t>({3, static_cast<int64_t>(pool.size()), total}));
    std::vector<std::string> chosen;
    for (int64_t k = 0; k < kinds && !pool.empty(); ++k) {
        const int64_t j = s.roll_int(0, static_cast<int64_t>(pool.size()) - 1);
        chosen.push_back(pool[static_cast<size_t>(j)]);
        // Removing the drawn id prevents repeats, and erasing in place keeps the rest sorted, so a
        // given roll keeps its meaning.
        pool.erase(pool.begin() + j);
    }
    std::sort(chosen.begin(), chosen.end());
    const auto picked = static_cast<int64_t>(chosen.size());
    std::vector<int64_t> counts(chosen.size(), 1);
    // One unit per kind is already counted, so only the remainder is dealt out: a total of 5 over
    // 2 kinds leaves 3 single-unit rolls.
    for (int64_t extra = 0; extra < total - picked; ++extra) {
        const int64_t k = s.roll_int(0, picked - 1);
        counts[static_cast<size_t>(k)] += 1;
    }

    double value = 0.0;
    int64_t units = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        // Units above the cap are dropped, not moved to another kind, and pay nothing, since value
        // and units use the capped count.
        const int64_t n = std::min(counts[i], MAX_PER_ITEM);
        order.items.set(chosen[i], n);
        value += static_cast<double>(defs.item(chosen[i]).sell_price) * static_cast<double>(n);
        units += n;
    }
    // Fractions round up: a value of 37 at a multiplier of 1.5 gives 55.5, so 56 coins. Coins have
    // a floor of 1, xp has none.
    order.coins = std::max<int64_t>(1, trunc_to_int(std::ceil(value * t.coin_multiplier)));
    order.xp = trunc_to_int(std::ceil(static_cast<double>(units) * t.xp_per_item));
    return order;
}

// Slots are only ever added here, never removed. A slot is due once now reaches wait_until,
// equality included.
Json Orders::tick(IslandState& s, const Defs& defs, int64_t now) {
    Json events = Json::array();
    const int64_t wanted = slot_count(defs);
    while (static_cast<int64_t>(s.orders.size()) < wanted)
        s.orders.push_back(OrderSlot{});
    std::optional<bool> nothing_to_order;  // drawing orders changes nothing the pool depends on
    for (size_t i = 0; i < s.orders.size(); ++i) {
        if (s.orders[i].active || s.orders[i].wait_until > now) continue;
        // Computed at most once per call, and only when some slot is due.
        if (!nothing_to_order) nothing_to_order = obtainable_items(s, defs).empty();
        // With nothing at all to order the slot keeps waiting.
        if (*nothing_to_order) break;
        s.orders[i] = generate(s, defs);
        Json e = event("order_new");
        e["slot"] = static_cast<int64_t>(i);
        events.push_back(std::move(e));
    }
    return events;
}

ActionResult Orders::deliver(IslandState& s, const Defs& defs, int64_t slot, int64_t now) {
    if (slot < 0 || slot >= static_cast<int64_t>(s.orders.size())) {
        return Sim::fail(Sim::ERR_INVALID);
    }
    OrderSlot& o = s.orders[static_cast<size_t>(slot)];
    if (!o.active) return Sim::fail(Sim::ERR_INVALID);
    // Every check comes before the first change, so a refused delivery leaves the island as it
    // was.
    if (!Sim::has_all(s, o.items)) return Sim::fail(Sim::ERR_MISSING);
    Sim::take_all(s, o.items);
    // Copied out because the reset below wipes the order that holds them.
    const int64_t coins = o.coins;
    const int64_t xp = o.xp;
    Sim::give(s, "coins", coins);
    o = OrderSlot{};
    o.wait_until = now + WAIT_AFTER_DELIVER;

    Json events = Json::array();
    Json c = event("coins");
    c["n"] = coins;
    events.push_back(std::move(c));
    Json done = event("order_done");
    done["slot"] = slot;
    events.push_back(std::move(done));
    // Runs last with the shared list, so anything it appends follows the coins and order_done
    // events.
    Sim::add_xp(s, defs, xp, events);
    return Sim::ok(std::move(events));
}

ActionResult Orders::discard(IslandState& s, const Defs& defs, int64_t slot, int64_t now) {
    if (slot < 0 || slot >= static_cast<int64_t>(s.orders.size())) {
        return Sim::fail(Sim::ERR_INVALID);
    }
    OrderSlot& o = s.orders[static_cast<size_t>(slot)];
    if (!o.active) return Sim::fail(Sim::ERR_INVALID);
    o = OrderSlot{};
    // Nothing is taken or paid; the cost is this wait, tunable in the balance, unlike the fixed
    // one after a delivery.
    o.wait_until = now + defs.balance.orders.discard_cooldown_seconds;
    Json e = event("order_discarded");
    e["slot"] = slot;
    return Sim::ok(Json::array({std::move(e)}));
}

// An unknown slot reads as waiting with no time left. The returned pointer refers into s.orders,
// so it must not be kept across a tick, which may grow that list.
SlotState Orders::slot_state(const IslandState& s, int64_t slot, int64_t now) {
    if (slot < 0 || slot >= static_cast<int64_t>(s.orders.size())) return {"waiting", nullptr, 0};
    const OrderSlot& o = s.orders[static_cast<size_t>(slot)];
    if (o.active) return {"active", &o, 0};
    // With wait_until 130, now 100 gives 30 and now 150 gives 0.
    return {"waiting", nullptr, std::max<int64_t>(0, o.wait_until - now)};
}

}  // namespace tavu
