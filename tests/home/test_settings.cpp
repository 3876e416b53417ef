// The settings sheet: its views, each choice reaching `UserPrefs`, the open widgets and
// settings.json, and the animated character preview.

#include "panel_fixture.hpp"
#include "services/files.hpp"
#include "ui/avatar_preview.hpp"
#include "ui/settings_panel.hpp"
#include "ui/user_prefs.hpp"

using namespace tavu;
using namespace tavu::test;

namespace {

class SettingsTest : public PanelTest {
  protected:
    SettingsPanel* panel = nullptr;
    QStringList kinds;
    void show() {
        panel = new SettingsPanel();
        panel->theme_ref = UiKit::theme();
        QObject::connect(panel, &SettingsPanel::changed, [this](const QString& k) { kinds << k; });
        sheet(panel);
    }
    Json saved() {
        const QByteArray text = files::read_all(files::user_path(UserPrefs::SETTINGS_PATH));
        return Json::parse(text.toStdString(), nullptr, false);
    }
    Button* tab(const QString& strip, const QString& key) {
        return find<Button>(find(panel, strip), "Tab_" + key);
    }
};

}  // namespace

// Every opening starts at the main view; the views retitle the sheet.
TEST_F(SettingsTest, ViewsAndTitles) {
    show();
    QStringList titles;
    QObject::connect(panel, &UiPanel::title_changed, [&](const QString& t) { titles << t; });
    tap_on(find(panel, "LanguageButton"));
    EXPECT_EQ(panel->_view, "lang");
    QStringList order;
    for (Button* b : all<Button>(find(panel, "Languages")))
        order << b->name().mid(5);
    EXPECT_EQ(order, Locale::SUPPORTED());
    EXPECT_EQ(find<Button>(panel, "Lang_en")->theme_type_variation(), "PrimaryButton");
    EXPECT_NE(find<Button>(panel, "Lang_en")->icon(), nullptr);
    EXPECT_EQ(find<Button>(panel, "Lang_ja")->icon(), nullptr);
    panel->close();
    panel->open();
    EXPECT_EQ(panel->_view, "main");
    EXPECT_EQ(titles, (QStringList{"Language", "Settings"}));

    bool replay = false;
    QObject::connect(panel, &SettingsPanel::tutorial_requested, [&] { replay = true; });
    tap_on(find(panel, "TutorialButton"));
    EXPECT_TRUE(replay);
}

// A language applies at once, comes back to the main view in that language, is saved, and is
// the language of the next start.
TEST_F(SettingsTest, LanguagePickSurvivesARestart) {
    show();
    panel->_go("lang");
    frame();
    tap_on(find(panel, "Lang_ru"));
    EXPECT_EQ(Locale::current(), "ru");
    EXPECT_EQ(kinds, QStringList{"lang"});
    EXPECT_EQ(panel->_view, "main");
    EXPECT_EQ(panel->title_text(), "Настройки");
    EXPECT_EQ(find<Button>(panel, "LanguageButton")->text(), "Русский  ›");
    EXPECT_EQ(saved()["lang"], "ru");

    Locale::set_language("en");
    UserPrefs::reset();
    UserPrefs::apply_all(nullptr);
    EXPECT_EQ(Locale::current(), "ru");
    Locale::set_language("en");
}

// Large text is round(base × 1.2) in every open widget and normal is the base again, however
// often it is switched; the choice is saved.
TEST_F(SettingsTest, TextSizeNeverDrifts) {
    show();
    auto size = [&] { return find<Button>(panel, "LanguageButton")->get_theme_font_size(); };
    const int base = size();
    const int small = UiKit::theme()->find_type("SmallLabel")->font_sizes.at("font_size");
    for (int i = 0; i < 3; ++i) {
        tap_on(tab("TextSize", "large"));
        EXPECT_TRUE(UserPrefs::text_large);
        EXPECT_EQ(size(), std::lround(base * 1.2));
        EXPECT_EQ(UiKit::theme()->find_type("SmallLabel")->font_sizes.at("font_size"),
                  std::lround(small * 1.2));
        EXPECT_EQ(saved()["text_large"], true);
        tap_on(tab("TextSize", "normal"));
        EXPECT_EQ(size(), base);
        EXPECT_EQ(UiKit::theme()->find_type("SmallLabel")->font_sizes.at("font_size"), small);
    }
    EXPECT_EQ(kinds, QStringList(6, "text"));
    EXPECT_EQ(saved()["text_large"], false);

    // Without a theme the choice is still saved and announced.
    panel->theme_ref.reset();
    tap_on(tab("TextSize", "large"));
    EXPECT_EQ(saved()["text_large"], true);
    EXPECT_EQ(size(), base);
    UserPrefs::set_text_large(false, nullptr);
}

TEST_F(SettingsTest, ColourBlindMarks) {
    show();
    tap_on(tab("ColourBlind", "on"));
    EXPECT_TRUE(UserPrefs::cb_marks);
    EXPECT_EQ(kinds, QStringList{"cb"});
    EXPECT_EQ(saved()["cb_marks"], true);
    EXPECT_TRUE(tab("ColourBlind", "on")->is_pressed());
}

// Never chosen: "Not chosen" with the ranger's preview and no card picked; a pick names the
// character on the main view.
TEST_F(SettingsTest, CharacterPick) {
    show();
    EXPECT_EQ(find<Button>(panel, "CharacterButton")->text(), "Not chosen  ›");
    EXPECT_EQ(find<AvatarPreview>(find(panel, "Character"), "AvatarPreview")->sheet_name(),
              "ranger");
    tap_on(find(panel, "CharacterButton"));
    EXPECT_EQ(button_with(panel, "Chosen"), nullptr);
    QStringList order;
    for (Control* c : all<Control>(find(panel, "Characters")))
        if (c->name().startsWith("Char_")) order << c->name().mid(5);
    EXPECT_EQ(order, UserPrefs::AVATARS());

    tap_on(find(find(panel, "Char_knight"), "Pick"));
    EXPECT_EQ(UserPrefs::avatar, "knight");
    EXPECT_EQ(kinds, QStringList{"avatar"});
    EXPECT_EQ(panel->_view, "main");
    EXPECT_EQ(find<Button>(panel, "CharacterButton")->text(), "Knight  ›");
    panel->_go("avatar");
    frame();
    EXPECT_EQ(find<Button>(find(panel, "Char_knight"), "Pick")->text(), "Chosen");
    EXPECT_EQ(saved()["avatar"], "knight");
}

// A settings file that doesn't parse counts as absent and is replaced whole by the next
// choice; an unsupported language in it falls back to English.
TEST_F(SettingsTest, BrokenFileIsReplaced) {
    const QString path = files::user_path(UserPrefs::SETTINGS_PATH);
    ASSERT_TRUE(files::write_safely(path, "{\"text_large\": tru"));
    UserPrefs::reset();
    UserPrefs::ensure_loaded();
    EXPECT_FALSE(UserPrefs::text_large);
    UserPrefs::set_cb_marks(true);
    EXPECT_TRUE(saved().is_object());
    EXPECT_EQ(saved()["cb_marks"], true);

    Locale::set_language("xx");
    EXPECT_EQ(Locale::current(), "en");
}

TEST_F(SettingsTest, AvatarPreviewFrames) {
    AvatarPreview p;
    p.set_sheet_name("rogue");
    EXPECT_FALSE(p.sheet().empty());
    const struct {
        double clock;
        int frame;
    } cases[] = {{0, 0}, {0.13, 0}, {0.14, 1}, {1.0, 7}, {1.07, 0}, {2.2, 0}};
    for (const auto& c : cases) {
        p.clock = c.clock;
        EXPECT_EQ(p.frame(), c.frame) << c.clock;
    }
    p.set_sheet_name("../knight");
    EXPECT_TRUE(p.sheet().empty());
}
