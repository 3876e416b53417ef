#pragma once
// The checks of a screenshot run and its contact sheet. A run leaves, for every shot named in
// its list, NAME.png and NAME.log (the game's output, ending in the line "exit: STATUS"); a
// shot passes when its picture is there, of the window's size and not one flat colour, and the
// game exited with 0 after reporting no text without translation and no picture it could not
// load.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavu::screens {

struct Shot {
    QString name;     // file names in the folder: NAME.png, NAME.log
    QString caption;  // what the sheet writes under it
};

struct Result {
    Shot shot;
    QImage picture;
    QStringList problems;
};

// The list file: one shot a line, "NAME<TAB>CAPTION[<TAB>...]"; blank lines and lines starting
// with "#" are skipped. A name may hold only letters, digits, ".", "_" and "-".
std::vector<Shot> read_list(const QByteArray& text, QStringList* errors = nullptr);

// What is wrong with one picture; empty when it passes.
QStringList check_picture(const QImage& picture, const QSize& expected);
// What is wrong with the game's output for one shot; empty when it passes.
QStringList check_log(const QByteArray& log);

// Checks every shot of the list in the folder.
std::vector<Result> check_folder(const QString& dir, const std::vector<Shot>& shots,
                                 const QSize& expected);

// Thumbnails in a grid with their captions, those with problems framed in red with the first
// problem written under them.
QImage contact_sheet(const std::vector<Result>& results, int columns, const QSize& thumb);

}  // namespace tavu::screens
