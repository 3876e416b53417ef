// The end of a run: building the results card for a run with twelve loot items and the run's
// statistics, laid out and recorded as a frame would; and making the logbook picture, from
// building its card through the off-screen rendering to the written PNG.
#include "engine/bench_support.hpp"
#include "engine/render_target.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/logbook_card.hpp"
#include "support/session.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_kit.hpp"

#include <benchmark/benchmark.h>
#include <QDir>

namespace {

using namespace tavu;

struct Session : bench::Session {
    Control* scene = nullptr;
    ExpHudStats* stats = nullptr;
    Session() : bench::Session({"--no-save", "--offline", "--seed=7"}) {
        start();
        SceneTree& t = tree();
        ExpClient* client = exp_client();
        client->start = {{"you", 1},
                         {"seed", 4242},
                         {"players", {{{"id", 1}, {"name", "Ann"}}, {{"id", 2}, {"name", "Kai"}}}}};
        scene = new Control("Scene");
        scene->set_anchors_preset(LayoutPreset::FullRect);
        scene->set_theme(UiKit::theme());
        t.root()->add_child(scene);
        stats = new ExpHudStats(client, scene);
        stats->digs = 9;
        stats->wrong = {2, 3, 1};
        stats->distance = 137;
        t.frame(1.0 / 60);
    }
};

Json result_of_twelve() {
    Json items = Json::object();
    for (const char* id : {"pearl", "gold_coin", "map_piece", "message_bottle", "cursed_gold",
                           "key_sea", "fish", "coconut", "rope", "sail_cloth", "shovel", "torch"})
        items[id] = 3;
    return {{"items", items},
            {"coins", 180},
            {"xp", 46},
            {"trust_delta", 2},
            {"bonus", {{"pearl", 2}}},
            {"endless", {{"islands", 4}, {"score", 1512}}}};
}

void BM_ResultsCardTwelveLootTiles(benchmark::State& state) {
    Session s;
    const Json result = result_of_twelve();
    // Pictures and glyphs are cached for the whole game; the first card pays for them.
    {
        auto* warm = new ExpHudEnd();
        s.scene->add_child(warm);
        warm->setup(result, s.stats);
        s.tree().root()->prepare_draw();
        delete warm;
    }
    for (auto _ : state) {
        auto* body = new ExpHudEnd();
        body->set_custom_minimum_size(QSizeF(620, 0));
        s.scene->add_child(body);
        body->setup(result, s.stats);
        s.tree().root()->prepare_draw();
        state.PauseTiming();
        delete body;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResultsCardTwelveLootTiles)->Unit(benchmark::kMillisecond);

void BM_LogbookPictureRenderedAndWritten(benchmark::State& state) {
    Session s;
    const Json result = result_of_twelve();
    const Json start = s.tree().service_as<ExpClient>("ExpClient")->start;
    for (auto _ : state) {
        auto* target = new RenderTarget(LogbookCard::CARD_SIZE);
        target->add_child(LogbookCard::build(result, s.stats, start));
        s.scene->add_child(target);
        s.tree().frame(1.0 / 60);  // lays the card out and renders it
        const QString path = LogbookCard::save_png(target->image(), 1700000000);
        if (path.isEmpty()) {
            state.SkipWithError("no picture was written");
            break;
        }
        state.PauseTiming();
        delete target;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogbookPictureRenderedAndWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv, "tavu_exp_end_bench");
}
