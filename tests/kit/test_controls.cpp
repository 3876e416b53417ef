// The drawn controls: round buttons, resource pills, badges, gear and bubble tails, measured
// in the tree and drawn off-screen.

#include <QDir>
#include <QFile>

#include "kit_fixture.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/chunky_box.hpp"
#include "ui/kit/gear_glyph.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class ControlsTest : public KitTest {
  protected:
    // Puts a control at a place of the scene and lays it out.
    template <class T>
    T* place(T* c, QPointF at = {100, 100}) {
        scene->add_child(c);
        c->set_position(at);
        frame();
        return c;
    }
};

// A bubble that draws its tail from its own drawing step, as screens do.
class TailBubble : public PanelContainer {
  public:
    // In the bubble's own coordinates and not limited here: draw_tail() keeps the tip 34 px from
    // either end, as the test with 0 and 1000 shows.
    double tail_x = 0;
    // True puts the tail on the top edge, for a bubble that hangs below what it points at.
    bool below = false;
    TailBubble() { set_theme_type_variation("BubblePanel"); }
    void _draw() override {
        // The panel goes first, so the tail is painted over its border.
        PanelContainer::_draw();
        BubbleMenu::draw_tail(this, tail_x, below);
    }
};

}  // namespace

TEST_F(ControlsTest, RoundButtonKeepsATouchAreaAndMovesItsCircleForACaption) {
    RoundButton* b = place(UiKit::round_button("build", {}, 48));
    // The circle is 48 px wide, but the control keeps a 72 px square to touch, with the circle in
    // its middle.
    EXPECT_EQ(b->get_combined_minimum_size(), QSizeF(72, 72));
    EXPECT_EQ(b->size(), QSizeF(72, 72));
    EXPECT_EQ(b->circle_center(), QPointF(36, 36));

    b->set_caption("Build");
    frame();
    const double lh = b->caption_label()->line_height();
    // With a caption the circle moves to the top of the control, so its centre is at its radius,
    // 48 / 2.
    EXPECT_EQ(b->circle_center().y(), 24);
    EXPECT_DOUBLE_EQ(b->size().height(), std::max(72.0, 48 + lh + 2));
    EXPECT_TRUE(b->caption_label()->is_visible());
    // Circle centre plus radius, less 6: the label box starts at 42 and overlaps the circle's
    // lower edge by 6 px.
    EXPECT_DOUBLE_EQ(b->caption_label()->position().y(), 24 + 24 - 6);
    EXPECT_DOUBLE_EQ(b->caption_label()->size().width(), b->size().width() + 40);
    EXPECT_EQ(b->tooltip_text, "Build");

    b->set_caption("");
    frame();
    EXPECT_FALSE(b->caption_label()->is_visible());
    EXPECT_EQ(b->size(), QSizeF(72, 72));

    // A long caption widens the control around the circle.
    b->set_caption("A rather long caption");
    frame();
    EXPECT_DOUBLE_EQ(b->size().width(),
                     std::max(72.0, b->caption_label()->single_line_width() + 18));
    // The control grows with the text, while the circle keeps its diameter and stays in the middle
    // of the wider control.
    const QRectF circle = b->circle_global_rect();
    EXPECT_DOUBLE_EQ(circle.width(), 48);
    EXPECT_DOUBLE_EQ(circle.center().x(), b->global_rect().center().x());
}

TEST_F(ControlsTest, AHeldRoundButtonSinksItsIconWithTheFace) {
    RoundButton* b = place(UiKit::round_button("build", "Build", 88));
    // The height of the raised face is 6% of the diameter, here 5.28 px.
    const double depth = 0.06 * 88;
    const QPointF icon_up = b->icon_picture()->position();
    // The icon is 0.6 of the diameter, so adding half of that (26.4) to its top gives its middle.
    // That lies at 44 - 2.64 = 41.36, the middle of the raised face rather than of the whole
    // circle.
    EXPECT_DOUBLE_EQ(icon_up.y() + 0.3 * 88, 44 - depth / 2);
    const QPointF c = b->global_rect().topLeft() + b->circle_center();
    press(c);
    EXPECT_TRUE(b->is_held());
    // The face sinks by 5.28 - 2 = 3.28 px, so 2 px of its height still show while it is held.
    EXPECT_DOUBLE_EQ(b->icon_picture()->position().y() - icon_up.y(), depth - 2);
    // Held even when the finger slides off the button.
    push(InputEvent::drag(c + QPointF(300, 0), QPointF(300, 0)));
    EXPECT_TRUE(b->is_held());
    release(c + QPointF(300, 0));
    EXPECT_FALSE(b->is_held());
    EXPECT_EQ(b->icon_picture()->position(), icon_up);
}

TEST_F(ControlsTest, GlyphsReplaceTheIconAndADisabledButtonGreysOut) {
    RoundButton* b = place(UiKit::round_button("close", {}, 64, "accent"));
    // A single space already counts as a glyph and hides the icon; only the empty text brings the
    // icon back.
    b->set_glyph(" ");
    EXPECT_FALSE(b->icon_picture()->is_visible());
    b->set_glyph("");
    EXPECT_TRUE(b->icon_picture()->is_visible());
    b->set_glyph("x");
    frame();
    const QImage up = render(b, QSize(72, 72));
    // The white cross over the face's middle.
    const QPointF fc = b->circle_center() - QPointF(0, std::max(3.0, 0.06 * 64) / 2);
    // fc lies half the face's height above the circle's centre: 0.06 * 64 = 3.84 beats the minimum
    // of 3, so 1.92 px up.
    EXPECT_TRUE(near(up.pixelColor(fc.toPoint()), Qt::white));
    b->set_disabled(true);
    frame();
    const QImage off = render(b, QSize(72, 72));
    // 18 px under the middle is clear of the cross and still well inside the 32 px radius.
    const QPoint face_px = (fc + QPointF(0, 18)).toPoint();
    EXPECT_TRUE(
        near(off.pixelColor(face_px), q(Pal::mixed(Pal::ACCENT, Color::rgb(0xC9C2B6), 0.7)), 6))
        << off.pixelColor(face_px);
    EXPECT_FLOAT_EQ(b->icon_picture()->modulate().a, 0.55f);
}

TEST_F(ControlsTest, PressFeedbackScalesOncePerPressEvenWhenAddedTwice) {
    Button* b = place(UiKit::button("Go"));
    UiKit::press_fx(b);
    const QPointF c = b->global_rect().center();
    press(c);
    run(0.1);
    // Scaling twice for one press would end near 0.92 * 0.92 = 0.846 instead.
    EXPECT_NEAR(b->scale().x(), 0.92, 1e-6);
    release(c);
    run(0.4);
    EXPECT_NEAR(b->scale().x(), 1.0, 1e-6);
    // The pivot is the button's middle, so it shrinks in place and not towards its top left
    // corner.
    EXPECT_EQ(b->pivot_offset(), QPointF(b->size().width() / 2, b->size().height() / 2));
}

TEST_F(ControlsTest, PillWidthFollowsItsTextAndItsIconOverhangsTheLeftEdge) {
    // A resource folder of the test's own, holding one plain icon whose colour is known. It must
    // live as long as the pills are drawn, since its destructor removes the folder.
    QTemporaryDir res;
    QDir(res.path()).mkpath("assets/icons");
    QFile::copy(QString(TAVU_SOURCE_DIR) + "/tests/kit/fixtures/block.svg",
                res.filePath("assets/icons/coin.svg"));
    qputenv("TAVU_RES_DIR", res.path().toUtf8());

    auto* holder = new Control("Holder");
    ResourcePill* short_pill = UiKit::pill("coin", "7");
    ResourcePill* plus_pill = UiKit::pill("coin", "7", true);
    ResourcePill* long_pill = UiKit::pill("coin", "1234567890");
    for (ResourcePill* p : {short_pill, plus_pill, long_pill})
        holder->add_child(p);
    place(holder, {0, 0});
    plus_pill->set_position(QPointF(0, 100));
    long_pill->set_position(QPointF(0, 200));
    const double lead = 0.72 * 56;
    // The text gets at least 96 - 40.32 = 55.68 px, so one digit gives 40.32 + 55.68 + 18 = 114.
    // With the plus the right side takes 38 instead of 18, giving 134.
    EXPECT_DOUBLE_EQ(short_pill->size().width(), std::ceil(lead + (96 - lead) + 18));
    EXPECT_DOUBLE_EQ(plus_pill->size().width(), std::ceil(lead + (96 - lead) + 38));
    EXPECT_DOUBLE_EQ(long_pill->size().width(),
                     std::ceil(lead + long_pill->_label->single_line_width() + 18));
    EXPECT_EQ(short_pill->size().height(), ResourcePill::HIT_H);
    EXPECT_EQ(short_pill->icon_node()->position().x(), -4);

    // At x = 0 the icon's overhang would fall outside the picture. Moved to 20, the icon starts at
    // 16: pixel 17 is on it though left of the pill's edge, and 14 is past it.
    short_pill->set_position(QPointF(20, 0));
    frame();
    const QImage img = render(holder, QSize(200, 80));
    const QColor blue(0x2E, 0x7D, 0xD7);
    EXPECT_TRUE(near(img.pixelColor(17, 36), blue)) << img.pixelColor(17, 36);
    EXPECT_EQ(img.pixelColor(14, 36).alpha(), 0);
}

TEST_F(ControlsTest, PillCountsOnTheFrameClockAndAHoldDelaysIt) {
    ResourcePill* p = place(UiKit::pill("coin", "10"));
    // Gives the pill its starting number, from which the next call counts up.
    p->set_value(10, {}, false);
    p->set_value(20);
    EXPECT_GT(p->scale().x(), 1.0 - 1e-9);  // bumped at once
    run(0.2);
    const int mid = p->_label->text().toInt();
    EXPECT_GT(mid, 10);
    EXPECT_LT(mid, 20);
    run(0.3);
    EXPECT_EQ(p->_label->text(), "20");

    p->hold(0.75);
    p->set_value(30, [](int v) { return QString("%1/50").arg(v); });
    run(0.5);
    EXPECT_EQ(p->_label->text(), "20");     // the old text stays through the hold
    EXPECT_DOUBLE_EQ(p->scale().x(), 1.0);  // a held count leaves the bump to the flights
    // The last 0.25 s of the hold, 0.45 s for the count and a little slack.
    run(0.25 + 0.45 + 0.02);
    EXPECT_EQ(p->_label->text(), "30/50");

    // No formatter is passed, and the text returns to plain digits: the one from the call before
    // is not kept.
    p->set_value(5);
    run(0.2);
    EXPECT_GT(p->_label->text().toInt(), 5);  // counts down, without a bump
    EXPECT_DOUBLE_EQ(p->scale().x(), 1.0);
    run(0.3);
    EXPECT_EQ(p->_label->text(), "5");

    scene->remove_child(p);
    p->set_value(99);
    EXPECT_EQ(p->_label->text(), "99");  // outside the tree: at once
    // remove_child() left the pill without a parent, so the test has to free it.
    delete p;
}

TEST_F(ControlsTest, BadgesSitOnTheCornerAndPopWhenTheirTextChanges) {
    auto* plain = place(new Control("Plain"), {300, 300});
    plain->set_size(QSizeF(100, 50));
    Badge* b = UiKit::badge(plain, "2");
    frame();
    EXPECT_EQ(UiKit::badge(plain, "2"), b);  // one badge per control
    EXPECT_EQ(b->size(), QSizeF(30, 30));
    // The 30 px badge lies 24 px inside the right edge, so it sticks out 6 px to the right and 6
    // px above the top.
    EXPECT_EQ(b->position(), QPointF(100 - 24, -6));
    plain->set_size(QSizeF(140, 50));
    frame();
    EXPECT_EQ(b->position(), QPointF(140 - 24, -6));

    UiKit::badge(plain, "3");
    // The pop starts at full size within the call, before a frame has run. Setting the same text
    // again, further down, must not restart it.
    EXPECT_DOUBLE_EQ(b->scale().x(), 1.3);
    run(0.4);
    EXPECT_DOUBLE_EQ(b->scale().x(), 1.0);
    UiKit::badge(plain, "3");
    EXPECT_DOUBLE_EQ(b->scale().x(), 1.0);
    // A lone dot is a mark without text: the badge shrinks to 18 px and its label is emptied.
    UiKit::badge(plain, ".");
    EXPECT_EQ(b->size(), QSizeF(18, 18));
    EXPECT_TRUE(b->label()->text().isEmpty());
    // The empty text hides the badge and does not delete it, so b can still be read.
    UiKit::badge(plain, "");
    EXPECT_FALSE(b->is_visible());

    // On a round button with a caption: the corner of the drawn circle, drawn above it.
    RoundButton* rb = place(UiKit::round_button("orders", "Orders"), {500, 100});
    Badge* rbb = UiKit::badge(rb, "2");
    // Lets the pop settle, so that the badge is drawn at its plain scale.
    run(0.4);
    const QPointF c = rb->circle_center();
    // The corner is that of a square 4 px larger than the 44 px radius on each side; from there
    // the offsets are the same 24 and 6 as on a plain control.
    EXPECT_EQ(rbb->position(), QPointF(c.x() + 44 + 4 - 24, c.y() - 44 - 4 - 6));
    const QImage img = render(rb, QSize(160, 160));
    const QPointF mid = rbb->position() + QPointF(6, 15);  // inside the badge, over the rim
    EXPECT_TRUE(near(img.pixelColor(mid.toPoint()), q(Pal::ERROR), 8))
        << img.pixelColor(mid.toPoint());
}

TEST_F(ControlsTest, TailsReachPastTheBubbleEdgeAndDegenerateSizesDrawNothingWrong) {
    // The bubble sits inside a frame so that a tail above its top edge is in the picture.
    auto* holder = place(new Control("Holder"), {0, 0});
    auto* bubble = new TailBubble();
    bubble->set_custom_minimum_size(QSizeF(200, 100));
    holder->add_child(bubble);
    // Leaves 40 px above the bubble, room for the tail of the second half.
    bubble->set_position(QPointF(0, 40));
    bubble->tail_x = 0;  // held 34 px inside the left edge
    frame();
    const QImage down = render(holder, QSize(260, 200));
    const int bottom = 40 + 100;
    // Three points down the tail: panel colour at 10 px, the white outline at 23, and nothing at
    // 28, so the tip ends between the last two.
    EXPECT_TRUE(near(down.pixelColor(34, bottom + 10), q(Pal::PANEL)))
        << down.pixelColor(34, bottom + 10);
    EXPECT_TRUE(near(down.pixelColor(34, bottom + 23), Qt::white))
        << down.pixelColor(34, bottom + 23);
    EXPECT_EQ(down.pixelColor(34, bottom + 28).alpha(), 0);
    EXPECT_EQ(down.pixelColor(120, bottom + 24).alpha(), 0);  // past the shadow, no tail

    bubble->below = true;
    bubble->tail_x = 1000;  // held 34 px inside the right edge
    // The two fields are plain members, so changing them does not ask for a redraw by itself.
    bubble->queue_redraw();
    frame();
    const QImage up = render(holder, QSize(260, 200));
    // 166 is 200 - 34, and the three heights mirror the earlier ones around the top edge at 40.
    EXPECT_TRUE(near(up.pixelColor(166, 40 - 10), q(Pal::PANEL))) << up.pixelColor(166, 30);
    EXPECT_TRUE(near(up.pixelColor(166, 40 - 23), Qt::white)) << up.pixelColor(166, 17);
    EXPECT_EQ(up.pixelColor(166, 40 - 28).alpha(), 0);

    // Zero sizes: a tail, a badge, a gear, a tile and a squashed chunky face draw without harm.
    auto* tiny = new TailBubble();
    tiny->set_theme_type_variation("ClearPanel");
    auto* zero = new Control("Zero");
    zero->add_child(new GearGlyph());
    scene->add_child(tiny);
    scene->add_child(zero);
    UiKit::badge(zero, "5");
    Button* flat = UiKit::chunky_button("");
    flat->set_custom_minimum_size(QSizeF(10, 0));
    flat->add_theme_stylebox_override("normal",
                                      ChunkyBox::make(Pal::PRIMARY, Pal::PRIMARY_DARK, 6, 4, 0, 0));
    scene->add_child(flat);
    scene->add_child(ItemIcon::make("wood", 2));
    frame();
    // Getting through the drawing is the test here; the picture's content is not looked at.
    EXPECT_FALSE(render(scene, QSize(64, 64)).isNull());
}
