#pragma once
// The production sheet of one building: its queue and recipes. Until those exist it shows the
// building's name as its title.

#include <cstdint>

#include "ui/stand_in_panel.hpp"

namespace tavu {

class ProductionPanel : public StandInPanel {
    Q_OBJECT
  public:
    ProductionPanel();
    int64_t uid = 0;
    void show_building(int64_t u);

  protected:
    QString _title() override;
    QString _signature() override;
};

}  // namespace tavu
