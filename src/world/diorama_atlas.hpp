#pragma once
// Where every terrain picture lies in the one atlas image, assets/tiles/diorama.png. The mesher
// and the atlas tool share these numbers; the picture itself is made by tools/atlas_gen.

#include <QPointF>
#include <QRect>

namespace tavu {

class DioramaAtlas {
  public:
    static constexpr const char* PATH = "assets/tiles/diorama.png";
    static constexpr int SIZE = 1024;
    static constexpr int TW = 128;
    static constexpr int TH = 64;

    enum Top {
        GRASS_A,
        GRASS_B,
        GRASS_C,
        SAND_A,
        SAND_B,
        WET,
        WATER,
        FOAM_NE,
        FOAM_SE,
        FOAM_SW,
        FOAM_NW,
        AO_NE,
        AO_NW,
        MIST,
        FOAMC_N,
        FOAMC_E,
        FOAMC_S,
        FOAMC_W,
        GRASS_D,
        SAND_C,
        STONE_A,
        STONE_B,
        PATH_A,
        PATH_B,
    };
    static constexpr int TOP_COUNT = 24;

    enum Decor {
        TUFT_A,
        TUFT_B,
        TUFT_C,
        FLOWERS,
        COCONUT,
        COCONUTS,
        LOG,
        STONES_A,
        STONES_B,
        POT,
        SHELL,
        PEBBLES,
    };
    static constexpr int DECOR_COUNT = 12;
    static constexpr QPointF DECOR_ANCHOR{32, 48};

    // Four faces of 64 px, so a run of four cells shows a strip once without a seam.
    static constexpr int STRIP_W = 256;
    static constexpr QRect ROCK{4, 300, 256, 192};
    static constexpr QRect DIRT{4, 504, 256, 40};
    static constexpr QRect SANDF{4, 556, 256, 32};
    static constexpr QRect LIP{4, 600, 256, 20};
    static constexpr QRect LINE{560, 460, 32, 8};
    // Halvings drawn when the world is zoomed out. Every area starts on an even pixel and keeps
    // 3 px of gutter or dilation, which holds the 2 x 2 blends of level 1; a 4 x 4 blend at a
    // strip's end would reach the clear column beyond its gutter and thin the cliff seams.
    static constexpr int MIP_LEVELS = 1;

    static constexpr QRect top_rect(int i) { return {4 + 140 * (i % 7), 4 + 72 * (i / 7), TW, TH}; }
    static constexpr QRect decor_rect(int i) {
        return {560 + 72 * (i % 6), 300 + 72 * (i / 6), 64, 64};
    }
};

// A small ground decoration of one cell: which atlas sprite, where it stands relative to the
// centre of the cell's land top, and whether it is mirrored.
struct DecorRecord {
    int id = 0;
    QPointF off;
    bool flip = false;
    bool operator==(const DecorRecord&) const = default;
};

}  // namespace tavu
