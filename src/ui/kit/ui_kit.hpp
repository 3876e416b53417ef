#pragma once
// The widget vocabulary every screen is assembled from: labels, buttons, chips, cost and
// reward rows, cards, bars, tab strips and spacers; the icon set with its drawn placeholder;
// the press feedback of every button; the shared theme; and the palette under short names.
// Every builder returns a new control that the caller owns and places.

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <vector>

#include "core/json.hpp"
#include "core/ordered_map.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/texture.hpp"
#include "ui/kit/pal.hpp"

namespace tavu {

class Badge;
class ResourcePill;
class RoundButton;

class UiKit {
  public:
    static constexpr Color PRIMARY = Pal::PRIMARY;
    static constexpr Color PRIMARY_DARK = Pal::PRIMARY_DARK;
    static constexpr Color ACCENT = Pal::ACCENT;
    static constexpr Color ACCENT_DARK = Pal::ACCENT_DARK;
    static constexpr Color GOLD = Pal::GOLD;
    static constexpr Color GOLD_DARK = Pal::GOLD_DARK;
    static constexpr Color ENERGY = Pal::ENERGY;
    static constexpr Color ENERGY_DARK = Pal::ENERGY_DARK;
    static constexpr Color PANEL = Pal::PANEL;
    static constexpr Color PANEL_EDGE = Pal::PANEL_EDGE;
    static constexpr Color INK = Pal::INK;
    static constexpr Color ERROR = Pal::ERROR;
    static constexpr Color SUCCESS = Pal::SUCCESS;
    static constexpr Color MUTED = Pal::MUTED;
    static constexpr Color RED = Pal::RED;
    static constexpr Color GREEN = Pal::GREEN;
    static constexpr Color WHITE = Color::white();
    static constexpr Color BROWN = Pal::INK;
    static constexpr Color TEAL = Pal::PRIMARY_DARK;
    static constexpr Color CREAM = Pal::PANEL;
    static constexpr const auto& TONES = Pal::TONES;
    // Most icons and item pictures kept at once; the oldest is read again when needed.
    static constexpr size_t CACHE_LIMIT = 512;
    // Icons are rasterised once at this size.
    static constexpr int ICON_PX = 192;

    // Tone word → button variation; "neutral" names the base push button itself.
    static inline const QHash<QString, QString> TONE_VARIATION = [] {
        QHash<QString, QString> m;
        for (const auto& t : Pal::TONES)
            m.insert(QString::fromLatin1(t.word), QString::fromLatin1(t.variation));
        return m;
    }();

    static Label* label(const QString& text, const QString& variation = {},
                        const Color& color = Color::transparent());
    static Label* wrap_label(const QString& text, const QString& variation = {},
                             const Color& color = Color::transparent());
    static Control* spacer();
    static Control* vspacer(double height = 0);
    static PanelContainer* card();
    static ProgressBar* bar(const QString& variation, double value, double maximum,
                            double min_height = 22);
    // A chip: a panel whose first child is a row of an optional icon and a label named "Text".
    static PanelContainer* chip(const QString& icon_name, const QString& text,
                                const QString& tone = "light", int icon_size = 28);
    static PanelContainer* cost_chip(const QString& id, int64_t need, bool show_owned = true,
                                     int icon_size = 30);
    static FlowContainer* cost_row(const Json& cost, bool show_owned = true, int icon_size = 32,
                                   bool with_names = false);
    static FlowContainer* cost_row(const Amounts& cost, bool show_owned = true, int icon_size = 32,
                                   bool with_names = false);
    static FlowContainer* reward_row(const Json& rewards, int icon_size = 40);
    static HBoxContainer* reward_hbox(const Json& rewards, int icon_size = 44);
    // Options are [key, text] or [key, text, icon name].
    static PanelContainer* segmented(const QList<QStringList>& options, const QString& current,
                                     std::function<void(const QString&)> on_pick);
    static TextureRect* icon(const QString& name, int size = 48);
    static Button* chunky_button(const QString& text, const QString& tone = "primary",
                                 const QString& icon_name = {});
    static Button* button(const QString& text, const QString& variation = {},
                          const QSizeF& min_size = QSizeF(0, 64));
    // The shrink-and-spring press effect with a tap vibration; once per button.
    static void press_fx(Control* control);
    // A font size given in base units, at the text size the player chose.
    static int text_px(int base);
    static Color have_color(bool yes) { return yes ? GREEN : RED; }
    // What the live island owns of each id of the cost, in its order (0 without an island).
    static std::vector<int64_t> counts_sig(const Json& cost);
    static std::vector<int64_t> counts_sig(const Amounts& cost);
    // The storm-repair note, its cost and its button; `done` runs when the repair was taken.
    static void add_repair(Container* box, int64_t uid, std::function<void()> done = {});

    static RoundButton* round_button(const QString& icon_name, const QString& caption = {},
                                     int px = 88, const QString& tone = "primary");
    static RoundButton* icon_button(const QString& icon_name, const QString& tone = "neutral",
                                    int px = 64);
    static ResourcePill* pill(const QString& icon_name, const QString& text, bool plus = false);
    // Sets the text of the target's corner badge, making it on first use.
    static Badge* badge(Control* target, const QString& text);

    // The icon's picture, or the drawn placeholder disc (counted as a missing picture).
    static TextureRef icon_texture(const QString& name);
    // The icon's picture or none, for callers with a fallback of their own.
    static TextureRef found_icon(const QString& name);
    static bool has_icon(const QString& name);
    // The icon, else the item picture, else the placeholder.
    static TextureRef any_texture(const QString& name);
    static TextureRef placeholder_texture();
    static TextureRef play_icon();
    static void reload_icons();
    static size_t icon_cache_size();

    static Color face_of(const QString& tone) { return Pal::face(tone); }
    static Color edge_of(const QString& tone) { return Pal::edge(tone); }
    // The one shared theme, which is also every control's default. While the theme file
    // cannot be read an empty theme stands in, and loading is tried again (once a second).
    static ThemeRef theme();
    // Forgets the loaded theme (tests).
    static void reset_theme();
};

}  // namespace tavu
