// What the development server spends on running expeditions: 50 rooms of 4 players, ticked
// every 50 ms as the lobby does, each player walking somewhere new every second, every message
// written out as the text a socket would carry. One iteration is one second of play, so its
// CPU time is the server's CPU per second.

#include <benchmark/benchmark.h>

#include "core/rng.hpp"
#include "devserver/room.hpp"

using namespace tavu;
using namespace tavu::devserver;

namespace {

void BM_Rooms50x4(benchmark::State& state) {
    auto defs = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    size_t bytes = 0;
    auto send = [&bytes](int64_t, const std::string& t, const Json& d) {
        bytes += dump_json(Json{{"t", t}, {"d", d}}).size();
    };
    std::vector<std::unique_ptr<Room>> rooms;
    for (int r = 0; r < 50; ++r) {
        RoomConfig config;
        config.seed = 1000 + r;
        config.duration_s = 1e6;  // no room ends while measured
        config.kind = r % 4 == 0 ? "volcanic" : "tropical";
        std::vector<RoomMember> members;
        for (int p = 1; p <= 4; ++p)
            members.push_back(RoomMember{r * 10 + p, "P", "", Json::object()});
        rooms.push_back(std::make_unique<Room>(config, members, *defs, send));
        rooms.back()->begin(0.0);
    }
    bytes = 0;  // the starts are not counted
    double now = 0.0;
    int64_t rng = Rng::seed_state(7);
    for (auto _ : state) {
        for (auto& room : rooms) {
            for (int p = 1; p <= 4; ++p) {
                rng = Rng::step(rng);
                const Cell to{static_cast<int>(rng % 16), static_cast<int>((rng >> 8) % 16)};
                if (room->walkable(to)) {
                    const int64_t id = static_cast<int64_t>(&room - rooms.data()) * 10 + p;
                    room->command(id, "exp.move", Json{{"cell", {to.x, to.y}}}, now);
                }
            }
        }
        for (int tick = 0; tick < 20; ++tick) {
            now += 50.0;
            for (auto& room : rooms)
                room->tick(now);
        }
    }
    // Message text written per second of play.
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.SetLabel("one iteration = one second of 50 rooms");
}
BENCHMARK(BM_Rooms50x4)->Unit(benchmark::kMillisecond);

}  // namespace
