#pragma once
// What the game showed in place of something it lacked: a translation key shown as the key
// itself, a picture that could not be loaded. Each is counted once per name for the run, so a
// screenshot run can tell a broken screen from a merely unusual one.

#include <QString>
#include <QStringList>

#include <cstdio>

namespace tavu::MissingAssets {

void text(const QString& key);
void picture(const QString& path);

// Distinct names in the order first met.
QStringList texts();
QStringList pictures();
void reset();

// Counts first, then one line per name; names are escaped, so a key that came from the
// server can't put control characters on the terminal.
void print_report(std::FILE* out);

}  // namespace tavu::MissingAssets
