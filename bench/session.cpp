// What the session pays after every server answer: reading the server's island and replaying
// up to 50 actions the server has not confirmed yet.

#include <benchmark/benchmark.h>

#include "core/island_gen.hpp"
#include "services/game.hpp"

using namespace tavu;

namespace {

void BM_AdoptAndReplay50(benchmark::State& state) {
    auto defs = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    const int64_t t0 = 1'700'000'000;
    IslandState island = IslandGen::generate(42, *defs, t0);
    Sim::tick(island, *defs, t0);
    island.inventory.set("wood", 100);
    Json answer = Json::object();
    answer["state"] = island.to_dict();
    answer["version"] = 7;
    answer["now"] = t0;

    Game game;
    game.defs = defs;
    Game::system_clock = [t0] { return t0; };
    // A typical mix: gathers on real nodes, sales, failing builds.
    std::vector<Json> actions;
    for (const auto& [cell, node] : island.nodes) {
        if (actions.size() >= 20) break;
        Cell c = island.cell_of(cell);
        actions.push_back(Json{{"t", "gather"}, {"x", c.x}, {"y", c.y}});
    }
    while (actions.size() < 40)
        actions.push_back(Json{{"t", "sell"}, {"item", "wood"}, {"n", 1}});
    while (actions.size() < 50) {
        actions.push_back(Json{{"t", "build"}, {"def", "workbench"}, {"x", 0}, {"y", 0}});
    }
    for (size_t i = 0; i < actions.size(); ++i) {
        game._pending.push_back(Json{{"op_id", std::to_string(i)}, {"action", actions[i]}});
    }
    const std::string text = dump_json(answer);
    const bool from_text = state.range(0) != 0;
    for (auto _ : state) {
        bool ok = from_text ? game._adopt(*parse_json(text)) : game._adopt(answer);
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(from_text ? "answer text parsed too" : "answer already parsed");
}
BENCHMARK(BM_AdoptAndReplay50)->Arg(0)->Arg(1);

}  // namespace
