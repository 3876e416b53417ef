#pragma once
// The inventory sheet: the held items of the pantry or the barn with eat and sell buttons, and
// the way to the own market stall. Until its grid exists it shows its title only.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class InventoryPanel : public StandInPanel {
    Q_OBJECT
  public:
    InventoryPanel();
    QString _tab = QStringLiteral("pantry");
    QString _sel;
    void set_tab(const QString& tab);
    // A completed market stall stands on the live island.
    static bool has_stall();

  signals:
    void stall_requested();

  protected:
    QString _signature() override { return _tab; }
};

}  // namespace tavu
