#pragma once
// The settings sheet: the player's character, the language, the tutorial replay, the text size
// and the colour-blind marks, with a language list and a character picker. Every choice goes
// straight to `UserPrefs`, which applies and saves it; `changed` then tells the HUD. The panel
// keeps no setting of its own. Made once by the HUD.

#include <QStringList>

#include "engine/theme.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu {

class SettingsPanel : public UiPanel {
    Q_OBJECT
  public:
    // Each language's name in that language; a code without one shows as itself.
    static QString lang_name(const QString& code);

    SettingsPanel();

    // The theme whose text the size setting scales; none only saves the choice.
    ThemeRef theme_ref;
    QString _view = "main";

    void open() override;
    void _go(const QString& view);

  signals:
    void changed(const QString& kind);
    void tutorial_requested();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    void _main_view(VBoxContainer* box);
    void _lang_view(VBoxContainer* box);
    void _avatar_view(VBoxContainer* box);
    Control* _row(const QString& icon, const QString& title, Control* control);
    Button* _back();
};

}  // namespace tavu
