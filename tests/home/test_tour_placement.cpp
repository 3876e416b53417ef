// The tour's card over every step of fresh islands of several seeds, at 1280 x 720, in small
// and portrait windows and with large text: it leaves in sight what the step points at, the
// bubble the step's tap opens, the placement preview and the HUD's own controls, and its arrow
// covers no other button or caption.

#include "road_fixture.hpp"
#include "world/camera_rig.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class TourPlacement : public RoadTest {
  protected:
    Tutorial* tour() { return home() ? home()->tutorial() : nullptr; }
    bool on_step(int step) {
        return run_until([&] { return tour() && tour()->shown() && tour()->step() == step; }, 5);
    }
    // The card and the camera settle.
    void settle() {
        run(0.3);
        run_until([&] { return !view()->camera->is_busy(); }, 3);
        run(0.2);
    }
};

}  // namespace

TEST_F(TourPlacement, EveryStepLeavesItsTargetItsBubbleAndTheHudInSight) {
    struct Config {
        const char* what;
        QSize window;
        bool large;
    };
    const Config configs[] = {
        {"1280 x 720", {1280, 720}, false},
        {"large text", {1280, 720}, true},
        {"a small window", {640, 400}, false},
        {"a portrait window", {480, 720}, false},
    };
    for (const Config& c : configs) {
        for (const int64_t seed : {3, 11, 23, 42}) {
            const QString name = QString("%1-seed%2").arg(c.what).arg(seed).replace(' ', '_');
            SCOPED_TRACE(name.toStdString());
            QFile::remove(user_file("island.json"));
            QFile::remove(user_file("tutorial.json"));
            write_user_file("settings.json", Json{{"lang", "en"}, {"text_large", c.large}});
            start({"--offline", QString("--seed=%1").arg(seed)});
            tree().root()->set_window_size(c.window);
            ASSERT_NO_FATAL_FAILURE(enter_home());

            // The world steps, before and after the tap that opens their bubble.
            for (int step = 0; step < 2; ++step) {
                ASSERT_TRUE(on_step(step)) << "step " << step + 1;
                settle();
                shot(name + QString("-%1").arg(step + 1));
                EXPECT_TRUE(tour_leaves_in_sight());
                const Cell target = tour()->target_cell();
                ASSERT_GE(target.x, 0);
                tap_object(target);
                run(0.5);
                ASSERT_TRUE(hud()->bubble()->is_visible()) << "step " << step + 1;
                EXPECT_EQ(hud()->bubble_cell(), target);
                settle();
                shot(name + QString("-%1-bubble").arg(step + 1));
                EXPECT_TRUE(tour_leaves_in_sight());
                cancel_key();
                run(0.3);
                ASSERT_TRUE(press(tour()->next_button()));
            }
            // The button steps, and the placement the build step leads to.
            for (int step = 2; step < 6; ++step) {
                ASSERT_TRUE(on_step(step)) << "step " << step + 1;
                settle();
                shot(name + QString("-%1").arg(step + 1));
                EXPECT_TRUE(tour_leaves_in_sight());
                if (step == 4) {
                    ASSERT_TRUE(press(hud()->bottom_button("ui.build")));
                    run(0.4);
                    Control* card = find(hud()->modal(), "Card_workbench");
                    ASSERT_TRUE(card);
                    ASSERT_TRUE(press(find<Button>(card, "Button")));
                    run(0.4);
                    ASSERT_TRUE(view()->is_placing());
                    ASSERT_TRUE(on_step(4));
                    settle();
                    shot(name + "-5-placing");
                    EXPECT_TRUE(tour_leaves_in_sight());
                }
                if (step < 5) {
                    ASSERT_TRUE(press(tour()->next_button()));
                }
            }
            ASSERT_TRUE(press(tour()->skip_button()));
            stop();
        }
    }
}
