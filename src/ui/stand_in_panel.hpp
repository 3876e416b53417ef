#pragma once
// A panel slot of the home HUD whose screen is not built yet: it shows the screen's real title
// and, where that screen has one for an unreachable server, its note. Every route to it works.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

class StandInPanel : public UiPanel {
    Q_OBJECT
  public:
    StandInPanel(const QString& name, const QString& title_key, const QString& note_key = {});

  protected:
    QString _title() override;
    QString _signature() override { return QStringLiteral("stand-in"); }
    void _build(VBoxContainer* box) override;

  private:
    QString _title_key, _note_key;
};

}  // namespace tavu
