// The inventory sheet: which items show and in what order, the tabs, the store's fill, the
// detail card's buttons, the stall button and the grid's scroll.

#include "core/sim.hpp"
#include "panel_fixture.hpp"
#include "ui/inventory_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class InventoryTest : public PanelTest {
  protected:
    InventoryPanel* panel = nullptr;
    void SetUp() override {
        PanelTest::SetUp();
        // The pantry: berry, bread, carrot, wheat; fish from newer data isn't known.
        isl().inventory = Amounts{{"wheat", 3},    {"berry", 1}, {"carrot", 0},
                                  {"newfruit", 4}, {"bread", 2}, {"wood", 5}};
        isl().energy = 10;
    }
    QStringList tiles() {
        QStringList out;
        for (Button* b : all<Button>(panel))
            if (b->name().startsWith("Tile_")) out << b->name().mid(5);
        return out;
    }
    Control* detail() { return find(panel, "Detail"); }
};

}  // namespace

// Only ids the game data knows with a count above 0, by id whatever their display names.
TEST_F(InventoryTest, ItemsOfAStore) {
    panel = sheet(new InventoryPanel());
    EXPECT_EQ(tiles(), (QStringList{"berry", "bread", "wheat"}));
    EXPECT_EQ(panel->_sel, "berry");
    EXPECT_EQ(find(find(panel, "Tile_berry"), "Face")->theme_type_variation(), "CardSelPanel");
    EXPECT_EQ(find(find(panel, "Tile_bread"), "Face")->theme_type_variation(), "CardPanel");
    EXPECT_EQ(find<Label>(find(panel, "Tile_wheat"), "Count")->text(), "×3");
    tap_on(find(panel, "Tile_wheat"));
    EXPECT_EQ(panel->_sel, "wheat");
    EXPECT_EQ(find<Label>(detail(), "Name")->text(), "Wheat");
}

// Each tile's card stays inside the tile, long names and three-digit counts included, so
// the tiles keep their gap and a count never reaches the next tile.
TEST_F(InventoryTest, TilesKeepTheirGapAndTheirCountsInside) {
    for (const ItemRow& row : defs().items)
        if (row.storage == "pantry") isl().inventory.set(row.id, 120);
    panel = sheet(new InventoryPanel());
    std::vector<Button*> shown;
    for (Button* b : all<Button>(panel))
        if (b->name().startsWith("Tile_")) shown.push_back(b);
    ASSERT_GE(shown.size(), 3u);
    for (Button* tile : shown) {
        SCOPED_TRACE(tile->name().toStdString());
        const QRectF r = tile->global_rect();
        EXPECT_DOUBLE_EQ(r.width(), InventoryPanel::TILE);
        const QRectF face = find(tile, "Face")->global_rect();
        EXPECT_LE(face.right(), r.right() + 0.5);
        EXPECT_GE(face.left(), r.left() - 0.5);
        const QRectF count = find(tile, "Count")->global_rect();
        EXPECT_LE(count.right(), r.right() + 0.5);
    }
    for (size_t i = 1; i < shown.size(); ++i) {
        const QRectF a = shown[i - 1]->global_rect(), b = shown[i]->global_rect();
        if (std::abs(a.top() - b.top()) < 1) {
            EXPECT_GE(b.left() - a.right(), 12 - 0.5);
        }
    }
}

// Switching stores clears the selection, goes back to the grid's top and shows that store;
// a rebuild keeps the grid's place.
TEST_F(InventoryTest, TabsAndScroll) {
    for (const ItemRow& row : defs().items)
        if (row.storage == "barn") isl().inventory.set(row.id, 1);
    panel = new InventoryPanel();
    panel->set_tab("barn");
    sheet(panel);
    ScrollContainer* grid = panel->grid_scroll();
    ASSERT_GT(grid->max_scroll().y(), 50);
    grid->set_v_scroll(50);
    tap_on(find(panel, "Tile_charcoal"));
    EXPECT_EQ(panel->_sel, "charcoal");
    EXPECT_EQ(panel->grid_scroll()->v_scroll(), 50);

    tap_on(find<Button>(find(panel, "Tabs"), "Tab_pantry"));
    EXPECT_EQ(panel->_tab, "pantry");
    EXPECT_EQ(tiles(), (QStringList{"berry", "bread", "wheat"}));
    EXPECT_EQ(panel->_sel, "berry");
    EXPECT_EQ(panel->grid_scroll()->v_scroll(), 0);
    const int64_t cap = Sim::storage_cap(isl(), defs(), "pantry", clock);
    const int64_t used = Sim::storage_used(isl(), defs(), "pantry");
    EXPECT_EQ(find<Label>(panel, "Used")->text(), QString("Stored %1/%2").arg(used).arg(cap));

    const int builds = panel->rebuild_count();
    panel->set_tab("pantry");
    EXPECT_EQ(panel->rebuild_count(), builds);
}

// A store at its capacity reads red over the full bar; one item fewer is the plain look.
TEST_F(InventoryTest, FullStore) {
    panel = new InventoryPanel();
    panel->_tab = "barn";
    const int64_t cap = Sim::storage_cap(isl(), defs(), "barn", clock);
    isl().inventory.set("wood", cap);
    sheet(panel);
    EXPECT_EQ(find(panel, "FillBar")->theme_type_variation(), "StorageFullBar");
    EXPECT_EQ(q(find<Label>(panel, "Used")->get_theme_color("font_color")), q(UiKit::RED));
    isl().inventory.set("wood", cap - 1);
    changed();
    frame();
    EXPECT_EQ(find(panel, "FillBar")->theme_type_variation(), "StorageBar");
    EXPECT_NE(q(find<Label>(panel, "Used")->get_theme_color("font_color")), q(UiKit::RED));
}

// Food offers its full energy, off at full energy; a price offers one, and all while more
// than one is held; selling the last one moves the selection to the first item.
TEST_F(InventoryTest, DetailButtons) {
    panel = sheet(new InventoryPanel());
    const ItemRow& berry = defs().item("berry");
    ASSERT_TRUE(berry.food);
    auto* eat = find<Button>(detail(), "Eat");
    EXPECT_EQ(eat->text(), QString("Eat +%1").arg(berry.food_energy));
    EXPECT_FALSE(eat->is_disabled());
    EXPECT_EQ(find<Button>(detail(), "SellOne")->text(),
              QString("Sell 1 · %1").arg(berry.sell_price));
    EXPECT_FALSE(find(detail(), "SellAll"));

    isl().energy = Sim::energy_max(defs());
    changed();
    frame();
    EXPECT_TRUE(find<Button>(detail(), "Eat")->is_disabled());
    isl().energy -= 1;
    changed();
    frame();
    EXPECT_FALSE(find<Button>(detail(), "Eat")->is_disabled());

    tap_on(find(panel, "Tile_wheat"));
    const ItemRow& wheat = defs().item("wheat");
    EXPECT_FALSE(find(detail(), "Eat"));
    EXPECT_EQ(find<Button>(detail(), "SellAll")->text(),
              QString("Sell all · %1").arg(wheat.sell_price * 3));
    const int64_t coins = isl().coins;
    tap_on(find(detail(), "SellAll"));
    EXPECT_EQ(isl().coins, coins + wheat.sell_price * 3);
    frame();
    EXPECT_EQ(tiles(), (QStringList{"berry", "bread"}));
    EXPECT_EQ(panel->_sel, "berry");
}

// The stall button shows only while a finished market stall stands.
TEST_F(InventoryTest, StallButton) {
    const int64_t stall = add_building("market_stall", 5, 5, clock + 60);
    EXPECT_FALSE(InventoryPanel::has_stall());
    panel = sheet(new InventoryPanel());
    EXPECT_FALSE(find(panel, "Stall"));
    isl().buildings[stall].ready_at = clock;
    EXPECT_TRUE(InventoryPanel::has_stall());
    changed();
    frame();
    bool asked = false;
    QObject::connect(panel, &InventoryPanel::stall_requested, [&] { asked = true; });
    tap_on(find(panel, "Stall"));
    EXPECT_TRUE(asked);
}

TEST_F(InventoryTest, EmptyStore) {
    isl().inventory.clear();
    panel = sheet(new InventoryPanel());
    EXPECT_TRUE(texts(panel).contains("Nothing stored here yet."));
    EXPECT_EQ(panel->grid_scroll(), nullptr);
}

// A tile's press rebuilds the grid it stands in: the pressed tile lives to the end of the
// frame, so the rest of its press (the spring back, other handlers) finds it whole.
TEST_F(InventoryTest, APressThatRebuildsFreesItsButtonAtTheEndOfTheFrame) {
    panel = sheet(new InventoryPanel());
    QPointer<Button> tile = find<Button>(panel, "Tile_wheat");
    ASSERT_TRUE(tile);
    const int before = panel->rebuild_count();
    const QPointF at = tile->global_rect().center();
    frame();
    tap(at);
    EXPECT_EQ(panel->rebuild_count(), before + 1);
    ASSERT_TRUE(tile) << "freed inside its own press";
    EXPECT_FALSE(tile->is_inside_tree()) << "the old build is out of the sheet";
    frame();
    EXPECT_FALSE(tile);
    EXPECT_EQ(panel->_sel, "wheat");
}
