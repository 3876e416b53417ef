/*
 * Draws small scenes with the engine and checks the pixels that come out, along with the
 * renderer's counts of draws, culled items and uploaded bytes. The fixture tests build a node
 * tree, hand it to the engine for an offscreen picture and compare single pixels with values
 * worked out by hand; some render again after a change to see what is kept, sent or read anew. The
 * shared atlas, the registered scenes and the light switch on the renderer outlive a single test,
 * so tests that touch them must allow for what ran before. Two window tests run the event loop
 * with timers as guards, and the last group steps the scene tree itself so that render targets
 * finish.
 */
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/render_target.hpp"
#include "engine/renderer.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/theme_builder.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace tavu;

namespace {

QColor q(const Color& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

// Alpha is not compared, so a check that cares about it must read it separately. The tolerance is
// inclusive and holds for each channel by itself: with 3, a red of 128 matches 125 to 131. It
// takes up the rounding of colours blended in 8 bits.
bool near(const QColor& a, const QColor& b, int tol = 3) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// First and last row of a column whose pixel is the given colour.
std::optional<std::pair<int, int>> rows_of(const QImage& img, int x, const QColor& c) {
    // Minus one stands for "not found yet", since row 0 is a valid answer.
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y) {
        if (near(img.pixelColor(x, y), c)) {
            // The first match is kept while the last moves on with each further one. Rows of
            // another colour in between are not noticed, so a face broken by its gloss still gives
            // its outer edges.
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return std::nullopt;
    // Both rows are inclusive: a face on rows 2 to 61 gives {2, 61}, which is 60 rows high.
    return std::pair{first, last};
}

// Googletest makes a new fixture object for each test, so every test here starts with an engine
// and a theme of its own. State kept outside the engine, such as the shared atlas, still carries
// over from one test to the next.
class RenderTest : public ::testing::Test {
  protected:
    Engine engine{Engine::Options{}};
    ThemeRef theme = ThemeBuilder::build();
    static constexpr int W = 200, H = 72;

    // Renders one themed button over white at the fixture's size. Toggle mode is on whatever the
    // state asked for, so a pressed and an unpressed picture differ by the pressed flag alone.
    QImage button(const QString& variation, const QString& text, bool pressed, bool disabled) {
        Button b(text);
        b.set_theme(theme);
        b.set_theme_type_variation(variation);
        b.toggle_mode = true;
        b.set_pressed(pressed);
        b.set_disabled(disabled);
        QImage img = engine.render_to_image(&b, QSize(W, H), Color::white());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
        // only in a function returning void. The caller gets the null picture and fails on its own
        // checks.
        EXPECT_FALSE(img.isNull()) << "no OpenGL context";
        return img;
    }
    // The topmost row of white text inside the face.
    static int text_top(const QImage& img, int top, int bottom) {
        // Scans from the top down and returns at the first hit, so the result is the upper edge of
        // the glyphs. Columns 30 to 169 are looked at, which leaves out the button's sides and the
        // white background next to them.
        for (int y = top; y <= bottom; ++y) {
            for (int x = 30; x < W - 30; ++x) {
                if (near(img.pixelColor(x, y), Qt::white, 2)) return y;
            }
        }
        // No white pixel in the given rows; callers have to tell this from a real row.
        return -1;
    }
};

}  // namespace

// Compares the middle column of two buttons without text, so no glyph can break the face or the
// slab there.
TEST_F(RenderTest, PressedToneButtonDrawsItsFaceFourPixelsLower) {
    const QImage up = button("PrimaryButton", "", false, false);
    const QImage down = button("PrimaryButton", "", true, false);
    const auto face_up = rows_of(up, W / 2, q(Pal::PRIMARY));
    // The pressed face has a slightly darker colour as well as a lower place, so it is searched
    // for by that colour; looking for the unpressed one would miss it.
    const auto face_down = rows_of(down, W / 2, q(Pal::darkened(Pal::PRIMARY, 0.05)));
    ASSERT_TRUE(face_up && face_down);
    // Top and bottom are compared separately: both moving by 4 shows that the face was shifted and
    // not stretched or squashed.
    EXPECT_EQ(face_down->first - face_up->first, 4);
    EXPECT_EQ(face_down->second - face_up->second, 4);
    // The slab's bottom edge stays where it was, so only 2 px of it show under the face.
    const QColor border = q(Pal::darkened(Pal::PRIMARY_DARK, 0.18));
    const auto slab_up = rows_of(up, W / 2, border), slab_down = rows_of(down, W / 2, border);
    // The slab rows are dereferenced below, so a colour that is not found must end the test here.
    ASSERT_TRUE(slab_up && slab_down);
    EXPECT_EQ(slab_up->second, slab_down->second);
    // The visible slab is the distance from the face's last row to the slab's last row: 6 before
    // and 2 after, so the difference is 4.
    EXPECT_EQ((slab_up->second - face_up->second) - (slab_down->second - face_down->second), 4)
        << "2 px of slab under the pressed face instead of 6";
}

TEST_F(RenderTest, PressedToneButtonsTextMovesDownWithTheFace) {
    const QImage up = button("PrimaryButton", "HH", false, false);
    const QImage down = button("PrimaryButton", "HH", true, false);
    // The lower limits differ by the same 4 pixels the face moves, 64 for the raised button and 68
    // for the pressed one, so both scans cover the same part of the face.
    const int a = text_top(up, 4, H - 8), b = text_top(down, 4, H - 4);
    // Only the raised button's row needs this check. If the pressed text were not found, b would
    // be -1 and the difference below could not be 4.
    ASSERT_GE(a, 0);
    EXPECT_EQ(b - a, 4);
}

TEST_F(RenderTest, DisabledPrimaryButtonHasItsMixedFaceWeakGlossAndLightText) {
    const QImage img = button("PrimaryButton", "HHH", false, true);
    // The expected face is worked out from the palette with the same mix the theme is meant to
    // use, so a change of the palette's primary colour does not break this test.
    const Color face = Pal::mixed(Pal::PRIMARY, Color::rgb(0xD9D2C5), 0.78);
    const int x = 12;  // left of the text
    const auto rows = rows_of(img, x, q(face));
    ASSERT_TRUE(rows) << "no pixel of the disabled face colour";
    // Gloss band: face top + 3.5 down to 0.42 of the face height, white at alpha 0.1.
    const int face_top = 2;
    // Row 10 lies inside the gloss band, so the face is expected one tenth of the way to white.
    EXPECT_TRUE(near(img.pixelColor(x, face_top + 8), q(face.lerp(Color::white(), 0.1f))));
    // Row 50 is below the band however high the face is: even 0.42 of the whole 72 pixels, counted
    // from row 2, ends near row 32.
    EXPECT_TRUE(near(img.pixelColor(x, 50), q(face)));
    // Glyph edges are blended with the face, so one pixel of the full text colour is enough. Both
    // loops stop at the first one.
    bool text = false;
    for (int y = 0; y < H && !text; ++y) {
        for (int xx = 40; xx < W - 40 && !text; ++xx) {
            text = near(img.pixelColor(xx, y), QColor(0xF4, 0xF0, 0xE8), 2);
        }
    }
    EXPECT_TRUE(text) << "disabled text in F4F0E8";
}

// The grey base is 30 wide; the additive item covers its left third and the multiplying one its
// right third, which leaves the middle third as the untouched reference.
TEST_F(RenderTest, BlendModesAndClipReachThePixels) {
    Node2D root;
    auto* base = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    auto* add = new ColorRect(Color(0.25f, 0.25f, 0.25f, 1));
    add->material = Material::blended(BlendMode::Add);
    auto* mul = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    mul->material = Material::blended(BlendMode::Multiply);
    auto* clip = new Control();
    // The red item is 30 wide in a parent only 10 wide. With the clip, pixel 15 on its row keeps
    // the black background; without it, that pixel would be red.
    clip->clip_contents = true;
    auto* spill = new ColorRect(Color(1, 0, 0, 1));
    for (auto* c :
         {static_cast<Control*>(base), static_cast<Control*>(add), static_cast<Control*>(mul)}) {
        root.add_child(c);
    }
    base->set_position(QPointF(0, 0));
    base->set_size(QSizeF(30, 10));
    add->set_position(QPointF(0, 0));
    add->set_size(QSizeF(10, 10));
    mul->set_position(QPointF(20, 0));
    mul->set_size(QSizeF(10, 10));
    root.add_child(clip);
    clip->set_position(QPointF(0, 20));
    clip->set_size(QSizeF(10, 10));
    clip->add_child(spill);
    spill->set_position(QPointF(0, 0));
    spill->set_size(QSizeF(30, 10));
    const QImage img = engine.render_to_image(&root, QSize(40, 40), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    // Additive: 0.5 + 0.25 = 0.75. The next two are the base alone at 0.5 and the product 0.5 *
    // 0.5 = 0.25.
    EXPECT_TRUE(near(img.pixelColor(5, 5), QColor::fromRgbF(0.75f, 0.75f, 0.75f), 2));
    EXPECT_TRUE(near(img.pixelColor(15, 5), QColor::fromRgbF(0.5f, 0.5f, 0.5f), 2));
    EXPECT_TRUE(near(img.pixelColor(25, 5), QColor::fromRgbF(0.25f, 0.25f, 0.25f), 2));
    EXPECT_TRUE(near(img.pixelColor(5, 25), Qt::red));
    EXPECT_TRUE(near(img.pixelColor(15, 25), Qt::black)) << "clipped to its parent";
}

TEST_F(RenderTest, ModulateAboveOneMultipliesThroughAndClampsOnlyAtTheOutput) {
    // A tinted parent and a child that undoes the tint: the child shows its own colour.
    Node2D root;
    auto* tinted = new Node2D();
    tinted->set_modulate(Color(0.78f, 0.84f, 0.95f, 1));
    root.add_child(tinted);
    auto* own = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    // These factors are above 1, for example 1 / 0.78 = 1.28. Were they cut to 1 before being
    // combined with the parent's, this item would come out at 0.39 and not at its own 0.5.
    own->set_modulate(Color(1 / 0.78f, 1 / 0.84f, 1 / 0.95f, 1));
    own->set_size(QSizeF(10, 10));
    tinted->add_child(own);
    auto* plain = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    plain->set_position(QPointF(10, 0));
    plain->set_size(QSizeF(10, 10));
    tinted->add_child(plain);
    // Brighter than white in the middle of the chain, white at the end.
    auto* hot = new ColorRect(Color(0.6f, 0.3f, 0.1f, 1));
    hot->set_modulate(Color(2, 2, 2, 1));
    hot->set_position(QPointF(20, 0));
    hot->set_size(QSizeF(10, 10));
    root.add_child(hot);
    const QImage img = engine.render_to_image(&root, QSize(30, 10), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(near(img.pixelColor(5, 5), QColor::fromRgbF(0.5f, 0.5f, 0.5f), 2));
    // The sibling without a modulate of its own shows the parent's tint: 0.5 * 0.78 = 0.39, 0.5 *
    // 0.84 = 0.42 and 0.5 * 0.95 = 0.475.
    EXPECT_TRUE(near(img.pixelColor(15, 5), QColor::fromRgbF(0.39f, 0.42f, 0.475f), 2));
    // Doubling gives 1.2, 0.6 and 0.2. Red alone is past white and is cut to 1; the other two
    // channels keep their doubled values.
    EXPECT_TRUE(near(img.pixelColor(25, 5), QColor::fromRgbF(1.0f, 0.6f, 0.2f), 2));
}

TEST_F(RenderTest, ATranslucentStrokeThatCoversOnceNeverDarkensWhereItCrossesItself) {
    // A bow tie: its first and third segments cross at (30, 30).
    const QPointF pts[4] = {{10, 10}, {50, 50}, {50, 10}, {10, 50}};
    // Builds a fresh scene for each call, so the plain and the covering stroke never share an item
    // or a material, and returns the one pixel asked for.
    auto shade_at = [&](bool once, QPoint at) {
        Node2D root;
        auto* line = new Node2D();
        if (once) {
            line->material = std::make_shared<Material>();
            line->material->cover_once = true;
        }
        // The line is also the connection's context, so the connection ends with it. The points
        // are captured by reference and must outlive the render, during which the item may ask to
        // be drawn.
        QObject::connect(line, &CanvasItem::draw, line, [line, &pts] {
            Stroke st;
            st.width = 8;
            st.joint = LineJoint::Round;
            st.cap = LineCap::Round;
            line->draw_stroke(pts, Color(1, 0, 0, 0.5f), st);
        });
        root.add_child(line);
        const QImage img = engine.render_to_image(&root, QSize(60, 60), Color(0, 0, 0, 1));
        EXPECT_FALSE(img.isNull());
        // A null picture has no pixels to read. The invalid colour returned in its place has no
        // red, so the comparisons below fail without a crash.
        return img.isNull() ? QColor() : img.pixelColor(at);
    };
    // The second point lies on the first segment alone, well away from the crossing, and serves as
    // the reference for a single layer of paint.
    const QPoint crossing(30, 30), along(20, 20);
    // Half-transparent red over black gives 0.5 once. Where the stroke lies over itself, the
    // second layer adds half of what is left: 0.5 + 0.5 * 0.5 = 0.75.
    EXPECT_TRUE(near(shade_at(false, along), QColor::fromRgbF(0.5f, 0, 0), 3));
    EXPECT_TRUE(near(shade_at(false, crossing), QColor::fromRgbF(0.75f, 0, 0), 3))
        << "the plain stroke shows its overlap";
    EXPECT_TRUE(near(shade_at(true, along), QColor::fromRgbF(0.5f, 0, 0), 3));
    EXPECT_TRUE(near(shade_at(true, crossing), QColor::fromRgbF(0.5f, 0, 0), 3));
    // Two such strokes over each other: each covers once, the second over the first.
    const auto covering_stroke = [&pts] {
        // Each stroke gets an item and a material of its own. The caller takes the node over and
        // adds it to a parent.
        auto* line = new Node2D();
        line->material = std::make_shared<Material>();
        line->material->cover_once = true;
        QObject::connect(line, &CanvasItem::draw, line, [line, &pts] {
            Stroke st;
            st.width = 8;
            line->draw_stroke(pts, Color(1, 0, 0, 0.5f), st);
        });
        return line;
    };
    Node2D root;
    for (int i = 0; i < 2; ++i)
        root.add_child(covering_stroke());
    const QImage twice = engine.render_to_image(&root, QSize(60, 60), Color(0, 0, 0, 1));
    ASSERT_FALSE(twice.isNull());
    // Two layers of one half give 0.75 at the crossing. It would be 0.5 if the first stroke's
    // coverage also blocked the second, and about 0.94 if both doubled up on themselves.
    EXPECT_TRUE(near(twice.pixelColor(crossing), QColor::fromRgbF(0.75f, 0, 0), 3));

    // Clipped by its control, the first such stroke of a frame stays inside the clip.
    Node2D boxed;
    auto* clip = new Control();
    clip->clip_contents = true;
    // The clip ends at x = 30, so it cuts the first segment in two: (20, 20) is on the part that
    // stays, (40, 40) on the part that must vanish.
    clip->set_size(QSizeF(30, 60));
    boxed.add_child(clip);
    clip->add_child(covering_stroke());
    const QImage clipped = engine.render_to_image(&boxed, QSize(60, 60), Color(0, 0, 0, 1));
    ASSERT_FALSE(clipped.isNull());
    EXPECT_TRUE(near(clipped.pixelColor(along), QColor::fromRgbF(0.5f, 0, 0), 3));
    EXPECT_TRUE(near(clipped.pixelColor(40, 40), Qt::black, 3)) << "outside the clip";
}

TEST_F(RenderTest, ShaderMaterialShadesWithItsUniforms) {
    ColorRect rect(Color(1, 1, 1, 1));
    // The material is made empty and the shader text is set on it afterwards; the uniform is then
    // given by the name it has in that text.
    rect.material = std::make_shared<Material>();
    rect.material->shader =
        "uniform vec4 tint;\n"
        "vec4 shade(vec2 uv, vec4 color) { return color * tint; }";
    rect.material->set_shader_parameter("tint", QVariant::fromValue(Color(0, 1, 0, 1)));
    const QImage img = engine.render_to_image(&rect, QSize(8, 8), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    // White times the tint (0, 1, 0) is green, so a tint that never reached the shader cannot pass
    // as one that did.
    EXPECT_TRUE(near(img.pixelColor(4, 4), Qt::green));
}

// Runs the real window and event loop, so it builds its own engine with a main scene and does not
// use the fixture. The scene is registered first, since the engine is given nothing but its name.
TEST(GameWindow, OpensDrawsFramesAndClosesCleanly) {
    SceneTree::register_scene("scenes/Test", [] {
        auto* c = new ColorRect(Color::rgb(0x5EC4D8), "Test");
        c->set_anchors_preset(LayoutPreset::FullRect);
        return c;
    });
    Engine::Options opts;
    opts.main_scene = "scenes/Test";
    opts.vsync = false;
    Engine engine(opts);
    engine.start();
    int frames = 0;
    QImage shot;
    QObject::connect(&engine, &Engine::frame_drawn, [&] {
        // Equality, not "at least", so the picture is taken and the window closed once even if
        // more frames arrive before the loop ends. The captured locals stay alive until exec
        // returns.
        if (++frames == 5) {
            shot = engine.capture_window();
            engine.window()->close();
        }
    });
    // A guard so a broken loop cannot hang the suite; the test does not time anything.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    // Closing the window ends the loop with 0. The guard ends it with 2, so a run that never
    // reached its fifth frame fails here.
    EXPECT_EQ(engine.exec(), 0);
    EXPECT_GE(frames, 5);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(
        near(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0x5E, 0xC4, 0xD8)));
    EXPECT_EQ(engine.tree().current_scene()->name(), "Test");
    EXPECT_GT(engine.draw_calls(), 0);
}

namespace {

// A light's picture: full white out to half the radius, then fading to clear at the edge. The flat
// middle lets tests read the light's full strength a little off its centre without working out the
// falloff.
QImage radial_light(int size) {
    Gradient g;
    g.stops = {{0.0f, Color(1, 1, 1, 1)}, {0.5f, Color(1, 1, 1, 1)}, {1.0f, Color(1, 1, 1, 0)}};
    return g.radial_image(size);
}

// Messages of one kind logged while it lives.
class LogCapture {
  public:
    // The kind is set and the list emptied before the handler goes in, so the first message caught
    // already meets the new state. Two of these alive at once would share that state and the later
    // one would clear the earlier one's lines.
    explicit LogCapture(QtMsgType type) {
        _type = type;
        _lines().clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and works
        // through static members. While it is installed, messages of other kinds are dropped and
        // not passed on to the old handler.
        _old = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
            if (t == _type) _lines() << m;
        });
    }
    // Puts back the handler found at construction, so objects of this class must be destroyed in
    // the reverse order of their making.
    ~LogCapture() { qInstallMessageHandler(_old); }
    static QStringList& _lines() {
        static QStringList l;
        return l;
    }
    QStringList lines() const { return _lines(); }

  private:
    static inline QtMsgType _type = QtDebugMsg;
    QtMessageHandler _old;
};

}  // namespace

// The two grey halves differ in the ignore flag alone, and the light sits on the line between
// them. Pixels at the same distance above and below its centre therefore show what the flag does.
TEST_F(RenderTest, LightsKeepTheirStrengthUnderANightMultiplyAndSkipItemsThatIgnoreThem) {
    Node2D root;
    auto* night = new CanvasModulate();
    night->set_color(Color(0.2f, 0.2f, 0.2f, 1));
    root.add_child(night);
    auto* ground = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    root.add_child(ground);
    ground->set_size(QSizeF(100, 50));
    auto* aside = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    aside->ignore_lights = true;
    root.add_child(aside);
    aside->set_position(QPointF(0, 50));
    aside->set_size(QSizeF(100, 50));
    auto* light = new PointLight2D();
    light->texture = Texture::from_image(radial_light(64));
    // The 64 pixel picture becomes 128 wide, a radius of 64 with full strength out to 32. The
    // pixels read at a distance of 10 are in the flat middle; (2, 2) is about 68 away and gets
    // nothing.
    light->texture_scale = 2.0;
    light->set_color(Color(1, 0.5f, 0.25f, 1));
    light->set_position(QPointF(50, 50));
    root.add_child(light);
    const QImage img = engine.render_to_image(&root, QSize(100, 100), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    // Lit: the ground's own colour times the light, over what the night leaves.
    const QColor lit = img.pixelColor(50, 40);
    // Light is added to the night before the ground's colour multiplies: 0.5 * (0.2 + 1.0) = 0.6.
    // If the night dimmed the light too, this would be 0.2.
    EXPECT_NEAR(lit.redF(), 0.5 * (0.2 + 1.0), 0.03);
    EXPECT_NEAR(lit.greenF(), 0.5 * (0.2 + 0.5), 0.03);
    EXPECT_NEAR(lit.blueF(), 0.5 * (0.2 + 0.25), 0.03);
    EXPECT_NEAR(img.pixelColor(2, 2).redF(), 0.1, 0.02) << "out of the light's reach";
    EXPECT_NEAR(img.pixelColor(50, 60).redF(), 0.1, 0.02) << "this one ignores lights";
}

// A layer whose items cover everything under it is lit in one pass after its items: the
// picture must be the one that lighting each item gives, for translucent, additive and unlit
// items and lights that raise colours above what the layer's tint leaves. A tint that lets
// what is under the layer show through cannot be lit that way.
TEST_F(RenderTest, ACoveredLayerLitInOnePassShowsWhatLightingEachItemShows) {
    // One layer tint and one light for the same set of items. The last two members have defaults,
    // so a case names a place and a scale only where they matter.
    struct Case {
        const char* name;
        Color tint, light;
        double energy;
        // Whether the single pass may be used. Among the cases below it is false just for the tint
        // whose alpha is under 1.
        bool one_pass;
        QPointF at = QPointF(45, 50);
        double scale = 1.5;
    };
    const Case cases[] = {
        {"night, warm light", Color(0.25f, 0.3f, 0.55f, 1), Color(1, 0.6f, 0.3f, 1), 1.2, true},
        {"day, the light at nothing", Color(1, 1, 1, 1), Color(1, 1, 1, 1), 0.0, true},
        {"dusk, light above 1", Color(0.7f, 0.6f, 0.5f, 1), Color(1, 0.7f, 0.5f, 1), 0.6, true},
        {"translucent tint", Color(0.4f, 0.4f, 0.4f, 0.8f), Color(0.5f, 0.5f, 1, 1), 0.8, false},
        // Items that reach past the light's edge: dark beyond it, lit within.
        {"night, a small light off to one side", Color(0.25f, 0.3f, 0.55f, 1),
         Color(1, 0.6f, 0.3f, 1), 1.2, true, QPointF(30, 25), 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node2D root;
        auto* tint = new CanvasModulate();
        tint->set_color(c.tint);
        // Set for every case, the translucent one included, so the tint's alpha is what decides
        // there and not this flag.
        tint->covers_layer = true;
        root.add_child(tint);
        // The root takes the new item over, and the pointer comes back so that the caller can
        // still set its blend mode or its light flag. Items are drawn in the order added, and many
        // overlap, so the order of these calls is part of the expected picture.
        auto add = [&](const Color& colour, const QRectF& r) {
            auto* rect = new ColorRect(colour);
            root.add_child(rect);
            rect->set_position(r.topLeft());
            rect->set_size(r.size());
            return rect;
        };
        add(Color(0.6f, 0.5f, 0.4f, 1), QRectF(0, 0, 100, 100));
        add(Color(0.7f, 0.7f, 0.2f, 0.5f), QRectF(20, 10, 50, 40));
        add(Color(0.2f, 0.3f, 0.1f, 0.6f), QRectF(40, 30, 40, 30))->material =
            Material::blended(BlendMode::Add);
        add(Color(0.8f, 0.2f, 0.2f, 0.7f), QRectF(5, 45, 30, 40))->ignore_lights = true;
        ColorRect* glow = add(Color(0.1f, 0.4f, 0.2f, 0.5f), QRectF(50, 55, 40, 40));
        glow->material = Material::blended(BlendMode::Add);
        glow->ignore_lights = true;
        auto* light = new PointLight2D();
        light->texture = Texture::from_image(radial_light(64));
        light->texture_scale = c.scale;
        light->set_color(c.light);
        light->set_energy(c.energy);
        light->set_position(c.at);
        root.add_child(light);

        // The switch is static and so applies to every renderer. It is turned back right after the
        // one render that needs it and before any ASSERT, which could leave the test early and
        // pass the setting on to later tests.
        Renderer::set_light_per_item(true);
        const QImage each = engine.render_to_image(&root, QSize(100, 100), Color(0, 0, 1, 1));
        const int each_calls = engine.offscreen_draw_calls();
        Renderer::set_light_per_item(false);
        const QImage once = engine.render_to_image(&root, QSize(100, 100), Color(0, 0, 1, 1));
        ASSERT_FALSE(each.isNull());
        ASSERT_FALSE(once.isNull());
        // Lighting in one pass costs one draw more than lighting items as they are drawn. A light
        // with no energy still counts, while the translucent tint must fall back and give equal
        // counts.
        EXPECT_EQ(engine.offscreen_draw_calls(), each_calls + (c.one_pass ? 1 : 0));
        // Finds the largest difference in any channel over all 10,000 pixels and where it is, so a
        // failure reports one place to look at and not thousands of lines.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const QColor a = each.pixelColor(x, y), b = once.pixelColor(x, y);
                const int d =
                    std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        }
        // Only rounding: the pass multiplies colours already rounded to 8 bits.
        EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y();
    }
}

// The mirror covers the whole picture, so each pixel read afterwards has gone through the shader.
TEST_F(RenderTest, ScreenReadingShaderSamplesWhatWasDrawnBehindIt) {
    Node2D root;
    auto* left = new ColorRect(Color(1, 0, 0, 1));
    root.add_child(left);
    left->set_size(QSizeF(20, 20));
    auto* right = new ColorRect(Color(0, 0, 1, 1));
    root.add_child(right);
    right->set_position(QPointF(20, 0));
    right->set_size(QSizeF(20, 20));
    auto* mirror = new ColorRect(Color(1, 1, 1, 1));
    mirror->material = std::make_shared<Material>();
    mirror->material->reads_screen = true;
    mirror->material->shader =
        "uniform float amount;\n"
        "vec4 shade(vec2 uv, vec4 color) {\n"
        "    vec2 at = vec2(1.0 - screen_uv().x, screen_uv().y);\n"
        "    return vec4(screen_texture(at).rgb * amount, 1.0);\n"
        "}";
    // Halving the sampled colour tells the shader's output from the plain rectangles, which have
    // full red and full blue.
    mirror->material->set_shader_parameter("amount", 0.5);
    // Added last on purpose: the shader can sample only what has been drawn before it.
    root.add_child(mirror);
    mirror->set_size(QSizeF(40, 20));
    const QImage img = engine.render_to_image(&root, QSize(40, 20), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(near(img.pixelColor(5, 10), QColor::fromRgbF(0, 0, 0.5f), 3)) << "mirrored blue";
    EXPECT_TRUE(near(img.pixelColor(35, 10), QColor::fromRgbF(0.5f, 0, 0), 3)) << "mirrored red";
}

TEST_F(RenderTest, ABrokenShaderIsLoggedAndItsItemDrawnPlain) {
    ColorRect rect(Color(0, 1, 0, 1));
    rect.material = std::make_shared<Material>();
    // The parameter is called color, so the name in the return statement is undeclared and
    // compiling fails.
    rect.material->shader = "vec4 shade(vec2 uv, vec4 color) { return colour; }";
    // Must exist before the first render, when the shader is compiled and the message logged.
    LogCapture log(QtCriticalMsg);
    const QImage img = engine.render_to_image(&rect, QSize(8, 8), Color(0, 0, 0, 1));
    engine.render_to_image(&rect, QSize(8, 8), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(near(img.pixelColor(4, 4), Qt::green));
    ASSERT_EQ(log.lines().size(), 1) << "once, not every frame";
    EXPECT_TRUE(log.lines().front().contains("shader"));
    // The material keeps the failure's text, so code that shows or edits shaders can read it
    // without watching the log.
    EXPECT_FALSE(rect.material->error.isEmpty());
}

TEST_F(RenderTest, UnchangedItemsUploadNothingAndOnlyItemsInViewAreDrawn) {
    Node2D root;
    std::vector<ColorRect*> rects;
    for (int i = 0; i < 10; ++i) {
        auto* r = new ColorRect(Color(0.1f * float(i), 0.5f, 0.5f, 1));
        root.add_child(r);
        // Ten items edge to edge fill the 100 pixel picture exactly, so all of them are in view
        // and none hides a gap.
        r->set_position(QPointF(i * 10, 0));
        r->set_size(QSizeF(10, 10));
        rects.push_back(r);
    }
    auto* far = new ColorRect(Color(1, 0, 0, 1));
    root.add_child(far);
    far->set_position(QPointF(5000, 0));
    far->set_size(QSizeF(10, 10));
    engine.render_to_image(&root, QSize(100, 10), Color(0, 0, 0, 1));
    // One pointer serves the whole test. The counts read through it are those of the latest
    // render, which is why they are checked straight after each call.
    const Renderer* r = engine.offscreen_renderer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->items_culled(), 1);
    EXPECT_EQ(r->items_drawn(), 10);
    EXPECT_EQ(r->draw_calls(), 1) << "one page, one material: one draw";

    engine.render_to_image(&root, QSize(100, 10), Color(0, 0, 0, 1));
    EXPECT_EQ(r->uploaded_bytes(), 0) << "nothing changed, nothing sent";
    // A moved item sends its transform only; a recoloured one its few vertices.
    rects[3]->set_position(QPointF(31, 0));
    engine.render_to_image(&root, QSize(100, 10), Color(0, 0, 0, 1));
    EXPECT_GT(r->uploaded_bytes(), 0);
    // The limit is 12,288 bytes. It is an upper bound, and the check before it makes sure that the
    // move was sent at all.
    EXPECT_LE(r->uploaded_bytes(), 256 * 12 * 4) << "one row of the item table";
    rects[5]->set_color(Color(0, 1, 0, 1));
    const QImage img = engine.render_to_image(&root, QSize(100, 10), Color(0, 0, 0, 1));
    EXPECT_LE(r->uploaded_bytes(), 1024);
    // Pixel 55 belongs to the item at 50 to 59, so the new colour really arrived and the small
    // upload was not a change left out.
    EXPECT_TRUE(near(img.pixelColor(55, 5), Qt::green));
}

// A layer that looks the same as in the last frame is drawn once into a texture and then put
// on whole: the picture must stay what direct drawing gives, and a change must show at once.
// A change after a rest is kept again at once; one that follows another is drawn directly.
TEST_F(RenderTest, AnUnchangedLayerIsKeptAndAChangedOneDrawnAnew) {
    Node2D root;
    auto* base = new ColorRect(Color(0.2f, 0.4f, 0.6f, 1));
    base->set_size(QSizeF(40, 20));
    root.add_child(base);
    auto* glass = new ColorRect(Color(1, 0.5f, 0, 0.3f));
    glass->set_position(QPointF(10, 5));
    glass->set_size(QSizeF(20, 10));
    root.add_child(glass);
    const QSize size(48, 24);
    const QImage direct = engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    ASSERT_FALSE(direct.isNull());
    const Renderer* r = engine.offscreen_renderer();
    // The count for drawing the items one by one, taken before the layer is kept. The later checks
    // are all measured against it.
    const int direct_draws = r->draw_calls();
    engine.render_to_image(&root, size, Color(0, 0, 0, 1));  // drawn into its texture
    const QImage kept = engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    EXPECT_EQ(r->draw_calls(), 1) << "put on whole";
    // One point on the base alone, one where the glass lies over it, and one outside both at (45,
    // 22), where the background must still show through the kept layer.
    for (const QPoint p : {QPoint(2, 2), QPoint(15, 10), QPoint(45, 22)})
        EXPECT_TRUE(near(kept.pixelColor(p), direct.pixelColor(p), 1)) << p.x() << "," << p.y();

    glass->set_color(Color(0, 1, 0, 1));
    const QImage changed = engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    // This change follows frames that were alike, so the layer is drawn into its texture and kept:
    // the direct draws plus one to put it on.
    EXPECT_EQ(r->draw_calls(), direct_draws + 1) << "drawn into its texture and put on";
    EXPECT_TRUE(near(changed.pixelColor(15, 10), Qt::green));
    EXPECT_TRUE(near(changed.pixelColor(2, 2), direct.pixelColor(2, 2), 1));
    glass->set_color(Color(0, 0, 1, 1));
    const QImage busy = engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    // A second change in a row is drawn without the texture, so the extra draw is gone; an item
    // changing all the time does not pay for a copy that is never reused.
    EXPECT_EQ(r->draw_calls(), direct_draws);
    EXPECT_TRUE(near(busy.pixelColor(15, 10), Qt::blue));
    glass->set_color(Color(1, 1, 0, 1));
    const QImage busier = engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    EXPECT_EQ(r->draw_calls(), direct_draws);
    EXPECT_TRUE(near(busier.pixelColor(15, 10), Qt::yellow));

    // A shader that reads the clock changes every frame: never kept.
    auto m = std::make_shared<Material>();
    m->shader = "vec4 shade(vec2 uv, vec4 color) { return color * (0.5 + 0.5 * sin(u_time)); }";
    base->material = m;
    for (int i = 0; i < 3; ++i)
        engine.render_to_image(&root, size, Color(0, 0, 0, 1));
    // Two draws, as the base now has a material of its own and cannot share a draw with the glass.
    // Had the layer been kept, the third render would have put it on in one.
    EXPECT_EQ(r->draw_calls(), 2);
}

TEST_F(RenderTest, PackedSpritesShareAPageAndDrawInOneCall) {
    const QString dir = QDir::tempPath() + "/tavu_sprites";
    QDir().mkpath(dir);
    for (const auto& [name, colour] :
         {std::pair{"red", Qt::red}, std::pair{"blue", Qt::blue}, std::pair{"green", Qt::green}}) {
        // The test writes its own pictures, each a single colour, so any trace of a neighbour on
        // the shared page would show.
        QImage img(16, 16, QImage::Format_RGBA8888);
        img.fill(colour);
        img.save(dir + "/" + name + ".png");
    }
    const TextureRef red = Images::load_packed(dir + "/red.png");
    const TextureRef blue = Images::load_packed(dir + "/blue.png");
    const TextureRef own = Images::load(dir + "/green.png");
    ASSERT_TRUE(red && blue && own);
    EXPECT_EQ(red->page(), blue->page());
    EXPECT_GT(red->page()->mip_levels(), 0);
    EXPECT_EQ(own->uv(), QRectF(0, 0, 1, 1)) << "a page of its own keeps its coordinates";
    Node2D root;
    int x = 8;
    // Red, blue, red: with a page for each picture the change of texture would split the draws,
    // while on a shared page the order does not matter.
    for (const TextureRef& t : {red, blue, red}) {
        auto* s = new Sprite2D();
        s->set_texture(t);
        s->set_position(QPointF(x, 8));
        root.add_child(s);
        x += 16;
    }
    const QImage img = engine.render_to_image(&root, QSize(48, 16), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(engine.offscreen_draw_calls(), 1);
    EXPECT_TRUE(near(img.pixelColor(8, 8), Qt::red));
    EXPECT_TRUE(near(img.pixelColor(24, 8), Qt::blue));
    // The last sprite is centred on x = 40 and covers 32 to 47, so this is its bottom right
    // corner, where sampling past the picture's edge would show first.
    EXPECT_TRUE(near(img.pixelColor(47, 15), Qt::red)) << "extruded edges: no bleed";
}

namespace {

// 16 x 16, red on the left half and clear on the right.
bool save_half_red(const QString& path) {
    // The clear half gives tests a place where the background must show and where the alpha read
    // back must be 0, so a wrongly read picture cannot pass as a plain red one.
    QImage half(16, 16, QImage::Format_RGBA8888);
    half.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x)
            half.setPixelColor(x, y, Qt::red);
    }
    return half.save(path);
}

} // namespace

TEST_F(RenderTest, AFilePictureLetsGoOfItsPixelsOnTheGpuAndReadsThemAgainWhenAskedElsewhere) {
    const QString dir = QDir::tempPath() + "/tavu_reread";
    QDir().mkpath(dir);
    ASSERT_TRUE(save_half_red(dir + "/half.png"));
    const TextureRef pic = Images::load(dir + "/half.png");
    ASSERT_TRUE(pic);
    Node2D root;
    auto* s = new Sprite2D();
    s->set_texture(pic);
    s->set_position(QPointF(8, 8));
    root.add_child(s);
    // The first render sends the picture to the GPU, after which the page may drop its copy,
    // because the file can supply the pixels again.
    const QImage first = engine.render_to_image(&root, QSize(16, 16), Color(0, 0, 0, 1));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(near(first.pixelColor(4, 8), Qt::red));
    EXPECT_FALSE(pic->page()->holds_image()) << "the GPU has it; no copy is kept";
    // A renderer of its own context has none of the first one's textures.
    Engine other{Engine::Options{}};
    // Needs the pixels a second time, though the page has let go of them, so they have to come
    // from the file; it must still be there at this point.
    const QImage again = other.render_to_image(&root, QSize(16, 16), Color(0, 0, 0, 1));
    ASSERT_FALSE(again.isNull());
    EXPECT_TRUE(near(again.pixelColor(4, 8), Qt::red));
    EXPECT_TRUE(near(again.pixelColor(12, 8), Qt::black));
    // Positions are in the picture's own pixels. Both halves are asked, so an answer that is
    // always opaque or always clear would fail.
    EXPECT_EQ(pic->alpha_at(QPointF(4, 8)), 1.0);
    EXPECT_EQ(pic->alpha_at(QPointF(12, 8)), 0.0);
    // Written to, the page no longer matches its file and keeps what it holds.
    pic->page()->image_for_write(QRect(15, 15, 1, 1)).setPixelColor(15, 15, Qt::blue);
    EXPECT_FALSE(pic->page()->rereadable());
    // The old red is still there next to the new blue, so writing one pixel brought back the rest
    // of the picture and did not start from an empty page.
    EXPECT_EQ(pic->page()->image().pixelColor(4, 8), QColor(Qt::red));
    EXPECT_EQ(pic->page()->image().pixelColor(15, 15), QColor(Qt::blue));
}

TEST_F(RenderTest, APictureWhoseFileBreaksPastItsHeaderDrawsClearAtItsSize) {
    const QString dir = QDir::tempPath() + "/tavu_broken";
    QDir().mkpath(dir);
    // Noise, so the pixel data is most of the file and a cut in the middle falls inside it.
    QImage full(24, 12, QImage::Format_RGBA8888);
    // Every pixel has alpha 255, so a clear result later on comes from the failed read and not
    // from the picture itself.
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 24; ++x)
            full.setPixel(x, y, qRgba((x * 97 + y * 31) % 256, (x * y * 13) % 256, (x ^ y) * 9, 255));
    }
    ASSERT_TRUE(full.save(dir + "/cut.png"));
    QFile f(dir + "/cut.png");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));  // the size is known, the pixels are not
    f.close();
    // The three ways of loading go through one signature, so the loop puts the same checks to each
    // and the trace names the one that failed.
    const std::pair<const char*, TextureRef (*)(const QString&)> loaders[] = {
        {"own page", [](const QString& path) { return Images::load(path); }},
        {"sprite page", [](const QString& path) { return Images::load_packed(path); }},
        {"read when drawn", &Images::load_when_drawn}};
    for (const auto& [how, load] : loaders) {
        SCOPED_TRACE(how);
        const TextureRef pic = load(dir + "/cut.png");
        // A loader still returns a texture here: the header gives the size, and layouts that
        // depend on it stay right although nothing can be drawn.
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->size(), QSizeF(24, 12));
        Node2D root;
        auto* s = new Sprite2D();
        s->set_texture(pic);
        s->set_position(QPointF(12, 6));
        root.add_child(s);
        // The blue background is what tells a clear picture from a black one; over black the two
        // would look the same.
        const QImage img = engine.render_to_image(&root, QSize(24, 12), Color(0, 0, 1, 1));
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(near(img.pixelColor(12, 6), Qt::blue)) << "a clear picture, not a black one";
        EXPECT_EQ(pic->alpha_at(QPointF(12, 6)), 0.0);
    }
}

TEST_F(RenderTest, SpritePagesHoldNoPixelsOnceDrawnAndReadThemAgainWhereAsked) {
    const QString dir = QDir::tempPath() + "/tavu_patched";
    QDir().mkpath(dir);
    ASSERT_TRUE(save_half_red(dir + "/half.png"));
    const TextureRef sprite = Images::load_packed(dir + "/half.png");
    const TextureRef later = Images::load_when_drawn(dir + "/half.png");
    ASSERT_TRUE(sprite && later);
    // Only this picture's own patch: the sprite page is shared with every test before this one.
    const auto held = [](const TextureRef& t) {
        const TexturePage& page = *t->page();
        qsizetype bytes = page.holds_image() ? page.image().sizeInBytes() : 0;
        const QSizeF size = page.size();
        const QRect mine = QRectF(t->uv().x() * size.width(), t->uv().y() * size.height(),
                                  t->uv().width() * size.width(), t->uv().height() * size.height())
                               .toAlignedRect();
        for (const TexturePage::Patch& p : page.patches()) {
            if (p.reader && p.area.intersects(mine)) bytes += p.pixels.sizeInBytes();
        }
        return bytes;
    };
    EXPECT_EQ(held(sprite), 0) << "nothing read before it is drawn";
    EXPECT_FALSE(later->page()->holds_image());
    Node2D root;
    for (const auto& [t, x] : {std::pair{sprite, 8}, std::pair{later, 24}}) {
        auto* s = new Sprite2D();
        s->set_texture(t);
        s->set_position(QPointF(x, 8));
        root.add_child(s);
    }
    // Runs the same checks twice. The second round shows that pixels already let go are read again
    // for another context and let go once more.
    for (Engine* e : {&engine, new Engine(Engine::Options{})}) {
        // The second renderer has a context of its own and none of the first one's textures.
        const QImage img = e->render_to_image(&root, QSize(32, 16), Color(0, 0, 0, 1));
        ASSERT_FALSE(img.isNull());
        // The sprites are centred on 8 and 24, so their red halves start at 0 and 16 and their
        // clear halves at 8 and 24.
        for (int x : {4, 20})
            EXPECT_TRUE(near(img.pixelColor(x, 8), Qt::red)) << x;
        for (int x : {12, 28})
            EXPECT_TRUE(near(img.pixelColor(x, 8), Qt::black)) << x;
        EXPECT_EQ(held(sprite), 0) << "let go once on the GPU";
        EXPECT_FALSE(later->page()->holds_image());
        // The first engine belongs to the fixture and must not be deleted here; the second was
        // made for this loop alone.
        if (e != &engine) delete e;
    }
    // A tap test reads the picture, not the whole page.
    EXPECT_EQ(sprite->alpha_at(QPointF(4, 8)), 1.0);
    EXPECT_EQ(sprite->alpha_at(QPointF(12, 8)), 0.0);
    EXPECT_FALSE(sprite->page()->holds_image());
}

TEST_F(RenderTest, ARegionGivenBackAndTakenAgainDrawsOnlyItsNewPicture) {
    // One page with room for a single picture, so the second takes the first one's place.
    Atlas atlas(Atlas::Options{32, 1, false, 0, 32 * 32 * 4});
    // The copy is made before either is filled. Filling one detaches it from the other, so the two
    // keep separate colours.
    QImage red(20, 20, QImage::Format_RGBA8888), blue = red;
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    Node2D root;
    auto* s = new Sprite2D();
    root.add_child(s);
    s->set_position(QPointF(10, 10));
    TextureRef first = atlas.add(red);
    s->set_texture(first);
    EXPECT_TRUE(near(engine.render_to_image(&root, QSize(20, 20), Color(0, 0, 0, 1))
                         .pixelColor(10, 10),
                     Qt::red));
    const QRectF was = first->uv();
    // The sprite and the local variable both hold the texture, and the place on the page is free
    // only when both have let go. The coordinates were copied before this, as they are needed for
    // the comparison.
    s->set_texture(nullptr);
    first.reset();
    const TextureRef second = atlas.add(blue);
    // Without the same place, the second picture would prove nothing about old pixels left behind,
    // so the test stops here.
    ASSERT_EQ(second->uv(), was) << "the fixture reuses the place";
    s->set_texture(second);
    EXPECT_TRUE(near(engine.render_to_image(&root, QSize(20, 20), Color(0, 0, 0, 1))
                         .pixelColor(10, 10),
                     Qt::blue));
    // The first picture's patch must be gone. Were it still listed, a renderer taking the page
    // anew could lay the red over the blue.
    EXPECT_EQ(atlas.page(0)->patches().size(), 2u) << "the white square and the new picture";
    EXPECT_EQ(atlas.page(0)->image().pixelColor(15, 15), QColor(Qt::blue));
}

TEST(GameWindow, DrawsOnlyFramesThatChangeWhileTheTreeKeepsStepping) {
    SceneTree::register_scene("scenes/Pacing", [] {
        auto* c = new ColorRect(Color(0.2f, 0.4f, 0.6f, 1), "Pacing");
        c->set_anchors_preset(LayoutPreset::FullRect);
        return c;
    });
    Engine::Options opts;
    opts.main_scene = "scenes/Pacing";
    opts.vsync = false;
    Engine engine(opts);
    engine.start();
    int swaps = 0, idle_swaps = 0, later_swaps = 0;
    std::uint64_t idle_steps = 0;
    QObject::connect(engine.window(), &QOpenGLWindow::frameSwapped, [&] { ++swaps; });
    // Forgets the frames drawn while the window opens, so the idle count covers the 600 ms from
    // here to the next timer.
    QTimer::singleShot(300, [&] { swaps = 0; });
    QTimer::singleShot(900, [&] {
        idle_swaps = swaps;
        // Counts steps since the engine began and not since the reset above, which is why the
        // limit below uses 0.9 seconds.
        idle_steps = engine.tree().frame_count();
        auto* rect = qobject_cast<ColorRect*>(engine.tree().current_scene());
        // The colour changes after both idle values have been read, so the frame it causes falls
        // into the later count.
        rect->set_color(Color(0.6f, 0.4f, 0.2f, 1));
    });
    QTimer::singleShot(1200, [&] {
        later_swaps = swaps - idle_swaps;
        engine.window()->close();
    });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(engine.exec(), 0);
    EXPECT_EQ(idle_swaps, 0) << "an unchanged picture is not drawn again";
    EXPECT_GE(idle_steps, 20u) << "while the tree still steps";
    // 0.9 s at 60 steps a second is 54, and a quarter more for timers that fire late gives 67.5.
    EXPECT_LE(double(idle_steps), 0.9 * 60 * 1.25) << "at most at the display's rate";
    EXPECT_EQ(later_swaps, 1) << "a change is drawn once";
}

namespace {
// Draws a corner of every page of the shared atlas, so a renderer has them all.
class AllPages : public Node2D {
  public:
    // Asks for the page count when drawn, so pages added after this node was made are included.
    void _draw() override {
        for (int i = 0; i < Atlas::shared().page_count(); ++i) {
            auto t = std::make_shared<Texture>(Atlas::shared().page(i), QRectF(0, 0, 0.001, 0.001),
                                               QSizeF(1, 1));
            // With alpha 0 nothing shows, but the draw still refers to the page, and that makes
            // the renderer upload it.
            draw_texture_rect(t, QRectF(0, 0, 1, 1), Color(1, 1, 1, 0));
        }
    }
};
}  // namespace

TEST_F(RenderTest, ANewGlyphUploadsItsOwnRectangleNotTheWholePage) {
    Label label("1");
    label.set_theme(theme);
    // Brings the shared pages to the GPU in the first render. Without it, a page this renderer had
    // not yet used would be sent whole in the second one and hide what the new glyphs cost.
    label.add_child(new AllPages());
    engine.render_to_image(&label, QSize(100, 40), Color(0, 0, 0, 1));
    label.set_text(QString::fromUtf8("\u00c5\u00e6\u0151"));  // glyphs no test drew before
    engine.tree().frame(0.016);
    engine.render_to_image(&label, QSize(100, 40), Color(0, 0, 0, 1));
    const Renderer* r = engine.offscreen_renderer();
    EXPECT_GT(r->uploaded_bytes(), 0);
    // The limit is 65,536 bytes, far above three small glyphs and far below a whole page.
    EXPECT_LT(r->uploaded_bytes(), 64 * 1024) << "a 1024 x 1024 page is 4 MB";
}

namespace {

// A screen-filling green control with a render target under it whose red panel covers the
// left half of the target's own rectangle.
struct TargetScene {
    Control* screen = nullptr;
    RenderTarget* target = nullptr;
    ColorRect* half = nullptr;

    // Puts just the screen into the tree. The target and its panel stay loose, so that each test
    // decides when they enter; until they are added to a parent, nothing else frees them.
    explicit TargetScene(SceneTree& tree) {
        screen = new ColorRect(Color(0, 1, 0, 1), "Screen");
        screen->set_anchors_preset(LayoutPreset::FullRect);
        tree.root()->add_child(screen);
        target = new RenderTarget(QSize(120, 80));
        target->clear_color = Color(0, 0, 1, 1);
        half = new ColorRect(Color(1, 0, 0, 1), "Half");
        // The right edge is at half the parent's width and the bottom at its full height: in a 120
        // x 80 target the panel covers x from 0 to 59.
        half->anchor[2] = 0.5;
        half->anchor[3] = 1.0;
    }
};

}  // namespace

TEST_F(RenderTest, ARenderTargetDrawsItsSubtreeIntoItsPictureAndNeverOntoTheScreen) {
    EXPECT_TRUE(Engine::can_render()) << "a display and OpenGL";
    TargetScene s(engine.tree());
    int finished = 0;
    QObject::connect(s.target, &RenderTarget::finished, [&] { ++finished; });
    s.target->add_child(s.half);
    s.screen->add_child(s.target);
    EXPECT_EQ(finished, 0) << "the picture waits for a frame that laid the subtree out";

    // One step lays the subtree out, renders it and reports it, so the signal has come by the time
    // this returns.
    engine.tree().frame(1.0 / 60);
    EXPECT_EQ(finished, 1);
    const QImage pic = s.target->image();
    ASSERT_FALSE(pic.isNull()) << "no OpenGL context";
    EXPECT_EQ(pic.size(), QSize(120, 80));
    // Pixel 30 is inside the panel if it is anchored to the target's 120 pixels, and 90 is outside
    // it, where the target's own clear colour shows.
    EXPECT_TRUE(near(pic.pixelColor(30, 40), Qt::red)) << "anchored in the target's rectangle";
    EXPECT_TRUE(near(pic.pixelColor(90, 40), Qt::blue));
    EXPECT_EQ(pic.pixelColor(90, 40).alpha(), 255);

    const QImage screen = engine.render_screen_to_image(Color(0, 0, 0, 1));
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(near(screen.pixelColor(30, 40), Qt::green)) << "the subtree stays off the screen";
    // The panel would lie at this point if it took part in the screen's layout, so the hit must go
    // to the control behind it.
    EXPECT_EQ(engine.tree().root()->gui_control_at(QPointF(30, 40)), s.screen)
        << "and takes no pointer";

    engine.tree().frame(1.0 / 60);
    EXPECT_EQ(finished, 1) << "rendered once";
}

TEST_F(RenderTest, ARenderTargetThatLeavesTheTreeFirstFinishesWithoutAPictureAtTheNextFrame) {
    TargetScene s(engine.tree());
    int finished = 0;
    QObject::connect(s.target, &RenderTarget::finished, [&] { ++finished; });
    s.target->add_child(s.half);
    s.screen->add_child(s.target);
    // Taken out before any frame has run, so there was never a chance to render.
    s.screen->remove_child(s.target);
    EXPECT_EQ(finished, 0) << "never from inside the removal";
    engine.tree().frame(1.0 / 60);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(s.target->image().isNull());
    // Out of the tree it has no parent to free it, so the test does so, and its panel goes with
    // it.
    delete s.target;

    // Freed with its parent before the next frame: nothing is left to call.
    TargetScene t(engine.tree());
    t.target->add_child(t.half);
    t.screen->add_child(t.target);
    // Frees the target and the panel along with the screen. There is no value to check afterwards:
    // the frame that follows must simply not reach the freed target.
    delete t.screen;
    engine.tree().frame(1.0 / 60);
}

// Has its own engine and suite because the fixture's engine is made with default options, under
// which rendering is possible.
TEST(RenderTargetHeadless, AToolRunCannotRender) {
    Engine::Options opts;
    opts.tool_mode = true;
    Engine engine(opts);
    EXPECT_FALSE(Engine::can_render());
    auto* target = new RenderTarget(QSize(10, 10));
    engine.tree().root()->add_child(target);
    engine.tree().frame(1.0 / 60);
    // The target still finishes, with a null picture, so code waiting for it gets an answer in a
    // run that cannot draw.
    EXPECT_TRUE(target->is_finished());
    EXPECT_TRUE(target->image().isNull());
}
