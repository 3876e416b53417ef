// The HUD frame: where a tap goes, the sheet, card and dialog protocol, the cancel chain, the
// bottom buttons and the reports to the portal service.

#include <QTest>

#include "home_fixture.hpp"
#include "ui/build_menu.hpp"
#include "ui/cell_popup.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/orders_panel.hpp"
#include "ui/production_panel.hpp"
#include "ui/region_panel.hpp"
#include "ui/top_bar.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// The tests drive the HUD by taps, keys, direct calls and signals, and check which layer then
// holds the screen: the bubble, a bottom sheet, a card or terrain mode. A sheet or card stops
// being the HUD's as soon as it starts to close, while its panel stays visible until it has slid
// away. Tests therefore check the HUD's pointers at once, but call settle() before they look at a
// closed panel or at the next queued dialog. The fixture further down starts without a HUD,
// because the state it needs must exist before the HUD is made.
class HudFrame : public HomeTest {
  protected:
    // The kinds reported by panel_opened, in order. Nothing clears the list during a test, so each
    // comparison covers all openings so far.
    QStringList opened;
    void SetUp() override {
        HomeTest::SetUp();
        // The HUD is also the context object, so the connection ends with it and the lambda cannot
        // outlive it.
        QObject::connect(hud, &Hud::panel_opened, hud, [this](const QString& k) { opened << k; });
    }
    // A closed sheet or card has slid away and let go of its panel.
    void settle() { run(0.5); }
    QString shown_sheet() { return hud->sheet() ? hud->sheet()->title() : QString(); }
};

}  // namespace

TEST_F(HudFrame, TapsGoWhereTheirCellSays) {
    // Each building is added before the next cell is asked for, so that the search finds that land
    // taken.
    const Cell bench = free_cell(2, 2);
    add("workbench", bench);
    const Cell paused = free_cell(2, 2);
    island().buildings[add("workbench", paused, clock + 100)].pause = 80;
    const Cell site = free_cell(2, 2);
    add("mill", site, clock + 100);
    const Cell hurt = free_cell(2, 2);
    island().buildings[add("workbench", hurt)].damaged_at = clock - 5;
    const Cell plot = free_cell();
    add("farm_plot", plot);
    const Cell tree = node_cell("tree");
    const Cell empty = free_cell();
    const Cell locked = locked_land();
    ASSERT_TRUE(tree.x >= 0 && empty.x >= 0 && locked.x >= 0);
    changed();

    // Each case checks all three surfaces, so opening the right one together with another fails as
    // well.
    enum Goes { Nothing, Bubble, Production, Region };
    struct Case {
        const char* what;
        Cell cell;
        Goes goes;
    };
    // The first row taps the far corner of a 2 by 2 building, which must count as the building
    // itself. The four workbench and mill rows show that only a finished, running and undamaged
    // one opens production.
    const Case cases[] = {
        {"finished workbench", {bench.x + 1, bench.y + 1}, Production},
        {"paused workbench", paused, Bubble},
        {"unfinished mill", site, Bubble},
        {"damaged workbench", hurt, Bubble},
        {"farm plot", plot, Bubble},
        {"tree", tree, Bubble},
        {"empty land", empty, Nothing},
        {"locked land", locked, Region},
        {"off the island", {-3, 2}, Nothing},
    };
    for (const Case& c : cases) {
        hud->show_for_cell(c.cell, {200, 200});
        frame();
        EXPECT_EQ(hud->bubble()->is_visible(), c.goes == Bubble) << c.what;
        EXPECT_EQ(hud->sheet() != nullptr, c.goes == Production) << c.what;
        EXPECT_EQ(hud->card() != nullptr, c.goes == Region) << c.what;
        // The press point is kept even where nothing opens, because gains without a cell fly from
        // it.
        EXPECT_EQ(hud->last_press(), QPointF(200, 200)) << c.what;
        // Sheet and card are separate layers, so both are closed, and they need time to go before
        // the next case looks at the screen.
        hud->close_modal();
        hud->_close_card();
        settle();
    }
    // Production is the only entry: neither the bubble nor the region card is reported through
    // this signal.
    EXPECT_EQ(opened, QStringList{"production"});

    // A flooded cell opens the bubble, unless its land is locked: then the region card.
    island().flood.active = true;
    island().flood.cells = {island().idx(empty.x, empty.y), island().idx(locked.x, locked.y)};
    std::sort(island().flood.cells.begin(), island().flood.cells.end());
    hud->show_for_cell(empty, {});
    EXPECT_TRUE(hud->bubble()->is_visible());
    EXPECT_EQ(hud->bubble()->current_case(), CellPopup::Case::Flooded);
    hud->show_for_cell(locked, {});
    // The bubble opened for the flooded cell gives way to the region card.
    EXPECT_FALSE(hud->bubble()->is_visible());
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->content, hud->region_panel());

    // Under a card only the bubble closes.
    hud->show_for_cell(tree, {});
    EXPECT_FALSE(hud->bubble()->is_visible());
}

TEST_F(HudFrame, OpeningTheOpenSheetAgainChangesNothing) {
    RoundButton* bag = hud->bottom_button("ui.inventory");
    tap(bag);
    frame();
    BottomSheet* first = hud->sheet();
    ASSERT_TRUE(first);
    // A second request for the panel already shown must keep the same sheet object and report
    // nothing, so the list still holds one entry.
    hud->open_inventory();
    EXPECT_EQ(hud->sheet(), first);
    EXPECT_EQ(opened, QStringList{"inventory"});

    // Another panel replaces it at once; the old sheet slides away meanwhile. (The sheet's
    // backdrop covers the buttons: the tutorial and the harness open it this way.)
    hud->open_orders();
    frame();
    EXPECT_EQ(opened, (QStringList{"inventory", "orders"}));
    // Read before settle(), while the replaced sheet still exists.
    EXPECT_TRUE(first->is_closing());
    EXPECT_EQ(hud->modal(), hud->orders_panel());
    settle();
    EXPECT_FALSE(hud->inventory_panel()->is_visible());
    EXPECT_TRUE(hud->orders_panel()->is_visible());
}

TEST_F(HudFrame, AListenerOpeningAnotherPanelWins) {
    bool once = true;
    QObject::connect(hud, &Hud::panel_opened, hud, [&](const QString& kind) {
        if (kind == "orders" && once) {
            once = false;
            // This runs inside open_orders(), which has announced its panel but not yet shown a
            // sheet. On return, open_orders() has to notice that another panel took over and give
            // up its own.
            hud->open_inventory("barn");
        }
    });
    hud->open_orders();
    frame();
    EXPECT_EQ(opened, (QStringList{"orders", "inventory"}));
    EXPECT_EQ(hud->modal(), hud->inventory_panel());
    EXPECT_EQ(hud->inventory_panel()->_tab, "barn");
    // One sheet in the tree means that none was made for the orders, not even one that is closing.
    EXPECT_EQ(all_of<BottomSheet>(hud).size(), 1u) << "the orders sheet never opened";
    EXPECT_FALSE(hud->orders_panel()->is_visible());
}

TEST_F(HudFrame, ASheetThatStartsClosingIsNoLongerTheHudsAndItsPanelClosesAtTheEnd) {
    hud->open_orders();
    frame();
    EXPECT_TRUE(hud->blocks_world_input());
    hud->sheet()->close();  // its own close button, a backdrop tap or a drag
    // The island takes input again from the start of the slide, not from its end.
    EXPECT_FALSE(hud->blocks_world_input());
    EXPECT_FALSE(hud->sheet());
    EXPECT_TRUE(hud->orders_panel()->is_visible()) << "still sliding away";
    settle();
    EXPECT_FALSE(hud->orders_panel()->is_visible());

    // Opened again while sliding away: it stays open.
    hud->open_orders();
    frame();
    hud->sheet()->close();
    // No time passes between closing and reopening, so the old sheet is still sliding with the
    // same panel. When that slide ends it must not hide the panel, which belongs to the new sheet
    // by then.
    hud->open_orders();
    settle();
    EXPECT_TRUE(hud->orders_panel()->is_visible());
    EXPECT_EQ(hud->modal(), hud->orders_panel());
}

TEST_F(HudFrame, DialogsShowOneAfterAnother) {
    // Both events arrive in one batch: the first dialog shows and the second is queued.
    emit game()->events_emitted(
        Json::array({Json{{"t", "level_up"}, {"level", 2}, {"rewards", Json::object()}},
                     Json{{"t", "storm_hit"}, {"prepared", true}}}));
    frame();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), "Level 2!");
    EXPECT_EQ(hud->queued_dialogs(), 1);
    EXPECT_TRUE(hud->blocks_world_input());
    // A backdrop tap does not close a dialog; the cancel action does.
    tap(QPointF(20, 360));
    frame();
    EXPECT_FALSE(hud->card()->is_closing());
    escape();
    // The pointer is empty although the card is still on its way out, and that gap is why the next
    // dialog has to wait.
    EXPECT_FALSE(hud->card());
    EXPECT_EQ(hud->queued_dialogs(), 1) << "the next waits until the first has closed";
    settle();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), UiText::t("dlg.storm_hit"));

    // Its OK button asks to close.
    Button* ok = nullptr;
    for (Button* b : all_of<Button>(hud->card()))
        if (b->text() == UiText::t("ui.ok")) ok = b;
    ASSERT_TRUE(ok);
    tap(ok);
    // As with the cancel action, the card stops being the HUD's at once.
    EXPECT_FALSE(hud->card());
    settle();
    EXPECT_EQ(hud->queued_dialogs(), 0);
}

TEST_F(HudFrame, ADialogWaitsForTheRegionCard) {
    hud->show_for_cell(locked_land(), {});
    frame();
    ASSERT_TRUE(hud->card());
    EXPECT_TRUE(hud->card()->dismissable);
    // A dialog does not push the region card aside; it joins the queue and the card keeps its
    // content.
    hud->_show_net_info();
    EXPECT_EQ(hud->queued_dialogs(), 1);
    EXPECT_EQ(hud->card()->content, hud->region_panel());
    // A backdrop tap closes the region card; the dialog follows once it has gone.
    run(0.4);
    // This point at the left edge is beside the card, so the tap lands on the backdrop.
    tap(QPointF(20, 360));
    frame();
    EXPECT_FALSE(hud->card());
    settle();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->content, hud->dialog_panel());
    EXPECT_FALSE(hud->region_panel()->is_visible());
}

TEST_F(HudFrame, TheCancelChain) {
    // True when nobody handled the key, which leaves the cancel action to whatever comes after the
    // HUD.
    bool passed = false;
    auto cancel = [&] {
        InputEvent ev = InputEvent::key_event(Qt::Key_Escape, true);
        tree().root()->push_input(ev);
        passed = !ev.is_handled();
        frame();
    };
    // Nothing open: the action passes on.
    cancel();
    EXPECT_TRUE(passed);

    island().level = 10;
    hud->show_for_cell(node_cell("tree"), {});
    hud->open_orders();
    hud->enter_terrain();
    hud->open_orders();  // the top bar stays usable in terrain mode
    // The sheet was opened again after entering terrain mode, so with this dialog on top a card, a
    // sheet and terrain mode are all open at once.
    hud->_show_net_info();
    frame();
    ASSERT_TRUE(hud->card() && hud->sheet() && hud->terrain_on());
    // Each press undoes one layer, in a fixed order: the card, then terrain mode, then the sheet,
    // and later the bubble. Terrain mode goes before the sheet even though the sheet was opened
    // after it. The press that finds nothing left passes on.
    cancel();
    EXPECT_FALSE(passed);
    EXPECT_FALSE(hud->card());
    EXPECT_TRUE(hud->sheet()) << "the sheet is not closed by the same action";
    cancel();
    EXPECT_FALSE(hud->terrain_on());
    EXPECT_TRUE(hud->sheet());
    cancel();
    EXPECT_FALSE(hud->sheet());
    hud->show_for_cell(node_cell("tree"), {});
    cancel();
    EXPECT_FALSE(passed);
    EXPECT_FALSE(hud->bubble()->is_visible());
    cancel();
    EXPECT_TRUE(passed);
}

TEST_F(HudFrame, BottomButtonsFollowTheIsland) {
    RoundButton* dock = hud->bottom_button("dock.title");
    RoundButton* terr = hud->bottom_button("terr.button");
    RoundButton* orders = hud->bottom_button("ui.orders");
    EXPECT_FALSE(dock->is_visible());
    // The badge counts entries, not goods: 2 pearls and 1 cloth are two entries and show "2".
    island().dock = {DockEntry{"pearl", 2, clock + 999}, DockEntry{"cloth", 1, clock + 999}};
    island().level = 3;
    island().orders = {};
    OrderSlot o;
    o.active = true;
    o.items = Amounts{{"wood", 1}};
    // Both orders ask for one wood and only one is in stock, yet the badge shows 2. Each order is
    // judged against the whole inventory, and none reserves goods from another.
    island().orders = {o, o};
    island().inventory.set("wood", 1);
    changed();
    EXPECT_TRUE(dock->is_visible());
    EXPECT_EQ(dock->find_child_of<Badge>("Badge", false)->text(), "2");
    // At level 3 the button is locked and its badge names level 4, the level from which it works;
    // the second half of the test checks it there.
    EXPECT_EQ(terr->icon_name, "lock");
    EXPECT_EQ(terr->tone, "neutral");
    EXPECT_EQ(terr->find_child_of<Badge>("Badge", false)->text(),
              Locale::format(UiText::t("build.level"), {"4"}));
    EXPECT_EQ(orders->find_child_of<Badge>("Badge", false)->text(), "2");

    island().dock.clear();
    island().level = 4;
    island().inventory.erase("wood");
    changed();
    EXPECT_FALSE(dock->is_visible());
    EXPECT_EQ(terr->icon_name, "shovel");
    EXPECT_EQ(terr->tone, "success");
    // Without wood neither order can be filled, and a count of zero leaves the badge blank instead
    // of showing "0".
    EXPECT_EQ(orders->find_child_of<Badge>("Badge", false)->text(), "");
}

TEST_F(HudFrame, TheArcStandsAroundTheExpeditionButton) {
    run(0.1);
    RoundButton* sail = hud->bottom_button("exp.button");
    // Measured between the circles, because a button's whole rectangle also takes in its caption.
    const QPointF c = sail->circle_global_rect().center();
    const QRectF safe = hud->safe_box()->global_rect();
    EXPECT_NEAR(sail->global_rect().right(), safe.right(), 1);
    EXPECT_NEAR(sail->global_rect().bottom(), safe.bottom(), 1);
    struct Case {
        const char* key;
        double dx, dy;
    };
    // The inventory button sits on the diagonal: 176 / √2 is about 124.5 on each axis, which puts
    // it 176 from the centre like its two neighbours. Screen y grows downwards, so a negative dy
    // is above.
    const double d = 176 / std::sqrt(2.0);
    for (const Case& k :
         {Case{"ui.orders", -176, 0}, Case{"ui.inventory", -d, -d}, Case{"ui.build", 0, -176}}) {
        const QPointF b = hud->bottom_button(k.key)->circle_global_rect().center();
        EXPECT_NEAR(b.x() - c.x(), k.dx, 1) << k.key;
        EXPECT_NEAR(b.y() - c.y(), k.dy, 1) << k.key;
    }
}

// A phone held upright: the window's large minimum text makes captions wider than the gaps of
// the arc. Every caption stays on screen, under its own circle, off the other captions and off
// the other buttons' faces.
TEST_F(HudFrame, BottomCaptionsKeepApartInANarrowWindow) {
    // The languages give captions of different lengths, and each one is laid out anew in the
    // narrow window.
    for (const char* lang : {"en", "ru", "de"}) {
        SCOPED_TRACE(lang);
        Locale::set_language(lang);
        tree().root()->set_window_size(QSize(360, 780));
        run(0.3);
        // The visible size is in the units the buttons are laid out in, which need not be the
        // window's 360 pixels.
        const double screen_w = tree().root()->visible_size().width();
        std::vector<RoundButton*> all;
        for (const char* key : {"exp.button", "ui.orders", "ui.inventory", "ui.build",
                                "ui.friends", "terr.button"})
            all.push_back(hud->bottom_button(key));
        // The plate's rectangle is local to its button, so two opposite corners are converted to
        // compare plates of different buttons.
        auto plate = [](RoundButton* b) {
            return QRectF(b->to_screen(b->caption_plate_rect().topLeft()),
                          b->to_screen(b->caption_plate_rect().bottomRight()));
        };
        for (RoundButton* b : all) {
            // A button's name is its translation key, so the full text can be looked up from it.
            const QString key = b->name();
            // Cut only where no place holds it whole; the tip keeps the whole text.
            EXPECT_EQ(b->tooltip_text, UiText::t(key)) << key.toStdString();
            // A changed caption may only be empty or a true beginning of the full text followed by
            // the ellipsis character. chopped(1) takes that character off before the comparison.
            if (b->caption != UiText::t(key)) {
                EXPECT_TRUE(b->caption.isEmpty() || (b->caption.endsWith(QChar(0x2026)) &&
                                                     UiText::t(key).startsWith(b->caption.chopped(1))))
                    << key.toStdString() << ": " << b->caption.toStdString();
            }
            if (b->caption.isEmpty()) continue;
            const QRectF p = plate(b);
            const QPointF c = b->circle_global_rect().center();
            EXPECT_GE(p.left(), 0) << key.toStdString();
            EXPECT_LE(p.right(), screen_w) << key.toStdString();
            // The centre of the circle must lie between the plate's edges, so a caption may shift
            // sideways but not leave its own button.
            EXPECT_TRUE(p.left() < c.x() && c.x() < p.right()) << key.toStdString();
            for (RoundButton* o : all) {
                if (o == b) continue;
                if (!o->caption.isEmpty()) {
                    EXPECT_FALSE(p.intersects(plate(o)))
                        << key.toStdString() << " over " << o->name().toStdString();
                }
                // A plate may touch a neighbour's white rim, not its face.
                const QRectF face = o->circle_global_rect();
                // The rim is taken off, which leaves the radius of the face alone.
                const double r = face.width() / 2 - RoundButton::RIM;
                const QPointF oc = face.center();
                // Distance from the circle's centre to the nearest point of the plate, per axis,
                // and 0 on an axis where the centre lies within the plate. For a plate from x 100
                // to 180 and a centre at x 200, dx is 20; if dy is 0, a face of radius 30 would be
                // covered and the check below fails.
                const double dx = std::max({0.0, p.left() - oc.x(), oc.x() - p.right()});
                const double dy = std::max({0.0, p.top() - oc.y(), oc.y() - p.bottom()});
                EXPECT_GE(std::hypot(dx, dy), r - 0.5)
                    << key.toStdString() << " on " << o->name().toStdString();
            }
        }
    }
}

TEST_F(HudFrame, HomeGameplayIsReportedWhileTheWorldTakesInput) {
    frame();
    EXPECT_TRUE(hud->home_playing());
    EXPECT_TRUE(hud->loading_reported());
    // An open sheet takes the input from the world, which counts as a pause in play; closing it
    // resumes play.
    hud->open_orders();
    frame();
    EXPECT_FALSE(hud->home_playing());
    hud->close_modal();
    frame();
    EXPECT_TRUE(hud->home_playing());
    // The update-required card blocks for good: taps dropped, cancel ignored.
    emit tree().service_as<Net>("Net")->update_status_changed(
        Json{{"state", "required"}, {"platform", "android"}});
    frame();
    ASSERT_TRUE(hud->update_card());
    EXPECT_TRUE(hud->blocks_world_input());
    escape();
    // Enough time for a card that had accepted the cancel action to be gone.
    run(0.3);
    EXPECT_TRUE(hud->update_card());
    EXPECT_FALSE(hud->home_playing());
    // A later "available" shows no banner.
    emit tree().service_as<Net>("Net")->update_status_changed(
        Json{{"state", "available"}, {"version", "9.9"}});
    EXPECT_FALSE(hud->update_banner());
}

TEST_F(HudFrame, ARequiredUpdateRemovesTheBanner) {
    Net* net = tree().service_as<Net>("Net");
    emit net->update_status_changed(Json{{"state", "available"}, {"version", "9.9"}});
    ASSERT_TRUE(hud->update_banner());
    // An available update is only an offer, so its banner leaves the island playable.
    EXPECT_FALSE(hud->blocks_world_input());
    EXPECT_TRUE(shows(hud->update_banner(), Locale::format(UiText::t("upd.available"), {"9.9"})));
    // Carries neither platform nor version; the state alone must bring up the card and take the
    // banner away.
    emit net->update_status_changed(Json{{"state", "required"}});
    frame();
    EXPECT_FALSE(hud->update_banner());
    EXPECT_TRUE(hud->update_card());
}

namespace {

// A web start whose first attempt failed: no island, the retry card.
class RetryFrame : public HomeTest {
  protected:
    // The test makes the HUD itself, after it has taken the island away.
    bool with_hud() const override { return false; }
    // Nothing answers there.
    QStringList extra_args() const override { return {"--server=http://127.0.0.1:1"}; }
};

}  // namespace

TEST_F(RetryFrame, TheRetryCardReportsLoadingOnceAndAFailedRetryEnablesItsButtonAgain) {
    // Both lines come before make_hud(), so that the new HUD finds no island and a connection
    // still awaited, and shows the retry card instead of the home screen.
    game()->island.reset();
    game()->awaiting_connection = true;
    make_hud();
    ASSERT_TRUE(hud->retry_card());
    // The retry card ends the loading phase too, although no island has appeared.
    EXPECT_TRUE(hud->loading_reported());
    EXPECT_TRUE(hud->blocks_world_input());
    Button* retry = nullptr;
    // Found by its text at rest. The text changes during an attempt, so the pointer is kept for
    // the later checks.
    for (Button* b : all_of<Button>(hud->retry_card()))
        if (b->text() == UiText::t("fr.retry")) retry = b;
    ASSERT_TRUE(retry);
    tap(retry);
    // Disabled while an attempt runs, so a second tap cannot start another one beside it.
    EXPECT_TRUE(retry->is_disabled());
    EXPECT_EQ(retry->text(), UiText::t("net.connecting"));
    // The refusal comes from a real connection attempt through Qt's event loop, which qWaitFor
    // keeps running, while frame() moves the scene on. The wait ends as soon as the button is
    // enabled, or fails after 15 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame();
            return !retry->is_disabled();
        },
        15000));
    EXPECT_EQ(retry->text(), UiText::t("fr.retry"));
    // The failed attempt leaves the same card in place, ready for another try.
    EXPECT_TRUE(hud->retry_card());
}
