#pragma once
// The order board sheet. Until its order cards exist it shows its title only.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class OrdersPanel : public StandInPanel {
    Q_OBJECT
  public:
    OrdersPanel();
};

}  // namespace tavu
