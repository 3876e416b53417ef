#pragma once
// Helpers the social screens, the visit scene and two home panels share. So far: the display
// texts of server notices and item lists, and the card row of list screens.

#include <utility>

#include "core/json.hpp"
#include "engine/containers.hpp"

namespace tavu {

class Social {
  public:
    // The text of one server notice; "" for a kind without one.
    static QString notice_text(const Json& notice);
    // "2 Pearl, 3 Cloth" in the map's order; "visit.nothing_mine" for no items.
    static QString items_text(const Json& items);
    // A full-width card holding a row (spacing 12) for a picture, a text column and buttons.
    static std::pair<PanelContainer*, HBoxContainer*> card_row();
};

}  // namespace tavu
