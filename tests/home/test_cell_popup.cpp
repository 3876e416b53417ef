// The cell bubble: what each case shows, which actions it offers and enables by the rules'
// own queries, where the actions go, and when it closes.

#include "core/daylight.hpp"
#include "core/tide.hpp"
#include "home_fixture.hpp"
#include "ui/cell_popup.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/round_button.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Takes every task and records it, as the island view does while it shows its avatar.
class Runner : public Node, public TaskRunner {
  public:
    // Tasks in the order they were handed over. One test sends several through the same runner, so
    // it checks the size first and then reads the entry at that index.
    std::vector<std::pair<Cell, Json>> tasks;
    // Says yes to every task but applies nothing, so a test that routes actions through here sees
    // the request and no effect on the island.
    bool queue_task(Cell cell, const Json& action) override {
        tasks.emplace_back(cell, action);
        return true;
    }
};

// Fixture for the bubble tests. A test changes the island or the clock directly, lets `changed()`
// report it, opens a cell and reads what the bubble shows. The tile helpers search again on every
// call.
class Bubble : public HomeTest {
  protected:
    CellPopup* bubble() { return hud->bubble(); }
    // The screen point is the same for every cell. The placement test below expects the bubble to
    // stand by the world's view of the cell, not by this point.
    void open(Cell c) {
        hud->show_for_cell(c, {400, 400});
        frame();
    }
    // Finds a tile by the translated text of its key. Tiles hidden at any level are skipped, so a
    // null result means that the action isn't offered; a tile that is offered but can't be used is
    // found and is disabled.
    RoundButton* tile(const char* caption_key) {
        for (RoundButton* b : all_of<RoundButton>(bubble()))
            if (b->is_visible_in_tree() && b->caption == UiText::t(caption_key)) return b;
        return nullptr;
    }
    // The same search for a finished caption, as the crop tiles carry the crop's name and not the
    // text of a key.
    RoundButton* tile_named(const QString& caption) {
        for (RoundButton* b : all_of<RoundButton>(bubble()))
            if (b->is_visible_in_tree() && b->caption == caption) return b;
        return nullptr;
    }
    QStringList shown() { return texts(bubble()); }
    // A water cell with unlocked land on one side.
    Cell shore() {
        const IslandState& s = island();
        // Goes through the cells by index and takes the first water cell that holds no node yet.
        // Without one the result is {-1, -1}, so a caller has to check x before using it as a
        // cell.
        for (int64_t i = 0; i < s.cell_count(); ++i) {
            const Cell c = s.cell_of(i);
            if (s.is_land(c.x, c.y) || s.node_at(c.x, c.y)) continue;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                // For a cell at x 0 this asks about x -1, so `is_land` has to answer for
                // coordinates off the map. `is_unlocked` is asked only where there is land.
                if (s.is_land(c.x + dx, c.y + dy) && s.is_unlocked(c.x + dx, c.y + dy)) return c;
            }
        }
        return {-1, -1};
    }
    // Makes it day or night without moving the clock, so that times already set against the clock
    // keep their distance. The island's creation is set further back, one step at a time for up to
    // 599 steps, until the time of day is the wanted one.
    void night(bool on) {
        IslandState& s = island();
        for (int k = 0; k < 600; ++k) {
            s.created_at = clock - k;
            if (Daylight::is_night(s, defs(), clock) == on) return;
        }
        // `FAIL` leaves only this helper; the calling test is marked as failed but runs on.
        FAIL() << "no such time of day";
    }
};

}  // namespace

TEST_F(Bubble, ANodeOffersWhatItsStateAllows) {
    IslandState& s = island();
    const Cell tree = node_cell("tree");
    const int64_t gather = Sim::gather_cost(defs(), "tree");
    const int64_t clear = Sim::clear_cost(defs(), "tree");
    // The second row needs energy that pays for a gather and not for a clear, which exists only
    // while a gather is the cheaper of the two.
    ASSERT_LT(gather, clear);
    struct Case {
        const char* what;
        bool ready;
        int64_t energy;
        // Whether the gather tile is there, whether it is enabled, and whether the clear tile is
        // enabled. The clear tile itself is expected in every row.
        bool gather_tile, gather_on, clear_on;
        const char* status;  // "" for none
    };
    const Case cases[] = {
        {"ready, energy for both", true, clear, true, true, true, ""},
        {"ready, energy for a gather only", true, gather, true, true, false, ""},
        {"ready, too little energy", true, gather - 1, true, false, false, "err.no_energy"},
        {"regrowing, energy for a clear", false, clear, false, false, true, ""},
        {"regrowing, too little energy", false, gather - 1, false, false, false, "err.no_energy"},
    };
    for (const Case& c : cases) {
        // 0 makes the node ready at once. A time ahead of the clock makes it regrow, here with 90
        // left, which is the time the regrow text is checked for below.
        s.node_at(tree.x, tree.y)->r = c.ready ? 0 : clock + 90;
        s.energy = c.energy;
        changed();
        open(tree);
        ASSERT_TRUE(bubble()->is_visible()) << c.what;
        EXPECT_EQ(tile("act.gather") != nullptr, c.gather_tile) << c.what;
        if (RoundButton* g = tile("act.gather")) {
            EXPECT_EQ(!g->is_disabled(), c.gather_on) << c.what;
        }
        ASSERT_TRUE(tile("act.clear")) << c.what;
        EXPECT_EQ(!tile("act.clear")->is_disabled(), c.clear_on) << c.what;
        // Only an empty or a filled `status` counts here. With energy for a gather alone the clear
        // tile is off and still no message is expected: one action that can be paid is enough to
        // keep it away.
        EXPECT_EQ(shown().contains(UiText::t("err.no_energy")), QString(c.status) != "") << c.what;
        EXPECT_EQ(
            shown().contains(Locale::format(UiText::t("node.regrow"), {UiText::fmt_time(90)})),
            !c.ready)
            << c.what;
        hud->close_popups();
    }
}

TEST_F(Bubble, WaterNodesAreGatheredOnly) {
    IslandState& s = island();
    const Cell spot = shore();
    ASSERT_GE(spot.x, 0);
    s.nodes[s.idx(spot.x, spot.y)] = ResourceNode{"fishing_spot", 0};
    s.energy = 50;
    open(spot);
    EXPECT_TRUE(tile("act.gather"));
    EXPECT_FALSE(tile("act.clear"));

    // A tide pool between windows, and one already gathered in the open window.
    s.nodes[s.idx(spot.x, spot.y)] = ResourceNode{"tide_pool", 0};
    const int64_t start = clock;
    int64_t open_at = -1, closed_at = -1;
    // Each step overwrites the time of its own phase, and the search ends once both are known. If
    // the tide is closed at first and the first open step is start + 600, then `open_at` is start
    // + 600 and `closed_at` is start + 540, the last closed step before it.
    for (int64_t t = start; t < start + 86400 && (open_at < 0 || closed_at < 0); t += 60)
        (Tide::is_active(s, defs(), t) ? open_at : closed_at) = t;
    ASSERT_TRUE(open_at >= 0 && closed_at >= 0);
    clock = closed_at;
    open(spot);
    EXPECT_FALSE(tile("act.gather"));
    // Asked between windows, it gives the start of the next one. The closed note and the countdown
    // are expected as one text with a line break, not as two labels.
    const TideWindow w = Tide::window(s, defs(), clock);
    EXPECT_TRUE(shown().contains(
        UiText::t("node.tide_closed") + "\n" +
        Locale::format(UiText::t("tide.next"), {UiText::fmt_time(w.next_start - clock)})));
    clock = open_at;
    // A gathered pool is recorded as the id of the tide window under the cell's index. Clearing
    // the record below brings the gather tile back within the same window, so the record alone was
    // what held it back.
    s.tide_taken[s.idx(spot.x, spot.y)] = Tide::window(s, defs(), clock).id;
    open(spot);
    EXPECT_FALSE(tile("act.gather"));
    EXPECT_TRUE(shown().contains(UiText::t("node.tide_taken")));
    s.tide_taken.clear();
    open(spot);
    EXPECT_TRUE(tile("act.gather"));
}

TEST_F(Bubble, NightWithoutATorchStopsWorkAndTheBubbleFollowsNightfall) {
    IslandState& s = island();
    // The level from which the torch rule holds. The gather tile being enabled by day shows that
    // 50 energy is enough, so when it is disabled later the cause is the night.
    s.level = defs().balance.night.torch_from_level;
    s.energy = 50;
    const Cell tree = node_cell("tree");
    night(false);
    changed();
    open(tree);
    ASSERT_TRUE(tile("act.gather"));
    EXPECT_FALSE(tile("act.gather")->is_disabled());
    const int before = bubble()->rebuild_count();
    night(true);
    changed();
    EXPECT_GT(bubble()->rebuild_count(), before) << "nightfall changes the signature";
    EXPECT_TRUE(tile("act.gather")->is_disabled());
    EXPECT_TRUE(tile("act.clear")->is_disabled());
    EXPECT_TRUE(shown().contains(UiText::t("night.hint")));
    // A single torch in the inventory lifts the rule while it is still night.
    s.inventory.set(defs().balance.night.torch_item, 1);
    changed();
    EXPECT_FALSE(tile("act.gather")->is_disabled());
    EXPECT_FALSE(shown().contains(UiText::t("night.hint")));
}

TEST_F(Bubble, AnEmptyPlotListsEveryCropByLevel) {
    IslandState& s = island();
    const Cell plot = free_cell();
    add("farm_plot", plot);
    s.level = 2;
    s.inventory.set("wheat", 3);
    // Removed outright, so that the carrot has no seed whatever the island starts with.
    s.inventory.erase("carrot");
    changed();
    open(plot);
    ASSERT_TRUE(bubble()->is_visible());
    EXPECT_TRUE(shown().contains(UiText::t("farm.choose")));
    std::vector<RoundButton*> seeds;
    // Seed tiles are told from the bubble's other round buttons by their size alone. If the popup
    // draws them at another size, the count below fails.
    for (RoundButton* b : all_of<RoundButton>(bubble()))
        if (b->px == 68) seeds.push_back(b);
    ASSERT_EQ(seeds.size(), defs().crops.size());
    for (size_t i = 1; i < seeds.size(); ++i) {
        const CropRow* a = defs().crops.find(seeds[i - 1]->icon_name.toStdString());
        const CropRow* b = defs().crops.find(seeds[i]->icon_name.toStdString());
        ASSERT_TRUE(a && b);
        // Crops of equal level may stand in any order; only a step down in level is an error. The
        // crop is looked up by its tile's icon name, which has to be the crop's id.
        EXPECT_LE(a->unlock_level, b->unlock_level);
    }
    // Tells a missing badge from one that reads 0: a crop without seeds shows 0, a crop above the
    // level has no badge at all.
    auto badge = [](RoundButton* b) {
        Badge* x = b->find_child_of<Badge>("Badge", false);
        return x ? x->text() : QString("none");
    };
    RoundButton* wheat = tile_named(UiText::name_of("wheat"));
    RoundButton* carrot = tile_named(UiText::name_of("carrot"));
    RoundButton* pumpkin = tile_named(UiText::name_of("pumpkin"));
    ASSERT_TRUE(wheat && carrot && pumpkin);
    EXPECT_FALSE(wheat->is_disabled());
    EXPECT_EQ(badge(wheat), "3");
    EXPECT_TRUE(carrot->is_disabled()) << "allowed, but no seed held";
    EXPECT_EQ(badge(carrot), "0");
    EXPECT_TRUE(pumpkin->is_disabled()) << "above the level";
    EXPECT_EQ(badge(pumpkin), "none");
    EXPECT_TRUE(shown().contains(Locale::format(UiText::t("build.level"), {"7"})));

    tap(wheat);
    EXPECT_FALSE(bubble()->is_visible()) << "applied at once, so it closes";
    ASSERT_TRUE(s.buildings.rbegin()->second.crop);
    // The last entry in the buildings is the plot added above, as nothing was built after it.
    EXPECT_EQ(s.buildings.rbegin()->second.crop->id, "wheat");
}

TEST_F(Bubble, ActionsGoToTheRightCellAndCloseTheBubbleUnlessTheyUpgradeAStore) {
    auto* runner = new Runner();
    scene->add_child(runner);
    // From here on an action goes to the runner instead of being applied, until the pointer is set
    // back to null further down.
    game()->task_runner = runner;
    IslandState& s = island();
    s.energy = 50;
    const Cell tree = node_cell("tree");
    open(tree);
    tap(tile("act.gather"));
    EXPECT_FALSE(bubble()->is_visible()) << "queued for the avatar: closed at once";
    ASSERT_EQ(runner->tasks.size(), 1u);
    EXPECT_EQ(runner->tasks[0].first, tree);
    EXPECT_EQ(runner->tasks[0].second, (Json{{"t", "gather"}, {"x", tree.x}, {"y", tree.y}}));

    // A repair goes to the building's anchor cell, not the tapped one.
    const Cell at = free_cell(2, 2);
    const int64_t uid = add("workbench", at);
    s.buildings[uid].damaged_at = clock - 1;
    // Stocks exactly the cost of one repair, without which the tile would be disabled.
    for (const auto& [id, n] : defs().balance.storm.repair_cost)
        s.inventory.set(id, n);
    changed();
    open(Cell{at.x + 1, at.y + 1});
    ASSERT_TRUE(tile("repair.button"));
    EXPECT_FALSE(tile("repair.button")->is_disabled());
    tap(tile("repair.button"));
    ASSERT_EQ(runner->tasks.size(), 2u);
    EXPECT_EQ(runner->tasks[1].first, at);
    EXPECT_EQ(runner->tasks[1].second, (Json{{"t", "repair"}, {"uid", uid}}));

    // A paused site: its frozen time in red, and the resume at the tapped cell.
    const Cell site = free_cell(2, 2);
    const int64_t mill = add("mill", site, clock + 500);
    // The pause holds 321 while the finishing time given above is 500 away, so the text checked
    // below shows which of the two is displayed.
    s.buildings[mill].pause = 321;
    changed();
    const Cell tapped{site.x + 1, site.y};
    open(tapped);
    EXPECT_TRUE(shown().contains(UiText::t("build.paused") + QStringLiteral(" · ") +
                                 UiText::fmt_time(321)));
    tap(tile("build.resume"));
    EXPECT_FALSE(bubble()->is_visible());
    ASSERT_EQ(runner->tasks.size(), 3u);
    EXPECT_EQ(runner->tasks[2].first, tapped);

    // The store upgrade applies at once and leaves the bubble open on the next level's cost.
    game()->task_runner = nullptr;
    const Cell store = free_cell(2, 2);
    add("barn", store);
    const Amounts cost = Build::storage_upgrade_cost(s, defs(), "barn");
    ASSERT_FALSE(cost.empty());
    for (const auto& [id, n] : cost)
        s.inventory.set(id, n * 3);
    changed();
    open(store);
    tap(tile("storage.upgrade"));
    frame();
    EXPECT_TRUE(bubble()->is_visible());
    EXPECT_EQ(s.storage_level.get("barn"), 1);
    const auto& [first_id, first_n] = *cost.begin();
    // The next level is expected to cost twice as much. With a first cost of 10, 30 are stocked,
    // 20 remain after paying and the bubble has to read 20/20.
    const QString next = QString("%1/%2").arg(Sim::count(s, first_id)).arg(first_n * 2);
    EXPECT_TRUE(shown().contains(next)) << shown().join(" | ");
}

TEST_F(Bubble, AnActionRefusedAtOnceLeavesTheBubbleOpen) {
    IslandState& s = island();
    s.energy = 50;
    const Cell tree = node_cell("tree");
    // A full barn refuses the wood.
    hud->_storage_warned = {"pantry", "barn"};
    // Stone up to the cap leaves the barn no room for wood. The gather tile is still offered, and
    // the refusal comes only when it is tapped.
    s.inventory.set("stone", Sim::storage_cap(s, defs(), "barn", clock));
    changed();
    open(tree);
    ASSERT_TRUE(tile("act.gather"));
    tap(tile("act.gather"));
    EXPECT_TRUE(bubble()->is_visible());
    EXPECT_TRUE(tile("act.gather"));
}

TEST_F(Bubble, CasesAndFallbacks) {
    IslandState& s = island();
    // A building the game data lacks: the plain view, named by its id.
    const Cell odd = free_cell();
    add("tomorrows_tower", odd);
    changed();
    open(odd);
    EXPECT_EQ(bubble()->current_case(), CellPopup::Case::Other);
    EXPECT_TRUE(shown().contains("tomorrows_tower"));
    EXPECT_TRUE(shown().contains(UiText::t("building.idle")));

    // A flood's countdown stops at 00:00 until the tick ends it.
    s.flood.active = true;
    // The flood covers just this cell, and its end lies 30 in the past, so a plain difference
    // would be negative.
    s.flood.cells = {s.idx(odd.x, odd.y)};
    s.flood.end_at = clock - 30;
    changed();
    open(odd);
    EXPECT_TRUE(shown().contains(Locale::format(UiText::t("flood.left"), {"00:00"})));
    s.flood = FloodRecord{};

    // A node that vanishes closes the bubble.
    const Cell tree = node_cell("tree");
    open(tree);
    ASSERT_TRUE(bubble()->is_visible());
    s.nodes.erase(s.idx(tree.x, tree.y));
    changed();
    EXPECT_FALSE(bubble()->is_visible());

    // An empty cell has nothing to offer: the bubble stays closed.
    bubble()->show_cell(free_cell());
    frame();
    EXPECT_FALSE(bubble()->is_visible());
}

TEST_F(Bubble, ItStandsAboveItsCellOrBelowItUnderTheTopBand) {
    const Cell tree = node_cell("tree");
    const QPointF step = world->screen_of_cell(tree) - world->origin;
    world->zoom = 0.5;
    struct Case {
        const char* what;
        QPointF anchor;  // the cell's top, 30 × zoom above its screen point
        bool below;
    };
    const Case cases[] = {
        {"room above", {640, 600}, false},
        {"under the top band", {640, 120}, true},
        {"at the left edge", {10, 600}, false},
    };
    for (const Case& c : cases) {
        // At zoom 0.5 the cell's top is 30 × 0.5 = 15 above its screen point, hence the 15 added
        // to the anchor.
        world->origin = c.anchor + QPointF(0, 15) - step;
        open(tree);
        run(0.4);  // the pop-in scales it
        const QRectF r = bubble()->global_rect();
        EXPECT_EQ(bubble()->tail_below(), c.below) << c.what;
        if (c.below) {
            // Below the cell the bubble starts 56 under the anchor, at 176 for an anchor of 120,
            // or lower still if the top band reaches further down.
            EXPECT_NEAR(r.top(), std::max(c.anchor.y() + 56, hud->top_reserved()), 1) << c.what;
        } else {
            EXPECT_NEAR(r.bottom(), c.anchor.y() - 34, 1) << c.what;
        }
        EXPECT_GE(r.left(), SafeArea::margins().left - 0.5) << c.what;
        // `tail_x` counts from the bubble's left side. At the left edge the bubble is held inside
        // the safe area, so the tail has to move along it to keep pointing at the cell.
        EXPECT_NEAR(bubble()->tail_x(), c.anchor.x() - r.left(), 1) << c.what;
        hud->close_popups();
    }
}
