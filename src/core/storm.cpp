/*
 * Runs an island's storms as a chain: one is planned, strikes at its planned time, and the next is
 * planned from that time. The StormRecord in IslandState carries the strike time, the forecast
 * time and whether the storm was prepared for. tick plans a first storm if needed and then plays
 * out the due ones, sharing one HazardIndex between them. prepare works during the forecast, and
 * repair undoes what a hit leaves on a building.
 */
#include "core/storm.hpp"

#include "core/build.hpp"
#include "core/production.hpp"

namespace tavu {

void Storm::ensure(IslandState& s, const Defs& defs, int64_t now) {
    if (!s.storm.empty) return;
    // Counts from the island's creation when that is set, so the first storm can already be due,
    // and tick then resolves it in the same call.
    schedule_next(s, defs, s.created_at > 0 ? s.created_at : now);
}

void Storm::schedule_next(IslandState& s, const Defs& defs, int64_t from) {
    const StormTuning& t = defs.balance.storm;
    const HazardTimes at = plan_hazard(s, t.interval_hours_min, t.interval_hours_max,
                                       t.forecast_seconds_min, t.forecast_seconds_max, from);
    // Overwrites the whole record, which also clears prepared: a preparation counts for one storm.
    s.storm = StormRecord{false, at.next_at, at.forecast_at, false};
}

Json Storm::step(IslandState& s, const Defs& defs) {
    HazardIndex index(s, defs);
    return step(s, defs, index);
}

Json Storm::step(IslandState& s, const Defs& defs, HazardIndex& index) {
    const int64_t at = s.storm.next_at;
    // The strike has to come before the planning, because hit reads prepared and schedule_next
    // clears it. Planning from the strike time and not the present lets missed storms follow one
    // another.
    Json e = hit(s, defs, at, index);
    schedule_next(s, defs, at);
    return e;
}

Json Storm::hit(IslandState& s, const Defs& defs, int64_t at) {
    HazardIndex index(s, defs);
    return hit(s, defs, at, index);
}

Json Storm::hit(IslandState& s, const Defs& defs, int64_t at, HazardIndex& index) {
    const StormTuning& t = defs.balance.storm;
    const bool prepared = s.storm.prepared;
    std::vector<int64_t> damaged;
    std::vector<int64_t> crops_lost;
    // Being prepared spares buildings and crops, but the crates below still appear.
    if (!prepared) {
        for (int64_t uid : index.storm_targets(at)) {  // ascending uid
            Building* found = s.building(uid);
            if (!found) continue;
            Building& b = *found;
            // A building already damaged keeps its first damaged_at, from which repair measures
            // the whole outage.
            if (!Build::is_complete(b, at) || b.damaged_at > 0) continue;
            const BuildingRow* row = defs.building(b.def);
            if (row && row->category == "decor") continue;
            if (b.def == "farm_plot") {
                if (!b.crop) continue;
                if (s.roll() < t.damage_chance) {
                    b.crop.reset();
                    crops_lost.push_back(uid);
                }
                continue;
            }
            if (s.roll() < t.damage_chance) {
                b.damaged_at = at;
                damaged.push_back(uid);
            }
        }
    }

    const int64_t n = s.roll_int(t.crate_count_min, t.crate_count_max);
    // The free sand cells in ascending order; each crate takes the one at the drawn position.
    Json crates = Json::array();
    for (int64_t placed = 0; placed < n && index.free_sand_count() > 0; ++placed) {
        const int64_t j = s.roll_int(0, static_cast<int64_t>(index.free_sand_count()) - 1);
        const int64_t cell = index.take_free_sand(static_cast<size_t>(j));
        s.nodes[cell] = ResourceNode{"storm_crate", 0};
        crates.push_back(cell);
    }

    Json e = event("storm_hit");
    e["at"] = at;
    e["prepared"] = prepared;
    e["damaged"] = int_list(damaged);
    e["crops_lost"] = int_list(crops_lost);
    e["crates"] = std::move(crates);
    return e;
}

bool Storm::warning_active(const IslandState& s, int64_t now) {
    // The forecast second counts and the strike second does not: with a forecast at 1000 and a
    // strike at 1600, 1599 is in time and 1600 is too late.
    return !s.storm.empty && s.storm.forecast_at <= now && now < s.storm.next_at;
}

int64_t Storm::seconds_until(const IslandState& s, int64_t now) {
    if (s.storm.empty) return 0;
    return std::max<int64_t>(0, s.storm.next_at - now);
}

ActionResult Storm::prepare(IslandState& s, const Defs& defs, int64_t now) {
    if (!warning_active(s, now) || s.storm.prepared) return Sim::fail(Sim::ERR_INVALID);
    const Amounts& cost = defs.balance.storm.prepare_cost;
    if (!Sim::has_all(s, cost)) return Sim::fail(Sim::ERR_MISSING);
    Sim::take_all(s, cost);
    s.storm.prepared = true;
    return Sim::ok(Json::array({event("storm_prepared")}));
}

ActionResult Storm::repair(IslandState& s, const Defs& defs, int64_t uid, int64_t now) {
    Building* b = s.building(uid);
    if (!b || b->damaged_at <= 0) return Sim::fail(Sim::ERR_INVALID);
    const Amounts& cost = defs.balance.storm.repair_cost;
    if (!Sim::has_all(s, cost)) return Sim::fail(Sim::ERR_MISSING);
    Sim::take_all(s, cost);
    // Must run before damaged_at is cleared, as both the start and the length of the outage come
    // from it: damaged at 1000 and repaired at 1600 gives 600 seconds.
    Production::shift_queue(*b, b->damaged_at, now - b->damaged_at);
    b->damaged_at = 0;
    Json events = Json::array();
    Json e = event("repaired");
    e["uid"] = uid;
    events.push_back(std::move(e));
    Sim::add_xp(s, defs, 2, events);
    return Sim::ok(std::move(events));
}

Json Storm::tick(IslandState& s, const Defs& defs, int64_t now) {
    Json events = Json::array();
    ensure(s, defs, now);
    HazardIndex index(s, defs);
    // The cap bounds the work of one call; storms still overdue keep next_at in the past and are
    // left for the next tick.
    for (int steps = 0; s.storm.next_at <= now && steps < Sim::MAX_HAZARD_STEPS; ++steps) {
        events.push_back(step(s, defs, index));
    }
    return events;
}

}  // namespace tavu
