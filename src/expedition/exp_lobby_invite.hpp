#pragma once
// The banner that tells a player on the home screen that a friend invited them into an
// expedition party: who invites, join and decline, 30 seconds to answer. The home HUD places
// it at the top and routes the expedition client's invitations to it; it talks to no service
// and only reports a join.

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class Net;

class ExpLobbyInvite : public PanelContainer {
    Q_OBJECT
  public:
    static constexpr double LIFE = 30.0;

    ExpLobbyInvite();

    // `from` is the inviter's record; only its "name" is shown, as plain text.
    void show_invite(qint64 party, const Json& from);
    qint64 party() const { return _party; }
    double seconds_left() const { return _left; }
    Label* text_label() const { return _text; }
    Button* join_button() const { return _join; }
    Button* decline_button() const { return _decline; }

    // Whether the inviter's account is among the player's friends, as the server lists them;
    // an invitation from anyone else is not shown. False when the list can't be read.
    static QCoro::Task<bool> from_friend(Net* net, qint64 inviter);
    // The inviter's account id of an invitation record, 0 when it has none.
    static qint64 inviter_of(const Json& from);

    void _process(double delta) override;

  signals:
    void accepted(qint64 party);

  private:
    void _hide();

    qint64 _party = 0;
    double _left = 0.0;
    Label* _text = nullptr;
    Button* _join = nullptr;
    Button* _decline = nullptr;
};

}  // namespace tavu
