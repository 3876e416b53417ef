#pragma once
// Text from outside the program (the server, other players, files) made safe to print on a
// terminal: control characters and the backslash become "\xNN", so nothing printed can move
// the cursor, recolour the terminal or fake another line.

#include <QByteArray>
#include <QString>

namespace tavu {

QByteArray printable(const QString& text);

}  // namespace tavu
