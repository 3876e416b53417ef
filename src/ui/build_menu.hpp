#pragma once
// The build menu sheet: every building of the game data, filtered by four tabs; picking one
// hands it to the HUD for placement. Until its cards exist it shows its title only.

#include "ui/stand_in_panel.hpp"

namespace tavu {

class BuildMenu : public StandInPanel {
    Q_OBJECT
  public:
    BuildMenu();
    // "all", "ready", "locked" or "protect"; the HUD reads and sets it.
    QString _filter = QStringLiteral("all");
    void show_protection();
    void _set_filter(const QString& value);

  signals:
    void building_picked(const QString& def_id);

  protected:
    QString _signature() override { return _filter; }
};

}  // namespace tavu
