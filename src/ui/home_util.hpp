#pragma once
// What the home screen's classes share: the session and its clock, the game data with an
// empty stand-in when none could be read, translated, filled texts, signature parts, and the
// after-layout restore of a scroll offset.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/types.hpp"

namespace tavu {

class Container;
class Defs;
class ScrollContainer;
class Game;
class Label;

namespace home {

Game* game();
// The session clock, 0 without a session.
int64_t now();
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
// "3,0,12": held counts for a signature.
QString counts(const std::vector<int64_t>& values);
// Sets the offset once this frame's layout has placed the new content, when the area still
// exists then.
void restore_h_scroll(ScrollContainer* area, double offset);
void restore_v_scroll(ScrollContainer* area, double offset);

}  // namespace home

}  // namespace tavu
