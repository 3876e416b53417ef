// Checks a screenshot run's folder and draws its contact sheet:
//   screens_check --dir=DIR [--list=FILE] [--size=WxH] [--sheet=FILE] [--columns=N]
// The list defaults to DIR/shots.tsv and the sheet to DIR/contact_sheet.png. Every problem is
// printed as "NAME: PROBLEM" and written to DIR/problems.txt; the status is 1 when there was
// any, 2 when the list could not be read.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

#include "screens_check.hpp"

using namespace tavu::screens;

int main(int argc, char** argv) {
    // Drawing text needs an application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString dir, list, sheet, font = QStringLiteral(TAVU_SOURCE_DIR "/assets/fonts/Nunito-Bold.ttf");
    QSize size(1280, 720);
    int columns = 8;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith("--dir=")) dir = a.mid(6);
        else if (a.startsWith("--list=")) list = a.mid(7);
        else if (a.startsWith("--sheet=")) sheet = a.mid(8);
        else if (a.startsWith("--columns=")) columns = std::max(1, a.mid(10).toInt());
        else if (a.startsWith("--font=")) font = a.mid(7);
        else if (a.startsWith("--size=")) {
            const QStringList wh = a.mid(7).split('x');
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else {
            std::fprintf(stderr, "screens_check: unknown option %s\n", qUtf8Printable(a));
            return 2;
        }
    }
    if (dir.isEmpty()) {
        std::fprintf(stderr, "screens_check: --dir=DIR is required\n");
        return 2;
    }
    const QDir d(dir);
    if (list.isEmpty()) list = d.filePath("shots.tsv");
    if (sheet.isEmpty()) sheet = d.filePath("contact_sheet.png");
    QFile lf(list);
    if (!lf.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "screens_check: cannot read %s\n", qUtf8Printable(list));
        return 2;
    }
    QStringList errors;
    const std::vector<Shot> shots = read_list(lf.readAll(), &errors);
    for (const QString& e : errors) std::fprintf(stderr, "screens_check: %s\n", qUtf8Printable(e));
    if (!errors.isEmpty() || shots.empty()) return 2;
    QFontDatabase::addApplicationFont(font);

    const std::vector<Result> results = check_folder(dir, shots, size);
    QByteArray report;
    int bad = 0;
    for (const Result& r : results) {
        bad += !r.problems.isEmpty();
        for (const QString& p : r.problems) report += (r.shot.name + ": " + p + "\n").toUtf8();
    }
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    QFile pf(d.filePath("problems.txt"));
    if (pf.open(QIODevice::WriteOnly | QIODevice::Truncate)) pf.write(report);
    const QImage img = contact_sheet(results, columns, QSize(size.width() / 4, size.height() / 4));
    if (!img.save(sheet, "PNG")) {
        std::fprintf(stderr, "screens_check: cannot write %s\n", qUtf8Printable(sheet));
        return 1;
    }
    std::printf("screens: %d pictures, %d with problems; contact sheet %s\n", int(results.size()),
                bad, qUtf8Printable(sheet));
    return bad ? 1 : 0;
}
