// The island view's mirror of the island: terrain records, entries, clouds, mist, chips and
// placement, on a headless tree with the real session.

#include "res_dir.hpp"
#include "view_fixture.hpp"

#include "core/build.hpp"
#include "core/tide.hpp"
#include "engine/controls.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/island_relief.hpp"
#include "world/island_terrain.hpp"
#include "world/sprite_map.hpp"

#include <QSignalSpy>

namespace tavu::testing {
namespace {

using DT = DioramaTerrain;

// A copy by value of the terrain table, so that two moments can be compared after the table has
// moved on: record() and decor() return pointers, and those would show the later contents on both
// sides. The defaulted == compares length, order and each field.
struct Snapshot {
    std::vector<DT::Record> records;
    std::vector<std::optional<DecorRecord>> decor;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const DT& t) {
    Snapshot s;
    // The loops stop at x() + width() and y() + height() because QRect's right() and bottom() are
    // one less, and a < against those would drop the last column and row. With x innermost, the
    // same position in two snapshots is the same cell as long as the region has not changed.
    const QRect r = t.region;
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
        for (int x = r.x(); x < r.x() + r.width(); ++x) {
            const DT::Record* rec = t.record({x, y});
            // A cell without a record still takes a slot, filled with -1, and one without a
            // decoration takes a nullopt. Both lists stay aligned with the cells, so a record that
            // appears or vanishes shows up as a difference.
            s.records.push_back(rec ? *rec : DT::Record{-1, -1, -1, -1, -1, -1, -1, -1});
            const DecorRecord* d = t.decor({x, y});
            s.decor.push_back(d ? std::optional<DecorRecord>(*d) : std::nullopt);
        }
    }
    return s;
}

// Keeps keys and look signatures but no addresses, so an entry that was recreated with the same
// look still compares equal after a rebuild.
std::map<QString, QString> entry_sigs(const IslandView& v) {
    std::map<QString, QString> out;
    for (const QString& k : v.entry_keys())
        out[k] = v.entry(k)->sig;
    return out;
}

Building plot(std::int64_t uid, int x, int y) {
    Building b;
    b.uid = uid;
    b.def = "farm_plot";
    b.x = x;
    b.y = y;
    return b;
}

// The state is completed before use_island() and add_view(), so the view's first build already
// contains it. Later edits go straight into island() and the tests then emit a signal by hand, as
// the view is only told of a change that way. Nodes are looked up under "n" + cell index and
// buildings under "b" + uid.
class IslandViewMirror : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        start();
        IslandState s = fixture();
        s.nodes[s.idx(21, 21)] = ResourceNode{"tree", 0};
        s.nodes[s.idx(30, 30)] = ResourceNode{"rock", 0};  // on locked land
        s.buildings[1] = plot(1, 23, 23);
        // The plot above took uid 1 by hand, so the counter has to start past it or the next uid
        // given out would be the same.
        s.next_uid = 2;
        s.tide_cells = {s.idx(17, 20), s.idx(17, 21)};
        s.mark_buildings_changed();
        use_island(std::move(s));
        add_view();
        step();
    }
};

// The changes pile up on one island: each round starts from the result of the rounds before it. A
// round passes when the in-place update gives the same cells and entry looks as building
// everything anew from the same state.
TEST_F(IslandViewMirror, IncrementalSyncEndsInTheRecordsOfAFullRebuild) {
    struct Change {
        const char* what;
        std::function<void(IslandState&)> apply;
    };
    const std::vector<Change> changes = {
        {"a raised cell", [](IslandState& s) { s.height[size_t(s.idx(24, 24))] = 3; }},
        {"a painted cell",
         [](IslandState& s) { s.terrain[size_t(s.idx(20, 26))] = Terrain::PATH; }},
        {"a dug-out cell",
         [](IslandState& s) {
             // Terrain and height are changed together, so the cell does not keep a land height
             // under water.
             s.terrain[size_t(s.idx(18, 19))] = Terrain::WATER;
             s.height[size_t(s.idx(18, 19))] = 0;
         }},
        {"a node gone", [](IslandState& s) { s.nodes.erase(s.idx(21, 21)); }},
        {"a node added",
         [](IslandState& s) {
             s.nodes[s.idx(26, 20)] = ResourceNode{"bush", 0};
         }},
        {"a building added",
         [](IslandState& s) {
             s.buildings[2] = plot(2, 22, 27);
             s.mark_buildings_changed();
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Read again in each round, because the rebuild called by hand at the end of the previous
        // round may have raised the counter.
        const int full_before = view->full_rebuilds();
        c.apply(island());
        emit game->state_changed();
        EXPECT_EQ(view->full_rebuilds(), full_before) << "no full rebuild for an in-place change";
        // Both copies have to be taken before the rebuild below, which overwrites what the
        // incremental sync left behind.
        const Snapshot incremental = snapshot(*view->terrain);
        const auto sigs = entry_sigs(*view);
        view->_rebuild_terrain();
        view->_sync_objects();
        EXPECT_TRUE(incremental == snapshot(*view->terrain));
        EXPECT_EQ(sigs, entry_sigs(*view));
    }
}

TEST_F(IslandViewMirror, AChangeNobodySeesTouchesNothing) {
    ObjEntry* tree_entry = view->entry("n" + QString::number(island().idx(21, 21)));
    ASSERT_TRUE(tree_entry);
    const Snapshot before = snapshot(*view->terrain);
    // Taken before the extra step, so a redraw still waiting from the setup would also count as a
    // failure. The step after the signal gives a redraw that was only queued the chance to run and
    // be counted.
    const int row_redraws = view->terrain->land_row(42)->redraw_count();
    step();
    island().coins += 5;
    emit game->state_changed();
    step();
    EXPECT_TRUE(before == snapshot(*view->terrain));
    EXPECT_EQ(view->terrain->land_row(42)->redraw_count(), row_redraws);
    // Compares addresses on purpose: an entry destroyed and made again with the same look would
    // pass a comparison of signatures but not this one.
    EXPECT_EQ(view->entry("n" + QString::number(island().idx(21, 21))), tree_entry);
}

// The tree's entry is looked up again by key after the change, since the old pointer may be gone
// with the old entry. The plot's pointer is kept from before, as its survival is what the test
// proves.
TEST_F(IslandViewMirror, ARaisedCellRecreatesOnlyTheEntriesStandingOnIt) {
    const QString tree_key = "n" + QString::number(island().idx(21, 21));
    ObjEntry* plot_entry = view->entry("b1");
    ASSERT_TRUE(view->entry(tree_key) && plot_entry);
    island().height[size_t(island().idx(21, 21))] = 3;
    emit game->state_changed();
    ASSERT_TRUE(view->entry(tree_key));
    EXPECT_DOUBLE_EQ(view->entry(tree_key)->lift, DT::px_of(3));
    EXPECT_EQ(view->entry("b1"), plot_entry) << "an entry beside it keeps its old lift";
    EXPECT_DOUBLE_EQ(view->entry("b1")->lift, DT::px_of(1));
    EXPECT_EQ(view->terrain->record({24, 21})->height, DT::px_of(1));
}

TEST_F(IslandViewMirror, NodesOnLockedLandHaveNoEntryUntilTheUnlockRebuilds) {
    const QString rock = "n" + QString::number(island().idx(30, 30));
    EXPECT_FALSE(view->entry(rock));
    const int full = view->full_rebuilds();
    // The event only announces the unlock; the region has to be in the state first, because the
    // view builds from the state. No state_changed is sent before the entry check, so the event
    // alone must bring the rock in.
    island().unlocked.push_back(1);
    emit game->events_emitted(Json::array({Json{{"t", "region_unlocked"}, {"region", 1}}}));
    EXPECT_TRUE(view->entry(rock));
    EXPECT_GT(view->full_rebuilds(), full);
    // Taken after the unlock's own rebuild. The state_changed that follows must find nothing new
    // to draw, or each unlock would rebuild the whole terrain twice.
    const int after = view->full_rebuilds();
    emit game->state_changed();
    EXPECT_EQ(view->full_rebuilds(), after) << "the unlock signature is already drawn";
}

TEST_F(IslandViewMirror, FloodsSetTheSeaLevelAndDrownTheTideFlats) {
    EXPECT_EQ(IslandView::flood_surface(2.5), 70);
    EXPECT_EQ(IslandView::flood_surface(2), DT::px_of(2) + DT::FLOOD_EXTRA);
    // Level zero is a case of its own: the surface is 0, without FLOOD_EXTRA, which is also the
    // value water_px returns to once the flood is over.
    EXPECT_EQ(IslandView::flood_surface(0), 0);

    const TideWindow w = Tide::window(island(), *game->defs, test_clock());
    // The window includes its start and excludes its end: at w.start the flats are wet, at w.end
    // they are water again. Moving the clock does nothing by itself; the state_changed after it
    // makes the view look at the time again.
    test_clock() = w.start;  // the window is open
    emit game->state_changed();
    ASSERT_TRUE(view->_tide_active);
    EXPECT_EQ(view->terrain->record({17, 20})->kind, DT::WET);
    EXPECT_EQ(view->terrain->record({17, 20})->height, DT::H_WET);

    // The clock still stands inside the tide window here, so both rules apply to (17, 20) at once
    // and the flood has to win. The flooded cell (20, 20) is marked on its own record and stops
    // being walkable.
    island().flood.active = true;
    island().flood.level = 1;
    island().flood.cells = {island().idx(20, 20)};
    emit game->state_changed();
    EXPECT_EQ(view->terrain->water_px, DT::px_of(1) + DT::FLOOD_EXTRA);
    EXPECT_EQ(view->terrain->record({17, 20})->kind, DT::WATER) << "a flood covers the flats";
    EXPECT_EQ(view->terrain->record({20, 20})->flooded, 1);
    EXPECT_FALSE(view->player_walkable({20, 20}));

    island().flood.active = false;
    island().flood.cells.clear();
    emit game->state_changed();
    EXPECT_EQ(view->terrain->water_px, 0);
    test_clock() = w.end;  // closed again
    emit game->state_changed();
    EXPECT_EQ(view->terrain->record({17, 20})->kind, DT::WATER);
}

// Water is veiled only when its region is locked and land is at most two rings away. The first
// probe meets both conditions, the second fails on distance (35 - 32 = 3) and the third on the
// lock, since x = 16 lies in the open region.
TEST_F(IslandViewMirror, LockedWaterNearLockedLandIsVeiled) {
    // Region 1 is x >= 29; the land ends at x = 32.
    EXPECT_EQ(view->terrain->record({34, 25})->fog, 1);  // two rings out
    EXPECT_EQ(view->terrain->record({35, 25})->fog, 0);  // three rings out
    EXPECT_EQ(view->terrain->record({16, 25})->fog, 0);  // open water by open land
}

TEST_F(IslandViewMirror, MistPuffsLieOverLockedLandByTheCellHash) {
    const IslandState& s = island();
    int expected = 0;
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            if (!s.is_land(x, y) || s.is_unlocked(x, y)) continue;
            // The test repeats the view's choice from the same hash. A hash of 1000, for example,
            // is kept because (1000 >> 11) % 3 is 0; its phase is 1000 % 628 = 372, so 3.72, and
            // its scale is 1.3 + (62 % 100) / 100 = 1.92. Phases run from 0 to 6.27, just short of
            // a full turn, and scales from 1.3 to 2.29.
            const std::uint32_t h = IslandRelief::hash_cell(s.seed + 5, x, y);
            if ((h >> 11) % 3 != 0) continue;
            // Only the first hit is compared in detail, so this scan must visit the cells in the
            // order in which the puffs are stored: rows outside, columns inside. The other hits
            // are checked by their number.
            if (expected++ == 0) {
                const Mist::Puff& p = view->mist->puffs.front();
                EXPECT_EQ(p.point, view->cell_local({x, y}) - QPointF(0, 20));
                EXPECT_DOUBLE_EQ(p.phase, double(h % 628) / 100);
                EXPECT_DOUBLE_EQ(p.scale, 1.3 + double((h >> 4) % 100) / 100);
            }
        }
    }
    // Without this, a fixture with no locked land would satisfy the count below with zero on both
    // sides.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(int(view->mist->puffs.size()), expected);
    EXPECT_TRUE(view->mist->is_processing());
}

TEST_F(IslandViewMirror, EntriesStandOnTheirFrontCellWithTheBubbleOverTheirPicture) {
    IslandState& s = island();
    s.buildings[2] = Building{2, "workbench", 19, 27, 0, 0, {}, std::nullopt, std::nullopt};
    // The crop's time lies one second in the past, which makes it ripe and gives the plot its
    // "ready" bubble.
    s.buildings[1].crop = Crop{"wheat", test_clock() - 1};
    s.mark_buildings_changed();
    emit game->state_changed();
    ObjEntry* bench = view->entry("b2");
    ASSERT_TRUE(bench);
    // The workbench covers 2 × 2 cells from its top cell (19, 27), so its front cell is (19 + 1,
    // 27 + 1) = (20, 28). The entry's origin lies there, on the ground; the other offsets are
    // measured from it and raised by the 16 px lift.
    const QPointF top = DT::ground_local({19, 27}), front = DT::ground_local({20, 28});
    EXPECT_EQ(bench->position(), front);
    EXPECT_DOUBLE_EQ(bench->lift, 16);
    EXPECT_EQ(bench->center_off, (top + front) / 2 - front - QPointF(0, 16));
    EXPECT_EQ(bench->top_local, top - front - QPointF(0, 16));

    ObjEntry* ripe = view->entry("b1");
    ASSERT_TRUE(ripe && ripe->bubble && ripe->sprite && ripe->sprite->texture());
    EXPECT_EQ(ripe->bubble->kind, "ready");
    // The sprite's offset is in unscaled pixels, so it is multiplied by the scale to find the
    // picture's top edge; the bubble sits 8 px above that. Its x is the middle of the footprint.
    EXPECT_EQ(
        ripe->bubble->base,
        QPointF(ripe->center_off.x(), ripe->sprite->offset.y() * ripe->sprite->scale().y() - 8));
}

TEST_F(IslandViewMirror, ALookAppliedTwiceChangesNothing) {
    ObjEntry* e = view->entry("b1");
    ASSERT_TRUE(e);
    // A look applied again must neither replace the entry nor queue a redraw. The count is read
    // before the first step, so a redraw in either frame would show.
    const int redraws = e->redraw_count();
    step();
    view->_sync_objects();
    step();
    EXPECT_EQ(view->entry("b1"), e);
    EXPECT_EQ(e->redraw_count(), redraws);
}

TEST_F(IslandViewMirror, TheConstructionPictureScalesToTheFootprint) {
    ObjEntry e;
    e.footprint = {3, 2};
    // The catalogue gives "construction" no footprint of its own: 1 × 1.
    ASSERT_EQ(SpriteMap::footprint("construction"), QSize(1, 1));
    // The value is the sum of the sides over the sum of the catalogue's sides: (3 + 2) / (1 + 1) =
    // 2.5.
    EXPECT_DOUBLE_EQ(e.scale_for("construction"), 2.5);
    // Ordinary pictures are not stretched: the same ratio would give the 2 × 2 workbench 5 / 4,
    // but it stays at 1.
    EXPECT_DOUBLE_EQ(e.scale_for("workbench"), 1.0);
}

// With sides of 0 the ratio would divide by zero. Counted as 1 × 1 they give (2 + 2) / (1 + 1) =
// 2.
TEST(ObjEntryScale, ACatalogueFootprintOfNothingCountsAsOneCell) {
    ResDir res;
    res.write("assets/sprites/sprites.json",
              R"({"sprites": {"construction_b": {"file": "c.png", "footprint": [0, 0]}}})");
    ObjEntry e;
    e.footprint = {2, 2};
    EXPECT_DOUBLE_EQ(e.scale_for("construction_b"), 2.0);
}

// A step in x moves a cell's centre by (64, 32) and a step in y by (-64, 32). For 3 × 2 the right
// corner belongs to cell (2, 0), centred at (128, 64), and lies 64 further right at (192, 64). The
// bottom corner belongs to cell (2, 1), centred at (64, 96), and lies 32 lower at (64, 128).
TEST(FootprintPolygon, CornersOfTheTopRightBottomAndLeftCells) {
    struct Case {
        QSize size;
        std::array<QPointF, 4> corners;
    };
    const Case cases[] = {
        {{1, 1}, {QPointF(0, -32), QPointF(64, 0), QPointF(0, 32), QPointF(-64, 0)}},
        {{2, 2}, {QPointF(0, -32), QPointF(128, 32), QPointF(0, 96), QPointF(-128, 32)}},
        {{3, 2}, {QPointF(0, -32), QPointF(192, 64), QPointF(64, 128), QPointF(-128, 32)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(footprint_polygon({0, 0}, c.size), c.corners) << c.size.width();
}

// Rings are squares around the start, and the search ends at the first one with a walkable cell.
// No signal is sent between the edits and the queries, so the answers have to come from the
// island's state itself.
TEST_F(IslandViewMirror, NearestWalkableTakesTheFirstRingAndTheFirstTie) {
    IslandState& s = island();
    std::fill(s.terrain.begin(), s.terrain.end(), Terrain::WATER);
    auto land = [&](int x, int y) {
        s.terrain[size_t(s.idx(x, y))] = Terrain::GRASS;
        s.height[size_t(s.idx(x, y))] = 1;
    };
    // Ring 3's corner (4.24 away) beats ring 4's straight neighbour (4 away).
    land(23, 29);
    land(24, 26);
    EXPECT_EQ(view->nearest_walkable({20, 26}), Cell(23, 29));
    // Equal distances in one ring: x offsets first, then y.
    land(19, 26);
    land(20, 25);
    EXPECT_EQ(view->nearest_walkable({20, 26}), Cell(19, 26));
    // A reach of 0 searches no ring, and the start cell itself is water.
    EXPECT_EQ(view->nearest_walkable({20, 26}, 0), Cell(-1, -1));
    // The closest land to (5, 5) is (20, 25), twenty rings out, which is past the default reach.
    // (-1, -1) stands for nothing found.
    EXPECT_EQ(view->nearest_walkable({5, 5}), Cell(-1, -1));
}

TEST_F(IslandViewMirror, ANewSeedSpawnsAtItsOwnSavedHomeCellOnly) {
    UserPrefs::persist = false;
    UserPrefs::set_home_cell(99, {20, 20});
    IslandState other = fixture();
    other.seed = 99;
    use_island(std::move(other));
    EXPECT_EQ(view->player->cell(), Cell(20, 20));
    // A cell that is neither the saved home nor the default spawn, so the check after the next
    // island cannot pass because the avatar simply stayed where it was.
    view->player->place({24, 20});
    use_island(fixture());  // seed 7: no home cell saved for it
    EXPECT_EQ(view->player->cell(), Cell(25, 25));
    view->player->place({24, 20});
    // A different object with the same seed. The view has to decide by the seed and not by the
    // pointer, or each adopted state would send the avatar back to its spawn.
    game->island = std::make_shared<IslandState>(island().duplicate_state());
    emit game->state_changed();
    EXPECT_EQ(view->player->cell(), Cell(24, 20)) << "an adoption of the same seed keeps it";
}

TEST_F(IslandViewMirror, AnotherPlayersBadIndicesAreSkipped) {
    auto s = std::make_shared<IslandState>(island().duplicate_state());
    s->nodes[-7] = ResourceNode{"tree", 0};
    s->nodes[s->cell_count() + 3] = ResourceNode{"tree", 0};
    // Negative, one past the end, and far outside: the last valid index is cell_count() - 1.
    s->tide_cells = {-1, s->cell_count(), 1 << 30};
    s->flood.active = true;
    s->flood.level = 1;
    s->flood.cells = {-4, s->cell_count() + 10};
    // Large enough that multiplying by a 64 px step gives 2^34, which no longer fits a 32-bit int.
    s->regions[1].center = {1 << 28, -(1 << 28)};
    s->buildings[9] = Building{9, "workbench", 400, -3, 0, 0, {}, std::nullopt, std::nullopt};
    game->island = s;
    emit game->state_changed();
    step();
    EXPECT_FALSE(view->entry("n-7"));
    EXPECT_FALSE(view->entry("b9"));
    // Bad records are dropped one by one; the valid plot in the same state keeps its entry.
    EXPECT_TRUE(view->entry("b1"));
}

class IslandViewClouds : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        start();
        open(fixture());
    }
    // The region's first cloud, or null if the region has no clouds in the map or that cloud has
    // been deleted.
    Cloud* big(int region) const {
        auto it = view->cloud_regions().find(region);
        return it == view->cloud_regions().end() ? nullptr : it->second[0].data();
    }
};

TEST_F(IslandViewClouds, TheyFadeUnderTheInterfaceBands) {
    Cloud* c = big(1);
    ASSERT_TRUE(c);
    EXPECT_EQ(view->cloud_regions().at(1)[1]->name(), "Cloud1_1");
    // Far from every band: the cloud fades in to its full opacity at 1.2 a second.
    view->camera->set_position(c->position() + QPointF(0, -250));
    step(64);
    // At 1.2 a second the rise from 0 to 0.6 takes half a second, and 64 steps are a whole one.
    // The fall to 0.18 below takes 0.42 / 1.2 = 0.35 s, so it also ends within its 64 steps.
    EXPECT_NEAR(c->opacity, 0.6, 1e-9);
    view->camera->set_position(c->position() + QPointF(0, 280));  // the top band
    step();
    EXPECT_DOUBLE_EQ(c->target(), Cloud::ALPHA_UNDER_UI);
    step(64);
    EXPECT_NEAR(c->opacity, 0.18, 1e-9);
}

TEST_F(IslandViewClouds, TheySurviveAnAdoptionAndGoWhenTheRegionOpens) {
    Cloud* c = big(1);
    ASSERT_TRUE(c);
    step(40);
    const double opacity = c->opacity;
    // A server state of the same island: a new object.
    game->island = std::make_shared<IslandState>(island().duplicate_state());
    emit game->state_changed();
    EXPECT_EQ(big(1), c);
    // No frame has run since the value was read, so it must match exactly; a cloud made anew would
    // begin its fade again.
    EXPECT_DOUBLE_EQ(c->opacity, opacity);

    // A QPointer turns null when its object is deleted, so it can be tested after the cloud is
    // gone. The cloud leaves the map at once but lives on, marked as dying, until its fade ends.
    QPointer<Cloud> gone = c;
    island().unlocked.push_back(1);
    emit game->events_emitted(Json::array({Json{{"t", "region_unlocked"}, {"region", 1}}}));
    EXPECT_FALSE(big(1));
    EXPECT_TRUE(gone && gone->dying);
    step(64);
    EXPECT_FALSE(gone) << "freed once faded out";
}

TEST_F(IslandViewClouds, AnotherSeedClearsTheMap) {
    QPointer<Cloud> old = big(1);
    ASSERT_TRUE(old);
    IslandState other = fixture();
    other.seed = 99;
    use_island(std::move(other));
    ASSERT_TRUE(big(1));
    // The comparison means something because the old cloud still exists, as the next check shows:
    // a new object cannot have been given its address.
    EXPECT_NE(big(1), old.data());
    EXPECT_TRUE(old && old->dying);
}

class IslandViewChips : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        start();
        open(fixture());
    }
};

// The limit applies to item chips; experience and energy chips are counted apart from it.
TEST_F(IslandViewChips, ABatchMakesAtMostEightItemChips) {
    Json batch = Json::array();
    for (int i = 0; i < 12; ++i)
        batch.push_back(Json{{"t", "item"}, {"item", "wood"}, {"n", 1}, {"x", 22}, {"y", 22}});
    emit game->events_emitted(batch);
    EXPECT_EQ(chips().size(), 8u);
}

TEST_F(IslandViewChips, ChipsOfABurstStackAndANewBurstStartsAtTheBottom) {
    // The events below carry no cell of their own, so their chips rise over the cell tapped last.
    view->tap(view->screen_of_cell({22, 22}));
    emit game->events_emitted(
        Json::array({Json{{"t", "item"}, {"item", "wood"}, {"n", 2}}, Json{{"t", "xp"}, {"n", 3}},
                     Json{{"t", "energy"}, {"n", -2}}}));
    const auto c = chips();
    ASSERT_EQ(c.size(), 3u);
    const QPointF base = view->cell_local({22, 22}) + QPointF(-36, -80);
    EXPECT_EQ(c[0]->position(), base);
    EXPECT_EQ(c[1]->position(), base - QPointF(0, 34));
    EXPECT_EQ(c[2]->position(), base - QPointF(0, 68));
    EXPECT_EQ(c[2]->find_child_of<Label>("Text")->text(), "-2");
    EXPECT_EQ(c[1]->find_child_of<Label>("Text")->text(), "+3");
    // int(44.8) is 44 frames, about 0.69 s. That is long enough for the burst to count as over, so
    // the next chip takes the lowest place again and not the fourth.
    step(int(0.7 * 64));
    emit game->events_emitted(Json::array({Json{{"t", "xp"}, {"n", 1}}}));
    EXPECT_EQ(chips().back()->position(), base);
    step(2 * 64);
    EXPECT_TRUE(chips().empty()) << "chips free themselves";
}

class IslandViewPlacement : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        start();
        open(fixture());
        view->camera->set_position(view->cell_local({24, 24}));
    }
};

// The top cell is the tapped cell minus half of each side, rounded down: 24 - 1 / 2 = 24 for the
// plot and 24 - 2 / 2 = 23 for the workbench.
TEST_F(IslandViewPlacement, TheGhostCentresOnTheTappedCellByItsSides) {
    struct Case {
        const char* def;
        Cell top;
    };
    // farm_plot 1 × 1, workbench 2 × 2, and a middle cell of (24, 24).
    for (const Case& c : {Case{"farm_plot", {24, 24}}, Case{"workbench", {23, 23}}}) {
        view->begin_placement(c.def);
        view->tap(view->screen_of_cell({24, 24}));
        EXPECT_EQ(view->ghost_top(), c.top) << c.def;
        EXPECT_TRUE(view->ghost_ok());
    }
}

TEST_F(IslandViewPlacement, AValidTapInsideConfirmsAndEndsPlacement) {
    QSignalSpy confirmed(view, &IslandView::placement_confirmed);
    QSignalSpy cancelled(view, &IslandView::placement_cancelled);
    QSignalSpy tapped(view, &IslandView::cell_tapped);
    view->begin_placement("workbench");
    view->tap(view->screen_of_cell({21, 21}));
    EXPECT_EQ(view->ghost_top(), Cell(20, 20));
    EXPECT_EQ(confirmed.count(), 0);
    // The ghost covers (20..21, 20..21), so this tap falls inside it and confirms. The signal
    // carries the ghost's top cell, not the tapped one.
    view->tap(view->screen_of_cell({20, 21}));
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed[0][0].toString(), "workbench");
    EXPECT_EQ(confirmed[0][1].value<Cell>(), Cell(20, 20));
    EXPECT_FALSE(view->is_placing());
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_EQ(tapped.count(), 0);
}

TEST_F(IslandViewPlacement, AnInvalidGhostMovesInsteadOfConfirming) {
    QSignalSpy confirmed(view, &IslandView::placement_confirmed);
    view->begin_placement("workbench");
    view->tap(view->screen_of_cell({32, 25}));  // half over the sea, and locked
    EXPECT_FALSE(view->ghost_ok());
    // The first tap put the ghost's top at (31, 24), so this one lands inside it and would confirm
    // a valid ghost. As it is invalid, the tap moves it to (31 - 1, 24 - 1).
    view->tap(view->screen_of_cell({31, 24}));
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(view->ghost_top(), Cell(30, 23));
}

TEST_F(IslandViewPlacement, ReplacingAndCancellingAnnounceOnlyWhenAsked) {
    QSignalSpy cancelled(view, &IslandView::placement_cancelled);
    view->begin_placement("workbench");
    view->begin_placement("farm_plot");
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_EQ(view->placing(), "farm_plot");
    view->cancel_placement(false);
    EXPECT_EQ(cancelled.count(), 0);
    view->begin_placement("farm_plot");
    view->cancel_placement();
    EXPECT_EQ(cancelled.count(), 1);
    view->cancel_placement();
    EXPECT_EQ(cancelled.count(), 1) << "nothing when not placing";
    view->begin_placement("no_such_building");
    EXPECT_FALSE(view->is_placing());
}

TEST_F(IslandViewPlacement, TheGhostIsCheckedAgainOnEveryChange) {
    view->begin_placement("farm_plot");
    view->tap(view->screen_of_cell({22, 22}));
    ASSERT_TRUE(view->ghost_ok());
    island().nodes[island().idx(22, 22)] = ResourceNode{"tree", 0};
    emit game->state_changed();
    EXPECT_FALSE(view->ghost_ok());
    // A ghost freed by someone else is replaced, not used.
    QPointer<Ghost> g = view->ghost();
    // queue_free() deletes the ghost during the next step while the view is still placing; the
    // following state_changed has to notice the null pointer and make a new one.
    g->queue_free();
    step();
    island().nodes.erase(island().idx(22, 22));
    emit game->state_changed();
    ASSERT_TRUE(view->ghost());
    EXPECT_TRUE(view->ghost_ok());
}

TEST_F(IslandViewPlacement, TheHighlightPulsesOnlyWhileItHasCells) {
    view->highlight_cells({{22, 22}, {23, 22}}, Color(1, 0.85f, 0.3f));
    EXPECT_TRUE(view->highlight->is_processing());
    step(10);
    EXPECT_LT(view->highlight->alpha(), 1.0);
    view->highlight_cells({{20, 20}}, Color(0, 1, 0));
    EXPECT_EQ(view->highlight->cells.size(), 1u);
    // New cells start the pulse over at full strength, whatever point the previous one had
    // reached.
    EXPECT_DOUBLE_EQ(view->highlight->alpha(), 1.0);
    view->highlight_cells({}, Color(0, 1, 0));
    EXPECT_FALSE(view->highlight->is_processing());
    // Brings the draw list up to date first; otherwise it could still hold the cells of the last
    // highlight.
    tree->root()->prepare_draw();
    EXPECT_TRUE(view->highlight->draw_list().empty());
}

}  // namespace
}  // namespace tavu::testing
