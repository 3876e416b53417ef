#pragma once
// The expedition's road through the real game, `tavu --scene=LobbyRoad --road=...`: it enters
// the home scene as the game does and plays it as a player would, through the lobby, the
// invitation banner and the expedition scene, until the results bring it home again, printing
// one "road: " line per milestone and quitting with 0 once the road is done (1 when a step
// waits too long). "solo": the lobby's solo button, the bottle by the pier, the boat, the loot
// in the dock. "host": a party, an invitation to the first friend online, the start, a walk,
// the other player's walk seen, the boat. "guest": the banner's join, a walk, the host's walk
// seen, the boat. "match": the queue, a walk (watching whoever was matched along), the boat.
// "endless": the endless tab's button, a walk, the boat. It plays as the user folder's own
// player: the program tests that drive it give each game a fresh folder. With
// "--road-shots=DIR" it saves the screen at each milestone as DIR/ROAD_MILESTONE.png.

#include <QPointer>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "core/island_state.hpp"
#include "engine/node.hpp"

namespace tavu {

class ExpClient;
class ExpLobbyPanel;
class Hud;

class ExpLobbyRoad : public Node {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "LobbyRoad";
    // Longest wait of one step, in seconds of frames.
    static constexpr double STEP_SECONDS = 90.0;

    explicit ExpLobbyRoad(const QStringList& args = {});
    static void register_scene();

    void _ready() override;

  private:
    QCoro::Task<void> _run();
    QCoro::Task<bool> _play();
    void _shot(const QString& name);
    QCoro::Task<bool> _until(const QString& what, std::function<bool()> done,
                             double seconds = STEP_SECONDS);
    QCoro::Task<bool> _home();
    QCoro::Task<bool> _lobby_ok();
    QCoro::Task<bool> _expedition();
    QCoro::Task<bool> _walk_and_watch(Cell to, int64_t other);
    QCoro::Task<bool> _board_and_return();
    // Frames for about this long, for a screen to settle before its picture.
    QCoro::Task<void> _pause(double seconds);
    bool _press(Node* root, const QString& name);
    Hud* _hud() const;
    ExpLobbyPanel* _lobby() const;
    ExpClient* _exp() const;
    void _finish(int code);

    QStringList _args;
    QString _road;
    QString _shots;
    bool _done = false;
};

}  // namespace tavu
