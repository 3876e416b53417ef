#pragma once
// The island rules' entry point: the world tick, action dispatch, the shared result record and
// error codes, and the economy (inventory, storage, energy, experience, resource actions).
// The game server runs the same rules on the same actions, so every check order, draw and
// iteration order here is part of the contract with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace tavu {

// {"ok", "err", "events"}; events are `IslandEvent` maps {"t": type, ...fields}.
struct ActionResult {
    bool ok = false;
    std::string err;
    Json events = Json::array();
    bool queued = false;  // handed to the avatar to carry out later; no events yet

    Json to_dict() const;
};

// One required field of an action kind and how it is converted.
struct ActionField {
    const char* name;
    bool integer;  // else a string
};

struct ActionKind {
    const char* kind;
    std::vector<ActionField> fields;
};

class Sim {
  public:
    static constexpr const char* ERR_INVALID = "invalid";
    static constexpr const char* ERR_NO_ENERGY = "no_energy";
    static constexpr const char* ERR_STORAGE_FULL = "storage_full";
    static constexpr const char* ERR_NOT_READY = "not_ready";
    static constexpr const char* ERR_LOCKED = "locked";
    static constexpr const char* ERR_LEVEL = "level_low";
    static constexpr const char* ERR_MISSING = "missing_items";
    static constexpr const char* ERR_NO_COINS = "no_coins";
    static constexpr const char* ERR_OCCUPIED = "occupied";
    static constexpr const char* ERR_QUEUE_FULL = "queue_full";
    static constexpr const char* ERR_DAMAGED = "damaged";
    static constexpr const char* ERR_ENERGY_FULL = "energy_full";
    static constexpr const char* ERR_FLOODED = "flooded";
    static constexpr const char* ERR_UNEVEN = "uneven";
    static constexpr const char* ERR_NEED_TORCH = "need_torch";

    // A world tick replays at most this many hazards; only a corrupt record gets near it.
    static constexpr int MAX_HAZARD_STEPS = 10000;

    static const std::vector<ActionKind>& REQUIRED();

    static ActionResult ok(Json events = Json::array());
    static ActionResult fail(std::string_view code);

    // The world tick and one action after it.
    static Json tick(IslandState& s, const Defs& defs, int64_t now);
    static ActionResult apply(IslandState& s, const Defs& defs, const Json& action, int64_t now);

    // Amounts and storage.
    static int64_t count(const IslandState& s, std::string_view id);
    static bool has_all(const IslandState& s, const Amounts& cost);
    static void take_all(IslandState& s, const Amounts& cost);
    static void give(IslandState& s, std::string_view id, int64_t n);
    static const char* missing_code(const Amounts& cost);
    static int64_t storage_cap(const IslandState& s, const Defs& defs, std::string_view kind,
                               int64_t now);
    static int64_t storage_used(const IslandState& s, const Defs& defs, std::string_view kind);
    static bool can_fit(const IslandState& s, const Defs& defs, const Amounts& amounts,
                        int64_t now);

    // Energy and experience.
    static int64_t energy_max(const Defs& defs);
    static void regen_energy(IslandState& s, const Defs& defs, int64_t now);
    static int64_t energy_eta(const IslandState& s, const Defs& defs, int64_t now);
    static bool spend_energy(IslandState& s, const Defs& defs, int64_t n, int64_t now);
    static void add_xp(IslandState& s, const Defs& defs, int64_t n, Json& events);
    static bool level_ok(const IslandState& s, int64_t unlock_level);

    // Resource nodes.
    static bool node_ready(const ResourceNode* node, int64_t now);
    static Amounts roll_drops(IslandState& s, const Defs& defs, std::string_view kind,
                              double mult = 1.0);
    static Amounts max_drops(const Defs& defs, std::string_view kind, double mult = 1.0);
    // The energy a gather or a clear of a node of the kind costs; 0 for a kind the game data
    // lacks. Screens show exactly what the rules charge.
    static int64_t gather_cost(const Defs& defs, std::string_view kind);
    static int64_t clear_cost(const Defs& defs, std::string_view kind);

    // Actions.
    static ActionResult gather(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now);
    static ActionResult clear(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now);
    static ActionResult eat(IslandState& s, const Defs& defs, const std::string& item, int64_t now);
    static ActionResult sell(IslandState& s, const Defs& defs, const std::string& item, int64_t n);
    static ActionResult _harvest_node(IslandState& s, const Defs& defs, int64_t x, int64_t y,
                                      const std::string& kind, double energy_mult, double drop_mult,
                                      int64_t now);
};

// Small builders for event maps.
Json event(const char* type);
Json energy_event(int64_t n);
Json item_event(const std::string& item, int64_t n);
Json item_event(const std::string& item, int64_t n, int64_t x, int64_t y);

// The next hazard from `from`: a whole number of hours within the bounds (never under one, so
// the world tick always moves on), then a warning lead within its bounds. Draws in that order.
struct HazardTimes {
    int64_t next_at = 0;
    int64_t forecast_at = 0;
};
HazardTimes plan_hazard(IslandState& s, int64_t hours_min, int64_t hours_max, int64_t lead_min,
                        int64_t lead_max, int64_t from);

}  // namespace tavu
