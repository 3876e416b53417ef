/*
 * Changes the height or the surface of a single cell. Both actions keep one order: test the cell,
 * then the request, then torch, energy and price, and only after that pay and write to the terrain
 * and height arrays, so a refusal charges nothing. The events list starts with the energy spent,
 * goes on with what changed, and is handed to add_xp last.
 */
#include "core/terraform.hpp"

#include <algorithm>

#include "core/daylight.hpp"

namespace tavu {

namespace {

// Neighbours that share an edge; diagonal cells do not count as touching.
constexpr int DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// The checks both actions make first, in their order; "" when the cell may be worked.
const char* cell_check(const IslandState& s, const Defs& defs, int64_t x, int64_t y) {
    if (!Sim::level_ok(s, defs.balance.terraform.unlock_level)) return Sim::ERR_LEVEL;
    // The bounds test comes before the lookups that take the cell's coordinates, and the first
    // failing test decides the error code.
    if (!s.in_bounds(x, y)) return Sim::ERR_INVALID;
    if (!s.is_unlocked(x, y)) return Sim::ERR_LOCKED;
    if (s.is_flooded(x, y)) return Sim::ERR_FLOODED;
    if (s.node_at(x, y) || s.building_at(x, y, defs) != 0) return Sim::ERR_OCCUPIED;
    return "";
}

}  // namespace

// Water has no entry, so painting cannot turn land into water.
const OrderedMap<uint8_t>& Terraform::MATERIALS() {
    static const OrderedMap<uint8_t> materials{{"grass", Terrain::GRASS},
                                               {"sand", Terrain::SAND},
                                               {"stone", Terrain::STONE},
                                               {"path", Terrain::PATH}};
    return materials;
}

bool Terraform::_touches_land(const IslandState& s, int64_t x, int64_t y) {
    for (const auto& d : DIRS) {
        if (s.is_land(x + d[0], y + d[1])) return true;
    }
    return false;
}

// Moves the height by one step, where 0 is water. Filling water, 0 to 1, takes fill_cost and makes
// sand; 1 to 2 takes raise_cost and keeps the surface. Lowering has no price but uses energy, and
// may hand back lower_refund.
ActionResult Terraform::terraform(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                                  const std::string& op, int64_t now) {
    const TerraformTuning& t = defs.balance.terraform;
    if (const char* err = cell_check(s, defs, x, y); *err) return Sim::fail(err);
    const int64_t h = s.height_at(x, y);
    // A height byte holds 255 at most, whatever the data says.
    const int64_t max_height = std::min<int64_t>(t.max_height, 255);
    const Amounts* cost = nullptr;
    // An empty price lets lowering go through the same has_all and take_all calls as raising.
    static const Amounts NOTHING;
    if (op == "raise") {
        if (h >= max_height) return Sim::fail(Sim::ERR_INVALID);
        // New land can only grow from the edge of existing land.
        if (h == 0 && !_touches_land(s, x, y)) return Sim::fail(Sim::ERR_INVALID);
        cost = h == 0 ? &t.fill_cost : &t.raise_cost;
    } else if (op == "lower") {
        if (h == 0) return Sim::fail(Sim::ERR_INVALID);
        cost = &NOTHING;
    } else {
        return Sim::fail(Sim::ERR_INVALID);
    }
    if (Daylight::needs_torch(s, defs, now)) return Sim::fail(Sim::ERR_NEED_TORCH);
    if (s.energy < t.energy) return Sim::fail(Sim::ERR_NO_ENERGY);
    if (!Sim::has_all(s, *cost)) return Sim::fail(Sim::missing_code(*cost));
    // Room for the refund is checked before anything is paid or changed, because give runs when
    // the cell is already lowered.
    if (op == "lower" && !t.lower_refund.empty() && !Sim::can_fit(s, defs, t.lower_refund, now)) {
        return Sim::fail(Sim::ERR_STORAGE_FULL);
    }

    Sim::take_all(s, *cost);
    Sim::spend_energy(s, defs, t.energy, now);
    Json events = Json::array();
    events.push_back(energy_event(-t.energy));
    const auto i = static_cast<size_t>(s.idx(x, y));
    int64_t new_height = 0;
    if (op == "raise") {
        if (h == 0) s.terrain[i] = Terrain::SAND;
        new_height = h + 1;
    } else {
        new_height = h - 1;
        // The painted surface is lost here: raising the cell again gives sand.
        if (new_height == 0) s.terrain[i] = Terrain::WATER;
    }
    // The cast loses nothing: raising stops at max_height, so 254 can become 255 but 255 is
    // refused.
    s.height[i] = static_cast<uint8_t>(new_height);
    if (op == "lower") {
        for (const auto& [id, n] : t.lower_refund) {
            Sim::give(s, id, n);
            events.push_back(item_event(id, n, x, y));
        }
    }
    Json done = event("terraformed");
    done["x"] = x;
    done["y"] = y;
    done["h"] = new_height;
    events.push_back(std::move(done));
    Sim::add_xp(s, defs, t.xp, events);
    return Sim::ok(std::move(events));
}

ActionResult Terraform::paint(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                              const std::string& material, int64_t now) {
    const TerraformTuning& t = defs.balance.terraform;
    if (const char* err = cell_check(s, defs, x, y); *err) return Sim::fail(err);
    const uint8_t* code = MATERIALS().get_ptr(material);
    if (!code || !s.is_land(x, y)) return Sim::fail(Sim::ERR_INVALID);
    // Painting a cell with the surface it already has is refused, so nothing is paid for no
    // change.
    if (s.terrain_at(x, y) == *code) return Sim::fail(Sim::ERR_INVALID);
    const Amounts& cost = t.paint_cost_of(material);
    if (Daylight::needs_torch(s, defs, now)) return Sim::fail(Sim::ERR_NEED_TORCH);
    if (s.energy < t.energy) return Sim::fail(Sim::ERR_NO_ENERGY);
    if (!Sim::has_all(s, cost)) return Sim::fail(Sim::missing_code(cost));

    Sim::take_all(s, cost);
    Sim::spend_energy(s, defs, t.energy, now);
    s.terrain[static_cast<size_t>(s.idx(x, y))] = *code;
    Json events = Json::array();
    events.push_back(energy_event(-t.energy));
    Json painted = event("painted");
    painted["x"] = x;
    painted["y"] = y;
    painted["material"] = material;
    events.push_back(std::move(painted));
    Sim::add_xp(s, defs, t.xp, events);
    return Sim::ok(std::move(events));
}

}  // namespace tavu
