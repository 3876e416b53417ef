// The development server's expedition room on its own: driven by a test clock, its frames
// collected instead of sent.

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "devserver/room.hpp"
#include "services/exp_room.hpp"
#include "world/exp_motion.hpp"

using namespace tavu;
using tavu::devserver::NEVER;
using tavu::devserver::Room;
using tavu::devserver::RoomConfig;
using tavu::devserver::RoomMember;
using tavu::devserver::RunIsland;

namespace {

// One frame as one player would have received it: the player's id, the frame's type and its inner
// data.
struct Sent {
    int64_t to;
    std::string t;
    Json d;
};

int manhattan(Cell a, Cell b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// The room sees no real time. Only begin, tick and command reach it, all on the clock kept in
// "now", which run_to moves forward. Whatever the room sends is collected in "sent", one entry for
// each receiving player, and the helpers below search it. Players are numbered from 1.
class RoomTest : public ::testing::Test {
  protected:
    // Declared before the room, which is handed these definitions, so the room is destroyed first
    // and never outlives them.
    std::shared_ptr<Defs> defs = Defs::load_file(TAVU_SOURCE_DIR "/data/gamedata.json");
    std::vector<Sent> sent;
    std::unique_ptr<Room> room;
    double now = 0.0;
    // Switched off by the test that walks between all pairs of cells, where the snapshots of so
    // many ticks would only fill "sent".
    bool keep_snaps = true;

    void make(int players, RoomConfig config = {}, Json loadout = Json::object()) {
        std::vector<Json> loadouts(static_cast<size_t>(players), loadout);
        make_each(loadouts, config);
    }
    void make_each(const std::vector<Json>& loadouts, RoomConfig config = {}) {
        ASSERT_TRUE(defs);
        // The position in the list gives the player's id: loadouts[0] belongs to player 1. Since
        // begin runs at the end, "sent" already holds the opening frames when this returns.
        std::vector<RoomMember> members;
        for (size_t i = 0; i < loadouts.size(); ++i) {
            const auto id = static_cast<int64_t>(i + 1);
            members.push_back(RoomMember{id, "P" + std::to_string(id), "", loadouts[i]});
        }
        room = std::make_unique<Room>(
            config, members, *defs,
            [this](int64_t to, std::string_view t, const std::string& frame) {
                if (t == "exp.snap" && !keep_snaps) return;
                std::optional<Json> f = parse_json(frame);
                ASSERT_TRUE(f) << frame;
                sent.push_back(Sent{to, std::string(t), (*f)["d"]});
            });
        room->begin(0.0);
    }

    // Ticks in steps of 50 ms up to `ms` on the room's clock.
    void run_to(double ms) {
        while (now < ms) {
            // The last step is cut short so that the clock stops exactly on the time asked for:
            // from 1200 towards 1230 the tick comes at 1230, not 1250. A time already passed
            // changes nothing, so the clock never runs backwards.
            now = std::min(ms, now + 50.0);
            room->tick(now);
        }
    }

    // Gives back the refusal code, or an empty string when the command was accepted. No time
    // passes, so several commands in a row happen at the same moment.
    std::string cmd(int64_t player, std::string_view t, Json d = Json::object()) {
        return room->command(player, t, d, now);
    }

    // Looks at one player's frames only, so that an event sent to everybody counts once and not
    // once per player. Passing another id shows what that player was told.
    std::vector<Json> events(const std::string& kind, int64_t to = 1) const {
        std::vector<Json> out;
        for (const Sent& s : sent)
            if (s.to == to && s.t == "exp.ev" && s.d.value("kind", "") == kind) out.push_back(s.d);
        return out;
    }

    std::vector<std::string> types(int64_t to) const {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (s.to == to) out.push_back(s.t);
        return out;
    }

    // The newest frame of a type, or null if there was none. The pointer leads into "sent" and is
    // good only until another frame is added, so tests that go on ticking or sending commands copy
    // the value first.
    const Json* last(int64_t to, const std::string& t) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->to == to && it->t == t) return &it->d;
        return nullptr;
    }

    Json me(int64_t player) const { return room->entry(player); }
    Json bag(int64_t player) const { return room->snapshot_for(player)["me"]["bag"]; }
    Cell at(int64_t player) const { return ExpRoom::cell_of(me(player)["cell"]); }

    // Walks a player to a cell (or next to it, when the cell itself can't be stood on) and
    // waits until it stands there.
    void walk(int64_t player, Cell to) {
        // For a cell nobody can stand on, the goal becomes the last walkable neighbour in the
        // order of WALK_DIRS. If there is none, the goal stays as it was and the move is refused,
        // which fails the test.
        Cell goal = to;
        if (!room->walkable(goal)) {
            for (Cell d : devserver::WALK_DIRS) {
                const Cell n{to.x + d.x, to.y + d.y};
                if (room->walkable(n)) goal = n;
            }
        }
        ASSERT_EQ(cmd(player, "exp.move", Json{{"cell", ExpRoom::arr(goal)}}), "")
            << goal.x << "," << goal.y;
        // Arriving means standing on the goal with no next cell. The limit is 400 ticks of 50 ms,
        // or 20 s on the room's clock. That time is real to the room: the tide, cooldowns and the
        // end of the run move on while a player walks.
        for (int i = 0; i < 400 && !(at(player) == goal && me(player)["next"].is_null()); ++i)
            run_to(now + 50);
        ASSERT_EQ(at(player), goal);
    }

    void dig(int64_t player, Cell c) {
        // The player has to stand within reach and hold a shovel already. The 100 ms on top of
        // DIG_MS let the tick that finishes the dig happen before the caller looks at the result.
        ASSERT_EQ(cmd(player, "exp.dig", Json{{"cell", ExpRoom::arr(c)}}), "");
        run_to(now + Room::DIG_MS + 100);
    }

    Cell cell(int64_t player) const { return room->walk_of(player)->cell; }

    void earth_key(int64_t p) {
        // The key lies in the ground, so the cell has to be dug before the pick can find anything.
        const Cell key = room->island().buried_key;
        walk(p, key);
        dig(p, key);
        ASSERT_EQ(cmd(p, "exp.pick", Json{{"cell", ExpRoom::arr(key)}}), "");
    }
    // The player must hold the sea talisman.
    void sea_key(int64_t p) {
        const Cell cave = room->island().cave;
        walk(p, cave);
        ASSERT_EQ(cmd(p, "exp.wear", Json{{"layer", "sea"}}), "");
        // Wearing the talisman isn't enough at first: the key appears only after attune_s seconds.
        // The refused pick shows this, and the same pick succeeds once the wait is over. The
        // player has to stay near the cave all that time.
        EXPECT_EQ(cmd(p, "exp.pick", Json{{"cell", ExpRoom::arr(cave)}}), "nothing_here");
        run_to(now + room->tuning().attune_s * 1000.0 + 50);
        ASSERT_EQ(cmd(p, "exp.pick", Json{{"cell", ExpRoom::arr(cave)}}), "");
    }
    // Two keys into the chest: the earth key by one player, the sea key by another (or the
    // same), the chest dug up by the first.
    void open_chest(int64_t earth, int64_t sea) {
        // The sea key comes first because the cave can lie on a cell that the tide floods, and
        // attuning there costs time.
        sea_key(sea);
        earth_key(earth);
        const Cell chest = room->island().treasure;
        walk(earth, chest);
        dig(earth, chest);
        ASSERT_EQ(cmd(earth, "exp.unseal"), "");
        // One unseal puts in all the keys its player holds. When the same player fetched both, the
        // chest is open after the first call and a second one would be refused.
        if (sea != earth) {
            walk(sea, chest);
            ASSERT_EQ(cmd(sea, "exp.unseal"), "");
        }
        ASSERT_EQ(room->snapshot_for(earth)["chest"]["opened"], true);
    }
    // A cell next to `c` that can still be dug.
    Cell diggable_near(Cell c) const {
        // Dug cells are read from player 1's snapshot. The pier is left out because it can't be
        // dug. If no neighbour fits, the result is a default Cell, whose negative x callers can
        // test for.
        const Json dug = room->snapshot_for(1)["dug"];
        for (Cell d : devserver::WALK_DIRS) {
            const Cell n{c.x + d.x, c.y + d.y};
            const std::string& w = room->word(n);
            if ((w == "sand" || w == "grass") && room->walkable(n) && !(n == room->pier()) &&
                std::find(dug.begin(), dug.end(), ExpRoom::arr(n)) == dug.end()) {
                return n;
            }
        }
        return Cell{};
    }

    std::map<std::string, int64_t> totals() const {
        // While the run lasts everything is in the room's holdings; after the end part of it has
        // moved into the results. Adding both gives counts that can be compared across the end of
        // a run.
        std::map<std::string, int64_t> all = room->holdings();
        for (const auto& [id, result] : room->results())
            for (auto it = result["items"].begin(); it != result["items"].end(); ++it)
                all[it.key()] += it.value().get<int64_t>();
        return all;
    }
};

}  // namespace

TEST_F(RoomTest, BeginSendsStartRoleLayersAndASnapshotToEachPlayer) {
    make(2);
    // The list fixes the order as well as the number: the start comes first, and the snapshot
    // follows only when the role and all four layers are there.
    const std::vector<std::string> want = {"exp.start", "exp.role",  "exp.layer", "exp.layer",
                                           "exp.layer", "exp.layer", "exp.snap"};
    EXPECT_EQ(types(1), want);
    EXPECT_EQ(types(2), want);
    const Json& start = sent[0].d;
    EXPECT_EQ(start["you"], 1);
    EXPECT_EQ(start["size"], 16);
    EXPECT_EQ(start["terrain"].size(), 256u);
    EXPECT_EQ(start["t0"], 0);
    EXPECT_EQ(start["players"].size(), 2u);
    EXPECT_EQ(start["talismans"].size(), 4u);
    EXPECT_EQ(start["riddle"].size(), 4u);
    EXPECT_EQ(last(2, "exp.start")->value("you", 0), 2);
    EXPECT_TRUE(room->walkable(room->pier()));
    EXPECT_EQ(last(1, "exp.role")->value("mode", ""), "crew");

    // The snapshot's water bitset covers the map, one bit a cell.
    const Json* snap = last(1, "exp.snap");
    std::optional<std::vector<uint8_t>> water = base64_decode(snap->value("water", ""));
    ASSERT_TRUE(water);
    // 16 x 16 cells make 256 bits, which are 32 bytes. Cell 0 is the lowest bit of the first byte,
    // so the mask 1 below reads the corner.
    EXPECT_EQ(water->size(), 32u);
    EXPECT_EQ((*water)[0] & 1, 1);                 // a corner is sea
    EXPECT_EQ((*snap)["me"]["bag"]["shovel"], 1);  // everyone digs
    // Three entries are the shovel and two talismans, the four being dealt evenly between two
    // players. Alone, a player would hold all four.
    EXPECT_EQ((*snap)["me"]["bag"].size(), 3u);    // and holds two of the four talismans
    EXPECT_EQ((*snap)["me"]["flares_left"], 1);
    EXPECT_EQ((*snap)["me"]["huddles_left"], 1);
    // "spd" is the speed times 1000 as a whole number: a speed of 2.0 is sent as 2000.
    EXPECT_EQ((*snap)["players"][0]["spd"], 3000);
    EXPECT_FALSE(snap->contains("lava"));  // a tropical island
}

// Every island holds what each layer needs, in places the pier reaches until the end, and a
// riddle whose lines point at them.
TEST_F(RoomTest, IslandsHoldEveryLayersFeaturesWhereTheRiddleSays) {
    ASSERT_TRUE(defs);
    struct Case {
        int size;
        bool volcanic;
    };
    for (const Case c : {Case{8, false}, Case{12, true}, Case{16, false}, Case{16, true},
                         Case{24, false}, Case{40, true}}) {
        for (int64_t seed = 1; seed <= 40; ++seed) {
            devserver::IslandPlan plan;
            plan.size = c.size;
            plan.volcanic = c.volcanic;
            // The factor only spreads the seeds, so that neighbouring test cases don't use
            // neighbouring numbers. The text in "what" names the size and the seed before that
            // multiplication.
            const RunIsland isl(plan, seed * 7919);
            const std::string what = std::to_string(c.size) + " seed " + std::to_string(seed);
            // The smallest islands have room for their finds only while the tide is low.
            const int last = isl.safe_until();
            if (c.size >= 16) {
                EXPECT_EQ(last, isl.tide_steps() - 1) << what;
            }
            // A route from the pier has to exist with the tide at "last". The pier is accepted by
            // itself because an empty route stands for "no way", and a walk to where one already
            // stands has no steps either.
            auto reachable = [&](Cell goal) {
                devserver::WalkGrid g{isl.size(),
                                      [&](Cell x) { return isl.walkable_at(x, last); },
                                      [&](Cell x) { return isl.level(x); }};
                return goal == isl.pier || !find_route(g, isl.pier, goal).empty();
            };
            ASSERT_TRUE(isl.walkable_at(isl.pier, last)) << what;
            // On the shore: the boat ties up to its south, and a splash from it is taken.
            EXPECT_EQ(isl.word(isl.pier), "sand") << what;
            EXPECT_TRUE(isl.water_at(Cell{isl.pier.x, isl.pier.y + 1}, 0)) << what;
            for (Cell f : {isl.treasure, isl.buried_key, isl.crab_home, isl.ghost_path.front(),
                           isl.ghost_path.back()}) {
                EXPECT_TRUE(reachable(f)) << what << " " << f.x << "," << f.y;
            }
            EXPECT_FALSE(isl.glows.empty()) << what;
            // A glow lies directly beside the buried key and never on it, so seeing one tells the
            // digger to try the neighbouring cells.
            for (Cell g : isl.glows)
                EXPECT_EQ(manhattan(g, isl.buried_key), 1) << what;
            for (const RunIsland::Arrow& bone : isl.bones)
                EXPECT_EQ(bone.dir, devserver::heading(bone.cell, isl.treasure)) << what;
            for (const RunIsland::Arrow& vein : isl.veins)
                EXPECT_EQ(vein.dir, devserver::heading(vein.cell, isl.cave)) << what;
            EXPECT_EQ(isl.word(isl.cave), "sand") << what;
            // The cave is checked at step 0 only, unlike the finds above, because it may flood
            // during the run.
            EXPECT_TRUE(isl.walkable_at(isl.cave, 0)) << what;

            const Json riddle = isl.riddle();
            ASSERT_EQ(riddle.size(), 4u);
            const Json& grove = riddle[0];
            EXPECT_EQ(grove["layer"], "present");
            EXPECT_EQ(grove["key"], "exp.riddle.grove_" + devserver::heading(isl.pier, isl.crab_home));
            // The riddle counts steps in a straight grid distance, not along the route: from (5,
            // 10) to (8, 6) it says 7, whatever stands in between.
            EXPECT_EQ(grove["params"]["steps"], manhattan(isl.pier, isl.crab_home));
            EXPECT_EQ(riddle[3]["layer"], "sea");
            if (isl.flood_step(isl.cave) != NEVER) {
                // The riddle counts tide steps from one more than the code does: a cave with
                // flood_step 3 is announced as 4. A cave that never floods has no step to compare.
                EXPECT_EQ(riddle[3]["params"]["step"], isl.flood_step(isl.cave) + 1) << what;
            }
            const Json under = isl.layer("under");
            EXPECT_EQ(under["buried_key"], ExpRoom::arr(isl.buried_key));
            EXPECT_EQ(!under["lava_step"].empty(), c.volcanic) << what;
            EXPECT_EQ(isl.layer("sea")["flood_step"].size(),
                      static_cast<size_t>(isl.size() * isl.size()));
            EXPECT_EQ(isl.layer("past")["ghost_key"], ExpRoom::arr(isl.ghost_path.back()));
            // Size 8 is too small to promise obstacles, bones or a ghost path of several cells, so
            // these are asked for from 12 on.
            if (c.size >= 12) {
                EXPECT_FALSE(isl.obstacles.empty()) << what;
                EXPECT_GE(isl.ghost_path.size(), 2u) << what;
                EXPECT_FALSE(isl.bones.empty()) << what;
            }
        }
    }
}

TEST_F(RoomTest, CommandsAreChecked) {
    make(2);
    // All rows run in one room at time 0, with both players on the pier, and each has to be
    // refused without changing anything for the next. They also show which check comes first: the
    // boat's shovel is "lent", but dropping it from a pocket, or giving 0 of it, is already
    // "invalid".
    struct Case {
        const char* t;
        Json d;
        const char* code;
    };
    const Cell pier = room->pier();
    const Case cases[] = {
        {"exp.move", Json{{"cell", {99, 3}}}, "bad_cell"},
        {"exp.move", Json{{"cell", {0, 0}}}, "not_walkable"},
        {"exp.move", Json{{"cell", "1,1"}}, "bad_cell"},
        {"exp.dig", Json{{"cell", ExpRoom::arr(pier)}}, "cannot_dig"},
        {"exp.dig", Json{{"cell", {pier.x, pier.y - 3}}}, "too_far"},
        {"exp.pick", Json{{"cell", ExpRoom::arr(pier)}}, "nothing_here"},
        {"exp.grab", Json::object(), "too_far"},
        {"exp.lift", Json{{"cell", ExpRoom::arr(pier)}}, "nothing_here"},
        {"exp.drop", Json{{"item", "unobtainium"}}, "unknown_item"},
        {"exp.drop", Json{{"item", "pearl"}}, "no_item"},
        {"exp.drop", Json{{"item", "shovel"}}, "lent"},
        {"exp.drop", Json{{"item", "shovel"}, {"from", "pocket"}}, "invalid"},
        {"exp.drop", Json{{"item", "shovel"}, {"from", "hands"}}, "no_item"},
        {"exp.give", Json{{"to", 1}, {"item", "shovel"}}, "no_target"},
        {"exp.give", Json{{"to", 2}, {"item", "shovel"}, {"n", 0}}, "invalid"},
        {"exp.give", Json{{"to", 2}, {"item", "shovel"}, {"n", 1.5}}, "invalid"},
        {"exp.give", Json{{"to", 2}, {"item", "shovel"}}, "lent"},
        {"exp.give", Json{{"to", 2}, {"item", "pearl"}}, "no_item"},
        {"exp.wear", Json{{"layer", "attic"}}, "invalid"},
        {"exp.wear", Json{{"layer", "past"}}, "no_item"},  // dealt to player 2
        {"exp.chat", Json{{"phrase", "hello"}}, "bad_phrase"},
        {"exp.chat", Json{{"phrase", "%s%n"}}, "bad_phrase"},
        {"exp.ping", Json{{"cell", {1, 1}}, {"kind", "boo"}}, "invalid"},
        {"exp.emote", Json{{"id", "moonwalk"}}, "invalid"},
        {"exp.flare", Json{{"cell", {1, 1}}, {"color", "pink"}}, "invalid"},
        {"exp.unseal", Json::object(), "nothing_here"},
        {"exp.load", Json::object(), "nothing_here"},
        {"exp.share", Json{{"share", true}}, "not_asked"},
        {"exp.share", Json{{"share", "yes"}}, "invalid"},
        {"exp.throw", Json{{"to", 2}}, "no_item"},
        {"exp.push", Json{{"to", 2}}, "too_far"},  // both stand on the pier
        {"exp.vote", Json{{"target", 2}}, "no_vote"},
        {"exp.fly", Json::object(), "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmd(1, c.t, c.d), c.code) << c.t << " " << c.d.dump();
    EXPECT_EQ(cmd(3, "exp.move", Json{{"cell", {1, 1}}}), "no_room");
    // The command's data has to be an object. An array is turned down before the cell is looked
    // at.
    EXPECT_EQ(room->command(1, "exp.move", Json::array(), now), "invalid");
}

TEST_F(RoomTest, SketchesKeepTheirLimits) {
    make(1);
    // Draws straight up from (x, 0): three points are (x, 0), (x, -1) and (x, -2). With 40 points
    // y reaches only -39, so the tests for the coordinate limit depend on x alone.
    auto stroke = [](int points, int x = 1) {
        Json s = Json::array();
        for (int i = 0; i < points; ++i)
            s.push_back(Json::array({x, -i}));
        return s;
    };
    struct Case {
        Json strokes;
        bool ok;
    };
    // The rows stand on both sides of each limit: three strokes pass and four don't, 40 points
    // pass and 41 don't, two points pass and one doesn't, 256 passes in either direction and 257
    // doesn't. Fractions, points of three numbers and an empty sketch fail as well.
    const Case cases[] = {
        {Json::array({stroke(2)}), true},
        {Json::array({stroke(40, 256), stroke(40, -256), stroke(2)}), true},
        {Json::array({stroke(2), stroke(2), stroke(2), stroke(2)}), false},
        {Json::array({stroke(41)}), false},
        {Json::array({stroke(1)}), false},
        {Json::array({stroke(2, 257)}), false},
        {Json::parse("[[[1.5, 2], [3, 4]]]"), false},
        {Json::parse("[[[1, 2, 3], [3, 4]]]"), false},
        {Json::array(), false},
    };
    for (const Case& c : cases) {
        const std::string code = cmd(1, "exp.draw", Json{{"cell", {3, 3}}, {"strokes", c.strokes}});
        EXPECT_EQ(code, c.ok ? "" : "bad_drawing") << c.strokes.dump();
    }
    const Json* msg = last(1, "exp.msg");
    ASSERT_TRUE(msg);
    EXPECT_EQ((*msg)["kind"], "draw");
    EXPECT_EQ((*msg)["from"], 1);
}

// The game's own movement model, predicting a walk from every cell to every other one, is
// never corrected by the server's positions: both walk the same cells at the same pace.
TEST_F(RoomTest, ThePredictedWalkMeetsTheServersOnEveryCellPair) {
    RoomConfig config;
    config.size = 12;
    config.duration_s = 1e7;  // no tide while walking
    make(1, config);
    keep_snaps = false;
    const int size = room->island().size();
    std::vector<Cell> cells;
    // Cells are numbered row by row, so with a size of 12 the index 30 is x = 6, y = 2.
    for (int i = 0; i < size * size; ++i)
        if (room->walkable(Cell{i % size, i / size})) cells.push_back(Cell{i % size, i / size});
    ASSERT_GT(cells.size(), 30u);
    const devserver::WalkGrid grid = room->grid();
    constexpr double LATENCY_MS = 40.0;  // each way
    constexpr double FRAME_S = 1.0 / 60.0;
    int walks = 0;
    for (Cell a : cells) {
        for (Cell b : cells) {
            if (a == b || find_route(grid, a, b).empty()) continue;
            ++walks;
            // Puts the player back on the start cell without walking there. The client's model is
            // then told the same cell with no next one, so both sides begin each pair from the
            // same standing position.
            room->place(1, a);
            ExpMotion m;
            // The model asks the room itself about levels and walkable cells. With the same map
            // and the same speed on both sides, a difference can only come from the routes or the
            // timing.
            m.level = [&](Cell c) { return room->level(c); };
            m.walkable = [&](Cell c) { return room->walkable(c); };
            m.apply_server(a, Cell{-1, -1}, 0, 3000);
            ASSERT_TRUE(m.predict(b));
            double client = now;
            // The client starts to walk at once, while the server hears of it 40 ms later. This
            // head start is what the model has to bear without being corrected.
            const double sent_at = client;
            bool moved = false;
            struct Pending {
                double at;
                Json entry;
            };
            std::vector<Pending> inbox;
            double next_tick = now + 50.0;
            // At most 30 s of frames at 60 a second. A walk that never settles falls out of the
            // loop and is caught by the checks below.
            for (int frame = 0; frame < 60 * 30; ++frame) {
                client += FRAME_S * 1000.0;
                // Lets the server catch up with the client's time in ticks of 50 ms. The move goes
                // in before the first tick at or after its arrival but carries the arrival time
                // itself. Starting from 0, it is handled before the tick at 50 and stamped 40.
                while (next_tick <= client) {
                    if (!moved && next_tick >= sent_at + LATENCY_MS) {
                        ASSERT_EQ(room->command(1, "exp.move", Json{{"cell", ExpRoom::arr(b)}},
                                                sent_at + LATENCY_MS),
                                  "");
                        moved = true;
                    }
                    room->tick(next_tick);
                    now = next_tick;
                    // Every fourth tick sends a position, which reaches the client 40 ms later:
                    // the one from 200 is read at the first frame from 240 on. Entries are added
                    // in order of arrival, so looking at the front is enough.
                    if (static_cast<int64_t>(now) % 200 == 0)
                        inbox.push_back(Pending{now + LATENCY_MS, room->entry(1)});
                    next_tick += 50.0;
                }
                m.advance(FRAME_S);
                while (!inbox.empty() && inbox.front().at <= client) {
                    const Json& e = inbox.front().entry;
                    // A player at rest has no next cell; the model is told this with {-1, -1}, as
                    // at the start.
                    const Cell nxt = e["next"].is_null() ? Cell{-1, -1} : ExpRoom::cell_of(e["next"]);
                    m.apply_server(ExpRoom::cell_of(e["cell"]), nxt, e["prog"].get<double>(),
                                   e["spd"].get<double>());
                    inbox.erase(inbox.begin());
                }
                // Stops only when the server has the move, the client stands still, its prediction
                // has been confirmed and the server's player is on the goal. Leaving earlier could
                // miss a correction that is still on its way.
                if (moved && !m.predicted && !m.is_moving() && cell(1) == b) break;
            }
            ASSERT_EQ(m.corrections, 0) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
            ASSERT_EQ(m.cell, b);
            ASSERT_EQ(cell(1), b);
            ASSERT_FALSE(m.predicted);
        }
    }
    EXPECT_GT(walks, 500);
}

TEST_F(RoomTest, DiggersAddUpAndEachDigAnswersWhatLiesThere) {
    make(2);
    const RunIsland& isl = room->island();
    // Two diggers on one cell finish in half the time, and "dug" names both.
    const Cell spot = isl.buried_key;
    walk(1, spot);
    walk(2, spot);
    ASSERT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(spot)}}), "");
    ASSERT_EQ(cmd(2, "exp.dig", Json{{"cell", ExpRoom::arr(spot)}}), "");
    EXPECT_EQ(me(1)["digging"], ExpRoom::arr(spot));
    // The two times stand on either side of half a single digger's time: at 1400 ms nothing may be
    // dug yet, at 1550 ms the cell has to be open.
    const double started = now;
    run_to(started + 1400);
    EXPECT_TRUE(events("dug").empty());
    run_to(started + 1550);
    ASSERT_EQ(events("dug").size(), 1u);
    EXPECT_EQ(events("dug")[0], (Json{{"kind", "dug"}, {"cell", ExpRoom::arr(spot)}, {"by", {1, 2}}}));
    EXPECT_TRUE(me(1)["digging"].is_null());
    EXPECT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(spot)}}), "cannot_dig");  // dug

    // The earth key lay under the glows; digging told how far the chest is.
    ASSERT_EQ(events("hint").size(), 1u);
    const int d = manhattan(spot, isl.treasure);
    // The distance to the chest in steps decides the word: 0 to 2 is hot, 3 to 5 warm and
    // everything beyond cold. A key buried 4 steps from the chest gives "warm".
    EXPECT_EQ(events("hint")[0]["heat"], d <= 2 ? "hot" : d <= 5 ? "warm" : "cold");
    ASSERT_EQ(cmd(1, "exp.pick", Json{{"cell", ExpRoom::arr(spot)}}), "");
    EXPECT_EQ(bag(1)["key_earth"], 1);
    // Player 1 took the key, but the event is looked up for player 2: the others learn of it too.
    ASSERT_EQ(events("key", 2).size(), 1u);
    EXPECT_EQ(events("key", 2)[0]["key"], "key_earth");

    // A bone covers a piece of cursed gold.
    ASSERT_FALSE(isl.bones.empty());
    const Cell bone = isl.bones[0].cell;
    walk(1, bone);
    dig(1, bone);
    ASSERT_EQ(cmd(1, "exp.pick", Json{{"cell", ExpRoom::arr(bone)}}), "");
    EXPECT_EQ(bag(1)["cursed_gold"], 1);

    // The chest: found by the one digging it up.
    walk(2, isl.treasure);
    dig(2, isl.treasure);
    ASSERT_EQ(events("found").size(), 1u);
    EXPECT_EQ(events("found")[0]["by"], 2);
    EXPECT_EQ(events("found")[0]["what"], "treasure");
    EXPECT_EQ(room->snapshot_for(1)["chest"]["state"], "ground");
}

// From the keys to the boat: unseal, lift, load, the share question, boarding, the results.
TEST_F(RoomTest, AChestOpenedLoadedAndSharedIsSplitWithABonus) {
    make(3);
    const RunIsland& isl = room->island();
    // Player 1 holds the present and under talismans (dealt 1, 4 ... round the table: present
    // to 1, past to 2, under to 3, sea to 1).
    walk(3, isl.buried_key);
    dig(3, isl.buried_key);
    ASSERT_EQ(cmd(3, "exp.pick", Json{{"cell", ExpRoom::arr(isl.buried_key)}}), "");
    ASSERT_EQ(cmd(1, "exp.wear", Json{{"layer", "present"}}), "");
    EXPECT_EQ(cmd(1, "exp.grab"), "too_far");
    walk(1, isl.crab_home);
    ASSERT_EQ(cmd(1, "exp.wear", Json{{"layer", "present"}}), "");
    // Not attuned yet: the crab keeps its key.
    int grabbed = 0;
    // The crab keeps moving, so its cell is read anew each time round. Player 1 walks after it
    // when it is more than a step away and tries to grab it otherwise. Both ways let time pass,
    // and so the talisman attunes in the end.
    for (int i = 0; i < 200 && grabbed == 0; ++i) {
        const Cell crab = ExpRoom::cell_of(room->snapshot_for(1)["dyn"]["crab"]["cell"]);
        if (manhattan(crab, at(1)) > 1) {
            walk(1, crab);
            continue;
        }
        const std::string code = cmd(1, "exp.grab");
        if (code.empty()) {
            grabbed = 1;
        } else {
            // Only these two refusals are expected: the talisman isn't attuned yet, or the crab is
            // out of reach. Any other code fails at once instead of being tried again 200 times.
            EXPECT_TRUE(code == "need_talisman" || code == "too_far") << code;
            run_to(now + 250);
        }
    }
    ASSERT_EQ(grabbed, 1);
    EXPECT_GE(now, room->tuning().attune_s * 1000.0);
    EXPECT_EQ(bag(1)["key_crab"], 1);

    walk(1, isl.treasure);
    dig(1, isl.treasure);
    EXPECT_EQ(cmd(1, "exp.unseal"), "");
    // One key is in and the chest stays shut. For three players the crab's key and the earth key
    // are enough, put in by two different people.
    EXPECT_EQ(events("unsealed")[0]["count"], 1);
    EXPECT_TRUE(events("opened").empty());
    walk(3, isl.treasure);
    EXPECT_EQ(cmd(3, "exp.unseal"), "");
    ASSERT_EQ(events("opened").size(), 1u);
    EXPECT_EQ(events("opened")[0]["loot"], isl.chest_loot);
    EXPECT_EQ(cmd(1, "exp.unseal"), "nothing_here");

    ASSERT_EQ(cmd(1, "exp.lift", Json{{"cell", ExpRoom::arr(isl.treasure)}}), "");
    EXPECT_EQ(me(1)["hands"], "treasure_chest");
    // The chest can be loaded only at the pier. It is carried in the hands, apart from the bag,
    // but its weight counts with the bag's and slows the walk.
    EXPECT_EQ(cmd(1, "exp.load"), "too_far");
    walk(1, room->pier());
    EXPECT_EQ(me(1)["spd"], 2000);  // the chest's 12 kg and the bag pass 14
    ASSERT_EQ(cmd(1, "exp.load"), "");
    ASSERT_EQ(events("share_ask", 1).size(), 1u);
    EXPECT_TRUE(events("share_ask", 2).empty());  // asked of the loader only
    EXPECT_EQ(events("share_ask", 1)[0]["deadline"], static_cast<int64_t>(now + Room::SHARE_MS));
    EXPECT_TRUE(room->snapshot_for(1)["me"]["share_pending"].get<bool>());
    ASSERT_EQ(cmd(1, "exp.share", Json{{"share", true}}), "");
    EXPECT_EQ(events("shared", 3)[0]["share"], true);

    // The run ends when the last player has boarded, so the results are complete only after this
    // loop.
    for (int64_t id : {1, 2, 3}) {
        walk(id, room->pier());
        ASSERT_EQ(cmd(id, "exp.board"), "");
    }
    ASSERT_TRUE(room->ended());
    const int64_t gold = isl.chest_loot["gold_coin"].get<int64_t>();
    const int64_t pearls = isl.chest_loot["pearl"].get<int64_t>();
    int64_t gold_home = 0, pearls_home = 0;
    for (int64_t id : {1, 2, 3}) {
        const Json& r = room->results().at(id);
        gold_home += r["items"].value("gold_coin", int64_t{0});
        pearls_home += r["items"].value("pearl", int64_t{0});
        // A run without the chest pays 10 coins; a loaded chest adds 30 for each player on board,
        // whoever carried it.
        EXPECT_EQ(r["coins"], 40);
        EXPECT_EQ(r["bonus"], (Json{{"coins", 20}}));  // 40 x 0.25 x 2 others
        EXPECT_EQ(r["trust_delta"], 2);
        EXPECT_EQ(r["marooned"], false);
        EXPECT_FALSE(r["items"].contains("key_crab"));
        EXPECT_FALSE(r["items"].contains("bone_compass"));
        EXPECT_FALSE(r["items"].contains("shovel"));  // the boat's
    }
    EXPECT_EQ(gold_home, gold);
    EXPECT_EQ(pearls_home, pearls);
    // The loader gets the coins that can't be divided. Of 17 coins player 1 takes 5 + 2 = 7, and
    // 10 are left for the other two. Together with the sums above this shows that none is lost in
    // rounding.
    EXPECT_EQ(room->results().at(1)["items"].value("gold_coin", int64_t{0}), gold / 3 + gold % 3);
}

// The ghost walks on while a pick travels: the cell it left a step ago still gives the key,
// the one it left two steps ago no longer does.
TEST_F(RoomTest, TheGhostsKeyIsTakenWhereItStandsOrStoodAStepAgo) {
    make(2);  // the past talisman is player 2's
    const Cell c = room->island().ghost_path.back();
    walk(2, c);
    ASSERT_EQ(cmd(2, "exp.wear", Json{{"layer", "past"}}), "");
    run_to(now + room->tuning().attune_s * 1000.0 + 100.0);
    // The player may stand beside the cell, if it can't be stood on, and still has to be in reach
    // of it. Otherwise the picks below would be refused for the distance and not for the ghost.
    ASSERT_LE(manhattan(at(2), c), 1);
    const Json pick{{"cell", ExpRoom::arr(c)}};
    // The ghost's cell at the middle of each of its steps from now on.
    std::vector<Cell> seen;
    // The number of the ghost's current step. Looking at step + 0.5 keeps each sample well away
    // from the moment it moves: in step 12 the clock is run to 12.5 steps.
    int step = static_cast<int>(now / Room::GHOST_STEP_MS);
    bool refused = false, taken = false;
    for (int i = 0; i < 200 && !taken; ++i, ++step) {
        run_to((step + 0.5) * Room::GHOST_STEP_MS);
        seen.push_back(ExpRoom::cell_of(room->snapshot_for(2)["dyn"]["ghost"]["cell"]));
        // The last entry is where the ghost is now, the one before it a step ago, the third from
        // the end two steps ago. Fewer than three can't decide either case.
        const size_t n = seen.size();
        if (n < 3 || seen[n - 1] == c) continue;
        // The refusal has to be seen first, because taking the key ends the experiment. The ghost
        // must have left the cell two steps ago without returning; the successful pick then waits
        // for a later pass, one step after the ghost was there.
        if (!refused && seen[n - 3] == c && seen[n - 2] != c) {
            EXPECT_EQ(cmd(2, "exp.pick", pick), "nothing_here");
            refused = true;
        } else if (refused && seen[n - 2] == c) {
            EXPECT_EQ(cmd(2, "exp.pick", pick), "");
            taken = true;
        }
    }
    ASSERT_TRUE(refused && taken);
    EXPECT_EQ(bag(2)["key_ghost"], 1);
    EXPECT_FALSE(room->snapshot_for(2)["dyn"]["ghost"]["key"].get<bool>());
}

TEST_F(RoomTest, KeptLootGoesToTheLoaderAloneAndCostsTrust) {
    make(2);  // present and under to player 1, past and sea to player 2
    // Player 2 fetches the sea key because that talisman was dealt to them; player 1 digs out the
    // earth key and the chest.
    open_chest(1, 2);
    const Json loot = room->island().chest_loot;
    ASSERT_EQ(cmd(1, "exp.lift", Json{{"cell", ExpRoom::arr(room->island().treasure)}}), "");
    walk(1, room->pier());
    ASSERT_EQ(cmd(1, "exp.load"), "");
    ASSERT_EQ(cmd(1, "exp.share", Json{{"share", false}}), "");
    // The first answer is final. With it the question is gone, so the loader can't change their
    // mind afterwards.
    EXPECT_EQ(cmd(1, "exp.share", Json{{"share", true}}), "not_asked");
    ASSERT_EQ(cmd(1, "exp.board"), "");
    walk(2, room->pier());
    ASSERT_EQ(cmd(2, "exp.board"), "");
    ASSERT_TRUE(room->ended());
    const Json& keeper = room->results().at(1);
    const Json& other = room->results().at(2);
    // Keeping the loot costs the loader trust and the bonus. The other player goes without the
    // gold but gets the same 40 coins as for a shared chest and loses no trust.
    EXPECT_EQ(keeper["items"]["gold_coin"], loot["gold_coin"]);
    EXPECT_EQ(keeper["trust_delta"], -3);
    EXPECT_EQ(keeper["bonus"], Json::object());
    EXPECT_FALSE(other["items"].contains("gold_coin"));
    EXPECT_EQ(other["trust_delta"], 0);
    EXPECT_EQ(other["coins"], 40);
}

TEST_F(RoomTest, AChestNeedsItsKeysAndAnUnansweredQuestionShares) {
    make(2);
    const Cell chest = room->island().treasure;
    earth_key(1);
    walk(1, chest);
    dig(1, chest);
    ASSERT_EQ(cmd(1, "exp.unseal"), "");  // one key of two
    EXPECT_EQ(cmd(1, "exp.unseal"), "no_keys");
    // A chest still locked can be lifted and carried about, but the boat refuses it as not_ready.
    // While it is in somebody's hands it is no longer on its cell, so a second lift finds nothing.
    ASSERT_EQ(cmd(1, "exp.lift", Json{{"cell", ExpRoom::arr(chest)}}), "");
    EXPECT_EQ(cmd(1, "exp.lift", Json{{"cell", ExpRoom::arr(chest)}}), "nothing_here");
    walk(1, room->pier());
    EXPECT_EQ(cmd(1, "exp.load"), "not_ready");
    ASSERT_EQ(cmd(1, "exp.drop", Json{{"item", "treasure_chest"}, {"from", "hands"}}), "");
    // Dropping it moves the chest itself: from now on its cell is the pier, and that is where
    // player 2 can unseal it.
    EXPECT_EQ(room->snapshot_for(1)["chest"]["cell"], ExpRoom::arr(room->pier()));
    EXPECT_TRUE(me(1)["hands"].is_null());

    // The sea key opens it where it lies; the loader says nothing for 30 s.
    sea_key(2);
    walk(2, room->pier());
    ASSERT_EQ(cmd(2, "exp.unseal"), "");
    ASSERT_EQ(cmd(2, "exp.lift", Json{{"cell", ExpRoom::arr(room->pier())}}), "");
    ASSERT_EQ(cmd(2, "exp.load"), "");
    const double asked = now;
    // The clock is stopped 100 ms before the deadline and 100 ms after it, so the answer given for
    // the loader is shown to come at SHARE_MS and not earlier.
    run_to(asked + Room::SHARE_MS - 100);
    EXPECT_TRUE(events("shared").empty());
    run_to(asked + Room::SHARE_MS + 100);
    ASSERT_EQ(events("shared").size(), 1u);
    EXPECT_EQ(events("shared")[0]["share"], true);
    EXPECT_FALSE(room->snapshot_for(2)["me"]["share_pending"].get<bool>());
}

TEST_F(RoomTest, TheBoatsShovelDigsBreaksAndStaysBehind) {
    // Player 1 brings nothing and is lent the boat's shovel, player 2 brings one. Both bags show a
    // count of 1, but only the lent one wears out in this test and has to stay with the boat.
    make_each({Json::object(), Json{{"shovel", 1}}});
    EXPECT_EQ(bag(1)["shovel"], 1);
    EXPECT_EQ(bag(2)["shovel"], 1);
    const RunIsland& isl = room->island();
    std::vector<Cell> spots;
    // Takes the first twelve cells in map order that can be walked on. The pier can't be dug, its
    // neighbours are left alone, and digging at the treasure would bring up the chest.
    for (int i = 0; i < isl.size() * isl.size() && spots.size() < 12; ++i) {
        const Cell c = isl.cell_at(i);
        if (room->walkable(c) && !(c == isl.pier) && !(c == isl.treasure) &&
            manhattan(c, isl.pier) > 1) {
            spots.push_back(c);
        }
    }
    ASSERT_EQ(spots.size(), 12u);
    for (int k = 0; k < Room::BASIC_SHOVEL_DIGS; ++k) {
        walk(1, spots[static_cast<size_t>(k)]);
        // Player 2 comes along to every spot so as to be near enough to hand over the shovel when
        // player 1's breaks.
        walk(2, spots[static_cast<size_t>(k)]);
        ASSERT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(spots[static_cast<size_t>(k)])}}),
                  "");
        run_to(now + Room::DIG_MS + 100);
    }
    ASSERT_EQ(events("broke", 1).size(), 1u);
    EXPECT_TRUE(events("broke", 2).empty());
    EXPECT_FALSE(bag(1).contains("shovel"));
    // A fresh cell is needed here: on one already dug the answer could be cannot_dig, which would
    // say nothing about the missing shovel.
    const Cell next = diggable_near(cell(1));
    ASSERT_GE(next.x, 0);
    EXPECT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(next)}}), "no_shovel");
    // The player's own shovel can be handed over; it then digs for the other.
    ASSERT_EQ(cmd(2, "exp.give", Json{{"to", 1}, {"item", "shovel"}}), "");
    EXPECT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(next)}}), "");
    walk(1, isl.pier);
    walk(2, isl.pier);
    ASSERT_EQ(cmd(1, "exp.board"), "");
    ASSERT_EQ(cmd(2, "exp.board"), "");
    // An item goes home with whoever holds it at the end. The shovel handed over counts for player
    // 1, and its first owner returns without one.
    EXPECT_EQ(room->results().at(1)["items"].value("shovel", 0), 1);
    EXPECT_EQ(room->results().at(2)["items"].value("shovel", 0), 0);
}

TEST_F(RoomTest, ABagHoldsItsSlotsAndWeightAndAHeavyOneWalksSlowly) {
    make_each({Json{{"coconut", 4}}, Json{{"pumpkin", 4}},
               Json{{"berry", 4}, {"carrot", 4}, {"corn", 4}, {"mussel", 4}, {"bread", 4},
                    {"fish", 4}, {"cooked_fish", 4}}});
    // Works out the weight from the definitions, every entry in the bag included, the shovel too.
    // The comparison leaves a thousandth for the rounding of the number in the snapshot.
    auto weight_of = [&](int64_t id) {
        double w = 0;
        const Json b = bag(id);
        for (auto it = b.begin(); it != b.end(); ++it)
            w += defs->item_weight(it.key()) * it.value().get<double>();
        return w;
    };
    EXPECT_NEAR(room->snapshot_for(2)["me"]["weight"].get<double>(), weight_of(2), 1e-3);
    EXPECT_GT(weight_of(2), 14.0);
    EXPECT_EQ(me(2)["spd"], 2000);
    EXPECT_EQ(room->snapshot_for(2)["me"]["speed"], 2.0);
    EXPECT_EQ(me(1)["spd"], 3000);
    // Weight: three pumpkins fit beside four coconuts, the fourth would pass 20 kg.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cmd(2, "exp.give", Json{{"to", 1}, {"item", "pumpkin"}}), "");
    EXPECT_EQ(cmd(2, "exp.give", Json{{"to", 1}, {"item", "pumpkin"}}), "bag_full");
    // The refused gift moved nothing: 3 and 1 still make the 4 pumpkins player 2 came with. The
    // speeds have changed places at once, since the load now rests on player 1.
    EXPECT_EQ(bag(1)["pumpkin"], 3);
    EXPECT_EQ(bag(2)["pumpkin"], 1);
    EXPECT_EQ(me(1)["spd"], 2000);
    EXPECT_EQ(me(2)["spd"], 3000);
    // Slots: seven foods and the boat's shovel fill eight; keys and talismans take none.
    const Cell bottle = room->island().bottle;
    ASSERT_GE(bottle.x, 0);
    walk(3, bottle);
    EXPECT_EQ(cmd(3, "exp.pick", Json{{"cell", ExpRoom::arr(bottle)}}), "bag_full");
    // One berry fewer doesn't help, because the other three still take up the slot. A slot is free
    // only when the last piece of its item is gone.
    ASSERT_EQ(cmd(3, "exp.drop", Json{{"item", "berry"}}), "");
    EXPECT_EQ(cmd(3, "exp.pick", Json{{"cell", ExpRoom::arr(bottle)}}), "bag_full");  // 3 berries
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cmd(3, "exp.drop", Json{{"item", "berry"}}), "");
    // The bottle lies first on the cell, the berries after it.
    EXPECT_EQ(cmd(3, "exp.pick", Json{{"cell", ExpRoom::arr(bottle)}}), "");
    EXPECT_EQ(bag(3)["message_bottle"], 1);
}

TEST_F(RoomTest, TheTideSweepsWashesAndTheClockEndsTheRun) {
    RoomConfig config;
    config.duration_s = 60;
    config.tide_steps = 6;  // 10 s a step; the outer sand floods at step 2
    make(1, config);
    const RunIsland& isl = room->island();
    // A default Cell has a negative x, which here means "none found yet" and ends the search once
    // a cell is set. The route is checked as well, since walk could never reach an islet cut off
    // from the pier.
    Cell shore;
    for (int i = 0; i < isl.size() * isl.size() && shore.x < 0; ++i) {
        const Cell c = isl.cell_at(i);
        if (isl.flood_step(c) == 2 && room->walkable(c) &&
            !find_route(room->grid(), room->pier(), c).empty()) {
            shore = c;
        }
    }
    ASSERT_GE(shore.x, 0);
    walk(1, shore);
    ASSERT_EQ(cmd(1, "exp.drop", Json{{"item", "earth_eye"}}), "");
    // The step comes at 20 s. Looking 100 ms before it and after it shows the player still on the
    // shore first and swept away then. Two tide events are due by that time, for the steps at 10 s
    // and 20 s.
    run_to(19900);
    ASSERT_EQ(at(1), shore);
    run_to(20100);
    ASSERT_EQ(events("tide").size(), 2u);
    EXPECT_EQ(events("tide")[1]["step"], 2);
    ASSERT_EQ(events("swept").size(), 1u);
    EXPECT_EQ(events("swept")[0]["from"], ExpRoom::arr(shore));
    EXPECT_TRUE(room->walkable(at(1)));
    EXPECT_FALSE(room->walkable(shore));
    // The dropped talisman washed up on dry land.
    EXPECT_EQ(events("washed").size(), 1u);
    const Json ground = room->snapshot_for(1)["ground"];
    bool found = false;
    for (const Json& g : ground)
        if (g["item"] == "earth_eye") found = room->walkable(ExpRoom::cell_of(g["cell"]));
    EXPECT_TRUE(found);
    run_to(59950);
    EXPECT_FALSE(room->ended());
    // The clock ends the run on the very tick that reaches 60 s. The player never boarded and
    // still gets the 10 coins.
    run_to(60000);
    EXPECT_TRUE(room->ended());
    ASSERT_TRUE(last(1, "exp.end"));
    EXPECT_EQ((*last(1, "exp.end"))["result"]["coins"], 10);
}

TEST_F(RoomTest, LavaScorchesBurnsAndRollsOnVolcanicIslands) {
    RoomConfig config;
    config.kind = "volcanic";
    config.duration_s = 60;
    config.tide_steps = 6;  // the ring next to the rock turns to lava at step 3, 30 s in
    make(1, config);
    const RunIsland& isl = room->island();
    const Json* first = last(1, "exp.snap");
    ASSERT_TRUE(first && first->contains("lava"));
    Cell hot;
    // The same search as for the shore in the tide test, but for a cell the lava takes at step 3,
    // so it is still cool enough to walk to and to leave an item on.
    for (int i = 0; i < isl.size() * isl.size() && hot.x < 0; ++i) {
        const Cell c = isl.cell_at(i);
        if (isl.lava_step(c) == 3 && room->walkable(c) &&
            !find_route(room->grid(), room->pier(), c).empty()) {
            hot = c;
        }
    }
    ASSERT_GE(hot.x, 0);
    walk(1, hot);
    ASSERT_EQ(cmd(1, "exp.drop", Json{{"item", "earth_eye"}}), "");
    run_to(29950);
    EXPECT_TRUE(events("lava").empty());
    run_to(30000);
    ASSERT_EQ(events("lava").size(), 1u);
    EXPECT_FALSE(room->walkable(hot));
    ASSERT_EQ(events("scorched").size(), 1u);
    EXPECT_EQ(events("scorched")[0]["from"], ExpRoom::arr(hot));
    EXPECT_EQ(events("scorched")[0]["to"], me(1)["cell"]);
    EXPECT_TRUE(room->walkable(at(1)));
    ASSERT_EQ(events("burned").size(), 1u);
    EXPECT_EQ(events("burned")[0]["stacks"], 1);
    // Lava differs from the tide here: an item it reaches is destroyed and leaves the room's
    // holdings, where the water only carries it to another cell.
    EXPECT_EQ(room->holdings().count("earth_eye"), 0u);
    std::optional<std::vector<uint8_t>> lava = base64_decode(room->snapshot_for(1).value("lava", ""));
    ASSERT_TRUE(lava);
    // The bit of a cell, counted row by row: on a map of size 16 the cell (5, 3) is number 53,
    // which is bit 5 of byte 6.
    const int i = hot.y * isl.size() + hot.x;
    EXPECT_TRUE(((*lava)[static_cast<size_t>(i / 8)] >> (i % 8)) & 1);
}

TEST_F(RoomTest, SlapstickHasItsEffectsAndTheDatasCooldowns) {
    make(2, {}, Json{{"coconut", 3}});
    ASSERT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    ASSERT_EQ(events("bonk", 2).size(), 1u);
    EXPECT_EQ(events("bonk", 2)[0]["until"], static_cast<int64_t>(now + Room::BONK_MS));
    EXPECT_TRUE(me(2)["dazed"].get<bool>());
    // A cell that could be dug at any other time, so that "dazed" is the only reason left for the
    // refusal.
    const Cell near = diggable_near(room->pier());
    EXPECT_EQ(cmd(2, "exp.dig", Json{{"cell", ExpRoom::arr(near)}}), "dazed");
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    // The first throw was at 0. At 7950 the next one still has to wait, at 8000 it is allowed, and
    // it starts another 8 s, so the third is due at 16000.
    run_to(7950);
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    run_to(8000);  // "throw_cooldown_seconds": 8
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    run_to(16000);
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    // The third throw has just started a new cooldown, yet the answer is no_item: an empty bag is
    // noticed before the waiting time.
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "no_item");  // all three thrown
    // They landed at the target's feet.
    EXPECT_EQ(room->holdings()["coconut"], 6);

    // A push moves the other player one cell away from the pusher.
    const Cell pier = room->pier();
    const Cell north{pier.x, pier.y - 1};
    walk(2, north);
    ASSERT_EQ(cmd(1, "exp.push", Json{{"to", 2}}), "");
    const Cell away{pier.x, pier.y - 2};
    // Whether the cell behind player 2 is free depends on the island, so the test follows both
    // cases. If it is, the player moves there and a second push is too_far, at a distance of two.
    // If not, the player stays, wobbles, and the second push meets the cooldown.
    const bool moved = room->walkable(away);
    EXPECT_EQ(at(2), moved ? away : north);
    EXPECT_EQ(events("push", 2)[0]["wobble"], !moved);
    EXPECT_EQ(cmd(1, "exp.push", Json{{"to", 2}}), moved ? "too_far" : "cooldown");
    // A splash from the pier's sand by the sea dazes whoever stands in reach.
    walk(2, north);
    ASSERT_EQ(cmd(1, "exp.splash"), "");
    EXPECT_EQ(events("splash", 2)[0]["to"], Json::array({2}));
    EXPECT_TRUE(me(2)["dazed"].get<bool>());
    EXPECT_EQ(cmd(1, "exp.splash"), "cooldown");
}

TEST_F(RoomTest, AHuddleGathersThoseNearAndATorchLightsAnother) {
    make_each({Json{{"torch", 1}}, Json::object()});
    const Json m1 = room->snapshot_for(1)["me"];
    // Every player has one huddle, and the torch in the bag stands for another. Player 2 without a
    // torch has only the one.
    EXPECT_EQ(m1["huddles_left"], 2);
    ASSERT_EQ(cmd(1, "exp.huddle"), "");
    EXPECT_EQ(cmd(2, "exp.huddle"), "busy");
    run_to(now + 100);
    EXPECT_TRUE(room->snapshot_for(2)["me"]["huddle"].get<bool>());
    // Walking away leaves it.
    ASSERT_EQ(cmd(2, "exp.move", Json{{"cell", ExpRoom::arr(Cell{room->pier().x, room->pier().y - 1})}}),
              "");
    EXPECT_FALSE(room->snapshot_for(2)["me"]["huddle"].get<bool>());
    // The first huddle began at 0, so its end can be counted from the start of the clock. The next
    // huddle is possible only after that, as two can't burn at once.
    run_to(room->tuning().huddle_s * 1000.0 + 100);
    EXPECT_EQ(events("huddle_end").size(), 1u);
    ASSERT_EQ(cmd(1, "exp.huddle"), "");  // the torch burns
    EXPECT_FALSE(bag(1).contains("torch"));
    run_to(now + room->tuning().huddle_s * 1000.0 + 100);
    EXPECT_EQ(cmd(1, "exp.huddle"), "no_uses");
}

TEST_F(RoomTest, ATraitorVoteMaroonsAndTheMaroonedKeepsOnlyTheirLoadout) {
    RoomConfig config;
    config.traitor = true;
    make(3, config, Json{{"coconut", 2}});
    // Who the traitor is isn't fixed by the test; it only adds up the three flags and asks for
    // exactly one. What is expected at the end is worked out from the roles that were really
    // dealt.
    int traitors = 0;
    for (int id = 1; id <= 3; ++id)
        traitors += (*last(id, "exp.role"))["traitor"].get<bool>();
    EXPECT_EQ(traitors, 1);
    EXPECT_EQ(last(1, "exp.role")->value("mode", ""), "traitor");
    // Player 3 is handed a coconut, then marooned.
    ASSERT_EQ(cmd(1, "exp.give", Json{{"to", 3}, {"item", "coconut"}}), "");
    ASSERT_EQ(cmd(1, "exp.vote", Json{{"target", 3}}), "");
    // One vote at a time: player 2 can't call another while this one is open. The caller is
    // already counted with a yes, so voting again is refused as voted.
    EXPECT_EQ(cmd(2, "exp.vote", Json{{"target", 1}}), "busy");
    EXPECT_EQ(cmd(3, "exp.vote", Json{{"yes", false}}), "invalid");  // the target has no vote
    EXPECT_EQ(cmd(1, "exp.vote", Json{{"yes", true}}), "voted");
    ASSERT_EQ(events("vote_start", 3).size(), 1u);
    EXPECT_EQ(events("vote_start", 3)[0]["until"], 20000);
    // Three players less the target leave two voters. With the caller's yes already in, player 2's
    // yes decides, and the vote ends before its 20 s are over.
    EXPECT_EQ(events("vote").back()["voters"], 2);
    ASSERT_EQ(cmd(2, "exp.vote", Json{{"yes", true}}), "");
    ASSERT_EQ(events("vote_end").size(), 1u);
    const Json end = events("vote_end")[0];
    EXPECT_EQ(end["marooned"], true);
    EXPECT_EQ(end["was_traitor"], (*last(3, "exp.role"))["traitor"]);
    EXPECT_TRUE(me(3)["marooned"].get<bool>());
    EXPECT_EQ(cmd(3, "exp.move", Json{{"cell", {8, 8}}}), "not_active");
    EXPECT_EQ(cmd(3, "exp.chat", Json{{"phrase", "qc.sorry"}}), "");  // still talks
    // Player 1 has used up their call for a vote, even though it succeeded.
    EXPECT_EQ(cmd(1, "exp.vote", Json{{"target", 2}}), "no_uses");
    ASSERT_EQ(cmd(1, "exp.board"), "");
    ASSERT_EQ(cmd(2, "exp.board"), "");
    ASSERT_TRUE(room->ended());
    const Json& marooned = room->results().at(3);
    EXPECT_EQ(marooned["marooned"], true);
    EXPECT_EQ(marooned["coins"], 0);
    EXPECT_EQ(marooned["items"], (Json{{"coconut", 2}}));  // not the one handed over
    const bool caught = end["was_traitor"].get<bool>();
    const bool p1_traitor = (*last(1, "exp.role"))["traitor"].get<bool>();
    // Three ways for player 1 to end. If player 3 was the traitor, the crew caught them and earns
    // xp. If player 1 is the traitor, they win coins because the chest never reached the boat.
    // Otherwise player 2 is, and there is no bonus.
    const Json want = caught       ? Json{{"xp", Room::TRAITOR_CAUGHT_XP}}
                      : p1_traitor ? Json{{"coins", Room::TRAITOR_WIN_COINS}}  // the chest stayed
                                   : Json::object();
    EXPECT_EQ(room->results().at(1)["bonus"], want);
}

// Items only move: whatever the players give, stash, drop, pick up and take home, the room's
// holdings and the results together keep every count the room started with.
TEST_F(RoomTest, ItemsMoveAndAreNeverCopied) {
    make_each({Json{{"coconut", 3}, {"torch", 1}, {"shovel", 1}}, Json{{"fish", 2}}});
    const std::map<std::string, int64_t> before = totals();
    EXPECT_EQ(before.at("coconut"), 3);
    EXPECT_EQ(before.at("shovel"), 2);  // the second one the boat's
    ASSERT_EQ(cmd(1, "exp.give", Json{{"to", 2}, {"item", "coconut"}, {"n", 2}}), "");
    // Now player 2 holds two shovels, the lent one and the one given. The stash below takes only
    // the second to the boat, which is why the bag shows 1 before and after the repeated stash.
    ASSERT_EQ(cmd(1, "exp.give", Json{{"to", 2}, {"item", "shovel"}}), "");
    ASSERT_EQ(cmd(1, "exp.drop", Json{{"item", "torch"}}), "");
    ASSERT_EQ(cmd(2, "exp.pick", Json{{"cell", ExpRoom::arr(room->pier())}}), "");
    ASSERT_EQ(cmd(2, "exp.drop", Json{{"item", "fish"}}), "");
    EXPECT_EQ(totals(), before);
    ASSERT_EQ(cmd(2, "exp.stash"), "");
    EXPECT_EQ(bag(2).value("coconut", 0), 0);
    EXPECT_EQ(bag(2).value("shovel", 0), 1);  // the lent one stays in the bag
    EXPECT_EQ(cmd(2, "exp.stash"), "");          // and unloads nothing
    EXPECT_EQ(bag(2).value("shovel", 0), 1);
    EXPECT_EQ(totals(), before);
    ASSERT_EQ(cmd(1, "exp.board"), "");
    ASSERT_EQ(cmd(2, "exp.board"), "");
    ASSERT_TRUE(room->ended());
    // This still has to hold after the end, when holdings and results are added. Of the two
    // shovels one goes home with player 2, and the lent one is still counted in the room.
    EXPECT_EQ(totals(), before);
    EXPECT_EQ(room->results().at(1)["items"], (Json{{"coconut", 1}}));
    EXPECT_EQ(room->results().at(2)["items"],
              (Json{{"coconut", 2}, {"fish", 1}, {"shovel", 1}, {"torch", 1}}));
    EXPECT_EQ(room->holdings().at("fish"), 1);  // left on the pier
}

TEST_F(RoomTest, AnEndlessRunClearsIslandsAndScores) {
    RoomConfig config;
    config.endless = true;
    config.duration_s = 240;
    make(1, config);
    int64_t seed = (*last(1, "exp.start"))["seed"].get<int64_t>();
    int64_t score = 0;
    for (int island = 1; island <= 2; ++island) {
        // Alone, the player holds all the talismans and fetches both keys, so a single unseal
        // opens the chest.
        open_chest(1, 1);
        // Read before boarding, because boarding puts the next island, with its own chest, in
        // place of this one.
        const Json loot = room->island().chest_loot;
        ASSERT_EQ(cmd(1, "exp.lift", Json{{"cell", ExpRoom::arr(room->island().treasure)}}), "");
        walk(1, room->pier());
        ASSERT_EQ(cmd(1, "exp.load"), "");
        EXPECT_TRUE(events("share_ask").empty());  // alone: nobody to share with
        const double t0 = (*last(1, "exp.start"))["t0"].get<double>();
        int64_t pieces = 0;
        for (auto it = loot.begin(); it != loot.end(); ++it)
            pieces += it.value().get<int64_t>();
        // An island scores 100, a point for each whole second left and 10 for each piece of loot.
        // Boarding 90.5 s after the start leaves 149.5 s, counted as 149, so 12 pieces give 100 +
        // 149 + 120 = 369. No time passes between this line and the boarding, so both use the same
        // "now".
        score += 100 + static_cast<int64_t>((t0 + 240000.0 - now) / 1000.0) + 10 * pieces;
        ASSERT_EQ(cmd(1, "exp.board"), "");
        ASSERT_EQ(events("cleared").size(), static_cast<size_t>(island));
        const Json cleared = events("cleared").back();
        EXPECT_EQ(cleared["islands"], island);
        EXPECT_EQ(cleared["next"], island + 1);
        EXPECT_EQ(cleared["score"], score);
        EXPECT_FALSE(room->ended());
        const Json start = *last(1, "exp.start");
        EXPECT_NE(start["seed"], seed);
        seed = start["seed"].get<int64_t>();
        EXPECT_EQ(start["endless"], (Json{{"island", island + 1}, {"score", score}}));
        // Each island gets its full time again, counted from the moment of boarding. The seconds
        // left on the last one are already in the score.
        EXPECT_EQ(start["t0"], static_cast<int64_t>(now));
        EXPECT_EQ(at(1), room->pier());
        // Keys belong to the island they were found on and are taken away. The shell stays in the
        // bag, and the next round needs it for the sea key.
        EXPECT_FALSE(bag(1).contains("key_sea"));
        EXPECT_TRUE(bag(1).contains("sea_shell"));
    }
    // Boarding without the chest ends the run.
    ASSERT_EQ(cmd(1, "exp.board"), "");
    ASSERT_TRUE(room->ended());
    const Json& r = room->results().at(1);
    EXPECT_EQ(r["endless"], (Json{{"islands", 2}, {"score", score}}));
    EXPECT_EQ(room->score(), score);
    EXPECT_EQ(r["coins"], 10 + 30 + 40);
    EXPECT_GT(r["items"].value("gold_coin", 0), 0);
}

TEST_F(RoomTest, ARejoiningPlayerGetsTheSameIslandAgain) {
    make(1);
    const Json first = *last(1, "exp.start");
    room->set_connected(1, false);
    run_to(500);
    EXPECT_FALSE(me(1)["connected"].get<bool>());
    // Forgets the frames from the beginning, so that the list below holds only what the rejoin
    // sent. Here the role comes after the layers, not before them as at the start of a run.
    sent.clear();
    room->rejoin(1, now);
    EXPECT_EQ(types(1),
              (std::vector<std::string>{"exp.start", "exp.layer", "exp.layer", "exp.layer",
                                        "exp.layer", "exp.role", "exp.snap"}));
    // The whole frame has to be equal, start time included, so the player comes back to the clock
    // as it was running and gains no time by leaving.
    EXPECT_EQ(*last(1, "exp.start"), first);
    EXPECT_TRUE(me(1)["connected"].get<bool>());
}

// Every refusal of the expedition server is shown through "err.exp." followed by its code,
// so each code the room and the lobby can answer has that key in all eight catalogues.
TEST(ExpeditionErrors, EveryCodeHasItsTranslation) {
    // A file that can't be opened gives an empty text. The checks below then fail, since no codes
    // or no translations are found in it.
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::set<std::string> codes;
    // Finds a code in quotes after "return ", after "refuse(" or after a "code" field, so the
    // source text return "too_far" yields too_far. Refusals have to be written in one of these
    // forms to be covered, with the code as a plain literal in lower case.
    const std::regex answered(R"re((?:return |refuse\(|\{"code", )"([a-z_]+)")re");
    for (const char* file : {"/tools/devserver/room.cpp", "/tools/devserver/room_commands.cpp",
                             "/tools/devserver/lobby.cpp"}) {
        const std::string source = read(TAVU_SOURCE_DIR + std::string(file));
        for (auto it = std::sregex_iterator(source.begin(), source.end(), answered);
             it != std::sregex_iterator(); ++it) {
            codes.insert((*it)[1]);
        }
    }
    // Guards the search itself: if the sources were written differently and the pattern found next
    // to nothing, the loop over the catalogues would pass without checking anything. The names
    // below are samples that have to turn up.
    EXPECT_GT(codes.size(), 30u);
    for (const char* code : {"no_ticket", "too_far", "bag_full", "lent", "not_friend",
                             "missing_items", "too_fast"}) {
        EXPECT_TRUE(codes.contains(code)) << code;
    }
    for (const char* lang : {"tr", "en", "ru", "zh", "pt_BR", "ko", "es", "ja"}) {
        const std::string po = read(TAVU_SOURCE_DIR + std::string("/data/i18n/") + lang + ".po");
        for (const std::string& code : codes) {
            // The key ends just after the opening quote of the translation. If the next character
            // is the closing quote, the entry is there but empty, which counts as missing. The
            // translation therefore has to begin on the msgstr line itself.
            const std::string key = "msgid \"err.exp." + code + "\"\nmsgstr \"";
            const size_t at = po.find(key);
            EXPECT_TRUE(at != std::string::npos && po[at + key.size()] != '"')
                << lang << " " << code;
        }
    }
}
