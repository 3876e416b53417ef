#pragma once
// The friends sheet: friend codes, requests, visits and party invitations. Until it reaches its
// server it shows its title and the note for an unreachable server.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class FriendsPanel : public StandInPanel {
    Q_OBJECT
  public:
    FriendsPanel();

  signals:
    void toast(const QString& text);
    void visit_requested(qint64 id, const QString& name);
    void invite_requested(qint64 id, const QString& name);
};

}  // namespace tavu
