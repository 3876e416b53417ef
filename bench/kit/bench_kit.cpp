// The kit's costs: rebuilding a sheet body of 40 cards, its live updaters alone, and a frame of
// the kit gallery with a sheet, a card with confetti and 8 reward flights in the air, drawn
// off-screen with the draw calls it took.
#include "engine/engine.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_panel.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/kit_demo.hpp"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace tavu;

// An engine with the session services on a fresh island that is never saved.
struct Session {
    // Declared before the engine because members are destroyed in reverse order: the engine goes
    // first, and the folder that TAVU_USER_DIR names is removed only afterwards.
    QTemporaryDir dir;
    std::unique_ptr<Engine> engine;
    Session() {
        // Environment and options are set before the engine and the services are constructed, so
        // code that reads them during construction finds these values.
        qputenv("TAVU_USER_DIR", dir.path().toUtf8());
        qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
        options::override_for_tests({"--no-save", "--offline", "--seed=7"});
        engine = std::make_unique<Engine>(Engine::Options{});
        SceneTree& t = engine->tree();
        t.add_service("Locale", new Locale());
        t.add_service("Net", new Net());
        t.add_service("Game", new Game());
        UiKit::theme();
    }
    SceneTree& tree() { return engine->tree(); }
};

// A sheet panel listing 40 cards, each with a label, a cost row and a chunky button, and a
// live updater per card for its countdown and bar.
class CardsPanel : public UiPanel {
  public:
    // Feeds the signature: raising it is how a benchmark asks the next refresh() for a new body.
    int generation = 0;
    // Left out of the signature on purpose, so a change here reaches the cards through their
    // updaters and the body stays.
    int64_t seconds = 5000;

  protected:
    QString _signature() override { return QString::number(generation); }
    void _build(VBoxContainer* box) override {
        auto* grid = new FlowContainer("Cards");
        grid->set_h_size_flags(SIZE_EXPAND_FILL);
        box->add_child(grid);
        Json cost = Json::object();
        cost["wood"] = 2;
        cost["plank"] = 1;
        for (int i = 0; i < 40; ++i) {
            PanelContainer* card = UiKit::card();
            auto* col = new VBoxContainer();
            card->add_child(col);
            Label* time = UiKit::label("", "CardTitleLabel");
            col->add_child(time);
            col->add_child(UiKit::cost_row(cost));
            ProgressBar* bar = UiKit::bar("GrowBar", 0, 100);
            col->add_child(bar);
            col->add_child(UiKit::chunky_button("Build", i % 2 ? "primary" : "gold", "build"));
            grid->add_child(card);
            // The updater holds plain pointers to this body's label and bar, so it must not run
            // once they are freed. With seconds at 5000, card 7 shows the clock text for 5007 and
            // sets its bar to 5007 % 100 = 7.
            _dyn.push_back([this, time, bar, i] {
                time->set_text(UiText::fmt_clock(seconds + i));
                bar->set_value(double((seconds + i) % 100));
            });
        }
    }
};

// The session is declared before the panel, so an engine and its services already exist when the
// panel is constructed.
struct SheetScene {
    Session s;
    CardsPanel* panel = new CardsPanel();
    SheetScene() {
        auto* host = new Control("Host");
        host->set_anchors_preset(LayoutPreset::FullRect);
        s.tree().root()->add_child(host);
        host->add_child(panel);
        BottomSheet::open(host, panel, "Cards", "gold", 0.8);
        panel->open();
        // Thirty steps of 1/60 s pass half a second of tree time here, keeping the sheet's first
        // moments out of the timed loops.
        for (int i = 0; i < 30; ++i)
            s.tree().frame(1.0 / 60);
    }
};

void BM_SheetRebuild40Cards(benchmark::State& state) {
    SheetScene scene;
    for (auto _ : state) {
        ++scene.panel->generation;
        scene.panel->refresh();
        scene.s.tree().frame(1.0 / 60);  // frees the old body, lays out, records
    }
}
BENCHMARK(BM_SheetRebuild40Cards)->Unit(benchmark::kMillisecond);

// No frame is run inside the loop, so the layout and recording that follow a changed label are not
// in this figure.
void BM_SheetLiveUpdaters(benchmark::State& state) {
    SheetScene scene;
    for (auto _ : state) {
        ++scene.panel->seconds;
        scene.panel->refresh();
    }
    // Should not grow with the iteration count; if it does, the loop timed rebuilds and not
    // updaters alone.
    state.counters["rebuilds"] = scene.panel->rebuild_count();
}
BENCHMARK(BM_SheetLiveUpdaters)->Unit(benchmark::kMicrosecond);

void BM_GalleryFrame(benchmark::State& state) {
    Session s;
    auto* demo = new KitDemo({"--sheet", "--card"});
    s.tree().root()->add_child(demo);
    const double dt = 1.0 / 60;
    // Times, on the same clock as t, at which each flight's last piece lands.
    std::vector<double> landings;
    double t = 0, confetti_at = 0;
    // Called before each frame: forgets flights that have landed, then launches replacements until
    // eight are listed. The list's length picks the kind, so from empty they alternate coin, wood,
    // coin; with seven left, the new one is wood.
    auto keep_eight = [&] {
        std::erase_if(landings, [&](double at) { return at <= t; });
        while (landings.size() < 8) {
            const bool coins = landings.size() % 2 == 0;
            Control* to = coins ? static_cast<Control*>(demo->coin_pill()) : demo->orders_button();
            Fx::fly_reward(QPointF(700, 600), coins ? "coin" : "wood", to, 3);
            // Three pieces leave one stagger apart, so the last lands two staggers after the
            // first.
            landings.push_back(t + Fx::ARRIVAL + 2 * Fx::STAGGER);
        }
        if (t >= confetti_at) {
            Fx::confetti(demo, QPointF(640, 200));
            confetti_at = t + 2.2;
        }
    };
    // Warm-up without drawing: t is about 0.5 when timing starts, with the confetti launched at 0
    // and the next burst due at 2.2.
    for (int i = 0; i < 30; ++i) {
        keep_eight();
        s.tree().frame(dt);
        t += dt;
    }
    for (auto _ : state) {
        keep_eight();
        s.tree().frame(dt);
        t += dt;
        s.engine->render_screen_to_image(Color(0, 0, 0, 1), false);
    }
    state.counters["draw_calls"] = s.engine->offscreen_draw_calls();
    state.counters["items"] = s.engine->offscreen_items();
}
BENCHMARK(BM_GalleryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// QGuiApplication takes Qt's own flags out of argv before the benchmark library parses the rest,
// and it outlives every engine the benchmarks create.
int main(int argc, char** argv) {
    tavu::Engine::configure_gl();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
