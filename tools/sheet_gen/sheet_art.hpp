#pragma once
// The four character sheets: 8 facing rows (N, NE, E, SE, S, SW, W, NW) of 8 frames, 128 px each,
// the feet on (64, 111). Walk frames swing the limbs through one stride with a bob; idle frames
// breathe. Drawn from fixed shapes, so every run gives the same pixels.

#include <QImage>
#include <QString>

namespace tavu {

class SheetArt {
  public:
    static constexpr int FRAME = 128;
    static QImage make(const QString& name, bool walk);
    // Saves NAME_idle.png and NAME_walk.png of every character under the packaged root;
    // prints "sheets saved: " and the result code.
    static int run_tool();
};

}  // namespace tavu
