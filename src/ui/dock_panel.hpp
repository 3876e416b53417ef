#pragma once
// The dock sheet: the lots waiting at the dock. Until their rows exist it shows its title;
// it asks to close once the dock is empty.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class DockPanel : public StandInPanel {
    Q_OBJECT
  public:
    DockPanel();

  protected:
    QString _signature() override;
};

}  // namespace tavu
