#pragma once
// The font the world draws its few texts with (bubbles, badges): the theme's default font,
// else the platform's.

#include "engine/font.hpp"

namespace tavu {

const FontRef& world_font();

}  // namespace tavu
