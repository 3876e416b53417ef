#pragma once
// What the program does before its engine starts, apart from the program so that a test can
// start the game the same way: the floors joined (theme, icon sources, the island view as the
// HUD's world) and the session's services declared in the order they must exist.

namespace tavu {

class Startup {
  public:
    static void join_floors();
    static void declare_services();
};

}  // namespace tavu
