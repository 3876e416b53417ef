#include "ui/friends_panel.hpp"

namespace tavu {

FriendsPanel::FriendsPanel() : StandInPanel("FriendsPanel", "fr.title", "fr.offline") {}

}  // namespace tavu
