#include "ui/settings_panel.hpp"

namespace tavu {

SettingsPanel::SettingsPanel() : StandInPanel("SettingsPanel", "ui.settings") {}

void SettingsPanel::_go(const QString& v) {
    view = v;
    refresh();
}

}  // namespace tavu
