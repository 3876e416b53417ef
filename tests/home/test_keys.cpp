// The key list that the catalogue test checks in every language is the list the home code
// uses: every literal key in the home screen's sources is on it.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QString source(const QString& rel) {
    return QString(TAVU_SOURCE_DIR) + "/" + rel;
}

QStringList lines_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The home screen's sources: file name → text.
QList<std::pair<QString, QString>> home_sources() {
    QList<std::pair<QString, QString>> out;
    for (const QString& dir : {QString("src/ui"), QString("src/tutorial")}) {
        for (const QString& name : QDir(source(dir)).entryList({"*.cpp"}, QDir::Files)) {
            QFile f(source(dir + "/" + name));
            if (f.open(QIODevice::ReadOnly)) out.append({name, QString::fromUtf8(f.readAll())});
        }
    }
    return out;
}

}  // namespace

TEST(HomeKeys, EveryKeyTheHomeCodeNamesIsListed) {
    const QStringList listed = lines_of(source("data/i18n/home_keys.txt"));
    ASSERT_FALSE(listed.isEmpty());
    const QSet<QString> keys(listed.begin(), listed.end());
    static const QRegularExpression call(
        R"re((?:UiText::t|\btrf|Locale::translate)\(\s*"([a-z][a-z0-9_.]*)")re");
    int found = 0;
    for (const auto& [name, text] : home_sources()) {
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QString key = it.next().captured(1);
            ++found;
            if (key.endsWith('_') || key.endsWith('.')) {
                // A family: its members are listed one by one.
                const bool any = std::any_of(listed.begin(), listed.end(),
                                             [&](const QString& k) { return k.startsWith(key); });
                EXPECT_TRUE(any) << qPrintable(name) << ": " << qPrintable(key) << "*";
            } else {
                EXPECT_TRUE(keys.contains(key)) << qPrintable(name) << ": " << qPrintable(key);
            }
        }
    }
    EXPECT_GT(found, 40);
}

namespace {

// msgid → whether a translator's comment ("#. where it shows") stands right above it.
QHash<QString, bool> entries_of(const QString& code) {
    QHash<QString, bool> out;
    static const QRegularExpression msgid(R"re(^msgid\s+"(.*)"\s*$)re");
    bool commented = false;
    for (const QString& line : lines_of(source("data/i18n/" + code + ".po"))) {
        if (line.startsWith("#.")) {
            commented = true;
            continue;
        }
        if (const auto m = msgid.match(line); m.hasMatch()) {
            out.insert(m.captured(1), commented);
        }
        if (!line.startsWith('#')) commented = false;
    }
    return out;
}

}  // namespace

// Keys also stand in tables (tool labels, button captions) rather than in calls: a literal of
// the home code that the English catalogue knows, in a family the list holds, is listed too.
TEST(HomeKeys, KeysNamedInTablesAreListedToo) {
    const QStringList listed = lines_of(source("data/i18n/home_keys.txt"));
    const QSet<QString> keys(listed.begin(), listed.end());
    QSet<QString> families;
    for (const QString& k : listed)
        families.insert(k.section('.', 0, 0));
    const QHash<QString, bool> english = entries_of("en");
    ASSERT_FALSE(english.isEmpty());
    static const QRegularExpression literal(R"re("([a-z][a-z0-9_]*\.[a-z0-9_.]+)")re");
    for (const auto& [name, text] : home_sources()) {
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const QString key = it.next().captured(1);
            if (!families.contains(key.section('.', 0, 0)) || !english.contains(key)) continue;
            EXPECT_TRUE(keys.contains(key)) << qPrintable(name) << ": " << qPrintable(key);
        }
    }
}

// Translators see where each home text shows, in every language.
TEST(HomeKeys, EveryListedKeyHasATranslatorsComment) {
    const QStringList listed = lines_of(source("data/i18n/home_keys.txt"));
    for (const char* code : {"tr", "en", "ru", "zh", "pt_BR", "ko", "es", "ja"}) {
        const QHash<QString, bool> entries = entries_of(code);
        for (const QString& key : listed) {
            if (!entries.contains(key)) continue;  // the catalogue test reports a missing key
            EXPECT_TRUE(entries.value(key)) << code << " " << qPrintable(key);
        }
    }
}
