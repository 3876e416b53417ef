// The island rules at the costs the session pays: making an island, the once-a-second tick,
// one action (the session replays up to 50 after every server answer) and the tick that
// catches up after a month away.

#include <benchmark/benchmark.h>

#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "large_island.hpp"

using namespace tavu;

namespace {

const Defs& defs() {
    static auto d = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return *d;
}

constexpr int64_t T0 = 1'700'000'000;

IslandState ticked_island() {
    IslandState s = IslandGen::generate(42, defs(), T0);
    Sim::tick(s, defs(), T0);
    return s;
}

void BM_Generate(benchmark::State& state) {
    int64_t seed = 1;
    for (auto _ : state) {
        IslandState s = IslandGen::generate(seed++, defs(), T0);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Generate);

void BM_TickNothingDue(benchmark::State& state) {
    IslandState s = ticked_island();
    for (auto _ : state) {
        Json events = Sim::tick(s, defs(), T0 + 1);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_TickNothingDue);

void BM_ApplyGather(benchmark::State& state) {
    const IslandState base = ticked_island();
    int64_t cell = -1;
    for (const auto& [i, n] : base.nodes) {
        Cell c = base.cell_of(i);
        if (n.k == "tree" && base.is_unlocked(c.x, c.y)) {
            cell = i;
            break;
        }
    }
    const Cell c = base.cell_of(cell);
    const Json action = {{"t", "gather"}, {"x", c.x}, {"y", c.y}};
    IslandState s = base;
    for (auto _ : state) {
        state.PauseTiming();
        s = base;
        state.ResumeTiming();
        ActionResult r = Sim::apply(s, defs(), action, T0 + 1);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ApplyGather);

void BM_TickAfterThirtyDays(benchmark::State& state) {
    IslandState base = ticked_island();
    base.level = defs().balance.flood.unlock_level;  // floods too
    Sim::tick(base, defs(), T0 + 1);
    int hazards = 0;
    for (auto _ : state) {
        state.PauseTiming();
        IslandState s = base;
        state.ResumeTiming();
        Json events = Sim::tick(s, defs(), T0 + 30 * 86400);
        hazards = static_cast<int>(events.size());
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = hazards;
}
BENCHMARK(BM_TickAfterThirtyDays);

// A save or a server answer may hold the largest island the reader takes with its hazards
// decades behind the clock: one tick replays as many steps as the tick allows. Argument: the
// player level (1: storms only; 5: floods too).
void BM_CatchUpLargeIsland(benchmark::State& state) {
    test::LargeIsland o;
    o.level = state.range(0);
    o.created_at = T0 - 40 * 365 * 86400;
    const IslandState base = test::large_island(defs(), o);
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        IslandState s = base;
        state.ResumeTiming();
        Json events = Sim::tick(s, defs(), T0);
        steps = static_cast<int>(events.size());
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = steps;
}
BENCHMARK(BM_CatchUpLargeIsland)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
