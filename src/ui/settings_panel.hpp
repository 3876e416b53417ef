#pragma once
// The settings sheet: character, language, tutorial replay, text size and colour-blind marks,
// each applied at once through UserPrefs. Until its views exist it shows its title only.

#include "engine/theme.hpp"
#include "ui/stand_in_panel.hpp"

namespace tavu {

class SettingsPanel : public StandInPanel {
    Q_OBJECT
  public:
    SettingsPanel();
    // The theme whose text sizes the text-size setting scales.
    ThemeRef theme_ref;
    QString view = QStringLiteral("main");
    void _go(const QString& v);

  signals:
    // "avatar", "lang", "text" or "cb", after the setting was applied and saved.
    void changed(const QString& kind);
    void tutorial_requested();
};

}  // namespace tavu
