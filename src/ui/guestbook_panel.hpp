#pragma once
// A guestbook sheet: the fixed phrases visitors left, the player's own book by default. Until it
// reaches its server it shows its title and the note for an unreachable server.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class GuestbookPanel : public StandInPanel {
    Q_OBJECT
  public:
    GuestbookPanel();
    // Points the book at the player's own.
    void setup_mine() { mine = true; }
    bool mine = true;

  signals:
    void toast(const QString& text);
};

}  // namespace tavu
