// Reward flights, toasts, safe-area margins and haptics on a driven clock.

#include "kit_fixture.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/toast.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

// A target that counts arrivals the way the top bar's level badge does.
class Counter : public Control, public FlightTarget {
  public:
    int bumps = 0;
    Counter() : Control("Counter") { set_custom_minimum_size(QSizeF(60, 60)); }
    // The control is its own icon, so flights aim at the middle of its 60 px square.
    Control* icon_node() override { return this; }
    void bump() override { ++bumps; }
};

class FeedbackTest : public KitTest {
  protected:
    int flights() {
        // Looked up on each call, because the layer is absent until something has flown; that
        // counts as no flights.
        CanvasLayer* fx = tree().root()->find_child_of<CanvasLayer>("FxLayer", false);
        int n = 0;
        if (fx) {
            // A landed icon may stay among the children until it is freed, so those already queued
            // are not counted.
            for (Node* c : fx->children())
                n += c->name() == "Flight" && !c->is_queued_for_deletion();
        }
        return n;
    }
    Counter* counter(QPointF at = {1000, 60}) {
        auto* c = new Counter();
        scene->add_child(c);
        c->set_position(at);
        frame();
        return c;
    }
};

}  // namespace

TEST_F(FeedbackTest, IconsLandInTurnOnTheTargetsCurrentAimPoint) {
    // Vibrations are recorded only on a phone, and the check on them below needs one.
    device.phone = true;
    Counter* c = counter();
    Fx::fly_reward(QPointF(300, 600), "wood", c, 3);
    EXPECT_EQ(flights(), 3);
    const double dt = 0.01;
    std::vector<double> landed;
    int seen = 0;
    bool moved = false;
    // Starts at dt because the frame runs first: t is the time already passed when the bumps are
    // read.
    for (double t = dt; t < 1.2; t += dt) {
        frame(dt);
        if (!moved && t > 0.4) {
            c->set_position(QPointF(200, 60));  // the target moves mid-air
            moved = true;
        }
        // Adds one entry per frame however many bumps came, so three entries also mean that the
        // icons landed in different frames.
        if (c->bumps > seen) {
            landed.push_back(t);
            seen = c->bumps;
        }
    }
    ASSERT_EQ(landed.size(), 3u);
    // The tolerance allows two frames of 0.01 s and some rounding.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(landed[size_t(i)], Fx::STAGGER * i + Fx::ARRIVAL, 0.021) << i;
    EXPECT_EQ(device.vibrations, (std::vector<int>{15}));  // once, for the last icon
    frame();
    EXPECT_EQ(flights(), 0);
}

TEST_F(FeedbackTest, FlightsAimAtTheNewPlaceOfAMovedTarget) {
    Counter* c = counter();
    const QPointF first_aim = Fx::aim_point(c);
    Fx::fly_reward(QPointF(300, 600), "wood", c, 1);
    run(0.3);
    c->set_position(QPointF(100, 300));
    // 0.3 and 0.42 s round up to 18 + 26 frames, 0.733 s in all. That is just before landing, so
    // the icon still exists and is almost there.
    run(0.42);
    CanvasLayer* fx = tree().root()->find_child_of<CanvasLayer>("FxLayer", false);
    auto* pic = qobject_cast<Control*>(fx->find_child("Flight", false));
    ASSERT_NE(pic, nullptr);
    const QPointF aim = Fx::aim_point(c);
    // The icon must be more than eight times nearer to the new aim point than to the old one.
    EXPECT_LT(length(pic->position() - aim) * 8, length(pic->position() - first_aim));
}

TEST_F(FeedbackTest, IconCountsAreHeldWithinOneToEightAndAbsentTargetsGetNothing) {
    Counter* c = counter();
    Fx::fly_reward(QPointF(300, 600), "wood", c, 0);
    EXPECT_EQ(flights(), 1);
    // 20 is cut to 8. No frame has run since the first call, so its single icon is still there and
    // the sum is 9.
    Fx::fly_reward(QPointF(300, 600), "wood", c, 20);
    EXPECT_EQ(flights(), 9);
    run(1.5);
    // Never added to the tree, so it gets no flights and the test frees it itself.
    auto* outside = new Counter();
    Fx::fly_reward(QPointF(300, 600), "wood", outside, 3);
    Fx::fly_reward(QPointF(300, 600), "wood", nullptr, 3);
    EXPECT_EQ(flights(), 0);
    delete outside;

    // A target freed in mid-air: the icons finish their way, no bump, no vibration.
    device.phone = true;
    Counter* doomed = counter();
    Fx::fly_reward(QPointF(300, 600), "wood", doomed, 2);
    run(0.3);
    // Deleted at once, not queued, while two icons are on their way: a flight must notice that its
    // target has gone before it aims or bumps.
    delete doomed;
    run(1.0);
    EXPECT_EQ(flights(), 0);
    EXPECT_TRUE(device.vibrations.empty());
}

TEST_F(FeedbackTest, ARoundButtonIsAimedAtTheMiddleOfItsCircle) {
    RoundButton* b = UiKit::round_button("orders", "Orders");
    scene->add_child(b);
    b->set_position(QPointF(400, 100));
    frame();
    // The aim point is the top left corner of a 44 px icon, so 22 px on each axis lead to its
    // middle. With a caption, the circle's middle is not the control's middle.
    EXPECT_EQ(Fx::aim_point(b) + QPointF(22, 22), b->circle_global_rect().center());
}

TEST_F(FeedbackTest, AHeldPillCountsWhenTheFirstIconLands) {
    ResourcePill* pill = UiKit::pill("coin", "100");
    scene->add_child(pill);
    pill->set_position(QPointF(900, 20));
    frame();
    pill->set_value(100, {}, false);
    // The hold is set before the new value, so that set_value() waits instead of counting at once.
    pill->hold(0.75);
    Fx::fly_reward(QPointF(300, 600), "coin", pill, 2);
    pill->set_value(150);
    // Rounds up to 45 frames, 0.75 s, the very end of the hold: neither the text nor the scale has
    // changed yet. Three more frames bring the bump.
    run(0.74);
    EXPECT_EQ(pill->_label->text(), "100");
    EXPECT_DOUBLE_EQ(pill->scale().x(), 1.0);
    run(0.05);
    EXPECT_GT(pill->scale().x(), 1.0);  // the first icon's bump
    run(0.45);
    EXPECT_EQ(pill->_label->text(), "150");
}

TEST_F(FeedbackTest, ToastsStackAtTheTopAtMostThreeAndWrapLongTexts) {
    // An empty text is dropped before the toast layer is even made.
    Toast::show_text("");
    frame();
    EXPECT_EQ(Toast::instance(), nullptr);
    for (const char* t : {"one", "two", "three", "four"})
        Toast::show_text(t);
    Toast* toast = Toast::instance();
    ASSERT_NE(toast, nullptr);
    frame();
    EXPECT_EQ(toast->parent(), tree().root());
    EXPECT_EQ(toast->layer(), Toast::LAYER);
    VBoxContainer* column = toast->column();
    // Four were shown and three are kept; the oldest, "one", made room.
    ASSERT_EQ(column->child_count(), 3);
    EXPECT_EQ(column->child(0)->find_child_of<Label>("")->text(), "two");
    run(0.3);
    // Without a notch the top margin is the smallest one, SafeArea::MIN.
    EXPECT_DOUBLE_EQ(column->position().y(), Toast::TOP_OFFSET + SafeArea::MIN);
    EXPECT_DOUBLE_EQ(column->size().width(), Toast::COLUMN_WIDTH);
    EXPECT_DOUBLE_EQ(column->global_rect().center().x(), 640);

    // Only used for measuring, in the font and size that toasts have.
    auto* probe = UiKit::label("", "ToastLabel");
    scene->add_child(probe);
    QString wide = "word", narrow = "word";
    // The texts are built by measured width, so the test does not depend on a certain font: this
    // one ends at 600 px or more, the next stays under 500.
    while (probe->get_theme_font()->string_width(wide, probe->get_theme_font_size()) < 600)
        wide += " word";
    while (probe->get_theme_font()->string_width(narrow + " word", probe->get_theme_font_size()) <
           500)
        narrow += " word";
    Toast::show_text(wide);
    Toast::show_text(narrow);
    run(0.3);
    // Child 0 is "four", left over from before; "two" and "three" were pushed out by these two.
    auto* wrapped = column->child(1)->find_child_of<Label>("");
    auto* single = column->child(2)->find_child_of<Label>("");
    EXPECT_TRUE(wrapped->autowrap());
    EXPECT_DOUBLE_EQ(wrapped->size().width(), Toast::WRAP_WIDTH);
    EXPECT_GT(wrapped->lines().size(), 1);
    EXPECT_FALSE(single->autowrap());
    EXPECT_EQ(single->lines().size(), 1);

    // With the 0.3 s above that makes 3.5 s, longer than the newest toast lives.
    run(3.2);
    EXPECT_EQ(column->child_count(), 0);  // each lives 3.15 s
}

// Toasts keep clear of what must stay in sight while they show (a card's picture, a row of
// tools): below it when the top is taken, back at the top once it has gone.
TEST_F(FeedbackTest, ToastsKeepClearOfWhatTheyMustNotCover) {
    auto place = [&](const char* name, QRectF r) {
        auto* c = new Control(name);
        c->set_custom_minimum_size(r.size());
        scene->add_child(c);
        c->set_position(r.topLeft());
        Toast::keep_clear(c);
        return c;
    };
    Control* tools = place("Tools", QRectF(240, 90, 800, 80));
    Control* card = place("Card", QRectF(330, 150, 620, 360));
    for (const char* t : {"one", "two", "three"})
        Toast::show_text(t);
    run(0.3);
    VBoxContainer* column = Toast::instance()->column();
    // Asks toast by toast, as it is the panels that must not overlap, not the column that holds
    // them.
    auto covers = [&](Control* c) {
        for (Node* n : column->children()) {
            auto* t = qobject_cast<Control*>(n);
            if (t && t->global_rect().intersects(c->global_rect())) return true;
        }
        return false;
    };
    EXPECT_FALSE(covers(tools));
    EXPECT_FALSE(covers(card));
    // The tools span 90 to 170 and the card 150 to 510, so together they block the top down to
    // 510. The toasts go 8 px under that.
    EXPECT_DOUBLE_EQ(column->global_rect().top(), 510 + 8) << "below the card";
    // A hidden control no longer counts, though it is still registered. The tools alone then end
    // at 170.
    card->hide();
    run(0.1);
    EXPECT_FALSE(covers(tools));
    EXPECT_DOUBLE_EQ(column->global_rect().top(), 170 + 8) << "below the tools";
    // A freed control must drop out by itself; nothing here takes back its keep_clear().
    tools->queue_free();
    run(0.1);
    EXPECT_DOUBLE_EQ(column->global_rect().top(), Toast::TOP_OFFSET + SafeArea::MIN);
}

// A card too tall to leave room above or below the toasts (large text): they may lie over its
// text, never over its buttons, even where the bottom of the screen would cover less of it.
TEST_F(FeedbackTest, ToastsOverATallCardKeepOffItsButtons) {
    auto* card = new Control("Card");
    // The card reaches from 60 to 658 on a 720 px screen, leaving 60 px above and 62 below.
    card->set_custom_minimum_size(QSizeF(620, 598));
    scene->add_child(card);
    card->set_position(QPointF(330, 60));
    auto* save = new Button();
    save->set_custom_minimum_size(QSizeF(200, 56));
    card->add_child(save);
    // On the screen the button covers 590 to 646, just where toasts at the bottom would lie.
    save->set_position(QPointF(210, 530));
    Toast::keep_clear(card);
    Toast::show_text("one");
    Toast::show_text("two");
    run(0.3);
    VBoxContainer* column = Toast::instance()->column();
    // Guards the setup: if the two toasts fitted into the 54 px left under the card, the checks
    // below would prove nothing.
    ASSERT_GT(column->global_rect().height(), 720 - 658 - 8) << "the fixture needs no free room";
    EXPECT_FALSE(column->global_rect().intersects(save->global_rect()))
        << "toasts at " << column->global_rect().top() << "-" << column->global_rect().bottom();
    save->hide();
    run(0.1);
    EXPECT_GT(column->global_rect().top(), 400) << "without buttons, the least covered place";
}

TEST_F(FeedbackTest, ErrorToastsTintOnlyTheirPanelAndVibrateOnce) {
    device.phone = true;
    Toast::show_text("plain");
    Toast::error("error");
    Toast::error("");
    // Read before a frame has run: the vibration comes with the call, and the empty error adds
    // none.
    EXPECT_EQ(device.vibrations, (std::vector<int>{60}));
    run(0.3);
    auto* column = Toast::instance()->column();
    ASSERT_EQ(column->child_count(), 2);
    auto* plain = qobject_cast<PanelContainer*>(column->child(0));
    auto* error = qobject_cast<PanelContainer*>(column->child(1));
    EXPECT_EQ(plain->self_modulate(), Color());
    // The tint sits on self_modulate, which colours the panel but not the label inside it.
    EXPECT_EQ(error->self_modulate(), Color(1.0f, 0.55f, 0.5f));
    const QImage p = render(plain, plain->size().toSize());
    const QImage e = render(error, error->size().toSize());
    // 8 px from the left edge at half height lies in the padding, so no letter disturbs the
    // colour.
    const QPoint pad(8, int(plain->size().height() / 2));
    // The tint multiplies channel by channel: red and alpha stay, a green of 100 becomes 55 and a
    // blue of 100 becomes 50.
    EXPECT_TRUE(near(e.pixelColor(pad),
                     QColor::fromRgbF(p.pixelColor(pad).redF(), p.pixelColor(pad).greenF() * 0.55f,
                                      p.pixelColor(pad).blueF() * 0.5f, p.pixelColor(pad).alphaF()),
                     3))
        << e.pixelColor(pad) << " " << p.pixelColor(pad);
    // The letters stay white on both.
    auto white_pixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += near(img.pixelColor(x, y), Qt::white, 10);
        return n;
    };
    EXPECT_GT(white_pixels(e), 20);
    EXPECT_GT(white_pixels(p), 20);
}

TEST_F(FeedbackTest, SafeAreaMarginsFromTheOverrideOrTheDevice) {
    struct Case {
        QStringList args;
        bool phone;
        double left, top, right, bottom;
    };
    // Insets of 44 left, 30 top, 36 right and 40 bottom on a 1280x720 screen.
    device.area = QRect(44, 30, 1280 - 44 - 36, 720 - 30 - 40);
    // The option wins over the device, even on a phone. Three values, or ones that are not usable
    // numbers, leave the minimum of 16 on all sides. Large values stop at half the screen: 5000
    // becomes 360 and 900 becomes 640. Without the option the device's area counts on phones only.
    const Case cases[] = {
        {{"--safe-area=0,40,0,20"}, false, 16, 40, 16, 20},
        {{"--safe-area=0,40,0,20"}, true, 16, 40, 16, 20},
        {{"--safe-area=0,40,20"}, false, 16, 16, 16, 16},
        {{"--safe-area=x,nan,inf,-5"}, false, 16, 16, 16, 16},
        {{"--safe-area=0,5000,900,30"}, false, 16, 360, 640, 30},
        {{}, false, 16, 16, 16, 16},
        {{}, true, 44, 30, 36, 40},
    };
    for (const Case& c : cases) {
        options::override_for_tests(c.args);
        // Drops what the case before left behind, so the margins are worked out from the new
        // options.
        SafeArea::reset();
        device.phone = c.phone;
        const SafeArea::Margins m = SafeArea::margins();
        EXPECT_DOUBLE_EQ(m.left, c.left) << c.args.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(m.top, c.top) << c.args.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(m.right, c.right) << c.args.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(m.bottom, c.bottom) << c.args.join(' ').toStdString();
    }
}

TEST_F(FeedbackTest, FitKeepsAControlInsideTheMarginsAsTheWindowChanges) {
    options::override_for_tests({});
    SafeArea::reset();
    device.phone = true;
    device.area = QRect(40, 0, 1200, 720);
    auto* safe = new Control("Safe");
    SafeArea::fit(safe);  // before it is in the tree
    scene->add_child(safe);
    frame();
    // The sides come from the device, 40 each; its top and bottom insets are 0, so the minimum of
    // 16 applies there and 720 - 32 = 688 remain.
    EXPECT_EQ(safe->rect(), QRectF(40, 16, 1200, 720 - 32));
    device.area = QRect(80, 0, 1120, 720);
    // One pixel more in height is enough of a window change to have the margins fitted again to
    // the new area.
    tree().root()->set_window_size(QSize(1280, 721));
    frame();
    // The device reports window pixels, so the inset of 80 is scaled by the tree's visible width
    // over the window's 1280.
    EXPECT_DOUBLE_EQ(safe->rect().left(), 80 * tree().root()->visible_size().width() / 1280);
}

TEST_F(FeedbackTest, HapticsVibrateOnlyOnPhonesAndWhileEnabled) {
    Haptics::tap();
    Haptics::error();
    EXPECT_TRUE(device.vibrations.empty());
    device.phone = true;
    Haptics::tap();
    Haptics::success();
    Haptics::error();
    // A static flag that would outlast this test; the fixture's TearDown turns it on again.
    Haptics::enabled = false;
    Haptics::tap();
    // One entry each for tap, success and error in that order; the tap after switching off would
    // have added a second 15.
    EXPECT_EQ(device.vibrations, (std::vector<int>{15, 30, 60}));
}
