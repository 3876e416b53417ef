#include "engine/scene_tree.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>

#include <vector>

using namespace tavu;

namespace {

// A flow written as the services write theirs: it waits on the frame clock between steps.
QCoro::Task<> two_waits(SceneTree& tree, std::vector<double>& at) {
    co_await qCoro(tree.create_timer(0.5), &SceneTreeTimer::timeout);
    at.push_back(tree.time());
    co_await qCoro(tree.create_timer(0.25), &SceneTreeTimer::timeout);
    at.push_back(tree.time());
}

}  // namespace

TEST(Coroutines, ResumeFromTimersOnTheDrivenClock) {
    SceneTree tree;
    std::vector<double> at;
    auto task = two_waits(tree, at);
    for (int i = 0; i < 8; ++i) {
        tree.frame(0.125);
        // The event loop runs between frames; that is where awaiting coroutines resume.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(at, (std::vector<double>{0.5, 0.75}));
    EXPECT_TRUE(task.isReady());
}
