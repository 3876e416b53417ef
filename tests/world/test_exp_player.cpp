// The expedition avatar node on a stand-in map view and run: which sheet it draws, how it
// applies snapshots, the signs of its state and its bubbles.

#include "res_dir.hpp"

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/user_prefs.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_player.hpp"

#include <QPointer>

#include <gtest/gtest.h>

#include <map>

namespace tavu::testing {
namespace {

constexpr double DT = 1.0 / 64;

// A level square of 20 by 20 cells, so no climb disturbs the timing. The fixed height of 16
// replaces the terrain, and everything outside the square is unwalkable.
class FlatMap : public ExpHost {
  public:
    int level_at(Cell) const override { return 1; }
    double surface_px(Cell) const override { return 16; }
    bool walkable(Cell c) const override { return c.x >= 0 && c.y >= 0 && c.x < 20 && c.y < 20; }
    QPointF cell_local_f(const QPointF& p) const override {
        // One cell along x moves 64 right and 32 down, one along y 64 left and 32 down: (3, 3)
        // lands on (64, 224).
        return {64 + 64 * (p.x() - p.y()), 32 + 32 * (p.x() + p.y())};
    }
    Node2D* make_chest_icon(bool opened) override {
        // The node's name records which state was asked for, so a test can tell an open chest from
        // a sealed one without looking at pictures.
        auto* s = new ExpFx::Shape(opened ? "Open" : "Sealed");
        s->kind = "box";
        return s;
    }
};

// Answers from plain maps that a test fills in. An id without an entry gets an empty string or
// false, as for a player of whom nothing is known.
class FakeRun : public ExpRunReads {
  public:
    std::map<std::int64_t, std::string> avatars, names;
    std::map<std::int64_t, bool> dazed;
    // The avatar reads the server time from its "t", so a test has to change that to make a new
    // position count.
    Json snap = Json::object();
    std::string player_avatar(std::int64_t id) const override {
        auto it = avatars.find(id);
        return it == avatars.end() ? std::string() : it->second;
    }
    std::string player_name(std::int64_t id) const override {
        auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    }
    // Looks for the entry first, because at() throws on a missing id.
    bool is_dazed(std::int64_t id) const override { return dazed.contains(id) && dazed.at(id); }
    const Json& snapshot() const override { return snap; }
};

class ExpPlayerTest : public ::testing::Test {
  protected:
    ResDir res;
    SceneTree tree;
    Node2D* layer = new Node2D("Objects");
    FlatMap map;
    FakeRun run;

    void SetUp() override {
        tree.root()->add_child(layer);
        // The pictures for three sheets, and none for "ranger", which a test below relies on.
        for (const char* name : {"knight", "rogue", "barbarian"}) {
            res.image(QString("assets/sprites/%1_idle.png").arg(name), {1024, 1024});
            res.image(QString("assets/sprites/%1_walk.png").arg(name), {1024, 1024});
        }
        // Clears the preferences, so that nothing set by one test carries into the next.
        UserPrefs::reset();
    }

    ExpPlayer* make(std::int64_t id, int idx, bool me = false) {
        auto* p = new ExpPlayer();
        // The avatar joins the tree before setup() connects it to the map and the run. It keeps
        // using both, and they live in the fixture for the whole test.
        layer->add_child(p);
        p->setup(&map, id, idx, me, &run);
        return p;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i)
            tree.frame(DT);
    }
};

TEST_F(ExpPlayerTest, SheetsByAvatarBySlotAndTheTintedKnightForAMissingOne) {
    run.avatars[1] = "girl";
    ExpPlayer* girl = make(1, 0);
    ASSERT_TRUE(girl->sheet_in_use());
    // Compared by address: the avatar must use the shared sheet itself, and the code "girl" stands
    // for the "rogue" pictures.
    EXPECT_EQ(girl->sheet_in_use(), &CharacterSheets::sheet("rogue"));
    EXPECT_EQ(girl->sprite->modulate(), Color::white());

    ExpPlayer* third = make(2, 2);  // no avatar: "ranger", whose pictures are missing
    EXPECT_EQ(third->sheet_in_use(), &CharacterSheets::sheet("knight"));
    EXPECT_EQ(third->sprite->modulate(), Color(0.72f, 1, 0.75f));

    // A 1024 × 1024 sheet without a catalogue entry.
    EXPECT_EQ(girl->sheet_in_use()->frame, QSize(128, 128));
    EXPECT_NEAR(girl->head_y, -113.36, 1e-9);
    // The name stands 20 above the head line, so it follows the height of the sheet.
    EXPECT_NEAR(girl->label->position().y(), -113.36 - 20, 1e-9);
}

TEST_F(ExpPlayerTest, WithoutAnySheetABallStandsInAndAPeersCodeNamesNoFile) {
    ResDir empty;  // no pictures at all
    // The avatar code comes from another player. It must not turn into a file path; an unknown one
    // falls back like a missing one.
    run.avatars[4] = "../../etc/passwd";
    ExpPlayer* p = make(4, 1);
    EXPECT_FALSE(p->sprite);
    // The ball is 70 high and the head line lies 4 above it, so labels and bubbles still have a
    // place.
    EXPECT_DOUBLE_EQ(p->head_y, -74);
    auto* ball = p->body->find_child_of<ExpFx::Shape>("Shape", false);
    ASSERT_TRUE(ball);
    // The ball takes the ring colour of slot 1.
    EXPECT_EQ(ball->color, ExpPlayer::RING[1]);
    EXPECT_DOUBLE_EQ(ball->h, 70);
}

TEST_F(ExpPlayerTest, ASheetNarrowerThanEightPixelsCountsAsMissing) {
    // Seven pixels over eight columns would make frames of width 0, so such a picture has to be
    // refused.
    res.image("assets/sprites/rogue_idle.png", {7, 64});
    // A sheet loaded earlier would otherwise be answered from the cache, and the new picture would
    // go unseen.
    CharacterSheets::clear_cache();
    EXPECT_TRUE(CharacterSheets::sheet("rogue").empty());
}

TEST_F(ExpPlayerTest, NamesArePlainCappedTextAndAMissingOneIsAQuestionMark) {
    run.names[1] = "\u202Egnilrad\u202C\tBob the very long named explorer";
    // The direction marks and the tab are removed without leaving a gap. The cap of 20 then counts
    // the 7 letters, "Bob" and the rest, up to and including the last space.
    EXPECT_EQ(make(1, 0)->label->text(), "gnilradBob the very ");
    EXPECT_EQ(make(2, 1)->label->text(), "?");
}

TEST_F(ExpPlayerTest, ASnapshotIsAppliedOncePerServerTime) {
    ExpPlayer* p = make(1, 0);
    run.snap = Json{{"t", 1000}};
    p->apply(Json{{"cell", {3, 3}}, {"next", {4, 3}}, {"prog", 0}}, 3);
    // Lets the local walk get ahead of the progress of 0 in the snapshot.
    step(10);
    const double progress = p->motion.prog;
    ASSERT_GT(progress, 0);
    // The entry repeats progress 0 under the same "t". Applying it on each frame would pull the
    // avatar back to the start of its step again and again.
    p->apply(Json{{"cell", {3, 3}}, {"next", {4, 3}}, {"prog", 0}}, 3);
    EXPECT_DOUBLE_EQ(p->motion.prog, progress) << "the same snapshot leaves the step alone";
    // A new server time lets the entry through, and with it the new speed.
    run.snap = Json{{"t", 1100}};
    p->apply(Json{{"cell", {3, 3}}, {"next", {4, 3}}, {"prog", 900}, {"spd", 2000}}, 3);
    EXPECT_DOUBLE_EQ(p->motion.spd, 2000);
}

TEST_F(ExpPlayerTest, SignsOfStateFollowEveryEntry) {
    ExpPlayer* p = make(1, 0);
    // The flag for the opened chest is a number here, as is the one for the daze below: both are
    // read as truth values, not strictly as booleans.
    run.snap = Json{{"t", 1}, {"chest", {{"opened", 1}}}};
    p->apply(Json{{"cell", {2, 2}},
                  {"marooned", true},
                  {"connected", false},
                  {"digging", {4, 7}},
                  {"hands", "chest"},
                  {"dazed", 1}},
             3);
    EXPECT_EQ(p->modulate(), Color(0.72f, 0.76f, 0.86f, 0.45f));
    EXPECT_TRUE(p->marooned);
    EXPECT_TRUE(p->digging);
    ASSERT_TRUE(p->chest);
    EXPECT_EQ(p->chest->name(), "Open");
    ASSERT_TRUE(p->swirl());
    step(20);  // 0.31 s: a dust puff every 0.28 s, dig frames at 9 a second
    int bursts = 0;
    // The puffs are added to the layer that holds the avatar, not to the avatar, so they are
    // looked for there. The second is not due before 0.56 s.
    for (Node* n : layer->children())
        bursts += qobject_cast<CpuParticles2D*>(n) != nullptr;
    EXPECT_EQ(bursts, 1);
    // 9 × 0.3125 = 2.8, so the third of the eight columns is showing. The remainder drops the row,
    // which stands for the direction.
    EXPECT_EQ(p->sprite->frame() % 8, int(9 * 20 * DT) % 8);

    QPointer<Node2D> chest = p->chest;
    QPointer<ExpFx::Swirl> stars = p->swirl();
    // The server time is unchanged, yet the signs follow this entry: just the movement waits for a
    // new time. Entries that are left out or null switch their sign off.
    p->apply(Json{{"cell", {2, 2}}, {"digging", nullptr}, {"boarded", 1}}, 3);
    EXPECT_FALSE(p->is_visible());
    EXPECT_FALSE(p->digging);
    EXPECT_EQ(p->modulate(), Color::white());
    // The chest and the stars are freed with the frame, not within apply(), so they are checked
    // after a step.
    step();
    EXPECT_FALSE(chest);
    EXPECT_FALSE(stars);
    // The entry below says nothing of a daze; the run alone has to be enough to bring the stars
    // back.
    run.dazed[1] = true;  // the daze after a hit, known only to the client
    p->apply(Json{{"cell", {2, 2}}}, 3);
    EXPECT_TRUE(p->swirl());
}

TEST_F(ExpPlayerTest, ASecondEmoteReplacesTheFirstAndLeavesTheTextBubble) {
    ExpPlayer* p = make(1, 0);
    auto bubble = [](const char* text, const char* icon) {
        auto* b = new ExpFx::Bubble();
        b->text = text;
        b->icon = icon;
        b->setup();
        return b;
    };
    QPointer<ExpFx::Bubble> said = bubble("hi", "");
    QPointer<ExpFx::Bubble> first = bubble("", "!");
    p->say(said);
    p->say(first);
    // With a text bubble already up, the emote goes 26 + 46 = 72 above the head line.
    EXPECT_NEAR(first->position().y(), p->head_y - 26 - 46, 1e-9);
    // A bubble with an icon and no text is an emote. It takes the place of the earlier emote,
    // which is freed with the next frame, while the text bubble stays.
    p->say(bubble("", "?"));
    step();
    EXPECT_TRUE(said);
    EXPECT_FALSE(first);
}

TEST_F(ExpPlayerTest, TheWalkHoldsAMomentAfterTheAvatarStops) {
    ExpPlayer* p = make(1, 0, true);
    run.snap = Json{{"t", 1}};
    p->apply(Json{{"cell", {3, 3}}}, 3);
    step();
    ASSERT_TRUE(p->predict({5, 3}));
    int held = -1;
    // Two seconds, long enough for two steps and the hold after them.
    for (int i = 0; i < 64 * 2; ++i) {
        step();
        if (!p->motion.is_moving() && held < 0) {
            // The arrival frame itself counts as 0, so held counts the frames after it that still
            // show the walk: 0.15 s is 9.6 frames, hence 9.
            held = 0;  // the frame it arrives
        } else if (held >= 0 && p->moving) {
            ++held;
        }
    }
    EXPECT_EQ(held, 9);
    EXPECT_EQ(p->dir_i, 3) << "east on the map faces SE";
    EXPECT_FALSE(p->moving);
}

}  // namespace
}  // namespace tavu::testing
