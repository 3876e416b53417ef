/*
 * Reads a list of shots, checks each shot's picture and run log, and draws the results as one
 * sheet of thumbnails. read_list() yields the shots, check_folder() loads NAME.png and NAME.log
 * for each and gathers what check_picture() and check_log() report, and contact_sheet() draws
 * those results in the same order. Problems are plain strings, and an empty list of them means the
 * shot passed. Nothing here stops at a bad shot.
 */
#include "screens_check.hpp"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace tavu::screens {

namespace {

// Channel steps below this count as the same colour: a compressed or dithered blank screen.
constexpr int FLAT_TOLERANCE = 2;

// found tells a file that can't be opened from an empty one, as both return no bytes.
QByteArray file_bytes(const QString& path, bool* found) {
    QFile f(path);
    *found = f.open(QIODevice::ReadOnly);
    return *found ? f.readAll() : QByteArray();
}

bool same_colour(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= FLAT_TOLERANCE &&
           std::abs(qGreen(a) - qGreen(b)) <= FLAT_TOLERANCE &&
           std::abs(qBlue(a) - qBlue(b)) <= FLAT_TOLERANCE &&
           std::abs(qAlpha(a) - qAlpha(b)) <= FLAT_TOLERANCE;
}

// The value after "KEY: " on the last line that starts with it.
std::optional<QByteArray> last_value(const QList<QByteArray>& lines, const QByteArray& key) {
    std::optional<QByteArray> found;
    for (const QByteArray& l : lines) {
        // The colon and space are part of the match, so "missing text" doesn't pick up a "missing
        // texts: 3" line.
        if (l.startsWith(key + ": ")) found = l.mid(key.size() + 2).trimmed();
    }
    return found;
}

// Unlike last_value(), collects every matching line, in log order.
QStringList names_after(const QList<QByteArray>& lines, const QByteArray& key) {
    QStringList out;
    for (const QByteArray& l : lines) {
        if (l.startsWith(key + ": ")) out.append(QString::fromUtf8(l.mid(key.size() + 2)));
    }
    return out;
}

}  // namespace

// A bad line is reported and skipped, so one pass finds them all. "menu<tab>Main menu" gives the
// name "menu" and the caption "Main menu"; the caption may be missing. errors may be null.
std::vector<Shot> read_list(const QByteArray& text, QStringList* errors) {
    static const QRegularExpression safe("^[A-Za-z0-9._-]+$");
    std::vector<Shot> out;
    int n = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Blank and comment lines count too, so the number in an error matches the file's own.
        ++n;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // Split from the raw line, not the trimmed one: a leading tab then leaves an empty name,
        // which is refused, instead of moving the caption into its place.
        const QStringList cols = QString::fromUtf8(raw).split('\t');
        const QString name = cols.value(0).trimmed();
        // A name becomes a file name in the folder: nothing that could leave it.
        if (!safe.match(name).hasMatch() || name.startsWith('.')) {
            if (errors) errors->append(QString("line %1: bad shot name \"%2\"").arg(n).arg(name));
            continue;
        }
        // Two shots of one name would write one file and check it twice.
        if (std::any_of(out.begin(), out.end(), [&](const Shot& s) { return s.name == name; })) {
            if (errors) errors->append(QString("line %1: \"%2\" named twice").arg(n).arg(name));
            continue;
        }
        out.push_back(Shot{name, cols.value(1).trimmed()});
    }
    return out;
}

QStringList check_picture(const QImage& picture, const QSize& expected) {
    // Returns at once because the tests below need pixels. A wrong size, by contrast, doesn't stop
    // the flatness test.
    if (picture.isNull()) return {"no picture"};
    QStringList out;
    if (picture.size() != expected) {
        out.append(QString("picture is %1x%2, not %3x%4")
                       .arg(picture.width())
                       .arg(picture.height())
                       .arg(expected.width())
                       .arg(expected.height()));
    }
    // This format stores each pixel as one QRgb, which the row cast below depends on.
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = img.pixel(0, 0);
    bool flat = true;
    for (int y = 0; flat && y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Compared with the first pixel, not the neighbour: a gradient rising by 1 per pixel
            // would never exceed the tolerance of 2 between neighbours, but is 3 away from the
            // first at x = 3.
            if (!same_colour(row[x], first)) {
                flat = false;
                break;
            }
        }
    }
    if (flat) out.append(QString("one flat colour (#%1)").arg(first & 0xffffff, 6, 16, QChar('0')));
    return out;
}

// A log passes when its last values are "exit: 0", "missing texts: 0" and "missing pictures: 0". A
// bad exit doesn't end the check, so the missing items are still reported.
QStringList check_log(const QByteArray& log) {
    const QList<QByteArray> lines = log.split('\n');
    QStringList out;
    const std::optional<QByteArray> exit = last_value(lines, "exit");
    if (!exit) {
        out.append("the run left no exit status");
    } else if (*exit == "timeout") {
        out.append("the game did not finish in time");
    } else if (*exit != "0") {
        out.append("the game exited with " + QString::fromUtf8(*exit));
    }
    const std::optional<QByteArray> texts = last_value(lines, "missing texts");
    const std::optional<QByteArray> pictures = last_value(lines, "missing pictures");
    if (!texts || !pictures) {
        // Both counts are needed; with either one absent, neither is reported.
        out.append("the game printed no report of missing texts and pictures");
        return out;
    }
    // Counts are compared as text, so anything but "0" is a problem and is quoted as printed.
    if (*texts != "0") {
        out.append(QString("%1 texts without a translation: %2")
                       .arg(QString::fromUtf8(*texts), names_after(lines, "missing text").join(", ")));
    }
    if (*pictures != "0") {
        out.append(QString("%1 pictures not loaded: %2")
                       .arg(QString::fromUtf8(*pictures),
                            names_after(lines, "missing picture").join(", ")));
    }
    return out;
}

std::vector<Result> check_folder(const QString& dir, const std::vector<Shot>& shots,
                                 const QSize& expected) {
    std::vector<Result> out;
    const QDir d(dir);
    for (const Shot& s : shots) {
        // A file that is missing or can't be decoded gives a null image, which check_picture()
        // reports as "no picture". The log is checked regardless.
        Result r{s, QImage(d.filePath(s.name + ".png")), {}};
        r.problems = check_picture(r.picture, expected);
        bool found = false;
        const QByteArray log = file_bytes(d.filePath(s.name + ".log"), &found);
        if (!found) {
            r.problems.append("no log of the run");
        } else {
            r.problems += check_log(log);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Needs a running QGuiApplication for its text, and the Nunito font registered beforehand, or Qt
// substitutes another.
QImage contact_sheet(const std::vector<Result>& results, int columns, const QSize& thumb) {
    const int pad = 10, caption_h = 40;
    columns = std::max(1, columns);
    // Rounds up: 17 results in 8 columns give (17 + 7) / 8 = 3 rows. columns is raised to at least
    // 1 first, as it divides here.
    const int rows = int((results.size() + size_t(columns) - 1) / size_t(columns));
    const int cell_w = thumb.width() + pad, cell_h = thumb.height() + caption_h + pad;
    // An empty result list still gets one row. With 8 columns, 3 rows and 320x180 thumbs the sheet
    // is 10 + 8 * 330 = 2650 wide and 10 + 3 * 230 = 700 high.
    QImage sheet(pad + columns * cell_w, pad + std::max(1, rows) * cell_h, QImage::Format_RGB32);
    sheet.fill(QColor(0x26, 0x2b, 0x33));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("Nunito");
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm(font);
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        // Fills row by row: with 8 columns, index 9 lands in column 1 of row 1.
        const int x = pad + int(i % size_t(columns)) * cell_w;
        const int y = pad + int(i / size_t(columns)) * cell_h;
        const QRect box(x, y, thumb.width(), thumb.height());
        if (r.picture.isNull()) {
            p.fillRect(box, QColor(0x44, 0x1c, 0x1c));
        } else {
            // A picture of another shape is stretched to the cell, so the grid stays even.
            p.drawImage(box, r.picture.scaled(thumb, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation));
        }
        const bool bad = !r.problems.isEmpty();
        if (bad) {
            p.setPen(QPen(QColor(0xff, 0x40, 0x40), 4));
            // The 4-pixel pen is centred on the rectangle's edge; moving it in by 2 keeps the
            // frame inside the thumbnail.
            p.drawRect(box.adjusted(2, 2, -2, -2));
        }
        const QString title = r.shot.caption.isEmpty() ? r.shot.name : r.shot.caption;
        p.setPen(QColor(0xf0, 0xf0, 0xf0));
        p.drawText(QRect(x, y + thumb.height() + 2, thumb.width(), 18), Qt::AlignLeft,
                   fm.elidedText(title, Qt::ElideMiddle, thumb.width()));
        if (bad) {
            p.setPen(QColor(0xff, 0x80, 0x80));
            // Only the first problem fits under the title; the two 18-pixel lines, at offsets 2
            // and 20, stay within caption_h.
            p.drawText(QRect(x, y + thumb.height() + 20, thumb.width(), 18), Qt::AlignLeft,
                       fm.elidedText(r.problems.first(), Qt::ElideRight, thumb.width()));
        }
    }
    // Painting must be finished before the image is handed out.
    p.end();
    return sheet;
}

}  // namespace tavu::screens
