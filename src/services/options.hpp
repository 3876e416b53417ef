#pragma once
// The command-line user options the session services read. Tests run several sessions in one
// process, each with its own options.

#include <QStringList>

namespace tavu::options {

QStringList user_args();
// Options the chosen developer scene implies, read after the command line's own; set once,
// before the services start.
void add_implied(const QStringList& args);
// Replaces the program's options until cleared; an empty optional restores them.
void override_for_tests(const QStringList& args);
void clear_override();

}  // namespace tavu::options
