/*
 * Carries out building sites, region unlocks and storage upgrades on an island state. The actions
 * check everything first, take the cost next and change the state last, so a refused action leaves
 * the state as it was and returns an error code. A site keeps no progress counter: its finish time
 * is stored, and a pause swaps that for the seconds left.
 */
#include "core/build.hpp"

namespace tavu {

namespace {

constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

}  // namespace

// Scans the whole footprint and only sets flags, so the code returned follows the fixed order of
// the tests at the end and not the order of the cells. A 2x2 footprint whose first cell is locked
// and whose last is water gives ERR_INVALID, not ERR_LOCKED.
std::string Build::can_place(const IslandState& s, const Defs& defs, const std::string& def_id,
                             int64_t x, int64_t y) {
    const BuildingRow* row = defs.building(def_id);
    if (!row) return Sim::ERR_INVALID;
    // A footprint that leaves the grid is invalid whatever else holds; answering that first
    // keeps coordinates from outside (clamped to the largest integers) out of every sum.
    if (x < 0 || y < 0 || x > s.size.w - row->w || y > s.size.h - row->h) {
        return Sim::ERR_INVALID;
    }
    bool invalid = false;
    bool locked = false;
    bool flooded = false;
    bool uneven = false;
    bool occupied = false;
    bool touches_water = false;
    bool have_height = false;
    int first_height = 0;
    for (int64_t dy = 0; dy < row->h; ++dy) {
        for (int64_t dx = 0; dx < row->w; ++dx) {
            const int64_t cx = x + dx;
            const int64_t cy = y + dy;
            if (!s.in_bounds(cx, cy) || !s.is_land(cx, cy)) {
                invalid = true;
                continue;
            }
            if (!s.is_unlocked(cx, cy)) locked = true;
            if (s.is_flooded(cx, cy)) flooded = true;
            // The first land cell sets the height that the others must equal; the flag is needed
            // because 0 could be a real height.
            if (!have_height) {
                have_height = true;
                first_height = s.height_at(cx, cy);
            } else if (s.height_at(cx, cy) != first_height) {
                uneven = true;
            }
            if (s.node_at(cx, cy) || s.building_at(cx, cy, defs) != 0) occupied = true;
            // Neighbours inside the footprint do no harm here: if one is not land, its own turn in
            // the loop marks the spot invalid.
            for (const auto& d : DIRS) {
                if (!s.is_land(cx + d[0], cy + d[1])) touches_water = true;
            }
        }
    }
    if (def_id == "dock" && !touches_water) invalid = true;
    if (invalid) return Sim::ERR_INVALID;
    if (locked) return Sim::ERR_LOCKED;
    if (occupied) return Sim::ERR_OCCUPIED;
    if (flooded) return Sim::ERR_FLOODED;
    if (uneven) return Sim::ERR_UNEVEN;
    return "";
}

ActionResult Build::build(IslandState& s, const Defs& defs, const std::string& def_id, int64_t x,
                          int64_t y, int64_t now) {
    const BuildingRow* row = defs.building(def_id);
    if (!row) return Sim::fail(Sim::ERR_INVALID);
    if (!Sim::level_ok(s, row->unlock_level)) return Sim::fail(Sim::ERR_LEVEL);
    std::string err = can_place(s, defs, def_id, x, y);
    if (!err.empty()) return Sim::fail(err);
    if (!Sim::has_all(s, row->cost)) return Sim::fail(Sim::missing_code(row->cost));

    // Nothing below can refuse the action, so the cost is taken just once and only for a building
    // that gets placed.
    Sim::take_all(s, row->cost);
    Building b;
    b.uid = s.next_uid;
    b.def = def_id;
    b.x = static_cast<int>(x);
    b.y = static_cast<int>(y);
    b.ready_at = now + row->build_seconds;
    // A corrupt next_uid must not overwrite a building that already holds it.
    while (s.buildings.count(b.uid))
        ++b.uid;
    // Continues after the uid really used: with next_uid 5 and uids 5 and 6 taken, the building
    // gets 7 and next_uid becomes 8.
    s.next_uid = b.uid + 1;
    const int64_t uid = b.uid;
    s.buildings[uid] = std::move(b);
    s.mark_buildings_changed();

    Json events = Json::array();
    Json built = event("built");
    built["uid"] = uid;
    built["def"] = def_id;
    events.push_back(std::move(built));
    Sim::add_xp(s, defs, 1, events);
    return Sim::ok(std::move(events));
}

bool Build::is_complete(const Building& b, int64_t now) {
    return !b.pause && now >= b.ready_at;
}

// For a paused site this is the frozen remainder, which does not shrink as time passes; otherwise
// it is the time to ready_at, and 0 once that has passed.
int64_t Build::build_eta(const Building& b, int64_t now) {
    if (b.pause) return *b.pause;
    return std::max<int64_t>(0, b.ready_at - now);
}

ActionResult Build::site_pause(IslandState& s, const Defs&, int64_t uid, int64_t now) {
    Building* b = s.building(uid);
    if (!b) return Sim::fail(Sim::ERR_INVALID);
    if (b->pause || is_complete(*b, now)) return Sim::fail(Sim::ERR_INVALID);
    // The completion test above guarantees a remainder above 0. With ready_at 500 and now 380,
    // pause holds 120; resuming at 1000 sets ready_at to 1120. Until then ready_at is stale, which
    // is why is_complete and build_eta look at pause first.
    b->pause = b->ready_at - now;
    Json e = event("site_paused");
    e["uid"] = uid;
    return Sim::ok(Json::array({std::move(e)}));
}

ActionResult Build::site_resume(IslandState& s, const Defs&, int64_t uid, int64_t now) {
    Building* b = s.building(uid);
    if (!b) return Sim::fail(Sim::ERR_INVALID);
    if (!b->pause) return Sim::fail(Sim::ERR_INVALID);
    b->ready_at = now + *b->pause;
    b->pause.reset();
    Json e = event("site_resumed");
    e["uid"] = uid;
    return Sim::ok(Json::array({std::move(e)}));
}

Amounts Build::region_cost(const IslandState& s, int64_t region) {
    if (region < 0 || region >= static_cast<int64_t>(s.regions.size())) return {};
    return s.regions[static_cast<size_t>(region)].cost;
}

// Walks every cell of the region and looks for an unlocked region across a shared edge; corners do
// not count. An unknown, already unlocked or cell-less region gives false.
bool Build::region_unlockable(const IslandState& s, int64_t region) {
    if (region < 0 || region >= static_cast<int64_t>(s.regions.size())) return false;
    if (s.is_region_unlocked(region)) return false;
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        Cell c = s.cell_of(i);
        if (s.region_at(c.x, c.y) != region) continue;
        for (const auto& d : DIRS) {
            const int64_t nx = c.x + d[0];
            const int64_t ny = c.y + d[1];
            if (s.in_bounds(nx, ny) && s.is_region_unlocked(s.region_at(nx, ny))) return true;
        }
    }
    return false;
}

ActionResult Build::unlock_region(IslandState& s, const Defs&, int64_t region, int64_t) {
    // Tested here as well because region_unlockable answers false for these cases too, and they
    // would then be reported as ERR_LOCKED.
    if (region < 0 || region >= static_cast<int64_t>(s.regions.size()) ||
        s.is_region_unlocked(region)) {
        return Sim::fail(Sim::ERR_INVALID);
    }
    if (!region_unlockable(s, region)) return Sim::fail(Sim::ERR_LOCKED);
    if (!Sim::level_ok(s, s.regions[static_cast<size_t>(region)].level)) {
        return Sim::fail(Sim::ERR_LEVEL);
    }
    Amounts cost = region_cost(s, region);
    if (!Sim::has_all(s, cost)) return Sim::fail(Sim::missing_code(cost));
    Sim::take_all(s, cost);
    s.unlocked.push_back(region);
    Json e = event("region_unlocked");
    e["region"] = region;
    return Sim::ok(Json::array({std::move(e)}));
}

// The price grows in line with the level being bought: at level 2, an item listed with 5 costs 5 *
// 3 = 15. A kind with no stored level counts as level 0.
Amounts Build::storage_upgrade_cost(const IslandState& s, const Defs& defs, std::string_view kind) {
    const int64_t next = sat_add(s.storage_level.get(kind, 0), 1);
    Amounts cost;
    for (const auto& [id, n] : defs.balance.storage.upgrade_items)
        cost.set(id, sat_mul(n, next));
    return cost;
}

ActionResult Build::upgrade_storage(IslandState& s, const Defs& defs, const std::string& kind,
                                    int64_t now) {
    if (kind != "pantry" && kind != "barn") return Sim::fail(Sim::ERR_INVALID);
    if (!has_storage_building(s, kind, now)) return Sim::fail(Sim::ERR_INVALID);
    // The price depends on the stored level, so it must be worked out before that level is raised.
    Amounts cost = storage_upgrade_cost(s, defs, kind);
    if (!Sim::has_all(s, cost)) return Sim::fail(Sim::missing_code(cost));
    Sim::take_all(s, cost);
    const int64_t level = sat_add(s.storage_level.get(kind, 0), 1);
    s.storage_level.set(kind, level);
    Json e = event("storage_upgraded");
    e["kind"] = kind;
    e["level"] = level;
    return Sim::ok(Json::array({std::move(e)}));
}

// The storage kind doubles as the building id. Sites that are unfinished or paused do not count.
bool Build::has_storage_building(const IslandState& s, std::string_view kind, int64_t now) {
    for (const auto& [uid, b] : s.buildings) {
        if (b.def == kind && is_complete(b, now)) return true;
    }
    return false;
}

}  // namespace tavu
