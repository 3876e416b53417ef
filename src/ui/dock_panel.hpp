#pragma once
// The dock sheet: the lots of goods waiting at the island's dock, each with its hold time and
// a collect button, and a button that collects every lot that fits. Asks to close once the
// dock is empty. Made once by the HUD.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

class DockPanel : public UiPanel {
    Q_OBJECT
  public:
    DockPanel();

    // Collects, in dock order, every lot that fits the storage as it fills; one "storage_full"
    // failure is announced when any was left. The number of lots moved.
    static int collect_all();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;
};

}  // namespace tavu
