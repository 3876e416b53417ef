/*
 * Checks the logbook card from its text to the saved file. The static text helpers and the built
 * card are read directly, then the card is rendered through a coroutine and the picture's pixels
 * are compared, and last the picture is written as a PNG under the test's own directory. Rendering
 * consumes the card it is given, while a card that is only built must be deleted by the test. The
 * headless fixture swaps the engine for one that cannot render and expects an empty picture with
 * nothing left behind.
 */
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "core/json.hpp"
#include "end_fixture.hpp"
#include "engine/render_target.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/logbook_card.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class LogbookTest : public EndTest {
  protected:
    // Renders the card on the scene and waits for the picture.
    QImage picture(Control* card) {
        std::optional<QImage> out;
        keep(LogbookCard::render(scene, card), &out);
        EXPECT_TRUE(settle([&] { return out.has_value(); }));
        return out.value_or(QImage());
    }
    // A coroutine's parameters live in its frame, so the task moved in here stays alive while it
    // is suspended. The optional stays empty until the render ends, which lets picture tell an
    // unfinished render from one that gave a null image.
    static QCoro::Task<void> keep(QCoro::Task<QImage> task, std::optional<QImage>* out) {
        *out = co_await std::move(task);
    }
    // The marker keeps a missing label apart from one with empty text.
    static QString label_text(Control* card, const QString& name) {
        auto* l = card->find_child_of<Label>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
};

}  // namespace

// 42 is 0x2A, hence #00002A; adding 1 shifted by 24 sets only a bit above the six digits, so the
// tag stays the same. 0xABCDEF12 loses its top byte and gives #CDEF12, and a seed that is no
// number reads as 0.
TEST(LogbookSeedTag, IsTheSeedsLowTwentyFourBitsInSixUpperCaseHexDigits) {
    const std::vector<std::pair<Json, const char*>> cases = {
        {42, "#00002A"},         {42 + (int64_t(1) << 24), "#00002A"},
        {0, "#000000"},          {-1, "#FFFFFF"},
        {42.0, "#00002A"},       {Json(), "#000000"},
        {0xABCDEF12, "#CDEF12"}, {"abc", "#000000"},
    };
    for (const auto& [seed, tag] : cases)
        EXPECT_EQ(LogbookCard::seed_tag(seed), QString(tag)) << dump_json(seed);
}

TEST_F(LogbookTest, TheTeamAndRewardLinesReadTheRecordsLeniently) {
    EXPECT_EQ(LogbookCard::team_names({{"players", {{{"name", "A"}}, {{"name", "B"}}}}}), "A, B");
    // Three entries give two marks: what cannot be read as a player is left out, while a player
    // without a usable name still counts as one.
    EXPECT_EQ(LogbookCard::team_names({{"players", {{{"id", 3}}, 7, {{"name", ""}}}}}), "?, ?");
    EXPECT_EQ(LogbookCard::team_names(Json::object()), "-");
    EXPECT_EQ(LogbookCard::rewards_line({{"coins", 120}, {"xp", 35}}), "+120  |  XP +35");
    EXPECT_EQ(LogbookCard::rewards_line({{"items", "junk"}}), "+0  |  XP +0");
    // The wire's order, not the alphabet's.
    const Json result =
        parse_json(R"({"coins": 3, "xp": 1, "items": {"zz_shell": 2, "aa_bone": 1}})").value();
    EXPECT_EQ(LogbookCard::rewards_line(result), "+3  |  XP +1  |  zz_shell x2, aa_bone x1");

    ExpHudStats stats(nullptr);
    Control* card =
        LogbookCard::build({{"coins", 120}, {"xp", 35}}, &stats,
                           {{"seed", 42}, {"players", {{{"name", "A"}}, {{"name", "B"}}}}});
    EXPECT_EQ(label_text(card, "Team"), "Crew: A, B");
    EXPECT_EQ(label_text(card, "Seed"), "Island #00002A");
    EXPECT_EQ(label_text(card, "Title"), "Logbook");
    EXPECT_TRUE(card->find_child("Stats"));
    // This card was never rendered, so nothing else has taken it over.
    delete card;
    card = LogbookCard::build(Json::object(), nullptr, Json::object());
    EXPECT_EQ(label_text(card, "Team"), "Crew: -");
    EXPECT_FALSE(card->find_child("Stats"));
    delete card;
}

TEST_F(LogbookTest, ThePictureIsTheCardAtItsSizeOpaqueInsideItsTanBorder) {
    ExpHudStats stats(nullptr);
    stats.digs = 3;
    const QImage img = picture(LogbookCard::build({{"coins", 5}}, &stats, {{"seed", 1}}));
    ASSERT_FALSE(img.isNull()) << "no OpenGL context";
    EXPECT_EQ(img.size(), LogbookCard::CARD_SIZE);
    EXPECT_TRUE(near(img.pixelColor(5, 5), QColor(0xc9, 0xa5, 0x6b))) << "the border";
    EXPECT_TRUE(near(img.pixelColor(600, 790), QColor(0xc9, 0xa5, 0x6b)));
    EXPECT_TRUE(near(img.pixelColor(30, 400), QColor(0xff, 0xf4, 0xdc))) << "the cream face";
    // For a card of 1200 by 800, (1199, 799) is the last pixel, so two opposite corners and the
    // middle are covered.
    for (const QPoint& p : {QPoint(0, 0), QPoint(1199, 799), QPoint(600, 400)})
        EXPECT_EQ(img.pixelColor(p).alpha(), 255);
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty()) << "the target is freed";

    const QString path = LogbookCard::save_png(img);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    const QImage back(path);
    EXPECT_EQ(back.size(), QSize(1200, 800));
    EXPECT_FALSE(back.hasAlphaChannel());
}

// The time is passed in, so both saves surely fall in the same second. The two fills differ so
// that the pixel read back tells which save survived.
TEST_F(LogbookTest, SavesNameTheFileBySecondSoTwoInOneSecondLeaveOne) {
    QImage img(1200, 800, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QString a = LogbookCard::save_png(img, 1700000000);
    img.fill(Qt::black);
    const QString b = LogbookCard::save_png(img, 1700000000);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.endsWith("/logbook/logbook_1700000000.png"));
    EXPECT_EQ(logbook_files(), QStringList{"logbook_1700000000.png"});
    EXPECT_EQ(QImage(b).pixelColor(10, 10), QColor(Qt::black)) << "the later one replaced it";
}

TEST_F(LogbookTest, NothingIsWrittenForNoPictureOrAFolderThatCannotBeMade) {
    EXPECT_EQ(LogbookCard::save_png(QImage()), "");
    EXPECT_EQ(LogbookCard::save_png(QImage(0, 0, QImage::Format_RGB32)), "");
    // A plain file where the folder should go makes creating the folder fail, whatever rights the
    // test runs with.
    QFile block(dir.path() + "/logbook");
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    EXPECT_EQ(LogbookCard::save_png(img), "");
    EXPECT_TRUE(QFileInfo(dir.path() + "/logbook").isFile());
}

// Without a display: no picture, no target, and the card is gone.
class HeadlessLogbookTest : public LogbookTest {
  protected:
    // The base class has already made an engine. It is destroyed before the second one is created,
    // and the scene is made again under the new root.
    void SetUp() override {
        LogbookTest::SetUp();
        engine.reset();
        Engine::Options opts;
        opts.tool_mode = true;
        engine = std::make_unique<Engine>(opts);
        scene = new Control("Scene");
        tree().root()->add_child(scene);
    }
};

TEST_F(HeadlessLogbookTest, AHeadlessRunMakesNoPictureAndNoTarget) {
    EXPECT_FALSE(LogbookCard::can_render());
    // The guarded pointer turns null when the card is destroyed, so the check below never touches
    // freed memory.
    QPointer<Control> card = LogbookCard::build(Json::object(), nullptr, Json::object());
    const QImage img = picture(card);
    EXPECT_TRUE(img.isNull());
    EXPECT_TRUE(card.isNull()) << "consumed";
    EXPECT_TRUE(all_of<RenderTarget>(tree().root()).empty());
    EXPECT_EQ(LogbookCard::save_png(img), "");
    EXPECT_TRUE(logbook_files().isEmpty());
}
