/*
 * Checks the translation catalogues in the source tree, with no scene tree or service running. One
 * test loads each supported language through Catalogue and compares its texts with English for the
 * keys listed for the home screen. The other reads the same .po files as raw lines, because a
 * loaded catalogue no longer shows that a key occurred twice.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "services/locale.hpp"

using namespace tavu;

namespace {

QString source_path(const QString& rel) {
    return QString(TAVU_SOURCE_DIR) + "/" + rel;
}

// A file that cannot be opened gives an empty array, so both tests assert that the content is not
// empty before they use it.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The set drops order and repeats: "{1} of {0}, {1}" gives {0} and {1}, so a translation may
// reorder or repeat them as its grammar needs.
QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression re(R"re(\{\d+\})re");
    QSet<QString> out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

// Sorted because QSet iterates in no fixed order, and equal sets must give equal strings.
QString joined(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(' ');
}

}  // namespace

// Every text the home screen shows must exist in every language with English's placeholders,
// or a player sees a raw key or a "{1}" nobody filled.
TEST(Catalogues, EveryHomeKeyIsTranslatedWithEnglishPlaceholders) {
    const QByteArray list = read_all(source_path("data/i18n/home_keys.txt"));
    ASSERT_FALSE(list.isEmpty());
    QStringList keys;
    for (const QByteArray& line : list.split('\n')) {
        const QString key = QString::fromUtf8(line).trimmed();
        if (!key.isEmpty()) keys << key;
    }
    QStringList sorted = keys;
    sorted.sort();
    sorted.removeDuplicates();
    // One comparison covers both rules: the keys b, a, a become a, b in `sorted`, which differs in
    // order and in length.
    EXPECT_EQ(keys, sorted) << "home_keys.txt must be sorted and hold each key once";

    const Catalogue en = Catalogue::load(source_path("data/i18n/en.po"));
    for (const QString& code : Locale::SUPPORTED()) {
        const Catalogue c = Catalogue::load(source_path("data/i18n/" + code + ".po"));
        for (const QString& key : keys) {
            const QString* text = c.find(key);
            const QString* english = en.find(key);
            ASSERT_TRUE(english) << "en " << qPrintable(key);
            if (!text || *text == key) {
                ADD_FAILURE() << qPrintable(code) << " lacks " << qPrintable(key);
                continue;
            }
            EXPECT_EQ(joined(placeholders(*text)), joined(placeholders(*english)))
                << qPrintable(code) << " " << qPrintable(key);
        }
    }
}

// The loader keeps the last of two equal keys, so a duplicate hides a translation silently;
// merged branches are where this happens.
TEST(Catalogues, NoCatalogueHoldsAKeyTwice) {
    static const QRegularExpression msgid(R"re(^msgid\s+"(.*)"\s*$)re");
    for (const QString& code : Locale::SUPPORTED()) {
        const QByteArray po = read_all(source_path("data/i18n/" + code + ".po"));
        ASSERT_FALSE(po.isEmpty()) << qPrintable(code);
        QHash<QString, int> seen;
        for (const QByteArray& line : po.split('\n')) {
            const auto m = msgid.match(QString::fromUtf8(line.trimmed()));
            // The header entry of a .po file has an empty msgid and is not counted as a key.
            if (m.hasMatch() && !m.captured(1).isEmpty()) ++seen[m.captured(1)];
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << qPrintable(code) << " " << qPrintable(it.key());
    }
}
