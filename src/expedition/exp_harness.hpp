#pragma once
// What the two expedition harnesses share: the fresh identity a run is played under, the
// sample end of a run, the sheets either can open, and printing the server's text safely.

#include "core/json.hpp"

#include <QByteArray>
#include <QString>

namespace tavu {

class ExpClient;
class ExpHud;
class ExpHudStats;
class Net;

namespace ExpHarness {

// Scene changes off, and a new device id held in memory with no token, so that the run is
// never played under the player's own account; nothing of it is written or printed.
void fresh_identity(ExpClient& client, Net& net);

// A record from the server on one line that can't move the terminal's cursor or colours.
QByteArray printable_json(const Json& j);

// The sample run statistics written before a sample result.
void write_sample_stats(ExpHudStats& stats);
// The sample result of an end state ("end", "end_endless", "marooned"); `with_extras` adds the
// "bonus" and "marooned" fields the map harness sends, the HUD harness sends none. Null for
// any other state.
Json sample_result(const QString& state, bool with_extras);
// Writes the statistics, sets the client's result and announces the end.
bool end_run(ExpClient& client, ExpHud& hud, const QString& state, bool with_extras);

// The sheets both harnesses open the same way: "bag", "chat", "emote", "flare", "help".
bool open_sheet(ExpHud& hud, const QString& state);

}  // namespace ExpHarness
}  // namespace tavu
