#pragma once
// What `tavu --help` prints: every command-line option the game and its developer scenes
// read, one line each. Printed before anything starts, so asking for it touches no file.

#include <QStringList>

namespace tavu::HelpText {

// One line an option, its name and value and then what it does, under a few headings.
QString text();
// Whether the arguments (the program's name left out) ask for the help.
bool asked(const QStringList& args);

}  // namespace tavu::HelpText
