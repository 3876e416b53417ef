#pragma once
// Character sheets: two pictures per character, NAME_idle.png and NAME_walk.png under
// assets/sprites/, each 8 frames across by 8 facing rows (N, NE, E, SE, S, SW, W, NW). Loaded
// once per name for the whole run and shared by every avatar; the avatar node
// (`ExpPlayer`) exposes `sheet`, `FRAMES`, `FPS` and `DIRS` from here.

#include "engine/texture.hpp"

#include <QPointF>
#include <QSize>
#include <QString>

#include <array>

namespace tavu {

struct CharacterSheet {
    TextureRef idle, walk;
    QSize frame;
    QPointF anchor;  // the frame pixel on the avatar's feet
    bool empty() const { return !idle || !walk; }
};

class CharacterSheets {
  public:
    static constexpr std::array<const char*, 8> DIRS{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    static constexpr int FRAMES = 8;
    static constexpr double FPS = 7.5;
    // Halvings for drawing avatars zoomed out. Frames have no gutters, but each lies on a
    // multiple of 128 px and keeps a clear margin wider than the 4 px a level-2 blend reads.
    static constexpr int MIP_LEVELS = 2;
    // The only names a sheet is looked up by: avatar codes come from peers.
    static constexpr std::array<const char*, 4> NAMES{"knight", "rogue", "ranger", "barbarian"};

    // The loaded sheet, empty when either picture is missing or the name is not a character.
    static const CharacterSheet& sheet(const QString& name);
    static bool is_character(const QString& name);
    // Forgets every sheet (tests that swap the packaged files).
    static void clear_cache();
    static int loads();
    // The sheet row facing a map movement: the screen direction, clockwise from straight up,
    // in eighths.
    static int dir_row(double dx, double dy, int fallback = 4);
};

}  // namespace tavu
