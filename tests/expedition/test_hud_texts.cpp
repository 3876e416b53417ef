// Every text the expedition HUD shows exists in every language and takes the same values as
// the English one, or a player sees a raw key, an empty slot, or a stray "%d".

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "services/locale.hpp"

using namespace tavu;

namespace {

QString source_path(const QString& rel) {
    return QString(TAVU_SOURCE_DIR) + "/" + rel;
}

// The value sequences of a line in order: "%s%d" for "%s has %d"; "%%" is no value.
QString slots_of(const QString& text) {
    static const QRegularExpression re("%([sd%])");
    QString out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString m = it.next().captured(1);
        if (m != "%") out += "%" + m;
    }
    return out;
}

void check_list(const QString& path) {
    QFile list(path);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList keys;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QString key = QString::fromUtf8(line).trimmed();
        if (!key.isEmpty()) keys << key;
    }
    QStringList sorted = keys;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(keys, sorted) << qPrintable(path) << " must be sorted and hold each key once";

    const Catalogue en = Catalogue::load(source_path("data/i18n/en.po"));
    for (const QString& code : Locale::SUPPORTED()) {
        const Catalogue c = Catalogue::load(source_path("data/i18n/" + code + ".po"));
        for (const QString& key : keys) {
            const QString* english = en.find(key);
            ASSERT_TRUE(english) << "en " << qPrintable(key);
            const QString* text = c.find(key);
            if (!text || *text == key) {
                ADD_FAILURE() << qPrintable(code) << " lacks " << qPrintable(key);
                continue;
            }
            // Word order may differ between languages, but a %d never swaps with a %s: the
            // formatter fills them in order.
            EXPECT_EQ(slots_of(*text), slots_of(*english))
                << qPrintable(code) << " " << qPrintable(key);
        }
    }
}

}  // namespace

TEST(HudTexts, EveryKeyIsTranslatedWithTheEnglishValuesInOrder) {
    // The HUD's texts, and those of the end of a run.
    for (const char* name : {"exp_hud_keys.txt", "exp_end_keys.txt"}) {
        SCOPED_TRACE(name);
        check_list(source_path(QString("data/i18n/") + name));
    }
}
