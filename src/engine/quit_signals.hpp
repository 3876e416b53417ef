#pragma once
// The signals that ask a program to end (SIGTERM at a desktop logout or a system shutdown,
// SIGHUP when its terminal closes, SIGINT for Ctrl+C) reach the event loop as a call, so that
// the program can end the way a closed window ends it, with its state saved.

#include <functional>

class QObject;

namespace tavu {

class QuitSignals {
  public:
    // Once per process; `quit` runs on the event loop of `owner` at the first of them. A
    // second signal while that runs ends the program at once.
    static void install(QObject* owner, std::function<void()> quit);
};

}  // namespace tavu
