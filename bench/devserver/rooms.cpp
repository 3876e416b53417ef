// What the development server spends on running expeditions: rooms of 4 players, ticked every
// 50 ms as the lobby does, each player walking somewhere new every second, every frame written
// out as the text a socket carries. One iteration is one second of play, so its CPU time is the
// server's CPU per second for that many rooms. And one snapshot written for one player.

#include <benchmark/benchmark.h>

#include "core/rng.hpp"
#include "devserver/room.hpp"

using namespace tavu;
using namespace tavu::devserver;

namespace {

std::shared_ptr<Defs> game_data() {
    static std::shared_ptr<Defs> defs =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return defs;
}

std::vector<std::unique_ptr<Room>> make_rooms(int count, const Room::Send& send) {
    std::vector<std::unique_ptr<Room>> rooms;
    for (int r = 0; r < count; ++r) {
        RoomConfig config;
        config.seed = 1000 + r;
        config.duration_s = 1e6;  // no room ends while measured
        config.kind = r % 4 == 0 ? "volcanic" : "tropical";
        std::vector<RoomMember> members;
        for (int p = 1; p <= 4; ++p)
            members.push_back(RoomMember{r * 10 + p, "P", "", Json{{"coconut", 2}}});
        rooms.push_back(std::make_unique<Room>(config, members, *game_data(), send));
        rooms.back()->begin(0.0);
    }
    return rooms;
}

void BM_Rooms(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    size_t bytes = 0;
    size_t frames = 0;
    Room::Send send = [&](int64_t, std::string_view, const std::string& frame) {
        bytes += frame.size();
        ++frames;
    };
    std::vector<std::unique_ptr<Room>> rooms = make_rooms(count, send);
    bytes = frames = 0;  // the starts are not counted
    double now = 0.0;
    int64_t rng = Rng::seed_state(7);
    for (auto _ : state) {
        for (size_t r = 0; r < rooms.size(); ++r) {
            Room& room = *rooms[r];
            const int size = room.island().size();
            for (int p = 1; p <= 4; ++p) {
                rng = Rng::step(rng);
                const Cell to{static_cast<int>(rng % size), static_cast<int>((rng >> 8) % size)};
                if (room.walkable(to)) {
                    const int64_t id = static_cast<int64_t>(r) * 10 + p;
                    room.command(id, "exp.move", Json{{"cell", {to.x, to.y}}}, now);
                }
            }
        }
        for (int tick = 0; tick < 20; ++tick) {
            now += 50.0;
            for (auto& room : rooms)
                room->tick(now);
        }
    }
    state.counters["bytes_sent"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.counters["frames_sent"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.SetLabel("one iteration = one second of play");
}
BENCHMARK(BM_Rooms)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// One snapshot as one player of a 4-player room receives it, walks and digs under way.
void BM_SnapshotForOnePlayer(benchmark::State& state) {
    Room::Send send = [](int64_t, std::string_view, const std::string&) {};
    std::vector<std::unique_ptr<Room>> rooms = make_rooms(1, send);
    Room& room = *rooms[0];
    double now = 0.0;
    const Cell pier = room.pier();
    room.command(1, "exp.move", Json{{"cell", {pier.x, pier.y - 2}}}, now);
    room.command(2, "exp.dig", Json{{"cell", {pier.x, pier.y - 1}}}, now);
    for (int i = 0; i < 5; ++i)
        room.tick(now += 50.0);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string frame = room.snapshot_frame(3);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotForOnePlayer)->Unit(benchmark::kMicrosecond);

}  // namespace
