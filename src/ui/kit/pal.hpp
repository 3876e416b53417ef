#pragma once

#include "engine/types.hpp"

#include <QString>

#include <array>

namespace tavu {

// The interface's colours, its eight tones and the colour arithmetic every drawing uses.
struct Pal {
    static constexpr Color PRIMARY = Color::rgb(0x1FB5A5);
    static constexpr Color PRIMARY_DARK = Color::rgb(0x12877B);
    static constexpr Color ACCENT = Color::rgb(0xFF7A45);
    static constexpr Color ACCENT_DARK = Color::rgb(0xD9531E);
    static constexpr Color GOLD = Color::rgb(0xFFC83D);
    static constexpr Color GOLD_DARK = Color::rgb(0xE09A00);
    static constexpr Color ENERGY = Color::rgb(0x7DD3FC);
    static constexpr Color ENERGY_DARK = Color::rgb(0x3AA0E8);
    static constexpr Color PANEL = Color::rgb(0xFFF6E5);
    static constexpr Color PANEL_EDGE = Color::rgb(0xE8C89A);
    static constexpr Color INK = Color::rgb(0x3B2A1A);
    static constexpr Color MUTED = Color::rgb(0x8A7560);
    static constexpr Color ERROR = Color::rgb(0xE5484D);
    static constexpr Color SUCCESS = Color::rgb(0x3DBE6A);
    static constexpr Color RED = Color::rgb(0xD93A40);
    static constexpr Color GREEN = Color::rgb(0x2E9E57);

    struct Tone {
        const char* word;
        Color face, edge;
        const char* variation;
    };
    // In their fixed order; "neutral" is the base push button, so it names that kind.
    static constexpr std::array<Tone, 8> TONES = {{
        {"primary", PRIMARY, PRIMARY_DARK, "PrimaryButton"},
        {"accent", ACCENT, ACCENT_DARK, "AccentButton"},
        {"gold", GOLD, GOLD_DARK, "GoldButton"},
        {"danger", ERROR, Color::rgb(0xB8323A), "DangerButton"},
        {"neutral", Color::rgb(0xFFFDF7), Color::rgb(0xD8BF94), "Button"},
        {"sky", ENERGY_DARK, Color::rgb(0x2677B8), "SkyButton"},
        {"success", SUCCESS, Color::rgb(0x2A9150), "SuccessButton"},
        {"purple", Color::rgb(0x9B7BE0), Color::rgb(0x6E4FB8), "PurpleButton"},
    }};
    // The name of the base push-button kind, which "neutral" maps to.
    static constexpr const char* BUTTON_KIND = "Button";

    // Unknown tone words give the "primary" pair.
    static Color face(const QString& tone);
    static Color edge(const QString& tone);
    // The button variation of a tone, or an empty text for a word not in the table.
    static QString tone_variation(const QString& tone);

    static Color darkened(const Color& c, double f);
    static Color lightened(const Color& c, double f);
    static Color mixed(const Color& c, const Color& to, double f);
};

}  // namespace tavu
