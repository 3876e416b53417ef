// The HUD over the map of a real solo run on the development server: the arc offers a dig once
// the player stands on ground that can be dug, the bag opens on what the server put in it, and
// a phrase sent from the chat sheet comes back from the server as a log line and as a bubble
// over the player's avatar.

#include "expedition/exp_scenes.hpp"
#include "expedition/exp_view.hpp"
#include "expedition/expedition.hpp"
#include "hud_fixture.hpp"
#include "support/devserver_harness.hpp"
#include "world/exp_fx_nodes.hpp"

using namespace tavu;
using namespace tavu::test;
using tavu::devtest::DevServer;

namespace {

class HudOnlineTest : public HudTest {
  protected:
    std::unique_ptr<DevServer> server;

    void start_against_server() {
        DevServer::Config config;
        config.args = {"--exp-size=12", "--exp-seconds=120"};
        server = std::make_unique<DevServer>(config);
        ASSERT_TRUE(server->ok());
        start_against(server->base_url());
    }
    void TearDown() override {
        HudTest::TearDown();
        server.reset();
    }

    Cell my_cell() { return ExpRoom::cell_of(exp()->me().value("cell", Json(nullptr))); }
};

}  // namespace

TEST_F(HudOnlineTest, ADigOnDiggableGroundTheBagAndAPhraseThatComesBack) {
    start_against_server();
    std::optional<bool> connected;
    [](ExpClient* c, std::optional<bool>* out) -> QCoro::Task<void> {
        *out = co_await c->ensure_connected();
    }(exp(), &connected);
    ASSERT_TRUE(live_until([&] { return connected.has_value(); }));
    ASSERT_EQ(connected, std::optional<bool>(true));
    exp()->solo(Json{{"shovel", 1}});
    ASSERT_TRUE(live_until([&] { return exp()->in_room && !exp()->me().empty(); }));
    // The expedition scene as the game enters it: the map view with the HUD over it.
    register_expedition_scenes();
    auto* root = qobject_cast<Expedition*>(SceneTree::instantiate(Expedition::SCENE));
    ASSERT_TRUE(root);
    tree().root()->add_child(root);
    hud = qobject_cast<ExpHud*>(root->hud.data());
    ASSERT_TRUE(hud) << "the scene root takes the HUD in";
    frame();

    // The nearest sand or grass that can be walked to, is not the pier and is not dug.
    const Cell pier = ExpRoom::cell_of(exp()->start.value("pier", Json(nullptr)));
    const Cell from = my_cell();
    Cell target{-1, -1};
    for (int r = 1; r < exp()->size() && target.x < 0; ++r) {
        for (int dy = -r; dy <= r && target.x < 0; ++dy) {
            for (int dx = -r; dx <= r && target.x < 0; ++dx) {
                const Cell c{from.x + dx, from.y + dy};
                const std::string& t = exp()->terrain_at(c);
                if (std::abs(dx) + std::abs(dy) != r || !exp()->on_map(c) || c == pier) continue;
                if ((t == "sand" || t == "grass") && !exp()->is_water(c) && !exp()->is_blocked(c))
                    target = c;
            }
        }
    }
    ASSERT_GE(target.x, 0);
    exp()->move(target);
    ASSERT_TRUE(live_until([&] { return my_cell() == target; }))
        << "stuck at " << my_cell().x << "," << my_cell().y;
    ASSERT_TRUE(live_until([&] {
        for (const auto& a : hud->arc_actions())
            if (a.id == "dig") return true;
        return false;
    }));
    for (const auto& a : hud->arc_actions()) {
        if (a.id == "dig") {
            EXPECT_FALSE(a.off) << "the loadout's shovel is in the bag";
        }
    }

    press(hud->bag_button());
    ASSERT_EQ(hud->sheet_kind(), "bag");
    EXPECT_TRUE(named<Button>(hud->sheet(), "Tile_shovel"));

    press(hud->comm_button("chat"));
    ASSERT_EQ(hud->sheet_kind(), "chat");
    press(named<Button>(hud->sheet(), "Phrase_qc.dig_here"));
    const QString me = QString::fromStdString(exp()->player_name(exp()->you()));
    const QString line = me + ": " + Locale::translate("qc.dig_here");
    ASSERT_TRUE(live_until([&] { return log_lines().contains(line); })) << log_lines().join(" | ");
    const QString said = Locale::translate("qc.dig_here");
    EXPECT_TRUE(live_until([&] {
        for (ExpFx::Bubble* b : all_of<ExpFx::Bubble>(root->view))
            if (b->text == said) return true;
        return false;
    }));
}
