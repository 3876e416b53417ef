// A batch of actions as the actions endpoint runs them: the body read with the server's
// nesting limit, then every operation's action applied in order at the server's time. The
// island must then still write back to itself, since the server stores it.

#include <cstdint>
#include <string>

#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "fuzz_support.hpp"

using namespace tavu;

namespace {

constexpr int64_t T0 = 1'700'000'000;
constexpr size_t MAX_OPS = 50;

// A grown island, so that most actions get past their costs and levels.
const IslandState& base() {
    static const IslandState s = [] {
        const Defs& defs = fuzz::shipped_defs();
        IslandState i = IslandGen::generate(7, defs, T0);
        Sim::tick(i, defs, T0);
        i.coins = 1'000'000;
        i.level = 12;
        for (const auto& item : defs.items)
            i.inventory.set(item.id, 50);
        i.unlocked.clear();
        for (const Region& r : i.regions)
            i.unlocked.push_back(r.id);
        return i;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Defs& defs = fuzz::shipped_defs();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!nesting_within(text, 32)) return 0;
    std::optional<Json> body = parse_json(text);
    const Json* ops = body && body->is_object() ? find_key(*body, "ops") : nullptr;
    if (!ops || !ops->is_array() || ops->size() > MAX_OPS) return 0;

    IslandState s = base();
    const int64_t t = T0 + 60;
    for (const Json& op : *ops) {
        const Json* action = op.is_object() ? find_key(op, "action") : nullptr;
        if (!action || !action->is_object()) continue;
        const ActionResult r = Sim::apply(s, defs, *action, t);
        fuzz::check(r.ok || !r.err.empty(), "a failed action names no error");
    }
    if (fuzz::inside_save_range(s)) {
        std::optional<IslandState> back = IslandState::from_json_text(s.to_json_text(), &defs);
        fuzz::check(back && *back == s, "the island after a batch does not read back as itself");
    }
    return 0;
}
