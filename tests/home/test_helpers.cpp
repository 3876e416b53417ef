// What the HUD calls on its neighbours: notice texts, the terrain precheck and actions, and
// the rules' one clear cost.

#include "core/terraform.hpp"
#include "home_fixture.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/social.hpp"
#include "ui/terrain_bar.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

using Helpers = HomeTest;

// These tests check the HUD's static helpers mostly through tables that pair one input with its
// expected answer, and a failed row is printed with its notice or its label. Expected texts are
// built from translation keys by fmt, so a change of wording does not break them. The terrain
// tests write level, heights and flood straight into the fixture's island and then ask TerrainBar,
// so a later check in a test depends on the state the earlier lines left. The last test goes
// through the HUD itself.
QString fmt(const char* key, const QStringList& args) {
    return Locale::format(UiText::t(key), args);
}

}  // namespace

TEST_F(Helpers, NoticeTexts) {
    // Takes the place of a name that is absent, null or only spaces; three kinds of row below
    // expect it.
    const QString friend_name = UiText::t("notice.friend");
    struct Case {
        Json notice;
        QString text;
    };
    // The rows cover the fallbacks too. An unknown help gets the general text, a sale without
    // count and coins reads as 1 item for 0 coins, and an unknown type, an unknown deal event or a
    // notice that is no object gives an empty text.
    const Case cases[] = {
        {Json{{"t", "helped"}, {"help", "water"}, {"from", "Mira"}},
         fmt("notice.helped_water", {"Mira"})},
        {Json{{"t", "helped"}, {"help", "juggle"}, {"from", "Mira"}},
         fmt("notice.helped", {"Mira"})},
        {Json{{"t", "helped"}, {"help", "water"}, {"from", "   "}},
         fmt("notice.helped_water", {friend_name})},
        {Json{{"t", "sold_to_friend"}, {"item", "wheat"}, {"buyer", nullptr}},
         fmt("notice.sold", {friend_name, "1", UiText::name_of("wheat"), "0"})},
        {Json{{"t", "sold_to_friend"},
              {"item", "wheat"},
              {"count", 2},
              {"coins", 7},
              {"buyer", "Onni"}},
         fmt("notice.sold", {"Onni", "2", UiText::name_of("wheat"), "7"})},
        {Json{{"t", "worked"}, {"from", "Onni"}, {"items", Json{{"wood", 2}, {"stone", 1}}}},
         fmt("notice.worked",
             {"Onni", "2 " + UiText::name_of("wood") + ", 1 " + UiText::name_of("stone")})},
        {Json{{"t", "worked"}, {"from", "Onni"}, {"items", Json::array()}},
         fmt("notice.worked", {"Onni", UiText::t("visit.nothing_mine")})},
        {Json{{"t", "help_deal"}, {"event", "invite"}, {"from", "Aino"}, {"share", 30}},
         fmt("notice.deal_invite", {"Aino", "30"})},
        {Json{{"t", "help_deal"}, {"event", "end"}}, fmt("notice.deal_end", {friend_name})},
        {Json{{"t", "help_deal"}, {"event", "haggle"}, {"from", "Aino"}}, ""},
        {Json{{"t", "expedition_loot"}, {"items", 3}}, UiText::t("notice.loot")},
        {Json{{"t", "surprise"}}, ""},
        {Json::array(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Social::notice_text(c.notice), c.text) << c.notice.dump();
    // A name is shown as it is: its braces are not placeholders.
    EXPECT_EQ(Social::notice_text(Json{{"t", "helped"}, {"help", "water"}, {"from", "{0}{1}"}}),
              fmt("notice.helped_water", {"{0}{1}"}));
}

TEST_F(Helpers, TheTerrainPrecheckPassesRulesRefusalsThroughBeforeAnyHint) {
    IslandState& s = island();
    s.level = 10;
    const TerraformTuning& cfg = TerrainBar::cfg();
    const Cell land = free_cell();
    const Cell tree = node_cell("tree");
    const Cell building = free_cell(1, 1, 1);
    add("farm_plot", building);
    const Cell locked = locked_land();
    // A free sand cell.
    Cell sand{-1, -1};
    // The first match is kept because sand.x stops being negative. Without a match it stays at -1
    // and the assertion below ends the test.
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        const Cell c = s.cell_of(i);
        if (sand.x < 0 && s.terrain_at(c.x, c.y) == Terrain::SAND && s.is_unlocked(c.x, c.y) &&
            !s.node_at(c.x, c.y) && s.building_at(c.x, c.y, defs()) == 0)
            sand = c;
    }
    ASSERT_TRUE(land.x >= 0 && tree.x >= 0 && locked.x >= 0 && sand.x >= 0);
    // Tree and land both stand at the top height, so the two rows differ only in the tree: the
    // land gets the height hint, while the tree gives an empty hint because that refusal belongs
    // to the rules.
    s.height[size_t(s.idx(tree.x, tree.y))] = uint8_t(cfg.max_height);
    s.height[size_t(s.idx(land.x, land.y))] = uint8_t(cfg.max_height);
    s.mark_buildings_changed();
    struct Case {
        const char* what;
        QString tool;
        Cell cell;
        QString hint;
    };
    // An empty hint means that the precheck has nothing to say and leaves the answer to the rules.
    const Case cases[] = {
        {"off the grid", "raise", {-1, 4}, ""},
        {"locked land", "raise", locked, ""},
        {"a tree at the top height", "raise", tree, ""},
        {"a building", "lower", building, ""},
        {"land at the top height", "raise", land, "terr.max_height"},
        {"painting sand with sand", "sand", sand, "terr.same"},
        {"painting sand with grass", "grass", sand, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerrainBar::precheck(c.tool, c.cell), c.hint) << c.what;

    // Below the unlock level everything passes to the rules, hints included.
    s.level = cfg.unlock_level - 1;
    // The same tool and cell gave terr.max_height at level 10, so the level alone explains the
    // empty hint.
    EXPECT_EQ(TerrainBar::precheck("raise", land), "");
    s.level = 10;
    // Flooded land passes too.
    s.flood.active = true;
    // Flood cells are stored as grid indices, not as coordinates, hence the idx call.
    s.flood.cells = {s.idx(land.x, land.y)};
    EXPECT_EQ(TerrainBar::precheck("raise", land), "");
    s.flood = FloodRecord{};
}

TEST_F(Helpers, TerrainHintsOnTheWaterOfTheStartRegion) {
    IslandState& s = island();
    // High enough for hints; below the unlock level each of them would be empty.
    s.level = 10;
    // Water cells of an unlocked region, one beside land and one not.
    Cell shore{-1, -1}, inner{-1, -1};
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        const Cell c = s.cell_of(i);
        // Leaves water in unlocked regions without a node on it. The last match of each kind wins,
        // and a kind that is not found keeps x at -1.
        if (s.is_land(c.x, c.y) || !s.is_unlocked(c.x, c.y) || s.node_at(c.x, c.y)) continue;
        (Terraform::_touches_land(s, c.x, c.y) ? shore : inner) = c;
    }
    // Such water depends on the island, so its absence skips the test. Inner water may be missing
    // on its own and is guarded further down.
    if (shore.x < 0) GTEST_SKIP() << "no unlocked water on this island";
    EXPECT_EQ(TerrainBar::precheck("raise", shore), "");
    EXPECT_EQ(TerrainBar::precheck("lower", shore), "terr.is_sea");
    EXPECT_EQ(TerrainBar::precheck("path", shore), "terr.not_land");
    if (inner.x >= 0) {
        EXPECT_EQ(TerrainBar::precheck("raise", inner), "terr.no_shore");
    }
}

TEST_F(Helpers, TerrainActionsAndCosts) {
    // Height tools and paints become different actions: raise travels as the op of a terraform,
    // path as the material of a paint.
    EXPECT_EQ(TerrainBar::action_for("raise", {3, 4}),
              (Json{{"t", "terraform"}, {"x", 3}, {"y", 4}, {"op", "raise"}}));
    EXPECT_EQ(TerrainBar::action_for("path", {3, 4}),
              (Json{{"t", "paint"}, {"x", 3}, {"y", 4}, {"material", "path"}}));
    const TerraformTuning& cfg = TerrainBar::cfg();
    EXPECT_EQ(TerrainBar::cost_of("raise"), cfg.raise_cost);
    // Lowering is free and pays a refund, while a paint has a cost and pays nothing back. The side
    // that does not apply is an empty amount.
    EXPECT_TRUE(TerrainBar::cost_of("lower").empty());
    EXPECT_EQ(TerrainBar::refund_of("lower"), cfg.lower_refund);
    EXPECT_TRUE(TerrainBar::refund_of("grass").empty());
    EXPECT_EQ(TerrainBar::cost_of("sand"), cfg.paint_cost_of("sand"));
    EXPECT_TRUE(TerrainBar::cost_of("lava").empty()) << "a missing paint cost is no cost";
}

TEST_F(Helpers, TheClearCostShownIsTheOneTheRulesCharge) {
    IslandState& s = island();
    const Cell tree = node_cell("tree");
    const int64_t cost = Sim::clear_cost(defs(), "tree");
    // Exactly the stated cost, so the zero left after the clear shows that the same amount was
    // charged.
    s.energy = cost;
    const ActionResult r = Sim::clear(s, defs(), tree.x, tree.y, clock);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(s.energy, 0);
    EXPECT_EQ(Sim::clear_cost(defs(), "no_such_node"), 0);
}

TEST_F(Helpers, TerrainModeRefusesBelowItsLevelAndLabelsTheCell) {
    IslandState& s = island();
    s.level = TerrainBar::cfg().unlock_level - 1;
    hud->enter_terrain();
    EXPECT_FALSE(hud->terrain_on());
    s.level = 10;
    hud->enter_terrain();
    ASSERT_TRUE(hud->terrain_on());
    // Terrain mode hides the expedition button, and leaving the mode must bring it back.
    EXPECT_FALSE(hud->bottom_button("exp.button")->is_visible_in_tree());
    const Cell land = free_cell();
    // In terrain mode a shown cell fills the terrain label, whose first text is the height of that
    // cell.
    hud->show_for_cell(land, {});
    EXPECT_TRUE(hud->terrain_label()->is_visible());
    EXPECT_EQ(texts(hud->terrain_label()).value(0),
              fmt("terr.height", {QString::number(s.height_at(land.x, land.y))}));
    hud->exit_terrain();
    EXPECT_FALSE(hud->terrain_label()->is_visible());
    EXPECT_TRUE(hud->bottom_button("exp.button")->is_visible_in_tree());
}
