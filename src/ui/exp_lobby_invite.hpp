#pragma once
// The party invitation banner at the top of the home screen: who invites, a join button, 30 s
// to answer. The HUD routes each invitation to it; until the banner is built the HUD's slot
// stays empty and invitations are ignored as in a room.

#include "core/json.hpp"
#include "engine/containers.hpp"

namespace tavu {

class ExpLobbyInvite : public PanelContainer {
    Q_OBJECT
  public:
    using PanelContainer::PanelContainer;
    virtual void show_invite(qint64 party, const Json& from) = 0;

  signals:
    void accepted(qint64 party);
};

}  // namespace tavu
