#pragma once

#include "engine/style_box.hpp"
#include "engine/theme.hpp"

namespace tavu {

class ChunkyBox;

// Defines the game's one theme in code. Only the theme tool builds it; the game loads the
// saved file.
class ThemeBuilder {
  public:
    // Where the tool saves the theme in the packaged files, and where the game loads it.
    static constexpr const char* THEME_PATH = "ui/theme.json";
    static constexpr const char* FALLBACK_MARK = "cjk_fallback";

    static std::shared_ptr<StyleBoxFlat> box(const Color& bg, double radius = 16,
                                             const Color& border = Color::transparent(),
                                             double border_width = 0, double h_margin = 16,
                                             double v_margin = 10, bool shadow = false);
    // Nothing when the font file cannot be loaded.
    static FontRef font(int weight);
    static ThemeRef build();
    // The saved theme from the packaged files, or nothing when it cannot be read.
    static ThemeRef load(const QString& path = THEME_PATH);
    static void add_runtime_fallbacks(const ThemeRef& theme);
    // The theme tool: builds, saves, prints its one line; returns the exit status.
    static int run_tool(const QString& path = THEME_PATH);

    // The font file drawn for each weight of the family.
    static QString font_file(int weight);
};

}  // namespace tavu
