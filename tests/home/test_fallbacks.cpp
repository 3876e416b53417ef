// Ids that newer server data brings and this client doesn't know, and no game data at all:
// every panel still shows, with the id as the name and nothing read past an end.

#include "panel_fixture.hpp"
#include "ui/build_menu.hpp"
#include "ui/dock_panel.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/orders_panel.hpp"
#include "ui/region_panel.hpp"
#include "ui/settings_panel.hpp"
#include "ui/terrain_bar.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class FallbackTest : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        IslandState& s = isl();
        s.inventory = Amounts{{"moon_rock", 1}, {"wood", 2}};
        OrderSlot o;
        o.active = true;
        o.items = Amounts{{"moon_rock", 2}, {"wood", 1}};
        o.coins = 10;
        s.orders = {o};
        DockEntry lot;
        lot.item = "moon_rock";
        lot.count = 3;
        lot.expires_at = clock + 3600;
        s.dock = {lot};
    }
};

}  // namespace

TEST_F(FallbackTest, UnknownIdsShowAsThemselves) {
    EXPECT_EQ(UiText::name_of("moon_rock"), "moon_rock");
    EXPECT_FALSE(ItemIcon::has_real("moon_rock"));

    auto* orders = sheet(new OrdersPanel());
    EXPECT_TRUE(texts(orders).contains("1/2")) << texts(orders).join(", ");
    EXPECT_TRUE(button_with(orders, UiText::t("orders.deliver"))->is_disabled());

    auto* dock = sheet(new DockPanel());
    EXPECT_TRUE(texts(dock).contains("moon_rock ×3")) << texts(dock).join(", ");

    // The inventory shows only what the game data knows.
    auto* inv = sheet(new InventoryPanel());
    for (const QString tab : {"pantry", "barn"}) {
        for (const std::string& id : InventoryPanel::items_of(isl(), &defs(), tab))
            EXPECT_NE(id, "moon_rock") << tab.toStdString();
    }
    EXPECT_FALSE(find(inv, "Tile_moon_rock"));

    // A building row without a build time is instant, not a crash.
    patch_defs([](Json& d) {
        for (Json& b : d["buildings"])
            if (b["id"] == "pantry") b.erase("build_seconds");
    });
    auto* menu = sheet(new BuildMenu());
    EXPECT_EQ(chip_text(find(find(menu, "Card_pantry"), "Time")), UiText::t("build.instant"));
}

// Without game data every open panel rebuilds on the next change and still shows something.
TEST_F(FallbackTest, NoGameDataAtAll) {
    struct Case {
        const char* what;
        UiPanel* panel;
    };
    const Case cases[] = {
        {"build", sheet(new BuildMenu())},        {"inventory", sheet(new InventoryPanel())},
        {"orders", sheet(new OrdersPanel())},     {"dock", sheet(new DockPanel())},
        {"settings", sheet(new SettingsPanel())},
    };
    std::vector<int> before;
    for (const Case& c : cases)
        before.push_back(c.panel->rebuild_count());
    game()->defs.reset();
    isl().inventory.set("wood", 3);
    changed();
    frame();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(c.panel->is_visible_in_tree()) << c.what;
        EXPECT_GT(c.panel->body()->child_count(), 0) << c.what;
    }
    EXPECT_TRUE(texts(cases[3].panel).contains("moon_rock ×3"));

    // The terrain rules are left to answer for themselves.
    EXPECT_EQ(TerrainBar::precheck("raise", {3, 3}), "");
    EXPECT_TRUE(TerrainBar::cost_of("raise").empty());
    game()->defs = Defs::get_default();
}
