#pragma once
// A character of the settings, drawn from its sheet's idle image facing the player and played
// at the sheet's own pace; a faint disc while the art is missing. Takes no input.

#include "engine/control.hpp"
#include "world/character_sheet.hpp"

namespace tavu {

class AvatarPreview : public Control {
    Q_OBJECT
  public:
    AvatarPreview();

    QString sheet_name() const { return _sheet_name; }
    void set_sheet_name(const QString& name);
    const CharacterSheet& sheet() const { return *_sheet; }
    double clock = 0;
    // The frame drawn now: row 4 (facing down the screen), this column.
    int frame() const;

    void _process(double delta) override;
    void _draw() override;

  private:
    QString _sheet_name;
    const CharacterSheet* _sheet;
};

}  // namespace tavu
