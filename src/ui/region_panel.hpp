#pragma once
// The region card: the level and cost of a locked region and its unlock button. Until those
// exist it shows its title only.

#include <cstdint>

#include "ui/stand_in_panel.hpp"

namespace tavu {

class RegionPanel : public StandInPanel {
    Q_OBJECT
  public:
    RegionPanel();
    int64_t region = 0;
    void show_region(int64_t r);

  protected:
    QString _title() override;
};

}  // namespace tavu
