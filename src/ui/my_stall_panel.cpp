#include "ui/my_stall_panel.hpp"

namespace tavu {

MyStallPanel::MyStallPanel() : StandInPanel("MyStallPanel", "stall.mine_title", "stall.offline") {}

}  // namespace tavu
