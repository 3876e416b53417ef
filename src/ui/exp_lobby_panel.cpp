/*
 * Passes its name, title key and offline note key to StandInPanel.
 */
#include "ui/exp_lobby_panel.hpp"

namespace tavu {

ExpLobbyPanel::ExpLobbyPanel()
    : StandInPanel("ExpLobbyPanel", "exp.lobby.title", "exp.lobby.offline") {}

}  // namespace tavu
