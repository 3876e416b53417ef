/*
 * Picks the world's font from the default theme, asking again on each call.
 */
#include "world/world_font.hpp"

#include "engine/control.hpp"

namespace tavu {

const FontRef& world_font() {
    const ThemeRef theme = DefaultTheme::get();
    if (theme && theme->default_font) return theme->default_font;
    return Font::fallback_default();
}

}  // namespace tavu
