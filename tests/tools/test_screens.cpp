// The screenshot run's checks: what makes a picture or a run fail, the script's check step over
// a folder holding a broken picture and a missing translation, and the game's own report of
// what it could not show.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "screens_check.hpp"

using namespace tavu::screens;

namespace {

const QSize WINDOW(1280, 720);

// A picture with something on it: a backdrop and a panel.
QImage screen(QSize size = WINDOW) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0x3a, 0x8f, 0xd0));
    QPainter p(&img);
    p.fillRect(QRect(100, 100, 300, 200), QColor(0xf5, 0xe9, 0xd0));
    return img;
}

QImage flat(QColor c) {
    QImage img(WINDOW, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A blank screen as a lossy path leaves it: every pixel a step or two off the first.
QImage nearly_flat() {
    // Every third row and seventh column is repainted, 240 x 183 = 43920 of 921600 pixels. That
    // includes (0, 0), so the untouched pixels differ from the first one by 1 in red and 2 in
    // green. A check for exact equality would take this for a real picture.
    QImage img = flat(QColor(40, 40, 40));
    for (int y = 0; y < img.height(); y += 3) {
        for (int x = 0; x < img.width(); x += 7) img.setPixelColor(x, y, QColor(41, 42, 40));
    }
    return img;
}

// Holds all that a passing run needs: both counts at zero and an exit line. The script test pairs
// it with a blank picture too, so that only the picture can be at fault there.
const QByteArray GOOD_LOG =
    "shot saved: x.png (0) (1280, 720)\nmissing texts: 0\nmissing pictures: 0\nexit: 0\n";

// False when the file can't be opened or fewer bytes than given were taken.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An unreadable file comes back empty, so the caller's contains() checks fail rather than the read
// itself.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Outcome {
    int status = -1;
    QString out;
};

// Status stays -1 for a program that never started, crashed or ran past the time limit, so a test
// comparing it with 0 or 1 fails in all three cases. What was printed until then is still returned
// for the failure message.
Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
        int timeout_ms = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    // Standard error joins standard output, so a single search of `out` covers both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        // Waits for the killed process to go, so that its last output can be read and no running
        // process is left to the destructor.
        p.waitForFinished(5000);
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }
    // exitCode() means nothing after a crash, hence the check of exitStatus() first.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

}  // namespace

TEST(ScreensCheck, PicturesThatFail) {
    struct Case {
        const char* what;
        QImage picture;
        const char* problem;  // empty: passes
    };
    // Each failing picture has one defect. The wrong-sized one still has its backdrop and panel,
    // so it can't be reported as flat instead.
    const Case cases[] = {
        {"a screen", screen(), ""},
        {"one flat colour", flat(QColor(0x20, 0x20, 0x20)), "one flat colour (#202020)"},
        {"all white", flat(Qt::white), "one flat colour (#ffffff)"},
        {"a blank screen with noise", nearly_flat(), "one flat colour"},
        {"the wrong size", screen(QSize(1024, 768)), "picture is 1024x768, not 1280x720"},
        {"no picture", QImage(), "no picture"},
    };
    for (const Case& c : cases) {
        const QStringList problems = check_picture(c.picture, WINDOW);
        // An empty C string starts with its terminator, so this picks the cases that must pass.
        if (*c.problem == 0) {
            EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << problems.join("; ").toStdString();
        } else {
            // Has to stop the test: first() on an empty list is not allowed.
            ASSERT_FALSE(problems.isEmpty()) << c.what;
            // Only the start is compared, which lets the noisy case leave open which colour is
            // named.
            EXPECT_TRUE(problems.first().startsWith(c.problem))
                << c.what << ": " << problems.first().toStdString();
        }
    }
}

TEST(ScreensCheck, RunsThatFail) {
    struct Case {
        const char* what;
        QByteArray log;
        const char* problem;  // empty: passes
    };
    // The failed shot and the cut-off run also lack the missing-text report, yet the expected
    // first problem is about how the run ended. So check_log must put exit problems ahead of the
    // absent report.
    const Case cases[] = {
        {"a good run", GOOD_LOG, ""},
        {"a failed shot", "shot failed: x.png could not be written (5)\nexit: 1\n",
         "the game exited with 1"},
        {"a time-out", "missing texts: 0\nmissing pictures: 0\nexit: timeout\n",
         "the game did not finish in time"},
        {"a run cut off", "shot saved: x.png (0) (1280, 720)\n", "the run left no exit status"},
        {"no report", "shot saved: x.png (0) (1280, 720)\nexit: 0\n",
         "the game printed no report"},
        {"a missing translation",
         "missing texts: 2\nmissing text: orders.deliver\nmissing text: exp.x\n"
         "missing pictures: 0\nexit: 0\n",
         "2 texts without a translation: orders.deliver, exp.x"},
        {"a missing picture",
         "missing texts: 0\nmissing pictures: 1\nmissing picture: assets/items/wood.png\nexit: 0\n",
         "1 pictures not loaded: assets/items/wood.png"},
    };
    for (const Case& c : cases) {
        const QStringList problems = check_log(c.log);
        if (*c.problem == 0) {
            EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << problems.join("; ").toStdString();
        } else {
            ASSERT_FALSE(problems.isEmpty()) << c.what;
            EXPECT_TRUE(problems.first().startsWith(c.problem))
                << c.what << ": " << problems.first().toStdString();
        }
    }
}

TEST(ScreensCheck, ANameInTheListNamesOneFileInTheFolder) {
    QStringList errors;
    // Seven lines go in: the comment and the blank one are skipped, two shots are kept, and three
    // are errors (a path, a leading dot, a repeated name).
    const std::vector<Shot> shots =
        read_list("# comment\nhud.orders\tOrders\t--open=orders\n../../etc/x\tbad\n"
                  ".hidden\tbad\n\nlang.pt_BR.build\tbuild (pt_BR)\n"
                  "hud.orders\tOrders again\t--open=orders\t--large-text\n",
                  &errors);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].name, "hud.orders");
    // The first entry of a repeated name wins; "Orders again" would mean the later one had
    // replaced it.
    EXPECT_EQ(shots[0].caption, "Orders");
    EXPECT_EQ(shots[1].name, "lang.pt_BR.build");
    ASSERT_EQ(errors.size(), 3) << errors.join("; ").toStdString();
    // Errors follow the order of the list, so the repeated name comes last.
    EXPECT_TRUE(errors[2].contains("\"hud.orders\" named twice")) << errors[2].toStdString();
}

// The script's check step, as CI runs it, over a folder with one good shot, one flat picture
// and one run that showed a key without translation.
TEST(ScreensScript, FailsOnAFlatPictureAndAMissingTranslation) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    // The name in the first column ties a shot to its files: "good" goes with good.png and
    // good.log.
    ASSERT_TRUE(write_file(d.filePath("shots.tsv"),
                           "good\tgood screen\t--scene=KitDemo\n"
                           "blank\tblank screen\t--scene=KitDemo\n"
                           "untranslated\tuntranslated\t--scene=HudDemo\n"));
    ASSERT_TRUE(screen().save(d.filePath("good.png")));
    ASSERT_TRUE(flat(QColor(0, 0, 0)).save(d.filePath("blank.png")));
    ASSERT_TRUE(screen().save(d.filePath("untranslated.png")));
    ASSERT_TRUE(write_file(d.filePath("good.log"), GOOD_LOG));
    ASSERT_TRUE(write_file(d.filePath("blank.log"), GOOD_LOG));
    // The picture beside this log is a good one, so the log alone must fail the shot.
    ASSERT_TRUE(write_file(d.filePath("untranslated.log"),
                           "missing texts: 1\nmissing text: orders.deliver\n"
                           "missing pictures: 0\nexit: 0\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVU_BUILD_DIR", TAVU_BUILD_DIR);
    const Outcome r = run("sh", {TAVU_SOURCE_DIR "/scripts/screens.sh", "--check=" + dir.path()}, env);
    // Exactly 1, the script's answer for problems found; -1 would mean that it never ran to its
    // end.
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("blank: one flat colour (#000000)")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("untranslated: 1 texts without a translation: orders.deliver"))
        << r.out.toStdString();
    // A shot without problems gets no line of its own.
    EXPECT_FALSE(r.out.contains("good:")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("3 pictures, 2 with problems")) << r.out.toStdString();
    // The contact sheet is made even when shots fail.
    EXPECT_EQ(QImage(d.filePath("contact_sheet.png")).isNull(), false);
    EXPECT_TRUE(read_file(d.filePath("problems.txt")).contains("blank: one flat colour"));
}

namespace {

// A packaged root that is the source's, but for one file left out or replaced: each folder on
// the way to it is made, everything else is linked.
class ResMirror {
  public:
    // A null `replacement` leaves the file out. An empty `changed` matches nothing, so the three
    // top folders are linked whole. The pointer is used only during construction.
    ResMirror(const QString& changed, const QByteArray* replacement) {
        const QDir src(TAVU_SOURCE_DIR);
        link_all(src, "", changed, replacement);
    }
    QString path() const { return _dir.path(); }

  private:
    void link_all(const QDir& src, const QString& rel, const QString& changed,
                  const QByteArray* replacement) {
        const QDir here(src.filePath(rel));
        for (const QString& entry : here.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString r = rel.isEmpty() ? entry : rel + "/" + entry;
            // Applies at the top level only: folders with other names deeper down are still
            // mirrored.
            if (rel.isEmpty() && entry != "assets" && entry != "data" && entry != "ui") continue;
            if (r == changed) {
                if (replacement) write_file(_dir.filePath(r), *replacement);
                continue;
            }
            // The slash keeps a folder that merely shares a prefix from matching. For
            // assets/items/wood.png, data and ui become single links, assets and assets/items
            // become real folders, and everything beside wood.png in them is linked.
            if (changed.startsWith(r + "/")) {
                QDir(_dir.path()).mkpath(r);
                link_all(src, r, changed, replacement);
                continue;
            }
            QFile::link(src.filePath(r), _dir.filePath(r));
        }
    }
    QTemporaryDir _dir;
};

// Drops the lines from the matching msgid up to the next blank line or msgid. Comment lines above
// the msgid stay, as they are copied before the match is seen.
QByteArray without_entry(const QByteArray& po, const QByteArray& key) {
    QByteArray out;
    bool skip = false;
    for (const QByteArray& line : po.split('\n')) {
        // The whole line must match, closing quote included, so a longer key that begins with this
        // one is kept.
        if (line.startsWith("msgid ")) skip = line == "msgid \"" + key + "\"";
        if (line.isEmpty()) skip = false;
        if (!skip) out += line + "\n";
    }
    return out;
}

}  // namespace

// The game itself counts what it showed in place of a translation or a picture, and the checks
// fail that run.
TEST(ScreensReport, TheGameNamesWhatItCouldNotShow) {
    const QByteArray po = read_file(TAVU_SOURCE_DIR "/data/i18n/en.po");
    // Checked before and after the cut: if the key were renamed in the source, the first case
    // would otherwise run with nothing removed.
    ASSERT_TRUE(po.contains("msgid \"orders.deliver\""));
    const QByteArray cut = without_entry(po, "orders.deliver");
    ASSERT_FALSE(cut.contains("msgid \"orders.deliver\""));
    struct Case {
        const char* what;
        QString changed;
        const QByteArray* replacement;
        QString line;
    };
    // The cases hold a pointer to `cut`, which therefore has to outlive them. The last one is the
    // control: an unchanged mirror must give a run without problems.
    const Case cases[] = {
        {"an untranslated key", "data/i18n/en.po", &cut, "missing text: orders.deliver"},
        {"a lost item picture", "assets/items/wood.png", nullptr,
         "missing picture: assets/items/wood.png"},
        {"nothing changed", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        const ResMirror res(c.changed, c.replacement);
        QTemporaryDir user;
        const QString shot = user.filePath("orders.png");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVU_RES_DIR", res.path());
        env.insert("TAVU_USER_DIR", user.path());
        // This process was switched to the offscreen platform in main(); the game must not inherit
        // that.
        env.remove("QT_QPA_PLATFORM");
        const Outcome r = run(TAVU_GAME,
                          {"--scene=HudDemo", "--no-save", "--open=orders", "--lang=en",
                           "--report-missing", "--server=http://127.0.0.1:9", "--shot=" + shot,
                           "--shot-delay=0.3"},
                          env);
        // The game exits with 0 even when something is missing. It only reports, and check_log
        // turns the report into a failure.
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.out.toStdString();
        // check_log wants an exit line, which this run's output is not relied on to hold; without
        // one it would report that the run left no exit status.
        const QStringList problems = check_log((r.out + "exit: 0\n").toUtf8());
        if (c.line.isEmpty()) {
            EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.out.contains(c.line)) << c.what << ": " << r.out.toStdString();
            // Exactly one problem: the removed item is noticed and nothing else in the mirrored
            // run went wrong.
            EXPECT_EQ(problems.size(), 1) << c.what << ": " << r.out.toStdString();
        }
    }
}
