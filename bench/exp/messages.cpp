// What the expedition client pays per inbound message on a 64 x 64 island: a snapshot with
// both bitsets (ten a second during a run), the start record, and the map view's per-cell
// water and lava reads after each snapshot.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/base64.hpp"
#include "services/exp_room.hpp"

using namespace tavu;

namespace {

// The builders take the terrain list (64 x 64 = 4096 words) and the bitsets (4096 / 8 = 512 bytes)
// from this side length, and the reading loop runs up to it. The pier, the blocked cells and the
// players' cells are plain numbers chosen for 64, so a smaller value can leave them off the map.
constexpr int SIZE = 64;

// Ids 1 to 4 match the entries in snapshot(), and "you" in the start record names the first of
// them.
Json players() {
    Json list = Json::array();
    for (int id = 1; id <= 4; ++id)
        list.push_back(
            Json{{"id", id}, {"name", "Player " + std::to_string(id)}, {"avatar", "ranger"}});
    return list;
}

// The terrain goes out row by row, so cell (x, y) stands at index y * 64 + x.
Json start_record() {
    Json terrain = Json::array();
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // The larger of the two axis distances from cell (32, 32), so the bands are square
            // rings. The centre is not quite in the middle: water is four columns wide on the left
            // (0 to 3) and three on the right (61 to 63).
            const int r = std::max(std::abs(x - SIZE / 2), std::abs(y - SIZE / 2));
            // Tested from the outside in: 29 and up is water, 25 to 28 sand, 3 to 24 grass, and 0
            // to 2 a 5 x 5 block of rock. Cell (5, 5) has r = 27 and is sand; the pier at (32, 60)
            // has r = 28, the outermost sand.
            terrain.push_back(r > 28 ? "water" : r > 24 ? "sand" : r < 3 ? "rock" : "grass");
        }
    Json blocked = Json::array();
    // Forty different cells: x runs from 10 to 49 while y cycles through 20 to 26.
    for (int i = 0; i < 40; ++i)
        blocked.push_back(Json::array({10 + i, 20 + i % 7}));
    return Json{{"you", 1},
                {"size", SIZE},
                {"terrain", std::move(terrain)},
                {"seed", 123456789},
                {"t0", 0},
                {"duration", 540},
                {"tide_steps", 6},
                {"kind", "volcanic"},
                {"pier", {32, 60}},
                {"blocked", blocked},
                {"players", players()},
                {"modifiers", {"fog_week"}},
                {"riddle", Json::array()},
                {"talismans", Json::array()}};
}

Json snapshot() {
    // One bit per cell.
    std::vector<uint8_t> water(SIZE * SIZE / 8, 0);
    std::vector<uint8_t> lava(SIZE * SIZE / 8, 0);
    for (size_t i = 0; i < water.size(); ++i) {
        // The cast keeps the low byte, so i = 7 gives 259 - 256 = 3 for water and 77 for lava. The
        // bits are a fixed mixture and do not follow the terrain of start_record().
        water[i] = static_cast<uint8_t>(i * 37);
        lava[i] = static_cast<uint8_t>(i * 11);
    }
    Json entries = Json::array();
    for (int id = 1; id <= 4; ++id) {
        // Each player walks one cell to the right: id 1 goes from (31, 40) to (32, 40).
        entries.push_back(Json{{"id", id},
                               {"cell", {30 + id, 40}},
                               {"next", {31 + id, 40}},
                               {"prog", 420},
                               {"spd", 3000},
                               {"hands", nullptr},
                               {"worn", "past"},
                               {"attuned", true},
                               {"digging", nullptr},
                               {"boarded", false},
                               {"connected", true},
                               {"marooned", false},
                               {"dazed", false}});
    }
    Json ground = Json::array();
    Json dug = Json::array();
    for (int i = 0; i < 20; ++i) {
        ground.push_back(Json{{"item", "coconut"}, {"cell", {i, 30}}});
        dug.push_back(Json::array({i, 31}));
    }
    return Json{{"t", 123400},
                {"tide_step", 2},
                {"water", base64_encode(water)},
                {"lava", base64_encode(lava)},
                {"players", std::move(entries)},
                {"me", Json{{"speed", 3},
                            {"bag", {{"shovel", 1}, {"coconut", 3}}},
                            {"weight", 4.5},
                            {"attune_ms", 0},
                            {"flares_left", 1}}},
                {"ground", std::move(ground)},
                {"dug", std::move(dug)},
                {"chest", Json{{"state", "ground"}, {"cell", {20, 20}}, {"opened", false}}},
                {"dyn", Json{{"crab", Json{{"cell", {3, 3}}, {"key", true}}}}}};
}

// The room is started and the snapshot built before the loop, so neither is timed. The same
// snapshot goes in on every pass, so this is the cost of a repeated state, not of cells that
// change.
void BM_Snapshot64(benchmark::State& state) {
    ExpRoom room;
    ExpNotes notes;
    room.handle("exp.start", start_record(), notes);
    const Json snap = snapshot();
    for (auto _ : state) {
        notes.clear();
        room.handle("exp.snap", snap, notes);  // read from where Net keeps it, as the client does
        benchmark::DoNotOptimize(room.is_water({5, 5}));
    }
}
BENCHMARK(BM_Snapshot64)->Unit(benchmark::kMicrosecond);

// The first start of a room: the room copies the record from where Net keeps it. Making
// and freeing the room are not counted.
void BM_Start64(benchmark::State& state) {
    const Json start = start_record();
    for (auto _ : state) {
        // The clock stands still while the room is made, but notes is created after it resumes and
        // destroyed at the end of the pass, so both of those are counted.
        state.PauseTiming();
        auto room = std::make_unique<ExpRoom>();
        state.ResumeTiming();
        ExpNotes notes;
        room->handle("exp.start", start, notes);
        benchmark::DoNotOptimize(room->size());
        state.PauseTiming();
        // Freed by hand while the clock is stopped; left to the unique_ptr, it would happen at the
        // end of the pass with the clock running.
        room.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Start64)->Unit(benchmark::kMicrosecond);

// The next island of an endless run: the previous record is freed as well.
void BM_NextIsland64(benchmark::State& state) {
    ExpRoom room;
    ExpNotes notes;
    Json start = start_record();
    room.handle("exp.start", start, notes);
    int64_t t0 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The set-up used 0 and the passes count up from 1, so the room never gets an equal record
        // twice in a row.
        start["t0"] = ++t0;
        notes.clear();
        state.ResumeTiming();
        room.handle("exp.start", start, notes);
    }
}
BENCHMARK(BM_NextIsland64)->Unit(benchmark::kMicrosecond);

// What one copy of the 64 x 64 record costs by itself.
void BM_CopyStart64(benchmark::State& state) {
    const Json start = start_record();
    for (auto _ : state) {
        Json copy = start;
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        // Drops the copied record while untimed, which leaves the destructor at the end of the
        // pass almost nothing to free.
        copy = Json();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyStart64)->Unit(benchmark::kMicrosecond);

// One iteration is 64 x 64 x 2 = 8192 reads, so divide the time by that for a single read. The sum
// is handed to DoNotOptimize because the compiler could otherwise drop the loops.
void BM_ReadEveryCell64(benchmark::State& state) {
    ExpRoom room;
    ExpNotes notes;
    room.handle("exp.start", start_record(), notes);
    room.handle("exp.snap", snapshot(), notes);
    for (auto _ : state) {
        int wet = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                wet += room.is_water({x, y}) + room.is_lava({x, y});
        benchmark::DoNotOptimize(wet);
    }
}
BENCHMARK(BM_ReadEveryCell64)->Unit(benchmark::kMicrosecond);

}  // namespace
