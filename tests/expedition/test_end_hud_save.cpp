// A logbook save under way when the run's results change and the HUD goes: the waiting save
// touches nothing that was freed, writes at most one picture and leaves no render target.

#include <QDir>

#include "engine/render_target.hpp"
#include "expedition/exp_hud_end.hpp"
#include "hud_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

TEST_F(HudTest, ASaveUnderWayOutlivesASecondEndAndTheHudGoingHome) {
    begin();
    feed("exp.end", Json{{"result", Json{{"coins", 120}, {"xp", 35}}}});
    run(0.6);  // the card has popped in
    QPointer<ExpHudEnd> body = hud->end_body();
    ASSERT_TRUE(body);
    press(named<Button>(body, "exp.log.save"));
    ASSERT_TRUE(body->is_saving());
    feed("exp.end", Json{{"result", Json{{"coins", 300}}}});
    EXPECT_EQ(hud->end_body(), body.data()) << "the body is rebuilt, not replaced";
    EXPECT_TRUE(named<Button>(body, "exp.log.save")->is_disabled());

    delete hud;  // as going home frees the expedition scene
    hud = nullptr;
    run(0.5);
    EXPECT_FALSE(body);
    EXPECT_LE(QDir(dir.path() + "/logbook").entryList({"*.png"}, QDir::Files).size(), 1);
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty());
}
