// The camera rig on synthetic input and the tree's driven clock.
#include "engine/input.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "world/camera_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavu;

namespace {

// Puts a rig into a tree of its own and drives it through the tree's input and clock; touches go
// in as screen pixels, and after SetUp time passes only when a test calls frames().
class Rig : public ::testing::Test {
  protected:
    SceneTree tree;
    CameraRig* rig = new CameraRig();
    int taps = 0, interactions = 0;
    QPointF last_tap;

    void SetUp() override {
        tree.root()->add_child(rig);
        rig->set_position({0, 1000});
        QObject::connect(rig, &CameraRig::tapped, [this](QPointF p) {
            ++taps;
            last_tap = p;
        });
        QObject::connect(rig, &CameraRig::interacted, [this] { ++interactions; });
        tree.frame(1.0 / 60);  // pan rates divide by the last frame's time
    }
    void send(InputEvent e) { tree.root()->push_input(e); }
    void down(QPointF p, int i = 0) { send(InputEvent::touch(p, true, i)); }
    void up(QPointF p, int i = 0) { send(InputEvent::touch(p, false, i)); }
    void drag(QPointF to, QPointF rel, int i = 0) { send(InputEvent::drag(to, rel, i)); }
    void frames(int n, double dt = 1.0 / 60) {
        for (int k = 0; k < n; ++k)
            tree.frame(dt);
    }
    static constexpr QPointF MID{640, 360};
};

}  // namespace

TEST_F(Rig, BecomesTheCameraOfItsViewport) {
    EXPECT_TRUE(rig->is_current());
}

TEST_F(Rig, ATapMovesLessThanTwelvePixels) {
    down({100, 100});
    drag({111, 100}, {11, 0});
    up({111, 100});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(last_tap, QPointF(111, 100));
    EXPECT_EQ(interactions, 0);
    EXPECT_EQ(rig->position(), QPointF(0, 1000)) << "movement under the threshold is not applied";

    down({100, 100});
    // 6 + 6 reaches the 12 px threshold with the second drag. The first 6 px are not made up for,
    // so the camera goes by −6 and not −12; it moves against the finger.
    drag({106, 100}, {6, 0});
    drag({112, 100}, {6, 0});
    up({112, 100});
    EXPECT_EQ(taps, 1) << "12 px is a pan";
    EXPECT_EQ(interactions, 1);
    EXPECT_EQ(rig->position(), QPointF(-6, 1000)) << "only the drag that crossed pans";
}

TEST_F(Rig, ASecondFingerEndsTapsForTheWholeGesture) {
    down({100, 100}, 0);
    // Neither finger moves, so it is the second touch alone that keeps the releases from being
    // taps. The ban ends when the last finger is up.
    down({300, 100}, 1);
    up({300, 100}, 1);
    up({100, 100}, 0);
    EXPECT_EQ(taps, 0);
    down({100, 100}, 0);
    up({100, 100}, 0);
    EXPECT_EQ(taps, 1) << "a new gesture taps again";
}

TEST_F(Rig, PinchZoomsAboutTheFingersAndThenPansWithoutThreshold) {
    // mid is the midpoint after the drag, (540 + 840) / 2 = 690, not the 640 of the start. The
    // zoom holds the world point there and adds no pan for the 50 px the midpoint itself moved.
    const QPointF a0(540, 410), b0(740, 410), mid(690, 410);
    const QPointF world_mid = rig->screen_to_world(mid);
    down(a0, 0);
    down(b0, 1);
    drag(b0 + QPointF(100, 0), {100, 0}, 1);  // 200 → 300 px apart
    EXPECT_NEAR(rig->zoom_level(), 1.5, 1e-9);
    EXPECT_EQ(interactions, 1);
    // The world point under the fingers' midpoint stays under it.
    const QPointF after = rig->screen_to_world(mid);
    EXPECT_NEAR(after.x(), world_mid.x(), 1e-6);
    EXPECT_NEAR(after.y(), world_mid.y(), 1e-6);
    up(b0 + QPointF(100, 0), 1);
    const QPointF before = rig->position();
    // 3 px is below the tap threshold, yet it moves the camera by 3 / 1.5 = 2 world units.
    drag(a0 + QPointF(3, 0), {3, 0}, 0);
    EXPECT_NEAR(rig->position().x(), before.x() - 3 / 1.5, 1e-9) << "pans at once";
}

TEST_F(Rig, WheelZoomsAboutThePointerAndStopsAtTheLimits) {
    const QPointF pointer(900, 200);
    const QPointF w = rig->screen_to_world(pointer);
    send(InputEvent::wheel(pointer, 1));
    EXPECT_NEAR(rig->zoom_level(), 1.12, 1e-12);
    EXPECT_NEAR(rig->screen_to_world(pointer).x(), w.x(), 1e-6);
    EXPECT_NEAR(rig->screen_to_world(pointer).y(), w.y(), 1e-6);
    // A notch back divides by 1.12; multiplying by 0.88 would end at 0.9856.
    send(InputEvent::wheel(pointer, -1));
    EXPECT_NEAR(rig->zoom_level(), 1.0, 1e-12);

    rig->set_zoom_level(5);
    EXPECT_EQ(rig->zoom_level(), CameraRig::MAX_ZOOM);
    const QPointF at = rig->position();
    interactions = 0;
    send(InputEvent::wheel(pointer, 1));
    EXPECT_EQ(rig->zoom_level(), CameraRig::MAX_ZOOM);
    EXPECT_EQ(rig->position(), at) << "nothing moves at a limit";
    EXPECT_EQ(interactions, 1);
    rig->set_zoom_level(0.1);
    EXPECT_EQ(rig->zoom_level(), CameraRig::MIN_ZOOM);
    send(InputEvent::magnify(pointer, 2.0));
    // magnify multiplies the level, 0.35 × 2 = 0.7, which ties this test to a lower limit of 0.35.
    EXPECT_NEAR(rig->zoom_level(), 0.7, 1e-12);
}

TEST_F(Rig, ZoomKeepsTheCentreInsideTheBounds) {
    rig->bounds = QRectF(-100, 900, 200, 200);
    rig->set_position({100, 1100});
    // Zooming about the lower right corner draws the centre towards it: without a clamp by (640,
    // 360) × (1 − 1 / 1.5), about (213, 120), past the edge it starts on.
    rig->zoom_at({1280, 720}, 1.5);
    EXPECT_LE(rig->position().x(), 100);
    EXPECT_LE(rig->position().y(), 1100);
    rig->set_position({5000, -5000});
    rig->clamp_now();
    EXPECT_EQ(rig->position(), QPointF(100, 900));
}

TEST_F(Rig, AFlingSlidesOnButAHeldFingerStops) {
    down(MID);
    drag(MID + QPointF(20, 0), {20, 0});
    frames(1);
    drag(MID + QPointF(60, 0), {40, 0});
    frames(1);
    up(MID + QPointF(60, 0));
    // A finger going right pushes the camera left, so the velocity is negative and slowing down
    // means growing towards 0.
    const double v = rig->velocity().x();
    EXPECT_LT(v, -8);
    const double x0 = rig->position().x();
    frames(10);
    EXPECT_LT(rig->position().x(), x0) << "keeps sliding";
    EXPECT_GT(rig->velocity().x(), v) << "and slows down";
    frames(600);
    EXPECT_EQ(rig->velocity(), QPointF()) << "until it rests";

    // The same drags, but seven frames without a move come before the release, so the old speed
    // must not be used.
    down(MID);
    drag(MID + QPointF(20, 0), {20, 0});
    frames(1);
    drag(MID + QPointF(60, 0), {40, 0});
    frames(7);  // about 117 ms without moving
    up(MID + QPointF(60, 0));
    EXPECT_EQ(rig->velocity(), QPointF());
    const QPointF rest = rig->position();
    frames(5);
    EXPECT_EQ(rig->position(), rest);
}

TEST_F(Rig, InertiaRunsAgainstTheBoundsWhileItDecays) {
    rig->bounds = QRectF(-50, 950, 100, 100);
    down(MID);
    drag(MID + QPointF(20, 0), {20, 0});
    frames(1);
    // Unclamped this would be 0 − 20 − 180 = −200; the bounds hold the centre at −50.
    drag(MID + QPointF(200, 0), {180, 0});
    up(MID + QPointF(200, 0));
    frames(3);
    EXPECT_EQ(rig->position().x(), -50);
    EXPECT_LT(rig->velocity().x(), -8) << "clamping does not stop the inertia";
}

TEST_F(Rig, FocusGlidesToTheClampedPointAndATouchStopsIt) {
    rig->bounds = QRectF(-1000, 0, 2000, 2000);
    rig->focus({5000, 500}, 0.5);
    frames(15);  // a quarter second
    // 15 frames of 1/60 s are half of 0.5 s: 1 − (1 − 0.5)³ = 0.875, so the centre should be near
    // 875 on its way to 1000, the clamped 5000.
    const double x = rig->position().x();
    EXPECT_GT(x, 500);
    EXPECT_LT(x, 1000);
    EXPECT_GT(x, 1000 * 0.5) << "cubic ease-out is past half way at half time";
    frames(30);
    EXPECT_EQ(rig->position(), QPointF(1000, 500));

    rig->focus({-1000, 0}, 0.5);
    frames(6);
    down(MID);
    const QPointF held = rig->position();
    frames(20);
    EXPECT_EQ(rig->position(), held);
    up(MID);

    rig->focus({200, 300}, 0);
    EXPECT_EQ(rig->position(), QPointF(200, 300)) << "no duration: at once";
    rig->focus({-300, 100}, -1);
    EXPECT_EQ(rig->position(), QPointF(-300, 100));
}

TEST_F(Rig, DisabledInputIgnoresEventsButNotCalls) {
    rig->input_enabled = false;
    down({100, 100});
    up({100, 100});
    send(InputEvent::wheel({100, 100}, 1));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(interactions, 0);
    EXPECT_EQ(rig->zoom_level(), 1.0);
    rig->set_zoom_level(0.5);
    rig->focus({10, 20}, 0);
    // Set after the focus, so that (10, 20) is reached first and clamp_now has something to pull
    // back to (5, 5).
    rig->bounds = QRectF(0, 0, 5, 5);
    rig->clamp_now();
    EXPECT_EQ(rig->zoom_level(), 0.5);
    EXPECT_EQ(rig->position(), QPointF(5, 5));
}
