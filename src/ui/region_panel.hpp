#pragma once
// The card of a locked region: the level and cost it asks and its unlock button. The HUD opens
// it for a tap on locked land and closes it when it asks, which it does once the region is
// unlocked, by this card or by an adopted server island.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

class RegionPanel : public UiPanel {
    Q_OBJECT
  public:
    RegionPanel();

    // An index into the island's region rows.
    int64_t region = 0;

    void show_region(int64_t r);
    void open() override;

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    bool _asked_close = false;
};

}  // namespace tavu
