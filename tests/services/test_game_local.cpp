#include <QFile>
#include <QSignalSpy>

#include "core/island_gen.hpp"
#include "session_fixture.hpp"

using namespace tavu;
using tavu::test::SessionTest;

namespace {

class Runner : public Node, public TaskRunner {
  public:
    bool take = true;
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
    for (int i = 0; i < 300; ++i)
        frame(0.1);  // autosaves come and go
    game()->save();
    EXPECT_FALSE(QFile::exists(user_file("island.json")));
    EXPECT_FALSE(QFile::exists(user_file("pending_ops.json")));
}

TEST_F(SessionTest, SeedOptionWinsAndANegativeSeedLoadsTheSave) {
    start({"--seed=7", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 7);
    EXPECT_TRUE(QFile::exists(user_file("island.json")));
    const Json saved = game()->island->to_dict();
    tree.reset();
    start({"--seed=-3", "--offline", "--no-update-check"});
    ASSERT_TRUE(game()->island);
    EXPECT_EQ(game()->island->seed, 7);
    EXPECT_EQ(game()->island->terrain, IslandState::from_dict(saved)->terrain);
}

TEST_F(SessionTest, AnUnreadableSaveIsKeptAsideAndANewIslandStarts) {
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
    game()->island->coins += 1;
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
    EXPECT_EQ(failed[0][1].toString(), "missing_items");
    EXPECT_EQ(changed.count(), 1);
    changed.clear();
    for (int i = 0; i < 12; ++i)
        frame(0.25);  // three seconds
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SessionTest, ActAtHandsActionsToTheRunnerWhenItCanTakeThem) {
    start({"--seed=3", "--offline", "--no-update-check"});
    auto* runner = new Runner();
    tree->root()->add_child(runner);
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
    EXPECT_EQ(runner->taken.size(), 1u);
    EXPECT_EQ(game()->building_cell(1), (Cell{25, 24}));
    EXPECT_EQ(game()->building_cell(99), (Cell{-1, -1}));
}
