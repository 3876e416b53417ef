// Bottom sheets and centre cards: geometry, animations, dismissal, the stack, content going
// back to its owner, and where pointer input goes around them.

#include "kit_fixture.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_panel.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// Stands in for the world view: it sees the pointer input no control took.
class World : public Node {
  public:
    // Pointer event types in arrival order. An empty list after a gesture proves that a host took
    // the whole of it, which many tests check last.
    std::vector<InputEvent::Type> got;
    World() : Node("World") { set_process_unhandled_input(true); }
    // Keys are left out, so an Escape that no host takes would not show up in `got`. The event is
    // only noted here and not marked as handled.
    void _unhandled_input(InputEvent& e) override {
        if (e.is_pointer()) got.push_back(e.type);
    }
};

// Puts a World under the tree's root, next to the scene, so input that passes the hosts and the
// scene's controls ends up in `world->got`.
class HostTest : public KitTest {
  protected:
    World* world = nullptr;
    // The base set-up must run first, because the world is added to the tree that it prepares.
    void SetUp() override {
        KitTest::SetUp();
        world = new World();
        tree().root()->add_child(world);
    }
    // The label starts under `scene`, and that is where the tests expect to find it again once its
    // host has closed.
    Label* content(const QString& text = "Content") {
        auto* l = UiKit::label(text);
        scene->add_child(l);  // its owner
        return l;
    }
    // Runs one frame so that the sheet has a layout, but its slide is still under way on return.
    // Tests that need it at rest call run(0.3) next. The default share of 0.72 gives 518.4 in a
    // window 720 high.
    BottomSheet* open_sheet(Control* c, double frac = 0.72, const QString& tone = "primary") {
        BottomSheet* s = BottomSheet::open(scene, c, "Title", tone, frac);
        frame();
        return s;
    }
    // Reads the current global rectangle, so the sheet needs a layout first, and the point moves
    // along with a sheet that has been dragged.
    QPointF header_point(BottomSheet* s) {
        const QRectF r = s->header()->global_rect();
        return QPointF(r.left() + 200, r.center().y());
    }
    // Moves in two equal steps: a `dy` of 90 is sent as 45 and 45, each event carrying its
    // position and the step since the last one. The start point is read once, before the press,
    // because the header moves with the finger and a second reading would count that movement
    // twice.
    void drag_header(BottomSheet* s, double dy) {
        const QPointF p = header_point(s);
        press(p);
        push(InputEvent::drag(p + QPointF(0, dy / 2), QPointF(0, dy / 2)));
        push(InputEvent::drag(p + QPointF(0, dy), QPointF(0, dy / 2)));
        release(p + QPointF(0, dy));
    }
    // Sends only the key-down half, straight to the root; that alone has to trigger the cancel
    // action.
    void escape() {
        InputEvent down = InputEvent::key_event(Qt::Key_Escape, true);
        tree().root()->push_input(down);
    }
};

// The insets read as left 100, top 0, right 40 and bottom 60, as the sheet's position, width and
// bottom margin in its test show.
class SafeHostTest : public HostTest {
  protected:
    QStringList extra_args() const override { return {"--safe-area=100,0,40,60"}; }
};

}  // namespace

// The height is the window's share held between 360 and 680, and the width is the window less 16
// on either side, at most 1440 and centred.
TEST_F(HostTest, SheetHeightWidthAndPlace) {
    struct Case {
        QSize window;
        double frac, h, w, x;
    };
    // At 720 high, 0.72 gives 518.4; 0.2 would give 144 and is raised to 360; 1.0 would give 720
    // and is cut to 680, which leaves 40 free at the top. At 3200 wide, 3168 is available, so a
    // sheet of 1440 starts at 16 + 864 = 880.
    const Case cases[] = {
        {{1280, 720}, 0.72, 518.4, 1248, 16},
        {{1280, 720}, 0.2, 360, 1248, 16},
        {{1280, 720}, 1.0, 680, 1248, 16},
        {{3200, 720}, 0.72, 518.4, 1440, 16 + (3168 - 1440) / 2.0},
    };
    for (const Case& c : cases) {
        // Resized before the sheet opens, so the case tests the first computation and not the
        // adjustment of a live sheet.
        tree().root()->set_window_size(c.window);
        BottomSheet* s = open_sheet(content(), c.frac);
        run(0.3);
        const QRectF r = s->panel()->rect();
        EXPECT_DOUBLE_EQ(r.height(), c.h) << c.frac;
        EXPECT_DOUBLE_EQ(r.width(), c.w);
        EXPECT_DOUBLE_EQ(r.x(), c.x);
        EXPECT_DOUBLE_EQ(r.bottom(), 720);
        EXPECT_EQ(s->body()->get_theme_constant("margin_bottom"), 14);
        // Closed and given time to slide out, so that the next case starts without a sheet on the
        // screen.
        s->close();
        run(0.3);
    }
}

// Content taller than the sheet's share raises the sheet, up to 40 below the top, instead of
// hanging its lower part off the screen. While open the sheet keeps its height when its
// content shrinks (a tab with fewer rows), and grows smoothly, never in one jump, when it
// must; another window works the height out afresh.
TEST_F(HostTest, TallContentRaisesTheSheetWhichKeepsItsHeightWhileOpen) {
    Label* tall = content();
    // The share of 0.5 is only 360 here, so content of 500 has to push the sheet past it.
    tall->set_custom_minimum_size(QSizeF(0, 500));
    BottomSheet* s = open_sheet(tall, 0.5);
    run(0.3);
    QRectF r = s->panel()->rect();
    EXPECT_DOUBLE_EQ(r.bottom(), 720);
    const double raised = r.height();
    // Strictly greater, since the body's margins come on top of the content and the header.
    EXPECT_GT(raised, 500 + BottomSheet::HEADER_H);
    tall->set_custom_minimum_size(QSizeF(0, 100));
    run(0.3);
    r = s->panel()->rect();
    EXPECT_DOUBLE_EQ(r.height(), raised) << "no drop when the content shrinks";
    EXPECT_DOUBLE_EQ(r.bottom(), 720);
    tall->set_custom_minimum_size(QSizeF(0, 2000));
    // 0.05 s falls inside the growth animation, so the top edge must lie strictly between its old
    // place and the limit of 40.
    run(0.05);
    const double step = s->panel()->rect().top();
    EXPECT_LT(step, 720 - raised) << "it starts to grow";
    EXPECT_GT(step, 40) << "but not in one jump";
    run(0.3);
    EXPECT_DOUBLE_EQ(s->panel()->rect().top(), 40);
    tall->set_custom_minimum_size(QSizeF(0, 100));
    // The detour over 721 makes this a real change of window size that still ends at 720. The
    // height is then worked out from nothing: 0.5 * 720 = 360, which content of 100 fits into.
    tree().root()->set_window_size(QSize(1280, 721));
    tree().root()->set_window_size(QSize(1280, 720));
    frame();
    EXPECT_DOUBLE_EQ(s->panel()->rect().height(), 360) << "a new window, a new height";
}

TEST_F(SafeHostTest, SheetKeepsClearOfTheSafeMargins) {
    BottomSheet* s = open_sheet(content());
    run(0.3);
    const QRectF r = s->panel()->rect();
    // The inset of 100 replaces the usual margin of 16 instead of adding to it; the right edge
    // likewise ends at 1280 - 40 = 1240.
    EXPECT_DOUBLE_EQ(r.x(), 100);
    EXPECT_DOUBLE_EQ(r.width(), 1280 - 140);
    // Without insets this margin is 14. The bottom inset is kept clear inside the body, while the
    // left one has already moved the panel and leaves the body's own left margin at 20.
    EXPECT_EQ(s->body()->get_theme_constant("margin_bottom"), 56);
    EXPECT_EQ(s->body()->get_theme_constant("margin_left"), 20);
}

TEST_F(HostTest, SheetSlidesInAndItsGeometryFollowsTheWindow) {
    // Opened directly and not through open_sheet(), whose extra frame would already have moved the
    // sheet from its starting offset, its full height of 518.4.
    BottomSheet* s = BottomSheet::open(scene, content(), "Title");
    EXPECT_DOUBLE_EQ(s->slide_offset(), 518.4);
    EXPECT_DOUBLE_EQ(s->dim()->alpha(), 0);
    run(0.125);
    EXPECT_GT(s->slide_offset(), 0);
    EXPECT_LT(s->slide_offset(), 518.4 / 2);  // eased out: most of the way in half the time
    run(0.15);
    EXPECT_DOUBLE_EQ(s->slide_offset(), 0);
    // Compared in single precision, so the rounding of 0.45 to a float does not matter.
    EXPECT_FLOAT_EQ(float(s->dim()->alpha()), 0.45f);
    EXPECT_EQ(BottomSheet::top(), s);
    // A resize reaches a sheet that is already open: the width goes to the cap of 1440 without
    // reopening.
    tree().root()->set_window_size(QSize(3200, 720));
    frame();
    EXPECT_DOUBLE_EQ(s->panel()->rect().width(), 1440);
}

// The limit is inclusive: 90 px still springs back, 91 closes.
TEST_F(HostTest, HeaderDragSnapsBackUpTo90PxAndClosesBeyond) {
    BottomSheet* s = open_sheet(content());
    run(0.3);
    drag_header(s, -60);
    EXPECT_DOUBLE_EQ(s->slide_offset(), 0);  // never above its resting place
    drag_header(s, 90);
    EXPECT_FALSE(s->is_closing());
    // No frame has run since the release, so the offset is still where the finger left it; the way
    // back is animated.
    EXPECT_DOUBLE_EQ(s->slide_offset(), 90);
    run(0.2);
    EXPECT_DOUBLE_EQ(s->slide_offset(), 0);
    int closing = 0;
    // Connected after the first two drags, so only the third one can be counted.
    QObject::connect(s, &BottomSheet::closing, [&] { ++closing; });
    drag_header(s, 91);
    EXPECT_TRUE(s->is_closing());
    // The signal comes during the release itself, with no frame in between.
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(world->got.empty());
}

TEST_F(HostTest, OnlyTheTopSheetTakesTheCancelActionAndNotDismissableSheetsIgnoreGestures) {
    BottomSheet* first = open_sheet(content("first"));
    run(0.3);
    // The first sheet is still sliding out when the second opens, so for a while both are in the
    // tree. A closing sheet must not count as the top one, or Escape would be lost on it.
    first->close();
    BottomSheet* second = open_sheet(content("second"));
    EXPECT_EQ(BottomSheet::top(), second);
    escape();
    EXPECT_TRUE(second->is_closing());
    run(0.3);
    EXPECT_FALSE(BottomSheet::any_open());

    BottomSheet* fixed = open_sheet(content("fixed"));
    // Set on a sheet that is already open: the flag is looked at when a gesture arrives, not just
    // at opening.
    fixed->dismissable = false;
    run(0.3);
    escape();
    tap(QPointF(640, 50));  // the dim
    // 200 is well past the closing distance of 90, yet the sheet does not even follow the finger.
    drag_header(fixed, 200);
    EXPECT_FALSE(fixed->is_closing());
    EXPECT_DOUBLE_EQ(fixed->slide_offset(), 0);
    // The close button is no gesture and still works on a sheet that cannot be dismissed.
    emit fixed->close_button()->pressed();
    EXPECT_TRUE(fixed->is_closing());
}

TEST_F(HostTest, ClosedContentGoesBackToItsOwnerAndMovesToANewSheetAtOnce) {
    Label* c = content();
    BottomSheet* s = open_sheet(c);
    EXPECT_EQ(c->parent(), s->body());
    // Becomes null when the sheet is freed, so the test can ask about it later without touching a
    // dead pointer.
    Ref<BottomSheet> old(s);
    int closed = 0;
    bool owner_had_it = false;
    QObject::connect(s, &BottomSheet::closed, [&] {
        ++closed;
        owner_had_it = c->parent() == scene;
    });
    s->close();
    run(0.05);
    EXPECT_EQ(closed, 0);  // still sliding out
    // The content still sits in the sheet that is sliding out. Opening a new one for it ends the
    // old one on the spot: the content goes home, `closed` is emitted, and only then does the new
    // sheet take it.
    BottomSheet* next = BottomSheet::open(scene, c, "Again");
    EXPECT_EQ(closed, 1);  // finished during the open, before the new sheet took the content
    EXPECT_TRUE(owner_had_it);
    EXPECT_EQ(c->parent(), next->body());
    EXPECT_TRUE(c->is_visible());
    run(0.3);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(next->owner(), scene);

    next->close();
    run(0.3);
    EXPECT_EQ(c->parent(), scene);
    // Returned content is hidden, so it does not appear loose inside its owner; the next host
    // shows it again.
    EXPECT_FALSE(c->is_visible());
    // Still 1, since the handler belongs to the first sheet, which must not announce its end a
    // second time.
    EXPECT_EQ(closed, 1);

    // Content its owner freed is skipped.
    BottomSheet* gone = open_sheet(content());
    // `content` is a guarded pointer, so it turns null here and closing has nothing to hand back.
    delete gone->content.data();
    gone->close();
    run(0.3);
}

// The title colour depends on the tone: dark without an outline on gold, white with an outline on
// sky.
TEST_F(HostTest, AGoldSheetTitlesInInk) {
    BottomSheet* gold = open_sheet(content(), 0.72, "gold");
    EXPECT_EQ(gold->title_label()->get_theme_color("font_color"), Pal::INK);
    EXPECT_EQ(gold->title_label()->get_theme_constant("outline_size"), 0);
    BottomSheet* sky = open_sheet(content(), 0.72, "sky");
    EXPECT_EQ(sky->title_label()->get_theme_color("font_color"), Color::white());
    EXPECT_GT(sky->title_label()->get_theme_constant("outline_size"), 0);
}

TEST_F(HostTest, CardPopsInWithItsHeroAndClosesOnlyWhenAllowed) {
    tree().root()->set_window_size(QSize(2000, 720));
    // The device must count as a phone before the card opens, because the vibration checked below
    // comes with the opening.
    device.phone = true;
    Label* c = content();
    CenterCard* card = CenterCard::open(scene, c, "", "gold", "xp", true);
    EXPECT_FALSE(card->ribbon()->is_visible());
    frame();
    EXPECT_EQ(device.vibrations, (std::vector<int>{30}));
    // Stops in the middle of the pop, while the scale is still below 1; at rest, equal scales
    // would prove nothing.
    run(0.1);
    // The hero follows the card's scale and opacity in every frame.
    EXPECT_LT(card->card()->scale().x(), 1.0);
    EXPECT_EQ(card->hero_picture()->scale(), card->card()->scale());
    EXPECT_DOUBLE_EQ(card->hero_picture()->alpha(), card->card()->alpha());
    auto* confetti = card->find_child("Confetti", false);
    ASSERT_NE(confetti, nullptr);
    run(0.4);
    const QRectF r = card->card()->rect();
    EXPECT_DOUBLE_EQ(r.width(), 620);
    // The hero is placed from the card's settled rectangle and sticks out 62 above its top edge.
    EXPECT_EQ(card->hero_picture()->position(), QPointF(r.center().x() - 56, r.top() - 62));
    card->set_title("Hello");
    EXPECT_TRUE(card->ribbon()->is_visible());
    card->set_title("");
    EXPECT_FALSE(card->ribbon()->is_visible());

    // The card is 620 wide and centred in 2000, so it spans 690 to 1310 and this point is far
    // outside it.
    tap(QPointF(40, 40));  // the dim, not dismissable
    EXPECT_FALSE(card->is_closing());
    card->dismissable = true;
    int closing = 0, closed = 0;
    QObject::connect(card, &CenterCard::closing, [&] { ++closing; });
    QObject::connect(card, &CenterCard::closed, [&] {
        ++closed;
        // When `closed` is emitted the content is already back, so a handler may reuse or free it.
        EXPECT_EQ(c->parent(), scene);
    });
    // A second finger, index 1: the press alone does nothing, the release starts the closing, and
    // `closed` follows when the animation ends.
    press(QPointF(40, 40), 1);
    EXPECT_FALSE(card->is_closing());
    release(QPointF(40, 40), 1);  // any pointer's release closes it
    EXPECT_EQ(closing, 1);
    EXPECT_EQ(closed, 0);
    run(0.2);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(world->got.empty());
}

TEST_F(HostTest, AHostAnimatingAwayTakesNoMoreTaps) {
    int presses = 0;
    auto button_content = [&] {
        Button* b = UiKit::button("Sell");
        scene->add_child(b);
        QObject::connect(b, &Button::pressed, [&] { ++presses; });
        return b;
    };
    Button* in_sheet = button_content();
    BottomSheet* s = open_sheet(in_sheet);
    run(0.3);
    // Noted while the sheet is at rest, since the button slides away once it closes.
    const QPointF at_sheet = in_sheet->global_rect().center();
    tap(at_sheet);
    EXPECT_EQ(presses, 1);
    s->close();
    // The button still lies exactly under this point, so only the closing state, not the geometry,
    // can stop the tap.
    tap(at_sheet);  // the same frame, before any layout
    run(0.05);
    tap(at_sheet);

    Button* in_card = button_content();
    CenterCard* card = CenterCard::open(scene, in_card, "Card");
    run(0.5);
    const QPointF at_card = in_card->global_rect().center();
    card->close();
    run(0.05);
    tap(at_card);
    // None of the taps on closing hosts was counted, and none fell through to the world behind
    // them either.
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(world->got.empty());

    // The content goes back to its owner as it was and takes taps in its next host.
    run(0.3);
    // The block on input must not stick to the content: in its next sheet the same button counts
    // again.
    BottomSheet::open(scene, in_sheet, "Again");
    run(0.3);
    tap(in_sheet->global_rect().center());
    EXPECT_EQ(presses, 2);
}

TEST_F(HostTest, EmptyFullScreenHostsLetTapsAndHoverThrough) {
    auto* host = new Control("Host");
    host->set_anchors_preset(LayoutPreset::FullRect);
    // With this filter the host takes no pointer input itself, although it covers the whole
    // window.
    host->mouse_filter = MouseFilter::Ignore;
    scene->add_child(host);
    host->add_child(new Toaster());
    Toast::show_text("Hello");
    run(0.3);
    tap(QPointF(640, 130));  // under the toast
    push(InputEvent::hover(QPointF(300, 300)));
    // A tap is two Touch events, press and release, and the hover follows as the third entry.
    EXPECT_EQ(world->got,
              (std::vector<InputEvent::Type>{InputEvent::Type::Touch, InputEvent::Type::Touch,
                                             InputEvent::Type::Hover}));
}

TEST_F(HostTest, ASheetBodyTakesClicksDragsAndTheWheelEvenAtTheEndOfItsScroll) {
    // One short row leaves nothing to scroll, so the list is at both of its ends at once and a
    // wheel step either way could pass through.
    class Listing : public UiPanel {
      public:
        Listing() { use_scroll = true; }
        void _build(VBoxContainer* box) override { box->add_child(UiKit::label("one row")); }
    };
    auto* panel = new Listing();
    scene->add_child(panel);
    BottomSheet* s = open_sheet(panel);
    // Builds the panel's body, which is needed for the row and the scroll area to exist.
    panel->open();
    run(0.3);
    const QPointF in_body = s->body()->global_rect().center();
    tap(in_body);
    press(in_body);
    push(InputEvent::drag(in_body + QPointF(0, 80), QPointF(0, 80)));
    release(in_body + QPointF(0, 80));
    push(InputEvent::wheel(in_body, 1));
    push(InputEvent::wheel(in_body, -1));
    EXPECT_TRUE(world->got.empty());
    EXPECT_FALSE(s->is_closing());
}
