/*
 * Looks at visibility and the body before asking for a signature, and stops on GONE before the
 * base can apply that value as content; the shared note label is built here too.
 */
#include "ui/social_panel.hpp"

#include "ui/kit/ui_kit.hpp"

namespace tavu {

void SocialPanel::refresh() {
    if (!is_visible() || !_body) return;
    const QString s = _signature();
    if (s == GONE) {
        emit close_requested();
        return;
    }
    _apply_signature(s);
}

Label* SocialPanel::message(const QString& text, double min_height) {
    Label* l = UiKit::wrap_label(text, "MutedLabel");
    l->set_name("Message");
    l->set_horizontal_alignment(HAlign::Center);
    l->set_vertical_alignment(VAlign::Center);
    l->set_h_size_flags(SIZE_EXPAND_FILL);
    l->set_custom_minimum_size(QSizeF(0, min_height));
    return l;
}

}  // namespace tavu
