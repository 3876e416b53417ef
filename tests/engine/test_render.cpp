#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "engine/window.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/theme_builder.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace tavu;

namespace {

QColor q(const Color& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

bool near(const QColor& a, const QColor& b, int tol = 3) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// First and last row of a column whose pixel is the given colour.
std::optional<std::pair<int, int>> rows_of(const QImage& img, int x, const QColor& c) {
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y) {
        if (near(img.pixelColor(x, y), c)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return std::nullopt;
    return std::pair{first, last};
}

class RenderTest : public ::testing::Test {
  protected:
    Engine engine{Engine::Options{}};
    ThemeRef theme = ThemeBuilder::build();
    static constexpr int W = 200, H = 72;

    QImage button(const QString& variation, const QString& text, bool pressed, bool disabled) {
        Button b(text);
        b.set_theme(theme);
        b.set_theme_type_variation(variation);
        b.toggle_mode = true;
        b.set_pressed(pressed);
        b.set_disabled(disabled);
        QImage img = engine.render_to_image(&b, QSize(W, H), Color::white());
        EXPECT_FALSE(img.isNull()) << "no OpenGL context";
        return img;
    }
    // The topmost row of white text inside the face.
    static int text_top(const QImage& img, int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 30; x < W - 30; ++x) {
                if (near(img.pixelColor(x, y), Qt::white, 2)) return y;
            }
        }
        return -1;
    }
};

}  // namespace

TEST_F(RenderTest, PressedToneButtonDrawsItsFaceFourPixelsLower) {
    const QImage up = button("PrimaryButton", "", false, false);
    const QImage down = button("PrimaryButton", "", true, false);
    const auto face_up = rows_of(up, W / 2, q(Pal::PRIMARY));
    const auto face_down = rows_of(down, W / 2, q(Pal::darkened(Pal::PRIMARY, 0.05)));
    ASSERT_TRUE(face_up && face_down);
    EXPECT_EQ(face_down->first - face_up->first, 4);
    EXPECT_EQ(face_down->second - face_up->second, 4);
    // The slab's bottom edge stays where it was, so only 2 px of it show under the face.
    const QColor border = q(Pal::darkened(Pal::PRIMARY_DARK, 0.18));
    const auto slab_up = rows_of(up, W / 2, border), slab_down = rows_of(down, W / 2, border);
    ASSERT_TRUE(slab_up && slab_down);
    EXPECT_EQ(slab_up->second, slab_down->second);
    EXPECT_EQ((slab_up->second - face_up->second) - (slab_down->second - face_down->second), 4)
        << "2 px of slab under the pressed face instead of 6";
}

TEST_F(RenderTest, PressedToneButtonsTextMovesDownWithTheFace) {
    const QImage up = button("PrimaryButton", "HH", false, false);
    const QImage down = button("PrimaryButton", "HH", true, false);
    const int a = text_top(up, 4, H - 8), b = text_top(down, 4, H - 4);
    ASSERT_GE(a, 0);
    EXPECT_EQ(b - a, 4);
}

TEST_F(RenderTest, DisabledPrimaryButtonHasItsMixedFaceWeakGlossAndLightText) {
    const QImage img = button("PrimaryButton", "HHH", false, true);
    const Color face = Pal::mixed(Pal::PRIMARY, Color::rgb(0xD9D2C5), 0.78);
    const int x = 12;  // left of the text
    const auto rows = rows_of(img, x, q(face));
    ASSERT_TRUE(rows) << "no pixel of the disabled face colour";
    // Gloss band: face top + 3.5 down to 0.42 of the face height, white at alpha 0.1.
    const int face_top = 2;
    EXPECT_TRUE(near(img.pixelColor(x, face_top + 8), q(face.lerp(Color::white(), 0.1f))));
    EXPECT_TRUE(near(img.pixelColor(x, 50), q(face)));
    bool text = false;
    for (int y = 0; y < H && !text; ++y) {
        for (int xx = 40; xx < W - 40 && !text; ++xx) {
            text = near(img.pixelColor(xx, y), QColor(0xF4, 0xF0, 0xE8), 2);
        }
    }
    EXPECT_TRUE(text) << "disabled text in F4F0E8";
}

TEST_F(RenderTest, BlendModesAndClipReachThePixels) {
    Node2D root;
    auto* base = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    auto* add = new ColorRect(Color(0.25f, 0.25f, 0.25f, 1));
    add->material = Material::blended(BlendMode::Add);
    auto* mul = new ColorRect(Color(0.5f, 0.5f, 0.5f, 1));
    mul->material = Material::blended(BlendMode::Multiply);
    auto* clip = new Control();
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
    EXPECT_TRUE(near(img.pixelColor(5, 5), QColor::fromRgbF(0.75f, 0.75f, 0.75f), 2));
    EXPECT_TRUE(near(img.pixelColor(15, 5), QColor::fromRgbF(0.5f, 0.5f, 0.5f), 2));
    EXPECT_TRUE(near(img.pixelColor(25, 5), QColor::fromRgbF(0.25f, 0.25f, 0.25f), 2));
    EXPECT_TRUE(near(img.pixelColor(5, 25), Qt::red));
    EXPECT_TRUE(near(img.pixelColor(15, 25), Qt::black)) << "clipped to its parent";
}

TEST_F(RenderTest, ShaderMaterialShadesWithItsUniforms) {
    ColorRect rect(Color(1, 1, 1, 1));
    rect.material = std::make_shared<Material>();
    rect.material->shader =
        "uniform vec4 tint;\n"
        "vec4 shade(vec2 uv, vec4 color) { return color * tint; }";
    rect.material->set_shader_parameter("tint", QVariant::fromValue(Color(0, 1, 0, 1)));
    const QImage img = engine.render_to_image(&rect, QSize(8, 8), Color(0, 0, 0, 1));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(near(img.pixelColor(4, 4), Qt::green));
}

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
        if (++frames == 5) {
            shot = engine.capture_window();
            engine.window()->close();
        }
    });
    // A guard so a broken loop cannot hang the suite; the test does not time anything.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(engine.exec(), 0);
    EXPECT_GE(frames, 5);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(
        near(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0x5E, 0xC4, 0xD8)));
    EXPECT_EQ(engine.tree().current_scene()->name(), "Test");
    EXPECT_GT(engine.draw_calls(), 0);
}
