#pragma once
// The expedition lobby sheet: solo, party, matchmaking, endless runs and the leaderboard. Until it
// reaches its server it shows its title and the note for an unreachable server.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class ExpLobbyPanel : public StandInPanel {
    Q_OBJECT
  public:
    ExpLobbyPanel();
    QString _tab = QStringLiteral("solo");

  signals:
    void toast(const QString& text);
};

}  // namespace tavu
