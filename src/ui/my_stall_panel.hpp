#pragma once
// The own market stall sheet: the player's listings and the way to their guestbook. Until it
// reaches its server it shows its title and the note for an unreachable server.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class MyStallPanel : public StandInPanel {
    Q_OBJECT
  public:
    MyStallPanel();

  signals:
    void toast(const QString& text);
    void guestbook_requested();
};

}  // namespace tavu
