// What a visit offers on a building and what this visit's own helps and works do to each
// snapshot it loads.

#include "home_fixture.hpp"
#include "visit/visit_popup.hpp"
#include "visit/visit_scene.hpp"

namespace tavu::test {

namespace {

constexpr int64_t NOW = 1'000'000;

// A damaged_at of 0 means undamaged. The uid is always 1, so a test that puts several buildings on
// one island has to change it.
Building plot_with(std::optional<Crop> crop, int64_t damaged_at = 0) {
    Building b;
    b.uid = 1;
    b.def = "farm_plot";
    b.crop = std::move(crop);
    b.damaged_at = damaged_at;
    return b;
}

Building refinery_with(std::vector<int64_t> ends) {
    Building b;
    b.uid = 1;
    b.def = "refinery";
    for (int64_t e : ends)
        b.queue.push_back(QueueEntry{"ref_iron_bar", e});
    return b;
}

}  // namespace

// The times sit on the boundary: a crop with ready_at equal to NOW is ripe and one second later
// still grows, and an entry whose end is NOW counts as ended. The lists are compared in order, so
// water has to come before repair.
TEST(VisitHelpKinds, OfferWhatTheBuildingNeedsNowInOrder) {
    Building stall;
    stall.def = "market_stall";
    const struct {
        const char* what;
        Building b;
        QStringList kinds;
    } cases[] = {
        {"ripe crop", plot_with(Crop{"wheat", NOW}), {}},
        {"growing crop", plot_with(Crop{"wheat", NOW + 1}), {"water"}},
        {"damaged plot with a growing crop",
         plot_with(Crop{"wheat", NOW + 60}, NOW - 5),
         {"water", "repair"}},
        {"refinery, every entry ended", refinery_with({NOW - 10, NOW}), {}},
        {"refinery, one entry running", refinery_with({NOW - 10, NOW + 30}), {"refine"}},
        {"market stall", stall, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisitPopup::help_kinds(c.b, NOW), c.kinds) << c.what;
}

class VisitPredictions : public HomeTest {
  protected:
    bool with_hud() const override { return false; }
};

TEST_F(VisitPredictions, ChangeTheSnapshotAsTheHelpOrWorkWould) {
    IslandState s = IslandGen::generate(99, defs(), NOW);
    s.buildings.clear();
    Building plot = plot_with(Crop{"wheat", NOW + 400}, NOW - 5);
    Building ripe = plot_with(Crop{"wheat", NOW - 1});
    ripe.uid = 2;
    Building refinery = refinery_with({NOW - 10, NOW + 300, NOW + 1000});
    refinery.uid = 3;
    s.buildings = {{1, plot}, {2, ripe}, {3, refinery}};
    Cell regrows{-1, -1}, once{-1, -1};
    // The first two nodes are turned into the kinds needed, so the test does not depend on what
    // the generator placed.
    for (auto& [i, n] : s.nodes) {
        if (regrows.x < 0) {
            n.k = "tree";
            regrows = s.cell_of(i);
        } else if (once.x < 0) {
            n.k = "beach_debris";
            once = s.cell_of(i);
        }
    }
    ASSERT_GE(once.x, 0);
    const auto at = [](Cell c) { return Json::array({c.x, c.y}); };

    const IslandState before = s;
    // A uid that is not there, a cell off the island and a value of the wrong type must each be
    // skipped without touching the snapshot; comparing the whole dictionary catches a change
    // anywhere.
    for (const Json& gone : {Json{{"help", "water"}, {"uid", 99}},
                             Json{{"work", Json::array({-1, -1})}}, Json{{"work", "x"}}}) {
        VisitScene::apply_prediction(s, &defs(), gone, NOW);
        EXPECT_EQ(s.to_dict(), before.to_dict()) << gone.dump();
    }

    VisitScene::apply_prediction(s, &defs(), Json{{"help", "water"}, {"uid", 1}}, NOW);
    EXPECT_EQ(s.building(1)->crop->ready_at, NOW + 300);
    // A crop that is already ripe keeps its time and is not moved further back.
    VisitScene::apply_prediction(s, &defs(), Json{{"help", "water"}, {"uid", 2}}, NOW);
    EXPECT_EQ(s.building(2)->crop->ready_at, NOW - 1);
    VisitScene::apply_prediction(s, &defs(), Json{{"help", "repair"}, {"uid", 1}}, NOW);
    EXPECT_EQ(s.building(1)->damaged_at, 0);
    VisitScene::apply_prediction(s, &defs(), Json{{"help", "refine"}, {"uid", 3}}, NOW);
    std::vector<int64_t> ends;
    for (const QueueEntry& e : s.building(3)->queue)
        ends.push_back(e.end);
    // The ended entry stays as it was. The others lose 600 seconds but not past NOW: 300 - 600
    // would be negative and stops at NOW, while 1000 - 600 leaves 400.
    EXPECT_EQ(ends, (std::vector<int64_t>{NOW - 10, NOW, NOW + 400}));

    VisitScene::apply_prediction(s, &defs(), Json{{"work", at(regrows)}}, NOW);
    ASSERT_NE(s.node_at(regrows.x, regrows.y), nullptr);
    EXPECT_EQ(s.node_at(regrows.x, regrows.y)->r, NOW + defs().node("tree")->respawn_seconds);
    VisitScene::apply_prediction(s, &defs(), Json{{"work", at(once)}}, NOW);
    // A tree stays on the map with a time to regrow, but debris has no second yield and its node
    // is removed.
    EXPECT_EQ(s.node_at(once.x, once.y), nullptr);
}

}  // namespace tavu::test
