#pragma once
// The small vocabulary every expedition screen shares: the layers with their talismans and
// colours, keys, emotes, ping kinds, flare colours, quick-chat groups, the week's chips, the
// expedition tuning of the game data with its fallbacks, reach, countdown text, and the one
// formatter that fills server values and player names into a translated line. Stateless.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ExpHudKit {
  public:
    // In display order.
    static const QStringList LAYERS;
    // Layer -> its talisman item.
    static const QHash<QString, QString> LAYER_ITEM;
    // Layer -> the colour of everything that belongs to it.
    static const QHash<QString, Color> LAYER_COLOR;
    static const QStringList KEYS;
    static const QStringList EMOTES;
    static const QStringList PING_KINDS;
    // In picker order: colour id and its paint.
    static const std::vector<std::pair<QString, Color>> FLARE_COLORS;
    static const QStringList GROUP_ORDER;
    static const QHash<QString, QStringList> PHRASE_GROUPS;
    // Weekly modifier id -> chip icon; `mod_icon` gives the default for other ids.
    static const QHash<QString, QString> MOD_ICON;

    static QString layer_of_item(const QString& item);
    static bool is_key(const QString& item);
    static bool is_phrase(const QString& key);
    static QString mod_icon(const QString& id);
    // The flare colour of an id; `fallback` for an unknown one.
    static Color flare_color(const QString& id, const Color& fallback);
    // A layer's colour, or `fallback` for anything that is no layer.
    static Color layer_color(const QString& layer, const Color& fallback);

    // The tuning value of the game data's expedition section, or the fallback when there is
    // no game data, no such sub-section or key, or the value is not a number.
    static double cfg(const char* section, const char* key, double fallback);
    static int manhattan(Cell a, Cell b);
    // The cell itself and its four side neighbours.
    static bool in_reach(Cell a, Cell b);
    static QString layer_name(const QString& layer);
    // Seconds left as a countdown, rounded up: 59.2 reads 01:00.
    static QString clock(double seconds);

    // Fills a line with values knowing only %s, %d and %%: %s the value as text, %d as a
    // whole number, a missing value empty, extra values ignored, anything else after a % left
    // as it stands. The values are never read as formats themselves.
    static QString fmt(const QString& text, const QVariantList& args);
    // The translation of a key filled by `fmt`; a key without a translation is shown as it
    // is, never filled, since it may come from a peer.
    static QString tr(const QString& key, const QVariantList& args = {});
    // A value of a peer's record as a formatting value.
    static QVariant value_of(const Json& v);

    // The week's chips: the volcanic season and a weekly modifier, dark (over the map) or
    // light (on a card). Their description keys go with them.
    static PanelContainer* season_chip(bool dark, int icon_size = 26);
    static PanelContainer* mod_chip(const QString& id, bool dark, int icon_size = 26);
    static QString season_desc_key() { return "exp.season.volcanic.desc"; }
    static QString mod_desc_key(const QString& id) { return "exp.mod." + id + ".desc"; }

    // Builders for expedition panels: an empty chip-styled panel that lets the pointer
    // through, labels at a font size (scaled by the player's text size), and a button.
    static PanelContainer* panel(const QSizeF& min_size = {});
    static Label* label(const QString& text, int size = 20,
                        const Color& color = Color::transparent());
    static Label* wrap(const QString& text, int size = 20,
                       const Color& color = Color::transparent());
    static Button* button(const QString& text, const QString& variation = {},
                          const QSizeF& min_size = QSizeF(0, 64), int size = 20);
};

}  // namespace tavu
