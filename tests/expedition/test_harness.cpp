// The expedition harnesses without a window: their command lines, the fake mates and chest
// they write into every snapshot, the map dump, the step they walk over, the sample ends of a
// run, what they print of the server's text, and the options a developer scene implies.

#include <gtest/gtest.h>

#include "expedition/exp_harness.hpp"
#include "expedition/exp_hud_demo.hpp"
#include "expedition/exp_scenes.hpp"
#include "expedition/exp_shot.hpp"
#include "expedition/expedition_demo.hpp"
#include "map_fixture.hpp"
#include "startup.hpp"

namespace tavu {
namespace {

using maptest::MapTest;
using maptest::START_CELL;

TEST(HarnessOptions, TheMapHarnessReadsItsCommandLine) {
    using O = ExpeditionDemo::Options;
    // Each case is parsed from scratch, and its check looks only at the options it is about.
    struct Case {
        QStringList args;
        std::function<bool(const O&)> holds;
        const char* what;
    };
    const Case cases[] = {
        {{}, [](const O& o) {
             // The zoom is an optional value, so a command line without one differs from one that
             // asks for a zoom of 0.
             return o.mates == 0 && !o.hud && o.frames == 8 && o.frame_dt == 0.07 &&
                    !o.overview && o.open.isEmpty() && o.prefix.isEmpty();
         }, "defaults"},
        {{"--mates=4", "--chest", "--hud", "--open=vote"},
         [](const O& o) { return o.mates == 4 && o.chest && o.hud && o.open == "vote"; },
         "values and flags"},
        {{"--mates=-3"}, [](const O& o) { return o.mates == 0; }, "no fewer than no mates"},
        {{"--mates=lots"}, [](const O& o) { return o.mates == 0; }, "a mate count not a number"},
        {{"--mates=100000"}, [](const O& o) { return o.mates == ExpeditionDemo::MAX_MATES; },
         "a mate count that would swamp the snapshot"},
        {{"--go=pier", "--focus=rock"}, [](const O& o) { return o.go_pier && o.focus_rock; },
         "whole options"},
        {{"--go=piers", "--focus=rocks"}, [](const O& o) { return !o.go_pier && !o.focus_rock; },
         "whole options are no prefixes"},
        {{"--overview=0.5"}, [](const O& o) { return o.overview && *o.overview == 0.5; },
         "a zoom"},
        {{"--overview=far"}, [](const O& o) { return !o.overview; }, "a zoom not a number"},
        {{"--frames=0", "--frame-dt=-1"},
         [](const O& o) { return o.frames == 8 && o.frame_dt == 0.07; },
         "a walk of no frames or of a time running back"},
        {{"--stepwalk", "--frames=3", "--frame-dt=0.1", "--nopredict", "--shot=/tmp/w/walk.png"},
         [](const O& o) {
             // The shot's path loses its ending and becomes the prefix to which frame_file() adds
             // the direction and the number of each frame.
             return o.stepwalk && o.frames == 3 && o.frame_dt == 0.1 && o.nopredict &&
                    o.prefix == "/tmp/w/walk";
         }, "the step walk"},
        {{"--open=bag", "--open=lb"}, [](const O& o) { return o.open == "lb"; },
         "the last value counts"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(O::parse(c.args))) << c.what;
    }
}

TEST(HarnessOptions, TheHudHarnessAndTheShot) {
    // A repeated option adds to the list here, unlike --open in the map harness, where the last
    // value replaces the earlier one.
    const ExpHudDemo::Options o =
        ExpHudDemo::Options::parse({"--go=dig", "--go=pier", "--endless", "--open=board"});
    EXPECT_EQ(o.go, (QStringList{"dig", "pier"})) << "each in its order";
    EXPECT_TRUE(o.endless);
    EXPECT_EQ(o.open, "board");
    // Parsing does not check the place: an unknown one is kept as it was written.
    EXPECT_EQ(ExpHudDemo::Options::parse({"--go=anywhere"}).go, QStringList{"anywhere"});

    // An empty path is how the absence of a requested shot is told.
    EXPECT_TRUE(ExpShot::request({}).path.isEmpty());
    EXPECT_EQ(ExpShot::request({"--shot=a.png"}).at, ExpShot::DEFAULT_AT);
    EXPECT_EQ(ExpShot::request({"--shot=a.png", "--at=1.5"}).at, 1.5);
    // A time below zero is raised to 0, whereas one that is no number falls back to the default,
    // as a missing one does.
    EXPECT_EQ(ExpShot::request({"--at=-2"}).at, 0.0);
    EXPECT_EQ(ExpShot::request({"--at=soon"}).at, ExpShot::DEFAULT_AT);
    EXPECT_EQ(ExpShot::line("x.png", 1280, 720, 1280, 720),
              "shot: x.png (1280, 720) viewport (1280, 720)");

    // The number is padded to two digits, which keeps the files in walking order when sorted by
    // name. An empty prefix still leaves the leading underscore.
    EXPECT_EQ(ExpeditionDemo::frame_file("", "up", 0), "_up_00.png");
    EXPECT_EQ(ExpeditionDemo::frame_file("/tmp/w", "down", 7), "/tmp/w_down_07.png");
    // Two things must come together to turn vsync off, the map harness and --perf; each alone
    // leaves it on.
    EXPECT_FALSE(expedition_scene_vsync(ExpeditionDemo::NAME, {"--perf"}));
    EXPECT_TRUE(expedition_scene_vsync(ExpeditionDemo::NAME, {}));
    EXPECT_TRUE(expedition_scene_vsync("KitDemo", {"--perf"}));
}

TEST(HarnessOptions, ADeveloperSceneImpliesTheLocalServerUnlessOneIsNamed) {
    // Registered first, since the scenes asked about below are among these.
    register_expedition_scenes();
    const QString local = QString("--server=") + Net::DEV_SERVER;
    const QStringList plain = Startup::implied_options(ExpHudDemo::NAME, "scenes/Main", {});
    EXPECT_TRUE(plain.contains(local)) << plain.join(" ").toStdString();
    EXPECT_TRUE(plain.contains("--no-save"));
    const QStringList named = Startup::implied_options(
        ExpeditionDemo::NAME, "scenes/Main", {"--server=http://127.0.0.1:23456"});
    // The named server is not repeated among the implied options either; they simply hold none,
    // and the one on the command line stands.
    for (const QString& o : named) EXPECT_FALSE(o.startsWith("--server=")) << o.toStdString();
    // Starting the main scene itself is no developer run, so nothing at all is implied.
    EXPECT_TRUE(Startup::implied_options("scenes/Main", "scenes/Main", {}).isEmpty());
}

TEST(HarnessSamples, TheEndsOfARun) {
    // The second argument chooses between two samples of the same end: with true it has sail cloth
    // and a marooned flag, with false these and the bonus are absent.
    const Json end = ExpHarness::sample_result("end", true);
    EXPECT_EQ(end["items"]["sail_cloth"], 2);
    EXPECT_EQ(end["marooned"], false);
    EXPECT_FALSE(end.contains("endless"));
    EXPECT_EQ(ExpHarness::sample_result("end_endless", true)["endless"],
              (Json{{"islands", 3}, {"score", 512}}));
    const Json hud_end = ExpHarness::sample_result("end", false);
    EXPECT_FALSE(hud_end["items"].contains("sail_cloth"));
    EXPECT_FALSE(hud_end.contains("bonus"));
    EXPECT_FALSE(hud_end.contains("marooned"));
    const Json marooned = ExpHarness::sample_result("marooned", true);
    EXPECT_EQ(marooned["marooned"], true);
    EXPECT_TRUE(marooned["items"].empty());
    // A name that is no end of a run gives null, which a caller can tell from an end with nothing
    // in it.
    EXPECT_TRUE(ExpHarness::sample_result("bag", true).is_null());
}

TEST(HarnessSamples, ServerTextPrintsWithoutControlCharacters) {
    // An escape that would recolour the terminal, a C1 control, DEL and a line break.
    const Json ev{{"kind", "chat"}, {"text", "\x1b[31mred\xc2\x9b" "2J\x7f\nend"}, {"name", "Åsa"}};
    const QByteArray line = ExpHarness::printable_json(ev);
    const QString text = QString::fromUtf8(line);
    // Checked on decoded characters and not on bytes: the letter Å is c3 85 in UTF-8, and its
    // second byte alone would look like a control character.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        EXPECT_FALSE(u < 0x20 || (u >= 0x7f && u <= 0x9f)) << int(u);
    }
    EXPECT_TRUE(text.contains("Åsa"));
    // Still one record a reader can parse back.
    const std::optional<Json> back = parse_json(line.toStdString());
    ASSERT_TRUE(back);
    // Equality with the input shows that the control characters were escaped and not dropped.
    EXPECT_EQ(*back, ev);
}

// Adds nothing to the map fixture and only gives these tests a suite of their own.
class HarnessMap : public MapTest {};

TEST_F(HarnessMap, FakeMatesAndTheChestGoIntoTheSnapshot) {
    start_run();
    ExpeditionDemo demo({"--mates=4", "--chest"});
    // decorate() writes this flag of the demo into the snapshot's "me", where it is checked at the
    // end.
    demo.share_pending = true;
    // A copy, so the client's own snapshot stays as the server sent it.
    Json snap = exp()->snap;
    // Nine coconuts, more than the three that decorate() sets, so that adding or keeping the
    // larger number would show.
    snap["me"]["bag"] = Json{{"coconut", 9}, {"rope", 1}};
    demo.decorate(snap, *exp());
    const Json& players = snap["players"];
    // The player comes first and the four mates follow, so the index of a mate is also its number.
    ASSERT_EQ(players.size(), 5u);
    const Json& first = players[1];
    const Json& fourth = players[4];
    // The mates' ids count up from 901. The fourth repeats the name and the cell of the first, so
    // the id is what tells the two apart.
    EXPECT_EQ(fourth["id"], 904);
    EXPECT_EQ(exp()->_names[904], exp()->_names[901]);
    EXPECT_EQ(fourth["cell"], first["cell"]);
    EXPECT_EQ(first["cell"], maptest::cell({START_CELL.x + 1, START_CELL.y}));
    // The daze belongs to the second mate and does not come round again with the fourth.
    EXPECT_EQ(players[2]["dazed"], true);
    EXPECT_EQ(fourth["dazed"], false);
    EXPECT_EQ(snap["chest"]["cell"], maptest::cell({START_CELL.x, START_CELL.y + 1}));
    // Set, not added; what else the bag holds stays.
    EXPECT_EQ(snap["me"]["bag"]["coconut"], 3);
    EXPECT_EQ(snap["me"]["bag"]["rope"], 1);
    EXPECT_EQ(snap["me"]["share_pending"], true);

    // A snapshot the player is not in yet is left as it came.
    ExpClient lone;
    Json bare{{"players", Json::array()}};
    demo.decorate(bare, lone);
    EXPECT_EQ(bare, (Json{{"players", Json::array()}}));
}

TEST_F(HarnessMap, TheMapDumpIsOneLineARow) {
    start_run();
    const QStringList lines = ExpeditionDemo::dump_lines(*exp());
    ASSERT_EQ(lines.size(), maptest::N);
    // Four characters for "map " and then one for each cell of the row.
    for (const QString& l : lines) EXPECT_EQ(l.size(), 4 + maptest::N) << l.toStdString();
    EXPECT_EQ(lines[0], "map ............");
    EXPECT_EQ(lines[4], "map .sgJJggRRgs.");
}

TEST_F(HarnessMap, TheStepWalkTakesTheNearestStep) {
    // The island's own sand ring has the sea behind it: no step there.
    start_run();
    const auto walkable = [this](Cell c) { return view->walkable(c); };
    // A negative length is the answer for no step found, so a caller must check it before using
    // the cell or the direction.
    EXPECT_LT(ExpeditionDemo::find_step(*exp(), START_CELL, walkable).length, 0);
}

TEST_F(HarnessMap, TheStepWalkPrefersTheNearerStepAndThenTheFirstDirection) {
    std::vector<std::string> rows = maptest::island_rows();
    // The rows are indexed by row and then column, while a Cell has its column first: rows[7][4]
    // is the cell {4, 7} expected below.
    rows[2][6] = 's';  // first in scan order, far away
    rows[7][4] = 's';  // beside the start, a step both across and down
    start_run(start_record({{"terrain", maptest::terrain_of(rows)}}));
    const auto walkable = [this](Cell c) { return view->walkable(c); };
    const ExpeditionDemo::Step s = ExpeditionDemo::find_step(*exp(), START_CELL, walkable);
    EXPECT_EQ(s.b, (Cell{4, 7}));
    // From {4, 7} there is a step to the right and one downwards. Both are equally near, so the
    // direction tried first, across, decides.
    EXPECT_EQ(s.d, (Cell{1, 0}));
    EXPECT_EQ(s.length, 1);
}

}  // namespace
}  // namespace tavu
