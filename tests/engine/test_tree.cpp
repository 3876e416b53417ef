/*
 * Drives a SceneTree by hand and checks what happens in a frame and in which order: node steps,
 * deferred calls and frees, with timers and tweens advancing alongside. Time moves by the delta
 * passed to frame rather than by a real clock, so expected values can be worked out exactly. Most
 * tests use a fixture holding a tree and a journal of strings that probe nodes write into, and
 * several compare that journal with an expected sequence. The services test makes a tree of its
 * own, because services and scenes are declared on the class before a tree starts them.
 */
#include "engine/canvas_item.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace tavu;

namespace {

// Logs its notifications and steps into a shared journal.
class Probe : public Node {
  public:
    // Stepping is switched on here so that a new probe journals its steps without further setup.
    // The journal is held by reference and is written by the destructor too, so it must outlive
    // the probe.
    Probe(const QString& name, std::vector<std::string>& log) : Node(name), _log(log) {
        set_process(true);
    }
    ~Probe() override { _log.push_back("free " + name().toStdString()); }
    void _enter_tree() override { _log.push_back("enter " + name().toStdString()); }
    void _ready() override { _log.push_back("ready " + name().toStdString()); }
    void _exit_tree() override { _log.push_back("exit " + name().toStdString()); }
    void _process(double) override { _log.push_back("step " + name().toStdString()); }

  private:
    std::vector<std::string>& _log;
};

// Keeps the entries that begin with the prefix, in their order; rfind with position 0 tests the
// very start and nothing else.
std::vector<std::string> only(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& s : log) {
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    }
    return out;
}

class TreeTest : public ::testing::Test {
  protected:
    std::vector<std::string> log;  // outlives the tree, whose nodes write to it
    SceneTree tree;
    // The parent owns the new probe. If the parent is in the tree, the probe enters and gets ready
    // during add_child, so the journal changes at once.
    Probe* probe(const QString& name, Node* parent) {
        auto* p = new Probe(name, log);
        parent->add_child(p);
        return p;
    }
};

}  // namespace

TEST_F(TreeTest, NotificationsAndStepsFollowTreeOrder) {
    auto* a = new Probe("a", log);
    probe("a1", a);
    probe("a2", a);
    tree.root()->add_child(a);
    probe("b", tree.root());
    // Entering goes parent first; ready goes children first.
    EXPECT_EQ(only(log, "enter"),
              (std::vector<std::string>{"enter a", "enter a1", "enter a2", "enter b"}));
    EXPECT_EQ(only(log, "ready"),
              (std::vector<std::string>{"ready a1", "ready a2", "ready a", "ready b"}));
    log.clear();
    tree.frame(0.016);
    EXPECT_EQ(log, (std::vector<std::string>{"step a", "step a1", "step a2", "step b"}));
    log.clear();
    tree.root()->remove_child(a);
    EXPECT_EQ(log, (std::vector<std::string>{"exit a2", "exit a1", "exit a"}));
    delete a;
}

TEST_F(TreeTest, ReadyRunsOnceAcrossReparenting) {
    auto* a = probe("a", tree.root());
    auto* holder = probe("holder", tree.root());
    a->reparent(holder);
    a->reparent(tree.root());
    EXPECT_EQ(only(log, "ready a").size(), 1u);
    // Added once and moved twice, each move leaving and entering the tree again; ready belongs to
    // the first entry alone.
    EXPECT_EQ(only(log, "enter a").size(), 3u);
}

// A node that adds a child (with a grandchild) to itself while it enters the tree.
class Spawner : public Probe {
  public:
    using Probe::Probe;
    std::function<void()> on_enter;
    void _enter_tree() override {
        Probe::_enter_tree();
        if (on_enter) on_enter();
    }
};

TEST_F(TreeTest, ChildrenAddedWhileEnteringEnterAndReadyOnce) {
    // Three moments at which outside code can run while a node is entering. In each, p already has
    // the child x, and the branch c with g inside arrives while that entry is still under way, so
    // a careless walk could enter or ready the branch twice, or miss it.
    enum class From { EnterTree, EnteredSignal, NodeAddedSignal };
    for (From from : {From::EnterTree, From::EnteredSignal, From::NodeAddedSignal}) {
        log.clear();
        auto* p = new Spawner("p", log);
        probe("x", p);
        auto spawn = [&] {
            if (p->find_child("c", false)) return;
            auto* c = new Probe("c", log);
            probe("g", c);
            p->add_child(c);
        };
        QMetaObject::Connection conn;
        switch (from) {
            case From::EnterTree:
                p->on_enter = spawn;
                break;
            case From::EnteredSignal:
                conn = QObject::connect(p, &Node::tree_entered, spawn);
                break;
            case From::NodeAddedSignal:
                // The tree reports other nodes that enter as well, hence the test for p. The tree
                // also outlives p, so the handler is disconnected after use; it holds references
                // to locals of this round.
                conn = QObject::connect(&tree, &SceneTree::node_added, [&](Node* n) {
                    if (n == p) spawn();
                });
                break;
        }
        tree.root()->add_child(p);
        QObject::disconnect(conn);
        for (const char* n : {"p", "x", "c", "g"}) {
            EXPECT_EQ(only(log, std::string("enter ") + n).size(), 1u)
                << n << " from " << int(from);
            EXPECT_EQ(only(log, std::string("ready ") + n).size(), 1u)
                << n << " from " << int(from);
        }
        const auto enters = only(log, "enter");
        EXPECT_EQ(enters.front(), "enter p") << int(from);
        const auto readies = only(log, "ready");
        EXPECT_EQ(readies.back(), "ready p") << int(from);
        auto* c = p->find_child("c", false);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->is_inside_tree() && c->find_child("g")->is_inside_tree());
        tree.root()->remove_child(p);
        EXPECT_EQ(only(log, "exit c").size(), 1u) << int(from);
        delete p;
    }
}

// What an earlier node's step does to later ones takes effect in the same frame: a node
// deleted outright (with its children) is not stepped, nor one taken out of the tree; one
// moved elsewhere in the tree still is. Under the sanitizer a step of a freed node shows.
TEST_F(TreeTest, AStepThatDeletesOrMovesLaterNodesIsSeenByTheRestOfTheFrame) {
    struct Doer : Probe {
        std::function<void()> act;
        using Probe::Probe;
        void _process(double d) override {
            Probe::_process(d);
            // Moves the action out before running it, so it happens in one frame and the running
            // closure no longer lives in the member.
            if (act) std::exchange(act, nullptr)();
        }
    };
    auto* doer = new Doer("doer", log);
    tree.root()->add_child(doer);
    Probe* doomed = probe("doomed", tree.root());
    probe("doomed.child", doomed);
    Probe* taken = probe("taken", tree.root());
    Probe* moved = probe("moved", tree.root());
    Node* shelf = new Node("shelf");
    tree.root()->add_child(shelf);
    doer->act = [&] {
        // The doer stands first under the root, so the nodes touched here are still waiting for
        // their step in this frame.
        delete doomed;
        tree.root()->remove_child(taken);
        moved->reparent(shelf);
    };
    log.clear();
    tree.frame(0.016);
    EXPECT_EQ(only(log, "step"), (std::vector<std::string>{"step doer", "step moved"}));
    // Left during that step and freed after it.
    log.clear();
    delete taken;
    tree.frame(0.016);
    EXPECT_EQ(only(log, "step"), (std::vector<std::string>{"step doer", "step moved"}));
    // A node made where a freed one was is not the freed one's turn.
    doer->act = [&] { delete moved; probe("fresh", shelf); };
    log.clear();
    tree.frame(0.016);
    // The probe fresh may land on the address of moved, which had a turn left in this frame; it
    // must not take that turn and steps from the next frame on.
    EXPECT_EQ(only(log, "step"), (std::vector<std::string>{"step doer"}));
    tree.frame(0.016);
    EXPECT_EQ(only(log, "step"), (std::vector<std::string>{"step doer", "step doer", "step fresh"}));
}

TEST_F(TreeTest, DeferredCallsRunAfterEveryStepAndBeforeFrees) {
    auto* a = probe("a", tree.root());
    probe("b", tree.root());
    a->set_process(false);
    QPointer<Node> weak(a);
    tree.call_deferred([&] {
        log.push_back("deferred");
        // A call queued by a deferred call still lands in this frame.
        tree.call_deferred([&] { log.push_back("nested"); });
    });
    a->queue_free();
    a->queue_free();
    EXPECT_TRUE(weak) << "freeing waits for the end of the frame";
    tree.frame(0.016);
    EXPECT_EQ(log.back(), "free a");
    EXPECT_EQ(only(log, "free a").size(), 1u);
    const std::vector<std::string> tail(log.end() - 5, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"step b", "deferred", "nested", "exit a", "free a"}));
    EXPECT_FALSE(weak) << "weak handles clear when the node goes";
}

TEST_F(TreeTest, PauseModesDecideWhoSteps) {
    struct Case {
        ProcessMode parent, child;
        bool paused, child_steps;
    };
    // Inherit takes the parent's mode, and with nothing set above it the node stops in a pause. A
    // mode set on the child wins over its parent's: under an Always parent, Pausable still stops
    // in a pause and Disabled does not step even without one. WhenPaused turns the usual rule
    // round.
    const Case cases[] = {
        {ProcessMode::Inherit, ProcessMode::Inherit, false, true},
        {ProcessMode::Inherit, ProcessMode::Inherit, true, false},
        {ProcessMode::Always, ProcessMode::Inherit, true, true},
        {ProcessMode::Inherit, ProcessMode::Always, true, true},
        {ProcessMode::Always, ProcessMode::Pausable, true, false},
        {ProcessMode::Inherit, ProcessMode::WhenPaused, true, true},
        {ProcessMode::Inherit, ProcessMode::WhenPaused, false, false},
        {ProcessMode::Always, ProcessMode::Disabled, false, false},
    };
    for (const Case& c : cases) {
        log.clear();
        auto* parent = probe("p", tree.root());
        auto* child = probe("c", parent);
        parent->set_process_mode(c.parent);
        child->set_process_mode(c.child);
        tree.set_paused(c.paused);
        tree.frame(0.016);
        EXPECT_EQ(!only(log, "step c").empty(), c.child_steps)
            << int(c.parent) << " " << int(c.child) << " paused=" << c.paused;
        // Both probes leave before the next row, or their steps would be journalled there under
        // the same names.
        tree.root()->remove_child(parent);
        delete parent;
    }
}

TEST_F(TreeTest, TimersCountOnTheDrivenClock) {
    int once = 0, paused_once = 0, repeats = 0;
    // The second argument says whether the timer keeps running while the tree is paused; left out,
    // it does.
    QObject::connect(tree.create_timer(0.5), &SceneTreeTimer::timeout, [&] { ++once; });
    QObject::connect(tree.create_timer(0.5, false), &SceneTreeTimer::timeout,
                     [&] { ++paused_once; });
    auto* rep = new Timer();
    rep->wait_time = 0.25;
    rep->autostart = true;
    tree.root()->add_child(rep);
    QObject::connect(rep, &Timer::timeout, [&] { ++repeats; });

    // Steps of 1/8 s keep the sums exact.
    for (int i = 0; i < 3; ++i)
        tree.frame(0.125);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(repeats, 1);
    tree.set_paused(true);
    tree.frame(0.125);
    EXPECT_EQ(once, 1) << "a timer made to run always fires while paused";
    EXPECT_EQ(paused_once, 0);
    EXPECT_EQ(repeats, 1) << "the timer node pauses with the tree";
    tree.set_paused(false);
    tree.frame(0.125);
    EXPECT_EQ(paused_once, 1);
    EXPECT_EQ(repeats, 2) << "a repeating timer keeps its phase";
    // The node timer has run for 0.5 s by now, the paused frame not counted; another second at
    // 0.25 s a turn adds four firings, from 2 to 6.
    for (int i = 0; i < 8; ++i)
        tree.frame(0.125);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 6);
    tree.frame(1.0);
    EXPECT_EQ(repeats, 7) << "one long frame fires a repeating timer once";
}

TEST_F(TreeTest, ATimerMadeByATimersHandlerStartsNextFrame) {
    // Enough new timers that the list must grow while the step walks it.
    std::vector<double> fired_at;
    QObject::connect(tree.create_timer(0.25), &SceneTreeTimer::timeout, [&] {
        // The first timer fires at 0.25 s, and the new ones count their own 0.25 s from the next
        // frame, so they fire at 0.5 s. Were the making frame counted, they would be due at once,
        // still at 0.25 s.
        for (int i = 0; i < 64; ++i) {
            QObject::connect(tree.create_timer(0.25), &SceneTreeTimer::timeout,
                             [&] { fired_at.push_back(tree.time()); });
        }
    });
    tree.frame(0.25);
    EXPECT_TRUE(fired_at.empty()) << "a new timer does not count the frame that made it";
    tree.frame(0.125);
    tree.frame(0.125);
    ASSERT_EQ(fired_at.size(), 64u);
    EXPECT_EQ(fired_at.front(), 0.5);
}

TEST_F(TreeTest, OneShotTimerNodeStopsAfterFiring) {
    auto* t = new Timer();
    tree.root()->add_child(t);
    int fired = 0;
    QObject::connect(t, &Timer::timeout, [&] { ++fired; });
    t->one_shot = true;
    t->start(0.3);
    for (int i = 0; i < 10; ++i)
        tree.frame(0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(t->is_stopped());
}

TEST_F(TreeTest, TweensRunInSequenceAndInParallel) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    std::vector<std::string> events;
    // The timeline: x runs from 0 to 1 s and y, joined to the same step by parallel, from 0 to 0.5
    // s; the interval lasts until 1.5 s, where the callback fires; alpha runs from 1.5 to 2 s. The
    // frames land at 0.25, 0.75, 1, 1.5, 1.75 and 2 s. At 0.75 s y is done and holds 50 while x
    // has reached 75.
    Tween* tw = n->create_tween();
    tw->tween_property(n, "x", 100.0, 1.0);
    tw->parallel()->tween_property(n, "y", 50.0, 0.5);
    tw->tween_interval(0.5);
    tw->tween_callback([&] { events.push_back("cb"); });
    tw->tween_property(n, "alpha", 0.0, 0.5).set_trans(Trans::Quad).set_ease(Ease::Out);
    QObject::connect(tw, &Tween::finished, [&] { events.push_back("finished"); });

    tree.frame(0.25);
    EXPECT_DOUBLE_EQ(n->x(), 25.0);
    EXPECT_DOUBLE_EQ(n->y(), 25.0);
    tree.frame(0.5);
    EXPECT_DOUBLE_EQ(n->x(), 75.0);
    EXPECT_DOUBLE_EQ(n->y(), 50.0);
    tree.frame(0.25);
    EXPECT_DOUBLE_EQ(n->x(), 100.0);
    EXPECT_TRUE(events.empty());
    tree.frame(0.5);
    EXPECT_EQ(events, std::vector<std::string>{"cb"});
    tree.frame(0.25);
    EXPECT_NEAR(n->alpha(), 1.0 - ease(Trans::Quad, Ease::Out, 0.5), 1e-6);
    tree.frame(0.25);
    EXPECT_DOUBLE_EQ(n->alpha(), 0.0);
    EXPECT_EQ(events, (std::vector<std::string>{"cb", "finished"}));
}

// The window keeps its full rate after a frame that ran a tween or fired a timer (or changed
// the scene); frames of nothing but steps leave it free to slow down.
TEST_F(TreeTest, FramesThatRanATweenOrFiredATimerAreLively) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    tree.frame(0.1);
    EXPECT_FALSE(tree._lively());

    Tween* tw = n->create_tween();
    // Lasts 0.15 s, so the first frame leaves 0.05 s for the second, and the third finds nothing
    // to run.
    tw->tween_property(n, "x", 10.0, 0.15);
    tree.frame(0.1);
    EXPECT_TRUE(tree._lively());
    tree.frame(0.1);  // runs its last part and ends
    EXPECT_TRUE(tree._lively());
    tree.frame(0.1);
    EXPECT_FALSE(tree._lively());

    tree.create_timer(0.15);
    tree.frame(0.1);
    EXPECT_FALSE(tree._lively());  // waiting is not a change
    tree.frame(0.1);
    EXPECT_TRUE(tree._lively());
    tree.frame(0.1);
    EXPECT_FALSE(tree._lively());

    Tween* paused = n->create_tween();
    paused->tween_property(n, "y", 10.0, 1.0);
    tree.set_paused(true);
    tree.frame(0.1);
    tree.frame(0.1);
    EXPECT_FALSE(tree._lively());
}

TEST_F(TreeTest, TweenStartsFromTheValueWhenItsStepBegins) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    Tween* tw = n->create_tween();
    tw->tween_interval(0.5);
    tw->tween_property(n, "x", 10.0, 1.0);
    n->set_x(-10);  // after the tween was made, before its property step begins
    tree.frame(0.5);
    tree.frame(0.5);
    // From -10 to 10 the midpoint is 0; a start value read when the tween was made would give 5.
    EXPECT_DOUBLE_EQ(n->x(), 0.0);
}

TEST_F(TreeTest, TweensStopWhilePausedDieWithTheirNodeAndCanBeKilled) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    Tween* tw = n->create_tween();
    tw->tween_property(n, "x", 10.0, 1.0);
    tree.set_paused(true);
    tree.frame(0.5);
    EXPECT_DOUBLE_EQ(n->x(), 0.0);
    tree.set_paused(false);
    tree.frame(0.5);
    EXPECT_DOUBLE_EQ(n->x(), 5.0);

    // Replacing: kill the running one, start another from where it stopped.
    tw->kill();
    // Starts from the 5 reached so far and heads for 0, so half its time gives 2.5. With the first
    // tween still alive, both would write x in each frame.
    Tween* again = n->create_tween();
    again->tween_property(n, "x", 0.0, 0.5);
    tree.frame(0.25);
    EXPECT_DOUBLE_EQ(n->x(), 2.5);

    bool finished = false;
    QObject::connect(again, &Tween::finished, [&] { finished = true; });
    n->queue_free();
    // The node goes at the end of this frame, with at most 0.35 s of the tween's 0.5 s run; the
    // long frame after it would have finished the tween.
    tree.frame(0.1);
    tree.frame(1.0);
    EXPECT_FALSE(finished) << "a tween freed with its node never finishes";
}

TEST_F(TreeTest, TweenLoopsRestartFromTheirStartValuesOrRunForever) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    // Three runs in all. Relative means that each adds 10 to the value it starts from, so a frame
    // of 1.5 s completes the first run and carries the rest into the second: 10 + 5 = 15, with one
    // run left. The last run reports finished in place of loop_finished, which is why loops holds
    // just 1 and 2.
    Tween* tw = n->create_tween()->set_loops(3);
    tw->tween_property(n, "x", 10.0, 1.0).as_relative();
    std::vector<int> loops;
    bool finished = false;
    QObject::connect(tw, &Tween::loop_finished, [&](int k) { loops.push_back(k); });
    QObject::connect(tw, &Tween::finished, [&] { finished = true; });
    tree.frame(1.5);
    EXPECT_DOUBLE_EQ(n->x(), 15.0) << "the second loop starts from where the first ended";
    EXPECT_EQ(tw->loops_left(), 1);
    tree.frame(1.0);
    tree.frame(1.0);
    EXPECT_DOUBLE_EQ(n->x(), 30.0);
    EXPECT_EQ(loops, (std::vector<int>{1, 2}));
    EXPECT_TRUE(finished);

    // Endless: a bob that keeps going until killed.
    n->set_y(0);
    Tween* bob = n->create_tween()->set_loops();
    bob->tween_property(n, "y", -4.0, 0.5);
    bob->tween_property(n, "y", 0.0, 0.5);
    // Ten seconds make ten whole rounds of 1 s and end at 0; a quarter second more is half of the
    // way to -4.
    for (int i = 0; i < 40; ++i)
        tree.frame(0.25);
    EXPECT_TRUE(bob->is_running());
    EXPECT_EQ(bob->loops_left(), -1);
    EXPECT_DOUBLE_EQ(n->y(), 0.0);
    tree.frame(0.25);
    EXPECT_DOUBLE_EQ(n->y(), -2.0);
    bob->kill();

    // A loop that takes no time would spin the frame forever: it ends instead.
    int calls = 0;
    Tween* spin = n->create_tween()->set_loops();
    spin->tween_callback([&] { ++calls; });
    tree.frame(0.1);
    EXPECT_FALSE(spin->is_valid());
    EXPECT_EQ(calls, 1);
}

TEST_F(TreeTest, TweensReachControlCoordinatesAndComponentsOfValues) {
    auto* c = new Control("c");
    tree.root()->add_child(c);
    c->set_position(QPointF(10, 20));
    Tween* tw = c->create_tween();
    tw->tween_property(c, "x", 30.0, 1.0);
    // The part after the colon picks one component, and the others keep their value: scale x and
    // the red of modulate both stay at 1.
    tw->parallel()->tween_property(c, "scale:y", 3.0, 1.0);
    tw->parallel()->tween_property(c, "modulate:a", 0.0, 1.0);
    tree.frame(0.5);
    EXPECT_EQ(c->position(), QPointF(20, 20));
    EXPECT_EQ(c->scale(), QPointF(1, 2));
    EXPECT_FLOAT_EQ(c->modulate().a, 0.5f);
    EXPECT_FLOAT_EQ(c->modulate().r, 1.0f);
    Tween* down = c->create_tween();
    // Runs beside tw, which is still moving x. Each must change its own component alone: a tween
    // that wrote back a whole remembered position would undo the other's work.
    down->tween_property(c, "position:y", 0.0, 1.0);
    tree.frame(0.5);
    EXPECT_EQ(c->position(), QPointF(30, 10));
}

TEST_F(TreeTest, TweensOfNoNodeStopWhilePausedUnlessTheyProcessAlways) {
    auto* n = new Node2D("n");
    tree.root()->add_child(n);
    // Both tweens here are made by the tree, so there is no node whose process mode could decide
    // for them; the pause mode of the tween itself does.
    Tween* free_tw = tree.create_tween();
    free_tw->tween_property(n, "x", 10.0, 1.0);
    Tween* always = tree.create_tween()->set_pause_mode(TweenPauseMode::Process);
    always->tween_property(n, "y", 10.0, 1.0);
    tree.set_paused(true);
    tree.frame(0.5);
    EXPECT_DOUBLE_EQ(n->x(), 0.0);
    EXPECT_DOUBLE_EQ(n->y(), 5.0);
    tree.set_paused(false);
    tree.frame(0.5);
    EXPECT_DOUBLE_EQ(n->x(), 5.0);
}

TEST(Easing, CurvesMeetTheirEndsAndShapes) {
    const Trans all[] = {Trans::Linear, Trans::Sine,    Trans::Quad,  Trans::Cubic,
                         Trans::Quart,  Trans::Quint,   Trans::Expo,  Trans::Circ,
                         Trans::Back,   Trans::Elastic, Trans::Bounce};
    for (Trans t : all) {
        for (Ease e : {Ease::In, Ease::Out, Ease::InOut}) {
            EXPECT_NEAR(ease(t, e, 0.0), 0.0, 1e-3) << int(t) << int(e);
            EXPECT_NEAR(ease(t, e, 1.0), 1.0, 1e-3) << int(t) << int(e);
        }
    }
    EXPECT_NEAR(ease(Trans::Quad, Ease::In, 0.5), 0.25, 1e-9);
    EXPECT_NEAR(ease(Trans::Quad, Ease::Out, 0.5), 0.75, 1e-9);
    EXPECT_NEAR(ease(Trans::Cubic, Ease::InOut, 0.5), 0.5, 1e-9);
    // Values outside 0 to 1 belong to these curves, so a tween using them can pass its target or
    // first move away from it.
    EXPECT_GT(ease(Trans::Back, Ease::Out, 0.6), 1.0) << "back overshoots";
    EXPECT_LT(ease(Trans::Back, Ease::In, 0.2), 0.0);
    EXPECT_GT(ease(Trans::Elastic, Ease::Out, 0.2), 1.0);
}

TEST(Services, MadeInDeclaredOrderAndKeptAcrossSceneChanges) {
    // Declarations are static and last beyond a single tree, so leftovers from earlier in this
    // process are dropped first.
    SceneTree::clear_declared_services();
    std::vector<std::string> made;
    for (const char* name : {"Net", "ExpClient", "Game", "Platform"}) {
        // The factory keeps a reference to made, a local of this test. The clear after
        // start_services drops the factories, so none is left to run with that reference later;
        // the services already made stay in the tree.
        SceneTree::declare_service(name, [&made, name] {
            made.push_back(name);
            return new Node();
        });
    }
    SceneTree::register_scene("scenes/Main", [] { return new Node2D(); });
    SceneTree::register_scene("scenes/visit/Visit", [] { return new Node2D(); });
    SceneTree tree;
    tree.start_services();
    SceneTree::clear_declared_services();
    EXPECT_EQ(made, (std::vector<std::string>{"Net", "ExpClient", "Game", "Platform"}));
    Node* net = tree.service("Net");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->name(), "Net");

    EXPECT_EQ(tree.change_scene("scenes/Main"), 0);
    EXPECT_EQ(tree.current_scene(), nullptr) << "the change lands at the end of the frame";
    auto* kit = new Node2D("FxLayer");  // kit nodes hang under the root, outside scenes
    tree.root()->add_child(kit);
    tree.frame(0.016);
    Node* first = tree.current_scene();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "Main");
    QPointer<Node> main(first);

    EXPECT_EQ(tree.change_scene("scenes/visit/Visit"), 0);
    tree.frame(0.016);
    EXPECT_FALSE(main) << "the old scene is freed";
    EXPECT_EQ(tree.current_scene()->name(), "Visit");
    EXPECT_EQ(tree.service("Net"), net);
    EXPECT_EQ(kit->parent(), tree.root());
    // A path that was never registered is refused with a nonzero result.
    EXPECT_NE(tree.change_scene("scenes/none"), 0);
    // Services step before the scene in each frame.
    EXPECT_LT(net->index(), tree.current_scene()->index());
}
