// The home HUD's costs: one frame of the HUD over the harness's sample island, drawn
// off-screen at 1280 × 720 with the draw calls it took; the handling of one action's state
// change by the HUD, the top bar and an open cell bubble; and a full rebuild of the largest
// panels.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "core/tide.hpp"
#include "engine/bench_support.hpp"
#include "engine/renderer.hpp"
#include "engine/viewport.hpp"
#include "support/session.hpp"
#include "ui/build_menu.hpp"
#include "ui/cell_popup.hpp"
#include "ui/hud.hpp"
#include "ui/hud_demo.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/ui_kit.hpp"

namespace {

using namespace tavu;

QStringList home_options() {
    QStringList opts{"--no-save", "--offline", "--no-update-check"};
    // The light and its cost follow the island's clock: TAVU_BENCH_DAY_PHASE holds it still.
    if (qEnvironmentVariableIsSet("TAVU_BENCH_DAY_PHASE"))
        opts << "--day-phase=" + qEnvironmentVariable("TAVU_BENCH_DAY_PHASE");
    return opts;
}

// The tide follows the wall clock: TAVU_BENCH_TIDE=low or high holds it. Only the window's
// length changes (the whole period, or none), so nothing else the clock drives moves with it.
void hold_tide(Game* g) {
    const QString tide = qEnvironmentVariable("TAVU_BENCH_TIDE");
    if (tide.isEmpty() || !g || !g->defs) return;
    if (tide != "low" && tide != "high") {
        std::fprintf(stderr, "TAVU_BENCH_TIDE: %s is neither low nor high\n", qPrintable(tide));
        std::exit(2);
    }
    auto defs = std::make_shared<Defs>(*g->defs);
    defs->balance.tide.window_minutes = tide == "low" ? Tide::period(*defs) / 60 + 1 : 0;
    g->defs = std::move(defs);
}

// The harness on its sample island, with the island view or without it (the HUD alone), in a
// user folder of its own that it never writes.
struct Home : bench::Session {
    HudDemo* demo = nullptr;
    explicit Home(bool world = true) : Session(home_options()) {
        start(true);
        hold_tide(game());
        SceneTree& t = tree();
        UiKit::theme();
        IslandLink::plug_in();
        QStringList args{"--no-save", "--no-storage-warn"};
        if (!world) args << "--no-world";
        demo = new HudDemo(args);
        t.root()->add_child(demo);
        for (int i = 0; i < 90; ++i)
            t.frame(1.0 / 60);
    }
};

// The sample island built up: every other free land cell (a checkerboard) takes a finished
// building or a plant, in turn, so that nearly every land row holds pictures.
int build_up(Home& home) {
    Game* g = home.game();
    if (!g || !g->island || !g->defs) return 0;
    IslandState& s = *g->island;
    static const char* const kinds[] = {"farm_plot", "tree", "workbench", "rock", "pantry",
                                        "bush",      "barn", "flower_bed", "tree", "mill",
                                        "rock",      "market_stall", "bush", "bakery", "loom"};
    int placed = 0;
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            if ((x + y) % 2 != 0 || !s.is_land(x, y) || !s.is_unlocked(x, y) || s.node_at(x, y) ||
                s.building_at(x, y, *g->defs) != 0)
                continue;
            const std::string kind = kinds[size_t(placed++) % std::size(kinds)];
            if (g->defs->building(kind)) {
                HudDemo::put_building(s, kind, {x, y});
            } else {
                s.nodes[s.idx(x, y)] = ResourceNode{kind, 0};
            }
        }
    }
    emit g->state_changed();
    for (int i = 0; i < 30; ++i)
        home.tree().frame(1.0 / 60);
    return placed;
}

void BM_HomeFrame(benchmark::State& state) {
    Home home(state.range(0) != 0);
    SceneTree& t = home.engine->tree();
    const int placed = state.range(0) == 2 ? build_up(home) : 0;
    // The frame as it stands before timing, for comparing pictures between builds.
    if (const QString shot = qEnvironmentVariable("TAVU_BENCH_SHOT"); !shot.isEmpty())
        home.engine->render_screen_to_image(Color(0, 0, 0, 1)).save(shot);
    bench::CpuMeter cpu;
    double engine_ms = 0;
    for (auto _ : state) {
        // The engine's own work (the tree's step, layout, recording and the draw preparation),
        // apart from what the GL driver spends on the main thread.
        const double before = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        t.frame(1.0 / 60);
        engine_ms += (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before) * 1e3;
        home.engine->render_screen_to_image(Color(0, 0, 0, 1), false);
        engine_ms += home.engine->offscreen_renderer()->prepare_ms();
    }
    cpu.report(state);
    state.counters["engine_ms"] = engine_ms / double(std::max<int64_t>(1, state.iterations()));
    state.counters["draw_calls"] = home.engine->offscreen_draw_calls();
    state.counters["items"] = home.engine->offscreen_items();
    if (placed > 0) state.counters["placed"] = placed;
}
// 1: over the island view; 0: the HUD alone; 2: over the island built up.
BENCHMARK(BM_HomeFrame)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HudRefresh(benchmark::State& state) {
    Home home(false);
    Game* g = home.game();
    Hud* hud = home.demo->hud();
    // The bubble of the first ready tree stays open.
    const IslandState& s = *g->island;
    for (const auto& [i, node] : s.nodes) {
        const Cell c = s.cell_of(i);
        if (node.k == "tree" && s.is_unlocked(c.x, c.y)) {
            hud->show_for_cell(c, QPointF(640, 400));
            break;
        }
    }
    for (int i = 0; i < 30; ++i)
        home.engine->tree().frame(1.0 / 60);
    if (!hud->bubble()->is_visible()) state.SkipWithError("no bubble");
    int64_t n = 0;
    bench::CpuMeter cpu;
    for (auto _ : state) {
        // What a gather changes: wood and energy.
        ++n;
        g->island->inventory.set("wood", 5 + n % 2);
        g->island->energy = 30 + n % 2;
        emit g->state_changed();
    }
    cpu.report(state);
    state.counters["bubble_rebuilds"] = hud->bubble()->rebuild_count();
}
BENCHMARK(BM_HudRefresh)->Unit(benchmark::kMicrosecond);

// A full rebuild, as a language switch asks for: 0 the build menu with every building of the
// game data, 1 the inventory's barn and 2 its pantry with every item of the game data held.
// The time is the rebuild alone; "frame_ms" the frame after it, which lays the new build out
// and frees the old one; "idle_frame_ms" a frame with the panel open and nothing rebuilt.
void BM_PanelRebuild(benchmark::State& state) {
    Home home(false);
    Game* g = home.game();
    Hud* hud = home.demo->hud();
    SceneTree& t = home.engine->tree();
    IslandState& s = *g->island;
    s.level = g->defs->max_level();
    for (const ItemRow& row : g->defs->items)
        s.inventory.set(row.id, 3);
    UiPanel* panel = nullptr;
    size_t shown = 0;
    if (state.range(0) == 0) {
        hud->open_build();
        panel = hud->_build_menu;
        shown = BuildMenu::_filtered_defs(g->defs.get(), &s, "all").size();
    } else {
        const QString tab = state.range(0) == 1 ? "barn" : "pantry";
        hud->open_inventory(tab);
        panel = hud->inventory_panel();
        shown = InventoryPanel::items_of(s, g->defs.get(), tab).size();
    }
    for (int i = 0; i < 30; ++i)
        t.frame(1.0 / 60);
    if (!panel || !panel->is_visible_in_tree()) {
        state.SkipWithError("the panel did not open");
        return;
    }
    const int before = panel->rebuild_count();
    double frame_ms = 0;
    for (auto _ : state) {
        panel->open();
        state.PauseTiming();
        const double t0 = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        t.frame(1.0 / 60);
        frame_ms += (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e3;
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["frame_ms"] = frame_ms / n;
    // The same frame with the panel open and nothing rebuilt, for comparison.
    double idle_ms = 0;
    for (int i = 0; i < 60; ++i) {
        const double t0 = bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        t.frame(1.0 / 60);
        idle_ms += (bench::cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e3;
    }
    state.counters["idle_frame_ms"] = idle_ms / 60;
    state.counters["shown"] = double(shown);
    state.counters["rebuilds"] = double(panel->rebuild_count() - before) / n;
}
BENCHMARK(BM_PanelRebuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The fragment work of the home frame by part: each part of the picture (the items under one
// node a few levels below the harness: terrain, water, clouds, mist, lights, the HUD) drawn
// alone off-screen at 1280 × 720, with the CPU it costs the whole process a frame (with a
// software GL, that is rasterising). "all" is the whole frame for comparison.
void BM_HomeParts(benchmark::State& state) {
    static Home* home = nullptr;
    if (!home) home = new Home(true);
    Viewport* root = home->engine->tree().root();
    root->prepare_draw();
    const std::vector<LayerDraw> layers = root->collect();
    auto part_of = [&](const CanvasItem* item) {
        std::vector<const Node*> chain;
        for (const Node* n = item; n; n = n->parent())
            chain.push_back(n);
        std::reverse(chain.begin(), chain.end());
        // root, demo, then the HUD or the world's view and its parts.
        QString name;
        for (size_t i = 2; i < chain.size() && i < 5; ++i) {
            QString part = chain[i]->name();
            // Rows and numbered siblings are one part.
            while (!part.isEmpty() && (part.back().isDigit() || part.back() == '-'))
                part.chop(1);
            name += "/" + part;
            if (part == "Hud" || (i == 4 && !chain[3]->name().startsWith("Objects"))) break;
        }
        return name;
    };
    std::map<QString, int> parts;
    for (const LayerDraw& l : layers)
        for (const ItemDraw& it : l.items) {
            parts.try_emplace(part_of(it.item), int(parts.size()));
        }
    const int want = int(state.range(0));
    QString label = "all";
    std::vector<LayerDraw> only = layers;
    if (want >= 0) {
        for (const auto& [name, index] : parts)
            if (index == want) label = name;
        if (want >= int(parts.size())) {
            state.SkipWithError("no such part");
            return;
        }
        for (LayerDraw& l : only) {
            std::erase_if(l.items, [&](const ItemDraw& it) { return part_of(it.item) != label; });
        }
    }
    int items = 0;
    for (const LayerDraw& l : only)
        items += int(l.items.size());
    static OffscreenRenderer* gl = new OffscreenRenderer();
    const QSize px = root->visible_size().toSize();
    gl->render(only, px, Color(0, 0, 0, 1), 0.0, false);
    bench::CpuMeter cpu;
    for (auto _ : state)
        gl->render(only, px, Color(0, 0, 0, 1), home->engine->tree().time(), false);
    cpu.report(state);
    state.counters["items"] = items;
    state.counters["draw_calls"] = gl->draw_calls();
    state.SetLabel(label.toStdString());
}
BENCHMARK(BM_HomeParts)->DenseRange(-1, 24)->Unit(benchmark::kMillisecond);

// The whole home frame lit item by item (0) or in one pass after the world's items (1),
// drawn off-screen at the same moment; the pass also reports the largest colour difference
// from the picture lit item by item, in 8-bit levels. TAVU_BENCH_DAY_PHASE picks the hour.
void BM_HomeLighting(benchmark::State& state) {
    static Home* home = nullptr;
    if (!home) home = new Home(true);
    Viewport* root = home->engine->tree().root();
    root->prepare_draw();
    const std::vector<LayerDraw> layers = root->collect();
    static OffscreenRenderer* gl = new OffscreenRenderer();
    const QSize px = root->visible_size().toSize();
    const double time = home->engine->tree().time();
    const bool once = state.range(0) == 1;
    if (once) {
        Renderer::set_light_per_item(true);
        const QImage each = gl->render(layers, px, Color(0, 0, 0, 1), time);
        Renderer::set_light_per_item(false);
        const QImage pass = gl->render(layers, px, Color(0, 0, 0, 1), time);
        int worst = 0;
        long over2 = 0;
        for (int y = 0; y < each.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(each.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(pass.constScanLine(y));
            for (int x = 0; x < each.width(); ++x) {
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])),
                                        std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x]))});
                worst = std::max(worst, d);
                over2 += d > 2 ? 1 : 0;
            }
        }
        state.counters["max_diff"] = worst;
        state.counters["pixels_over_2"] = double(over2);
    }
    Renderer::set_light_per_item(!once);
    gl->render(layers, px, Color(0, 0, 0, 1), time, false);
    bench::CpuMeter cpu;
    for (auto _ : state)
        gl->render(layers, px, Color(0, 0, 0, 1), time, false);
    cpu.report(state);
    Renderer::set_light_per_item(false);
    state.counters["draw_calls"] = gl->draw_calls();
}
BENCHMARK(BM_HomeLighting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tavu::bench::run_benchmarks(argc, argv);
}
