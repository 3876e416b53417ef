#pragma once
// The expedition scene's root: the map view and, when the HUD scene is registered, the HUD
// laid over it and joined to the map by what each of them offers. Without the HUD the map
// runs alone.

#include "engine/node.hpp"

#include <QPointer>

namespace tavu {

class ExpeditionView;

class Expedition : public Node {
    Q_OBJECT
  public:
    static constexpr const char* SCENE = "scenes/expedition/Expedition";
    static constexpr const char* HUD_SCENE = "scenes/expedition/ExpHud";

    explicit Expedition(const QString& name = "Expedition");

    ExpeditionView* view = nullptr;
    // Null without the HUD scene, or once a harness removed it.
    QPointer<Node> hud;

    // Joins a HUD to the map through the signals and invokables each side has; a missing one
    // leaves its connection out. Answers how many connections were made.
    static int connect_hud(Node* hud, ExpeditionView* view);
};

}  // namespace tavu
