/*
 * Shows a title and, if a note key was given, one centred note below a gap; it stores keys instead
 * of texts, so each call translates into the language of that moment.
 */
#include "ui/stand_in_panel.hpp"

#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

StandInPanel::StandInPanel(const QString& name, const QString& title_key, const QString& note_key)
    : _title_key(title_key), _note_key(note_key) {
    set_name(name);
}

QString StandInPanel::_title() {
    return UiText::t(_title_key);
}

void StandInPanel::_build(VBoxContainer* box) {
    if (_note_key.isEmpty()) return;
    box->add_child(UiKit::vspacer(40));
    Label* note = UiKit::wrap_label(UiText::t(_note_key), "MutedLabel");
    note->set_horizontal_alignment(HAlign::Center);
    box->add_child(note);
}

}  // namespace tavu
