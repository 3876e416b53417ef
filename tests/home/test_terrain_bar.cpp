// The terrain mode's tool bar: the chips in bar order with their costs, the picked tool, the
// energy chip and when the bar rebuilds.

#include <QSignalSpy>

#include "home_fixture.hpp"
#include "ui/terrain_bar.hpp"
#include "ui/tool_chip.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class TerrainBarTest : public HomeTest {
  protected:
    TerrainBar* bar() { return hud->terrain_bar(); }
    void enter() {
        island().level = 10;
        hud->enter_terrain();
        ASSERT_TRUE(hud->terrain_on());
        frame();
    }
    ToolChip* chip(const QString& tool) {
        for (ToolChip* c : bar()->chips())
            if (c->tool() == tool) return c;
        return nullptr;
    }
    // What a chip's cost row shows: the chip texts, or the free note.
    QStringList costs(const QString& tool) {
        QStringList out;
        for (Node* n : chip(tool)->cost_row()->children()) {
            if (n->is_queued_for_deletion()) continue;
            if (auto* l = qobject_cast<Label*>(n)) out << l->text();
            if (auto* l = n->find_child_of<Label>("Text")) out << l->text();
        }
        return out;
    }
    QString energy_tone() { return bar()->energy_chip()->theme_type_variation(); }
};

}  // namespace

TEST_F(TerrainBarTest, ChipsInBarOrderWithTheirCostsAndRefunds) {
    IslandState& s = island();
    s.inventory.set("stone", 2);
    s.inventory.set("fiber", 5);
    s.coins = 1;
    enter();
    QStringList order;
    for (ToolChip* c : bar()->chips())
        order << c->tool();
    EXPECT_EQ(order, (QStringList{"raise", "lower", "grass", "sand", "stone", "path"}));
    const TerraformTuning& cfg = TerrainBar::cfg();
    struct Case {
        QString tool;
        QStringList shows;
    };
    // Held against needed for costs, "+n" for the refund of lowering.
    const Case cases[] = {
        {"raise", {QString("2/%1").arg(cfg.raise_cost.get("stone"))}},
        {"lower", {QString("+%1").arg(cfg.lower_refund.get("stone"))}},
        {"grass", {QString("5/%1").arg(cfg.paint_cost_of("grass").get("fiber"))}},
        {"sand", {QString("1/%1").arg(cfg.paint_cost_of("sand").get("coins"))}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(costs(c.tool), c.shows) << c.tool;
        EXPECT_EQ(chip(c.tool)->title_label()->text(), UiText::t("terr." + c.tool)) << c.tool;
        EXPECT_EQ(chip(c.tool)->tooltip_text, UiText::t("terr." + c.tool)) << c.tool;
    }
    EXPECT_EQ(bar()->done_button()->text(), UiText::t("terr.done"));
    EXPECT_EQ(bar()->energy_chip()->tooltip_text, UiText::t("ui.energy"));
}

TEST_F(TerrainBarTest, APaintWithoutACostKeyIsFree) {
    Json d = Json::parse(R"({"balance": {"terraform": {"unlock_level": 4, "max_height": 4,
        "energy": 2, "raise_cost": {"stone": 3}, "lower_refund": {"stone": 1},
        "paint_grass_cost": {"fiber": 1}}}})");
    // Only the terraform section changes; everything else is the real game data.
    Defs patched = *game()->defs;
    patched.balance.terraform = Defs::from_dict(d).balance.terraform;
    game()->defs = std::make_shared<Defs>(patched);
    enter();
    EXPECT_EQ(costs("path"), QStringList{UiText::t("terr.free")});
    EXPECT_EQ(costs("sand"), QStringList{UiText::t("terr.free")});
    EXPECT_EQ(costs("grass").size(), 1);
}

TEST_F(TerrainBarTest, PickingAToolSelectsItsChipAndOnlyANewOneIsAnnounced) {
    device.phone = true;
    Haptics::enabled = true;
    enter();
    QSignalSpy picked(bar(), &TerrainBar::tool_changed);
    auto selected = [this] {
        QStringList out;
        for (ToolChip* c : bar()->chips())
            if (c->selected()) out << c->tool();
        return out;
    };
    EXPECT_EQ(selected(), QStringList{"raise"});
    struct Step {
        QString tap;
        int announced;
    };
    // The current tool again only vibrates.
    const Step steps[] = {{"raise", 0}, {"grass", 1}, {"grass", 1}, {"lower", 2}};
    for (const Step& st : steps) {
        device.vibrations.clear();
        tap(chip(st.tap));
        frame();
        EXPECT_EQ(bar()->tool(), st.tap);
        EXPECT_EQ(selected(), QStringList{st.tap});
        EXPECT_EQ(picked.count(), st.announced) << st.tap.toStdString();
        EXPECT_EQ(device.vibrations, std::vector<int>{15}) << st.tap.toStdString();
    }
    EXPECT_EQ(picked.last().value(0).toString(), "lower");
    // The choice outlives leaving terrain mode.
    hud->exit_terrain();
    hud->enter_terrain();
    EXPECT_EQ(bar()->tool(), "lower");
    EXPECT_EQ(selected(), QStringList{"lower"});
}

TEST_F(TerrainBarTest, RebuildsOnlyWhenWhatItShowsChanges) {
    IslandState& s = island();
    const int64_t need = TerrainBar::cfg().energy;
    s.energy = need;
    s.inventory.set("stone", 1);
    enter();
    EXPECT_EQ(energy_tone(), "ChipOkPanel");
    EXPECT_EQ(bar()->energy_chip()->find_child_of<Label>("Text")->text(), QString::number(need));
    PanelContainer* energy = bar()->energy_chip();
    Node* cost = chip("raise")->cost_row()->child(0);

    // An idle second, and energy that stays sufficient: nothing is rebuilt.
    changed();
    s.energy = need + 5;
    changed();
    EXPECT_EQ(bar()->energy_chip(), energy);
    EXPECT_EQ(chip("raise")->cost_row()->child(0), cost);

    // Too little energy turns the chip bad; a tap still acts, and the rules refuse.
    s.energy = need - 1;
    s.energy_at = clock;
    s.inventory.set("torch", 1);
    changed();
    EXPECT_EQ(energy_tone(), "ChipBadPanel");
    const Cell land = free_cell();
    hud->show_for_cell(land, {});
    frame();
    EXPECT_TRUE(toasts().contains(UiText::t("err.no_energy"))) << toasts().join(", ");

    // A held count of a cost item rebuilds the chips; the old ones go at the end of the frame.
    cost = chip("raise")->cost_row()->child(0);
    s.inventory.set("stone", 7);
    emit game()->state_changed();
    EXPECT_TRUE(cost->is_queued_for_deletion());
    frame();
    EXPECT_EQ(costs("raise").value(0),
              QString("7/%1").arg(TerrainBar::cfg().raise_cost.get("stone")));

    // A language switch recaptions the chips and the Done button.
    Locale::set_language("tr");
    changed();
    EXPECT_EQ(chip("lower")->title_label()->text(), UiText::t("terr.lower"));
    EXPECT_EQ(bar()->done_button()->text(), UiText::t("terr.done"));
}

// A tap selects the tree drawn under the finger; the ground tools work on the ground there.
TEST_F(TerrainBarTest, TheToolsWorkOnTheGroundUnderTheFingerNotOnTheObjectThere) {
    enter();
    const Cell tree = Tutorial::find_tree(island(), clock);
    ASSERT_GE(tree.x, 0);
    const Cell ground = free_cell();
    world->ground = ground;
    hud->show_for_cell(tree, world->screen_of_cell(ground));
    EXPECT_EQ(hud->terrain_cell(), ground);
    world->ground = Cell{-1, -1};  // a view that cannot tell: the tapped cell
    hud->show_for_cell(tree, {});
    EXPECT_EQ(hud->terrain_cell(), tree);
}

TEST_F(TerrainBarTest, WithoutAnIslandNothingIsPrecheckedOrRebuilt) {
    enter();
    PanelContainer* energy = bar()->energy_chip();
    game()->island.reset();
    EXPECT_EQ(TerrainBar::precheck("raise", {3, 3}), "");
    bar()->refresh();
    EXPECT_EQ(bar()->energy_chip(), energy);
}
