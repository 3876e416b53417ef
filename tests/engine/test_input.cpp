/*
 * Drives pointer, key and input-method events into a scene tree and checks who receives them: a
 * control, the focused field, a scroll area or the world behind the interface. Most tests share a
 * fixture with one button on a full-screen layer above a node that records what it is handed.
 * Events go in at the root viewport and take effect at once, so counters are read straight after a
 * send. Sizes, scrolling bounds and tooltips need a frame, so a test that adds or moves a control
 * runs one before aiming at it. The last test runs a real engine window and sends Qt's own
 * input-method events to it.
 */
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTimer>

#include <vector>

using namespace tavu;

namespace {

// The world's unhandled-input handler, as a camera rig would be.
class World : public Node2D {
  public:
    World() : Node2D("World") { set_process_unhandled_input(true); }
    std::vector<InputEvent::Type> got;
    int cancels = 0;
    // Accepting the press is what makes the world the owner of the gesture: the drag and release
    // that follow come here even when they happen over a button. Pointer events are logged by
    // type, so a press and its release appear as two equal Touch entries, while cancel keys are
    // counted apart.
    void _unhandled_input(InputEvent& ev) override {
        if (ev.is_cancel_pressed()) ++cancels;
        if (ev.is_pointer()) got.push_back(ev.type);
        ev.accept();
    }
};

// Every test gets a fresh tree with the world and a HUD layer side by side under the root. The
// node pointers are handed to the tree in the constructor and the fixture deletes none of them.
class InputTest : public ::testing::Test {
  protected:
    SceneTree tree;
    World* world = new World();
    Control* hud = new Control("Hud");
    Button* button = new Button("go");
    int presses = 0;

    InputTest() {
        tree.root()->add_child(world);
        auto* layer = new CanvasLayer(10, "HudLayer");
        tree.root()->add_child(layer);
        hud->set_anchors_preset(LayoutPreset::FullRect);
        // The HUD covers the whole screen, so with a Stop filter it would take each tap that
        // misses the button and the world would get nothing. Ignore lets those taps through.
        hud->mouse_filter = MouseFilter::Ignore;
        layer->add_child(hud);
        // With its minimum size of 80 by 40 the button covers x 100 to 180 and y 100 to 140. The
        // tests rely on this: (120, 110) is on it and (600, 400) is well clear of it.
        button->set_position(QPointF(100, 100));
        button->set_custom_minimum_size(QSizeF(80, 40));
        hud->add_child(button);
        QObject::connect(button, &Button::pressed, [this] { ++presses; });
        // The first layout gives the button its size, so a test can tap it without running a frame
        // of its own.
        tree.frame(0.016);
    }
    // A press and a release at the same point with no frame between them, so nothing is laid out
    // anew or moved while the finger is down.
    void tap(QPointF p) {
        InputEvent down = InputEvent::touch(p, true);
        tree.root()->push_input(down);
        InputEvent up = InputEvent::touch(p, false);
        tree.root()->push_input(up);
    }
    // Takes the event by value, so a test can pass a temporary or keep its own event: a handler
    // that accepts it marks a copy.
    void send(InputEvent ev) { tree.root()->push_input(ev); }
};

}  // namespace

// Both halves of the tap must arrive, hence two Touch entries: the press that nobody above took,
// then the release that follows its owner.
TEST_F(InputTest, TapOnEmptyAreaOfFullScreenLayerReachesTheWorld) {
    tap(QPointF(600, 400));
    EXPECT_EQ(world->got,
              (std::vector<InputEvent::Type>{InputEvent::Type::Touch, InputEvent::Type::Touch}));
    EXPECT_EQ(presses, 0);
}

// The empty log covers the release as well as the press: a control that takes one must not let the
// other slip through to the world.
TEST_F(InputTest, StopControlTakesTheTap) {
    tap(QPointF(120, 110));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(world->got.empty());
}

// The tap lands on the HUD but away from the button, so the HUD's own filter alone decides the
// outcome. Pass and Ignore look alike from the world's side; the next test tells them apart.
TEST_F(InputTest, FiltersDecideWhatFallsThrough) {
    struct Case {
        MouseFilter filter;
        bool world_gets_it;
    };
    for (Case c : {Case{MouseFilter::Ignore, true}, Case{MouseFilter::Pass, true},
                   Case{MouseFilter::Stop, false}}) {
        // The world's log lasts through the whole loop, so without clearing it the Stop case would
        // still find the touches of the cases before it.
        world->got.clear();
        hud->mouse_filter = c.filter;
        tap(QPointF(600, 400));
        EXPECT_EQ(!world->got.empty(), c.world_gets_it) << int(c.filter);
    }
}

// A Pass control is shown the press without taking it. The world then accepts that press and owns
// the gesture, so the release goes straight to the world: one event seen here, two there.
TEST_F(InputTest, PassControlSeesTheEventAndSoDoesTheWorld) {
    auto* pass = new ColorRect(Color(), "Pass");
    pass->mouse_filter = MouseFilter::Pass;
    pass->set_anchors_preset(LayoutPreset::FullRect);
    // Index 0 puts the rectangle first among the HUD's children, behind the button. It needs the
    // frame below before its full-rect anchors give it an area to hit.
    hud->add_child(pass, 0);
    int seen = 0;
    QObject::connect(pass, &Control::gui_input, [&](InputEvent&) { ++seen; });
    tree.frame(0.016);
    tap(QPointF(600, 400));
    EXPECT_EQ(seen, 1) << "it saw the press; the world, which took it, has the release";
    EXPECT_EQ(world->got.size(), 2u);
}

// The upper button covers x 90 to 190 and y 90 to 150, which encloses the fixture's button
// entirely, so the tap at (120, 110) is inside both and the layer number has to settle it: 20
// beats 10.
TEST_F(InputTest, HigherLayerWinsWhateverTheTreeOrder) {
    auto* top = new CanvasLayer(20, "Top");
    tree.root()->add_child(top, 0);  // first in the tree, but drawn above layer 10
    auto* over = new Button("over");
    over->set_position(QPointF(90, 90));
    over->set_custom_minimum_size(QSizeF(100, 60));
    top->add_child(over);
    int over_presses = 0;
    QObject::connect(over, &Button::pressed, [&] { ++over_presses; });
    tree.frame(0.016);
    tap(QPointF(120, 110));
    EXPECT_EQ(over_presses, 1);
    EXPECT_EQ(presses, 0);
}

// Whoever takes the press gets the rest of the gesture, wherever the pointer goes. Both directions
// are tried: from the button out to the world, and from the world in over the button.
TEST_F(InputTest, GestureStaysWithWhoeverTookThePress) {
    // Pressed on the button, dragged off and released: no press, and the world saw nothing.
    send(InputEvent::touch(QPointF(120, 110), true));
    // The second point is the movement since the last event: (400, 400) less (120, 110) is (280,
    // 290). The button still owns the gesture but no longer looks pressed, and a release out here
    // is not a press.
    send(InputEvent::drag(QPointF(400, 400), QPointF(280, 290)));
    EXPECT_EQ(button->draw_state(), "normal");
    send(InputEvent::touch(QPointF(400, 400), false));
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(world->got.empty());
    // Pressed on the world and released over the button: the world keeps the gesture.
    send(InputEvent::touch(QPointF(400, 400), true));
    send(InputEvent::drag(QPointF(120, 110), QPointF(-280, -290)));
    send(InputEvent::touch(QPointF(120, 110), false));
    EXPECT_EQ(presses, 0);
    // Press, drag and release make three entries, although the release happened on top of the
    // button.
    EXPECT_EQ(world->got.size(), 3u);
}

// The press is at y 135, inside the button's 100 to 140. After the move the button spans 60 to
// 100, so the finger is 35 units below it. The finger itself travelled one unit, and the release
// must still count, unlike the long drag off the button in the test above.
TEST_F(InputTest, AFingerThatStaysPutKeepsAButtonThatMovesUnderIt) {
    // Pressed near the button's lower edge; the button then moves up, as in a card popping
    // open, while the finger trembles on the spot.
    send(InputEvent::touch(QPointF(120, 135), true));
    button->set_position(QPointF(100, 60));
    tree.frame(0.016);
    send(InputEvent::drag(QPointF(121, 135), QPointF(1, 0)));
    send(InputEvent::touch(QPointF(121, 135), false));
    EXPECT_EQ(presses, 1);
}

// The pivot (40, 20) is the middle of the 80 by 40 button, so doubling it grows it evenly around
// (140, 120): x 60 to 220 and y 80 to 160. The point (70, 95) is left of and above the unscaled
// corner at (100, 100), yet inside the drawn button.
TEST_F(InputTest, ScaledControlIsHitWhereItIsDrawn) {
    button->set_pivot_offset(QPointF(40, 20));
    button->set_scale(QPointF(2, 2));
    tree.frame(0.016);
    tap(QPointF(70, 95));  // outside the unscaled rect, inside the scaled one
    EXPECT_EQ(presses, 1);
}

// The clip shows x and y from 500 to 550. The button starts at (530, 530), so just the corner from
// 530 to 550 can be hit, and (540, 540) is in it.
TEST_F(InputTest, ClippedChildIsNotHitOutsideItsParent) {
    auto* clip = new Control("Clip");
    clip->clip_contents = true;
    clip->set_position(QPointF(500, 500));
    clip->set_custom_minimum_size(QSizeF(50, 50));
    clip->mouse_filter = MouseFilter::Ignore;
    hud->add_child(clip);
    button->reparent(clip);
    // Set after the move to the new parent, because the position is read relative to the parent:
    // (30, 30) here means (530, 530) on screen.
    button->set_position(QPointF(30, 30));
    tree.frame(0.016);
    tap(QPointF(570, 570));  // on the button, outside the clip
    EXPECT_EQ(presses, 0);
    tap(QPointF(540, 540));
    EXPECT_EQ(presses, 1);
}

// The area spans x 400 to 600 and y 100 to 300 and holds a button 600 high, which leaves 400 units
// to scroll. The button takes the press first; the scroll area takes the gesture from it once the
// drag exceeds the dead zone.
TEST_F(InputTest, ScrollTakesOverADragPastItsDeadZone) {
    auto* scroll = new ScrollContainer();
    scroll->scroll_deadzone = 14;
    scroll->set_position(QPointF(400, 100));
    scroll->set_custom_minimum_size(QSizeF(200, 200));
    hud->add_child(scroll);
    auto* col = new VBoxContainer();
    scroll->add_child(col);
    button->reparent(col);
    button->set_custom_minimum_size(QSizeF(200, 600));
    tree.frame(0.016);

    // A short drag stays a tap on the button.
    send(InputEvent::touch(QPointF(450, 200), true));
    // Ten units is less than the dead zone of 14, so the content must not move at all and the
    // release still presses the button.
    send(InputEvent::drag(QPointF(450, 190), QPointF(0, -10)));
    send(InputEvent::touch(QPointF(450, 190), false));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(scroll->v_scroll(), 0.0);

    // A longer one scrolls and cancels the button's press.
    send(InputEvent::touch(QPointF(450, 250), true));
    send(InputEvent::drag(QPointF(450, 200), QPointF(0, -50)));
    send(InputEvent::drag(QPointF(450, 150), QPointF(0, -50)));
    send(InputEvent::touch(QPointF(450, 150), false));
    EXPECT_EQ(presses, 1);
    // Two drags of 50 give exactly 100: the distance spent crossing the dead zone is scrolled too,
    // not lost. The press count stays at the 1 left by the short drag.
    EXPECT_EQ(scroll->v_scroll(), 100.0);
    EXPECT_TRUE(world->got.empty());

    // The wheel over the area scrolls it; elsewhere it reaches the world.
    send(InputEvent::wheel(QPointF(450, 150), -1));
    // A negative wheel value moves the view down the content, so the offset grows by one step from
    // the 100 the drag left.
    EXPECT_EQ(scroll->v_scroll(), 100.0 + scroll->wheel_step);
    send(InputEvent::wheel(QPointF(900, 600), 1));
    EXPECT_EQ(world->got.back(), InputEvent::Type::Wheel);
}

// Keys go to the focused control first and reach the unhandled handlers if it leaves them. With no
// focus the world counts the Escape; once the field has the focus the count must stay at 1.
TEST_F(InputTest, CancelKeyReachesUnhandledHandlersUnlessAControlTakesIt) {
    send(InputEvent::key_event(Qt::Key_Escape, true));
    EXPECT_EQ(world->cancels, 1);
    auto* field = new LineEdit();
    hud->add_child(field);
    field->grab_focus();
    send(InputEvent::key_event(Qt::Key_Escape, true));
    EXPECT_EQ(world->cancels, 1) << "the focused field consumed the key";
}

// The tabs start at x 300, 400 and 500 and are 80 wide, so (520, 310) is on the third. Pressing it
// has to release the first, and tapping it again must not leave the group with nothing pressed.
TEST_F(InputTest, ToggleButtonsOfAGroupReleaseEachOther) {
    auto group = std::make_shared<ButtonGroup>();
    std::vector<Button*> tabs;
    for (int i = 0; i < 3; ++i) {
        auto* b = new Button(QString::number(i));
        b->toggle_mode = true;
        b->set_button_group(group);
        b->set_position(QPointF(300 + 100 * i, 300));
        b->set_custom_minimum_size(QSizeF(80, 40));
        hud->add_child(b);
        tabs.push_back(b);
    }
    // Pressed from code, not by a tap, so the group has to follow programmatic changes for the tap
    // to release this tab later.
    tabs[0]->set_pressed(true);
    tree.frame(0.016);
    tap(QPointF(520, 310));
    EXPECT_FALSE(tabs[0]->is_pressed());
    EXPECT_TRUE(tabs[2]->is_pressed());
    tap(QPointF(520, 310));
    EXPECT_TRUE(tabs[2]->is_pressed()) << "the pressed tab of a group stays pressed";
    EXPECT_EQ(group->pressed_button(), tabs[2]);
}

// What is typed comes from the event's text, not its key code: all three events carry Key_A and
// yet give "abc". Left then puts the caret before the c, so Backspace removes the b and leaves
// "ac".
TEST_F(InputTest, LineEditTypesWithinItsLimitAndSubmits) {
    auto* field = new LineEdit();
    field->max_length = 5;
    hud->add_child(field);
    field->grab_focus();
    QString submitted;
    QObject::connect(field, &LineEdit::text_submitted, [&](const QString& t) { submitted = t; });
    for (QString ch : {"a", "b", "c"})
        send(InputEvent::key_event(Qt::Key_A, true, ch));
    send(InputEvent::key_event(Qt::Key_Left, true));
    send(InputEvent::key_event(Qt::Key_Backspace, true));
    EXPECT_EQ(field->text(), "ac");
    // Ctrl+A selects everything and the insertion replaces the selection. That frees all five
    // places, hence "12345"; had "ac" stayed, there would be room for three digits.
    send(InputEvent::key_event(Qt::Key_A, true, {}, int(Qt::ControlModifier)));
    field->insert_text_at_caret("123456789");
    EXPECT_EQ(field->text(), "12345");
    send(InputEvent::key_event(Qt::Key_Return, true));
    EXPECT_EQ(submitted, "12345");
}

// The limit counts code points, neither UTF-16 units nor visible characters, but the cut falls
// between visible characters. Here an emoji counts one, while the thumb with its skin tone and the
// accented e count two each.
TEST_F(InputTest, LineEditCountsCodePointsAndCutsWholeCharacters) {
    const QString grin = QString::fromUtf8("\U0001F600");           // two UTF-16 units
    const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD");  // with a skin tone
    const QString e_acute = QString::fromUtf8("e\u0301");             // a letter and its accent
    struct Case {
        const char* what;
        int limit;
        QString typed, kept;
    };
    // The first row is 14 code points but 27 UTF-16 units, so it would be cut if units were
    // counted. In the third, 2 + 2 + 1 fills the five places and drops the d. In the fourth one
    // place is left for a character that needs two, so it is dropped whole instead of losing its
    // skin tone; the last row does the same with an accent.
    const Case cases[] = {
        {"a letter and thirteen emoji fit twenty-four", 24, "A" + grin.repeated(13),
         "A" + grin.repeated(13)},
        {"thirty emoji keep twenty-four", 24, grin.repeated(30), grin.repeated(24)},
        {"an emoji with its modifier counts two", 5, "ab" + thumb + "cd", "ab" + thumb + "c"},
        {"one that would not fit whole goes whole", 4, "abc" + thumb, "abc"},
        {"accents stay with their letter", 3, e_acute + e_acute, e_acute},
    };
    // Setting the text, inserting at the caret and calling the static function must agree on each
    // row. Each row uses a new field, and the text is emptied between the two field checks so the
    // insertion has the whole limit to fill.
    for (const Case& c : cases) {
        auto* field = new LineEdit();
        field->max_length = c.limit;
        hud->add_child(field);
        field->set_text(c.typed);
        EXPECT_EQ(field->text(), c.kept) << c.what << " (set)";
        field->set_text("");
        field->insert_text_at_caret(c.typed);
        EXPECT_EQ(field->text(), c.kept) << c.what << " (typed)";
        EXPECT_EQ(LineEdit::fit(c.typed, c.limit), c.kept) << c.what;
        field->queue_free();
    }
    // What is typed into a part-full field fills only what is left.
    auto* field = new LineEdit();
    field->max_length = 3;
    hud->add_child(field);
    field->set_text(grin);
    // Two is the emoji's length in UTF-16 units, so the caret stands after it. It uses one of the
    // three places and the thumb the other two, which leaves none for the x.
    field->set_caret_column(2);
    field->insert_text_at_caret(thumb + "x");
    EXPECT_EQ(field->text(), grin + thumb);
}

// The hover look changes with the event itself, but the tip needs the pointer to rest: it is
// absent right after the hover and there after five frames of 0.125, which is 0.625 seconds.
TEST_F(InputTest, HoverLightsTheButtonAndRestingShowsItsTooltip) {
    button->tooltip_text = "Start";
    send(InputEvent::hover(QPointF(120, 110)));
    EXPECT_EQ(button->draw_state(), "hover");
    EXPECT_EQ(tree.root()->find_child("TooltipLayer", false), nullptr);
    for (int i = 0; i < 5; ++i)
        tree.frame(0.125);
    Node* tip = tree.root()->find_child("TooltipLayer", false);
    ASSERT_NE(tip, nullptr);
    auto* label = tip->find_child_of<Label>("", true);
    EXPECT_EQ(label ? label->text() : QString(), "Start");
    send(InputEvent::hover(QPointF(600, 400)));
    EXPECT_EQ(button->draw_state(), "normal");
    // The button's look is back to normal before any frame runs; the tip's layer is looked for
    // after one more frame.
    tree.frame(0.016);
    EXPECT_EQ(tree.root()->find_child("TooltipLayer", false), nullptr);
}

// A press shows what the control opens (the level badge's info toast): its tip would be
// drawn over that, so it waits until the pointer has left the control and come back.
TEST_F(InputTest, APressPutsTheTooltipAwayUntilThePointerLeaves) {
    button->tooltip_text = "Start";
    const QPointF on = button->global_rect().center();
    send(InputEvent::hover(on));
    for (int i = 0; i < 5; ++i)
        tree.frame(0.125);
    // The tip has to be up before the press, or its absence later would prove nothing.
    ASSERT_NE(tree.root()->find_child("TooltipLayer", false), nullptr);
    send(InputEvent::touch(on, true));
    send(InputEvent::touch(on, false));
    // Sixteen frames make two seconds, over three times the rest that brought the tip up before,
    // so one that was merely delayed by the press would show by now.
    for (int i = 0; i < 16; ++i)
        tree.frame(0.125);
    EXPECT_EQ(tree.root()->find_child("TooltipLayer", false), nullptr) << "resting after a press";
    send(InputEvent::hover(QPointF(600, 400)));
    send(InputEvent::hover(on));
    for (int i = 0; i < 5; ++i)
        tree.frame(0.125);
    EXPECT_NE(tree.root()->find_child("TooltipLayer", false), nullptr) << "back after leaving";
}

TEST_F(InputTest, ATooltipStaysOnScreenAndFollowsWhatIsUnderAStillPointer) {
    // A button in the bottom-right corner: its tip goes above it and inside the screen.
    const QSizeF screen = tree.root()->visible_size();
    button->tooltip_text = "A tip much wider than the button under it";
    // The button is 80 by 40, so this leaves 4 units free to its right and below it. The tip
    // cannot fit underneath, and being wider than the button it has to shift left to stay on
    // screen.
    button->set_position(QPointF(screen.width() - 84, screen.height() - 44));
    tree.frame(0.016);
    send(InputEvent::hover(button->global_rect().center()));
    for (int i = 0; i < 5; ++i)
        tree.frame(0.125);
    Node* tip = tree.root()->find_child("TooltipLayer", false);
    ASSERT_NE(tip, nullptr);
    auto* panel = tip->find_child_of<Control>("Tooltip", true);
    ASSERT_NE(panel, nullptr);
    // One more frame, so that the panel is measured after a layout that includes it.
    tree.frame(0.016);
    const QRectF r = panel->global_rect();
    EXPECT_GE(r.left(), 0);
    EXPECT_LE(r.right(), screen.width());
    EXPECT_LE(r.bottom(), button->global_rect().top());

    // A panel opens over the button while the pointer rests: the button's tip goes and does
    // not come back.
    auto* cover = new Panel();
    // No hover event is sent after the panel opens. The tree itself has to notice that something
    // else is now under the resting pointer. Eight frames are a full second, enough for the
    // button's tip to return if the button still counted as hovered.
    cover->set_anchors_preset(LayoutPreset::FullRect);
    hud->add_child(cover);
    for (int i = 0; i < 8; ++i)
        tree.frame(0.125);
    EXPECT_EQ(button->draw_state(), "normal");
    EXPECT_EQ(tree.root()->find_child("TooltipLayer", false), nullptr);
}

// Pausing leaves the field its focus but stops input to it, so the typed letter must not appear.
// The tap that focuses the field comes before the pause for that reason.
TEST_F(InputTest, PausedControlsTakeNoInputUnlessTheyRunWhilePaused) {
    auto* field = new LineEdit();
    field->set_position(QPointF(300, 100));
    field->set_custom_minimum_size(QSizeF(200, 40));
    hud->add_child(field);
    tree.frame(0.016);
    tap(QPointF(310, 110));
    ASSERT_TRUE(field->has_focus());

    tree.set_paused(true);
    tap(QPointF(120, 110));
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(world->got.empty()) << "the paused world takes nothing either";
    send(InputEvent::key_event(Qt::Key_A, true, "a"));
    EXPECT_EQ(field->text(), "");

    // A card that runs while paused (an advertisement's, a pause menu) still works.
    hud->set_process_mode(ProcessMode::WhenPaused);
    // The mode is set on the HUD and the button below it follows. WhenPaused excludes the running
    // state too, so after the pause ends the same tap changes nothing.
    tap(QPointF(120, 110));
    EXPECT_EQ(presses, 1);
    tree.set_paused(false);
    tap(QPointF(120, 110));
    EXPECT_EQ(presses, 1) << "and now it waits for the next pause";
}

// Buttons other than the left one arrive as events of type Button and do not press a control. Over
// empty space the same kinds of event, pans and wheel turns reach the world.
TEST_F(InputTest, OtherMouseButtonsAndTrackpadPansReachControlsAndTheWorld) {
    std::vector<InputEvent> got;
    QObject::connect(button, &Control::gui_input, [&](InputEvent& ev) { got.push_back(ev); });
    send(InputEvent::mouse_button(QPointF(120, 110), MouseButton::Right, true));
    send(InputEvent::mouse_button(QPointF(120, 110), MouseButton::Right, false));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].type, InputEvent::Type::Button);
    EXPECT_EQ(got[1].button, MouseButton::Right);
    EXPECT_TRUE(got[1].is_button_release());
    EXPECT_EQ(presses, 0) << "a right click is no press";

    // A release whose press was never sent still gets to the world, because no gesture has an
    // owner at this point.
    send(InputEvent::mouse_button(QPointF(600, 400), MouseButton::Middle, false));
    send(InputEvent::pan(QPointF(600, 400), QPointF(0, -30)));
    send(InputEvent::wheel(QPointF(600, 400), 0.25));
    EXPECT_EQ(world->got,
              (std::vector<InputEvent::Type>{InputEvent::Type::Button, InputEvent::Type::Pan,
                                             InputEvent::Type::Wheel}));

    auto* scroll = new ScrollContainer();
    scroll->set_position(QPointF(600, 100));
    // The area covers x 600 to 700 and y 100 to 200 with content 400 high, so it can scroll 300
    // units and a pan of 30 is nowhere near the end.
    scroll->set_size(QSizeF(100, 100));
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    auto* tall = new Control();
    tall->set_custom_minimum_size(QSizeF(10, 400));
    scroll->add_child(tall);
    hud->add_child(scroll);
    tree.frame(0.016);
    send(InputEvent::pan(QPointF(650, 150), QPointF(0, -30)));
    EXPECT_EQ(scroll->v_scroll(), 30.0) << "fingers moving up scroll the content up";
}

// The first string of a compose event is committed to the text, and the second is the unfinished
// part, which the field shows but keeps apart. That is why the text stays "a" during the
// composition and the caret reaches 3 after two more characters are committed.
TEST_F(InputTest, InputMethodCompositionShowsThenCommitsIntoTheField) {
    auto* field = new LineEdit();
    field->set_position(QPointF(300, 100));
    field->set_custom_minimum_size(QSizeF(200, 40));
    field->max_length = 6;
    hud->add_child(field);
    tree.frame(0.016);
    tap(QPointF(310, 110));
    send(InputEvent::key_event(Qt::Key_A, true, "a"));
    send(InputEvent::compose("", QString::fromUtf8("にほ")));
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(field->composition(), QString::fromUtf8("にほ"));
    send(InputEvent::compose(QString::fromUtf8("日本"), ""));
    EXPECT_EQ(field->text(), QString::fromUtf8("a日本"));
    EXPECT_TRUE(field->composition().isEmpty());
    EXPECT_EQ(field->caret_column(), 3);

    // A phone keyboard's correction replaces the word before the caret.
    InputEvent fix = InputEvent::compose("Ab");
    // Counted from the caret: it stands at 3, so -3 with a length of 3 covers the whole of "a日本",
    // and "Ab" takes its place.
    fix.replace_from = -3;
    fix.replace_length = 3;
    send(fix);
    EXPECT_EQ(field->text(), "Ab");
    // Two of the six places are taken, so four of these six letters fit.
    send(InputEvent::compose("cdefgh"));
    EXPECT_EQ(field->text(), "Abcdef") << "the length limit holds for composed text too";

    Control::TextInputState st;
    ASSERT_TRUE(field->_text_input_state(st));
    EXPECT_EQ(st.caret, 6);
    // The caret rectangle is in the field's own coordinates, hence the comparison with its local
    // rectangle. A field that cannot be edited reports no text state at all.
    EXPECT_TRUE(field->local_rect().contains(st.caret_rect.center()));
    field->editable = false;
    EXPECT_FALSE(field->_text_input_state(st));
}

// Runs without the fixture, on a real engine and its event loop. The queries and input-method
// events are sent to the window, which has to pass them on to the focused field. Answers are
// copied into locals in the frame callback and checked after the loop has ended.
TEST(WindowInput, TheInputMethodTalksToTheFocusedFieldThroughTheWindow) {
    SceneTree::register_scene("scenes/ImeTest", [] {
        auto* root = new Control("ImeTest");
        root->set_anchors_preset(LayoutPreset::FullRect);
        auto* field = new LineEdit();
        field->set_name("Field");
        field->set_position(QPointF(100, 100));
        field->set_custom_minimum_size(QSizeF(300, 50));
        root->add_child(field);
        return root;
    });
    Engine::Options opts;
    opts.main_scene = "scenes/ImeTest";
    opts.vsync = false;
    Engine engine(opts);
    engine.start();
    QVariant enabled_before, enabled, cursor;
    QString text, composing;
    int frames = 0;
    QObject::connect(&engine, &Engine::frame_drawn, [&] {
        // The exchange runs once, on the second drawn frame, when the scene has been laid out and
        // shown. Later frames return here.
        if (++frames != 2) return;
        auto* field = engine.tree().current_scene()->find_child_of<LineEdit>("Field");
        GameWindow* win = engine.window();
        QInputMethodQueryEvent before(Qt::ImEnabled);
        QCoreApplication::sendEvent(win, &before);
        enabled_before = before.value(Qt::ImEnabled);
        field->grab_focus();
        QInputMethodQueryEvent q(Qt::ImEnabled | Qt::ImCursorRectangle);
        QCoreApplication::sendEvent(win, &q);
        enabled = q.value(Qt::ImEnabled);
        cursor = q.value(Qt::ImCursorRectangle);
        // Qt hands over the unfinished text first and the committed string in a second event. The
        // commit replaces the unfinished part, so the result is the two characters, not three.
        QInputMethodEvent pre(QString::fromUtf8("한"), {});
        QCoreApplication::sendEvent(win, &pre);
        composing = field->composition();
        QInputMethodEvent done;
        done.setCommitString(QString::fromUtf8("한국"));
        QCoreApplication::sendEvent(win, &done);
        text = field->text();
        win->close();
    });
    // If no second frame comes, or the window does not close, the loop ends with code 2 after 30
    // seconds, so the check for 0 fails instead of the test hanging.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(engine.exec(), 0);
    EXPECT_FALSE(enabled_before.toBool()) << "no text field has the focus yet";
    EXPECT_TRUE(enabled.toBool());
    const QRect r = cursor.toRect();
    // Takes interface units to the window's logical pixels: the stretch scale gives device pixels,
    // and dividing by the pixel ratio undoes the screen's density. At a stretch of 1.5 and a ratio
    // of 2, k is 0.75, so the field's 100 to 400 units become 75 to 300. The one-pixel slack below
    // allows for rounding.
    const double k = engine.tree().root()->stretch_scale() / engine.window()->devicePixelRatio();
    EXPECT_GT(r.height(), 0);
    EXPECT_GE(r.left(), int(100 * k) - 1);
    EXPECT_LE(r.right(), int(400 * k) + 1);
    EXPECT_EQ(composing, QString::fromUtf8("한"));
    EXPECT_EQ(text, QString::fromUtf8("한국"));
}
