// The key list that the catalogue test checks in every language is the list the home code
// uses: every literal key in the home screen's sources is on it.

#include <QDir>
#include <QFile>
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

}  // namespace

TEST(HomeKeys, EveryKeyTheHomeCodeNamesIsListed) {
    const QStringList listed = lines_of(source("data/i18n/home_keys.txt"));
    ASSERT_FALSE(listed.isEmpty());
    const QSet<QString> keys(listed.begin(), listed.end());
    static const QRegularExpression call(
        R"re((?:UiText::t|\btrf|Locale::translate)\(\s*"([a-z][a-z0-9_.]*)")re");
    int found = 0;
    for (const QString& dir : {QString("src/ui"), QString("src/tutorial")}) {
        for (const QString& name : QDir(source(dir)).entryList({"*.cpp"}, QDir::Files)) {
            QFile f(source(dir + "/" + name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
            const QString text = QString::fromUtf8(f.readAll());
            for (auto it = call.globalMatch(text); it.hasNext();) {
                const QString key = it.next().captured(1);
                ++found;
                if (key.endsWith('_') || key.endsWith('.')) {
                    // A family: its members are listed one by one.
                    const bool any =
                        std::any_of(listed.begin(), listed.end(),
                                    [&](const QString& k) { return k.startsWith(key); });
                    EXPECT_TRUE(any) << qPrintable(name) << ": " << qPrintable(key) << "*";
                } else {
                    EXPECT_TRUE(keys.contains(key)) << qPrintable(name) << ": " << qPrintable(key);
                }
            }
        }
    }
    EXPECT_GT(found, 40);
}
