#include "ui/build_menu.hpp"

namespace tavu {

BuildMenu::BuildMenu() : StandInPanel("BuildMenu", "ui.build") {}

void BuildMenu::show_protection() {
    _filter = QStringLiteral("protect");
    _sig.clear();
}

void BuildMenu::_set_filter(const QString& value) {
    if (value == _filter) return;
    _filter = value;
    refresh();
}

}  // namespace tavu
