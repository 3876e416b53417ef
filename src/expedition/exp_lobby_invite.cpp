/*
 * Builds a hidden banner once and afterwards toggles its visibility: an invitation stores the
 * party id, fills the text and starts a countdown that the frame callback runs down. Join, decline
 * and running out of time end in the same hide step, and only join emits a signal. Two static
 * helpers work without a banner: one reads an inviter's id from a record, the other looks that id
 * up in the friends list.
 */
#include "expedition/exp_lobby_invite.hpp"

#include <QPointer>

#include "expedition/exp_hud_kit.hpp"
#include "services/exp_room.hpp"
#include "services/net.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

ExpLobbyInvite::ExpLobbyInvite() : PanelContainer("ExpLobbyInvite") {
    set_theme_type_variation("BannerPanel");
    mouse_filter = MouseFilter::Stop;
    set_anchors_preset(LayoutPreset::CenterTop);
    grow_horizontal = GrowDirection::Both;
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    row->mouse_filter = MouseFilter::Ignore;
    add_child(row);
    TextureRect* icon = UiKit::icon("expedition", 48);
    icon->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(icon);
    _text = UiKit::wrap_label({}, "BannerLabel");
    _text->set_name("Text");
    _text->set_custom_minimum_size(QSizeF(320, 0));
    _text->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(_text);
    _join = UiKit::chunky_button(UiText::t("exp.invite.join"), "primary", "check");
    _join->set_name("exp.invite.join");
    _join->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_join, &Button::pressed, this, [this] {
        // Hiding first lets a listener call show_invite() from the signal without the banner
        // vanishing again. _hide() leaves _party alone, so the id is still there to emit.
        _hide();
        emit accepted(_party);
    });
    row->add_child(_join);
    _decline = UiKit::chunky_button(UiText::t("exp.invite.decline"), "neutral");
    _decline->set_name("exp.invite.decline");
    _decline->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_decline, &Button::pressed, this, [this] { _hide(); });
    row->add_child(_decline);
    set_visible(false);
    set_process(true);
}

void ExpLobbyInvite::show_invite(qint64 party, const Json& from) {
    QString name;
    if (const Json* v = find_key(from, "name"); v && v->is_string())
        name = QString::fromStdString(v->get<std::string>()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("?");
    _party = party;
    // The name fills the one placeholder and is never read as a format itself.
    _text->set_text(ExpHudKit::tr("exp.invite.text", {name}));
    // A second invitation replaces the first and gets the full time again.
    _left = LIFE;
    const double top = SafeArea::margins().top + 8;
    set_offsets(0, top, 0, top);
    set_visible(true);
}

void ExpLobbyInvite::_process(double delta) {
    // The _left test keeps an expired banner from being hidden twice.
    if (!is_visible() || _left <= 0) return;
    _left -= delta;
    if (_left <= 0) _hide();
}

void ExpLobbyInvite::_hide() {
    _left = 0;
    set_visible(false);
}

qint64 ExpLobbyInvite::inviter_of(const Json& from) {
    const Json* id = find_key(from, "id");
    return id ? ExpRoom::id_of(*id).value_or(0) : 0;
}

QCoro::Task<bool> ExpLobbyInvite::from_friend(Net* raw, qint64 inviter) {
    QPointer<Net> net(raw);
    if (!net || inviter <= 0) co_return false;
    const NetReply r =
        co_await net->request_logged_in(QStringLiteral("GET"), QStringLiteral("/v1/friends"));
    if (!r.ok || !r.data.is_object()) co_return false;
    const Json* friends = find_key(r.data, "friends");
    if (!friends || !friends->is_array()) co_return false;
    for (const Json& f : *friends) {
        const Json* id = find_key(f, "id");
        // An unreadable id yields an empty optional, which equals no inviter, so that entry is
        // skipped.
        if (id && ExpRoom::id_of(*id) == inviter) co_return true;
    }
    co_return false;
}

}  // namespace tavu
