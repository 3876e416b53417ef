// The island's dictionary form against plain JSON work on the same text: writing (to_json_text,
// and to_dict then its text) and reading (parse and from_dict) of a 40 × 40 island, new (Arg 0)
// and built out (Arg 1: every region unlocked, dozens of buildings).

#include <benchmark/benchmark.h>

#include "core/build.hpp"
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

// The lived-in island with every region open and a building of some kind wherever one fits
// on a grid of every third cell.
const IslandState& built_out() {
    static IslandState s = [] {
        IslandState st = island();
        for (const Region& r : st.regions)
            if (!st.is_region_unlocked(r.id)) st.unlocked.push_back(r.id);
        size_t kind = 0;
        std::vector<std::string> kinds;
        for (const auto& row : defs().buildings)
            kinds.push_back(row.id);
        for (int y = 1; y < st.size.h; y += 3) {
            for (int x = 1; x < st.size.w; x += 3) {
                for (size_t tries = 0; tries < kinds.size(); ++tries, ++kind) {
                    const std::string& def = kinds[kind % kinds.size()];
                    if (!Build::can_place(st, defs(), def, x, y).empty()) continue;
                    const int64_t uid = st.next_uid++;
                    st.buildings[uid] = Building{uid, def, x, y, 1'700'000'100, 0, {}, {}, {}};
                    st.mark_buildings_changed();
                    ++kind;
                    break;
                }
            }
        }
        return st;
    }();
    return s;
}

const IslandState& pick(const benchmark::State& state) {
    return state.range(0) == 0 ? island() : built_out();
}

void describe(benchmark::State& state, const IslandState& s, size_t bytes) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["buildings"] = static_cast<double>(s.buildings.size());
    state.counters["regions"] = static_cast<double>(s.unlocked.size());
}

void BM_WriteForm(benchmark::State& state) {
    const IslandState& s = pick(state);
    std::string text;
    for (auto _ : state) {
        text = s.to_json_text();
        benchmark::DoNotOptimize(text);
    }
    describe(state, s, text.size());
}
BENCHMARK(BM_WriteForm)->Arg(0)->Arg(1);

// The dictionary tree, then its text: what callers that need the tree pay.
void BM_ToDictAndDump(benchmark::State& state) {
    const IslandState& s = pick(state);
    std::string text;
    for (auto _ : state) {
        text = dump_json(s.to_dict());
        benchmark::DoNotOptimize(text);
    }
    describe(state, s, text.size());
}
BENCHMARK(BM_ToDictAndDump)->Arg(0)->Arg(1);

void BM_ReadForm(benchmark::State& state) {
    const IslandState& s = pick(state);
    const std::string text = s.to_json_text();
    for (auto _ : state) {
        auto d = parse_json(text);
        auto back = IslandState::from_dict(*d, &defs());
        benchmark::DoNotOptimize(back);
    }
    describe(state, s, text.size());
}
BENCHMARK(BM_ReadForm)->Arg(0)->Arg(1);

// The two halves of a read: the text into the tree, and the tree into the island.
void BM_ReadFormParse(benchmark::State& state) {
    const std::string text = pick(state).to_json_text();
    for (auto _ : state) {
        auto d = parse_json(text);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ReadFormParse)->Arg(0)->Arg(1);

void BM_ReadFormFromDict(benchmark::State& state) {
    const Json d = *parse_json(pick(state).to_json_text());
    for (auto _ : state) {
        auto back = IslandState::from_dict(d, &defs());
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_ReadFormFromDict)->Arg(0)->Arg(1);

void BM_BaselineDump(benchmark::State& state) {
    Json parsed = *parse_json(pick(state).to_json_text());
    for (auto _ : state) {
        std::string text = parsed.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BaselineDump)->Arg(0)->Arg(1);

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
    const std::string text = pick(state).to_json_text();
    for (auto _ : state) {
        Json j = Json::parse(text);
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_BaselineParse)->Arg(0)->Arg(1);

}  // namespace
