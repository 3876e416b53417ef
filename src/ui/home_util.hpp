#pragma once
// What the home screen's classes share: the session, the game data with an empty stand-in
// when none could be read, and translated, filled texts.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/types.hpp"

namespace tavu {

class Container;
class Defs;
class Game;
class Label;

namespace home {

Game* game();
// The session's game data, or empty tables, so readers fall back instead of failing.
const Defs& defs();
// The translation of the key with "{0}", "{1}"... filled as plain text.
QString trf(const QString& key, const QStringList& args = {});
inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// A field of a server or rules record: its text ("" when not text), its integer (`fallback`
// when not a number), its flag (true only for true).
std::string str(const Json& obj, std::string_view key);
int64_t int_of(const Json& obj, std::string_view key, int64_t fallback = 0);
bool flag_of(const Json& obj, std::string_view key);
// Adds a wrapping, centred line of text to a column of a card or dialog.
Label* centred(Container* box, const QString& text, const QString& variation = {},
               const Color& color = Color::transparent());

}  // namespace home

}  // namespace tavu
