// The game-data reader on any text; data it finds sound must make an island that ticks and
// takes a round of actions without fault.

#include <cstdint>
#include <string>

#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "fuzz_support.hpp"

using namespace tavu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<Json> j = parse_json(text);
    if (!j) return 0;
    const Defs defs = Defs::from_dict(*j);
    if (!defs.sound()) return 0;

    constexpr int64_t T0 = 1'700'000'000;
    IslandState s = IslandGen::generate(static_cast<int64_t>(size), defs, T0);
    Sim::tick(s, defs, T0);
    // A few days with a little of everything, hazards included.
    int64_t t = T0;
    for (int round = 0; round < 6; ++round) {
        t += 9 * 3600;
        for (const auto& [cell, node] : s.nodes) {
            const Cell c = s.cell_of(cell);
            Sim::apply(s, defs, {{"t", "gather"}, {"x", c.x}, {"y", c.y}}, t);
            break;
        }
        for (const BuildingRow& row : defs.buildings) {
            Sim::apply(s, defs, {{"t", "build"}, {"def", row.id}, {"x", 20}, {"y", 20}}, t);
        }
        Sim::apply(s, defs, {{"t", "order_deliver"}, {"slot", round % 3}}, t);
        Sim::tick(s, defs, t + 3600);
    }
    if (fuzz::inside_save_range(s)) {
        std::optional<IslandState> back = IslandState::from_json_text(s.to_json_text(), &defs);
        fuzz::check(back && *back == s, "an island of this data does not read back as itself");
    }
    return 0;
}
