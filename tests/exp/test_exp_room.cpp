// The expedition room fed messages directly: records, queries, bookkeeping and the calendar.

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "services/exp_room.hpp"

using namespace tavu;

namespace {

// Strips a batch to its kinds without sorting or merging, so comparing the result checks which
// notes came, how many and in what order.
std::vector<ExpNote::Kind> kinds(const ExpNotes& notes) {
    std::vector<ExpNote::Kind> out;
    for (const ExpNote& n : notes)
        out.push_back(n.kind);
    return out;
}

// Gives the first note of that kind, or null if there is none. The pointer leads into the caller's
// list, so the list must be held in a variable that outlives it; a temporary from feed() would
// leave it dangling.
const ExpNote* find_note(const ExpNotes& notes, ExpNote::Kind kind) {
    for (const ExpNote& n : notes)
        if (n.kind == kind) return &n;
    return nullptr;
}

// Ids run from 1 to n, so player 1, the default "you" of start_record, is in the list whenever n
// is at least 1. Starting from Json::array() makes n = 0 an empty array rather than null.
Json players(int n) {
    Json list = Json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(Json{{"id", i}, {"name", "P" + std::to_string(i)}});
    return list;
}

// Keys in `extra` replace the defaults whole; nested values are not merged, so passing "players"
// drops the default list. The default clock gives 60 s in 3 tide steps, 20 s each, counted from t0
// = 1000 ms.
Json start_record(Json extra = Json::object()) {
    Json d{{"you", 1},       {"size", 4},       {"t0", 1000},           {"seed", 42},
           {"duration", 60}, {"tide_steps", 3}, {"players", players(1)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d[it.key()] = it.value();
    return d;
}

// Each call collects into a new list, so the result holds the notes of this one message, while the
// room keeps its state from call to call. The order of the feeds in a test is therefore part of
// its setup.
ExpNotes feed(ExpRoom& room, std::string_view t, Json d = Json::object()) {
    ExpNotes notes;
    room.handle(t, std::move(d), notes);
    return notes;
}

}  // namespace

TEST(ExpRoomStart, FirstNewIslandAndRepeat) {
    ExpRoom room;
    room.ask("solo");
    ExpNotes first = feed(room, "exp.start", start_record());
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas of the list would otherwise split the macro's arguments.
    EXPECT_EQ(kinds(first), (std::vector{ExpNote::Track, ExpNote::Started, ExpNote::EnterRoom}));
    EXPECT_EQ(first[0].a, "exp_start");
    EXPECT_EQ(first[0].b, (Json{{"players", 1}, {"mode", "solo"}}));
    EXPECT_TRUE(room.in_room);
    // The asked mode serves one start: it has gone into the Track note above and is empty
    // afterwards, so it cannot label a later run.
    EXPECT_EQ(room.asked_mode(), "");

    // This layer and the snapshot after it fill the room with state that tells the two following
    // starts apart: a repeat must leave it, a new island must drop most of it.
    feed(room, "exp.layer", Json{{"layer", "sea"}, {"data", Json{{"cave", nullptr}}}});
    const Json me{{"id", 1}, {"cell", {1, 1}}};
    feed(room, "exp.snap",
         Json{{"t", 5000},
              {"players", Json::array({me})},
              {"me", Json{{"bag", {{"k", 1}}}}},
              {"ground", Json::array({Json{{"item", "pearl"}}})},
              {"dug", {{1, 1}}}});

    // The same island again (its seed as 42.0 is the same seed): nothing but the records.
    ExpNotes repeat = feed(room, "exp.start", start_record(Json{{"seed", 42.0}}));
    EXPECT_EQ(kinds(repeat), (std::vector{ExpNote::Started}));
    EXPECT_EQ(room.layers.size(), 1u);
    EXPECT_EQ(room.snap["t"], 5000);

    // The next endless island keeps the players and the own state of the last snapshot only.
    ExpNotes next =
        feed(room, "exp.start", start_record(Json{{"t0", 9000}, {"endless", Json{{"island", 2}}}}));
    // The seed is still 42, so a different t0 is enough here for the start not to count as a
    // repeat. The room was never left, hence no second Track or EnterRoom.
    EXPECT_EQ(kinds(next), (std::vector{ExpNote::Started, ExpNote::IslandChanged}));
    EXPECT_EQ(next[1].a, 2);
    EXPECT_TRUE(room.layers.empty());
    // The carried-over snapshot takes its time from the new t0, 9000, and not from the old
    // snapshot's 5000, so the clock begins at the start of the new island.
    EXPECT_EQ(room.snap["t"], 9000);
    EXPECT_EQ(room.snap["players"], Json::array({me}));
    EXPECT_EQ(room.snap["me"]["bag"]["k"], 1);
    EXPECT_EQ(room.snap["ground"], Json::array());
    EXPECT_EQ(room.snap["dug"], Json::array());
    EXPECT_TRUE(room.snap["chest"].is_null());
    EXPECT_EQ(room.snap["dyn"], Json::object());
}

TEST(ExpRoomStart, RecordsReplacedInPlaceAreExactCopies) {
    // Each record differs from the one before in shape: lengths, key order, value types,
    // nesting; the room's copy must equal the record as sent, key order included.
    const std::vector<std::pair<const char*, Json>> records = {
        {"exp.start", start_record(Json{{"terrain", {"sand", "grass", "water"}}})},
        {"exp.start", start_record(Json{{"t0", 2000}, {"terrain", {"rock", "sand"}}})},
        {"exp.start", start_record(Json{{"t0", 3000},
                                        {"seed", 42.0},
                                        {"terrain", {"rock", 7, "sand", "grass"}},
                                        {"endless", Json{{"island", 2}}}})},
        {"exp.snap", Json{{"t", 10}, {"players", {Json{{"id", 1}, {"cell", {1, 2}}}}}}},
        {"exp.snap", Json{{"t", 20},
                          {"players",
                           {Json{{"id", 1}, {"cell", {2, 2}}, {"hands", "coconut"}},
                            Json{{"id", 2}, {"cell", nullptr}}}}}},
        {"exp.snap", Json{{"players", Json::array()}, {"t", 30.5}}},
        {"exp.start", Json{{"seed", "x"}, {"t0", 4000}, {"you", 2}}},
    };
    // One room takes all the records in turn, so each start or snapshot overwrites an earlier one
    // of another shape. A fresh room for each would not show keys or array items left behind.
    ExpRoom room;
    for (const auto& [type, record] : records) {
        feed(room, type, record);
        // The string_view makes this a comparison of text; == on two const char pointers would
        // compare addresses.
        const Json& kept = std::string_view(type) == "exp.start" ? room.start : room.snap;
        // Compares the dumped text because equality of Json values is too loose here: 42 and 42.0
        // are equal as values but print differently.
        EXPECT_EQ(dump_json(kept), dump_json(record)) << type;
    }
    EXPECT_EQ(room.terrain_at({1, 0}), "water") << "a word that is not text";
}

TEST(ExpRoomStart, RunModeOfTheStartTelemetry) {
    struct Case {
        const char* asked;
        bool was_party;
        int players;
        bool endless;
        const char* mode;
    };
    // What the rows show: an endless record wins over an asked "solo", and so does having been in
    // a party. Otherwise the asked word stands, even "match" with one player. With nothing asked
    // the player count decides: 1 gives "solo", 3 gives "match".
    const Case cases[] = {
        {"", false, 1, false, "solo"},       {"", false, 3, false, "match"},
        {"", true, 2, false, "party"},       {"solo", true, 1, false, "party"},
        {"party", true, 3, false, "party"},  {"match", false, 1, false, "match"},
        {"solo", false, 2, true, "endless"}, {"endless", false, 1, false, "endless"},
    };
    for (const Case& c : cases) {
        // A new room for each row, since the Track note comes with the first start and not with a
        // repeat, and an earlier row's party must not leak into the next.
        ExpRoom room;
        // Must come before the start: the start reads the party for the mode and then empties it,
        // as the last check of the loop shows.
        if (c.was_party) feed(room, "party.state", Json{{"leader", 1}});
        room.ask(c.asked);
        Json d = start_record(Json{{"players", players(c.players)}});
        if (c.endless) d["endless"] = Json{{"island", 1}, {"score", 0}};
        ExpNotes notes = feed(room, "exp.start", d);
        const ExpNote* track = find_note(notes, ExpNote::Track);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_TRUE(track);
        EXPECT_EQ(track->b["mode"], c.mode) << c.asked << " " << c.players;
        EXPECT_EQ(track->b["players"], c.players);
        EXPECT_TRUE(room.party.empty());
    }
}

TEST(ExpRoomMap, BitsetBitOrderAndTheTerrainFallback) {
    ExpRoom room;
    // Words are stored row by row, index = y * size + x. With size 10 the first 20 words make rows
    // 0 and 1 sand, and everything after them water.
    Json terrain = Json::array();
    for (int i = 0; i < 100; ++i)
        terrain.push_back(i < 20 ? "sand" : "water");
    terrain[2 * 10 + 5] = "grass";                       // row 2 lies beyond the short bitset below
    terrain.erase(terrain.begin() + 90, terrain.end());  // the last row is missing
    feed(room, "exp.start", start_record(Json{{"size", 10}, {"terrain", terrain}}));

    // Two bytes cover indexes 0 to 15, which is row 0 and the cells x = 0 to 5 of row 1. From
    // index 16 on the terrain words must answer.
    std::vector<uint8_t> water(2, 0);
    water[0] = 1;                         // cell (0, 0)
    water[1] = 0x10;                      // bit 4 of byte 1: index 12, cell (2, 1)
    std::vector<uint8_t> lava(12, 0xFF);  // 96 cells
    feed(room, "exp.snap", Json{{"water", base64_encode(water)}, {"lava", base64_encode(lava)}});

    EXPECT_TRUE(room.is_water({0, 0}));
    EXPECT_FALSE(room.is_water({1, 0}));
    EXPECT_TRUE(room.is_water({2, 1}));
    // Index 13 lies inside the bitset and its bit is clear, so the bitset answers here, not the
    // word.
    EXPECT_FALSE(room.is_water({3, 1}));
    EXPECT_FALSE(room.is_water({5, 2}));          // beyond the bitset: the grass word
    EXPECT_TRUE(room.is_water({6, 2}));           // beyond the bitset: the water word
    EXPECT_EQ(room.terrain_at({3, 9}), "water");  // a missing word
    EXPECT_EQ(room.terrain_at({-1, 0}), "water");
    // Off the map counts as water. The bounds have to be checked before the index is worked out: 0
    // * 10 + 10 = 10 would land on cell (0, 1), whose bit is clear.
    EXPECT_TRUE(room.is_water({10, 0}));
    EXPECT_FALSE(room.is_lava({0, 0}));  // water wins over lava
    EXPECT_TRUE(room.is_lava({1, 0}));
    EXPECT_TRUE(room.is_lava({5, 2}));
    // Off the map is water but never lava, so the two queries differ in what they answer outside
    // the island.
    EXPECT_FALSE(room.is_lava({0, 10}));
    EXPECT_FALSE(room.is_lava({9, 9}));  // beyond the lava bitset

    // A bitset that is not strict Base64 decodes to nothing: the words decide.
    feed(room, "exp.snap", Json{{"water", "AQ=x"}, {"lava", "!!"}});
    // The water bit set for this cell by the earlier snapshot is gone as well; a bad bitset does
    // not leave the previous one in force, and the word here is sand.
    EXPECT_FALSE(room.is_water({0, 0}));
    EXPECT_FALSE(room.is_lava({1, 0}));
    EXPECT_TRUE(room._water.empty());
}

TEST(ExpRoomMap, PeerDataIsBounded) {
    ExpRoom room;
    feed(room, "exp.start", start_record(Json{{"size", 100000}}));
    EXPECT_EQ(room.size(), ExpRoom::MAX_SIZE);
    // The changed t0 makes this a new island instead of a repeat of the one before. A negative
    // size is clamped to 0.
    feed(room, "exp.start", start_record(Json{{"size", -3}, {"t0", 1}}));
    EXPECT_EQ(room.size(), 0);

    // Ids compare by value: 5.0 names player 5.
    feed(room, "exp.start",
         start_record(Json{{"t0", 2},
                           {"you", 5.0},
                           {"blocked", Json::array({Json::array({1.0, 2.0}), "x"})},
                           {"players", Json::array({Json{{"id", 5.0}, {"name", "Ana"}},
                                                    Json{{"id", "6"}, {"name", "Bo"}}})}}));
    feed(room, "exp.snap",
         Json{{"players", Json::array({Json{{"id", 5}, {"worn", "past"}, {"attuned", true}}})}});
    EXPECT_EQ(room.player_name(5), "Ana");
    // An id sent as the text "6" is not converted to a number, so that entry names nobody and the
    // lookup gives its placeholder.
    EXPECT_EQ(room.player_name(6), "?");
    EXPECT_EQ(room.me()["id"], 5);
    // The own entry is found by comparing 5 with the "you" of 5.0; its "worn" names the layer
    // while "attuned" is true.
    EXPECT_EQ(room.my_layer(), "past");
    // The cell sent as [1.0, 2.0] is read as whole numbers, and the malformed "x" beside it does
    // not spoil the list.
    EXPECT_TRUE(room.is_blocked({1, 2}));
    EXPECT_EQ(to_int(feed(room, "party.invited", Json{{"party", 3.0}})[0].a), 3);

    // Only the four layers are kept; a chat phrase must be a quick-chat key.
    EXPECT_TRUE(feed(room, "exp.layer", Json{{"layer", "attic"}, {"data", {}}}).empty());
    EXPECT_TRUE(room.layers.empty());
    EXPECT_TRUE(feed(room, "exp.msg", Json{{"kind", "chat"}, {"phrase", "<b>hi</b>"}}).empty());
    EXPECT_EQ(feed(room, "exp.msg", Json{{"kind", "chat"}, {"phrase", "qc.dig_here"}}).size(), 1u);
    EXPECT_EQ(feed(room, "exp.msg", Json{{"kind", "emote"}, {"id", "wave"}}).size(), 1u);
}

TEST(ExpRoomClock, HelpersAndTheirDefaults) {
    ExpRoom room;
    EXPECT_EQ(room.now_ms(), 0.0);
    EXPECT_EQ(room.seconds_left(), 0.0);
    feed(room, "exp.start", Json{{"t0", 10000}});
    // With no snapshot yet the clock stands at t0. It moves in these tests only through the
    // records fed, which is why exact comparisons are fine.
    EXPECT_EQ(room.now_ms(), 10000.0);
    // The island's length defaults to 0 for the clock, to 540 s in 6 steps for the tide.
    EXPECT_EQ(room.seconds_left(), 0.0);
    // 540 / 6 = 90 s for a step, and step 0 has just begun.
    EXPECT_EQ(room.step_seconds_left(), 90.0);
    feed(room, "exp.snap", Json{{"t", 40000}, {"tide_step", 1}});
    EXPECT_EQ(room.island_seconds(), 30.0);
    // Step 1 ends at 2 * 90 = 180 s into the island. The snapshot is (40000 - 10000) / 1000 = 30 s
    // in, which leaves 150.
    EXPECT_EQ(room.step_seconds_left(), 150.0);

    feed(room, "exp.start", start_record());  // t0 1000, 60 s, 3 steps
    feed(room, "exp.snap", Json{{"t", 51000}, {"tide_step", 1}});
    // (51000 - 1000) / 1000 = 50 s have passed of 60. Step 1 ended at 2 * 20 = 40 s, so the step's
    // time left goes to -10; unlike the island's elapsed time below, it is not clamped.
    EXPECT_EQ(room.seconds_left(), 10.0);
    EXPECT_EQ(room.step_seconds_left(), -10.0);  // until a snapshot moves the tide on
    feed(room, "exp.snap", Json{{"t", 500}});
    // A snapshot earlier than t0 (500 against 1000) would give -0.5 s; the elapsed time stops at
    // 0.
    EXPECT_EQ(room.island_seconds(), 0.0);
}

TEST(ExpRoomEvents, CooldownsStartOnTheOwnEventAndDazesAreStrictlyLater) {
    Json d = Json::object();
    d["expedition"] = Json{{"slapstick", Json{{"throw_cooldown_seconds", 4}}}};
    ExpRoom room;
    // The definitions hold the throw cooldown and nothing else of the slapstick values, so one
    // test covers both a configured time and the defaults.
    room.defs = std::make_shared<Defs>(Defs::from_dict(d));
    feed(room, "exp.start", start_record(Json{{"players", players(2)}}));
    feed(room, "exp.snap", Json{{"t", 2000}});
    EXPECT_EQ(room.cooldown_total("throw"), 4.0);
    EXPECT_EQ(room.cooldown_total("splash"), 6.0);  // absent: the default
    EXPECT_EQ(room.cooldown_total("push"), 10.0);

    // Here the own player is the one hit: that dazes it, but its throw cooldown stays at 0, since
    // only the "from" of a bonk starts one.
    feed(room, "exp.ev", Json{{"kind", "bonk"}, {"from", 2}, {"to", 1}, {"until", 3000}});
    EXPECT_EQ(room.cooldown_left("throw"), 0.0);
    EXPECT_TRUE(room.is_dazed(1));
    feed(room, "exp.ev", Json{{"kind", "bonk"}, {"from", 1.0}, {"to", 2}});
    EXPECT_EQ(room.cooldown_left("throw"), 4.0);
    // Now is 2000 and the event has no "until", so the daze ends at 2000 + 1000.
    EXPECT_EQ(room.dazed_until[2], 3000.0);  // the default: a second from now
    feed(room, "exp.ev", Json{{"kind", "push"}, {"from", 1}, {"to", 2}});
    feed(room, "exp.ev", Json{{"kind", "splash"}, {"from", 2}});
    EXPECT_EQ(room.cooldown_left("push"), 10.0);
    EXPECT_EQ(room.cooldown_left("splash"), 0.0);

    feed(room, "exp.snap", Json{{"t", 3000}});
    EXPECT_FALSE(room.is_dazed(1));  // until 3000 is not later than 3000
    // The clock went from 2000 to 3000, so 1 s of the 4 s is used up.
    EXPECT_EQ(room.cooldown_left("throw"), 3.0);
    feed(room, "exp.snap",
         Json{{"t", 3000}, {"players", Json::array({Json{{"id", 1}, {"dazed", true}}})}});
    // The flag in the player's snapshot entry is enough by itself, although the time noted from
    // the event has run out.
    EXPECT_TRUE(room.is_dazed(1));

    // A first start of another room clears them all.
    feed(room, "exp.end", Json{{"result", Json::object()}});
    // Ending the run first makes this a first start. With t0 at 0 the clock goes back, so a push
    // cooldown left over from 2000, which runs to 12000, would still show; the zero below proves
    // it was cleared and did not merely expire.
    feed(room, "exp.start", start_record(Json{{"t0", 0}}));
    EXPECT_EQ(room.cooldown_left("push"), 0.0);
    EXPECT_TRUE(room.dazed_until.empty());
}

TEST(ExpRoomEvents, VoteLifeCycle) {
    ExpRoom room;
    feed(room, "exp.start", start_record(Json{{"players", players(3)}}));
    feed(room, "exp.snap", Json{{"t", 4000}});
    EXPECT_TRUE(feed(room, "exp.ev", Json{{"kind", "vote"}, {"yes", 2}}).size() == 1);
    EXPECT_TRUE(room.vote.empty());  // no vote runs: nothing to tally

    ExpNotes started = feed(room, "exp.ev", Json{{"kind", "vote_start"}, {"by", 2}, {"target", 3}});
    EXPECT_EQ(kinds(started), (std::vector{ExpNote::VoteChanged, ExpNote::Event}));
    // The starter's own vote is counted at once, so "yes" begins at 1. Without an "until" the vote
    // runs 20 s from now: 4000 + 20000 = 24000. "voted" is about the own player, 1, and the
    // starter is player 2.
    EXPECT_EQ(room.vote, (Json{{"by", 2},
                               {"target", 3},
                               {"until", 24000.0},
                               {"yes", 1},
                               {"no", 0},
                               {"voters", 0},
                               {"voted", false}}));
    feed(room, "exp.ev", Json{{"kind", "vote"}, {"yes", 1}, {"no", 1}, {"voters", 2}});
    EXPECT_EQ(room.vote["no"], 1);
    EXPECT_EQ(room.vote["voters"], 2);

    ExpNotes ended =
        feed(room, "exp.ev", Json{{"kind", "vote_end"}, {"target", 3}, {"marooned", false}});
    EXPECT_TRUE(room.vote.empty());
    // The first note carries the vote as it stands after the change, so an ended vote arrives as
    // an empty object; the outcome is kept apart in vote_result.
    EXPECT_EQ(ended[0].a, Json::object());
    EXPECT_EQ(room.vote_result["target"], 3);

    feed(room, "exp.ev", Json{{"kind", "vote_start"}, {"by", 1}, {"target", 3}, {"until", 9}});
    // A new vote discards the last result. This one is started by the own player, so "voted" is
    // true from the outset, and the given "until" is taken as sent even though 9 is already past.
    EXPECT_TRUE(room.vote_result.empty());
    EXPECT_EQ(room.vote["voted"], true);
    EXPECT_EQ(room.vote["until"], 9.0);
}

TEST(ExpRoomEnd, ReportedAndPaidOncePerRoom) {
    ExpRoom room;
    feed(room, "exp.start", start_record(Json{{"kind", "volcanic"}}));
    feed(room, "exp.snap", Json{{"t", 61000}});
    feed(room, "exp.ev", Json{{"kind", "found"}, {"cell", {1, 1}}});
    // The event's "share" value counts, not its arrival: with false, "shared" stays false in the
    // telemetry below.
    feed(room, "exp.ev", Json{{"kind", "shared"}, {"share", false}});
    const Json result{{"items", {{"pearl", 2}}}, {"coins", 40}, {"xp", 12}};
    ExpNotes end = feed(room, "exp.end", Json{{"result", result}});
    EXPECT_FALSE(room.in_room);
    EXPECT_EQ(kinds(end), (std::vector{ExpNote::Track, ExpNote::DeliverLoot, ExpNote::Ended}));
    EXPECT_EQ(end[0].b, (Json{{"seconds", 61},
                              {"players", 1},
                              {"found", true},
                              {"loaded", false},
                              {"shared", false},
                              {"endless_islands", 0},
                              {"kind", "volcanic"}}));
    EXPECT_EQ(end[1].a, result);
    // A repeated end still tells the listener that the run ended, but brings no second Track or
    // DeliverLoot, so the loot is not paid twice.
    EXPECT_EQ(kinds(feed(room, "exp.end", Json{{"result", result}})),
              (std::vector{ExpNote::Ended}));
    EXPECT_EQ(room.result, result);

    room.leave_room();
    EXPECT_TRUE(room.start.empty());
    EXPECT_EQ(room.size(), 0);
    EXPECT_EQ(room.result, result);  // for a results card still shown
}

TEST(ExpRoomLobby, WhatACloseResetsAndWhatItKeeps) {
    ExpRoom room;
    feed(room, "welcome", Json{{"player_id", 12.0}});
    EXPECT_EQ(room.my_id, 12);
    feed(room, "mm.queued");
    feed(room, "party.state", Json{{"leader", 12}, {"members", Json::array()}});
    feed(room, "exp.start", start_record());
    feed(room, "exp.snap", Json{{"t", 2000}});
    // Sent again because the first start empties the party; without this the close would have no
    // party to reset.
    feed(room, "party.state", Json{{"leader", 12}});
    feed(room, "mm.queued");
    room.closed();
    EXPECT_EQ(room.my_id, 0);
    EXPECT_FALSE(room.queued);
    EXPECT_TRUE(room.party.empty());
    // A lost connection clears the identity, queue and party but does not end the run: the start
    // record and the clock at the last snapshot stay.
    EXPECT_TRUE(room.in_room);
    EXPECT_FALSE(room.start.empty());
    EXPECT_EQ(room.now_ms(), 2000.0);

    ExpNotes err = feed(room, "err", Json{{"code", "no_ticket"}});
    EXPECT_EQ(err[0].a, "no_ticket");
    EXPECT_EQ(err[0].b, "");
    EXPECT_TRUE(feed(room, "presence", Json{{"online", {1}}}).empty());
}

TEST(ExpRoomCalendar, WeeksSeasonsAndModifiers) {
    EXPECT_EQ(ExpRoom::iso_week_index(0), 0);       // Thursday 1 January 1970
    EXPECT_EQ(ExpRoom::iso_week_index(345599), 0);  // Sunday night
    EXPECT_EQ(ExpRoom::iso_week_index(345600), 1);  // Monday 5 January 1970
    // Needs division that rounds down. Second -1 is day -1, and (-1 + 3) / 7 gives week 0, whose
    // Monday is day -3. The next check is day -4, where (-4 + 3) / 7 must give -1; C++ division
    // would truncate it to 0.
    EXPECT_EQ(ExpRoom::iso_week_index(-1), 0);      // Wednesday 31 December 1969
    EXPECT_EQ(ExpRoom::iso_week_index(-3 * 86400 - 1), -1);

    const Json mods = Json::parse(R"([{"id": "a"}, {"id": "b"}, {"id": "c"}, {"id": "d"}])");
    // The inverse of iso_week_index: week 1 gives day 1 * 7 - 3 = 4, and 4 * 86400 = 345600, the
    // Monday checked above.
    auto week = [](int64_t w) { return (w * 7 - 3) * 86400; };  // its Monday
    // Weeks with remainder 4 when divided by 5 have no modifier. The remainder must be the
    // non-negative one: -1 counts as 4, whereas % in C++ gives -1.
    for (int64_t w : {4, 9, 14, -1})
        EXPECT_EQ(ExpRoom::week_modifier(week(w), mods), Json::object()) << w;
    EXPECT_EQ(ExpRoom::week_modifier(week(5), mods)["id"], "a");
    EXPECT_EQ(ExpRoom::week_modifier(week(-2), mods)["id"], "d");
    EXPECT_EQ(ExpRoom::week_modifier(week(5), Json::array()), Json::object());

    const Json odd = Json::parse(R"([{"kind": "v", "every_weeks": 2, "week_offset": 1}])");
    EXPECT_EQ(ExpRoom::active_season(week(3), odd)["kind"], "v");
    // Week -1 is odd and has to match offset 1, so this remainder too must not go negative.
    EXPECT_EQ(ExpRoom::active_season(week(-1), odd)["kind"], "v");
    EXPECT_EQ(ExpRoom::active_season(week(4), odd), Json::object());
    // "start_day" is included and "end_day" is not, so two seasons can share day 100 as their
    // border without overlap or gap.
    const Json dated =
        Json::parse(R"([{"kind": "early", "end_day": 100}, {"kind": "late", "start_day": 100}])");
    EXPECT_EQ(ExpRoom::active_season(99 * 86400, dated)["kind"], "early");
    EXPECT_EQ(ExpRoom::active_season(100 * 86400, dated)["kind"], "late");

    // The game data's own lists at a fixed time: Friday 15 January 2027, 08:00 UTC, is day
    // 20833 of week 2976.
    std::shared_ptr<Defs> defs = Defs::load_file(TAVU_SOURCE_DIR "/data/gamedata.json");
    // Stops the test if the file did not load, since `defs` is dereferenced below.
    ASSERT_TRUE(defs);
    // 1,800,000,000 / 86400 gives 20833 whole days with 8 hours over, and (20833 + 3) / 7 rounds
    // down to 2976.
    const int64_t t = 1'800'000'000;
    EXPECT_EQ(ExpRoom::iso_week_index(t), 2976);
    EXPECT_EQ(ExpRoom::active_season(t, defs->expedition["season"])["kind"], "tropical");
    EXPECT_EQ(ExpRoom::week_modifier(t, defs->expedition["modifier"])["id"], "fog_week");
    EXPECT_EQ(ExpRoom::active_season(week(3), defs->expedition["season"])["kind"], "volcanic");
}

TEST(ExpRoomWire, CellsReadBack) {
    struct Case {
        Json value;
        Cell cell;
    };
    // A cell is an array of exactly two numbers. One bad part rejects the whole value, so [1, "2"]
    // gives (-1, -1) and not (1, -1); that cell lies off every map.
    const Case cases[] = {{Json::parse("[3.0, 4.0]"), {3, 4}},
                          {Json::parse("[3, 4]"), {3, 4}},
                          {Json::parse("[3]"), {-1, -1}},
                          {Json("3,4"), {-1, -1}},
                          {Json(nullptr), {-1, -1}},
                          {Json::parse("[1, 2, 3]"), {-1, -1}},
                          {Json::parse(R"([1, "2"])"), {-1, -1}}};
    for (const Case& c : cases)
        EXPECT_EQ(ExpRoom::cell_of(c.value), c.cell) << c.value.dump();
    EXPECT_EQ(ExpRoom::arr({5, 6}), Json::parse("[5, 6]"));
}
