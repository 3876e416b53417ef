#pragma once
// Display texts: translations, names of ids, durations, clocks, costs and error codes.

#include <QString>

#include "core/json.hpp"
#include "core/ordered_map.hpp"

namespace tavu {

class UiText {
  public:
    // The key itself when the catalogue lacks it.
    static QString t(const QString& key);
    // The catalogue's "name." entry, else the game data's name, else the id.
    static QString name_of(const QString& id);
    static QString item_name(const QString& id) { return name_of(id); }
    // At most two units, in words: "1 h 5 min".
    static QString fmt_time(int64_t seconds);
    // "1:02:05", or "01:05" under an hour.
    static QString fmt_clock(int64_t seconds);
    // "2 Plank + 1 Wood", in the dictionary's order.
    static QString cost_text(const Json& cost);
    static QString cost_text(const Amounts& cost);
    // "err." + code, else "err.unknown".
    static QString err_text(const QString& code);
};

}  // namespace tavu
