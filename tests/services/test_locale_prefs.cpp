/*
 * Checks how the language and the player's settings are chosen, read, kept and written back.
 * Locale and UserPrefs hold their state for the whole process, so each step sees what earlier ones
 * left and the order inside a test matters. UserPrefs::reset() plays the part of a new run: it
 * forgets what is in memory and leaves settings.json alone. The tests therefore move between
 * changing memory, replacing or removing the file, and looking at both.
 */
#include <functional>

#include <QFile>

#include "core/defs.hpp"
#include "session_fixture.hpp"

using namespace tavu;
using tavu::test::SessionTest;

TEST(Locale, DetectsSupportedLanguagesFromTheSystemLocale) {
    // A full match wins, then the language part: zh_TW gives zh. pt_PT does not fall to pt_BR, and
    // whatever finds no match gives tr.
    const std::pair<const char*, const char*> cases[] = {
        {"pt_BR", "pt_BR"}, {"pt_PT", "tr"}, {"zh_TW", "zh"}, {"en_US", "en"},
        {"ja_JP", "ja"},    {"fr_FR", "tr"}, {"C", "tr"},     {"", "tr"}};
    for (auto [system, want] : cases)
        EXPECT_EQ(Locale::detect(system), want) << system;
    // The fallback differs from detect(): an unsupported language set outright gives en, not tr.
    Locale::set_language("fr");
    EXPECT_EQ(Locale::current(), "en");
    Locale::set_language("ko");
    EXPECT_EQ(Locale::current(), "ko");
}

TEST(Locale, ParsesCatalogues) {
    // One entry for each rule of the parser, among them escapes, a text continued on a second
    // line, plural forms and an entry that follows another without a blank line.
    const QByteArray po = R"(# header
msgid ""
msgstr "Language: xx\n"

#. a comment
msgid "a.key"
msgstr "Line one\n"
"line \"two\""

#, fuzzy
msgid "b.fuzzy"
msgstr "not yet"

msgid "c.empty"
msgstr ""

msgid "d.plural"
msgid_plural "d.plurals"
msgstr[0] "one"
msgstr[1] "many"
msgid "e.tight"
msgstr "no blank line before"
)";
    Catalogue c = Catalogue::parse(po);
    ASSERT_NE(c.find("a.key"), nullptr);
    EXPECT_EQ(*c.find("a.key"), "Line one\nline \"two\"");
    // A fuzzy entry counts as untranslated, so find() gives null instead of the unconfirmed text.
    EXPECT_EQ(c.find("b.fuzzy"), nullptr);
    EXPECT_EQ(c.find("c.empty"), nullptr);
    ASSERT_NE(c.find("d.plural"), nullptr);
    // Of the plural forms only msgstr[0] is kept, under the singular id.
    EXPECT_EQ(*c.find("d.plural"), "one");
    // A new msgid is enough to end the entry before it.
    ASSERT_NE(c.find("e.tight"), nullptr);
    EXPECT_EQ(c.find(""), nullptr);
}

TEST(Locale, FormatsPositionallyAndNeverReinterprets) {
    EXPECT_EQ(Locale::format("{1} of {0}", {"10", "3"}), "3 of 10");
    // An argument that looks like a placeholder or a printf format stays as it is.
    EXPECT_EQ(Locale::format("Hi {0}!", {"{1} %s %n"}), "Hi {1} %s %n!");
    // With one argument only {0} can be filled. A number out of range, a name and an unclosed
    // brace are left as written.
    EXPECT_EQ(Locale::format("{2} {x} {", {"a"}), "{2} {x} {");
}

TEST_F(SessionTest, ShippedCataloguesAgreeAndTranslateEveryId) {
    auto defs = Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    ASSERT_NE(defs, nullptr);
    // Collects every id the catalogues must cover: the error codes, then a name for each item,
    // node, building and crop in the game data.
    QStringList keys;
    for (const char* code :
         {"invalid", "no_energy", "storage_full", "not_ready", "locked", "level_low",
          "missing_items", "no_coins", "occupied", "queue_full", "damaged", "energy_full",
          "flooded", "uneven", "need_torch", "unknown"}) {
        keys << QString("err.") + code;
    }
    for (const auto& r : defs->items)
        keys << QString::fromStdString("name." + r.id);
    for (const auto& r : defs->nodes)
        keys << QString::fromStdString("name." + r.id);
    for (const auto& r : defs->buildings)
        keys << QString::fromStdString("name." + r.id);
    for (const auto& r : defs->crops)
        keys << QString::fromStdString("name." + r.id);
    for (const QString& code : Locale::SUPPORTED()) {
        Catalogue c = Catalogue::load(QString(TAVU_SOURCE_DIR) + "/data/i18n/" + code + ".po");
        for (const QString& key : keys) {
            const QString* text = c.find(key);
            // A text equal to its key counts as missing, since translate() gives the same result
            // for an unknown key.
            EXPECT_TRUE(text && *text != key) << qPrintable(code) << " " << qPrintable(key);
        }
    }
    Locale::set_language("tr");
    EXPECT_EQ(Locale::translate("name.wood"), "Odun");
    EXPECT_EQ(Locale::translate("no.such.key"), "no.such.key");
    // translate() hands back an unknown key unchanged, so this is the call that tells the two
    // apart.
    EXPECT_FALSE(Locale::has_translation("no.such.key"));
}

TEST_F(SessionTest, PreferencesLoadNormaliseAndSave) {
    QFile f(user_file("settings.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Holds values to be normalised: a number for a flag, an avatar name that maps to another, and
    // whole numbers written as 42.0.
    f.write(R"({"text_large": 1, "cb_marks": true, "lang": "ja", "avatar": "girl",
                "home_cell": {"seed": 42.0, "x": 3.0, "y": 4.0}})");
    f.close();
    UserPrefs::load_prefs();
    EXPECT_TRUE(UserPrefs::text_large);
    EXPECT_TRUE(UserPrefs::cb_marks);
    EXPECT_EQ(UserPrefs::avatar, "rogue");
    EXPECT_EQ(UserPrefs::saved_home_cell(42), (Cell{3, 4}));
    // A home cell belongs to the seed it was saved with; another seed gets (-1, -1).
    EXPECT_EQ(UserPrefs::saved_home_cell(43), (Cell{-1, -1}));

    UserPrefs::reset();
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(R"({"avatar": "wizard"})");
    f.close();
    // The unknown name is not replaced by a valid one: avatar stays empty, and ranger is only what
    // is handed out in its place.
    EXPECT_EQ(UserPrefs::avatar_or_default(), "ranger");
    EXPECT_EQ(UserPrefs::avatar, "");

    // An unsupported language is kept but shows English; the next start ignores it.
    UserPrefs::set_lang("fr");
    EXPECT_EQ(UserPrefs::lang, "fr");
    EXPECT_EQ(Locale::current(), "en");
    // Sets a language that differs from the English fallback, so the check below can tell that
    // applying "fr" left it alone.
    Locale::set_language("es");
    UserPrefs::reset();
    UserPrefs::apply_all(nullptr);
    EXPECT_EQ(UserPrefs::lang, "fr");
    EXPECT_EQ(Locale::current(), "es");

    // The same home cell again writes nothing.
    UserPrefs::set_home_cell(7, Cell{1, 2});
    // With the file gone, any write would bring it back, which makes a skipped write visible.
    QFile::remove(user_file("settings.json"));
    UserPrefs::set_home_cell(7, Cell{1, 2});
    EXPECT_FALSE(QFile::exists(user_file("settings.json")));
    UserPrefs::set_home_cell(7, Cell{1, 3});
    EXPECT_TRUE(QFile::exists(user_file("settings.json")));

    // Without persist everything changes in memory and nothing is written.
    QFile::remove(user_file("settings.json"));
    UserPrefs::persist = false;
    UserPrefs::set_cb_marks(false);
    UserPrefs::set_avatar("knight");
    EXPECT_EQ(UserPrefs::avatar, "knight");
    EXPECT_FALSE(QFile::exists(user_file("settings.json")));
}

TEST_F(SessionTest, TextScaleStartsFromTheBaseSizesEveryTime) {
    Theme theme;
    theme.default_font_size = 20;
    theme.set_font_size("font_size", "Label", 15);
    UserPrefs::apply_text_scale(&theme, true);
    // Applied twice on purpose. Scaling by 1.2 gives 20 to 24 and 15 to 18; scaling the scaled
    // sizes again would give 28.8 and 21.6.
    UserPrefs::apply_text_scale(&theme, true);
    EXPECT_EQ(theme.default_font_size, 24);
    EXPECT_EQ(theme.find_type("Label")->font_sizes.at("font_size"), 18);  // 18.0 exactly
    // Turning it off restores the base sizes, so they must be remembered apart from the theme's
    // current ones.
    UserPrefs::apply_text_scale(&theme, false);
    EXPECT_EQ(theme.default_font_size, 20);
    EXPECT_EQ(theme.find_type("Label")->font_sizes.at("font_size"), 15);
}

TEST_F(SessionTest, AvatarFollowsTheAccountOrIsPushedToIt) {
    start({"--offline", "--no-update-check"}, /*with_game=*/false);
    // No local avatar: the account's is adopted and nothing is sent.
    UserPrefs::on_logged_in(Json::parse(R"({"avatar": "knight"})"));
    EXPECT_EQ(UserPrefs::avatar, "knight");
    // A local choice different from the account's is sent (here: not logged in, so only kept).
    UserPrefs::set_avatar("rogue");
    // The same account answer as before, but now it meets a local choice and must not replace it.
    UserPrefs::on_logged_in(Json::parse(R"({"avatar": "knight"})"));
    EXPECT_EQ(UserPrefs::avatar, "rogue");
    UserPrefs::set_avatar("pirate");  // invalid: nothing changes
    EXPECT_EQ(UserPrefs::avatar, "rogue");
    EXPECT_EQ(UserPrefs::sheet_for("boy"), "barbarian");
    // An unknown name gets the sheet of the default avatar.
    EXPECT_EQ(UserPrefs::sheet_for("x"), "ranger");
}

TEST_F(SessionTest, EverySetterLoadsTheSettingsBeforeItSaves) {
    const QByteArray saved = R"({"text_large":false,"cb_marks":false,"lang":"ru",)"
                             R"("avatar":"knight","home_cell":{"seed":42,"x":3,"y":4}})";
    // `lang` and `avatar` are what the file must hold after the setter: the changed value in its
    // own row, the saved one in the others.
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* lang;
        const char* avatar;
    };
    const Case cases[] = {
        {"text", [] { UserPrefs::set_text_large(true, nullptr); }, "ru", "knight"},
        {"marks", [] { UserPrefs::set_cb_marks(true); }, "ru", "knight"},
        {"lang", [] { UserPrefs::set_lang("ja"); }, "ja", "knight"},
        {"avatar", [] { UserPrefs::set_avatar("rogue"); }, "ru", "rogue"},
    };
    for (const Case& c : cases) {
        write_user_file("settings.json", saved);
        // A setter that saved without loading first would write defaults over the language, avatar
        // and home cell in the file.
        UserPrefs::reset();  // a new run: nothing loaded yet
        c.set();
        const Json back =
            parse_json(read_user_file("settings.json").toStdString()).value_or(nullptr);
        ASSERT_TRUE(back.is_object()) << c.name;
        EXPECT_EQ(back["lang"], c.lang) << c.name;
        EXPECT_EQ(back["avatar"], c.avatar) << c.name;
        // None of these setters touches the home cell, so it must survive each of them.
        EXPECT_EQ(back["home_cell"], Json::parse(R"({"seed":42,"x":3,"y":4})")) << c.name;
    }

    // Settings that could not be read are never written over.
    make_unreadable("settings.json");
    UserPrefs::reset();
    UserPrefs::set_cb_marks(true);
    // The choice still holds for this run, in memory only.
    EXPECT_TRUE(UserPrefs::cb_marks);
    EXPECT_TRUE(is_still_unreadable("settings.json"));
}
