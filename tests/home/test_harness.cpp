// The home HUD harness: the refusal without "--no-save", runs that write nothing in the user
// folder (online too, and the server's island untouched), the sample island, and the game
// data it relies on.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "core/build.hpp"
#include "core/flood.hpp"
#include "core/storm.hpp"
#include "home_fixture.hpp"
#include "support/devserver_harness.hpp"
#include "ui/hud_demo.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// `tavu --scene=HudDemo` on the real window platform in a user folder of its own.
struct GameRun {
    // Members are destroyed in reverse order, so the process goes first: its destructor kills a
    // child that is still running before the two temporary folders are deleted.
    QTemporaryDir user, out;
    QProcess process;
    // Stays -1 until a run has finished, so it matches neither the 0 nor the 1 the tests expect.
    int status = -1;
    QString output;

    // Blocks until the game exits by itself. False means it did not start or was still running
    // after ms milliseconds; status and output then keep their old values, so callers assert on
    // the result before reading them.
    bool go(const QStringList& args, int ms = 40000) {
        // Starts from the full system environment so the child still finds its display and
        // libraries; only the user folder and the Qt platform are overridden.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_USER_DIR", user.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        // Puts stderr into the same stream, so output holds a message whichever of the two it was
        // printed to.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVU_GAME, QStringList{"--scene=HudDemo"} + args);
        if (!process.waitForFinished(ms)) return false;
        output = QString::fromUtf8(process.readAll());
        status = process.exitCode();
        return true;
    }
    // Hidden entries count too. Looking at the top level is enough, since a file written deeper
    // down leaves its directory here.
    QStringList written() const {
        return QDir(user.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Screenshots go to the second folder; in the user folder they would show up in written().
    QString shot(const char* name) const { return out.path() + "/" + name; }
};

}  // namespace

TEST(HudHarness, RefusesToRunWithoutNoSave) {
    GameRun run;
    ASSERT_TRUE(run.go({"--open=levelup"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.contains("HudDemo") && run.output.contains("--no-save")) << run.output;
    EXPECT_TRUE(run.written().isEmpty()) << run.written().join(" ");
}

TEST(HudHarness, RunsWriteNothingInTheUserFolder) {
    // The flood tip, the lobby (which logs in for its party) and a visit reach further than most.
    for (const char* state : {"levelup", "flood_tip", "terrain", "invite=5", "visit=5"}) {
        // A fresh run for each state starts with an empty user folder, so a leftover file can be
        // blamed on one state.
        GameRun run;
        // Nothing listens at that server: the invitation finds no connection.
        ASSERT_TRUE(run.go({"--no-save", QString("--open=") + state, "--lang=ko", "--large-text",
                            "--server=http://127.0.0.1:1", "--shot=" + run.shot("s.png"),
                            "--shot-delay=0.3"}));
        EXPECT_EQ(run.status, 0) << state << run.output;
        EXPECT_TRUE(run.output.contains("shot saved: " + run.shot("s.png") + " (0)")) << state;
        EXPECT_TRUE(run.written().isEmpty()) << state << ": " << run.written().join(" ");
    }
}

TEST(HudHarness, OnlineItShowsTheServersIslandAndChangesNothing) {
    devtest::DevServer server;
    ASSERT_TRUE(server.ok());
    GameRun run;
    // There is no "--no-save" here: with "--online" the run must still exit with 0 and leave the
    // user folder empty.
    ASSERT_TRUE(run.go({"--online", "--server=" + QString::fromStdString(server.base_url()),
                        "--open=terrain", "--shot=" + run.shot("o.png"), "--shot-delay=0.5"}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.written().isEmpty()) << run.written().join(" ");
    // Without this check the loop below would also pass for a run that never reached the server.
    EXPECT_FALSE(server.request_log("/v1/island").empty()) << "it went online";
    for (const Json& r : server.request_log("/v1/island/actions"))
        ADD_FAILURE() << "an action reached the server: " << r.dump();
}

namespace {

using Sample = HomeTest;

}  // namespace

TEST_F(Sample, TheSampleIsland) {
    IslandState s = IslandGen::generate(42, defs(), clock);
    Sim::tick(s, defs(), clock);
    // Uids from here on belong to what write_sample adds, which keeps the generated island's own
    // buildings out of the checks below.
    const int64_t first = s.next_uid;
    HudDemo::write_sample(s, defs(), clock);
    std::vector<std::string> kinds;
    // A building that found no room would be missing from this list, so the comparison below
    // catches it.
    for (const auto& [uid, b] : s.buildings)
        if (uid >= first) kinds.push_back(b.def);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"workbench", "campfire", "farm_plot", "farm_plot", "barn",
                                        "mill", "pantry", "campfire", "market_stall"}))
        << "every sample building found room on the seed-42 island";
    EXPECT_EQ(s.dock.size(), 2u);
    // 5 * 3600 + 120 is 18120 seconds, or 5 hours and 2 minutes, after the clock.
    EXPECT_EQ(s.dock[0].expires_at, clock + 5 * 3600 + 120);
    // The three orders cover three cases: one the stores can fill, one they cannot, and one that
    // is inactive.
    EXPECT_TRUE(Sim::has_all(s, s.orders[0].items));
    EXPECT_FALSE(Sim::has_all(s, s.orders[1].items));
    EXPECT_FALSE(s.orders[2].active);
    EXPECT_TRUE(Storm::warning_active(s, clock));
    // 4 plus FNV-1a of the id's UTF-8 text, modulo 9.
    EXPECT_EQ(HudDemo::sample_count("wood"), 4 + int64_t(0x84B4E968u % 9u));
    EXPECT_EQ(s.inventory.get("plank"), 5);
    // The formula above yields 4 to 12, so a count of 2 cannot be a plain sample_count result.
    EXPECT_EQ(s.inventory.get("rope"), 2);
    int crops = 0;
    for (const auto& [uid, b] : s.buildings)
        crops += uid >= first && b.crop.has_value();
    // As many crops as there are farm plots in the list of added buildings.
    EXPECT_EQ(crops, 2);
}

TEST_F(Sample, AFootprintWithNoRoomIsSkipped) {
    IslandState s = IslandGen::generate(42, defs(), clock);
    // With the buildings gone and every tile water, the terrain alone rules out a spot.
    s.buildings.clear();
    for (uint8_t& t : s.terrain)
        t = Terrain::WATER;
    EXPECT_EQ(HudDemo::free_spot(s, defs(), 2, 2), (Cell{-1, -1}));
    // A uid of 0 reports that nothing was added; the island is left as it was.
    EXPECT_EQ(HudDemo::add_building(s, defs(), "workbench"), 0);
    EXPECT_TRUE(s.buildings.empty());
}

TEST_F(Sample, TheGameDataKeepsWhatTheSamplesNeed) {
    const Defs& d = defs();
    // The sample island test reads orders 0 to 2 by index, which needs three slots.
    EXPECT_EQ(d.balance.orders.slot_count, 3);
    // Together with the next check this allows unlock levels 4, 5 and 6.
    EXPECT_GE(d.balance.flood.unlock_level, 4);
    EXPECT_LE(d.balance.flood.unlock_level, 6) << "the flood tip state sets level 6";
    EXPECT_GE(d.max_level(), 20) << "the flood states set level 20";
    EXPECT_EQ(d.balance.night.day_seconds, 600);
    ASSERT_TRUE(d.items.find("wheat"));
    EXPECT_GE(d.items.find("wheat")->sell_price, 2);
    EXPECT_EQ(d.balance.energy.max, 50);
    EXPECT_GT(d.balance.energy.regen_seconds, 100);
    // With their storage buildings standing, the sample stores stay below the warning line.
    IslandState s = IslandGen::generate(42, d, clock);
    // write_sample runs here on a freshly generated island, without the tick the sample island
    // test does first.
    HudDemo::write_sample(s, d, clock);
    for (const char* kind : {"pantry", "barn"}) {
        ASSERT_TRUE(Build::has_storage_building(s, kind, clock)) << kind;
        // The casts keep the fraction: 30 of 100 gives 0.3, where integer division would give 0
        // and pass under any positive warning ratio.
        const double fill =
            double(Sim::storage_used(s, d, kind)) / double(Sim::storage_cap(s, d, kind, clock));
        EXPECT_LT(fill, d.balance.storage.warn_ratio) << kind;
    }
}
