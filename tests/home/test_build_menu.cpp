// The build menu's catalogue, tabs, cards and scroll, and the region card.

#include "core/build.hpp"
#include "panel_fixture.hpp"
#include "ui/build_menu.hpp"
#include "ui/region_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

QStringList ids(const std::vector<const BuildingRow*>& rows) {
    QStringList out;
    for (const BuildingRow* r : rows)
        out << QString::fromStdString(r->id);
    return out;
}

class BuildMenuTest : public PanelTest {
  protected:
    BuildMenu* menu = nullptr;
    QStringList cards() {
        QStringList out;
        for (PanelContainer* p : all<PanelContainer>(menu->carousel_scroll()))
            if (p->name().startsWith("Card_")) out << p->name().mid(5);
        return out;
    }
    void SetUp() override {
        PanelTest::SetUp();
        isl().level = 1;
        isl().coins = 30;
        isl().inventory = Amounts{{"wood", 5}};
    }
};

}  // namespace

// Equal unlock levels stand in the byte order of their ids whatever the file's order (the
// file lists farm_plot, campfire, workbench and loom, sea_wall, pump); every tab keeps it.
TEST_F(BuildMenuTest, CatalogueOrderAndTabs) {
    EXPECT_EQ(ids(BuildMenu::_defs_sorted(&defs())).mid(0, 3),
              (QStringList{"campfire", "farm_plot", "workbench"}));
    const struct {
        const char* filter;
        QStringList kept;
    } cases[] = {
        {"ready", {"farm_plot", "workbench"}},
        {"protect", {"pump", "sea_wall"}},
        {"locked",
         {"barn", "flower_bed", "pantry", "dock", "market_stall", "mill", "bakery", "loom", "pump",
          "sea_wall", "refinery"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(BuildMenu::_filtered_defs(&defs(), &isl(), c.filter)), c.kept) << c.filter;
    }
    EXPECT_EQ(BuildMenu::_filtered_defs(&defs(), &isl(), "all").size(), defs().buildings.size());
    EXPECT_TRUE(BuildMenu::_defs_sorted(nullptr).empty());
}

// The ready tab loses a building as soon as a held amount falls below its cost, and the count
// chip follows; the passing of time rebuilds nothing.
TEST_F(BuildMenuTest, ReadyTabFollowsHeldAmounts) {
    menu = sheet(new BuildMenu());
    menu->_set_filter("ready");
    frame();
    EXPECT_EQ(cards(), (QStringList{"farm_plot", "workbench"}));
    EXPECT_EQ(chip_text(find(menu, "Count")), "2");
    const int builds = menu->rebuild_count();
    clock += 5;
    run(1.1);
    EXPECT_EQ(menu->rebuild_count(), builds);

    isl().inventory.set("wood", 4);
    changed();
    frame();
    EXPECT_EQ(cards(), QStringList{"farm_plot"});
    EXPECT_EQ(chip_text(find(menu, "Count")), "1");
}

// A tab that keeps nothing shows the empty state and a count of 0.
TEST_F(BuildMenuTest, EmptyTab) {
    isl().level = 99;
    menu = sheet(new BuildMenu());
    menu->_set_filter("locked");
    frame();
    EXPECT_EQ(menu->carousel_scroll(), nullptr);
    EXPECT_EQ(chip_text(find(menu, "Count")), "0");
    EXPECT_TRUE(texts(menu).contains("Nothing here yet."));
}

// A locked card: grey picture under the lock, needed counts only, the level button disabled.
// An unlocked one that can't be paid: counts held/needed and a disabled place button.
TEST_F(BuildMenuTest, CardLooks) {
    menu = sheet(new BuildMenu());
    Control* mill = find(menu, "Card_mill");
    ASSERT_TRUE(mill);
    EXPECT_EQ(mill->theme_type_variation(), "CardLockedPanel");
    EXPECT_TRUE(find(mill, "Lock"));
    EXPECT_LT(find(mill, "Picture")->modulate().r, 0.6f);
    QStringList costs;
    for (Node* chip : find(mill, "CostRow")->children())
        costs << chip_text(chip);
    EXPECT_EQ(costs, (QStringList{"150", "6", "10"}));
    auto* level = find<Button>(mill, "Button");
    EXPECT_EQ(level->text(), "Lv 3");
    EXPECT_TRUE(level->is_disabled());

    Control* campfire = find(menu, "Card_campfire");
    EXPECT_EQ(campfire->theme_type_variation(), "CardPanel");
    EXPECT_FALSE(find(campfire, "Lock"));
    EXPECT_EQ(chip_text(find(campfire, "CostRow")->child(0)), "5/10");
    auto* place = find<Button>(campfire, "Button");
    EXPECT_TRUE(place->is_disabled());
    EXPECT_EQ(place->tooltip_text, "You don't have the required items");
}

// Only the place button of an affordable card hands its building on.
TEST_F(BuildMenuTest, PlacingHandsTheBuildingOn) {
    menu = sheet(new BuildMenu());
    QStringList picked;
    QObject::connect(menu, &BuildMenu::building_picked, [&](const QString& id) { picked << id; });
    menu->carousel_scroll()->set_h_scroll(0);
    tap_on(find(find(menu, "Card_campfire"), "Button"));
    tap_on(find(find(menu, "Card_farm_plot"), "Button"));
    EXPECT_EQ(picked, QStringList{"farm_plot"});
}

// The protection tab: compact pictures, their descriptions and the sea wall's warning, and
// "all" again when the menu is opened from the build button.
TEST_F(BuildMenuTest, ProtectionCards) {
    menu = new BuildMenu();
    menu->show_protection();
    sheet(menu);
    EXPECT_EQ(cards(), (QStringList{"pump", "sea_wall"}));
    EXPECT_EQ(find(find(menu, "Card_pump"), "Well")->custom_minimum_size().height(), 66);
    const int radius = int(defs().balance.flood.pump_radius);
    EXPECT_EQ(find<Label>(find(menu, "Card_pump"), "Desc")->text(),
              QString("Keeps the ground within %1 tiles dry during floods.").arg(radius));
    EXPECT_FALSE(find(find(menu, "Card_pump"), "Warn"));
    EXPECT_EQ(find<Label>(find(menu, "Card_sea_wall"), "Warn")->text(),
              "Any gap lets the water through!");
}

// Build time 0 reads "instant"; a building the client's data lacks never reaches the menu,
// and no game data at all shows the empty state.
TEST_F(BuildMenuTest, InstantAndMissingData) {
    patch_defs([](Json& d) {
        for (Json& b : d["buildings"])
            if (b["id"] == "farm_plot") b["build_seconds"] = 0;
    });
    menu = sheet(new BuildMenu());
    EXPECT_EQ(chip_text(find(find(menu, "Card_farm_plot"), "Time")), "Instant");
    EXPECT_EQ(chip_text(find(find(menu, "Card_workbench"), "Time")), "20 s");
    game()->defs.reset();
    changed();
    frame();
    EXPECT_EQ(chip_text(find(menu, "Count")), "0");
    game()->defs = Defs::get_default();
}

// The carousel keeps its place over a rebuild and goes back to its start on a tab change and
// on `show_protection`.
TEST_F(BuildMenuTest, CarouselScroll) {
    isl().level = 99;
    menu = sheet(new BuildMenu());
    ScrollContainer* area = menu->carousel_scroll();
    ASSERT_GT(area->max_scroll().x(), 300);
    area->set_h_scroll(300);
    isl().inventory.set("wood", 6);
    changed();
    frame();
    ASSERT_NE(menu->carousel_scroll(), area);
    EXPECT_EQ(menu->carousel_scroll()->h_scroll(), 300);

    menu->_set_filter("ready");
    frame();
    EXPECT_EQ(menu->carousel_scroll()->h_scroll(), 0);
    menu->_set_filter("all");
    frame();
    menu->carousel_scroll()->set_h_scroll(200);
    menu->show_protection();
    EXPECT_EQ(menu->carousel_scroll()->h_scroll(), 0);
    changed();
    frame();
    EXPECT_EQ(cards(), (QStringList{"pump", "sea_wall"}));
}

namespace {

class RegionTest : public PanelTest {
  protected:
    // The first locked region beside the start region.
    int64_t near = -1;
    void SetUp() override {
        PanelTest::SetUp();
        for (int64_t r = 0; r < int64_t(isl().regions.size()) && near < 0; ++r) {
            if (Build::region_unlockable(isl(), r)) near = r;
        }
        ASSERT_GE(near, 0);
    }
    void afford(int64_t r) {
        Region& row = isl().regions[size_t(r)];
        isl().level = std::max<int64_t>(isl().level, row.level);
        for (const auto& [id, n] : row.cost) {
            if (id == "coins") {
                isl().coins = n;
            } else {
                isl().inventory.set(id, n);
            }
        }
    }
};

}  // namespace

TEST_F(RegionTest, NeighbourAndLevelRules) {
    // With no land unlocked at all, no region borders any.
    const int64_t far = near;
    isl().unlocked.clear();
    afford(far);
    auto* panel = card(new RegionPanel());
    panel->show_region(far);
    frame();
    EXPECT_EQ(panel->title_text(), QString("Area %1").arg(far + 1));
    EXPECT_TRUE(find<Button>(panel, "Unlock")->is_disabled());
    EXPECT_TRUE(find(panel, "NeedNeighbor"));
    EXPECT_EQ(find(panel, "Level")->theme_type_variation(), "ChipOkPanel");

    isl().level = isl().regions[size_t(far)].level - 1;
    changed();
    frame();
    EXPECT_FALSE(find(panel, "NeedNeighbor"));
    EXPECT_EQ(find(panel, "Level")->theme_type_variation(), "ChipBadPanel");
}

// Unlocking closes the card (one request), and a region that is unlocked or doesn't exist
// asks to close at once.
TEST_F(RegionTest, UnlockClosesTheCard) {
    afford(near);
    auto* panel = card(new RegionPanel());
    panel->show_region(near);
    int asks = 0;
    QObject::connect(panel, &UiPanel::close_requested, [&] { ++asks; });
    auto* unlock = find<Button>(panel, "Unlock");
    ASSERT_FALSE(unlock->is_disabled());
    tap_on(unlock);
    EXPECT_TRUE(isl().is_region_unlocked(near));
    EXPECT_EQ(asks, 1);

    panel->show_region(int64_t(isl().regions.size()));
    EXPECT_EQ(asks, 2);
}
