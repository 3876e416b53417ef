#pragma once
// The expedition harnesses' screenshot: with "--shot=PATH" the viewport is saved as a PNG
// "--at=" seconds after arming (3 by default), at the end of the next drawn frame, one line is
// printed and the program quits.

#include <qcoro/qcorotask.h>

#include <QString>

namespace tavu {

class Node;

class ExpShot {
  public:
    static constexpr double DEFAULT_AT = 3.0;
    // Returns at once without "--shot=".
    static QCoro::Task<void> arm(Node* node);
    // The printed line for a saved shot.
    static QString line(const QString& path, int w, int h, double vw, double vh);
};

}  // namespace tavu
