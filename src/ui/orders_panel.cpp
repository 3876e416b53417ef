#include "ui/orders_panel.hpp"

namespace tavu {

OrdersPanel::OrdersPanel() : StandInPanel("OrdersPanel", "ui.orders") {}

}  // namespace tavu
