#pragma once
// The terrain atlas picture: top tiles, overlays, decorations and face strips where
// `DioramaAtlas` says they lie, drawn from a fixed seed so every run gives the same pixels.

#include <QImage>

namespace tavu {

class AtlasArt {
  public:
    static QImage make();
    // Saves the atlas under the packaged root; prints "atlas saved: " and the result code.
    static int run_tool();
};

}  // namespace tavu
