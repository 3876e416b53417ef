#include "ui/social.hpp"

#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

using home::q;
using home::trf;

namespace {

QString text_of(const Json& notice, const char* key) {
    const Json* v = find_key(notice, key);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return q(v->get<std::string>());
    if (v->is_number()) return q(dump_json(*v));
    return {};
}

// A sender's name; one that is missing or blank reads as "a friend".
QString who(const Json& notice, const char* key) {
    const QString name = text_of(notice, key).trimmed();
    return name.isEmpty() ? UiText::t("notice.friend") : name;
}

QString count_text(const Json& notice, const char* key, int64_t fallback) {
    const Json* v = find_key(notice, key);
    return QString::number(v && is_number(*v) ? to_int(*v) : fallback);
}

}  // namespace

QString Social::notice_text(const Json& notice) {
    if (!notice.is_object()) return {};
    const QString t = text_of(notice, "t");
    if (t == "helped") {
        const QString own = "notice.helped_" + text_of(notice, "help");
        const QString key = Locale::has_translation(own) ? own : QStringLiteral("notice.helped");
        return trf(key, {who(notice, "from")});
    }
    if (t == "sold_to_friend") {
        return trf("notice.sold",
                   {who(notice, "buyer"), count_text(notice, "count", 1),
                    UiText::name_of(text_of(notice, "item")), count_text(notice, "coins", 0)});
    }
    if (t == "expedition_loot") return UiText::t("notice.loot");
    if (t == "worked") {
        const Json* items = find_key(notice, "items");
        return trf("notice.worked", {who(notice, "from"), items_text(items ? *items : Json())});
    }
    if (t == "help_deal") {
        const QString ev = text_of(notice, "event");
        const QString from = who(notice, "from");
        const QString share = count_text(notice, "share", 0);
        if (ev == "invite") return trf("notice.deal_invite", {from, share});
        if (ev == "counter") return trf("notice.deal_counter", {from, share});
        if (ev == "accept") return trf("notice.deal_accept", {from});
        if (ev == "decline") return trf("notice.deal_decline", {from});
        if (ev == "end") return trf("notice.deal_end", {from});
    }
    return {};
}

QString Social::items_text(const Json& items) {
    if (!items.is_object() || items.empty()) return UiText::t("visit.nothing_mine");
    QStringList parts;
    for (const auto& [id, n] : items.items()) {
        parts << QStringLiteral("%1 %2").arg(to_int(n)).arg(UiText::name_of(q(id)));
    }
    return parts.join(", ");
}

std::pair<PanelContainer*, HBoxContainer*> Social::card_row() {
    PanelContainer* card = UiKit::card();
    card->set_h_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    card->add_child(row);
    return {card, row};
}

}  // namespace tavu
