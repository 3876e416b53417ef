// The production sheet: queue tiles, the collect and make buttons, the repair and construction
// bodies, fallbacks for data the client doesn't know, and the recipe row's scroll.

#include "panel_fixture.hpp"
#include "ui/production_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class ProductionTest : public PanelTest {
  protected:
    ProductionPanel* panel = nullptr;
    int64_t bench = 0;

    void SetUp() override {
        PanelTest::SetUp();
        isl().level = 1;
        isl().coins = 0;
        isl().inventory = Amounts{{"wood", 10}, {"fiber", 2}};
        bench = add_building("workbench", 3, 3);
    }
    Building& b() { return isl().buildings[bench]; }
    ProductionPanel* show() {
        panel = new ProductionPanel();
        scene->add_child(panel);
        panel->show_building(bench);
        return sheet(panel);
    }
    QStringList slot_states() {
        QStringList out;
        for (int i = 0; auto* tile = find(panel, QString("Slot%1").arg(i)); ++i)
            out << tile->property("slot_state").toString();
        return out;
    }
    Button* make(const QString& recipe) {
        return find<Button>(find(panel, "Recipe_" + recipe), "Make");
    }
};

}  // namespace

TEST_F(ProductionTest, EmptyQueue) {
    show();
    EXPECT_EQ(panel->title_text(), "Workbench");
    EXPECT_EQ(find<Label>(panel, "Count")->text(), "Queue 0/3");
    EXPECT_EQ(slot_states(), (QStringList{"empty", "empty", "empty"}));
    auto* collect = find<Button>(panel, "Collect");
    EXPECT_EQ(collect->text(), "Collect (0)");
    EXPECT_TRUE(collect->is_disabled());
}

// A finished, a running and a waiting entry; the running one counts down in place and, once
// it ends, the sheet rebuilds with two to collect.
TEST_F(ProductionTest, QueueStatesAndCountdown) {
    b().queue = {{"wb_plank", clock - 20}, {"wb_rope", clock + 30}, {"wb_plank", clock + 60}};
    show();
    EXPECT_EQ(slot_states(), (QStringList{"finished", "running", "waiting"}));
    auto* collect = find<Button>(panel, "Collect");
    EXPECT_EQ(collect->text(), "Collect (1)");
    EXPECT_FALSE(collect->is_disabled());
    EXPECT_EQ(find<Label>(panel, "Left")->text(), "00:30");
    const int builds = panel->rebuild_count();
    clock += 10;
    changed();
    EXPECT_EQ(panel->rebuild_count(), builds);
    EXPECT_EQ(find<Label>(panel, "Left")->text(), "00:20");
    auto* bar = all<ProgressBar>(find(panel, "Slot1")).at(0);
    EXPECT_EQ(bar->max_value, 40);
    EXPECT_EQ(bar->value(), 20);
    clock += 25;
    changed();
    frame();
    EXPECT_EQ(slot_states(), (QStringList{"finished", "finished", "running"}));
    EXPECT_EQ(find<Button>(panel, "Collect")->text(), "Collect (2)");
}

// Make buttons: enabled with inputs and room, disabled with a full queue or too few inputs;
// a locked recipe shows its level. Pressing make queues the recipe at the building.
TEST_F(ProductionTest, MakeButtons) {
    show();
    EXPECT_FALSE(make("wb_plank")->is_disabled());
    EXPECT_TRUE(make("wb_rope")->is_disabled());  // 2 of 3 fiber
    Control* nail = find(panel, "Recipe_wb_nail");
    EXPECT_EQ(nail->theme_type_variation(), "CardLockedPanel");
    EXPECT_EQ(find<Button>(nail, "Make")->text(), "Lv 2");
    EXPECT_TRUE(find<Button>(nail, "Make")->is_disabled());
    EXPECT_LT(find(nail, "Picture")->modulate().r, 0.7f);

    tap_on(make("wb_plank"));
    ASSERT_EQ(b().queue.size(), 1u);
    EXPECT_EQ(b().queue[0].recipe, "wb_plank");
    EXPECT_EQ(isl().inventory.get("wood"), 8);
    frame();
    EXPECT_EQ(find<Label>(panel, "Count")->text(), "Queue 1/3");

    b().queue = {{"wb_plank", clock + 10}, {"wb_plank", clock + 40}, {"wb_plank", clock + 70}};
    changed();
    frame();
    EXPECT_TRUE(make("wb_plank")->is_disabled());
    // Reaching the level rebuilds the locked card into a usable one.
    isl().level = 2;
    isl().inventory.set("iron_ore", 1);
    b().queue.pop_back();
    changed();
    frame();
    EXPECT_FALSE(make("wb_nail")->is_disabled());
}

// Collect is applied at the building, taking what fits.
TEST_F(ProductionTest, CollectTakesFinishedEntries) {
    b().queue = {{"wb_plank", clock - 5}, {"wb_rope", clock + 40}};
    show();
    tap_on(find(panel, "Collect"));
    EXPECT_EQ(isl().inventory.get("plank"), 1);
    ASSERT_EQ(b().queue.size(), 1u);
    frame();
    EXPECT_EQ(slot_states(), (QStringList{"running", "empty", "empty"}));
}

// An unfinished building shows only its construction time; a damaged one only the repair
// block, until it is repaired.
TEST_F(ProductionTest, ConstructionAndRepairBodies) {
    b().ready_at = clock + 125;
    show();
    EXPECT_TRUE(texts(panel).contains("Under construction · 2 min 5 s"));
    EXPECT_FALSE(find(panel, "Collect"));

    b().ready_at = 0;
    b().damaged_at = clock - 30;
    changed();
    frame();
    EXPECT_FALSE(find(panel, "Collect"));
    Button* repair = button_with(panel, "Repair");
    ASSERT_TRUE(repair);
    for (const auto& [id, n] : defs().balance.storm.repair_cost)
        isl().inventory.set(id, n);
    changed();
    frame();
    tap_on(button_with(panel, "Repair"));
    EXPECT_EQ(b().damaged_at, 0);
    frame();
    EXPECT_TRUE(find(panel, "Collect"));
}

// Data from a newer server: an unknown building kind has no slots and no recipes; an unknown
// recipe in the queue and a recipe without outputs show the placeholder picture.
TEST_F(ProductionTest, UnknownDataFallsBack) {
    patch_defs([](Json& d) {
        for (Json& r : d["recipes"])
            if (r["id"] == "wb_rope") r.erase("outputs");
        for (Json& b : d["buildings"])
            if (b["id"] == "workbench") b.erase("queue_slots");
    });
    b().queue = {{"wb_future", clock - 5}, {"wb_rope", clock + 40}};
    show();
    EXPECT_EQ(slot_states(), QStringList{});
    EXPECT_EQ(find<Label>(panel, "Count")->text(), "Queue 2/0");
    EXPECT_TRUE(make("wb_plank")->is_disabled());
    EXPECT_EQ(find<Label>(find(panel, "Recipe_wb_rope"), "Name")->text(), "wb_rope");

    const int64_t odd = add_building("space_elevator", 9, 9);
    isl().buildings[odd].queue = {{"wb_future", clock - 5}};
    panel->show_building(odd);
    frame();
    EXPECT_EQ(panel->title_text(), "space_elevator");
    EXPECT_FALSE(find(panel, "Recipes")->child(0)->child_count());

    game()->defs.reset();
    panel->show_building(bench);
    frame();
    EXPECT_EQ(slot_states(), QStringList{});
    EXPECT_EQ(panel->title_text(), "Workbench");

    game()->defs = Defs::get_default();
    b().queue = {{"wb_future", clock - 5}, {"wb_rope", clock + 40}};
    panel->show_building(bench);
    frame();
    EXPECT_EQ(slot_states(), (QStringList{"finished", "running", "empty"}));
}

// The recipe row keeps its place over a rebuild; the building's removal closes the sheet.
TEST_F(ProductionTest, ScrollAndRemoval) {
    isl().level = 9;
    show();
    ScrollContainer* row = panel->recipe_scroll();
    ASSERT_GT(row->max_scroll().x(), 100);
    row->set_h_scroll(100);
    isl().inventory.set("wood", 1);
    changed();
    frame();
    ASSERT_NE(panel->recipe_scroll(), row);
    EXPECT_EQ(panel->recipe_scroll()->h_scroll(), 100);

    int asks = 0;
    QObject::connect(panel, &UiPanel::close_requested, [&] { ++asks; });
    isl().buildings.erase(bench);
    changed();
    EXPECT_EQ(asks, 1);
}
