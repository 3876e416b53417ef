// The home scene with the real island view, driven by taps: a tapped tree opens its bubble,
// the gather walks the avatar there, the wood flies to the inventory button, and the
// experience that completes a level shows its dialog.

#include <QFile>

#include "home_fixture.hpp"
#include "main_scene.hpp"
#include "ui/island_link.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/round_button.hpp"
#include "world/island_view.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class HomeRoad : public HomeTest {
  protected:
    bool with_hud() const override { return false; }
    void SetUp() override {
        HomeTest::SetUp();
        Main::register_scene();
        IslandLink::plug_in();
        game()->set_process(true);  // the avatar's action waits for the world
        // A player past the first-run tour, whose card would take the taps on the island.
        QFile done(Tutorial::save_path());
        ASSERT_TRUE(done.open(QIODevice::WriteOnly));
        done.write("{\"done\":true}");
    }
    void TearDown() override {
        HudWorld::make = nullptr;
        HomeTest::TearDown();
    }
    bool step_until(const std::function<bool()>& done, double seconds = 30) {
        for (double t = 0; t < seconds; t += 1.0 / 64) {
            if (done()) return true;
            frame(1.0 / 64);
        }
        return done();
    }
};

}  // namespace

TEST_F(HomeRoad, ATappedTreeIsGatheredAndItsWoodFliesHome) {
    tree().change_scene(Main::SCENE);
    frame();
    frame();
    auto* home = qobject_cast<Main*>(tree().current_scene());
    ASSERT_TRUE(home && home->world());
    IslandView* view = static_cast<IslandLink*>(home->world())->view();
    ASSERT_TRUE(view);
    Hud* h = home->hud();
    run(0.6, 1.0 / 64);  // the camera settles

    IslandState& s = island();
    const int64_t required = defs().levels[1].xp_required;
    s.xp = required - 1;  // the gather's experience completes level 1
    s.energy = 50;
    const Cell tree_cell = Main::demo_gather_cell(s, clock);
    ASSERT_GE(tree_cell.x, 0);
    const int64_t wood = Sim::count(s, "wood");
    view->focus_cell(tree_cell);
    run(0.8, 1.0 / 64);

    // Tapped on the island: the bubble for that cell, no sheet, no card.
    tap(view->screen_of_cell(tree_cell));
    frame(1.0 / 64);
    ASSERT_TRUE(h->bubble()->is_visible());
    EXPECT_EQ(h->bubble_cell(), tree_cell);
    RoundButton* gather = nullptr;
    for (RoundButton* b : all_of<RoundButton>(h->bubble()))
        if (b->caption == UiText::t("act.gather")) gather = b;
    ASSERT_TRUE(gather);
    run(0.4, 1.0 / 64);  // popped in
    tap(gather);
    EXPECT_FALSE(h->bubble()->is_visible()) << "queued for the avatar";
    EXPECT_EQ(Sim::count(s, "wood"), wood) << "nothing happens before the avatar arrives";

    std::vector<Control*> flights;
    ASSERT_TRUE(step_until([&] {
        for (Node* n : Fx::layer()->children())
            if (n->name() == "Flight") flights.push_back(qobject_cast<Control*>(n));
        return Sim::count(island(), "wood") > wood;
    })) << "the avatar walked there and gathered";
    frame(1.0 / 64);
    for (Node* n : Fx::layer()->children())
        if (n->name() == "Flight") flights.push_back(qobject_cast<Control*>(n));
    EXPECT_FALSE(flights.empty()) << "the wood flies to the inventory button";
    ASSERT_TRUE(h->card());
    EXPECT_EQ(h->card()->title(), Locale::format(UiText::t("dlg.level_up"), {"2"}));
}
