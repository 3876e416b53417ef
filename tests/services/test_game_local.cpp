/*
 * Runs a game session inside the test process and checks what it saves, how it passes actions on
 * and how it follows the server's clock. Most tests call start() with options, work on game(), and
 * let session time pass only through frame(), so loop counts decide when ticks and autosaves fall
 * due. Server answers are handed straight to _adopt as Json, with Game::system_clock replaced so
 * that the test fixes both ends of the exchange. Results are read back from the user folder,
 * because a save counts only by what a later load finds. The last test needs no session: it sets a
 * writer thread against the reader of the file helpers.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

#include "core/island_gen.hpp"
#include "log_capture.hpp"
#include "session_fixture.hpp"

using namespace tavu;
using tavu::test::SessionTest;

namespace {

// A task runner whose answer the test controls. It is a Node as well, so it can be added to the
// tree while game()->task_runner points at the same object.
class Runner : public Node, public TaskRunner {
  public:
    // False makes queue_task refuse, which leaves act_at to carry out the action itself.
    bool take = true;
    // Holds accepted actions only, so an unchanged size shows that an action went past the runner.
    std::vector<Json> taken;
    bool queue_task(Cell, const Json& action) override {
        if (take) taken.push_back(action);
        return take;
    }
};

}  // namespace

TEST_F(SessionTest, NoSaveStartsSeed42AndWritesNoIslandFiles) {
    start({"--no-save", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 42);
    EXPECT_FALSE(game()->persist);
    EXPECT_FALSE(game()->online);
    // 300 frames of 0.1 s make 30 s of session time, nearly three times the 10.25 s within which
    // the retry test below expects an autosave.
    for (int i = 0; i < 300; ++i)
        frame(0.1);  // autosaves come and go
    // Asking directly must be refused as well, not just the timed saves.
    game()->save();
    EXPECT_FALSE(QFile::exists(user_file("island.json")));
    EXPECT_FALSE(QFile::exists(user_file("pending_ops.json")));
}

TEST_F(SessionTest, SeedOptionWinsAndANegativeSeedLoadsTheSave) {
    start({"--seed=7", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 7);
    EXPECT_TRUE(QFile::exists(user_file("island.json")));
    // Taken before tree.reset() ends the first session, so the terrain can still be compared
    // afterwards. The file itself was written by start(), as no save() is called here.
    const Json saved = game()->island->to_dict();
    tree.reset();
    // The second session has to get its seed 7 from island.json: -3 is not used as a seed.
    start({"--seed=-3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 7);
    EXPECT_EQ(game()->island->terrain, IslandState::from_dict(saved)->terrain);
}

TEST_F(SessionTest, AnUnreadableSaveIsKeptAsideAndANewIslandStarts) {
    // The first text is valid JSON but not a usable island, the second does not parse. Both must
    // take the same way out.
    for (const char* text : {R"({"version": 2, "seed": 1})", "not json at all"}) {
        QFile f(user_file("island.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        start({"--offline", "--no-update-check"});
        ASSERT_TRUE(game()->island) << text;
        QDir d(dir.path());
        const QStringList aside = d.entryList({"island.json.unreadable-*"});
        ASSERT_FALSE(aside.isEmpty()) << text;
        QFile kept(user_file(aside.back()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray(text));
        // Removing the kept copy and ending the session leaves the next pass with only its own
        // copy to find.
        kept.remove();
        tree.reset();
    }
}

TEST_F(SessionTest, SavesOnlyOfflineAndNeverHalfway) {
    start({"--seed=5", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    QFile f(user_file("island.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // One more coin makes the island differ from the file, so any write while online would show up
    // as changed bytes.
    game()->island->coins += 1;
    // Set by hand: the session has no server, only the flag that save() must respect.
    game()->online = true;
    game()->act(Json::parse(R"({"t": "fly"})"));
    game()->save();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // A failed write keeps the old file and says so.
    EXPECT_FALSE(Game::write_save(dir.path() + "/missing-folder/\0/island.json", *game()->island));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The written form reads back whole.
    ASSERT_TRUE(Game::write_save(user_file("copy.json"), *game()->island));
    auto back = Game::load_save(user_file("copy.json"), game()->defs.get());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == *game()->island);
    // The data goes to a .tmp file first and then takes the final name, so none may be left after
    // a success.
    EXPECT_FALSE(QFile::exists(user_file("copy.json.tmp")));
}

TEST_F(SessionTest, ActReportsFailuresAndTicksEverySecond) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    QSignalSpy changed(game(), &Game::state_changed);
    QSignalSpy failed(game(), &Game::action_failed);
    ActionResult r = game()->act(Json::parse(R"({"t": "sell", "item": "wood", "n": 999})"));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(failed.count(), 1);
    // The second argument of action_failed is the error code.
    EXPECT_EQ(failed[0][1].toString(), "missing_items");
    // A refused action still announces state_changed, once.
    EXPECT_EQ(changed.count(), 1);
    // Drops the signal from act(), so that only the ticks are counted below.
    changed.clear();
    // 12 frames of 0.25 s add up to exactly 3.0 because 0.25 has an exact binary form; steps of
    // 0.1 could end just short of a second.
    for (int i = 0; i < 12; ++i)
        frame(0.25);  // three seconds
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SessionTest, ActAtHandsActionsToTheRunnerWhenItCanTakeThem) {
    start({"--seed=3", "--offline", "--no-update-check"});
    auto* runner = new Runner();
    tree->root()->add_child(runner);
    // From here act_at offers the runner every action that has a place.
    game()->task_runner = runner;
    const Json sell = Json::parse(R"({"t": "sell", "item": "wood", "n": 1})");
    ActionResult r = game()->act_at(Cell{3, 4}, sell);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.queued);
    EXPECT_EQ(r.to_dict()["queued"], true);
    EXPECT_EQ(runner->taken.size(), 1u);
    r = game()->act_at(Cell{-1, -1}, sell);  // no place: at once
    EXPECT_FALSE(r.queued);
    EXPECT_TRUE(r.ok);
    runner->take = false;  // hidden view
    r = game()->act_at(Cell{3, 4}, sell);
    EXPECT_FALSE(r.queued);
    // Still one: neither the action without a place nor the refused one was recorded.
    EXPECT_EQ(runner->taken.size(), 1u);
    EXPECT_EQ(game()->building_cell(1), (Cell{25, 24}));
    // An unknown id gives (-1, -1), the same cell that act_at treats as no place.
    EXPECT_EQ(game()->building_cell(99), (Cell{-1, -1}));
}

TEST_F(SessionTest, ActionsWhoseKindIsNotTextAreRefusedNotThrown) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    QSignalSpy failed(game(), &Game::action_failed);
    // Four kinds that are not text, one object without a kind, and two values that are not objects
    // at all.
    for (const char* text : {R"({"t": 5})", R"({"t": null})", R"({"t": [1]})", R"({"t": {}})",
                             R"({})", R"([])", R"("gather")"}) {
        // Declared outside the macro, whose statement has a scope of its own, so the checks below
        // can read it.
        ActionResult r;
        EXPECT_NO_THROW(r = game()->act(Json::parse(text))) << text;
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.err, "invalid") << text;
    }
    // One signal for each of the seven texts: a malformed action is reported like any other
    // failure.
    EXPECT_EQ(failed.count(), 7);
}

TEST_F(SessionTest, AnAdoptWithoutServerTimeKeepsTheOffsetExactly) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    // A clock that moves on between any two readings.
    auto t = std::make_shared<int64_t>(1'800'000'000);
    // Each reading returns the count and then moves it on. Building a server time from one reading
    // and subtracting the next would turn the offset 50 into 49. The shared pointer keeps the
    // count alive for as long as the clock function is in use.
    Game::system_clock = [t] { return (*t)++; };
    game()->time_offset = 50;
    ASSERT_TRUE(game()->_adopt(Json{{"state", game()->island->to_dict()}}));
    EXPECT_EQ(game()->time_offset, 50);
}

TEST_F(SessionTest, TheServersClockIsLearnedOnceAndASecondsJitterLeavesIt) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    Game::system_clock = [] { return int64_t{1'800'000'000}; };
    // Answered within the second it was asked.
    auto adopt_at = [&](int64_t ahead) {
        // The clock stands still, so the request took no time and the offset shown by the answer
        // is exactly `ahead`.
        Json d{{"state", game()->island->to_dict()}, {"now", 1'800'000'000 + ahead}};
        return game()->_adopt(d, Game::system_clock());
    };
    // The first answer is believed to the second, even one second off what was there.
    game()->time_offset = 49;
    ASSERT_TRUE(adopt_at(50));
    EXPECT_EQ(game()->time_offset, 50);
    // The order matters, as each row starts from the offset the row before left. 51 and 49 are
    // within a second of 50 and change nothing; 48 is two off and is taken. 49 is then within a
    // second of 48, so the same answer now keeps 48.
    for (const auto& [ahead, kept] : {std::pair<int64_t, int64_t>{51, 50},
                                      {49, 50},
                                      {50, 50},
                                      {48, 48},
                                      {49, 48},
                                      {60, 60}}) {
        ASSERT_TRUE(adopt_at(ahead));
        EXPECT_EQ(game()->time_offset, kept) << "an answer " << ahead << " s ahead";
    }
}

// The server reads its clock somewhere between the request and the answer: an answer that
// waited on a busy machine, or one overtaken by a later request's, says the server is at least
// that far on, never that the session clock runs ahead.
TEST_F(SessionTest, ALateOrOvertakenAnswerNeverStepsTheSessionClockBack) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    constexpr int64_t T = 1'800'000'000;
    auto clock = std::make_shared<int64_t>(T);
    Game::system_clock = [clock] { return *clock; };
    // Asked at `asked`, the server read `server`, answered at `received`; nullopt: not known
    // when it was asked.
    auto answer = [&](std::optional<int64_t> asked, int64_t server, int64_t received) {
        *clock = received;
        Json d{{"state", game()->island->to_dict()}, {"now", server}};
        return game()->_adopt(d, asked);
    };
    // An exchange that takes no time pins the offset to 50, the starting point for the first case.
    ASSERT_TRUE(answer(T, T + 50, T));
    ASSERT_EQ(game()->time_offset, 50);
    // A timed answer bounds the offset: at least server - received, at most server - asked. An
    // untimed one gives only the lower bound. An offset inside the bounds is kept, one outside
    // moves to the nearer bound.
    struct Case {
        const char* what;
        std::optional<int64_t> asked;
        int64_t server, received, offset;
    };
    // Row 1 allows 60-13=47 to 60-10=50, so 50 stays; row 2 allows 45 to 50. Row 3 says only at
    // least 40. Row 4 allows 53 to 55, which lifts 50 to 53. Row 5 allows just 103-900=-797, so
    // the offset drops. Row 6 says at least 0 and lifts it again. The rows depend on each other
    // and cannot be reordered.
    const Case cases[] = {
        {"an answer that waited 3 s", T + 10, T + 60, T + 13, 50},
        {"an older answer overtaken by a newer one", T + 20, T + 70, T + 25, 50},
        {"a late answer nobody timed", std::nullopt, T + 80, T + 40, 50},
        {"a late answer showing the server further on", T + 50, T + 105, T + 52, 53},
        {"a prompt answer showing the device clock jumped ahead", T + 900, T + 103, T + 900, -797},
        {"an untimed answer showing the server further on", std::nullopt, T + 1000, T + 1000, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(answer(c.asked, c.server, c.received)) << c.what;
        EXPECT_EQ(game()->time_offset, c.offset) << c.what;
    }
}

TEST_F(SessionTest, WriteSaveNamesTheStepThatFailed) {
    start({"--seed=3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    // A folder in the way of the temporary file, then in the way of the save itself.
    ASSERT_TRUE(QDir().mkpath(user_file("a.json.tmp/x")));
    // Here the temporary file can be written and only the last step, taking the final name, fails.
    ASSERT_TRUE(QDir().mkpath(user_file("b.json/x")));
    struct Case {
        const char* file;
        QString message;
    };
    const Case cases[] = {{"a.json", "save: cannot open " + user_file("a.json.tmp")},
                          {"b.json", "save: cannot replace " + user_file("b.json")}};
    for (const Case& c : cases) {
        // A fresh capture for each case, so a message from the first cannot satisfy the second.
        tavu::test::LogCapture log;
        EXPECT_FALSE(Game::write_save(user_file(c.file), *game()->island));
        EXPECT_TRUE(log.has(c.message)) << log.all().join("\n").toStdString();
    }
    // When the replacing fails, the temporary file is cleared away too.
    EXPECT_FALSE(QFile::exists(user_file("b.json.tmp")));
}

TEST_F(SessionTest, AFailedSaveStaysDirtyIsRetriedAndToldOnce) {
    start({"--seed=5", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    ASSERT_TRUE(QFile::remove(user_file("island.json")));
    ASSERT_TRUE(QDir().mkpath(user_file("island.json/in-the-way")));  // a full disk, say
    QSignalSpy told(game(), &Game::save_failed);
    // Gives the session a change that is not yet on disk.
    ASSERT_TRUE(game()->act(Json::parse(R"({"t": "sell", "item": "wood", "n": 1})")).ok);
    const int64_t coins = game()->island->coins;
    game()->save();
    game()->save();
    // Two failed saves in a row, but the player is told once.
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(QDir(user_file("island.json")).removeRecursively());
    // 41 frames of 0.25 s are 10.25 s. save() is not called again, so the file can only come from
    // the session's own retry.
    for (int i = 0; i < 41; ++i)
        frame(0.25);  // the next autosave
    auto back = Game::load_save(user_file("island.json"), game()->defs.get());
    ASSERT_TRUE(back) << "the change was never saved";
    EXPECT_EQ(back->coins, coins);
}

TEST_F(SessionTest, ASaveThatCannotBeReadIsNeverWrittenOver) {
    make_unreadable("island.json");
    // Starts at a value the call must change, so the check proves that load_save set it.
    Game::SaveStatus status = Game::SaveStatus::Loaded;
    EXPECT_FALSE(Game::load_save(user_file("island.json"), nullptr, &status));
    EXPECT_EQ(status, Game::SaveStatus::ReadFailed);
    start({"--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);  // the session still runs
    // An unsaved change gives save() a reason to write.
    ASSERT_TRUE(game()->act(Json::parse(R"({"t": "sell", "item": "wood", "n": 1})")).ok);
    game()->save();
    EXPECT_TRUE(is_still_unreadable("island.json"));
    // No copy was set aside and no temporary file left: moving aside is for content that was read
    // and found unusable.
    EXPECT_TRUE(QDir(dir.path()).entryList({"island.json.*"}).isEmpty());
}

TEST(Files, MissingIsOnlyAFileThatIsNotThere) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/f.json";
    files::ReadStatus st = files::ReadStatus::Ok;
    EXPECT_TRUE(files::read_all(path, &st).isEmpty());
    EXPECT_EQ(st, files::ReadStatus::Missing);
    // The link points to its own name, so opening it fails although the entry exists. That must
    // not pass for Missing, which would let a caller start afresh over it.
    ASSERT_TRUE(QFile::link("f.json", path));  // there, but it cannot be read
    files::read_all(path, &st);
    EXPECT_EQ(st, files::ReadStatus::Failed);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(files::write_safely(path, "{}"));
    EXPECT_EQ(files::read_all(path, &st), "{}");
    EXPECT_EQ(st, files::ReadStatus::Ok);

    // Under a writer that keeps replacing it, the file is always there and always whole.
    const QByteArray a(4000, 'a');
    // Letter and length both differ, so a mixed or shortened read equals neither.
    const QByteArray b(9000, 'b');
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            files::write_safely(path, i % 2 ? a : b);
    });
    // Counted rather than asserted in the loop: a fatal assertion would return while the thread is
    // still joinable, and that ends the program.
    int missing = 0;
    int torn = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20000 && t.elapsed() < 1500; ++i) {
        const QByteArray got = files::read_all(path, &st);
        missing += st == files::ReadStatus::Missing;
        // "{}" is still allowed because the reader may get there before the writer's first
        // replacement.
        torn += got != a && got != b && got != "{}";
    }
    // Must come before join(), as the writer loops until it sees this.
    stop = true;
    writer.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(torn, 0);
}
