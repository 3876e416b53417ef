// The island's dictionary form against plain JSON work on the same text: writing (to_dict and
// text) and reading (parse and from_dict) of a full 40 × 40 island.

#include <benchmark/benchmark.h>

#include "core/defs.hpp"
#include "core/island_gen.hpp"

using namespace tavu;

namespace {

const Defs& defs() {
    static auto d = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return *d;
}

// A generated island with a lived-in economy on top.
const IslandState& island() {
    static IslandState s = [] {
        IslandState st = IslandGen::generate(42, defs(), 1'700'000'000);
        int64_t uid = st.next_uid++;
        st.buildings[uid] = Building{uid,
                                     "workbench",
                                     20,
                                     20,
                                     1'700'000'100,
                                     0,
                                     {{"wb_plank", 1'700'000'200}, {"wb_rope", 1'700'000'300}},
                                     std::nullopt,
                                     std::nullopt};
        st.buildings[3].crop = Crop{"wheat", 1'700'000'500};
        for (int k = 0; k < 3; ++k) {
            OrderSlot o;
            o.active = true;
            o.items = Amounts{{"berry", 3}, {"wood", 4}};
            o.coins = 20;
            o.xp = 7;
            st.orders.push_back(o);
        }
        for (const auto& row : defs().items)
            st.inventory.set(row.id, 3);
        st.storm = StormRecord{false, 1'700'020'000, 1'700'016'000, false};
        st.dock = {DockEntry{"pearl", 2, 1'700'100'000}, DockEntry{"gold_coin", 5, 1'700'100'000}};
        st.mark_buildings_changed();
        return st;
    }();
    return s;
}

const std::string& island_text() {
    static std::string text = island().to_json_text();
    return text;
}

void BM_WriteForm(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = island().to_json_text();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(island_text().size());
}
BENCHMARK(BM_WriteForm);

// The dictionary tree, then its text: what callers that need the tree pay.
void BM_ToDictAndDump(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = dump_json(island().to_dict());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ToDictAndDump);

void BM_ReadForm(benchmark::State& state) {
    for (auto _ : state) {
        auto d = parse_json(island_text());
        auto s = IslandState::from_dict(*d, &defs());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ReadForm);

void BM_BaselineDump(benchmark::State& state) {
    Json parsed = *parse_json(island_text());
    for (auto _ : state) {
        std::string text = parsed.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BaselineDump);

// A peer's answer of about 1 MiB that is one object of many keys: reading must stay linear.
void BM_ReadLargeNodesMap(benchmark::State& state) {
    std::string text = "{\"nodes\":{";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        if (i > 0) text += ',';
        text += "\"" + std::to_string(i) + "\":{\"k\":\"tree\",\"r\":1}";
    }
    text += "}}";
    for (auto _ : state) {
        auto d = parse_json(text);
        benchmark::DoNotOptimize(d);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadLargeNodesMap)->Unit(benchmark::kMillisecond);

void BM_BaselineParse(benchmark::State& state) {
    for (auto _ : state) {
        Json j = Json::parse(island_text());
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_BaselineParse);

}  // namespace
