#pragma once
// The expedition's event log: a short column of translucent plates at the bottom of the screen,
// newest at the bottom, each fading in, staying for a while and fading out on its own. A plate
// that names a place can be tapped; the others let taps through to the map.

#include "core/island_state.hpp"
#include "engine/containers.hpp"
#include "engine/font.hpp"

namespace tavu {

class ExpHudLog : public VBoxContainer {
    Q_OBJECT
  public:
    static constexpr double WIDTH = 420;
    static constexpr double FADE_IN = 0.15;
    static constexpr double FADE_OUT = 1.2;
    static constexpr Color CREAM = Color::rgb(0xfffaf0);

    ExpHudLog();

    // The theme's font with the colour-emoji families after it.
    static FontRef font();
    // Whether a colour-emoji font is installed to show the parrot mark as text.
    static bool has_emoji_font();

    // Adds an entry; `parrot` puts the drawn parrot mark in front of the text.
    PanelContainer* add(const QString& text, const Color& color, Cell cell, const QString& icon,
                        bool parrot, int max_entries, double life);
    std::vector<PanelContainer*> entries() const;
    // The text of each entry, oldest first.
    QStringList lines() const;

  signals:
    void entry_pressed(tavu::Cell cell);
};

}  // namespace tavu
