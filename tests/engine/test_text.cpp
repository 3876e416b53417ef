/*
 * Exercises text from line breaking in a font, through labels laid out by a scene tree, to the
 * vertices, pixels and atlas pages that come out of it. Wrap widths and expected heights are
 * mostly derived from the font's own measurements, so the checks do not depend on the metrics of
 * one particular font. The tests with a scene tree change a label, run a frame, and then read its
 * lines, minimum size or draw list. The colour emoji test goes as far as rendered pixels and fails
 * when no image can be made.
 */
#include "engine/controls.hpp"
#include "engine/draw_list.hpp"
#include "engine/engine.hpp"
#include "engine/font.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

using namespace tavu;

namespace {

// The area covered by vertices of one colour.
QRectF bounds_of(const DrawList& dl, const Color& c) {
    // Starts as a null rectangle, which united() ignores, so the origin is not pulled into the
    // result. If no vertex has the colour, the null rectangle is returned and isEmpty() is true.
    QRectF r;
    for (const Vertex& v : dl.vertices()) {
        if (v.c != c) continue;
        // Each point gets a tiny extent because united() skips rectangles of zero width and
        // height. Left and top stay exact; right and bottom are 0.001 too large.
        r = r.united(QRectF(v.x, v.y, 0.001, 0.001));
    }
    return r;
}

const FontRef& font() {
    return Font::fallback_default();
}

}  // namespace

TEST(Text, WrapNeverSplitsAnEmojiOrAnAccentedLetter) {
    struct Case {
        QString cluster;
        const char* what;
    };
    for (const Case& k : {Case{QString::fromUtf8("👍🏽"), "emoji with a skin tone"},
                          Case{QString::fromUtf8("🇫🇮"), "flag"},
                          Case{QString::fromUtf8("e\u0301"), "letter and combining accent"}}) {
        // Seven clusters at a width that holds two, plus one unit of slack for rounding, need
        // about four lines, so several breaks fall between clusters.
        const QString text = k.cluster.repeated(7);
        const double w = font()->string_width(k.cluster.repeated(2), 24) + 1;
        const QStringList lines = font()->wrap(text, 24, w);
        EXPECT_GT(lines.size(), 2) << k.what;
        EXPECT_EQ(lines.join(""), text) << k.what;
        for (const QString& l : lines) {
            // An empty line would pass the next check, since it equals the cluster repeated zero
            // times.
            ASSERT_FALSE(l.isEmpty()) << k.what;
            // The integer division exposes a split cluster. For the accented letter, two UTF-16
            // units long, a line of three units gives 3 / 2 = 1, and one whole cluster does not
            // equal that line.
            EXPECT_EQ(l, k.cluster.repeated(int(l.size() / k.cluster.size()))) << k.what;
        }
    }
}

TEST(Text, WrapBreaksAtSpacesBeforeInsideWords) {
    const double w = font()->string_width("alpha beta", 20) + 1;
    // The space at the break belongs to neither line.
    EXPECT_EQ(font()->wrap("alpha beta gamma", 20, w), (QStringList{"alpha beta", "gamma"}));
    // The width has ample room for both words, so the newline alone causes this break.
    EXPECT_EQ(font()->wrap("one\ntwo", 20, 1000), (QStringList{"one", "two"}));
    // A single word wider than the line has no space to break at, so it must be cut inside, and
    // joining the pieces must give back every letter.
    const QStringList cut = font()->wrap("abcdefghijklmnop", 20, font()->string_width("abcd", 20));
    EXPECT_GT(cut.size(), 2);
    EXPECT_EQ(cut.join(""), "abcdefghijklmnop");
}

TEST(Text, WrapAskedAgainGivesWhatAFreshFontGives) {
    // One font asked in turn, as layout passes ask: the same text at widths it saw before,
    // more widths than it keeps, another size, another text.
    const FontRef f = Font::system({"DejaVu Sans", "sans"}, 400);
    const QString a = "Keeps the ground within two tiles dry when the tide comes in";
    const QString b = "Holds back flood water on its side";
    struct Ask {
        QString text;
        double size, width;
    };
    // The order matters: widths 1 and 210 come back after others have been asked, then size and
    // text change one at a time while the width stays 210. A result remembered under too few of
    // text, size and width would show up as a mismatch.
    const Ask asks[] = {{a, 16, 1},   {a, 16, 210}, {a, 16, 1},   {a, 16, 120}, {a, 16, 90},
                        {a, 16, 60},  {a, 16, 300}, {a, 16, 210}, {a, 24, 210}, {b, 16, 210},
                        {a, 16, 210}, {b, 24, 1},   {a, 24, 120}, {b, 16, 60}};
    QSet<int> counts;
    for (const Ask& k : asks) {
        const FontRef fresh = Font::system({"DejaVu Sans", "sans"}, 400);
        const QStringList want = fresh->wrap(k.text, k.size, k.width);
        EXPECT_EQ(f->wrap(k.text, k.size, k.width), want) << k.size << " " << k.width;
        counts.insert(int(want.size()));
    }
    // Without at least four different line counts, a wrong remembered answer could equal the right
    // one and go unnoticed.
    EXPECT_GT(counts.size(), 3) << "the widths should break the text differently";
}

TEST(Text, LabelKeepsAtMostItsLinesAndMarksTheCut) {
    SceneTree tree;
    auto* label = new Label("one two three four five six seven eight nine ten eleven twelve");
    label->set_autowrap(true);
    label->set_max_lines_visible(2);
    tree.root()->add_child(label);
    // The height of 10 is no limit on the lines; the minimum height checked below follows from the
    // two lines kept.
    label->set_size(QSizeF(120, 10));
    tree.frame(0.016);
    const QStringList lines = label->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    const double fs = label->get_theme_font_size();
    // The ellipsis counts towards the width, so the cut has to leave room for it within the 120.
    EXPECT_LE(label->get_theme_font()->string_width(lines.last(), fs), 120.0);
    const double lh = label->line_height();
    EXPECT_NEAR(label->get_combined_minimum_size().height(), 2 * lh, 1e-6);

    // Zero means no limit, so the whole text returns and the ellipsis goes.
    label->set_max_lines_visible(0);
    tree.frame(0.016);
    EXPECT_GT(label->lines().size(), 2);
    EXPECT_FALSE(label->lines().last().endsWith(QChar(0x2026)));
}

// A label keeps its last line breaks; whatever moves them must break the text anew.
TEST(Text, LabelLinesFollowEveryChangeThatMovesThem) {
    SceneTree tree;
    auto* label = new Label("alpha beta gamma delta epsilon zeta eta theta iota kappa");
    label->set_autowrap(true);
    tree.root()->add_child(label);
    const FontRef other = Font::system({"DejaVu Serif", "serif"}, 700);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other: the two-line limit is set while the larger size and the other
    // font still apply, and it still holds for the last text. Reordering them changes what each
    // one tests.
    const Step steps[] = {
        {"first layout", [&] { label->set_size(QSizeF(150, 10)); }},
        {"narrower", [&] { label->set_size(QSizeF(90, 10)); }},
        {"wider again", [&] { label->set_size(QSizeF(150, 10)); }},
        {"new text", [&] { label->set_text("one two three four five six seven eight"); }},
        {"larger font", [&] { label->add_theme_font_size_override("font_size", 30); }},
        {"other font", [&] { label->add_theme_font_override("font", other); }},
        {"at most two lines", [&] { label->set_max_lines_visible(2); }},
        {"unwrapped", [&] { label->set_autowrap(false); }},
        {"text with a break", [&] { label->set_text("left\nright"); }},
    };
    for (const Step& step : steps) {
        step.change();
        tree.frame(0.016);
        const FontRef f = label->get_theme_font();
        const double fs = label->get_theme_font_size();
        // The expected lines come straight from the font, given the label's present state. Width 0
        // is passed when wrapping is off, where only breaks in the text count.
        const QStringList want =
            f->lay_out(label->text(), fs, label->autowrap() ? label->size().width() : 0,
                       label->autowrap(), label->max_lines_visible());
        EXPECT_EQ(label->lines(), want) << step.what;
        const int n = int(want.size());
        // There is one gap fewer than there are lines: "left\nright" gives two line heights and
        // one line_spacing.
        EXPECT_NEAR(label->get_combined_minimum_size().height(),
                    n * f->height(fs) + (n - 1) * label->get_theme_constant("line_spacing"),
                    1e-6)
            << step.what;
    }
}

TEST(Text, LabelShadowFallsUnderTheTextAtItsOffset) {
    SceneTree tree;
    auto theme = std::make_shared<Theme>();
    // The two colours must differ, because bounds_of tells text from shadow by exact colour alone.
    const Color ink(0.2f, 0.1f, 0.05f, 1), shade(0, 0, 0, 0.5f);
    theme->set_color("font_color", "Label", ink);
    theme->set_color("font_shadow_color", "Label", shade);
    theme->set_constant("shadow_offset_x", "Label", 2);
    theme->set_constant("shadow_offset_y", "Label", 3);
    auto* label = new Label("Shadow");
    label->set_theme(theme);
    tree.root()->add_child(label);
    tree.frame(0.016);
    const QRectF text = bounds_of(label->draw_list(), ink);
    const QRectF under = bounds_of(label->draw_list(), shade);
    ASSERT_FALSE(text.isEmpty());
    // Shadow and text are the same glyphs, so the distance between their left and top edges is the
    // offset itself.
    EXPECT_NEAR(under.left() - text.left(), 2, 1e-3);
    EXPECT_NEAR(under.top() - text.top(), 3, 1e-3);
    // Drawn first, so the text covers it.
    const Vertex& first = label->draw_list().vertices().front();
    EXPECT_EQ(first.c, shade);
}

TEST(Text, MultilineHelperLaysOutLikeALabel) {
    DrawList dl;
    TextBox box;
    box.width = 200;
    box.align = HAlign::Center;
    box.max_lines = 3;
    const QString text = "a rather long line of words that will need several lines to fit";
    const QSizeF used =
        dl.multiline_string(*font(), QPointF(10, 20), text, 20, Color(1, 0, 0, 1), box);
    const double lh = font()->height(20);
    // The text needs more than three lines at this width, so the reported height shows that
    // max_lines was applied.
    EXPECT_NEAR(used.height(), 3 * lh, 1e-6);
    EXPECT_LE(used.width(), 200.0);
    const QRectF drawn = dl.bounds();
    // Glyph quads may reach a little beyond the line box, hence the margin of 4 above and below.
    EXPECT_GE(drawn.top(), 20 - 4);
    EXPECT_LE(drawn.bottom(), 20 + 3 * lh + 4);
    // Centred lines leave the same room each side, within a pixel.
    EXPECT_NEAR((drawn.left() - 10) - (210 - drawn.right()), 0, 6);
}

TEST(Text, ColourEmojiKeepsItsColoursWhileLettersTakeTheTint) {
    Engine engine{Engine::Options{}};
    auto theme = std::make_shared<Theme>();
    const Color ink = Color::rgb(0x3B2A1A);
    theme->set_color("font_color", "Label", ink);
    theme->set_font_size("font_size", "Label", 40);
    Label label(QString::fromUtf8("HH \U0001F99C"));
    label.set_theme(theme);
    const QImage img = engine.render_to_image(&label, QSize(200, 60), Color::white());
    ASSERT_FALSE(img.isNull()) << "no OpenGL context";
    if (qEnvironmentVariableIsSet("TAVU_TEST_DUMP")) img.save("/tmp/tavu_emoji.png");
    int ink_px = 0, green_px = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each channel may be off by up to 11, so red 0x3B (59) accepts 48 to 70. Edge pixels
            // blended well towards the white background are left out.
            if (std::abs(c.red() - 0x3B) < 12 && std::abs(c.green() - 0x2A) < 12 &&
                std::abs(c.blue() - 0x1A) < 12) {
                ++ink_px;
            }
            // Neither ink nor its blends with white can count here, since the ink's green (42) is
            // below its red (59). Only a glyph that kept its own colours passes.
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) ++green_px;
        }
    }
    EXPECT_GT(ink_px, 100) << "the letters in their ink";
    EXPECT_GT(green_px, 100) << "the parrot in its own green, not tinted ink";
}

TEST(Text, TheAtlasGivesBackUnusedGlyphsPastItsCapButKeepsThoseInUse) {
    DrawList held;
    // This list must outlive the loop below: it keeps the glyph in use, and cmd and v0 refer into
    // it.
    held.string(*font(), QPointF(0, 0), QString::fromUtf8("永"), 120, Color());
    ASSERT_FALSE(held.empty());
    const DrawCmd& cmd = held.commands().front();
    const Vertex& v0 = held.vertices()[held.indices()[cmd.first]];
    const QImage& page = cmd.page->image();
    // Texture coordinates are fractions of the page, so scaling by its size gives the pixel where
    // the glyph's first vertex samples.
    const QPoint at(int(v0.u * float(page.width())), int(v0.v * float(page.height())));
    // copy() makes a separate image, so later writes to the page cannot change what is compared at
    // the end.
    const QImage before = page.copy(QRect(at, QSize(40, 40)));
    // Some thousand distinct large glyphs, each drawn once and dropped.
    for (int i = 0; i < 1200; ++i) {
        DrawList once;
        // The last code is 0x4E00 + 37 * 1199 = 0xFB4B, which still fits one QChar; beyond 1232
        // rounds it would not. The steps miss the held character, U+6C38, so the loop never asks
        // for it again and only the held list keeps it in use.
        once.string(*font(), QPointF(0, 0), QString(QChar(0x4E00 + 37 * i)), 120, Color());
    }
    EXPECT_LE(Atlas::shared().bytes(), Atlas::kTextCapBytes);
    EXPECT_LT(TextCache::glyph_count(), 1200) << "the oldest unused glyphs were given back";
    // The page is read again through cmd, at the same spot, so a glyph that was moved or
    // overwritten would differ from the earlier copy.
    EXPECT_EQ(cmd.page->image().copy(QRect(at, QSize(40, 40))), before)
        << "a glyph still drawn keeps its place";
}
