// What each snapshot moves on the map: avatars and their colours, ground items, holes, the
// chest, the ghost and the crab; and the camera that follows the own avatar.

#include "map_fixture.hpp"

#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"

namespace tavu::maptest {
namespace {

// Feeds hand-made records to the view and reads the objects it keeps for them. Snapshot times are
// in milliseconds and rise within each test.
class DynamicTest : public MapTest {
  protected:
    void layer(const std::string& name, const Json& data = Json::object()) {
        feed("exp.layer", Json{{"layer", name}, {"data", data}});
    }
    // Replaces the player list of the standard snapshot altogether, so the own avatar is on the
    // map only if the caller lists it. The rest of the record, such as the private part under me,
    // stays.
    Json with_players(double t, const Json& players, Json extra = Json::object()) {
        Json s = snap_record(t, START_CELL, extra);
        s["players"] = players;
        return s;
    }
    // Keeps the standard players and marks the first one as wearing and attuned to the named
    // layer. The ghost test shows why this matters: the same ghost in a plain snapshot is not
    // drawn.
    Json wearing(double t, const std::string& worn, Json extra = Json::object()) {
        Json s = snap_record(t, START_CELL, extra);
        s["players"][0]["worn"] = worn;
        s["players"][0]["attuned"] = true;
        return s;
    }
    // -100 stands for an avatar that is missing or already gone, a value no expected index comes
    // near.
    int index_of(int64_t id) const {
        auto it = view->_players.find(id);
        return it == view->_players.end() || !it->second ? -100 : it->second->index;
    }
};

TEST_F(DynamicTest, AColourIndexIsFixedWhenTheAvatarIsMade) {
    Json start = start_record();
    start["players"] = Json::array({Json{{"id", ME}}, Json{{"id", 8}}, Json{{"id", 9}}});
    // The expected numbers fit the larger of two counts: the player's place in the start record
    // and the entries before it in the snapshot that first shows it. Player 9 is at place 2 with
    // none before it, so 2; the own avatar is at place 0 with one before it, so 1.
    start_run(start, with_players(2000, Json::array({entry(9, {2, 2}), entry(ME, START_CELL)})));
    EXPECT_EQ(index_of(9), 2);
    EXPECT_EQ(index_of(ME), 1);  // one entry before it
    EXPECT_TRUE(view->own_player()->is_me);
    // The first two entries have swapped places, yet their avatars exist already and keep their
    // index. Player 8 is new: place 1 in the start record but two entries before it, so 2, the
    // same as player 9. An index is therefore not unique.
    feed("exp.snap", with_players(2200, Json::array({entry(ME, START_CELL), entry(9, {2, 2}),
                                                     entry(8, {3, 2}), entry(20, {4, 2})})));
    EXPECT_EQ(index_of(ME), 1);
    EXPECT_EQ(index_of(9), 2);
    EXPECT_EQ(index_of(8), 2);
    EXPECT_EQ(index_of(20), 3) << "not in the start record: the entries before it";
    // A player left out of a snapshot loses its avatar.
    feed("exp.snap", with_players(2400, Json::array({entry(ME, START_CELL)})));
    EXPECT_EQ(view->_players.size(), 1u);
}

TEST_F(DynamicTest, AvatarsWearTheirNamesFromTheStartRecordHoweverTheSceneIsEntered) {
    Json start = start_record();
    start["players"] = Json::array({Json{{"id", ME}, {"name", "Player 1"}},
                                    Json{{"id", 8}, {"name", "Player 2"}}, Json{{"id", 9}}});
    // The game enters the scene a frame after the start: snapshots have arrived by then.
    feed("exp.start", start);
    feed("exp.snap", with_players(2000, Json::array({entry(ME, START_CELL), entry(8, {2, 2})})));
    make_view();
    // Player 9 first appears after the view was made, so names are covered both for avatars built
    // on entering and for those added later.
    feed("exp.snap", with_players(2200, Json::array({entry(ME, START_CELL), entry(8, {2, 2}),
                                                     entry(9, {3, 2})})));
    auto name = [&](int64_t id) {
        auto it = view->_players.find(id);
        return it == view->_players.end() || !it->second ? QString("(none)")
                                                         : it->second->label->text();
    };
    EXPECT_EQ(name(ME), "Player 1");
    EXPECT_EQ(name(8), "Player 2");
    EXPECT_EQ(name(9), "?") << "no name in the start record";
}

TEST_F(DynamicTest, TheOwnWalkingSpeedComesFromThePrivateRecordAndIsNeverZero) {
    // A speed of 5 becomes 5000, a thousand times the record's number. Zero, negative and
    // non-numeric speeds all fall back to 3000.
    const struct {
        Json speed;
        double want;
    } cases[] = {{Json(5), 5000}, {Json(0), 3000}, {Json(-2), 3000}, {Json("fast"), 3000}};
    start_run();
    double t = 3000;
    for (const auto& c : cases) {
        Json s = with_players(t, Json::array({entry(ME, START_CELL, Json{{"next", cell({5, 6})}}),
                                              entry(8, {2, 2}, Json{{"next", cell({2, 3})}})}));
        s["me"]["speed"] = c.speed;
        feed("exp.snap", s);
        t += 200;
        EXPECT_DOUBLE_EQ(view->own_player()->motion.spd, c.want) << dump_json(c.speed);
        // The private record speaks for the own avatar alone, so player 8 keeps the default in
        // each case.
        EXPECT_DOUBLE_EQ(view->_players[8]->motion.spd, 3000);
    }
}

TEST_F(DynamicTest, EqualItemsOnACellShowOneObjectUntilTheLastGoes) {
    start_run();
    auto coin = [](Cell c) { return Json{{"item", "coin"}, {"cell", cell(c)}}; };
    // Three coins on two cells make two objects, since the pair on (2, 2) shares one.
    feed("exp.snap", snap_record(3000, START_CELL,
                                 Json{{"ground", Json::array({coin({2, 2}), coin({2, 2}),
                                                              coin({3, 2})})}}));
    EXPECT_EQ(view->item_count(), 2);
    ExpMapObj* first = view->item_at({2, 2}, "coin");
    ASSERT_TRUE(first);
    // No coin sprite was added, so the drawing is a plain shape.
    EXPECT_DOUBLE_EQ(qobject_cast<ExpFx::Shape*>(first->drawing)->w, 16);
    feed("exp.snap", snap_record(3200, START_CELL, Json{{"ground", Json::array({coin({2, 2})})}}));
    // One of the two equal coins is gone, but the object must be the very same one, not a new
    // copy.
    EXPECT_EQ(view->item_at({2, 2}, "coin"), first);
    EXPECT_EQ(view->item_count(), 1);
    feed("exp.snap", snap_record(3400, START_CELL, Json{{"ground", Json::array()}}));
    EXPECT_EQ(view->item_count(), 0);
}

TEST_F(DynamicTest, NamesFromPeersNeverComposeASpriteIdOutsideThePlainAlphabet) {
    add_sprite("item_Gold");
    add_sprite("item_coin");
    add_sprite("key_ghost");
    // What the catalogue holds under an unsafe name is never looked up.
    const struct {
        // The ids are candidates in order of preference. Gold fails for its capital letter
        // although item_Gold is in the catalogue, and only the crate is left. Names starting with
        // key_ give their own id or nothing, never a crate.
        std::string item;
        std::vector<std::string> ids;
    } cases[] = {
        {"coin", {"item_coin", "crate_small"}},
        {"Gold", {"crate_small"}},
        {"../../x", {"crate_small"}},
        {"key_ghost", {"key_ghost"}},
        {"key_../x", {}},
        {"small_chest", {"small_chest", "crate_small"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpeditionView::item_sprites(c.item), c.ids) << c.item;
    start_run();
    Json ground = Json::array();
    for (const char* id : {"coin", "Gold", "key_ghost", "key_../x"})
        ground.push_back(Json{{"item", id}, {"cell", cell({2, 2})}});
    feed("exp.snap", snap_record(3000, START_CELL, Json{{"ground", ground}}));
    EXPECT_EQ(view->item_at({2, 2}, "coin")->sprite_id, "item_coin");
    // Its only candidate is crate_small, which this test never added, so the item is on the map
    // without a sprite.
    EXPECT_EQ(view->item_at({2, 2}, "Gold")->sprite_id, "");
    EXPECT_EQ(view->item_at({2, 2}, "key_ghost")->sprite_id, "key_ghost");
    EXPECT_EQ(view->item_at({2, 2}, "key_../x")->sprite_id, "");
}

TEST_F(DynamicTest, TheChestTakesOverTheTreasureItemAndOpensOnTheGround) {
    add_sprite("chest_sealed");
    add_sprite("chest_open");
    start_run();
    const Json treasure = Json::array({Json{{"item", "treasure_chest"}, {"cell", cell({4, 4})}}});
    feed("exp.snap", snap_record(3000, START_CELL, Json{{"ground", treasure}}));
    EXPECT_TRUE(view->item_at({4, 4}, "treasure_chest"));
    EXPECT_EQ(view->chest(), nullptr);
    auto chest = [](const char* state, bool opened) {
        return Json{{"state", state}, {"cell", cell({4, 4})}, {"opened", opened}};
    };
    // The ground list still names the treasure, but the chest record on the same cell wins, so the
    // two are not drawn over each other.
    feed("exp.snap", snap_record(3200, START_CELL,
                                 Json{{"ground", treasure}, {"chest", chest("ground", false)}}));
    EXPECT_EQ(view->item_at({4, 4}, "treasure_chest"), nullptr);
    ASSERT_TRUE(view->chest());
    EXPECT_EQ(view->chest()->sprite_id, "chest_sealed");
    ExpMapObj* sealed = view->chest();
    feed("exp.snap", snap_record(3300, START_CELL, Json{{"chest", chest("ground", false)}}));
    EXPECT_EQ(view->chest(), sealed) << "unchanged: not made again";
    feed("exp.snap", snap_record(3400, START_CELL, Json{{"chest", chest("ground", true)}}));
    ASSERT_TRUE(view->chest());
    EXPECT_EQ(view->chest()->sprite_id, "chest_open");
    // Only a chest on the ground has an object here; a held one has none, opened or not.
    feed("exp.snap", snap_record(3600, START_CELL, Json{{"chest", chest("held", true)}}));
    EXPECT_EQ(view->chest(), nullptr);
}

TEST_F(DynamicTest, HolesAppearOnDugCellsAndHideWhileFlooded) {
    start_run();
    feed("exp.snap", snap_record(3000, START_CELL, Json{{"dug", Json::array({cell({2, 2}), cell({3, 3})})}}));
    ExpMapObj* hole = view->hole_at({2, 2});
    ASSERT_TRUE(hole);
    EXPECT_TRUE(hole->is_visible());
    EXPECT_DOUBLE_EQ(hole->position().y(), 32 + 32 * 4 - 0.45);
    // Flooding only hides the hole on (2, 2), so the object must be the same as before. The one on
    // (3, 3) is really removed, because its cell has left the dug list.
    feed("exp.snap", snap_record(3200, START_CELL,
                                 Json{{"dug", Json::array({cell({2, 2})})},
                                      {"water", water_bits(island_rows(), {{2, 2}})}}));
    EXPECT_EQ(view->hole_at({2, 2}), hole);
    EXPECT_FALSE(hole->is_visible());
    EXPECT_EQ(view->hole_at({3, 3}), nullptr);
}

TEST_F(DynamicTest, TheGhostFacesItsLastStepAlongAnAxisAndKeepsItOnDiagonals) {
    start_run();
    layer("past");
    auto ghost_at = [&](double t, Cell c, bool key = false) {
        feed("exp.snap", wearing(t, "past", Json{{"dyn", Json{{"ghost", Json{{"cell", cell(c)}, {"key", key}}}}}}));
        return QString(view->ghost_facing());
    };
    // There is no earlier step to judge by yet, so this is the facing it starts with.
    EXPECT_EQ(ghost_at(3000, {3, 6}), "se");
    ASSERT_TRUE(view->ghost());
    EXPECT_NEAR(view->ghost()->alpha(), 0.6, 1e-6);
    // One more in x faces se and one less nw; one more in y faces sw and one less ne. The step
    // from (4, 7) to (5, 8) changes both, so sw stays from the step before.
    const struct {
        Cell c;
        const char* facing;
    } steps[] = {{{4, 6}, "se"}, {{4, 7}, "sw"}, {{5, 8}, "sw"}, {{4, 8}, "nw"}, {{4, 7}, "ne"}};
    double t = 3200;
    for (const auto& s : steps) {
        EXPECT_EQ(ghost_at(t, s.c), s.facing) << s.c.x << "," << s.c.y;
        t += 200;
    }
    // The cell is the same as in the last step, so only the key flag changes.
    ghost_at(t, {4, 7}, true);
    EXPECT_GE(view->ghost()->child_count(), 2) << "the key floats over it";
    // Hiding the layer removes it; showing it again makes it anew at its cell.
    feed("exp.snap", snap_record(t + 200, START_CELL,
                                 Json{{"dyn", Json{{"ghost", Json{{"cell", cell({4, 7})}}}}}}));
    EXPECT_EQ(view->ghost(), nullptr);
    ghost_at(t + 400, {2, 2});
    ASSERT_TRUE(view->ghost());
    // The new ghost stands on its cell at once instead of gliding there from (4, 7), where the old
    // one was.
    EXPECT_EQ(view->ghost()->position(), DioramaTerrain::ground_local({2, 2}));
}

TEST_F(DynamicTest, TheCrabChangesItsLookOnlyWhenItsKeyFlagDoes) {
    start_run();
    layer("present");
    // Returns the crab's body so that the calls can be compared by identity: the same pointer
    // means that its look was not built again.
    auto crab_at = [&](double t, Cell c, bool key) {
        feed("exp.snap", wearing(t, "present", Json{{"dyn", Json{{"crab", Json{{"cell", cell(c)}, {"key", key}}}}}}));
        return view->crab() ? view->crab()->body.data() : nullptr;
    };
    Node2D* with_key = crab_at(3000, {2, 2}, true);
    ASSERT_TRUE(with_key);
    EXPECT_DOUBLE_EQ(view->crab()->speed, 260);
    EXPECT_EQ(crab_at(3200, {3, 2}, true), with_key);
    // The move changes the target the crab walks to and leaves its body alone.
    EXPECT_EQ(view->crab()->target, DioramaTerrain::ground_local({3, 2}));
    Node2D* without = crab_at(3400, {3, 2}, false);
    EXPECT_NE(without, with_key);
    EXPECT_EQ(crab_at(3600, {4, 2}, false), without);
}

TEST_F(DynamicTest, TheSeaCaveShowsWhetherItIsOpenAndHoldsItsKey) {
    start_run();
    layer("sea", Json{{"cave", Json{{"cell", cell({0, 5})}}}});
    // A null state leaves the cave out of the snapshot entirely, which must read as open and
    // without a key.
    auto cave_with = [&](double t, const Json& state) {
        Json s = wearing(t, "sea");
        if (!state.is_null()) s["dyn"]["cave"] = state;
        feed("exp.snap", s);
        return view->cave();
    };
    ExpMapObj* cave = cave_with(3000, nullptr);  // no state: open, no key
    ASSERT_TRUE(cave);
    EXPECT_EQ(cave->drawing->modulate(), Color::white());
    EXPECT_EQ(cave->body->child_count(), 2);  // its drawing and the open ring
    // The return value is not needed, because the cave object from the first call is updated in
    // place.
    cave_with(3200, Json{{"open", false}, {"key", true}});
    EXPECT_EQ(cave->drawing->modulate(), Color(0.45f, 0.5f, 0.65f, 0.95f));
    // The children are counted a frame later, when the marks that this snapshot replaced have left
    // the body.
    frame();
    EXPECT_EQ(cave->body->child_count(), 2) << "the cross instead of the ring; no key shut in";
    cave_with(3400, Json{{"open", true}, {"key", true}});
    frame();
    EXPECT_EQ(cave->body->child_count(), 3) << "the ring and the key over it";
}

TEST_F(DynamicTest, TheCameraFollowsTheOwnAvatarExceptForThreeSecondsAfterADrag) {
    start_run();
    run_for(3.0);
    const QPointF top = view->cell_local(START_CELL);
    // The camera aims 40 above the avatar's cell and is held to its limits, so the expected point
    // has to go through the same clamping.
    EXPECT_LT(length(view->camera->position() - view->camera->clamped(top - QPointF(0, 40))), 2);

    // A drag: the pause counts from the moment it passes the tap threshold.
    touch({640, 360}, true);
    drag({660, 360}, {20, 0});
    drag({700, 360}, {40, 0});
    run_for(0.2);  // held still before lifting: no fling
    touch({700, 360}, false);
    // Both moves happened before the 0.2 seconds of holding still, so the last user time lies
    // about 200 ms back. Lifting the finger must not renew it.
    EXPECT_NEAR(view->_last_user_ms, view->now_ms() - 200, 40);
    run_for(0.3);
    const QPointF left = view->camera->position();
    // The avatar is sent far off so that following would show. With 0.5 seconds gone since the
    // drag, the next 2.0 end at 2.5, inside the pause; another 1.5 end at 4.0, a second after
    // following resumed.
    feed("exp.snap", snap_record(2600, {2, 8}));
    run_for(2.0);
    EXPECT_LT(length(view->camera->position() - left), 1) << "paused";
    run_for(1.5);
    EXPECT_GT(length(view->camera->position() - left), 20) << "following again";

    // Focusing a cell from the HUD pauses it too.
    view->focus_cell({9, 2});
    run_for(1.0);
    const QPointF focused = view->camera->position();
    EXPECT_LT(length(focused - view->camera->clamped(view->cell_local({9, 2}))), 1);
    // This ends 2.5 seconds after the focus, still inside the pause, so the camera must not have
    // turned back to the avatar.
    run_for(1.5);
    EXPECT_LT(length(view->camera->position() - focused), 1);
}

}  // namespace
}  // namespace tavu::maptest
