/*
 * Checks a 2D canvas through the geometry it records and the draw order it collects, without
 * comparing rendered pixels. Shape tests fill a bare draw list and compare summed triangle areas
 * or bounds with values worked out by hand. Tree tests build a small scene, run frames by hand
 * with a chosen time step, then read back recorded triangles, collected layers or a signature of
 * the picture. Theme, camera and label queries are made straight after a change, in several places
 * with no frame between. The project theme is shared by the whole process, so the tests that set
 * it also clear it.
 */
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/particles.hpp"
#include "engine/renderer.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

using namespace tavu;

namespace {

// Records one filled 10 by 10 square, which gives two triangles and a known footprint. Position
// and scale then place that square: a scale of (60, 30) makes it 600 by 300.
class Counting : public Node2D {
  public:
    explicit Counting(const QString& n = {}) : Node2D(n) {}
    void _draw() override { draw_rect(QRectF(0, 0, 10, 10), Color()); }
};

// Adds up half the absolute cross product of two sides of each triangle. The absolute value makes
// winding irrelevant, but overlapping triangles count twice, so a match with the true area also
// means the tessellation does not pile triangles on one another.
double triangle_area(const DrawList& dl) {
    double a = 0;
    const auto& v = dl.vertices();
    const auto& idx = dl.indices();
    // Writing the bound as i + 2 < size keeps the unsigned arithmetic right for an empty list,
    // where size - 2 would wrap around.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Vertex &p = v[idx[i]], &q = v[idx[i + 1]], &r = v[idx[i + 2]];
        a += std::abs(double((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x))) / 2;
    }
    return a;
}

// Flattens the collected layers into one list of names, back to front. Layer boundaries are lost,
// so tests that care about them read the layers directly.
std::vector<QString> drawn_names(const Viewport* vp) {
    std::vector<QString> out;
    for (const auto& layer : vp->collect()) {
        for (const auto& it : layer.items)
            out.push_back(it.item->name());
    }
    return out;
}

}  // namespace

TEST(Canvas, DrawingIsRecordedOnceUntilARedrawIsAsked) {
    SceneTree tree;
    auto* item = new Counting();
    tree.root()->add_child(item);
    tree.frame(0.016);
    // The second frame has no request pending, so the recording from the first is kept and the
    // count stays at 1.
    tree.frame(0.016);
    EXPECT_EQ(item->redraw_count(), 1);
    item->queue_redraw();
    item->queue_redraw();
    item->queue_redraw();
    tree.frame(0.016);
    EXPECT_EQ(item->redraw_count(), 2) << "several requests in one frame cost one redraw";
    item->hide();
    item->queue_redraw();
    tree.frame(0.016);
    EXPECT_EQ(item->redraw_count(), 2) << "hidden items wait until shown";
    // The list still holds one square's two triangles after two recordings, so a redraw replaces
    // the old recording instead of adding to it.
    EXPECT_EQ(item->draw_list().triangle_count(), 2u);
}

TEST(Canvas, PrimitivesTessellateToTheirShapes) {
    struct Case {
        const char* what;
        std::function<void(DrawList&)> draw;
        double area, tolerance;
    };
    // An L shape: a 20 by 10 bar (200) over a 10 by 20 leg (200), 400 in all. Filling its notch
    // would give a larger sum.
    const QPointF ell[] = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    // The disc is made of straight-edged triangles, so it gets a tolerance: with corners on the
    // circle, about 27 segments already come within 3 of 314.16. The ring runs from radius 9 to
    // 11, and pi * (121 - 81) equals 2 * pi * 10 * 2, because the width is centred on the radius.
    const Case cases[] = {
        {"rect", [](DrawList& d) { d.rect(QRectF(0, 0, 10, 20), Color()); }, 200, 1e-6},
        {"concave polygon",
         [&](DrawList& d) {
             const Color c[] = {Color()};
             d.polygon(ell, c);
         },
         400, 1e-6},
        {"disc", [](DrawList& d) { d.circle(QPointF(0, 0), 10, Color()); }, M_PI * 100, 3.0},
        {"line 4 wide", [](DrawList& d) { d.line(QPointF(0, 0), QPointF(10, 0), Color(), 4); }, 40,
         1e-6},
        {"ring outline", [](DrawList& d) { d.circle(QPointF(0, 0), 10, Color(), false, 2); },
         2 * M_PI * 10 * 2, 2.0},
    };
    for (const Case& c : cases) {
        // A draw list accumulates, so each case needs its own or its area would include the
        // earlier shapes.
        DrawList dl;
        c.draw(dl);
        EXPECT_NEAR(triangle_area(dl), c.area, c.tolerance) << c.what;
    }
}

// Coverage of the recorded triangles: each counts by the mean alpha of its corners.
double covered_area(const DrawList& dl) {
    double a = 0;
    const auto& v = dl.vertices();
    const auto& idx = dl.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        const Vertex &p = v[idx[i]], &q = v[idx[i + 1]], &r = v[idx[i + 2]];
        const double t = std::abs(double((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)));
        // Alpha varies linearly across a triangle, so the area times the mean of the three corners
        // is the exact integral, not an estimate. Corners of 1, 1 and 0 count for two thirds. A
        // strip fading from 1 to 0 counts for half its area, so a fade centred on the true edge
        // leaves the total almost unchanged. t is twice the area, hence the division by 2.
        a += t / 2 * double(p.c.a + q.c.a + r.c.a) / 3;
    }
    return a;
}

TEST(Canvas, StrokesCloseJoinAndCapToTheirShapes) {
    const QPointF square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const QPointF seg[] = {{0, 0}, {20, 0}};
    // Sets the four properties that vary between cases and leaves the miter limit at its default,
    // which must let a right-angle miter through for the mitred areas to hold.
    auto with = [](double w, bool closed, LineJoint j, LineCap c) {
        Stroke s;
        s.width = w;
        s.closed = closed;
        s.joint = j;
        s.cap = c;
        return s;
    };
    struct Case {
        const char* what;
        std::span<const QPointF> pts;
        Stroke style;
        double area, tolerance;
    };
    // With width 2 the closed square spans 12 by 12 outside and 8 by 8 inside, so 144 - 64 = 80.
    // Left open, it has three sides of 20 each, and at both corners the outer miter adds 1 while
    // the inner overlap takes 1 away. A bevel cuts a triangle of 0.5 from each outer corner; a
    // round joint swaps a unit square for a quarter disc. With width 4, round caps add two half
    // discs of radius 2, and square caps lengthen the line from 20 to 24.
    const Case cases[] = {
        {"closed square", square, with(2, true, LineJoint::Miter, LineCap::Butt), 144 - 64, 1e-6},
        {"open square, butt ends", square, with(2, false, LineJoint::Miter, LineCap::Butt),
         3 * 20 + 2 - 2, 1e-6},
        {"closed square, bevels", square, with(2, true, LineJoint::Bevel, LineCap::Butt),
         144 - 64 - 4 * 0.5, 1e-6},
        {"closed square, round", square, with(2, true, LineJoint::Round, LineCap::Butt),
         144 - 64 - 4 * (1 - M_PI / 4), 0.2},
        {"round caps", seg, with(4, false, LineJoint::Miter, LineCap::Round), 80 + M_PI * 4, 0.4},
        {"square caps", seg, with(4, false, LineJoint::Miter, LineCap::Square), 24 * 4, 1e-6},
    };
    for (const Case& c : cases) {
        DrawList dl;
        dl.stroke(c.pts, Color(), c.style);
        EXPECT_NEAR(triangle_area(dl), c.area, c.tolerance) << c.what;
    }
}

TEST(Canvas, SharpCornersAreCutAtTheMiterLimit) {
    // Nearly folding back: a plain miter would reach about 60 units past the corner.
    const QPointF fold[] = {{0, 0}, {100, 0}, {0, 6}};
    for (LineJoint j : {LineJoint::Miter, LineJoint::Bevel, LineJoint::Round}) {
        DrawList dl;
        Stroke s;
        s.width = 4;
        s.joint = j;
        dl.stroke(fold, Color(), s);
        // The corner is at x = 100 and half the width is 2, so 102 is as far as a round joint
        // reaches. The miter must fall back to something no longer than that.
        EXPECT_LE(dl.bounds().right(), 100 + 2 + 1e-6) << int(j);
    }
    // The joint is left at its default here, so this part also depends on the default being a
    // miter: the other joints could not reach beyond 130.
    Stroke loose;
    loose.width = 4;
    loose.miter_limit = 1e9;
    DrawList dl;
    dl.stroke(fold, Color(), loose);
    EXPECT_GT(dl.bounds().right(), 130) << "without a limit the miter would spike";
}

TEST(Canvas, AntialiasedFillsCoverTheirShapeWithAFadingEdge) {
    const QPointF sq[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const QPointF ell[] = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    for (bool reversed : {false, true}) {
        std::vector<QPointF> pts(std::begin(ell), std::end(ell));
        // Runs the same outline with the opposite winding. The fade has to be pushed outwards
        // either way, so the outward direction cannot be taken from a fixed winding.
        if (reversed) std::reverse(pts.begin(), pts.end());
        DrawList dl;
        dl.colored_polygon(pts, Color(), true);
        // The outline is 100 units long, so a one-unit fade lying wholly outside it would add
        // about 50 to the coverage. The tolerance of 1.5 leaves room for the corners only.
        EXPECT_NEAR(covered_area(dl), 400, 1.5) << "concave, reversed " << reversed;
        // 20 units of shape plus 0.5 on the left and 0.5 on the right.
        EXPECT_NEAR(dl.bounds().width(), 21, 1e-4) << "half a unit of fade outside";
    }
    DrawList sqd;
    sqd.colored_polygon(sq, Color(), true);
    EXPECT_NEAR(covered_area(sqd), 400, 0.5);
    DrawList e;
    e.ellipse(QPointF(0, 0), 30, 10, Color(), true, 1, true);
    // The arguments 30 and 10 are half-axes: the area is pi * 30 * 10, and the plain ellipse below
    // is 20 high, not 10.
    EXPECT_NEAR(covered_area(e), M_PI * 300, 3.0);
    DrawList plain;
    plain.ellipse(QPointF(0, 0), 30, 10, Color());
    EXPECT_NEAR(triangle_area(plain), M_PI * 300, 3.0);
    EXPECT_NEAR(plain.bounds().height(), 20, 0.1);
}

TEST(Canvas, AntialiasedLinesFeatherWithClearEdges) {
    DrawList dl;
    dl.line(QPointF(0, 0), QPointF(10, 0), Color(1, 0, 0, 1), 3, true);
    int clear = 0, solid = 0;
    // The conditional yields one of the two counters itself, and the increment applies to it.
    // Comparing with exactly 0 means the outer edge has to be fully clear, not just faint.
    for (const Vertex& v : dl.vertices())
        (v.c.a == 0 ? clear : solid)++;
    EXPECT_EQ(clear, 4);
    EXPECT_EQ(solid, 4);
    // The line is 3 wide, and 0.5 on each side makes 4. The fully clear vertices count towards the
    // bounds too.
    EXPECT_NEAR(dl.bounds().height(), 4.0, 1e-6) << "half a pixel of feather each side";
}

TEST(Canvas, TextureRegionsMapIntoTheirPageAndFlip) {
    QImage img(64, 32, QImage::Format_RGBA8888);
    img.fill(Qt::red);
    auto tex = Texture::from_image(img);
    DrawList dl;
    // The region covers x 16 to 32 of a 64-wide image, so u runs from 0.25 to 0.5, and y 0 to 16
    // of 32, so v ends at 0.5. These values hold as long as the texture's page is exactly as large
    // as the image; sharing a larger page would change them.
    dl.texture_rect_region(tex, QRectF(0, 0, 16, 16), QRectF(16, 0, 16, 16), Color(), true);
    ASSERT_EQ(dl.vertices().size(), 4u);
    EXPECT_FLOAT_EQ(dl.vertices()[0].u, 0.5f);  // flipped: the left corner takes the right edge
    EXPECT_FLOAT_EQ(dl.vertices()[1].u, 0.25f);
    EXPECT_FLOAT_EQ(dl.vertices()[2].v, 0.5f);
    EXPECT_EQ(dl.commands().front().page, tex->page());
}

// Siblings inserted at index 0 come before the earlier ones, so the child order is light, overlay,
// front, sorted, nearly the reverse of the expected drawing order. That way child order alone
// cannot produce the right result. Inside "sorted" the smaller y goes first, and "high" and "tie",
// both at 10, keep the order in which they were added.
TEST(Canvas, DrawOrderFollowsLayersZIndexAndVerticalSorting) {
    SceneTree tree;
    auto* sorted = new Node2D("sorted");
    sorted->y_sort_enabled = true;
    tree.root()->add_child(sorted);
    for (auto [name, y] :
         {std::pair{"low", 50.0}, std::pair{"high", 10.0}, std::pair{"tie", 10.0}}) {
        auto* n = new Counting(name);
        n->set_position(QPointF(0, y));
        sorted->add_child(n);
    }
    auto* front = new Counting("front");
    front->set_z_index(5);
    tree.root()->add_child(front, 0);
    auto* overlay = new CanvasLayer(10);
    tree.root()->add_child(overlay, 0);
    overlay->add_child(new Counting("overlay"));
    auto* light = new PointLight2D("light");
    tree.root()->add_child(light, 0);
    tree.frame(0.016);
    // "sorted" is listed although it records nothing of its own: collecting goes by visible items,
    // not by whether they have triangles.
    EXPECT_EQ(drawn_names(tree.root()),
              (std::vector<QString>{"sorted", "high", "tie", "low", "front", "light", "overlay"}));
}

// What an opaque panel's face hides is left out of the frame; anything the face might let
// through (translucent, faded, a rounded corner, a custom shader) keeps what lies under it.
TEST(Canvas, WhatAnOpaquePanelsFaceHidesIsNotDrawn) {
    struct Case {
        const char* what;
        float face_alpha;
        float panel_alpha;
        bool shader;
        std::vector<QString> drawn;
    };
    // Both lists are in drawing order. The panel is added last and so lies over the three squares,
    // which is what allows it to hide them.
    const std::vector<QString> all{"under", "corner", "beside", "panel"};
    const std::vector<QString> covered{"corner", "beside", "panel"};
    const Case cases[] = {
        {"opaque", 1, 1, false, covered},
        {"translucent face", 0.9f, 1, false, all},
        {"faded panel", 1, 0.5f, false, all},
        {"shader", 1, 1, true, all},
    };
    for (const Case& c : cases) {
        SceneTree tree;
        auto add = [&](const char* name, QPointF at) {
            auto* n = new Counting(name);
            n->set_position(at);
            tree.root()->add_child(n);
        };
        add("under", {150, 150});   // well inside the face
        // The arc of radius 12 is centred at (112, 112). The square's corner at (103, 103) is
        // about 12.7 away from it, just outside the arc, so it would show through.
        add("corner", {103, 103});  // where the rounded corner may let it through
        // Spans x 295 to 305 while the panel ends at 300. An item is dropped when it is covered as
        // a whole, not in part.
        add("beside", {295, 150});  // half under the panel's edge
        auto* panel = new Panel("panel");
        auto box = std::make_shared<StyleBoxFlat>();
        box->bg_color = Color(1, 1, 1, c.face_alpha);
        box->set_corner_radius_all(12);
        panel->add_theme_stylebox_override("panel", box);
        panel->set_position({100, 100});
        panel->set_size({200, 200});
        panel->set_modulate(Color(1, 1, 1, c.panel_alpha));
        // Even a material with ordinary blending counts as a shader here and turns hiding off.
        if (c.shader) panel->material = Material::blended(BlendMode::Mix);
        tree.root()->add_child(panel);
        tree.frame(0.016);
        EXPECT_EQ(drawn_names(tree.root()), c.drawn) << c.what;
    }
}

// A face across the whole width down to the bottom (a sheet): what is half under it is cut
// to the part above it, in its own layer's units.
TEST(Canvas, WhatIsHalfUnderASheetIsDrawnOnlyAboveIt) {
    SceneTree tree;
    auto* world = new CanvasLayer(0);
    world->scale = 2;
    tree.root()->add_child(world);
    auto* tall = new Counting("tall");
    tall->set_scale(QPointF(60, 30));  // 600 × 300 units on the layer, 1200 × 600 on screen
    world->add_child(tall);
    auto* top = new CanvasLayer(5);
    tree.root()->add_child(top);
    auto* sheet = new Panel("sheet");
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Color(1, 1, 1, 1);
    sheet->add_theme_stylebox_override("panel", box);
    // The sheet runs from x = -10 to 1290 and y = 400 to 730, past the left, right and bottom of a
    // 1280 by 720 screen. Its smoothed side and bottom edges thus fall outside, leaving the top
    // edge as the one that matters.
    sheet->set_position({-10, 400});
    sheet->set_size({1300, 330});
    top->add_child(sheet);
    tree.frame(0.016);
    const std::vector<LayerDraw> layers = tree.root()->collect();
    // The root canvas holds no items yet still takes the first place, so the world is at index 1.
    ASSERT_EQ(layers.size(), 3u);  // the root canvas, the world, the sheet's layer
    ASSERT_EQ(layers[1].items.size(), 1u);
    const ItemDraw& cut = layers[1].items[0];
    EXPECT_TRUE(cut.clipped);
    // The sheet's top is in screen units, and the world layer is scaled by 2, so the cut at about
    // 402 on screen becomes 201 in the clip. Without the conversion the clip would lie at 402,
    // below the item's own end at 300.
    EXPECT_NEAR(cut.clip.bottom(), (400 + 2) / 2.0, 1.0);  // just inside the face's smoothed edge
    EXPECT_FALSE(layers[2].items[0].clipped);
}

// Under a sheet hiding most of the screen the world holds still: its motion changes nothing
// drawn, while a screen layer beside the sheet still shows every change.
TEST(Canvas, TheWorldUnderASheetHoldsStillAndScreenLayersDoNot) {
    SceneTree tree;
    tree.root()->add_child(new Camera2D());
    auto* cloud = new Counting("cloud");
    tree.root()->add_child(cloud);
    auto* hud = new CanvasLayer(1);
    tree.root()->add_child(hud);
    auto* coins = new Counting("coins");
    hud->add_child(coins);
    auto* top = new CanvasLayer(5);
    tree.root()->add_child(top);
    auto* sheet = new Panel("sheet");
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Color(1, 1, 1, 1);
    sheet->add_theme_stylebox_override("panel", box);
    sheet->set_position({16, 120});
    // Covers 1248 * 600 of 1280 * 720, about 81% of the screen. At a height of 200 further down it
    // is about 27%, so the limit for holding still lies somewhere between the two.
    sheet->set_size({1248, 600});
    top->add_child(sheet);
    // Runs one frame before taking the signature, so changes made just before the call are
    // processed first. Equal signatures stand for an unchanged picture.
    auto picture = [&] {
        tree.frame(0.016);
        return frame_signature(tree.root()->collect(), QSize(1280, 720), Color());
    };
    const std::uint64_t open = picture();
    const std::vector<LayerDraw> layers = tree.root()->collect();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_TRUE(layers[0].still);
    EXPECT_FALSE(layers[1].still);
    EXPECT_FALSE(layers[2].still);

    // At y = 40 the cloud is in the open strip above the sheet, which starts at 120. The picture
    // stays the same because the whole layer is held, not because the cloud is covered.
    cloud->set_position({300, 40});
    EXPECT_EQ(picture(), open) << "the world's motion draws nothing";
    coins->set_position({20, 10});
    const std::uint64_t paid = picture();
    EXPECT_NE(paid, open) << "the screen layer follows";

    sheet->set_size({1248, 200});  // hides too little
    picture();
    EXPECT_FALSE(tree.root()->collect()[0].still);
    sheet->hide();
    cloud->set_position({310, 40});
    EXPECT_NE(picture(), paid);
}

TEST(Canvas, ColourMultipliesReachTheSubtreeOrTheItemAlone) {
    SceneTree tree;
    auto* parent = new Counting("parent");
    parent->set_modulate(Color(2, 1, 1, 0.5f));
    parent->set_self_modulate(Color(0, 0, 0, 1));
    tree.root()->add_child(parent);
    auto* child = new Counting("child");
    child->set_modulate(Color(1.5f, 1, 1, 1));
    parent->add_child(child);
    auto* tint = new CanvasModulate("tint");
    tint->set_color(Color(0.5f, 0.5f, 0.5f, 1));
    tree.root()->add_child(tint);
    tree.frame(0.016);
    const auto layers = tree.root()->collect();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].modulate, Color(0.5f, 0.5f, 0.5f, 1));
    // The parent's own color is (2, 1, 1, 0.5) * (0, 0, 0, 1). The child takes over the modulate
    // but not the self modulate: red is 2 * 1.5 = 3 and alpha 0.5 * 1. The canvas tint stays on
    // the layer and is not multiplied into the items, so applying it to both would darken twice.
    EXPECT_EQ(layers[0].items[0].color, Color(0, 0, 0, 0.5f));
    EXPECT_EQ(layers[0].items[1].color, Color(3, 1, 1, 0.5f)) << "floats, never clamped";
}

TEST(Canvas, CameraCentresItsPointWithinLimits) {
    SceneTree tree;
    auto* cam = new Camera2D();
    cam->set_position(QPointF(100, 50));
    cam->set_zoom_level(2);
    tree.root()->add_child(cam);
    auto* item = new Counting("item");
    tree.root()->add_child(item);
    // The camera became current by entering the tree; nothing asked for it.
    EXPECT_TRUE(cam->is_current());
    EXPECT_EQ(item->to_screen(QPointF(100, 50)), QPointF(640, 360));
    // Ten units to the right of the centre at zoom 2 are 20 pixels, so 640 becomes 660.
    EXPECT_EQ(item->to_screen(QPointF(110, 50)), QPointF(660, 360));
    EXPECT_EQ(item->from_screen(QPointF(660, 360)), QPointF(110, 50));
    // At x = 100 the view would begin at 100 - 320 = -220. The limit pushes the centre to 320, so
    // that point now lands in the middle of the screen. No frame is run, so the change has to
    // count at the next conversion.
    cam->limit_left = 0;  // the half-width of 320 units may not cross it
    EXPECT_EQ(item->to_screen(QPointF(320, 50)), QPointF(640, 360));
}

TEST(Canvas, ThemeLookupGoesOverridesVariationChainKindDefault) {
    SceneTree tree;
    auto outer = std::make_shared<Theme>();
    outer->set_color("font_color", "Label", Color(1, 0, 0));
    outer->set_color("font_outline_color", "Label", Color(0, 1, 0));
    // "Bigger" has no entries of its own and leads to "Big", which leads to "Label". Only "Big"
    // and "Label" can therefore answer, and the blue of "Big" is met before the red of "Label".
    outer->set_type_variation("Big", "Label");
    outer->set_type_variation("Bigger", "Big");
    outer->set_color("font_color", "Big", Color(0, 0, 1));
    auto project = std::make_shared<Theme>();
    project->set_constant("outline_size", "Label", 7);
    DefaultTheme::set(project);

    auto* host = new Control();
    host->set_theme(outer);
    tree.root()->add_child(host);
    auto* label = new Label("x");
    host->add_child(label);
    EXPECT_EQ(label->get_theme_color("font_color"), Color(1, 0, 0));
    label->set_theme_type_variation("Bigger");
    EXPECT_EQ(label->get_theme_color("font_color"), Color(0, 0, 1)) << "through the chain";
    EXPECT_EQ(label->get_theme_color("font_outline_color"), Color(0, 1, 0)) << "then the kind";
    EXPECT_EQ(label->get_theme_constant("outline_size"), 7) << "then the project theme";
    label->add_theme_color_override("font_color", Color(1, 1, 1));
    EXPECT_EQ(label->get_theme_color("font_color"), Color(1, 1, 1));
    // A nearer theme wins over a farther one.
    auto inner = std::make_shared<Theme>();
    inner->set_color("font_outline_color", "Label", Color(0, 0, 0));
    auto* mid = new Control();
    mid->set_theme(inner);
    host->add_child(mid);
    // The label keeps its variation. The inner theme has just a plain "Label" entry, and that
    // still beats the same entry in the outer theme.
    label->reparent(mid);
    EXPECT_EQ(label->get_theme_color("font_outline_color"), Color(0, 0, 0));
    // The project theme is global and would otherwise reach labels in later tests of the same
    // process. The checks above are all EXPECT, so a failure does not skip this line.
    DefaultTheme::set(nullptr);
}

// Lookups keep what they found; every change that could alter the answer must be seen at the
// next lookup, with no notification in between.
TEST(Canvas, ThemeLookupsSeeEveryChangeAfterTheyWereMade) {
    SceneTree tree;
    auto a = std::make_shared<Theme>();
    a->set_constant("separation", "Label", 1);
    auto b = std::make_shared<Theme>();
    b->set_constant("separation", "Label", 2);
    b->set_type_variation("Wide", "Label");
    b->set_constant("separation", "Wide", 3);
    auto* ha = new Control();
    ha->set_theme(a);
    auto* hb = new Control();
    hb->set_theme(b);
    tree.root()->add_child(ha);
    tree.root()->add_child(hb);
    auto* label = new Label("x");
    ha->add_child(label);
    struct Step {
        const char* what;
        std::function<void()> change;
        int expect;
    };
    // The steps build on one another, so their order matters. After "Wide" gives 3 from b, the
    // host switches to a, which has no "Wide", and the lookup falls back to a's "Label" value, by
    // now 4. The label's own theme b brings back 3, also outside the tree. With that dropped no
    // theme is left, and the constant reads 0.
    const Step steps[] = {
        {"its host's theme", [] {}, 1},
        {"the theme changed", [&] { a->set_constant("separation", "Label", 4); }, 4},
        {"moved under another host", [&] { label->reparent(hb); }, 2},
        {"a variation", [&] { label->set_theme_type_variation("Wide"); }, 3},
        {"the host's theme replaced", [&] { hb->set_theme(a); }, 4},
        {"a theme of its own", [&] { label->set_theme(b); }, 3},
        {"out of the tree", [&] { hb->remove_child(label); }, 3},
        {"its own theme dropped", [&] { label->set_theme(nullptr); }, 0},
    };
    for (const Step& st : steps) {
        st.change();
        EXPECT_EQ(label->get_theme_constant("separation"), st.expect) << st.what;
    }
    auto project = std::make_shared<Theme>();
    project->set_constant("separation", "Label", 9);
    // The label is outside the tree with no theme of its own, yet it still sees the project theme,
    // so this fallback does not depend on having a parent.
    DefaultTheme::set(project);
    EXPECT_EQ(label->get_theme_constant("separation"), 9) << "a new project theme";
    DefaultTheme::set(nullptr);
    EXPECT_EQ(label->get_theme_constant("separation"), 0);
    // The label was taken out of the tree in a step above, so the test deletes it itself.
    delete label;
}

TEST(Canvas, LabelRecordsOneQuadPerGlyphAndAnotherForItsOutline) {
    SceneTree tree;
    auto* label = new Label("two\nlines");
    tree.root()->add_child(label);
    tree.frame(0.016);
    // 3 + 5 = 8 glyphs with two triangles each; the line break adds no quad.
    EXPECT_EQ(label->draw_list().triangle_count(), 2u * 8) << "t w o, l i n e s";
    label->add_theme_constant_override("outline_size", 3);
    label->add_theme_color_override("font_outline_color", Color(0, 0, 0));
    tree.frame(0.016);
    EXPECT_EQ(label->draw_list().triangle_count(), 4u * 8);
    // Earlier vertices are painted first, so the outline's color at the front of the list puts it
    // beneath the letters.
    EXPECT_EQ(label->draw_list().vertices().front().c, Color(0, 0, 0)) << "outlines go under";
    label->set_ellipsis(true);
    label->set_text(QString(200, 'w'));
    label->set_size(QSizeF(100, 40));
    tree.frame(0.016);
    EXPECT_TRUE(label->lines().front().endsWith(QChar(0x2026)));
}

TEST(Canvas, AShrinkingLabelDrawsSmallerDownToItsFloorThenElides) {
    SceneTree tree;
    auto* label = new Label("Shrinking text");
    label->add_theme_font_size_override("font_size", 20);
    tree.root()->add_child(label);
    // Measured at size 20 before shrinking is turned on, so the widths below are fractions of the
    // unshrunk text, whatever font is in use.
    const double full = label->single_line_width();
    label->set_ellipsis(true);
    label->set_shrink_to_fit(0.6);
    // The minimum height is taken once and compared at each width. If it followed the drawn size,
    // shrinking would change the layout, which could in turn change the width.
    const double min_h = label->get_combined_minimum_size().height();
    struct Case {
        double width;
        int at_most, at_least;
        bool elided;
    };
    // The floor is 0.6 * 20 = 12. At 0.8 of the width the size should be near 16, with slack down
    // to 14 because sizes are whole numbers. At 0.3 it would have to be 6, so it stops at 12 and
    // the text is cut.
    const Case cases[] = {
        {full + 4, 20, 20, false},    // room enough: the full size
        {full * 0.8, 16, 14, false},  // a fifth too narrow: about a fifth smaller
        {full * 0.3, 12, 12, true},   // past the floor: the floor, cut
    };
    for (const Case& c : cases) {
        label->set_size(QSizeF(c.width, 40));
        EXPECT_LE(label->drawn_font_size(), c.at_most) << c.width;
        EXPECT_GE(label->drawn_font_size(), c.at_least) << c.width;
        EXPECT_EQ(label->lines().front().endsWith(QChar(0x2026)), c.elided) << c.width;
        EXPECT_EQ(label->get_combined_minimum_size().height(), min_h) << "the layout never moves";
    }
    // Without the option, or wrapped, the size stays.
    label->set_size(QSizeF(full * 0.5, 40));
    label->set_shrink_to_fit(1.0);
    EXPECT_EQ(label->drawn_font_size(), 20);
    label->set_shrink_to_fit(0.6);
    label->set_autowrap(true);
    EXPECT_EQ(label->drawn_font_size(), 20);
}

TEST(Canvas, OneShotParticlesEmitTheirAmountThenFinish) {
    SceneTree tree;
    auto* p = new CpuParticles2D();
    p->amount = 20;
    p->lifetime = 1.0;
    p->one_shot = true;
    // Emits the whole amount at once, which is why all 20 are alive after the first frame.
    p->explosiveness = 1.0;
    p->initial_velocity_min = p->initial_velocity_max = 100;
    p->direction = QPointF(0, -1);
    p->spread = 0;
    p->gravity = QPointF(0, 0);
    tree.root()->add_child(p);
    bool finished = false;
    QObject::connect(p, &CpuParticles2D::finished, [&] { finished = true; });
    tree.frame(0.25);
    EXPECT_EQ(p->alive_count(), 20);
    tree.frame(0.016);
    // With no spread or gravity all particles share one path, so the centre of the bounds is their
    // position: 0.25 + 0.016 = 0.266 seconds at 100 units per second, upwards. The first frame's
    // full step counts as motion.
    EXPECT_NEAR(p->draw_list().bounds().center().y(), -100 * 0.266, 1.0);
    // The limit of 60 frames, 3 seconds in all, lets an emitter that never finishes fail the test
    // instead of hanging it.
    for (int i = 0; i < 60 && !finished; ++i)
        tree.frame(0.05);
    EXPECT_TRUE(finished);
    EXPECT_EQ(p->alive_count(), 0);
    EXPECT_FALSE(p->is_emitting());
}

TEST(Canvas, AContinuousEmitterStaysWithinItsAmountAndItsParticlesGrowFadeAndDrift) {
    SceneTree tree;
    auto* p = new CpuParticles2D();
    p->amount = 12;
    p->lifetime = 1.0;
    p->direction = QPointF(0, -1);
    p->spread = 0;
    p->initial_velocity_min = p->initial_velocity_max = 0;
    p->gravity = QPointF(40, 0);  // a sideways drift
    p->scale_curve_start = 1;
    p->scale_curve_end = 3;
    p->color_ramp.stops = {{0.0f, Color(1, 1, 1, 1)}, {1.0f, Color(1, 1, 1, 0)}};
    Gradient soft;
    soft.stops = {{0.0f, Color::white()}, {1.0f, Color(1, 1, 1, 0)}};
    p->texture = Texture::from_image(soft.radial_image(16));
    tree.root()->add_child(p);
    int most = 0;
    // Three seconds are three lifetimes, enough to reach the steady state. Tracking the maximum
    // also catches an overshoot in a single frame, which the final count would miss.
    for (int i = 0; i < 180; ++i) {
        tree.frame(1.0 / 60);
        most = std::max(most, p->alive_count());
    }
    EXPECT_EQ(most, 12) << "never more than its amount";
    EXPECT_EQ(p->alive_count(), 12) << "and always that many once it runs";
    // Old particles have drifted right and grown; the oldest are nearly clear.
    const QRectF b = p->draw_list().bounds();
    // Starting at rest, a particle drifts 0.5 * 40 * 1 = 20 units in its one-second life, while
    // its 16-unit picture grows towards 48.
    EXPECT_GT(b.right(), 15);
    EXPECT_GT(b.width(), 16 * 2);
    float lowest = 1;
    for (const Vertex& v : p->draw_list().vertices())
        lowest = std::min(lowest, v.c.a);
    // The vertex alpha carries the color ramp; the soft rim is in the texture and does not affect
    // this value.
    EXPECT_LT(lowest, 0.2f);
    p->set_emitting(false);
    // 70 frames last about 1.17 seconds, longer than the one-second life of the last particle
    // emitted.
    for (int i = 0; i < 70; ++i)
        tree.frame(1.0 / 60);
    EXPECT_EQ(p->alive_count(), 0);
}

TEST(Canvas, RadialImagesMadeAtRunTimeFadeFromTheCentreToTheRim) {
    Gradient glow;
    glow.stops = {{0.0f, Color(1.0f, 0.9f, 0.45f, 1)}, {1.0f, Color(1.0f, 0.7f, 0.2f, 0)}};
    const QImage img = glow.radial_image(128);
    ASSERT_EQ(img.size(), QSize(128, 128));
    // Pixel (64, 64) lies about 0.7 from the centre, so its alpha is a little under 255. Pixel
    // (127, 64) is about 63.5 of 64 out, which leaves an alpha near 2. The corner is about 90
    // away, past the last stop, and must be fully clear.
    const QColor centre = img.pixelColor(64, 64), rim = img.pixelColor(127, 64);
    EXPECT_GE(centre.alpha(), 250);
    EXPECT_NEAR(centre.greenF(), 0.9, 0.03);
    EXPECT_LE(rim.alpha(), 6);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "beyond the rim";
    const TextureRef tex = Texture::from_image(img);
    EXPECT_EQ(tex->size(), QSizeF(128, 128));
}

TEST(Canvas, FractionalSortKeysOrderWithinARowAndTiesKeepTheirChildOrder) {
    SceneTree tree;
    auto* sorted = new Node2D("sorted");
    sorted->y_sort_enabled = true;
    tree.root()->add_child(sorted);
    // The keys of one map row: land, overlays, an object, a player; then the next row's land.
    for (auto [name, y] : {std::pair{"player", 96.2}, std::pair{"next_land", 127.0},
                           std::pair{"object", 96.0}, std::pair{"land", 95.0},
                           std::pair{"flood", 95.1}, std::pair{"marks_a", 95.4},
                           std::pair{"marks_b", 95.4}, std::pair{"glow", 95.2}}) {
        auto* n = new Counting(name);
        n->set_position(QPointF(0, y));
        sorted->add_child(n);
    }
    tree.frame(0.016);
    EXPECT_EQ(drawn_names(tree.root()),
              (std::vector<QString>{"sorted", "land", "flood", "glow", "marks_a", "marks_b",
                                    "object", "player", "next_land"}));
}

TEST(Canvas, PicturesLoadFromPngAndSvgOnce) {
    const QString dir = QDir::tempPath() + "/tavu_images";
    QDir().mkpath(dir);
    QImage png(8, 4, QImage::Format_RGBA8888);
    png.fill(Qt::blue);
    png.save(dir + "/a.png");
    QFile svg(dir + "/b.svg");
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
              R"(<rect width="20" height="10" fill="red"/></svg>)");
    // Closing writes out the buffered text, so the loader below finds the complete file.
    svg.close();
    auto a = Images::load(dir + "/a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), QSizeF(8, 4));
    // Compares the references, not the contents: the second load has to return the same texture.
    EXPECT_EQ(Images::load(dir + "/a.png"), a);
    auto b = Images::load(dir + "/b.svg");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), QSizeF(20, 10));
    // The same path was just loaded at its natural 20 by 10, so a kept picture must be told apart
    // by the requested size as well as the path.
    EXPECT_EQ(Images::load(dir + "/b.svg", QSize(40, 20))->size(), QSizeF(40, 20));
    EXPECT_FALSE(Images::load(dir + "/missing.png"));
}
