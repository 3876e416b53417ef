// The development server's expedition room on its own: driven by a test clock, its messages
// collected instead of sent.

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "devserver/room.hpp"
#include "services/exp_room.hpp"

using namespace tavu;
using tavu::devserver::Room;
using tavu::devserver::RoomConfig;
using tavu::devserver::RoomMember;

namespace {

struct Sent {
    int64_t to;
    std::string t;
    Json d;
};

class RoomTest : public ::testing::Test {
  protected:
    std::shared_ptr<Defs> defs = Defs::load_file(TAVU_SOURCE_DIR "/data/gamedata.json");
    std::vector<Sent> sent;
    std::unique_ptr<Room> room;
    double now = 0.0;

    void make(int players, RoomConfig config = {}, Json loadout = Json::object()) {
        ASSERT_TRUE(defs);
        std::vector<RoomMember> members;
        for (int i = 1; i <= players; ++i)
            members.push_back(RoomMember{i, "P" + std::to_string(i), "", loadout});
        room = std::make_unique<Room>(config, members, *defs,
                                      [this](int64_t to, const std::string& t, const Json& d) {
                                          sent.push_back(Sent{to, t, d});
                                      });
        room->begin(0.0);
    }

    // Ticks in steps of 50 ms up to `ms` on the room's clock.
    void run_to(double ms) {
        while (now < ms) {
            now = std::min(ms, now + 50.0);
            room->tick(now);
        }
    }

    std::string cmd(int64_t player, std::string_view t, Json d = Json::object()) {
        return room->command(player, t, d, now);
    }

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

    const Json* last(int64_t to, const std::string& t) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->to == to && it->t == t) return &it->d;
        return nullptr;
    }

    Json me(int64_t player) const {
        return room->snapshot_for(player)["players"][static_cast<size_t>(player - 1)];
    }

    // A walkable neighbour of the pier, where the tide left its bottle.
    Cell bottle() const {
        const Json snap = room->snapshot_for(1);
        for (const Json& g : snap["ground"])
            if (g["item"] == "message_bottle") return ExpRoom::cell_of(g["cell"]);
        return Cell{};
    }
};

}  // namespace

TEST_F(RoomTest, BeginSendsStartRoleLayersAndASnapshotToEachPlayer) {
    make(2);
    const std::vector<std::string> want = {"exp.start", "exp.role",  "exp.layer", "exp.layer",
                                           "exp.layer", "exp.layer", "exp.snap"};
    EXPECT_EQ(types(1), want);
    EXPECT_EQ(types(2), want);
    const Json& start = sent[0].d;
    EXPECT_EQ(start["you"], 1);
    EXPECT_EQ(start["size"], 16);
    EXPECT_EQ(start["terrain"].size(), 256u);
    EXPECT_EQ(start["t0"], 0.0);
    EXPECT_EQ(start["players"].size(), 2u);
    EXPECT_EQ(start["talismans"].size(), 4u);
    EXPECT_EQ(last(2, "exp.start")->value("you", 0), 2);
    EXPECT_TRUE(room->walkable(room->pier()));
    EXPECT_EQ(last(1, "exp.role")->value("mode", ""), "crew");

    // The snapshot's water bitset covers the map, one bit a cell.
    const Json* snap = last(1, "exp.snap");
    std::optional<std::vector<uint8_t>> water = base64_decode(snap->value("water", ""));
    ASSERT_TRUE(water);
    EXPECT_EQ(water->size(), 32u);
    EXPECT_EQ((*water)[0] & 1, 1);                 // a corner is sea
    EXPECT_EQ((*snap)["me"]["bag"]["shovel"], 1);  // everyone digs
    EXPECT_EQ((*snap)["me"]["bag"].size(), 3u);    // and holds two of the four talismans
    EXPECT_FALSE(snap->contains("lava"));          // a tropical island
}

TEST_F(RoomTest, CommandsAreChecked) {
    make(2);
    struct Case {
        const char* t;
        Json d;
        const char* code;
    };
    const Case cases[] = {
        {"exp.move", Json{{"cell", {99, 3}}}, "bad_cell"},
        {"exp.move", Json{{"cell", {0, 0}}}, "not_walkable"},
        {"exp.move", Json{{"cell", "1,1"}}, "bad_cell"},
        {"exp.dig", Json{{"cell", ExpRoom::arr(room->pier())}}, "cannot_dig"},
        {"exp.dig", Json{{"cell", {8, 1}}}, "too_far"},
        {"exp.drop", Json{{"item", "unobtainium"}}, "unknown_item"},
        {"exp.drop", Json{{"item", "pearl"}}, "no_item"},
        {"exp.give", Json{{"to", 1}, {"item", "shovel"}}, "no_target"},
        {"exp.give", Json{{"to", 2}, {"item", "shovel"}, {"n", 0}}, "invalid"},
        {"exp.wear", Json{{"layer", "attic"}}, "invalid"},
        {"exp.chat", Json{{"phrase", "hello"}}, "bad_phrase"},
        {"exp.ping", Json{{"cell", {1, 1}}, {"kind", "boo"}}, "invalid"},
        {"exp.emote", Json{{"id", "moonwalk"}}, "invalid"},
        {"exp.flare", Json{{"cell", {1, 1}}, {"color", "pink"}}, "invalid"},
        {"exp.unseal", Json::object(), "nothing_here"},
        {"exp.load", Json::object(), "nothing_here"},
        {"exp.share", Json{{"share", true}}, "not_asked"},
        {"exp.throw", Json{{"to", 2}}, "no_item"},
        {"exp.vote", Json{{"target", 2}}, "no_vote"},
        {"exp.fly", Json::object(), "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmd(1, c.t, c.d), c.code) << c.t << " " << c.d.dump();
    EXPECT_EQ(cmd(3, "exp.move", Json{{"cell", {1, 1}}}), "no_room");
}

TEST_F(RoomTest, SketchesKeepTheirLimits) {
    make(1);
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

TEST_F(RoomTest, WalksDigsAndTheLootOfABoardedPlayerComesHome) {
    make(1);
    const Cell bottle_at = bottle();
    ASSERT_TRUE(room->walkable(bottle_at));
    ASSERT_EQ(cmd(1, "exp.move", Json{{"cell", ExpRoom::arr(bottle_at)}}), "");
    EXPECT_EQ(ExpRoom::cell_of(me(1)["next"]), bottle_at);
    run_to(1000);
    EXPECT_EQ(ExpRoom::cell_of(me(1)["cell"]), bottle_at);

    ASSERT_EQ(cmd(1, "exp.dig", Json{{"cell", ExpRoom::arr(bottle_at)}}), "");
    run_to(2900);
    EXPECT_TRUE(events("dug").empty());
    run_to(4100);
    ASSERT_EQ(events("dug").size(), 1u);
    EXPECT_EQ(events("dug")[0]["cell"], ExpRoom::arr(bottle_at));
    EXPECT_EQ(events("hint").size() + events("found").size(), 1u);
    EXPECT_TRUE(me(1)["digging"].is_null());

    ASSERT_EQ(cmd(1, "exp.pick", Json{{"cell", ExpRoom::arr(bottle_at)}}), "");
    EXPECT_EQ(cmd(1, "exp.pick", Json{{"cell", ExpRoom::arr(bottle_at)}}), "nothing_here");
    ASSERT_EQ(cmd(1, "exp.stash"), "");
    EXPECT_EQ(cmd(1, "exp.stash"), "nothing_here");  // the shovel came along: it goes home
    ASSERT_EQ(cmd(1, "exp.board"), "");
    EXPECT_TRUE(room->ended());
    const Json result = room->results().at(1);
    EXPECT_EQ(result["items"], (Json{{"message_bottle", 1}}));
    EXPECT_EQ(result["coins"], 10);
    EXPECT_EQ(result["marooned"], false);
    EXPECT_EQ(*last(1, "exp.end"), (Json{{"result", result}}));
    EXPECT_EQ(cmd(1, "exp.move", Json{{"cell", {1, 1}}}), "no_room");
}

TEST_F(RoomTest, TheRunEndsWithItsClock) {
    RoomConfig config;
    config.duration_s = 6;
    config.tide_steps = 3;
    make(2, config);
    run_to(5950);
    EXPECT_FALSE(room->ended());
    EXPECT_EQ(events("tide").size(), 2u);  // steps 1 and 2
    EXPECT_EQ(events("tide")[1]["step"], 2);
    run_to(6000);
    EXPECT_TRUE(room->ended());
    ASSERT_TRUE(last(2, "exp.end"));
    EXPECT_TRUE((*last(2, "exp.end"))["result"]["items"].empty());
}

TEST_F(RoomTest, TheTideSweepsAPlayerOffAFloodingCell) {
    RoomConfig config;
    config.duration_s = 60;
    config.tide_steps = 6;  // 10 s a step; the outer sand floods at step 2
    make(1, config);
    // Find outer sand the walk can reach.
    Cell shore;
    const Json* layer = nullptr;
    for (const Sent& s : sent)
        if (s.t == "exp.layer" && s.d["layer"] == "sea") layer = &s.d["data"]["flood_step"];
    ASSERT_TRUE(layer);
    for (int i = 0; i < 256 && shore.x < 0; ++i) {
        const Cell c{i % 16, i / 16};
        if ((*layer)[static_cast<size_t>(i)] == 2 && room->walkable(c) &&
            room->command(1, "exp.move", Json{{"cell", ExpRoom::arr(c)}}, now).empty()) {
            shore = c;
        }
    }
    ASSERT_GE(shore.x, 0);
    run_to(19000);
    ASSERT_EQ(ExpRoom::cell_of(me(1)["cell"]), shore);
    run_to(20100);
    ASSERT_EQ(events("swept").size(), 1u);
    EXPECT_EQ(events("swept")[0]["from"], ExpRoom::arr(shore));
    const Cell now_at = ExpRoom::cell_of(me(1)["cell"]);
    EXPECT_TRUE(room->walkable(now_at));
    EXPECT_FALSE(room->walkable(shore));
}

TEST_F(RoomTest, LavaCreepsOnVolcanicIslands) {
    RoomConfig config;
    config.kind = "volcanic";
    config.duration_s = 60;
    config.tide_steps = 6;  // the ring next to the rock turns to lava at step 3, 30 s in
    make(1, config);
    const Json* first = last(1, "exp.snap");
    ASSERT_TRUE(first && first->contains("lava"));
    run_to(29950);
    EXPECT_TRUE(events("lava").empty());
    run_to(30000);
    ASSERT_EQ(events("lava").size(), 1u);
    const Json cells = events("lava")[0]["cells"];
    ASSERT_FALSE(cells.empty());
    const Cell c = ExpRoom::cell_of(cells[0]);
    EXPECT_FALSE(room->walkable(c));
    std::optional<std::vector<uint8_t>> lava =
        base64_decode(room->snapshot_for(1).value("lava", ""));
    ASSERT_TRUE(lava);
    const int i = c.y * 16 + c.x;
    EXPECT_TRUE(((*lava)[static_cast<size_t>(i / 8)] >> (i % 8)) & 1);
}

TEST_F(RoomTest, SlapstickCooldownsComeFromTheGameData) {
    make(2, {}, Json{{"coconut", 3}});
    ASSERT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    ASSERT_EQ(events("bonk", 2).size(), 1u);
    EXPECT_EQ(events("bonk", 2)[0]["until"], now + Room::BONK_MS);
    EXPECT_TRUE(me(2)["dazed"].get<bool>());
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    run_to(7950);
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    run_to(8000);  // "throw_cooldown_seconds": 8
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "cooldown");
    run_to(16000);
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "");
    EXPECT_EQ(cmd(1, "exp.throw", Json{{"to", 2}}), "no_item");  // all three thrown
}

TEST_F(RoomTest, ATraitorVoteRunsItsCourse) {
    RoomConfig config;
    config.traitor = true;
    make(3, config);
    int traitors = 0;
    for (int id = 1; id <= 3; ++id)
        traitors += (*last(id, "exp.role"))["traitor"].get<bool>();
    EXPECT_EQ(traitors, 1);
    ASSERT_EQ(cmd(1, "exp.vote", Json{{"target", 3}}), "");
    EXPECT_EQ(cmd(2, "exp.vote", Json{{"target", 1}}), "busy");
    EXPECT_EQ(cmd(3, "exp.vote", Json{{"yes", false}}), "invalid");  // the target has no vote
    EXPECT_EQ(cmd(1, "exp.vote", Json{{"yes", true}}), "voted");
    ASSERT_EQ(events("vote_start", 3).size(), 1u);
    EXPECT_EQ(events("vote_start", 3)[0]["until"], 20000.0);
    EXPECT_EQ(events("vote").back()["voters"], 2);
    ASSERT_EQ(cmd(2, "exp.vote", Json{{"yes", true}}), "");
    ASSERT_EQ(events("vote_end").size(), 1u);
    const Json end = events("vote_end")[0];
    EXPECT_EQ(end["marooned"], true);
    EXPECT_EQ(end["was_traitor"], (*last(3, "exp.role"))["traitor"]);
    EXPECT_TRUE(me(3)["marooned"].get<bool>());
    EXPECT_EQ(cmd(3, "exp.move", Json{{"cell", {8, 8}}}), "not_active");
}

TEST_F(RoomTest, ARejoiningPlayerGetsTheSameIslandAgain) {
    make(1);
    const Json first = *last(1, "exp.start");
    room->set_connected(1, false);
    run_to(500);
    EXPECT_FALSE(me(1)["connected"].get<bool>());
    sent.clear();
    room->rejoin(1, now);
    EXPECT_EQ(types(1),
              (std::vector<std::string>{"exp.start", "exp.layer", "exp.layer", "exp.layer",
                                        "exp.layer", "exp.role", "exp.snap"}));
    EXPECT_EQ(*last(1, "exp.start"), first);
    EXPECT_TRUE(me(1)["connected"].get<bool>());
}

// Every refusal of the expedition server is shown through "err.exp." followed by its code,
// so each code the room and the lobby can answer has that key in all eight catalogues.
TEST(ExpeditionErrors, EveryCodeHasItsTranslation) {
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::set<std::string> codes;
    const std::regex answered(R"re((?:return |refuse\(|\{"code", )"([a-z_]+)")re");
    for (const char* file : {"/tools/devserver/room.cpp", "/tools/devserver/lobby.cpp"}) {
        const std::string source = read(TAVU_SOURCE_DIR + std::string(file));
        for (auto it = std::sregex_iterator(source.begin(), source.end(), answered);
             it != std::sregex_iterator(); ++it) {
            codes.insert((*it)[1]);
        }
    }
    EXPECT_GT(codes.size(), 30u);
    EXPECT_TRUE(codes.contains("no_ticket"));
    EXPECT_TRUE(codes.contains("too_far"));
    for (const char* lang : {"tr", "en", "ru", "zh", "pt_BR", "ko", "es", "ja"}) {
        const std::string po = read(TAVU_SOURCE_DIR + std::string("/data/i18n/") + lang + ".po");
        for (const std::string& code : codes) {
            const std::string key = "msgid \"err.exp." + code + "\"\nmsgstr \"";
            const size_t at = po.find(key);
            EXPECT_TRUE(at != std::string::npos && po[at + key.size()] != '"')
                << lang << " " << code;
        }
    }
}
