#pragma once
// The logbook card: a 1200 x 800 picture of a finished run (its seed tag, its players, the
// coins, experience and loot, and the player's statistics) that the player keeps or shares.
// It is an ordinary widget tree in the shared theme, rendered off-screen and written as a PNG
// into the user data folder. The results card's save button drives it; nothing is kept
// between calls.

#include <QImage>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/control.hpp"

namespace tavu {

class ExpHudStats;
class Node;

class LogbookCard {
  public:
    static constexpr QSize CARD_SIZE{1200, 800};
    // Under the user data folder.
    static constexpr const char* DIR = "logbook";

    static bool can_render();
    // The card from the result record, the statistics (none: no grid) and the start record.
    static Control* build(const Json& result, const ExpHudStats* stats, const Json& start);
    // The picture of the card, or a null image when rendering is impossible, the host is not
    // on screen or goes away first; it takes a frame. The card is consumed either way.
    static QCoro::Task<QImage> render(Node* host, Control* card);
    // Writes the picture as logbook/logbook_<unix seconds>.png (the system clock when
    // `unix_seconds` is negative) and answers its absolute path; "" when nothing was written.
    static QString save_png(const QImage& image, qint64 unix_seconds = -1);

    // "#%06X" of the seed's low 24 bits.
    static QString seed_tag(const Json& seed);
    // "+coins  |  XP +xp", then the loot in the order the result lists it.
    static QString rewards_line(const Json& result);
    // The players' names joined by ", " ("?" for a nameless one), "-" when there are none.
    static QString team_names(const Json& start);
};

}  // namespace tavu
