/*
 * Checks colours, style boxes and themes by their visible results: a box is drawn into a DrawList
 * and its vertices examined, and a theme is queried through a control in a small SceneTree. A
 * control's lookup involves its variation, its nearest themed ancestor and, last, the default
 * theme, so the lookup test walks one label through changes at each of these levels. That default
 * is shared by the whole process and is put back after use. The saving tests write to temporary
 * folders, and the tool test runs the theme program as a separate process pointed at such a
 * folder.
 */
#include "engine/controls.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "ui/kit/chunky_box.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/theme_builder.hpp"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using namespace tavu;

namespace {

// All four channels must agree within 1e-4, alpha included, so layers of one hue are told apart by
// strength.
bool has_vertex_colour(const DrawList& dl, const Color& c) {
    for (const Vertex& v : dl.vertices()) {
        if (std::abs(v.c.r - c.r) < 1e-4f && std::abs(v.c.g - c.g) < 1e-4f &&
            std::abs(v.c.b - c.b) < 1e-4f && std::abs(v.c.a - c.a) < 1e-4f) {
            return true;
        }
    }
    return false;
}

void expect_near(const Color& a, const Color& b) {
    EXPECT_NEAR(a.r, b.r, 1e-6);
    EXPECT_NEAR(a.g, b.g, 1e-6);
    EXPECT_NEAR(a.b, b.b, 1e-6);
    EXPECT_NEAR(a.a, b.a, 1e-6);
}

// Asks a live button rather than the theme's tables, so the answer includes the fallback from a
// variation to its base type. The tree is gone on return, but the result is a shared pointer that
// keeps the box alive.
StyleBoxRef box_of(const ThemeRef& t, const QString& variation, const QString& state) {
    SceneTree tree;
    auto* b = new Button();
    b->set_theme(t);
    b->set_theme_type_variation(variation);
    tree.root()->add_child(b);
    return b->get_theme_stylebox(state);
}

}  // namespace

TEST(Pal, UnknownTonesFallBackToPrimary) {
    for (const char* word : {"", "Primary", "teal"}) {
        EXPECT_EQ(Pal::face(word), Pal::PRIMARY) << word;
        EXPECT_EQ(Pal::edge(word), Pal::PRIMARY_DARK) << word;
    }
    EXPECT_EQ(Pal::face("danger"), Pal::ERROR);
    EXPECT_EQ(Pal::edge("sky"), Color::rgb(0x2677B8));
    EXPECT_EQ(Pal::tone_variation("neutral"), "Button");
    EXPECT_EQ(Pal::tone_variation("purple"), "PurpleButton");
}

TEST(Pal, ColourArithmetic) {
    const Color c(0.5f, 0.2f, 1.0f, 0.4f);
    // Darkening scales the colour channels towards 0 (0.2 becomes 0.1) and lightening moves them
    // towards 1 (0.2 + 0.8 * 0.5 = 0.6); both leave alpha at 0.4. Mixing blends alpha as well:
    // halfway from 0.4 to 1 is 0.7.
    expect_near(Pal::darkened(c, 0.5), Color(0.25f, 0.1f, 0.5f, 0.4f));
    expect_near(Pal::lightened(c, 0.5), Color(0.75f, 0.6f, 1.0f, 0.4f));
    expect_near(Pal::mixed(c, Color(1, 1, 1, 1), 0.5), Color(0.75f, 0.6f, 1.0f, 0.7f));
}

TEST(ChunkyBox, MakeSetsMarginsForRestingAndPressedLooks) {
    struct Case {
        int depth, sink;
        double top, bottom;
    };
    // Top and bottom add up to 26 in each row, so a sunk box moves its content without asking for
    // a different height. With a padding of 10 the top is 10 + sink and the bottom 16 - sink: sink
    // 4 gives 14 and 12. Depths 6 and 5 both give 16 at sink 0.
    for (Case c : {Case{6, 0, 10, 16}, Case{2, 4, 14, 12}, Case{5, 0, 10, 16}}) {
        auto b = ChunkyBox::make(Pal::PRIMARY, Pal::PRIMARY_DARK, c.depth, c.sink, 22, 10);
        EXPECT_EQ(b->content_margin[SIDE_TOP], c.top) << c.depth << c.sink;
        EXPECT_EQ(b->content_margin[SIDE_BOTTOM], c.bottom) << c.depth << c.sink;
        EXPECT_EQ(b->content_margin[SIDE_LEFT], 22);
        EXPECT_EQ(b->radius, 999);
        EXPECT_DOUBLE_EQ(b->gloss, 0.22);
    }
}

TEST(ChunkyBox, DrawsGlossShadowAndFaceOnlyWhenTheyFit) {
    const Color shadow_col(0.1f, 0.06f, 0.02f, 0.18f), gloss_col(1, 1, 1, 0.22f);
    struct Case {
        double h;
        double gloss, shadow;
        bool face, gloss_drawn, shadow_drawn;
    };
    // Default depth and sink take 6 px off the face, so heights 20 and 21 leave faces of 14 and 15
    // px, on either side of the limit for gloss. At 6 px no face is left. The row with zero
    // strengths wants both layers left out altogether: even a fully transparent vertex of their
    // colour would count as found.
    const Case cases[] = {
        {64, 0.22, 0.18, true, true, true},
        {20, 0.22, 0.18, true, false, true},  // face 14 px tall: no gloss
        {21, 0.22, 0.18, true, true, true},
        {64, 0.0, 0.0, true, false, false},
        {6, 0.22, 0.18, false, false, true},  // no taller than sink + depth: slab only
    };
    for (const Case& c : cases) {
        auto b = ChunkyBox::make(Pal::PRIMARY, Pal::PRIMARY_DARK);
        b->gloss = c.gloss;
        b->shadow = c.shadow;
        DrawList dl;
        b->draw(dl, QRectF(0, 0, 120, c.h));
        EXPECT_EQ(has_vertex_colour(dl, Pal::PRIMARY), c.face) << c.h;
        EXPECT_EQ(has_vertex_colour(dl, gloss_col.with_alpha(float(c.gloss))), c.gloss_drawn)
            << c.h;
        EXPECT_EQ(has_vertex_colour(dl, shadow_col.with_alpha(float(c.shadow))), c.shadow_drawn)
            << c.h;
        EXPECT_TRUE(has_vertex_colour(dl, Pal::PRIMARY_DARK)) << "the slab is always drawn";
    }
}

TEST(ChunkyBox, KeepsItsLayersUntilAParameterChanges) {
    auto b = ChunkyBox::make(Pal::GOLD, Pal::GOLD_DARK);
    DrawList dl;
    for (int i = 0; i < 3; ++i)
        b->draw(dl, QRectF(0, 0, 100, 60));
    // Three draws at one rect share a single build. The field below is then written directly, with
    // no call that tells the box, so draw itself has to notice that the kept layers are out of
    // date.
    EXPECT_EQ(b->layer_builds(), 1);
    b->sink = 4;
    b->draw(dl, QRectF(0, 0, 100, 60));
    EXPECT_EQ(b->layer_builds(), 2);
}

TEST(StyleBoxFlat, KeptShapesFollowTheRectAndEveryParameter) {
    StyleBoxFlat box;
    box.set_corner_radius_all(12);
    box.set_border_width_all(2);
    box.shadow_size = 4;
    box.shadow_offset = QPointF(0, 3);
    auto drawn = [&](const QRectF& r) {
        DrawList dl;
        box.draw(dl, r);
        return dl;
    };
    const DrawList at_origin = drawn(QRectF(0, 0, 100, 40));
    ASSERT_FALSE(at_origin.vertices().empty());
    // Elsewhere it is the same shape moved, not a stale copy in the old place.
    const DrawList moved = drawn(QRectF(30.5, -7, 100, 40));
    ASSERT_EQ(moved.vertices().size(), at_origin.vertices().size());
    EXPECT_EQ(moved.indices(), at_origin.indices());
    for (size_t i = 0; i < moved.vertices().size(); ++i) {
        const Vertex &a = at_origin.vertices()[i], &b = moved.vertices()[i];
        ASSERT_NEAR(b.x, a.x + 30.5f, 1e-4f) << i;
        ASSERT_NEAR(b.y, a.y - 7.0f, 1e-4f) << i;
        ASSERT_EQ(b.c, a.c) << i;
    }
    // More sizes than the box keeps, round and round: each drawing covers its own rect.
    for (int round = 0; round < 2; ++round) {
        // 60 and 60.5 differ by half a pixel: reusing the shape of the first for the second would
        // put the right edge at 69 instead of 69.5.
        for (double w : {100.0, 60.0, 30.0, 200.0, 60.5}) {
            const QRectF b = drawn(QRectF(5, 5, w, 40)).bounds();
            EXPECT_NEAR(b.left(), 5 - 4, 1e-3) << w;  // the shadow reaches past the feather
            EXPECT_NEAR(b.right(), 5 + w + 4, 1e-3) << w;
        }
    }
    // A parameter written in place shows at once.
    box.bg_color = Color(0.2f, 0.9f, 0.1f, 1);
    EXPECT_TRUE(has_vertex_colour(drawn(QRectF(0, 0, 100, 40)), box.bg_color));
    box.shadow_offset = QPointF(0, 9);
    EXPECT_NEAR(drawn(QRectF(0, 0, 100, 40)).bounds().bottom(), 40 + 9 + 4, 1e-3);
    box.set_corner_radius_all(0);
    box.shadow_size = 0;
    box.anti_aliasing = false;
    // Without rounding, shadow or feather the geometry ends exactly on the rect, hence the exact
    // comparison. The 2 px border is still set, so this also shows that it stays inside the rect.
    EXPECT_EQ(drawn(QRectF(0, 0, 100, 40)).bounds(), QRectF(0, 0, 100, 40));
}

// One label is carried through the steps in order, and each step starts from what the one before
// left behind, so they can't be reordered. The lookup after each step gives the label a chance to
// remember an answer that the next change must overturn.
TEST(Theme, LookupsFollowEveryChangeAfterAFirstLookup) {
    // Without the restore at the end, later tests in this process would see the themes set here.
    // The checks below are EXPECTs, which carry on after a failure, so the restore is still
    // reached.
    const ThemeRef saved_default = DefaultTheme::get();
    auto themed = [](const Color& c) {
        auto t = std::make_shared<Theme>();
        t->set_color("font_color", "Label", c);
        return t;
    };
    const Color red(1, 0, 0), blue(0, 0, 1), green(0, 1, 0), orange(1, 0.5f, 0),
        grey(0.5f, 0.5f, 0.5f);
    const ThemeRef a = themed(red), b = themed(blue);
    SceneTree tree;
    auto* pa = new Control("A");
    pa->set_theme(a);
    auto* pb = new Control("B");
    pb->set_theme(b);
    tree.root()->add_child(pa);
    tree.root()->add_child(pb);
    DefaultTheme::set(themed(grey));
    auto* label = new Label();
    EXPECT_EQ(label->get_theme_color("font_color"), grey) << "outside any themed control";
    struct Step {
        const char* what;
        std::function<void()> change;
        Color want;
    };
    const std::vector<Step> steps = {
        {"added under a themed control", [&] { pa->add_child(label); }, red},
        {"moved to another", [&] { label->reparent(pb); }, blue},
        {"under a plain node in it",
         [&] {
             auto* plain = new Node2D("Plain");
             pa->add_child(plain);
             label->reparent(plain);
         },
         red},
        {"into a themed control inside it",
         [&] {
             // Inner hangs below the plain node inside pa, so the nearest theme (b, blue) must win
             // over a (red) further up.
             auto* inner = new Control("Inner");
             inner->set_theme(b);
             label->parent()->add_child(inner);
             label->reparent(inner);
         },
         blue},
        {"back out of it", [&] { label->reparent(label->parent()->parent()); }, red},
        {"the ancestor's theme replaced", [&] { pa->set_theme(b); }, blue},
        {"a value changed in place", [&] { b->set_color("font_color", "Label", green); }, green},
        {"a variation that the theme lacks yet", [&] { label->set_theme_type_variation("Warn"); },
         green},
        {"the variation added to the theme",
         [&] {
             b->set_type_variation("Warn", "Label");
             b->set_color("font_color", "Warn", orange);
         },
         orange},
        {"the variation dropped", [&] { label->set_theme_type_variation(""); }, green},
        {"no theme above, the default replaced",
         [&] {
             // The control pa has carried b since its theme was replaced; once cleared, no
             // ancestor of the label has a theme.
             pa->set_theme(nullptr);
             DefaultTheme::set(themed(blue));
         },
         blue},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(label->get_theme_color("font_color"), s.want) << s.what;
    }
    DefaultTheme::set(saved_default);
}

TEST(Theme, SavedThemeLoadsBackEqual) {
    const ThemeRef built = ThemeBuilder::build();
    ASSERT_TRUE(built->default_font) << "the packaged font files load";
    // Boxes of our own kind with every parameter away from its default must survive too.
    auto odd = ChunkyBox::make(Color(0.1f, 0.2f, 0.3f, 0.4f), Color::rgb(0x123456), 3, 1, 7, 5, 12);
    odd->outline = 4;
    odd->gloss = 0.5;
    odd->shadow = 0.25;
    odd->outline_dark = 0.3;
    built->set_stylebox("odd", "Button", odd);
    QTemporaryDir dir;
    // The ui folder does not exist yet in the fresh temporary folder, so save has to create it.
    const QString path = dir.filePath("ui/theme.json");
    ASSERT_EQ(built->save(path), Error::Ok);
    Error err = Error::Failed;
    const ThemeRef loaded = ThemeBuilder::load(path);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(Theme::load(path, &err));
    EXPECT_EQ(err, Error::Ok);
    EXPECT_TRUE(loaded->equals(*built));
    auto back = std::dynamic_pointer_cast<ChunkyBox>(loaded->type("Button").styleboxes["odd"]);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(*odd));
    EXPECT_EQ(back->radius, 12);
    EXPECT_EQ(back->content_margin[SIDE_BOTTOM], 10);
    // One font object stays shared by every variation that names it.
    EXPECT_EQ(loaded->type("TitleLabel").fonts["font"], loaded->type("BannerLabel").fonts["font"]);
    EXPECT_EQ(loaded->all_fonts().size(), 3u);
}

TEST(Theme, PackagedThemeIsTheOneTheBuilderMakes) {
    const ThemeRef packaged = ThemeBuilder::load();
    ASSERT_TRUE(packaged) << "ui/theme.json is missing; run build_theme";
    // Catches a change to the builder that was made without running the tool again, since load
    // without a path reads the packaged file.
    EXPECT_TRUE(packaged->equals(*ThemeBuilder::build()))
        << "ui/theme.json is stale; run build_theme";
}

TEST(Theme, ButtonVariationsLookAsTheirTonesSay) {
    const ThemeRef t = ThemeBuilder::build();
    for (const char* state : {"normal", "hover", "pressed", "disabled"}) {
        EXPECT_TRUE(box_of(t, "CloseButton", state)->equals(*box_of(t, "AccentButton", state)));
        EXPECT_TRUE(box_of(t, "NeutralButton", state)->equals(*box_of(t, "", state)));
    }
    auto neutral = std::dynamic_pointer_cast<ChunkyBox>(box_of(t, "", "normal"));
    ASSERT_TRUE(neutral);
    EXPECT_EQ(neutral->face, Pal::face("neutral"));
    auto disabled = std::dynamic_pointer_cast<ChunkyBox>(box_of(t, "PrimaryButton", "disabled"));
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->face, Pal::mixed(Pal::PRIMARY, Color::rgb(0xD9D2C5), 0.78));
    EXPECT_DOUBLE_EQ(disabled->gloss, 0.1);
    auto pressed = std::dynamic_pointer_cast<ChunkyBox>(box_of(t, "PrimaryButton", "pressed"));
    ASSERT_TRUE(pressed);
    // Sink 4 and depth 2 take up the same 6 px as a default box, so pressing lowers the face and
    // keeps its height.
    EXPECT_EQ(pressed->sink, 4);
    EXPECT_EQ(pressed->depth, 2);
    auto tab = std::dynamic_pointer_cast<ChunkyBox>(box_of(t, "TabButton", "pressed"));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->content_margin[SIDE_BOTTOM], 11);
    EXPECT_EQ(tab->shadow, 0.0);

    SceneTree tree;
    auto* b = new Button("x");
    b->set_theme(t);
    tree.root()->add_child(b);
    EXPECT_EQ(b->get_theme_color("font_color"), Pal::INK);
    b->set_theme_type_variation("PrimaryButton");
    EXPECT_EQ(b->get_theme_color("font_disabled_color"), Color::rgb(0xF4F0E8));
    EXPECT_EQ(b->get_theme_color("font_color"), Color::white());
    b->set_theme_type_variation("TabButton");
    EXPECT_EQ(b->get_theme_color("font_disabled_color"), Color::rgb(0x9A8F7E))
        << "a tab takes its disabled colour from the base push button";
    EXPECT_EQ(b->get_theme_font_size(), 22);
}

TEST(Theme, RuntimeFallbacksAttachOnceAndNeverHeadless) {
    const ThemeRef t = ThemeBuilder::build();
    ThemeBuilder::add_runtime_fallbacks(t);
    // The repeated call must add nothing, or each font would end up with two fallbacks and fail
    // the size check below.
    ThemeBuilder::add_runtime_fallbacks(t);
    ASSERT_TRUE(t->meta.contains(ThemeBuilder::FALLBACK_MARK));
    for (const FontRef& f : t->all_fonts()) {
        ASSERT_EQ(f->fallbacks.size(), 1u);
        EXPECT_TRUE(f->fallbacks[0]->families().contains("Noto Sans CJK SC"));
    }
    EXPECT_EQ(t->all_fonts()[0]->fallbacks[0], t->all_fonts()[1]->fallbacks[0]);

    Engine::Options tool;
    tool.tool_mode = true;
    // The fallback call takes just the theme, so it learns of tool mode from the engine that
    // exists at that moment. Hence this object comes after the first half, which needs fallbacks
    // to attach, and lives to the end of the test.
    Engine headless(tool);
    const ThemeRef h = ThemeBuilder::build();
    ThemeBuilder::add_runtime_fallbacks(h);
    EXPECT_FALSE(h->meta.contains(ThemeBuilder::FALLBACK_MARK));
    EXPECT_TRUE(h->default_font->fallbacks.empty());
}

TEST(ThemeTool, ReportsTheSaveAndFailsWithoutFonts) {
    struct Case {
        const char* what;
        bool fonts, writable;
        int exit;
        QString line;
    };
    const Case cases[] = {
        {"fonts present", true, true, 0, "theme saved: 0"},
        {"fonts missing", false, true, 1,
         "theme saved: " + QString::number(code(Error::MissingFont))},
        {"unwritable", true, false, 1, "theme saved: " + QString::number(code(Error::CantOpen))},
    };
    for (const Case& c : cases) {
        QTemporaryDir res;
        if (c.fonts) {
            QDir().mkpath(res.filePath("assets/fonts"));
            for (const char* f : {"Nunito-Bold.ttf", "Nunito-ExtraBold.ttf", "Nunito-Black.ttf"}) {
                QFile::copy(QString(TAVU_SOURCE_DIR) + "/assets/fonts/" + f,
                            res.filePath(QString("assets/fonts/") + f));
            }
        }
        // A name clash stops the folder from being made even for a user whom file permissions
        // would not stop.
        if (!c.writable) {
            QFile blocker(res.filePath("ui"));  // a file where the folder should go
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_RES_DIR", res.path());
        tool.setProcessEnvironment(env);
        tool.start(TAVU_BUILD_THEME, {});
        ASSERT_TRUE(tool.waitForFinished(30000)) << c.what;
        EXPECT_EQ(tool.exitCode(), c.exit) << c.what;
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), c.line) << c.what;
        // A failed run must leave no theme file behind, not even a partial one.
        EXPECT_EQ(QFile::exists(res.filePath("ui/theme.json")), c.exit == 0) << c.what;
    }
}
