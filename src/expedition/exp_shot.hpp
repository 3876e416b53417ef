#pragma once
// The expedition harnesses' screenshot: with "--shot=PATH" the viewport is saved as a PNG
// "--at=" seconds after arming (3 by default), at the end of the next drawn frame, one line is
// printed and the program quits. A picture that could not be written is said on the error
// output and quits with status 1, so that no script takes it for a saved one.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

namespace tavu {

class Node;

class ExpShot {
  public:
    static constexpr double DEFAULT_AT = 3.0;

    struct Request {
        QString path;  // empty: no shot
        double at = DEFAULT_AT;
    };
    static Request request(const QStringList& args);

    // Returns at once without "--shot=".
    static QCoro::Task<void> arm(Node* node);
    // The printed line for a saved shot.
    static QString line(const QString& path, int w, int h, double vw, double vh);
    // Saves the window's last frame at `path`; the exit status the program quits with (0 only
    // when the file is there), after the line or the error is printed.
    static int save_and_say(const QString& path, double vw, double vh);
};

}  // namespace tavu
