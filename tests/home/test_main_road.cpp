// The main road as a newcomer plays it, leg by leg: offline on the local save and online
// against the real development server holding the same island. Nothing is called on the HUD,
// its panels or the session: every step is a tap, a drag or the cancel key, and the checks
// read the island, the screen and the files in the user folder.

#include <QRegularExpression>

#include <QDir>

#include "core/terraform.hpp"
#include "tutorial/tutorial_arrow.hpp"
#include "world/camera_rig.hpp"
#include "ui/kit/resource_pill.hpp"
#include "road_fixture.hpp"

using namespace tavu;
using namespace tavu::test;

// Reads the translation straight from the language's .po file and not through Locale, so a check
// of the screen's text doesn't lean on the lookup it is checking. The result is empty when the
// file can't be opened or the key has no entry; a caller should rule that out before it compares,
// as switch_settings() does for the button captions.
QString RoadTest::catalogue_text(const QString& lang, const QString& key) {
    QFile f(QString(TAVU_SOURCE_DIR) + "/data/i18n/" + lang + ".po");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString po = QString::fromUtf8(f.readAll());
    // The text group takes either a plain character or a backslash with the character after it, so
    // an escaped quote doesn't end the text early. The key is escaped because its dots would
    // otherwise match any character, and MultilineOption lets ^ match at the start of each line.
    const QRegularExpression entry(
        "^msgid \"" + QRegularExpression::escape(key) + "\"\\nmsgstr \"((?:[^\"\\\\]|\\\\.)*)\"",
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = entry.match(po);
    return m.hasMatch() ? m.captured(1).replace("\\\"", "\"").replace("\\n", "\n") : QString();
}

// ---- The tour.

::testing::AssertionResult RoadTest::tour_leaves_in_sight() {
    // Measures the tour's card and arrow against everything the player needs to see, and stops at
    // the first overlap with both rectangles in the message. The waits come first because cell
    // positions on the screen move with the camera: rectangles read during a glide would belong to
    // a view the player never rests on.
    run(0.3);
    run_until([&] { return !view()->camera->is_busy(); }, 3);
    run(0.2);
    Tutorial* tour = home() ? home()->tutorial() : nullptr;
    // A missing or hidden card covers nothing, so it passes. Whether the card should be up is for
    // tour_card() to check, which the tests call before this.
    if (!tour || !tour->shown()) return ::testing::AssertionSuccess();
    const QRectF card = tour->card()->global_rect();
    // The step is counted from 0 in the code and from 1 in the message, to match the counter on
    // the card.
    auto fail = [&](const QString& what, const QRectF& r) {
        return ::testing::AssertionFailure()
               << "step " << tour->step() + 1 << ": " << what << " (" << r.x() << "," << r.y()
               << " " << r.width() << "x" << r.height() << ") under the card (" << card.x()
               << "," << card.y() << " " << card.width() << "x" << card.height() << ")";
    };
    if (!screen().contains(card)) return fail("the card's own edge", card);
    const Cell target = tour->target_cell();
    // A negative x means that the step points at no cell, so there is neither ground nor picture
    // to keep clear.
    if (target.x >= 0) {
        const QPointF p = view()->screen_of_cell(target);
        // A 60 by 32 box centred on the cell's point: for a cell shown at (400, 300) it runs from
        // 370 to 430 across and from 284 to 316 down. The picture is checked apart from it because
        // a tree's leaves stand well away from its ground.
        const QRectF ground(p - QPointF(30, 16), QSizeF(60, 32));
        if (card.intersects(ground)) return fail("the target's ground", ground);
        const QRectF pic = view()->object_screen_rect(target);
        if (card.intersects(pic)) return fail("the target's picture", pic);
    }
    CellPopup* bubble = hud()->bubble();
    const bool bubble_up = bubble && bubble->is_visible_in_tree();
    if (bubble_up && card.intersects(bubble->global_rect()))
        return fail("the open bubble", bubble->global_rect());
    if (view()->is_placing() && card.intersects(view()->ghost_screen_rect()))
        return fail("the placement preview", view()->ghost_screen_rect());
    // Every button and pill of the HUD stays in sight, and none is under the arrow but the one
    // it points at.
    const QString pointed = QLatin1String(Tutorial::STEPS[size_t(tour->step())].button);
    RoundButton* aim = pointed.isEmpty() ? nullptr : hud()->bottom_button(pointed);
    TutorialArrow* arrow = tour->arrow();
    // The arrow counts as pointing only when it is visible and has a target as well. A step that
    // names a visible HUD button must have such an arrow, or the check below fails.
    const bool pointing = arrow->is_visible() && arrow->point;
    if (aim && aim->is_visible_in_tree() && !pointing)
        return ::testing::AssertionFailure() << "no arrow over " << aim->caption;
    for (RoundButton* b : all_of<RoundButton>(hud())) {
        if (!b->is_visible_in_tree()) continue;
        bool in_bubble = false;
        // Walks up the parents to see whether the button sits in the bubble. Those buttons are
        // skipped for the card because the bubble's whole rectangle was checked above. With no
        // bubble the pointer is null, which no node on the way up equals.
        for (Node* n = b; n && !in_bubble; n = n->parent())
            in_bubble = n == bubble;
        if (!in_bubble && card.intersects(b->global_rect())) return fail(b->caption, b->global_rect());
        // Only captions are kept clear of the arrow. It may lie over a button's face, but no
        // visible caption may be covered, not even that of the button it points at.
        if (pointing && b->caption_label() && b->caption_label()->is_visible_in_tree() &&
            arrow->arrow_rect().intersects(b->caption_label()->global_rect()))
            return ::testing::AssertionFailure() << "the arrow covers the caption " << b->caption;
    }
    for (ResourcePill* pill : all_of<ResourcePill>(hud())) {
        if (pill->is_visible_in_tree() && card.intersects(pill->global_rect()))
            return fail("a pill of the top bar", pill->global_rect());
    }
    if (bubble_up && pointing && arrow->arrow_rect().intersects(bubble->global_rect()))
        return ::testing::AssertionFailure() << "the arrow covers the open bubble";
    return ::testing::AssertionSuccess();
}

// ---- Places.

Cell RoadTest::nearest(const std::function<bool(Cell)>& keep) {
    // Goes through every cell of the island and keeps the closest to the start centre that is
    // unlocked land and passes `keep`. Only a strictly smaller distance replaces the pick, so of
    // two equally near cells the one with the lower index wins and the choice is the same on each
    // run. When nothing fits the result is {-1, -1}, and callers must test x before using it.
    const PointF centre = IslandGen::start_center();
    const IslandState& s = island();
    double best = 1e18;
    Cell pick{-1, -1};
    for (int64_t i = 0; i < s.cell_count(); ++i) {
        const Cell c = s.cell_of(i);
        // `keep` is asked last, and only about unlocked land: it can be costly, as in
        // raisable_cell(), which copies the whole island for each cell it tries.
        if (!s.is_land(c.x, c.y) || !s.is_unlocked(c.x, c.y) || !keep(c)) continue;
        const double d = std::hypot(c.x - double{centre.x}, c.y - double{centre.y});
        if (d < best) {
            best = d;
            pick = c;
        }
    }
    return pick;
}

Cell RoadTest::ready_tree() {
    return nearest([&](Cell c) {
        const ResourceNode* n = island().node_at(c.x, c.y);
        return n && n->k == "tree" && Sim::node_ready(n, game()->now());
    });
}

// The last two comparisons accept only the cell the plot is stored at, so a plot is found by its
// own position and not by another cell it may cover.
Cell RoadTest::empty_farm_plot() {
    return nearest([&](Cell c) {
        const Building* b = island().building(island().building_at(c.x, c.y, defs()));
        return b && b->def == "farm_plot" && !b->crop && b->x == c.x && b->y == c.y;
    });
}

// An empty answer from can_place() means that no rule objects. The cell returned is the building's
// stored corner, not its middle; build_workbench() works out where to tap from it.
Cell RoadTest::place_for(const std::string& def) {
    return nearest(
        [&](Cell c) { return Build::can_place(island(), defs(), def, c.x, c.y).empty(); });
}

// Open ground the rules let the player raise, not where the avatar stands.
Cell RoadTest::raisable_cell() {
    return nearest([&](Cell c) {
        if (island().node_at(c.x, c.y) || island().building_at(c.x, c.y, defs())) return false;
        if (view()->player && view()->player->cell() == c) return false;
        // The rule is tried for real, on a copy: terraform() carries out the change on the state
        // it is given, and the island being played must stay as it is until the player taps.
        IslandState copy = island();
        return Terraform::terraform(copy, defs(), c.x, c.y, "raise", game()->now()).ok;
    });
}

// ---- Steps.

void RoadTest::enter_home() {
    ASSERT_TRUE(home()) << "the game starts in the home scene";
    // The island, the view and the HUD don't have to be there on the first frame, so all three are
    // awaited together before anything is read from them. Every road test calls this after
    // start(), and again after a restart.
    ASSERT_TRUE(wait_for([&] { return game()->island && view() && hud(); }));
    if (server) {
        ASSERT_TRUE(wait_for([&] { return game()->online; })) << "never went online";
    }
    run(0.8);  // the camera settles
    ASSERT_FALSE(hud()->blocks_world_input());
    ASSERT_TRUE(hud()->bottom_button("ui.build")->is_visible_in_tree());
}

// Gathers the given tree, or the nearest ready one when the cell's x is negative. The tour passes
// the tree its card points at, so the step done is the one shown.
void RoadTest::gather_tree(Cell tree) {
    if (tree.x < 0) tree = ready_tree();
    ASSERT_GE(tree.x, 0);
    // Taken before the first tap, since the checks below compare against them. The energy must
    // fall by exactly the tree's cost, while for wood and XP any gain will do.
    const int64_t wood = count("wood"), energy = island().energy, xp = island().xp;
    tap_object(tree);
    run(0.4);  // popped in
    ASSERT_TRUE(hud()->bubble()->is_visible());
    EXPECT_EQ(hud()->bubble_cell(), tree);
    ASSERT_TRUE(press(bubble_action(UiText::t("act.gather"))));
    EXPECT_FALSE(hud()->bubble()->is_visible()) << "queued for the avatar";
    // The press only queues the work: the avatar has to walk there first. The wood count is the
    // sign that it is done, and settled() then lets the session finish with the action before the
    // exact numbers are compared.
    ASSERT_TRUE(run_until([&] { return count("wood") > wood; })) << "the avatar gathered";
    ASSERT_TRUE(settled());
    EXPECT_GT(count("wood"), wood);
    EXPECT_EQ(island().energy, energy - defs().node("tree")->energy_cost);
    EXPECT_GT(island().xp, xp);
    EXPECT_FALSE(Sim::node_ready(island().node_at(tree.x, tree.y), game()->now()))
        << "the tree regrows";
    // A dialog still up would catch the next leg's taps, so each leg ends by clearing them.
    ASSERT_TRUE(dismiss_dialogs());
}

// Plants on the given plot, or on the nearest empty one when x is negative, and remembers the cell
// in `planted`. harvest_wheat() relies on that and must come after this.
void RoadTest::plant_wheat(Cell plot) {
    if (plot.x < 0) plot = empty_farm_plot();
    ASSERT_GE(plot.x, 0);
    const int64_t uid = island().building_at(plot.x, plot.y, defs());
    const int64_t wheat = count("wheat");
    tap_object(plot);
    run(0.4);
    ASSERT_TRUE(hud()->bubble()->is_visible());
    EXPECT_TRUE(shows(hud()->bubble(), UiText::t("farm.choose")));
    ASSERT_TRUE(press(bubble_action(UiText::name_of("wheat"))));
    // The plot is looked up by its id on every poll. No pointer to it is kept while frames run, as
    // the island may change under it.
    ASSERT_TRUE(run_until([&] { return island().building(uid)->crop.has_value(); }))
        << "the avatar planted";
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("wheat"), wheat - 1) << "the seed is spent";
    EXPECT_EQ(island().building(uid)->crop->id, "wheat");
    planted = plot;
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::harvest_wheat() {
    const Cell plot = planted;
    ASSERT_GE(plot.x, 0);
    const int64_t uid = island().building_at(plot.x, plot.y, defs());
    // Counted with the seed already spent, so the harvest must add the full yield: with 2 in store
    // and a yield of 3 the check expects 5.
    const int64_t wheat = count("wheat");
    const CropRow* crop = defs().crop("wheat");
    ASSERT_TRUE(crop);

    // Growing: the bubble shows the crop and no harvest.
    tap_object(plot);
    run(0.4);
    ASSERT_TRUE(hud()->bubble()->is_visible());
    EXPECT_FALSE(bubble_action(UiText::t("farm.harvest")));
    cancel_key();
    EXPECT_FALSE(hud()->bubble()->is_visible()) << "the cancel key closes the bubble";

    // The limit comes from the crop's own growing time, with ten seconds to spare, so a change to
    // the game data needs no change here. Ripeness is judged on the session's clock, the same one
    // that the game's rules are given.
    ASSERT_TRUE(wait_until(
        [&] {
            const Building* b = island().building(uid);
            return b && b->crop && b->crop->ready_at <= game()->now();
        },
        double(crop->grow_seconds) + 10))
        << "ripe";
    tap_object(plot);
    run(0.4);
    ASSERT_TRUE(hud()->bubble()->is_visible());
    EXPECT_TRUE(shows(hud()->bubble(), UiText::t("farm.ripe")));
    ASSERT_TRUE(press(bubble_action(UiText::t("farm.harvest"))));
    ASSERT_TRUE(run_until([&] { return !island().building(uid)->crop; })) << "harvested";
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("wheat"), wheat + crop->yield);
    ASSERT_TRUE(dismiss_dialogs());
}

// Goes from the build sheet through placement to a finished building and leaves its id in
// `workbench_uid`, which make_and_collect_planks() needs. The island must start with the coins and
// wood for it, or the card isn't among those ready to build.
void RoadTest::build_workbench() {
    const BuildingRow* row = defs().building("workbench");
    ASSERT_TRUE(row);
    const int64_t coins = island().coins, wood = count("wood");
    const size_t buildings = island().buildings.size();

    ASSERT_TRUE(press(hud()->bottom_button("ui.build")));
    auto* menu = sheet_panel<BuildMenu>();
    ASSERT_TRUE(menu) << "the build sheet";
    EXPECT_EQ(hud()->sheet()->title(), UiText::t("ui.build"));
    ASSERT_TRUE(press(find(menu, "Tab_ready")));
    run(0.2);
    Control* card = find(menu, "Card_workbench");
    ASSERT_TRUE(card) << "the workbench is ready to build";
    ASSERT_TRUE(press(find<Button>(card, "Button")));
    run(0.4);
    EXPECT_FALSE(hud()->modal()) << "the sheet gives way to the placement";
    ASSERT_TRUE(view()->is_placing());
    EXPECT_EQ(view()->placing(), "workbench");

    // The first tap moves the ghost there, the second on it confirms.
    const Cell top = place_for("workbench");
    ASSERT_GE(top.x, 0);
    // The tap goes to the middle of the footprint, and the ghost must come out with its corner on
    // `top`. For a 2 by 2 building at (20, 20) the tap is on (21, 21); for a 3 by 2 one it is also
    // (21, 21), as the halves round down.
    const Cell middle{top.x + row->w / 2, top.y + row->h / 2};
    tap_cell(middle);
    ASSERT_EQ(view()->ghost_top(), top);
    ASSERT_TRUE(view()->ghost_ok());
    tap_at(view()->screen_of_cell(middle));
    EXPECT_FALSE(view()->is_placing());
    EXPECT_TRUE(toasts().contains(UiText::t("build.placed")));

    // Confirming only sends the avatar off. The site exists once the building count rises, and
    // only then can its id be read from the cell.
    ASSERT_TRUE(run_until([&] { return island().buildings.size() > buildings; }))
        << "the avatar started the site";
    workbench_uid = island().building_at(top.x, top.y, defs());
    ASSERT_GT(workbench_uid, 0);
    ASSERT_TRUE(settled());
    // The whole price is taken when the site is started, not when the building stands, so it is
    // checked here, before the wait.
    EXPECT_EQ(island().coins, coins - row->cost.get("coins"));
    EXPECT_EQ(count("wood"), wood - row->cost.get("wood"));
    const Building* site = island().building(workbench_uid);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->def, "workbench");
    EXPECT_FALSE(Build::is_complete(*site, game()->now()));

    // The avatar stays beside the site while it goes up.
    ASSERT_TRUE(wait_until(
        [&] {
            const Building* b = island().building(workbench_uid);
            return b && Build::is_complete(*b, game()->now());
        },
        double(row->build_seconds) + 10))
        << "the workbench stands";
    ASSERT_TRUE(settled());
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::make_and_collect_planks() {
    ASSERT_GT(workbench_uid, 0);
    // The reference serves only to copy the cell. From here on the workbench is looked up by its
    // id, because frames run between the steps and the island may change.
    const Building& wb = *island().building(workbench_uid);
    const Cell at{wb.x, wb.y};
    const RecipeRow* recipe = defs().recipe("wb_plank");
    ASSERT_TRUE(recipe);
    const int64_t wood = count("wood"), planks = count("plank");

    tap_cell(at);
    auto* panel = sheet_panel<ProductionPanel>();
    ASSERT_TRUE(panel) << "a standing workbench opens its production sheet";
    EXPECT_EQ(hud()->sheet()->title(), UiText::name_of("workbench"));
    Control* card = find(panel, "Recipe_wb_plank");
    ASSERT_TRUE(card);
    ASSERT_TRUE(press(find<Button>(card, "Make")));
    ASSERT_TRUE(run_until([&] { return !island().building(workbench_uid)->queue.empty(); }))
        << "queued at the workbench";
    ASSERT_TRUE(settled());
    // The inputs leave the store as soon as the recipe is queued; the outputs come only with
    // Collect, further down.
    EXPECT_EQ(count("wood"), wood - recipe->inputs.get("wood"));
    ASSERT_EQ(island().building(workbench_uid)->queue.size(), 1u);
    EXPECT_EQ(island().building(workbench_uid)->queue[0].recipe, "wb_plank");
    EXPECT_EQ(hud()->modal(), panel) << "the sheet stays open after an action";

    // The sheet shows the finished slot as it turns.
    Button* collect = nullptr;
    // The button is looked up again on each poll because the sheet may be rebuilt when a slot
    // finishes, and an older pointer could then be stale. `collect` keeps the button of the last
    // poll, and no frame runs between that and the press.
    ASSERT_TRUE(wait_until(
        [&] {
            collect = find<Button>(panel, "Collect");
            return collect && !collect->is_disabled();
        },
        double(recipe->seconds) + 10))
        << "made";
    EXPECT_EQ(collect->text(), Locale::format(UiText::t("prod.collect"), {"1"}));
    ASSERT_TRUE(press(collect));
    ASSERT_TRUE(run_until([&] { return count("plank") > planks; })) << "collected";
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("plank"), planks + recipe->outputs.get("plank"));
    EXPECT_TRUE(island().building(workbench_uid)->queue.empty());
    cancel_key();
    run(0.4);
    EXPECT_FALSE(hud()->modal()) << "the cancel key closes the sheet";
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::deliver_order() {
    // A copy, because the delivery empties the slot and the checks below still need the order's
    // items and rewards.
    const OrderSlot order = island().orders.at(0);
    ASSERT_TRUE(order.active);
    const int64_t coins = island().coins, xp = island().xp, wheat = count("wheat");
    RoundButton* button = hud()->bottom_button("ui.orders");
    // The badge counts the orders that can be filled, so the island must hold enough for exactly
    // one. The second slot's disabled button, checked below, is the other half of this.
    EXPECT_TRUE(shows(button, "1")) << "one order can be filled now";
    ASSERT_TRUE(press(button));
    auto* panel = sheet_panel<OrdersPanel>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(hud()->sheet()->title(), UiText::t("ui.orders"));
    Control* slot = find(panel, "Slot0");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(find<Button>(find(panel, "Slot1"), "Deliver")->is_disabled())
        << "an order the player cannot fill";
    ASSERT_TRUE(press(find<Button>(slot, "Deliver")));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(island().orders.at(0).active) << "the slot waits for a new order";
    EXPECT_EQ(count("wheat"), wheat - order.items.get("wheat"));
    EXPECT_EQ(island().coins, coins + order.coins);
    // Wheat and coins must match the order exactly; for XP the order's reward is the least that
    // must arrive.
    EXPECT_GE(island().xp, xp + order.xp);
    EXPECT_EQ(hud()->modal(), panel) << "the sheet stays open after an action";
    cancel_key();
    run(0.4);
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::sell_from_inventory() {
    const int64_t coins = island().coins, berries = count("berry");
    // At least two are needed: after the sale of one, the berry still has its tile and its card,
    // and the selection doesn't move to another item.
    ASSERT_GT(berries, 1);
    ASSERT_TRUE(press(hud()->bottom_button("ui.inventory")));
    auto* panel = sheet_panel<InventoryPanel>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(press(find(panel, "Tab_pantry")));
    ASSERT_TRUE(press(find(panel, "Tile_berry")));
    run(0.2);
    Control* detail = find(panel, "Detail");
    ASSERT_TRUE(detail) << "the picked item's card";
    ASSERT_TRUE(press(find<Button>(detail, "SellOne")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("berry"), berries - 1);
    EXPECT_EQ(island().coins, coins + defs().items.find("berry")->sell_price);
    EXPECT_EQ(hud()->modal(), panel);
    cancel_key();
    run(0.4);
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::collect_dock_lot() {
    ASSERT_EQ(island().dock.size(), 1u);
    // Copied before the collect, which takes the lot off the dock; its item and count are still
    // needed for the check.
    const DockEntry lot = island().dock[0];
    const int64_t held = count(lot.item);
    RoundButton* button = hud()->bottom_button("dock.title");
    ASSERT_TRUE(press(button));
    auto* panel = sheet_panel<DockPanel>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(hud()->sheet()->title(), UiText::t("dock.title"));
    ASSERT_TRUE(press(find<Button>(find(panel, "Lot0"), "Collect")));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(island().dock.empty());
    EXPECT_EQ(count(lot.item), held + lot.count);
    // No cancel key here, unlike in the other sheets: the sheet has to close by itself once the
    // last lot is gone, and the button leaves the HUD with it.
    run(0.6);
    EXPECT_FALSE(hud()->modal()) << "an empty dock closes its sheet";
    EXPECT_FALSE(button->is_visible_in_tree()) << "no lot, no dock button";
    ASSERT_TRUE(dismiss_dialogs());
}

void RoadTest::terraform_cell() {
    const TerraformTuning& cfg = defs().balance.terraform;
    // The tool is tied to a level, so the prepared island has to be at it already; this leg does
    // nothing to reach it.
    ASSERT_GE(island().level, cfg.unlock_level);
    ASSERT_TRUE(press(hud()->bottom_button("terr.button")));
    ASSERT_TRUE(hud()->terrain_on());
    EXPECT_TRUE(hud()->terrain_bar()->is_visible_in_tree());

    const Cell c = raisable_cell();
    ASSERT_GE(c.x, 0);
    // The starting height is the reference for both directions: raising must give h + 1 and
    // lowering must come back to h.
    const int h = island().height_at(c.x, c.y);
    const int64_t stone = count("stone"), energy = island().energy;
    tap_cell(c);
    EXPECT_EQ(hud()->terrain_cell(), c);
    EXPECT_TRUE(hud()->terrain_label()->is_visible_in_tree());
    ASSERT_TRUE(run_until([&] { return island().height_at(c.x, c.y) != h; })) << "raised";
    ASSERT_TRUE(settled());
    EXPECT_EQ(island().height_at(c.x, c.y), h + 1);
    EXPECT_EQ(count("stone"), stone - cfg.raise_cost.get("stone"));
    EXPECT_EQ(island().energy, energy - cfg.energy);

    // Another tool from the bar: lowering gives the stone back.
    auto chip = [&](const QString& tool) -> ToolChip* {
        for (ToolChip* one : hud()->terrain_bar()->chips())
            if (one->tool() == tool) return one;
        return nullptr;
    };
    EXPECT_TRUE(chip("raise")->selected()) << "raising is the first tool";
    ASSERT_TRUE(press(chip("lower")));
    EXPECT_EQ(hud()->terrain_bar()->tool(), "lower");
    EXPECT_TRUE(chip("lower")->selected());
    EXPECT_FALSE(chip("raise")->selected());
    // The stone is counted again before each tool, so that each check sees one price only. If
    // raising took 2 and lowering gave back 1, a store of 10 would go to 8 and then to 9, and the
    // paint's price would be checked against the 9.
    const int64_t raised_stone = count("stone");
    tap_cell(c);
    ASSERT_TRUE(run_until([&] { return island().height_at(c.x, c.y) == h; })) << "lowered";
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("stone"), raised_stone + cfg.lower_refund.get("stone"));

    // And a paint: the cell becomes path.
    ASSERT_TRUE(press(chip("path")));
    const int64_t lowered_stone = count("stone");
    tap_cell(c);
    ASSERT_TRUE(run_until([&] { return island().terrain_at(c.x, c.y) == Terrain::PATH; }))
        << "painted";
    ASSERT_TRUE(settled());
    EXPECT_EQ(count("stone"), lowered_stone - cfg.paint_cost_of("path").get("stone"));

    ASSERT_TRUE(press(hud()->terrain_bar()->done_button()));
    EXPECT_FALSE(hud()->terrain_on());
    ASSERT_TRUE(dismiss_dialogs());
}

// Changes the language, the text size and the colour-blind marks through the sheet and checks that
// the widgets already open follow at once. These settings stay on afterwards, and the caller goes
// on to check them.
void RoadTest::switch_settings(const QString& lang) {
    const ThemeRef theme = Hud::THEME();
    // Both sizes are read before anything changes. The large text is 1.2 times these, rounded to
    // the nearest pixel: 16 becomes 19 (19.2) and 18 becomes 22 (21.6).
    const int base_px = theme->default_font_size;
    Label* caption = hud()->bottom_button("ui.build")->caption_label();
    ASSERT_TRUE(caption);
    const int caption_px = caption->get_theme_font_size();

    ASSERT_TRUE(press(hud()->_top->gear_btn));
    auto* panel = sheet_panel<SettingsPanel>();
    ASSERT_TRUE(panel) << "the settings sheet";
    EXPECT_EQ(hud()->sheet()->title(), UiText::t("ui.settings"));

    ASSERT_TRUE(press(find(panel, "LanguageButton")));
    run(0.2);
    EXPECT_EQ(hud()->sheet()->title(), UiText::t("settings.language"));
    ASSERT_TRUE(press(find(panel, "Lang_" + lang)));
    run(0.3);
    EXPECT_EQ(Locale::current(), lang);
    // Compared with the catalogue file and not with UiText::t(), which would agree with the screen
    // even if both were still in the old language.
    EXPECT_EQ(hud()->sheet()->title(), catalogue_text(lang, "ui.settings"))
        << "the sheet is retitled in the new language";
    EXPECT_TRUE(shows(panel, catalogue_text(lang, "settings.text_size"))) << "and rebuilt";
    for (const char* key : {"ui.build", "ui.orders", "ui.inventory", "exp.button"}) {
        const QString want = catalogue_text(lang, key);
        // A key with no translation comes back empty. Stopping here names the key, where an empty
        // caption could otherwise pass as a match.
        ASSERT_FALSE(want.isEmpty()) << key;
        EXPECT_EQ(hud()->bottom_button(key)->caption_label()->text(), want) << key;
    }

    // The panel itself outlives the language change, but its content was rebuilt, so the rows are
    // searched for again and not taken from before.
    ASSERT_TRUE(press(find(find(panel, "TextSize"), "Tab_large")));
    run(0.2);
    EXPECT_EQ(theme->default_font_size, std::lround(base_px * 1.2));
    EXPECT_EQ(caption->get_theme_font_size(), std::lround(caption_px * 1.2))
        << "an open widget's text grows at once";
    ASSERT_TRUE(press(find(find(panel, "ColourBlind"), "Tab_on")));
    run(0.2);
    EXPECT_TRUE(UserPrefs::cb_marks);
    cancel_key();
    run(0.4);
    EXPECT_FALSE(hud()->modal()) << "the cancel key closes the sheet";
}

namespace {

// Plays whole sessions out of the legs above. The legs share state through the fixture, `planted`
// and `workbench_uid`, so their order matters: harvest after planting, planks after the workbench.
// Each leg runs inside ASSERT_NO_FATAL_FAILURE because a failed ASSERT only leaves the leg itself,
// and the test would otherwise play on from a broken state.
class MainRoad : public RoadTest {
  protected:
    // The island's progress as both sides keep it; the clocks' bookkeeping (the last tick,
    // energy regrowing) is left out.
    static Json progress(const Json& d) {
        // A key that one side lacks becomes null there, so it shows up as a difference and isn't
        // silently dropped from the comparison.
        Json out = Json::object();
        for (const char* key :
             {"coins", "xp", "level", "inventory", "buildings", "orders", "dock", "height"})
            out[key] = d.contains(key) ? d[key] : Json();
        return out;
    }

    // The tour's card of a step: its counter and its text, shown over the island.
    ::testing::AssertionResult tour_card(int step) {
        // Frames run during the wait and the tour may end in them. The QPointer then turns null,
        // and both the poll and the failure message test it before use.
        QPointer<Tutorial> tour = home()->tutorial();
        // The steps count from 0 and the card from 1: step 0 reads "1/6" and the last, step 5,
        // reads "6/6".
        const QString counter = QString("%1/6").arg(step + 1);
        const bool up = run_until(
            [&] { return tour && tour->shown() && tour->counter()->text() == counter; }, 5);
        if (!up) {
            return ::testing::AssertionFailure()
                   << "card " << counter << " not shown; the card says "
                   << (tour ? tour->counter()->text() : QString("nothing"));
        }
        if (tour->text_label()->text() != UiText::t(Tutorial::STEPS[size_t(step)].key))
            return ::testing::AssertionFailure() << "card " << counter << " has another text";
        return ::testing::AssertionSuccess();
    }

    // What an order still wants that the island does not hold.
    Amounts lacking(const OrderSlot& order) {
        // An order for 5 wheat with 3 in store gives 2 wheat. Items held in full are left out, so
        // an empty result means the order can be filled now.
        Amounts out;
        for (const auto& [item, n] : order.items)
            if (count(item) < n) out.set(item, n - count(item));
        return out;
    }
    // The player fills an order before `by` on the session clock, by taps alone: the order
    // that lacks the fewest units, the nearest ready node that drops what it lacks, wheat
    // planted and harvested on the farm plots; then the order board's Deliver.
    void fill_an_order(int64_t by) {
        // Each turn does one thing, deliver, farm or gather, and then looks at the island afresh,
        // since every action and every second changes what is lacking or ready. The target order
        // may therefore change from turn to turn. The deadline is checked only between turns, so
        // one begun just before it is still played to its end.
        while (game()->now() < by) {
            int target = -1;
            int64_t fewest = 0;
            for (size_t i = 0; i < island().orders.size(); ++i) {
                const OrderSlot& o = island().orders[i];
                if (!o.active) continue;
                int64_t units = 0;
                for (const auto& [item, n] : lacking(o))
                    units += n;
                // The first active order is taken whatever it lacks; later ones must lack strictly
                // less. If the slots lack 3, 2 and 2 units, the second is chosen and the third,
                // being equal, doesn't replace it.
                if (target < 0 || units < fewest) {
                    target = int(i);
                    fewest = units;
                }
            }
            ASSERT_GE(target, 0) << "no order on the board";
            // Nothing lacking: the order is delivered from the board and the helper is done. This
            // is the only way out that counts as success.
            if (fewest == 0) {
                ASSERT_TRUE(press(hud()->bottom_button("ui.orders")));
                auto* panel = sheet_panel<OrdersPanel>();
                ASSERT_TRUE(panel);
                const int64_t coins = island().coins;
                ASSERT_TRUE(press(find<Button>(find(panel, QString("Slot%1").arg(target)), "Deliver")));
                EXPECT_GT(island().coins, coins);
                EXPECT_FALSE(island().orders.at(size_t(target)).active);
                cancel_key();
                run(0.4);
                ASSERT_TRUE(dismiss_dialogs());
                return;
            }
            const Amounts need = lacking(island().orders[size_t(target)]);
            ASSERT_NO_FATAL_FAILURE(farm_for(need));
            // A plot was worked on this turn. Wheat just planted needs time, so the loop starts
            // over and fills the wait with whatever is useful then.
            if (farmed) continue;
            // Fishing spots stand on water: every node of the open regions counts.
            Cell node{-1, -1};
            double best = 1e18;
            const Cell at = view()->player ? view()->player->cell() : Cell{25, 25};
            for (const auto& [index, n] : island().nodes) {
                const Cell c = island().cell_of(index);
                const NodeRow* row = defs().node(n.k);
                // Skips kinds the game data doesn't know, locked regions and nodes still
                // regrowing; a tap on any of these would offer no gathering.
                if (!row || !island().is_unlocked(c.x, c.y) || !Sim::node_ready(&n, game()->now()))
                    continue;
                // One wanted item among the node's possible drops is enough. The distance is
                // measured from the avatar, not from the island's start as in nearest(), to keep
                // the walks short.
                const bool useful =
                    std::any_of(row->drops.begin(), row->drops.end(),
                                [&](const DropRow& d) { return need.get(d.item) > 0; });
                const double d = std::hypot(c.x - at.x, c.y - at.y);
                if (useful && d < best) {
                    best = d;
                    node = c;
                }
            }
            if (node.x < 0) {
                // Nothing useful is ready, so a second passes and the search is repeated. The
                // deadline of the outer loop ends this if nothing ever grows back.
                run(1.0);  // everything regrows
                continue;
            }
            tap_object(node);
            run(0.4);
            ASSERT_TRUE(hud()->bubble()->is_visible());
            ASSERT_TRUE(press(bubble_action(UiText::t("act.gather"))));
            // The node running out is the sign that the work is done, whatever it gave. What was
            // gained is counted on the next turn.
            ASSERT_TRUE(run_until([&] {
                return !Sim::node_ready(island().node_at(node.x, node.y), game()->now());
            })) << "the avatar gathered";
            ASSERT_TRUE(dismiss_dialogs());
        }
        // Reached only when the time is up. The message turns the deadline into minutes since the
        // island was created: 300 seconds reads as minute 5.
        FAIL() << "no order filled by the game's minute " << (by - island().created_at) / 60;
    }
    // Tells fill_an_order() whether farm_for() did anything. It is a member and not a return value
    // because ASSERT macros work only in functions that return void.
    bool farmed = false;
    // Wheat the order wants: a ripe plot harvested, else a free one planted.
    void farm_for(const Amounts& need) {
        farmed = false;
        if (need.get("wheat") <= 0) return;
        // Ripe plots go first, as they bring wheat at once and free the plot. Either loop returns
        // after its first plot, so the walk over the buildings never goes on after frames have
        // run.
        for (const auto& [uid, b] : island().buildings) {
            if (b.def != "farm_plot" || !b.crop || b.crop->ready_at > game()->now()) continue;
            const Cell plot{b.x, b.y};
            tap_object(plot);
            run(0.4);
            ASSERT_TRUE(press(bubble_action(UiText::t("farm.harvest"))));
            ASSERT_TRUE(run_until([&] { return !island().building(uid)->crop; }));
            ASSERT_TRUE(dismiss_dialogs());
            farmed = true;
            return;
        }
        // Planting spends one wheat. With none in store there is no seed, `farmed` stays false and
        // the caller looks for a node instead.
        if (count("wheat") == 0) return;
        for (const auto& [uid, b] : island().buildings) {
            if (b.def != "farm_plot" || b.crop) continue;
            const Cell plot{b.x, b.y};
            tap_object(plot);
            run(0.4);
            ASSERT_TRUE(press(bubble_action(UiText::name_of("wheat"))));
            ASSERT_TRUE(run_until([&] { return island().building(uid)->crop.has_value(); }));
            ASSERT_TRUE(dismiss_dialogs());
            farmed = true;
            return;
        }
    }

    // A berry sold while the server is away: applied here, waiting to be sent.
    void sell_from_inventory_unsent() {
        const int64_t berries = count("berry");
        ASSERT_TRUE(press(hud()->bottom_button("ui.inventory")));
        auto* panel = sheet_panel<InventoryPanel>();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(press(find(panel, "Tab_pantry")));
        ASSERT_TRUE(press(find(panel, "Tile_berry")));
        run(0.2);
        ASSERT_TRUE(press(find<Button>(find(panel, "Detail"), "SellOne")));
        EXPECT_EQ(count("berry"), berries - 1);
        // The sale is already in the island but the session still has something to send, so it
        // isn't idle. That is why this leg doesn't call settled() as sell_from_inventory() does:
        // with the server gone it couldn't come to rest.
        EXPECT_FALSE(game()->is_idle());
        cancel_key();
        run(0.4);
    }

    // The order counts of the board as shown.
    QStringList order_counts() {
        QStringList out;
        if (!press(hud()->bottom_button("ui.orders"))) return out;
        auto* panel = sheet_panel<OrdersPanel>();
        for (const QString slot : {"Slot0", "Slot1"}) {
            Control* chip = find(find(find(panel, slot), "Wanted"), "Count");
            auto* text = chip ? find<Label>(chip, "Text") : nullptr;
            out << (text ? text->text() : QString("<none>"));
        }
        cancel_key();
        run(0.4);
        return out;
    }
};

}  // namespace

TEST_F(MainRoad, OfflineGatherFarmWorkbenchAndPlanks) {
    prepare_offline("road");
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    EXPECT_FALSE(game()->online);
    ASSERT_NO_FATAL_FAILURE(gather_tree());
    ASSERT_NO_FATAL_FAILURE(plant_wheat());
    ASSERT_NO_FATAL_FAILURE(harvest_wheat());
    ASSERT_NO_FATAL_FAILURE(build_workbench());
    ASSERT_NO_FATAL_FAILURE(make_and_collect_planks());

    // Taken while the game still runs; stop() ends it, and only the file is left to compare with.
    const Json local = island().to_dict();
    stop();
    EXPECT_EQ(progress(read_user_file("island.json")), progress(local))
        << "the local save holds the road";
}

// The three legs don't build on each other, but the prepared island must suit them all: a first
// order that can be filled, at least two berries and exactly one lot on the dock.
TEST_F(MainRoad, OfflineOrderSaleAndDockLot) {
    prepare_offline("road");
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    ASSERT_NO_FATAL_FAILURE(deliver_order());
    ASSERT_NO_FATAL_FAILURE(sell_from_inventory());
    ASSERT_NO_FATAL_FAILURE(collect_dock_lot());

    const Json local = island().to_dict();
    stop();
    EXPECT_EQ(progress(read_user_file("island.json")), progress(local));
}

// A depleted rock says when it grows back at every tap on it, not only the first, with the
// time left at that moment.
TEST_F(MainRoad, ADepletedRockSaysWhenItGrowsBackAtEveryTap) {
    prepare_offline("road");
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    const Cell rock = nearest([&](Cell c) {
        const ResourceNode* n = island().node_at(c.x, c.y);
        return n && n->k == "rock" && Sim::node_ready(n, game()->now());
    });
    ASSERT_GE(rock.x, 0);
    tap_object(rock);
    run(0.4);
    ASSERT_TRUE(hud()->bubble()->is_visible());
    ASSERT_TRUE(press(bubble_action(UiText::t("act.gather"))));
    ASSERT_TRUE(run_until([&] {
        return !Sim::node_ready(island().node_at(rock.x, rock.y), game()->now());
    })) << "the avatar broke the rock";
    ASSERT_TRUE(dismiss_dialogs());
    // The waits add up: the taps come right away, then some 20 s later, then a further 75 s on,
    // about 95 s after the rock broke. The rock must take longer than that to grow back, which the
    // check on `left` below makes sure of.
    for (const double later : {0.0, 20.0, 75.0}) {
        SCOPED_TRACE(QString("%1 s on").arg(later).toStdString());
        // The condition is never true, so this simply lets the full time pass.
        wait_until([] { return false; }, later);
        tap_object(rock);
        run(0.4);
        ASSERT_TRUE(hud()->bubble()->is_visible());
        EXPECT_EQ(hud()->bubble_cell(), rock);
        // Worked out after the bubble is up, from the moment the rock is ready again. With that at
        // 1000 and the clock at 940 the bubble must speak of 60 seconds; a text kept from an
        // earlier tap would show more.
        const int64_t left = island().node_at(rock.x, rock.y)->r - game()->now();
        ASSERT_GT(left, 0);
        EXPECT_TRUE(shows(hud()->bubble(),
                          Locale::format(UiText::t("node.regrow"), {UiText::fmt_time(left)})))
            << texts(hud()->bubble()).join(" | ").toStdString();
        // Closed again, so that the next round's tap has to open the bubble anew with a fresh
        // time.
        cancel_key();
        run(0.3);
    }
}

TEST_F(MainRoad, OfflineTerraform) {
    prepare_offline("terrain");
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    // Starts from another prepared island than the other legs, since terraform_cell() needs the
    // level that unlocks the tool.
    ASSERT_NO_FATAL_FAILURE(terraform_cell());
}

TEST_F(MainRoad, SettingsApplyAtOnceAndSurviveARestart) {
    prepare_offline("road");
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    const int base_px = Hud::THEME()->default_font_size;
    // The first order is covered and the second has nothing of what it wants. With the marks on,
    // the same counts carry "+" and "!", so the difference can be read without the colours.
    EXPECT_EQ(order_counts(), (QStringList{"3/3", "0/5"}));

    ASSERT_NO_FATAL_FAILURE(switch_settings("es"));
    EXPECT_EQ(order_counts(), (QStringList{"+ 3/3", "! 0/5"})) << "the colour-blind marks";
    const Json saved = read_user_file("settings.json");
    EXPECT_EQ(saved.value("lang", ""), "es");
    EXPECT_EQ(saved.value("text_large", false), true);
    EXPECT_EQ(saved.value("cb_marks", false), true);

    // The next start reads them back.
    stop();
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    EXPECT_EQ(Locale::current(), "es");
    EXPECT_EQ(hud()->bottom_button("ui.build")->caption_label()->text(),
              catalogue_text("es", "ui.build"));
    // Measured against the size before any change, so the factor must have been applied just once
    // over both starts: 16 gives 19, while scaling the 19 again would give 23.
    EXPECT_EQ(Hud::THEME()->default_font_size, std::lround(base_px * 1.2));
    EXPECT_EQ(order_counts(), (QStringList{"+ 3/3", "! 0/5"}));
}

TEST_F(MainRoad, TheFirstRunTourFromItsFirstCardToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(prepare_offline("road", /*tour_done=*/false));
    start();
    ASSERT_NO_FATAL_FAILURE(enter_home());
    Tutorial* tour = home()->tutorial();
    ASSERT_TRUE(tour) << "a newcomer's first start shows the tour";
    auto card = [&](int step) { return tour_card(step); };

    ASSERT_TRUE(card(0));
    // The cell comes from the tour and is checked against the tour's own search on the same
    // island; then exactly that tree is gathered, as the player would do.
    const Cell tree = tour->target_cell();
    EXPECT_EQ(tree, Tutorial::find_tree(island(), game()->now()));
    ASSERT_NO_FATAL_FAILURE(gather_tree(tree));
    ASSERT_TRUE(card(1));
    const Cell plot = tour->target_cell();
    EXPECT_EQ(plot, Tutorial::find_free_plot(island(), game()->now()));
    ASSERT_NO_FATAL_FAILURE(plant_wheat(plot));

    ASSERT_TRUE(card(2));
    ASSERT_TRUE(press(hud()->bottom_button("ui.inventory")));
    run(0.4);
    EXPECT_FALSE(tour->shown()) << "the card hides while a sheet is up";
    // Opening the sheet is what completes the step; closing it only lets the next card appear, as
    // no card is shown while a sheet is up.
    cancel_key();
    ASSERT_TRUE(card(3));
    run(0.4);  // the sheet slides away
    ASSERT_TRUE(press(hud()->bottom_button("ui.orders")));
    run(0.4);
    cancel_key();
    ASSERT_TRUE(card(4));
    run(0.4);
    ASSERT_NO_FATAL_FAILURE(build_workbench());
    ASSERT_TRUE(card(5));
    EXPECT_EQ(tour->next_button()->text(), UiText::t("tut.done"));

    ASSERT_TRUE(press(hud()->bottom_button("exp.button")));
    run(0.4);
    EXPECT_FALSE(home()->tutorial()) << "opening the lobby ends the tour";
    // The file must hold this note and nothing else. It is what keeps the tour from showing on the
    // next start.
    EXPECT_EQ(read_user_file("tutorial.json"), (Json{{"done", true}}));
    cancel_key();
    run(0.4);

    // The settings replay it from its first card, the tree the avatar gathered having
    // regrown or another standing.
    ASSERT_TRUE(press(hud()->_top->gear_btn));
    auto* settings = sheet_panel<SettingsPanel>();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(press(find(settings, "TutorialButton")));
    run(0.4);
    EXPECT_FALSE(hud()->modal()) << "the settings sheet makes way for the tour";
    // Fetched again, because the earlier tour has ended and its pointer must not be used any more.
    // This one is forced: it runs although the note in the user folder says the tour is done.
    tour = home()->tutorial();
    ASSERT_TRUE(tour);
    EXPECT_TRUE(tour->forced());
    ASSERT_TRUE(card(0));
}

// Newcomers on fresh islands of two other seeds: the tour from its first card to its last,
// played by taps on what they see (a tree's leaves, not its base), its card leaving in sight
// what it points at, and then their first order filled within the game's first minutes.
TEST_F(MainRoad, NewcomersOnFreshIslandsTakeTheTourAndFillTheirFirstOrder) {
    constexpr int64_t FEW_MINUTES = 5 * 60;
    for (const int64_t seed : {11, 23}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each round has to begin as a first start: a saved island would be loaded in place of a
        // new one from the seed, and a finished tour's note would keep the tour away. The settings
        // are written too, so the language is the same for both seeds.
        QFile::remove(user_file("island.json"));
        QFile::remove(user_file("tutorial.json"));
        write_user_file("settings.json", Json{{"lang", "en"}});
        start({"--offline", QString("--seed=%1").arg(seed)});
        ASSERT_NO_FATAL_FAILURE(enter_home());
        // The time limit counts from the island's creation and so includes the whole tour. With 5
        // * 60 seconds, an island born at 1000 must have its first order filled by 1300.
        const int64_t born = island().created_at;
        Tutorial* tour = home()->tutorial();
        ASSERT_TRUE(tour) << "a fresh island shows the tour";

        ASSERT_TRUE(tour_card(0));
        EXPECT_TRUE(tour_leaves_in_sight());
        // The target is asked for when it is needed, after tour_card() has seen the new card, so
        // it belongs to the step on show.
        ASSERT_NO_FATAL_FAILURE(gather_tree(tour->target_cell()));
        ASSERT_TRUE(tour_card(1));
        EXPECT_TRUE(tour_leaves_in_sight());
        ASSERT_NO_FATAL_FAILURE(plant_wheat(tour->target_cell()));
        ASSERT_TRUE(tour_card(2));
        EXPECT_TRUE(tour_leaves_in_sight());
        ASSERT_TRUE(press(hud()->bottom_button("ui.inventory")));
        run(0.4);
        cancel_key();
        ASSERT_TRUE(tour_card(3));
        EXPECT_TRUE(tour_leaves_in_sight());
        run(0.4);
        ASSERT_TRUE(press(hud()->bottom_button("ui.orders")));
        run(0.4);
        cancel_key();
        ASSERT_TRUE(tour_card(4));
        EXPECT_TRUE(tour_leaves_in_sight());
        run(0.4);
        ASSERT_NO_FATAL_FAILURE(build_workbench());
        ASSERT_TRUE(tour_card(5));
        EXPECT_TRUE(tour_leaves_in_sight());
        ASSERT_TRUE(press(hud()->bottom_button("exp.button")));
        run(0.4);
        EXPECT_FALSE(home()->tutorial()) << "the lobby ends the tour";
        cancel_key();
        run(0.4);

        ASSERT_NO_FATAL_FAILURE(fill_an_order(born + FEW_MINUTES));
        // Writes the time taken into the test report under a name of its own for each seed; it is
        // a record and not a check.
        RecordProperty("first_order_seconds_seed_" + std::to_string(seed),
                       std::to_string(game()->now() - born));
        stop();
    }
}

TEST_F(MainRoad, OnlineAgainstTheDevServer) {
    ASSERT_NO_FATAL_FAILURE(prepare_online("road"));
    start(server_args());
    ASSERT_NO_FATAL_FAILURE(enter_home());
    ASSERT_TRUE(game()->online);
    QStringList refused;
    // A refusal doesn't stop the legs by itself, so each one is noted as action and error and the
    // whole list is printed at the end.
    QObject::connect(game(), &Game::action_failed, game(),
                     [&](const Json& action, const QString& err) {
                         refused << QString::fromStdString(action.value("t", "")) + ":" + err;
                     });
    // Every answer carries the server's whole second, read a moment before the game reads its
    // own: the session clock must never step back for it (a finished slot would turn
    // unfinished and its Collect go away under the finger).
    int64_t latest = game()->now(), stepped_back = 0;
    QObject::connect(game(), &Game::state_changed, game(), [&] {
        const int64_t t = game()->now();
        // `latest` only ever rises, so a step back is measured from the highest time seen. After
        // 105, a reading of 103 gives 2; a following 104 gives 1 and leaves the 2 standing as the
        // largest.
        if (t < latest) stepped_back = std::max(stepped_back, latest - t);
        latest = std::max(latest, t);
    });
    ASSERT_NO_FATAL_FAILURE(gather_tree());
    ASSERT_NO_FATAL_FAILURE(plant_wheat());
    ASSERT_NO_FATAL_FAILURE(harvest_wheat());
    ASSERT_NO_FATAL_FAILURE(build_workbench());
    ASSERT_NO_FATAL_FAILURE(make_and_collect_planks());
    ASSERT_NO_FATAL_FAILURE(deliver_order());
    ASSERT_NO_FATAL_FAILURE(sell_from_inventory());
    ASSERT_NO_FATAL_FAILURE(collect_dock_lot());
    // Every action must have been answered before the two islands are compared, or the server's
    // copy could still lack the last one.
    ASSERT_TRUE(settled());

    EXPECT_TRUE(refused.isEmpty()) << "the server refused " << refused.join(", ");
    EXPECT_EQ(stepped_back, 0) << "the session clock stepped back";
    // The server's stored island holds the same progress as the screen showed.
    const Json stored = server_island();
    EXPECT_EQ(progress(stored), progress(island().to_dict()));
    // The stored island is also loaded as a real state, which shows that it can be read back and
    // lets the last legs' results be checked by name.
    const auto s = IslandState::from_dict(stored, game_data().get());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->dock.empty());
    EXPECT_FALSE(s->orders.at(0).active);
    const Building* wb = s->building(workbench_uid);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->def, "workbench");
    EXPECT_TRUE(wb->queue.empty());
    EXPECT_GE(Sim::count(*s, "plank"), 1);
    stop();
    // Checked after stop(), so a save written on the way out would be caught as well.
    EXPECT_FALSE(QFile::exists(user_file("island.json"))) << "online: no local save";
}

// The server stops: the dot and its card say so within seconds, and what the player does
// waits. It starts again having forgotten the player: the island they played is kept in the
// user folder and a dialog says where, before the server's new island shows.
TEST_F(MainRoad, OnlineTheDotTellsTheTruthAndAForgetfulServerLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(prepare_online("road"));
    start(server_args());
    ASSERT_NO_FATAL_FAILURE(enter_home());
    NetDot* dot = hud()->_top->net_btn;
    ASSERT_TRUE(dot->online());
    ASSERT_NO_FATAL_FAILURE(gather_tree());
    // Read after the gathering has settled and before the server goes. They are what the file set
    // aside must still hold in the end.
    const int64_t xp = island().xp;
    const int64_t wood = count("wood");

    // Kept before the server object goes, because the new one has to listen on the same port for
    // the running game to find it.
    const uint16_t port = server->port();
    server.reset();
    ASSERT_TRUE(wait_until([&] { return !dot->online(); }, Game::PROBE_SECONDS + 5))
        << "the dot follows the server within seconds";
    ASSERT_TRUE(press(dot));
    run(0.4);
    ASSERT_TRUE(hud()->card());
    EXPECT_TRUE(shows(hud()->card(), UiText::t("net.unreachable")));
    EXPECT_TRUE(shows(hud()->card(), UiText::t("net.info_unreachable")));
    ASSERT_TRUE(dismiss_dialogs());
    ASSERT_NO_FATAL_FAILURE(sell_from_inventory_unsent());

    // Back on the same address, empty and a while later.
    devtest::DevServer::Config again;
    again.args = {"--port=" + std::to_string(port)};
    server = std::make_unique<devtest::DevServer>(again);
    ASSERT_TRUE(server->ok());
    // The new server's clock is set 100 s ahead and the test's own is moved by the same amount, so
    // the two agree from here on.
    ASSERT_TRUE(server->set_clock(clock + 100, true));
    clock += 100;
    ASSERT_TRUE(wait_until([&] { return hud()->card() != nullptr; }, 30)) << "a dialog says so";
    run(0.4);
    EXPECT_TRUE(shows(hud()->card(), UiText::t("sync.aside_title")));
    const QStringList kept =
        QDir(user.path()).entryList({QString(Game::KEPT_PREFIX) + "*.json"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(shows(hud()->card(), kept[0])) << "it names the file";
    // Read back with the game's own loader, so the file is shown to be a usable save and not
    // merely present.
    const std::optional<IslandState> played =
        Game::load_save(user_file(kept[0]), game()->defs.get());
    ASSERT_TRUE(played);
    EXPECT_EQ(played->xp, xp);
    EXPECT_EQ(Sim::count(*played, "wood"), wood);
    EXPECT_LT(Sim::count(*played, "berry"), 3) << "with the sale the server never saw";
    ASSERT_TRUE(dismiss_dialogs());
    EXPECT_TRUE(dot->online());
    // gather_tree() made sure that the played island had gained XP, so 0 can only be the new one.
    // The old progress lives on in the kept file alone.
    EXPECT_EQ(island().xp, 0) << "the server's new island";
}
