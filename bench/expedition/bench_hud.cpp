// The expedition HUD's costs: the snapshot refresh when nothing in the arc changes and when
// every snapshot rebuilds it, and one frame of the HUD drawn off-screen at 1280 x 720 with
// the draw calls it takes, in a busy state: riddle, five log lines, a full arc, four
// talismans, a mate's chip of role and a running vote.
#include <benchmark/benchmark.h>

#include "engine/bench_support.hpp"
#include "engine/renderer.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud.hpp"
#include "support/session.hpp"
#include "ui/kit/ui_kit.hpp"

namespace {

using namespace tavu;

// Both the terrain list (32 x 32 = 1024 words) and the "size" sent with it come from here, so they
// agree. The cells used in the snapshots reach up to 14 on either axis, so the side must stay
// above that.
constexpr int SIZE = 32;

// The sea is the single column x = 0 and the sand columns 1 to 3, which puts the pier at (1, 10)
// on sand. Further in, every seventh diagonal is rock: (4, 3) sums to 7 and is rock, (4, 4) is
// grass.
Json terrain() {
    Json t = Json::array();
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            t.push_back(x == 0 ? "water" : x < 4 ? "sand" : (x + y) % 7 == 0 ? "rock" : "grass");
    return t;
}

// A player at rest: no next cell, nothing in hand and no digging under way.
Json entry(int64_t id, Cell c) {
    return Json{{"id", id},           {"cell", Json::array({c.x, c.y})},
                {"next", nullptr},    {"hands", nullptr},
                {"worn", nullptr},    {"attuned", false},
                {"digging", nullptr}, {"boarded", false},
                {"connected", true},  {"marooned", false},
                {"dazed", false}};
}

// A snapshot of four players with the own one at `at`, a chest and finds near the pier.
Json snapshot(Cell at, double t) {
    // Id 7 is the own player, as "you" in the start message says. Moving `at` also moves player 8,
    // who stands one cell to the right; 9 and 10 stay where they are.
    Json players = Json::array(
        {entry(7, at), entry(8, {at.x + 1, at.y}), entry(9, {5, 9}), entry(10, {12, 12})});
    Json ground = Json::array();
    // Twelve finds fill the block from (2, 8) to (4, 11), pearls at odd i. For i = 7 that is a
    // pearl at (3, 10), the chest's cell; for i = 6 a nail at (2, 10), where the own player first
    // stands.
    for (int i = 0; i < 12; ++i)
        ground.push_back(Json{{"item", i % 2 ? "pearl" : "nail"},
                              {"cell", Json::array({2 + i % 3, 8 + i / 3})}});
    return Json{{"t", t},
                {"tide_step", 1},
                {"players", players},
                {"me", Json{{"bag", Json{{"shovel", 1},
                                         {"coconut", 3},
                                         {"key_ghost", 1},
                                         {"pearl", 4},
                                         {"bone_compass", 1},
                                         {"ghost_lantern", 1},
                                         {"earth_eye", 1},
                                         {"sea_shell", 1}}},
                            {"weight", 9.5},
                            {"flares_left", 2},
                            {"huddles_left", 1},
                            {"huddle", false},
                            {"share_pending", false},
                            {"attune_ms", 0},
                            {"vote_left", 1},
                            {"voted", false}}},
                {"ground", ground},
                {"dug", Json::array({Json::array({6, 6}), Json::array({7, 7})})},
                {"chest", Json{{"state", "ground"},
                               {"cell", Json::array({3, 10})},
                               {"held_by", nullptr},
                               {"opened", false}}},
                {"dyn", Json{{"crab", Json{{"cell", Json::array({9, 9})}, {"key", true}}}}}};
}

// Builds the busy state through the client's own message handler. The start message comes first
// because the snapshot and the role refer to its players; the HUD is made next, and the events
// follow once it is in the tree.
struct Run : bench::Session {
    ExpClient* exp = nullptr;
    ExpHud* hud = nullptr;
    Run() : Session({"--no-save", "--offline", "--no-update-check"}) {
        start();
        SceneTree& t = tree();
        exp = exp_client();
        UiKit::theme();
        // A static member, so it holds for every later Run in the process too.
        ExpHud::_help_seen = true;
        Json riddle = Json::array();
        for (const char* layer : {"present", "past", "under", "sea"})
            riddle.push_back(Json{{"layer", layer}, {"key", std::string("exp.riddle.") + layer}});
        Json players = Json::array();
        // These ids must match the four that snapshot() uses.
        for (int id = 7; id <= 10; ++id)
            players.push_back(Json{{"id", id}, {"name", "P" + std::to_string(id)}});
        exp->_on_message("exp.start", Json{{"you", 7},
                                           {"size", SIZE},
                                           {"terrain", terrain()},
                                           {"t0", 0},
                                           {"seed", 1},
                                           {"duration", 540},
                                           {"tide_steps", 6},
                                           {"pier", Json::array({1, 10})},
                                           {"players", players},
                                           {"riddle", riddle},
                                           {"modifiers", Json::array({"fog_week"})}});
        exp->_on_message("exp.snap", snapshot({2, 10}, 1000));
        exp->_on_message("exp.role", Json{{"mode", "traitor"}, {"traitor", false}});
        hud = new ExpHud();
        t.root()->add_child(hud);
        for (int i = 0; i < 5; ++i)
            exp->_on_message("exp.ev", Json{{"kind", "tide"}, {"step", i}});
        exp->_on_message("exp.ev",
                         Json{{"kind", "vote_start"}, {"by", 8}, {"target", 9}, {"until", 20000}});
        hud->close_card();
        // Sixty steps of 1/60 s are one second of the tree's time, spent before anything is
        // measured.
        frames(60);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine->tree().frame(1.0 / 60);
    }
};

// Only the "t" of the snapshot moves on, by 100 a pass, so a HUD that compares what the arc shows
// has no reason to rebuild it. The count is taken after the set-up, so "arc_rebuilds" covers the
// loop alone.
void BM_RefreshSameArc(benchmark::State& state) {
    Run run;
    const int before = run.hud->rebuilds_of_arc();
    double t = 2000;
    for (auto _ : state) {
        // The clock moves; nothing the arc shows does.
        state.PauseTiming();
        // Written straight into the client's snapshot, so the handling of a message is not part of
        // the figure.
        run.exp->snap["t"] = (t += 100);
        state.ResumeTiming();
        // With direct Qt connections the slots run before emit returns, which puts their work
        // inside the timed stretch.
        emit run.exp->snapped();
    }
    // A total for the whole run, unlike the per-refresh figure of BM_RefreshNewArc.
    state.counters["arc_rebuilds"] = run.hud->rebuilds_of_arc() - before;
    state.counters["arc_buttons"] = double(run.hud->arc_buttons().size());
}
BENCHMARK(BM_RefreshSameArc)->Unit(benchmark::kMicrosecond);

void BM_RefreshNewArc(benchmark::State& state) {
    Run run;
    // Same time and same contents; only the cells of players 7 and 8 differ. At (2, 10) the own
    // player is beside the chest and among the finds, at (6, 14) away from both.
    const Json near_pier = snapshot({2, 10}, 1000), inland = snapshot({6, 14}, 1000);
    const int before = run.hud->rebuilds_of_arc();
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The first pass has n = 1 and takes the inland one. The set-up left the player near the
        // pier, so even the first refresh is a change.
        run.exp->snap = (++n % 2) ? inland : near_pier;
        state.ResumeTiming();
        emit run.exp->snapped();
        state.PauseTiming();
        // The old buttons go at the end of a frame, as in the game.
        run.frames(1);
        state.ResumeTiming();
    }
    // 1 means that every refresh rebuilt the arc. The max keeps the division valid if the loop
    // made no pass.
    state.counters["arc_rebuilds_per_refresh"] =
        double(run.hud->rebuilds_of_arc() - before) / double(std::max<int64_t>(1, n));
}
BENCHMARK(BM_RefreshNewArc)->Unit(benchmark::kMicrosecond);

void BM_HudFrame(benchmark::State& state) {
    Run run;
    SceneTree& t = run.engine->tree();
    // Created after Run, so the CPU time of the set-up stays out of the report.
    bench::CpuMeter cpu;
    for (auto _ : state) {
        t.frame(1.0 / 60);
        run.engine->render_screen_to_image(Color(0.1f, 0.4f, 0.5f, 1), false);
    }
    cpu.report(state);
    state.counters["draw_calls"] = run.engine->offscreen_draw_calls();
    state.counters["items"] = run.engine->offscreen_items();
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv);
}
