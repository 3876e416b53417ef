// The HUD's feedback: the flight plan and where flights start, the dialogs' contents, the
// storage warnings' hysteresis and waits, the flood danger cells, the flood tip and notices.

#include <QFile>

#include "home_fixture.hpp"
#include "ui/kit/fx.hpp"
#include "ui/top_bar.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// The tests feed the HUD as the game does, by emitting its signals or by editing the island and
// calling changed(), and then read what came out: icons in the Fx layer, the dialog card, toasts
// and the highlights recorded by the fixture's world. Only one dialog is on screen at a time, so a
// test has to close it and let time run before it can look at the next. Storage warnings are
// judged on a state change, which is why edits to the inventory have no effect until changed()
// follows. What was shown of the flood tip is kept by Tutorial and outlives a single HUD.
class Feedback : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Storages start empty, so a test's own stock decides whether a warning appears.
        island().inventory.clear();
        changed();
    }
    // What the dialog on screen shows.
    QStringList dialog_texts() { return hud->card() ? texts(hud->card()) : QStringList(); }
    // Each visible container named Row adds one, since the bool counts as 0 or 1. Rewards are not
    // framed this way, so a level-up with rewards still counts 0.
    int framed_rows() {
        int n = 0;
        for (PanelContainer* p : all_of<PanelContainer>(hud->dialog_panel()))
            n += p->name() == "Row" && p->is_visible_in_tree();
        return n;
    }
    // Closing only starts the slide. The time run here lets the card go, and a queued dialog can
    // then take its place.
    void close_dialog() {
        hud->_close_card();
        run(0.4);
    }
    // An icon that is queued for deletion is still a child of the layer, so it is left out here.
    std::vector<Control*> flights() {
        std::vector<Control*> out;
        for (Node* n : Fx::layer()->children()) {
            auto* c = qobject_cast<Control*>(n);
            if (c && n->name() == "Flight" && !n->is_queued_for_deletion()) out.push_back(c);
        }
        return out;
    }
    // Sets the amount rather than adding to it, and removes the entry for zero or less. The
    // changed() at the end also reports edits made to the island just before the call.
    void fill(const char* item, int64_t n) {
        if (n > 0) {
            island().inventory.set(item, n);
        } else {
            island().inventory.erase(item);
        }
        changed();
    }
};

// Returns its argument as it is; the parameter type makes each braced list a Json value of its own
// before Json::array collects them.
Json ev(const Json& fields) {
    return fields;
}

}  // namespace

TEST_F(Feedback, TheFlightPlan) {
    struct Case {
        const char* what;
        Json events;
        std::vector<std::pair<QString, int>> flights;  // target, icons
    };
    // The order of the events is the order of the flights. In the last row seven gains compete for
    // five places: the energy cost takes none, the five xp gains fill them, and both coin gains at
    // the end are dropped. A gain without "n" counts as zero, and "built" is no gain although it
    // carries a number.
    const Case cases[] = {
        {"coins 25, xp 3, energy 20, 9 items",
         Json::array({ev({{"t", "coins"}, {"n", 25}}), ev({{"t", "xp"}, {"n", 3}}),
                      ev({{"t", "energy"}, {"n", 20}}),
                      ev({{"t", "item"}, {"item", "wood"}, {"n", 9}})}),
         {{"coins", 3}, {"xp", 1}, {"energy", 4}, {"item", 4}}},
        {"bounds",
         Json::array({ev({{"t", "coins"}, {"n", 9}}), ev({{"t", "coins"}, {"n", 40}}),
                      ev({{"t", "xp"}, {"n", 15}}), ev({{"t", "energy"}, {"n", 4}})}),
         {{"coins", 1}, {"coins", 5}, {"xp", 4}, {"energy", 1}}},
        {"costs and zeros take no slot",
         Json::array({ev({{"t", "energy"}, {"n", -1}}), ev({{"t", "coins"}, {"n", 0}}),
                      ev({{"t", "xp"}}), ev({{"t", "item"}, {"item", "wood"}, {"n", 2}}),
                      ev({{"t", "built"}, {"n", 5}})}),
         {{"item", 2}}},
        {"seven gains fly five",
         Json::array({ev({{"t", "xp"}, {"n", 1}}), ev({{"t", "xp"}, {"n", 1}}),
                      ev({{"t", "energy"}, {"n", -2}}), ev({{"t", "xp"}, {"n", 1}}),
                      ev({{"t", "xp"}, {"n", 1}}), ev({{"t", "xp"}, {"n", 1}}),
                      ev({{"t", "coins"}, {"n", 1}}), ev({{"t", "coins"}, {"n", 1}})}),
         {{"xp", 1}, {"xp", 1}, {"xp", 1}, {"xp", 1}, {"xp", 1}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QString, int>> got;
        for (const Hud::Flight& f : Hud::flight_plan(c.events))
            got.emplace_back(f.target, f.icons);
        EXPECT_EQ(got, c.flights) << c.what;
    }
}

TEST_F(Feedback, FlightsStartAtTheirCellTheLastPressOrTheMiddle) {
    run(0.1);
    const Cell at{5, 6};
    // A control's position is its top left corner, so half an icon is taken off the point where
    // its centre starts.
    const QPointF half(Fx::ICON_PX / 2, Fx::ICON_PX / 2);
    // A gather: energy spent (nothing flies) and wood from the cell.
    emit game()->events_emitted(
        Json::array({ev({{"t", "energy"}, {"n", -1}}),
                     ev({{"t", "item"}, {"item", "wood"}, {"n", 3}, {"x", at.x}, {"y", at.y}})}));
    // Three wood make three icons and the spent energy makes none, so a size of 3 also proves that
    // the cost did not fly.
    std::vector<Control*> f = flights();
    ASSERT_EQ(f.size(), 3u);
    for (Control* c : f)
        EXPECT_EQ(c->position(), world->screen_of_cell(at) - half);
    // Long enough for the icons to land and go, so the next flights() sees new ones only.
    run(2);

    emit game()->events_emitted(Json::array({ev({{"t", "coins"}, {"n", 5}})}));
    f = flights();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->position(), QPointF(640, 360) - half) << "no press yet: the middle";
    run(2);

    tap(QPointF(100, 120));
    frame();
    emit game()->events_emitted(
        Json::array({ev({{"t", "item"}, {"item", "wood"}, {"n", 1}, {"x", 1}, {"y", 1}}),
                     ev({{"t", "xp"}, {"n", 2}})}));
    // The first icon is the wood, which has a cell. The second is the experience, which has none
    // and so leaves from the tap at (100, 120).
    f = flights();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1]->position(), QPointF(100, 120) - half);
    // Without a view, a cell's gain flies from the last press too.
    hud->world = nullptr;
    run(2);
    emit game()->events_emitted(
        Json::array({ev({{"t", "item"}, {"item", "wood"}, {"n", 1}, {"x", 1}, {"y", 1}})}));
    f = flights();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->position(), QPointF(100, 120) - half);
}

TEST_F(Feedback, WhatEachDialogShows) {
    // Builds the expected text of a line that holds a single number.
    auto count = [](const char* key, int n) {
        return Locale::format(UiText::t(key), {QString::number(n)});
    };
    struct Case {
        const char* what;
        Json event;
        // Texts that must be among the dialog's texts, and texts that must not be.
        QStringList shows, hides;
        int rows;
    };
    // Missing fields have defaults: a flood without a level reads as level 1, and a storm without
    // lists has no rows. In the full storm each of the three lists gives one row whatever its
    // length, so 2 damaged, 1 crop and 2 crates make 3 rows. Lost plants alone are enough to take
    // away the line that says nothing was harmed.
    const Case cases[] = {
        {"a storm that harmed nothing",
         ev({{"t", "storm_hit"}, {"prepared", false}}),
         {UiText::t("dlg.storm_unprepared")},
         {UiText::t("dlg.storm_prepared")},
         0},
        {"a storm in full",
         ev({{"t", "storm_hit"},
             {"prepared", true},
             {"damaged", Json::array({1, 2})},
             {"crops_lost", Json::array({3})},
             {"crates", Json::array({1, 2})}}),
         {UiText::t("dlg.storm_prepared"), count("dlg.storm_damaged", 2),
          count("dlg.storm_crops", 1), count("dlg.storm_crates", 2)},
         {},
         3},
        {"a flood without losses",
         ev({{"t", "flood_start"}, {"damaged", Json::array()}}),
         {count("dlg.flood_level", 1), UiText::t("dlg.flood_safe")},
         {},
         0},
        {"a flood that took plants only",
         ev({{"t", "flood_start"}, {"level", 2}, {"nodes_lost", 3}}),
         {count("dlg.flood_level", 2), count("dlg.flood_plants", 3)},
         {UiText::t("dlg.flood_safe")},
         1},
        {"a flood's end with debris",
         ev({{"t", "flood_end"}, {"debris", Json::array({3, 4})}}),
         {UiText::t("dlg.flood_end_sub"), count("dlg.flood_debris", 2)},
         {},
         1},
        {"a level-up without rewards",
         ev({{"t", "level_up"}, {"level", 7}}),
         {UiText::t("dlg.level_up_sub")},
         {UiText::t("dlg.rewards")},
         0},
        {"a level-up with rewards",
         ev({{"t", "level_up"}, {"level", 7}, {"rewards", Json{{"coins", 9}}}}),
         {UiText::t("dlg.rewards"), "+9"},
         {},
         0},
    };
    for (const Case& c : cases) {
        emit game()->events_emitted(Json::array({c.event}));
        frame();
        const QStringList got = dialog_texts();
        for (const QString& s : c.shows)
            EXPECT_TRUE(got.contains(s)) << c.what << ": " << s << " in " << got.join(" | ");
        for (const QString& s : c.hides)
            EXPECT_FALSE(got.contains(s)) << c.what << ": " << s;
        EXPECT_EQ(framed_rows(), c.rows) << c.what;
        // Without this the next case would wait in the queue and its checks would read the old
        // dialog.
        close_dialog();
    }
}

TEST_F(Feedback, QueuedDialogsKeepTheirOwnCopyOfTheEvent) {
    {
        // The level-up takes the screen, so the flood's end is still queued when the batch is
        // cleared below. Its count of 3 can then only come from a copy.
        Json batch = Json::array({ev({{"t", "level_up"}, {"level", 3}}),
                                  ev({{"t", "flood_end"}, {"debris", Json::array({1, 2, 3})}})});
        emit game()->events_emitted(batch);
        batch.clear();
    }
    close_dialog();
    EXPECT_TRUE(dialog_texts().contains(
        Locale::format(UiText::t("dlg.flood_debris"), {QString::number(3)})));
}

TEST_F(Feedback, TheLootNoticeAndOtherNotices) {
    // Occupies the screen first, so that the loot dialog has to queue behind it.
    emit game()->events_emitted(Json::array({ev({{"t", "level_up"}, {"level", 3}})}));
    emit game()->notices_received(Json::array(
        {ev({{"t", "helped"}, {"help", "water"}, {"from", "Mira"}}),
         ev({{"t", "help_deal"}, {"event", "shrug"}, {"from", "Mira"}}), ev({{"t", "mystery"}}),
         ev({{"t", "expedition_loot"}, {"items", Json::array({1})}, {"coins", 0}})}));
    frame();
    const QStringList t = toasts();
    ASSERT_EQ(t.size(), 2) << "the help and the loot; the others have no text";
    EXPECT_EQ(t[1], UiText::t("notice.loot"));
    EXPECT_EQ(hud->queued_dialogs(), 1) << "after the level-up";
    close_dialog();
    EXPECT_TRUE(dialog_texts().contains(UiText::t("notice.loot_sub")));
    // Loot without an item map and with 0 coins must not leave an empty reward area in the dialog.
    EXPECT_TRUE(all_of<FlowContainer>(hud->dialog_panel()).empty()) << "nothing to reward";
    close_dialog();

    // Pearl comes before cloth although the alphabet has them the other way round, so a list
    // sorted by name would fail the order check.
    emit game()->notices_received(Json::array({ev({{"t", "expedition_loot"},
                                                   {"items", Json{{"pearl", 2}, {"cloth", 3}}},
                                                   {"coins", 40},
                                                   {"xp", 12}})}));
    frame();
    const QStringList got = dialog_texts();
    const auto at = [&](const QString& s) { return got.indexOf(s); };
    // indexOf gives -1 for a missing text, which would pass as "before" in the comparison below,
    // so presence is checked first.
    ASSERT_TRUE(at("+2") >= 0 && at("+3") >= 0 && at("+40") >= 0 && at("+12") >= 0);
    EXPECT_TRUE(at("+2") < at("+3") && at("+3") < at("+40") && at("+40") < at("+12"))
        << "the map's own order, then coins and experience";
}

TEST_F(Feedback, FailedActionsBecomeErrorToasts) {
    // A known code finds its own text under "err."; a code without one falls back to err.unknown.
    emit game()->action_failed(Json{{"t", "gather"}}, "no_energy");
    emit game()->action_failed(Json{{"t", "x"}}, "who_knows");
    frame();
    const QStringList t = toasts();
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0], UiText::t("err.no_energy"));
    EXPECT_EQ(t[1], UiText::t("err.unknown"));
}

TEST_F(Feedback, StorageWarningsRearmOnlyWellBelowTheLine) {
    // No barn stands: the barn holds its start capacity.
    const int64_t cap = Sim::storage_cap(island(), defs(), "barn", clock);
    const double ratio = defs().balance.storage.warn_ratio;
    // With a very small capacity, rounding could bring the amounts used below onto the same count.
    ASSERT_GT(cap, 50);
    // Rounds up, so an amount meant to be on a line does not fall just under it.
    auto at = [&](double f) { return int64_t(std::ceil(double(cap) * f)); };
    fill("stone", at(ratio + 0.05));
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), UiText::t("storage.warn_title"));
    close_dialog();
    fill("stone", at(ratio + 0.1));
    EXPECT_FALSE(hud->card()) << "warned once";
    // This drop ends on the re-arm line and not below it. With a capacity of 100 and a ratio of
    // 0.8, for instance, the line is at 48: a stock of 48 keeps the warning spent, 47 makes it
    // ready again.
    fill("stone", at(0.6 * ratio));
    fill("stone", at(ratio));
    EXPECT_FALSE(hud->card()) << "not below the re-arm line yet";
    fill("stone", at(0.6 * ratio) - 1);
    fill("stone", at(ratio));
    EXPECT_TRUE(hud->card()) << "re-armed below 0.6 of the ratio";
}

TEST_F(Feedback, AStorageWarningWaitsForTheScreenAndLooksAtNothingElseMeanwhile) {
    const int64_t pcap = Sim::storage_cap(island(), defs(), "pantry", clock);
    const int64_t bcap = Sim::storage_cap(island(), defs(), "barn", clock);
    // Any open sheet will do; it holds the warnings back.
    hud->open_orders();
    frame();
    // Set without a signal, so that the HUD learns of a nearly full pantry and a nearly full barn
    // in the same change.
    island().inventory.set("berry", pcap * 9 / 10);
    fill("stone", bcap * 9 / 10);
    EXPECT_FALSE(hud->card());
    // A storage that was marked while the screen was taken would never get its dialog, so nothing
    // may be marked yet.
    EXPECT_TRUE(hud->_storage_warned.isEmpty()) << "the barn was not looked at either";
    hud->close_modal();
    changed();
    ASSERT_TRUE(hud->card());
    // One check raises one warning. The pantry comes first, and the barn stays unmarked until its
    // own dialog can show, at the next change after this one closes.
    EXPECT_EQ(hud->_storage_warned, QSet<QString>{"pantry"});
    EXPECT_TRUE(texts(hud->card())
                    .contains(TopBar::storage_warning_text(island(), defs(), "pantry", clock)));
    close_dialog();
    changed();
    EXPECT_EQ(hud->_storage_warned, (QSet<QString>{"pantry", "barn"}));
}

TEST_F(Feedback, AStorageWarningWaitsBehindTheLevelUpOfTheSameAction) {
    const int64_t bcap = Sim::storage_cap(island(), defs(), "barn", clock);
    // Not reported yet: the HUD is to see the full barn only after it has received the level-up.
    island().inventory.set("stone", bcap);
    // One action: its events first, then its state change.
    emit game()->events_emitted(Json::array({ev({{"t", "level_up"}, {"level", 2}})}));
    changed();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), Locale::format(UiText::t("dlg.level_up"), {"2"}));
    // The warning is not put in the queue. It is left for a later state change, which is why
    // closing the level-up shows no card until changed() is called again.
    EXPECT_EQ(hud->queued_dialogs(), 0);
    close_dialog();
    EXPECT_FALSE(hud->card());
    changed();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), UiText::t("storage.warn_title"));
}

TEST_F(Feedback, DangerCellsAreDrawnOnceAndClearedWhenTheForecastEnds) {
    IslandState& s = island();
    s.flood = FloodRecord{};
    s.flood.empty = false;
    // With the forecast begun 10 ago and the flood 1000 ahead, the clock stands inside the
    // forecast, the time in which the banner shows.
    s.flood.next_at = clock + 1000;
    s.flood.forecast_at = clock - 10;
    s.flood.level = 2;
    changed();
    ASSERT_TRUE(hud->_top->flood_banner()->is_visible());
    hud->_top->set_danger(true);
    ASSERT_FALSE(hud->danger_cells().empty());
    EXPECT_EQ(world->highlighted.size(), hud->danger_cells().size());
    EXPECT_EQ(world->highlight_color, Hud::DANGER_COLOR);
    // The world counts its highlight calls, so a needless redraw shows up here even though the
    // cells would look the same.
    const int calls = world->highlight_calls;
    changed();
    changed();
    EXPECT_EQ(world->highlight_calls, calls) << "the same cells are not drawn again";

    // Terrain mode takes the highlight; leaving it brings the danger back.
    s.level = 10;
    hud->enter_terrain();
    hud->show_for_cell(free_cell(), {});
    // The one cell being looked at has replaced the danger cells.
    EXPECT_EQ(world->highlighted.size(), 1u);
    hud->exit_terrain();
    EXPECT_EQ(world->highlighted.size(), hud->danger_cells().size());

    // The flood starts: the forecast is over, the switch goes off, the cells go.
    s.flood.active = true;
    // The flood's times have not moved; the active flag alone ends the forecast.
    changed();
    EXPECT_FALSE(hud->_top->danger_on);
    EXPECT_TRUE(hud->danger_cells().empty());
    EXPECT_TRUE(world->highlighted.empty());

    // Switched off during a forecast: cleared at once.
    s.flood.active = false;
    // The same times count as a forecast again, but the switch stayed off and has to be set anew.
    changed();
    hud->_top->set_danger(true);
    ASSERT_FALSE(world->highlighted.empty());
    hud->_top->set_danger(false);
    EXPECT_TRUE(world->highlighted.empty());
}

TEST_F(Feedback, TheFloodTipShowsOncePerRunWithSavingOff) {
    const int64_t unlock = defs().balance.flood.unlock_level;
    island().level = unlock - 1;
    changed();
    EXPECT_FALSE(hud->card());
    island().level = unlock;
    changed();
    ASSERT_TRUE(hud->card());
    EXPECT_EQ(hud->card()->title(), UiText::t("tut.name"));
    // With saving off, the tip is remembered in memory only.
    EXPECT_FALSE(QFile::exists(Tutorial::tips_path()));
    close_dialog();
    // A new home screen of the same run remembers it.
    hud->queue_free();
    // The second HUD knows nothing of the first, so the missing card shows that the memory is not
    // the HUD's own.
    make_hud();
    changed();
    EXPECT_FALSE(hud->card());
}

TEST_F(Feedback, TheTipsFileKeepsTheFloodTipAcrossRuns) {
    Tutorial::persist = true;
    // Forgets what this run has shown, as a fresh start would, so the answers that follow have to
    // come from the file.
    Tutorial::reset_run();
    EXPECT_FALSE(Tutorial::flood_tip_seen());
    QFile f(Tutorial::tips_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"flood\": tru");  // unreadable: counts as not shown
    // Closing writes out the buffered bytes before the next line reads the file.
    f.close();
    EXPECT_FALSE(Tutorial::flood_tip_seen());
    Tutorial::mark_flood_tip_seen();
    Tutorial::reset_run();
    EXPECT_TRUE(Tutorial::flood_tip_seen()) << "replaced whole at the write";
    island().level = defs().balance.flood.unlock_level;
    changed();
    // The level is the one at which the tip would show, so the file alone keeps it away.
    EXPECT_FALSE(hud->card());
    // With saving off the file is not read at all.
    Tutorial::persist = false;
    Tutorial::reset_run();
    EXPECT_FALSE(Tutorial::flood_tip_seen());
}
