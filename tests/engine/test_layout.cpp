/*
 * Checks where containers and anchors put their children, by building small trees of fixed-size
 * controls, running one frame and comparing exact rectangles. A shared fixture supplies a theme
 * with known separations and margins, which the expected numbers are worked out from. Sizes travel
 * both ways: minimums go up from child to parent, and the parent then hands out its space
 * downwards. Later tests cover text size, scrolling, theme changes, calls made after layout and
 * how often a minimum is worked out. Nothing is final until the frame has run, so each test lays
 * out before it measures.
 */
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

#include <gtest/gtest.h>

using namespace tavu;

namespace {

// A container under the root with a theme giving every separation 10 (grid and flow 4 and 6).
class LayoutTest : public ::testing::Test {
  protected:
    SceneTree tree;
    ThemeRef theme = std::make_shared<Theme>();

    LayoutTest() {
        theme->set_constant("separation", "BoxContainer", 10);
        theme->set_constant("h_separation", "GridContainer", 4);
        theme->set_constant("v_separation", "GridContainer", 6);
        theme->set_constant("h_separation", "FlowContainer", 4);
        theme->set_constant("v_separation", "FlowContainer", 6);
        // All four sides are set to zero first, so the left 5 and top 7 set below are the only
        // margins that apply.
        for (const char* m : {"margin_left", "margin_top", "margin_right", "margin_bottom"}) {
            theme->set_constant(m, "MarginContainer", 0);
        }
        theme->set_constant("margin_left", "MarginContainer", 5);
        theme->set_constant("margin_top", "MarginContainer", 7);
        auto panel = std::make_shared<StyleBoxFlat>();
        // Four different values, so a mix-up of two sides shows in the rectangles the panel test
        // expects.
        panel->content_margin[SIDE_LEFT] = 3;
        panel->content_margin[SIDE_TOP] = 4;
        panel->content_margin[SIDE_RIGHT] = 5;
        panel->content_margin[SIDE_BOTTOM] = 6;
        theme->set_stylebox("panel", "PanelContainer", panel);
    }

    // Puts a control directly under the root with the fixture's theme, which its descendants then
    // use as well. The size is a request: a container whose content needs more grows past it on
    // the next layout. It returns the concrete type so that tests can reach the members of that
    // container.
    template <class T>
    T* host(T* c, QSizeF size) {
        c->set_theme(theme);
        tree.root()->add_child(c);
        c->set_size(size);
        return c;
    }
    // A plain control with nothing but a minimum size and layout flags, so its final rectangle
    // shows purely what the parent decided. By default it fills its slot on both axes and does not
    // expand.
    static Control* leaf(Node* parent, double w, double h, int hflags = SIZE_FILL,
                         int vflags = SIZE_FILL, double ratio = 1.0) {
        auto* c = new Control();
        c->set_custom_minimum_size(QSizeF(w, h));
        c->size_flags_horizontal = hflags;
        c->size_flags_vertical = vflags;
        c->size_flags_stretch_ratio = ratio;
        parent->add_child(c);
        return c;
    }
    // One frame is enough for minimum sizes, placement and queued after-layout calls; several
    // tests depend on it all happening within the same frame.
    void layout() { tree.frame(0.016); }
};

}  // namespace

// Expanders share the space left by the fixed child and the gaps. Their own minimums of 20 and 10
// are part of that share, not added to it.
TEST_F(LayoutTest, BoxPlacesBySeparationSizeFlagsAndStretch) {
    auto* box = host(new HBoxContainer(), QSizeF(300, 50));
    Control* a = leaf(box, 40, 20);
    Control* b = leaf(box, 20, 10, SIZE_EXPAND_FILL, SIZE_SHRINK_CENTER);
    Control* c = leaf(box, 10, 10, SIZE_EXPAND_FILL, SIZE_FILL, 3.0);
    layout();
    // 300 - 40 - 2·10 = 240 spare for the expanders, shared 1 : 3.
    EXPECT_EQ(a->rect(), QRectF(0, 0, 40, 50));
    // Shares of 240 in the ratio 1 : 3 are 60 and 180. This one starts at 40 + 10 = 50, and being
    // centred on the other axis it keeps its height of 10 at y (50 - 10) / 2 = 20.
    EXPECT_EQ(b->rect(), QRectF(50, 20, 60, 10));
    EXPECT_EQ(c->rect(), QRectF(120, 0, 180, 50));
    // The minimum ignores the expansion: 40 + 20 + 10 plus two gaps of 10 across, and the tallest
    // child down.
    EXPECT_EQ(box->get_combined_minimum_size(), QSizeF(90, 20));
}

// Of the 200 units the gap takes 10. Halves of 95 would be less than the 150 the first child
// needs, so it keeps its 150 and the second gets the remaining 40, not 95.
TEST_F(LayoutTest, BoxExpanderBelowItsMinimumKeepsItAndOthersShareTheRest) {
    auto* box = host(new VBoxContainer(), QSizeF(50, 200));
    Control* big = leaf(box, 10, 150, SIZE_FILL, SIZE_EXPAND_FILL);
    Control* small = leaf(box, 10, 10, SIZE_FILL, SIZE_EXPAND_FILL);
    layout();
    EXPECT_EQ(big->rect(), QRectF(0, 0, 50, 150));
    EXPECT_EQ(small->rect(), QRectF(0, 160, 50, 40));
}

TEST_F(LayoutTest, BoxAlignmentAndHiddenChildren) {
    struct Case {
        BoxContainer::Alignment align;
        double first_x;
    };
    // The two visible children and one gap take 50 + 10 + 50 = 110 of 200, leaving 90: none of it
    // before the first child, half or all. If the hidden child counted, a further 40 would go and
    // the offsets would be 25 and 50.
    for (Case c :
         {Case{BoxContainer::Alignment::Begin, 0}, Case{BoxContainer::Alignment::Center, 45},
          Case{BoxContainer::Alignment::End, 90}}) {
        auto* box = host(new HBoxContainer(), QSizeF(200, 20));
        box->alignment = c.align;
        Control* a = leaf(box, 50, 10);
        leaf(box, 30, 10)->hide();  // hidden: no space and no separation
        leaf(box, 50, 10);
        layout();
        EXPECT_EQ(a->position().x(), c.first_x) << int(c.align);
        // Taken out of the tree before it is deleted, so the next case starts with a root that no
        // longer holds this box.
        tree.root()->remove_child(box);
        delete box;
    }
}

// The column needs the widest child, 60, and 30 + 10 + 30 = 70 down, so it outgrows the 10 by 10
// it was given. The larger minimum is then chosen for each axis by itself: 100 from the custom
// size, 70 from the content.
TEST_F(LayoutTest, ContainerGrowsToTheLargerOfCustomAndContentMinimum) {
    auto* box = host(new VBoxContainer(), QSizeF(10, 10));
    leaf(box, 40, 30);
    leaf(box, 60, 30);
    layout();
    EXPECT_EQ(box->size(), QSizeF(60, 70));
    box->set_custom_minimum_size(QSizeF(100, 20));
    layout();
    EXPECT_EQ(box->size(), QSizeF(100, 70));
}

// Five cells in three columns make two rows. A column is as wide as its widest cell in either row,
// so the 25 of the fourth cell widens the first one too.
TEST_F(LayoutTest, GridColumnsTakeTheirWidestCellAndExpandedOnesShare) {
    auto* grid = host(new GridContainer(3), QSizeF(200, 100));
    Control* c0 = leaf(grid, 20, 10);
    Control* c1 = leaf(grid, 30, 15, SIZE_EXPAND_FILL);
    Control* c2 = leaf(grid, 10, 10);
    Control* c3 = leaf(grid, 25, 20);
    leaf(grid, 10, 10);
    layout();
    // Columns 25, expanded, 10; spare 200 - 25 - 10 - 2·4 = 157 goes to column 1.
    EXPECT_EQ(c0->rect(), QRectF(0, 0, 25, 15));
    // Starts at 25 + 4 = 29, and the next column at 29 + 157 + 4 = 190. Rows are as tall as their
    // tallest cell, 15 and 20, so the second starts at 15 + 6 = 21; the rest of the grid's height
    // of 100 stays empty.
    EXPECT_EQ(c1->rect(), QRectF(29, 0, 157, 15));
    EXPECT_EQ(c2->rect(), QRectF(190, 0, 10, 15));
    EXPECT_EQ(c3->rect(), QRectF(0, 21, 25, 20));
    // The expanded column enters with its minimum of 30, not the 157 it was given.
    EXPECT_EQ(grid->get_combined_minimum_size(), QSizeF(25 + 30 + 10 + 8, 15 + 20 + 6));
}

TEST_F(LayoutTest, FlowWrapsWhereTheWidthEndsAndSizesLinesByTheirTallest) {
    auto* flow = host(new FlowContainer(), QSizeF(100, 10));
    Control* a = leaf(flow, 40, 10);
    Control* b = leaf(flow, 40, 20);
    Control* c = leaf(flow, 30, 10);  // 40 + 4 + 40 + 4 + 30 > 100: wraps
    Control* d = leaf(flow, 100, 5);  // exactly the width: alone on its line
    layout();
    // Stretched to 20 because it fills its line, whose height comes from the taller neighbour.
    EXPECT_EQ(a->rect(), QRectF(0, 0, 40, 20));
    EXPECT_EQ(b->rect(), QRectF(44, 0, 40, 20));
    EXPECT_EQ(c->rect(), QRectF(0, 26, 30, 10));
    EXPECT_EQ(d->rect(), QRectF(0, 42, 100, 5));
    EXPECT_EQ(flow->line_count(), 3);
    // Lines of 20, 10 and 5 with two gaps of 6 make 47, although a height of 10 was asked for. How
    // high the flow must be depends on its width, so it is known after wrapping.
    EXPECT_EQ(flow->size().height(), 47.0) << "the flow's minimum height follows its lines";

    flow->set_size(QSizeF(300, 10));
    layout();
    // All four need 40 + 30 + 40 + 100 and three gaps of 4, which is 222 and fits in 300. Widening
    // must undo the earlier wrapping, and the last child now takes the height of the shared line.
    EXPECT_EQ(flow->line_count(), 1);
    EXPECT_EQ(c->rect().topLeft(), QPointF(88, 0));
    EXPECT_EQ(d->rect(), QRectF(122, 0, 100, 20));
}

// The two children and the gap take 64 of 100. The spare 36 goes to the expander, giving 66, and
// moves its neighbour to 66 + 4 = 70.
TEST_F(LayoutTest, FlowExpandersFillTheirLine) {
    auto* flow = host(new FlowContainer(), QSizeF(100, 10));
    Control* a = leaf(flow, 30, 10, SIZE_EXPAND_FILL);
    Control* b = leaf(flow, 30, 10);
    layout();
    EXPECT_EQ(a->rect(), QRectF(0, 0, 66, 10));
    EXPECT_EQ(b->rect(), QRectF(70, 0, 30, 10));
}

// Each line is aligned by itself. The first takes 40 + 4 + 40 = 84 and has 16 to spare, the second
// takes 30 and has 70, so centring shifts them by 8 and 35.
TEST_F(LayoutTest, FlowLinesWithoutExpandersStandAtTheirAlignment) {
    struct Case {
        FlowContainer::Alignment align;
        double first, second;  // x of the first line's start and of the second line
    };
    for (Case k : {Case{FlowContainer::Alignment::Begin, 0, 0},
                   Case{FlowContainer::Alignment::Center, 8, 35},
                   Case{FlowContainer::Alignment::End, 16, 70}}) {
        auto* flow = host(new FlowContainer(), QSizeF(100, 10));
        flow->set_alignment(k.align);
        Control* a = leaf(flow, 40, 10);
        Control* b = leaf(flow, 40, 10);
        Control* c = leaf(flow, 30, 10);
        layout();
        EXPECT_EQ(a->position(), QPointF(k.first, 0)) << int(k.align);
        EXPECT_EQ(b->position(), QPointF(k.first + 44, 0)) << int(k.align);
        // The second line starts below the first, at 10 + 6 = 16, whatever the alignment.
        EXPECT_EQ(c->position(), QPointF(k.second, 16)) << int(k.align);
        flow->queue_free();
    }
    auto* flow = host(new FlowContainer(), QSizeF(100, 10));
    flow->set_alignment(FlowContainer::Alignment::Center);
    Control* wide = leaf(flow, 30, 10, SIZE_EXPAND_FILL);
    layout();
    EXPECT_EQ(wide->rect(), QRectF(0, 0, 100, 10)) << "an expander fills its line instead";
}

// The content is 300 wide in a view of 100, so the grabber covers a third of the track. Nothing
// but the draw list shows this, so the test looks for the grabber's vertices by their colour.
TEST_F(LayoutTest, ScrollBarsTakeTheirContainersOwnStyleAndThickness) {
    auto* scroll = host(new ScrollContainer(), QSizeF(100, 100));
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    leaf(scroll, 300, 40);
    auto thumb = std::make_shared<StyleBoxFlat>();
    // Quarter steps are held exactly in floating point, so the vertex colours can be compared
    // without a tolerance.
    thumb->bg_color = Color(0.25f, 0.5f, 0.75f, 1);
    thumb->anti_aliasing = false;
    scroll->add_theme_stylebox_override("h_grabber", thumb);
    scroll->h_scroll_bar_thickness = 6;
    layout();
    // Starting values beyond any real coordinate: if no vertex has the grabber's colour, the
    // checks below fail instead of passing by accident.
    double top = 1e9, bottom = -1e9, right = -1e9;
    for (const Vertex& v : scroll->draw_list().vertices()) {
        if (v.c != thumb->bg_color) continue;
        top = std::min(top, double(v.y));
        bottom = std::max(bottom, double(v.y));
        right = std::max(right, double(v.x));
    }
    EXPECT_EQ(top, 94.0) << "6 units thick at the bottom";
    EXPECT_EQ(bottom, 100.0);
    EXPECT_NEAR(right, 100.0 / 3, 0.01) << "a third of the track: a third is in view";
}

// The margin container takes 5 off the left and 7 off the top. The panel's margins of 3, 4, 5 and
// 6 leave x 3 to 95 and y 4 to 94, so a child of 10 shrunk to the end stands at 85. The centred
// one has (100 - 30) / 2 = 35 and (50 - 10) / 2 = 20 around it.
TEST_F(LayoutTest, MarginPanelAndCenterKeepTheirChildInside) {
    auto* margin = host(new MarginContainer(), QSizeF(100, 100));
    Control* m = leaf(margin, 10, 10);
    auto* panel = host(new PanelContainer(), QSizeF(100, 100));
    Control* p = leaf(panel, 10, 10, SIZE_SHRINK_END, SIZE_FILL);
    auto* center = host(new CenterContainer(), QSizeF(100, 50));
    Control* c = leaf(center, 30, 10);
    layout();
    EXPECT_EQ(m->rect(), QRectF(5, 7, 95, 93));
    EXPECT_EQ(p->rect(), QRectF(85, 4, 10, 90));
    EXPECT_EQ(panel->get_combined_minimum_size(), QSizeF(18, 20));
    EXPECT_EQ(c->rect(), QRectF(35, 20, 30, 10));
}

// A control whose anchors and offsets leave it less than its minimum grows, and its grow direction
// says which way.
TEST_F(LayoutTest, AnchorsFollowTheParentAndGrowDirections) {
    auto* full = new Control();
    full->set_anchors_preset(LayoutPreset::FullRect);
    tree.root()->add_child(full);
    auto* corner = new Control();
    corner->set_custom_minimum_size(QSizeF(50, 20));
    corner->set_anchors_preset(LayoutPreset::BottomRight);
    corner->grow_horizontal = GrowDirection::Begin;
    corner->grow_vertical = GrowDirection::Begin;
    // With all offsets at -10 from the bottom-right corner both edges meet at (1270, 710). Growing
    // towards the beginning by 50 by 20 puts the top left at (1220, 690).
    corner->set_offsets(-10, -10, -10, -10);
    full->add_child(corner);
    auto* mid = new Control();
    mid->set_custom_minimum_size(QSizeF(40, 40));
    mid->set_anchors_preset(LayoutPreset::Center);
    // The anchors meet at the middle of the screen, (640, 360), and growth is split between both
    // sides: 20 units each way for a minimum of 40.
    mid->grow_horizontal = mid->grow_vertical = GrowDirection::Both;
    full->add_child(mid);
    layout();
    EXPECT_EQ(full->rect(), QRectF(0, 0, 1280, 720));
    EXPECT_EQ(corner->rect(), QRectF(1220, 690, 50, 20));
    EXPECT_EQ(mid->rect(), QRectF(620, 340, 40, 40));

    // A wider window shows more units across; anchored controls follow.
    tree.root()->set_window_size(QSize(2560, 1080));
    layout();
    // The smaller of 2560 / 1280 = 2 and 1080 / 720 = 1.5 is used. The height therefore stays 720
    // units and the extra width appears as about 1706.7 units.
    EXPECT_DOUBLE_EQ(tree.root()->stretch_scale(), 1.5);
    EXPECT_EQ(full->size(), QSizeF(2560 / 1.5, 720));
    EXPECT_DOUBLE_EQ(corner->rect().right(), 2560 / 1.5 - 10);
}

// A window far smaller than the design shrinks the interface, but never its text below a
// readable size on screen: a label too small grows, and so does what holds it.
TEST_F(LayoutTest, TextKeepsAReadableSizeOnScreenInASmallWindow) {
    theme->default_font_size = 24;
    // Zero leaves the label to the theme's default size, so the first label comes out at 24 in the
    // design's own window.
    theme->set_font_size("font_size", "Label", 0);
    auto* box = host(new VBoxContainer(), QSizeF(10, 10));
    auto* body = new Label("Gather");
    box->add_child(body);
    auto* small = new Label("3");
    small->add_theme_font_size_override("font_size", 16);
    box->add_child(small);
    auto* heading = new Label("Workbench");
    heading->add_theme_font_size_override("font_size", 40);
    box->add_child(heading);
    struct Case {
        const char* what;
        QSize px;
        double dpr;
        int body, small, heading;
    };
    // At 480 by 720 the scale is the smaller of 0.375 and 1, and a size of 32 then comes to 12
    // pixels; at half scale 24 gives the same 12. The doubled portrait window has a scale of 0.75
    // over a ratio of 2, again 0.375. The last row makes sure the growth is undone, and the
    // heading is large enough to keep its 40 throughout.
    const Case cases[] = {
        {"the design's own size", {1280, 720}, 1, 24, 16, 40},
        {"a portrait window at 37.5 %", {480, 720}, 1, 32, 32, 40},
        {"a small window at half size", {640, 360}, 1, 24, 24, 40},
        {"the same portrait window at twice the pixels", {960, 1440}, 2, 32, 32, 40},
        {"back to the design's size", {1280, 720}, 1, 24, 16, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.root()->set_window_size(c.px, c.dpr);
        layout();
        EXPECT_EQ(body->get_theme_font_size(), c.body);
        EXPECT_EQ(small->get_theme_font_size(), c.small);
        EXPECT_EQ(heading->get_theme_font_size(), c.heading);
        // Converts the size to what is seen on screen. The tiny allowance absorbs the rounding of
        // the multiplication and division.
        EXPECT_GE(small->get_theme_font_size() * tree.root()->stretch_scale() / c.dpr,
                  Viewport::MIN_TEXT_PX - 1e-9);
        EXPECT_GE(box->size().height(), body->line_height() + small->line_height())
            << "the box grew with its text";
    }
}

// A wrapped label's height depends on the width it is given, so a narrower box must lead to new
// lines, a new minimum height and a taller label, all in one frame.
TEST_F(LayoutTest, WrappedLabelGrowsTallerWhenNarrowed) {
    auto* box = host(new VBoxContainer(), QSizeF(400, 10));
    auto* label = new Label("one two three four five six seven eight nine ten");
    label->set_autowrap(true);
    box->add_child(label);
    layout();
    const double wide = label->size().height();
    EXPECT_EQ(int(label->lines().size()), int(std::lround(wide / label->line_height())));
    box->set_custom_minimum_size(QSizeF(0, 0));
    box->set_size(QSizeF(120, 10));
    // Index 2 is the right edge. Placing it 120 units from the left one sets the box's width
    // directly.
    box->offset[2] = box->offset[0] + 120;  // narrow the box itself
    layout();
    EXPECT_GT(label->size().height(), wide);
    EXPECT_GT(label->lines().size(), 1);
    for (const QString& l : label->lines()) {
        // Measured with the label's own font and size, so each line is shown to fit the width it
        // was broken for.
        EXPECT_LE(label->get_theme_font()->string_width(l, label->get_theme_font_size()), 120.0);
    }
}

// Five rows of 50 and four gaps of 10 make 290, and 100 of it is in view, so the offset can reach
// 190. Asking for 500 ends there.
TEST_F(LayoutTest, ScrollShowsPartOfItsChildAndClampsTheOffset) {
    auto* scroll = host(new ScrollContainer(), QSizeF(100, 100));
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    auto* col = new VBoxContainer();
    scroll->add_child(col);
    for (int i = 0; i < 5; ++i)
        leaf(col, 10, 50);
    layout();
    EXPECT_EQ(col->size(), QSizeF(100, 290));
    EXPECT_EQ(scroll->max_scroll(), QPointF(0, 190));
    scroll->set_v_scroll(500);
    layout();
    EXPECT_EQ(scroll->v_scroll(), 190.0);
    EXPECT_EQ(col->position(), QPointF(0, -190));
    // The axis that scrolls asks its parent for no room. The disabled one cannot hide anything, so
    // the child's width of 10 counts as its minimum.
    EXPECT_EQ(scroll->get_combined_minimum_size(), QSizeF(10, 0));
}

TEST_F(LayoutTest, ThemeChangedInPlaceRestylesEveryControlUsingIt) {
    theme->set_font_size("font_size", "Label", 20);
    auto* box = host(new VBoxContainer(), QSizeF(300, 10));
    auto* label = new Label("Grow");
    box->add_child(label);
    auto other_theme = std::make_shared<Theme>();
    auto* other = new Label("Stay");
    other->set_theme(other_theme);
    tree.root()->add_child(other);
    layout();
    const double h = label->size().height(), w = label->get_combined_minimum_size().width();
    // The redraw count of a label with another theme is kept, to prove that a change to one theme
    // costs the users of the other nothing.
    const int other_redraws = other->redraw_count();

    // At once: restyled, remeasured and refitted by the same frame, the other theme's users
    // left alone.
    theme->set_font_size("font_size", "Label", 40);
    // Announces the change at once: the label is marked for redraw before any frame runs, which
    // the two checks below depend on.
    theme->emit_changed();
    EXPECT_TRUE(label->needs_redraw());
    EXPECT_FALSE(other->needs_redraw());
    layout();
    // Doubling the font size should about double the label; 1.8 leaves room for font metrics that
    // do not scale exactly.
    EXPECT_GT(label->size().height(), 1.8 * h);
    EXPECT_GT(label->get_combined_minimum_size().width(), 1.8 * w);
    EXPECT_GE(box->size().height(), label->size().height());
    EXPECT_EQ(other->redraw_count(), other_redraws);

    // A setter alone is noticed by the next frame, however many values changed.
    theme->set_font_size("font_size", "Label", 20);
    theme->set_constant("separation", "BoxContainer", 12);
    layout();
    // Back to exactly the first height, so nothing of the larger size is left over in a stored
    // measurement.
    EXPECT_DOUBLE_EQ(label->size().height(), h);

    // The project-wide theme reaches the controls that have none of their own.
    auto project = std::make_shared<Theme>();
    project->set_font_size("font_size", "Label", 20);
    DefaultTheme::set(project);
    auto* plain = new Label("Plain");
    tree.root()->add_child(plain);
    layout();
    const double ph = plain->size().height();
    project->set_font_size("font_size", "Label", 30);
    layout();
    EXPECT_GT(plain->size().height(), ph);
    // The project-wide theme outlives this test's tree, so it is reset here; otherwise later tests
    // would measure their controls with it.
    DefaultTheme::set(nullptr);
}

// Four rows of 50 and three gaps of 10 make 230, so the furthest offset is 130. The call must see
// that final size, and the scrolling it does must still be laid out before the frame ends.
TEST_F(LayoutTest, AfterLayoutCallsSeeFinalSizesAndTheirChangesAreLaidOut) {
    auto* scroll = host(new ScrollContainer(), QSizeF(100, 100));
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    auto* col = new VBoxContainer();
    scroll->add_child(col);
    for (int i = 0; i < 4; ++i)
        leaf(col, 10, 50);
    QSizeF seen;
    int nested = 0;
    // Queued before the rows exist on screen: the call waits for the frame's layout.
    scroll->call_after_layout([&] {
        seen = col->size();
        scroll->set_v_scroll(scroll->max_scroll().y());
        // Queued from inside a running after-layout call, and still expected to run in the same
        // frame.
        scroll->call_after_layout([&] { ++nested; });
    });
    layout();
    EXPECT_EQ(seen, QSizeF(100, 230));
    EXPECT_EQ(col->position(), QPointF(0, -130)) << "scrolled and placed in the same frame";
    EXPECT_EQ(nested, 1);

    auto* gone = new Control();
    tree.root()->add_child(gone);
    bool ran = false;
    gone->call_after_layout([&] { ran = true; });
    // The node is given up before the frame reaches its queued call, which must then be dropped:
    // running it would call into a node that is on its way out.
    gone->queue_free();
    layout();
    EXPECT_FALSE(ran);
}

namespace {
// Counts how often its minimum is worked out.
class Counted : public Control {
  public:
    // Mutable because the minimum is asked for through a const method.
    mutable int asked = 0;
    // Changing this alone tells nobody: a test has to call update_minimum_size() afterwards for
    // the containers above to ask again.
    QSizeF want{20, 10};
    QSizeF _get_minimum_size() const override {
        ++asked;
        return want;
    }
};
}  // namespace

// Eight containers, boxes and panels in turn, sit between the outer column and the counting leaf.
// If each level asked its child twice and kept no result, the leaf would be asked 2 to the 8th, or
// 256, times; the limit here is 2.
TEST_F(LayoutTest, DeepNestsWorkEachMinimumOutOncePerPassAndFollowChanges) {
    auto* outer = host(new VBoxContainer(), QSizeF(400, 400));
    Node* at = outer;
    for (int depth = 0; depth < 8; ++depth) {
        auto* next = depth % 2 ? static_cast<Container*>(new PanelContainer())
                               : static_cast<Container*>(new HBoxContainer());
        at->add_child(next);
        at = next;
    }
    auto* leaf_ctl = new Counted();
    at->add_child(leaf_ctl);
    layout();
    // Reset after the first layout, so the count covers just the second pass, which is forced
    // although no size has changed.
    leaf_ctl->asked = 0;
    outer->queue_redraw();
    tree.root()->queue_layout();
    layout();
    EXPECT_LE(leaf_ctl->asked, 2);
    // A change below reaches every container above within the same frame.
    leaf_ctl->want = QSizeF(120, 60);
    leaf_ctl->update_minimum_size();
    layout();
    // Read through the Qt property, as child() gives a plain node without a control's size. This
    // is the topmost nested container, so the leaf's new 60 has climbed through all eight levels.
    EXPECT_GE(outer->child(0)->property("size").toSizeF().height(), 60);
    EXPECT_DOUBLE_EQ(leaf_ctl->size().height(), 60);
}

namespace {
// Places its one child on every layout, as a sheet host does.
class Placing : public Control {
  public:
    // Must be set before the first layout, which uses it unchecked. The test assigns it before the
    // node enters the tree.
    Control* content = nullptr;
    // Moves the child in the middle of a layout pass and then lets the base class carry on with
    // the child already in place.
    void _layout_children() override {
        content->set_position(QPointF(10, 10));
        content->set_size(QSizeF(100, 50));
        Control::_layout_children();
    }
};
}  // namespace

// The child is given the same position and size on each pass. If setting an unchanged value
// counted as a change, each pass would ask for another and the layout would not come to rest.
TEST_F(LayoutTest, PlacingAChildWhereItAlreadyIsLetsTheLayoutSettle) {
    auto* placing = new Placing();
    auto* content = new Counted();
    placing->content = content;
    placing->add_child(content);
    host(placing, QSizeF(400, 400));
    layout();
    EXPECT_EQ(content->size(), QSizeF(100, 50));
    content->asked = 0;
    tree.root()->queue_layout();
    layout();
    // One pass finds nothing to move; each further pass would work the minimum out again.
    EXPECT_LE(content->asked, 2);
}
