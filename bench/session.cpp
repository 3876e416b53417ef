// What the session pays after every server answer: reading the server's island and replaying
// up to 50 actions the server has not confirmed yet.

#include <benchmark/benchmark.h>

#include "core/build.hpp"
#include "core/island_gen.hpp"
#include "services/game.hpp"

using namespace tavu;

namespace {

constexpr int64_t T0 = 1'700'000'000;

const std::shared_ptr<const Defs>& defs() {
    static const std::shared_ptr<const Defs> d =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return d;
}

// A played island: coins and materials enough for every build of the mix.
IslandState island() {
    IslandState s = IslandGen::generate(42, *defs(), T0);
    Sim::tick(s, *defs(), T0);
    s.coins = 100'000;
    for (const auto& row : defs()->items)
        s.inventory.set(row.id, 3);
    return s;
}

// A typical mix that succeeds, as a player's actions do: gathers on ready nodes of open land,
// builds where they fit, sales. Each is kept only when the rules accept it after the ones
// before it.
std::vector<Json> succeeding_mix(const IslandState& start) {
    IslandState s = start;
    std::vector<Json> out;
    auto keep = [&](Json a) {
        if (!Sim::apply(s, *defs(), a, T0).ok) return false;
        out.push_back(std::move(a));
        return true;
    };
    for (const auto& [cell, node] : start.nodes) {
        if (out.size() >= 15) break;
        const Cell c = start.cell_of(cell);
        if (start.is_unlocked(c.x, c.y)) keep(Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}});
    }
    for (const auto& row : defs()->buildings) {
        for (int y = 0; y < start.size.h && out.size() < 25; ++y) {
            for (int x = 0; x < start.size.w && out.size() < 25; ++x) {
                if (Build::can_place(s, *defs(), row.id, x, y).empty() &&
                    keep(Json{{"t", "build"}, {"def", row.id}, {"x", x}, {"y", y}})) {
                    break;  // one of each kind
                }
            }
        }
    }
    for (const auto& row : defs()->items) {
        while (out.size() < 50 && keep(Json{{"t", "sell"}, {"item", row.id}, {"n", 1}})) {
        }
    }
    return out;
}

// The mix as it was first written: gathers on locked land, builds that cannot stand.
std::vector<Json> failing_mix(const IslandState& s) {
    std::vector<Json> out;
    for (const auto& [cell, node] : s.nodes) {
        if (out.size() >= 20) break;
        const Cell c = s.cell_of(cell);
        out.push_back(Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}});
    }
    while (out.size() < 40)
        out.push_back(Json{{"t", "sell"}, {"item", "wood"}, {"n", 1}});
    while (out.size() < 50)
        out.push_back(Json{{"t", "build"}, {"def", "workbench"}, {"x", 0}, {"y", 0}});
    return out;
}

// Args: the mix (0 succeeding, 1 failing), and whether the answer's text is parsed too.
void BM_AdoptAndReplay50(benchmark::State& state) {
    const IslandState start = island();
    Json answer = Json::object();
    answer["state"] = start.to_dict();
    answer["version"] = 7;
    answer["now"] = T0;

    Game game;
    game.defs = defs();
    Game::system_clock = [] { return T0; };
    const bool succeeding = state.range(0) == 0;
    const std::vector<Json> actions = succeeding ? succeeding_mix(start) : failing_mix(start);
    int ok = 0;
    IslandState check = start;
    for (size_t i = 0; i < actions.size(); ++i) {
        game._pending.push_back(Json{{"op_id", std::to_string(i)}, {"action", actions[i]}});
        ok += Sim::apply(check, *defs(), actions[i], T0).ok;
    }
    if (succeeding && ok != 50) {
        state.SkipWithError("the succeeding mix does not have 50 succeeding actions");
        return;
    }
    const std::string text = dump_json(answer);
    const bool from_text = state.range(1) != 0;
    for (auto _ : state) {
        bool adopted = from_text ? game._adopt(*parse_json(text)) : game._adopt(answer);
        benchmark::DoNotOptimize(adopted);
    }
    state.counters["ok"] = ok;
    state.SetLabel(std::string(succeeding ? "succeeding mix" : "failing mix") +
                   (from_text ? ", answer text parsed too" : ", answer already parsed"));
}
BENCHMARK(BM_AdoptAndReplay50)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
