#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCoroTask>

#include <memory>
#include <vector>

using namespace tavu;

namespace {

// A flow written as the services write theirs: it waits on the frame clock between steps.
QCoro::Task<> two_waits(SceneTree& tree, std::vector<double>& at) {
    co_await next_signal(tree.create_timer(0.5), &SceneTreeTimer::timeout);
    at.push_back(tree.time());
    co_await next_signal(tree.create_timer(0.25), &SceneTreeTimer::timeout);
    at.push_back(tree.time());
}

QCoro::Task<> count_frames(SceneTree* tree, int frames, int& seen, bool& last) {
    for (int i = 0; i < frames; ++i) {
        last = co_await next_frame(tree);
        if (!last) co_return;
        ++seen;
    }
}

}  // namespace

TEST(Coroutines, ResumeFromTimersOnTheDrivenClock) {
    SceneTree tree;
    std::vector<double> at;
    auto task = two_waits(tree, at);
    for (int i = 0; i < 8; ++i) {
        tree.frame(0.125);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(at, (std::vector<double>{0.5, 0.75}));
    EXPECT_TRUE(task.isReady());
}

// Frames that come faster than the event loop runs: each resumes the flow at most once, and one
// that comes after the flow finished touches nothing of it.
TEST(Coroutines, NextFrameResumesOncePerFrame) {
    SceneTree tree;
    int seen = 0;
    bool last = false;
    auto task = count_frames(&tree, 2, seen, last);
    for (int i = 0; i < 5; ++i)
        tree.frame(0.016);  // no event loop between frames
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(last);
    EXPECT_TRUE(task.isReady());
}

TEST(Coroutines, NextFrameAnswersFalseWhenTheTreeGoes) {
    auto tree = std::make_unique<SceneTree>();
    int seen = 0;
    bool last = true;
    auto task = count_frames(tree.get(), 3, seen, last);
    tree->frame(0.016);
    tree.reset();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(last);
    EXPECT_TRUE(task.isReady());
}
