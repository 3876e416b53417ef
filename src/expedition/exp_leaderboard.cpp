/*
 * Shows one of a few states, and every change of state goes through _rebuild, which throws all
 * children away and lays them out again from _state, _data, scope and size_kind. load_board and
 * show_data set the state and data first and rebuild after. The switches call _pick, which changes
 * a field and starts a new load. Each load or shown reply raises _gen, and a reply whose number is
 * no longer current is dropped.
 */
#include "expedition/exp_leaderboard.hpp"

#include <QPointer>

#include "engine/scene_tree.hpp"
#include "engine/style_box.hpp"
#include "expedition/exp_fit_scroll.hpp"
#include "expedition/exp_hud_kit.hpp"
#include "services/exp_client.hpp"
#include "services/net.hpp"
#include "ui/kit/theme_builder.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

const Color PALE_TEAL = Color::rgb(0xE3F4F1);

// A missing key reads as 0, so a row without a rank shows 0 on a sand disc.
int64_t int_of(const Json& obj, const char* key) {
    const Json* v = find_key(obj, key);
    return v ? to_int(*v) : 0;
}

Label* note(const QString& text, const QString& variation = "MutedLabel") {
    Label* l = UiKit::wrap_label(text, variation);
    l->set_horizontal_alignment(HAlign::Center);
    return l;
}

}  // namespace

ExpLeaderboard::ExpLeaderboard() : VBoxContainer("ExpLeaderboard") {
    add_theme_constant_override("separation", 12);
    set_h_size_flags(SIZE_EXPAND_FILL);
}

Color ExpLeaderboard::medal_color(int64_t rank) {
    switch (rank) {
        case 1:
            return GOLD;
        case 2:
            return SILVER;
        case 3:
            return BRONZE;
        default:
            return SAND;
    }
}

int64_t ExpLeaderboard::own_id() const {
    // A board not yet in a tree falls back to the main one, so the services can still be found.
    SceneTree* t = tree() ? tree() : SceneTree::main();
    if (!t) return 0;
    if (auto* net = t->service_as<Net>("Net")) {
        const Json* id = find_key(net->account, "id");
        if (id && is_number(*id)) return to_int(*id);
    }
    auto* client = t->service_as<ExpClient>("ExpClient");
    // 0 means the player is unknown, and _row then marks no row as the player's own.
    return client ? client->my_id : 0;
}

void ExpLeaderboard::_enter_tree() {
    VBoxContainer::_enter_tree();
    // Building on entry shows data that was set earlier and makes the translated texts afresh.
    _rebuild();
}

QCoro::Task<void> ExpLeaderboard::load_board() {
    // The number is taken and the loading state shown before the wait, so switching is answered at
    // once. If load 1 is pending and a switch starts load 2, the first reply finds 1 against 2 and
    // is dropped.
    const int gen = ++_gen;
    _state = QStringLiteral("loading");
    _data = Json::object();
    _rebuild();
    SceneTree* t = tree() ? tree() : SceneTree::main();
    ExpClient* client = t ? t->service_as<ExpClient>("ExpClient") : nullptr;
    NetReply reply;
    reply.err = "offline";
    // The widget may be deleted during the wait, so self is made before co_await and tested first
    // after it; _gen and the visibility are members and must not be read once self is null.
    QPointer<ExpLeaderboard> self(this);
    if (client) reply = co_await client->leaderboard(scope, size_kind);
    // A newer load, shown data or a widget gone from the screen makes this reply stale.
    if (!self || _gen != gen || !is_visible_in_tree()) co_return;
    if (reply.ok && reply.data.is_object()) {
        _state = QStringLiteral("ok");
        _data = reply.data;
    } else {
        // A failed reply and one whose data is no object end alike, with the retry button.
        _state = QStringLiteral("offline");
        _data = Json::object();
    }
    _rebuild();
}

void ExpLeaderboard::show_data(const Json& data) {
    ++_gen;
    _state = QStringLiteral("ok");
    // Data that is no object becomes an empty one, which shows as an empty board and not as an
    // error.
    _data = data.is_object() ? data : Json::object();
    _rebuild();
}

void ExpLeaderboard::_pick(const QString& which, const QString& value) {
    // Any name other than "scope" selects the size. Choosing the value already set starts no load.
    QString& field = which == "scope" ? scope : size_kind;
    if (field == value) return;
    field = value;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    load_board();
}

void ExpLeaderboard::_rebuild() {
    // remove_child changes the list of children, so the loop walks a copy.
    const std::vector<Node*> kids = children();
    for (Node* k : kids) {
        remove_child(k);
        // A rebuild can be started by a press on one of these very children, so deletion is put
        // off and not done inside the child's own callback.
        k->queue_free();
    }

    // The switches come before the state checks, so scope and size can be changed while loading or
    // offline.
    auto* switches = new HBoxContainer("Switches");
    switches->add_theme_constant_override("separation", 12);
    PanelContainer* scopes = UiKit::segmented(
        {{"week", UiText::t("exp.lb.week"), "clock"}, {"all", UiText::t("exp.lb.all"), "trophy"}},
        scope, [this](const QString& k) { _pick("scope", k); });
    scopes->set_name("Scope");
    scopes->set_h_size_flags(SIZE_EXPAND_FILL);
    switches->add_child(scopes);
    PanelContainer* sizes = UiKit::segmented(
        {{"solo", UiText::t("exp.lb.solo")}, {"party", UiText::t("exp.lb.party"), "friends"}},
        size_kind, [this](const QString& k) { _pick("size", k); });
    sizes->set_name("Size");
    sizes->set_h_size_flags(SIZE_EXPAND_FILL);
    switches->add_child(sizes);
    add_child(switches);

    if (_state == "offline") {
        add_child(note(UiText::t("fr.offline")));
        Button* retry = UiKit::chunky_button(UiText::t("fr.retry"), "primary");
        retry->set_name("Retry");
        retry->size_flags_horizontal = SIZE_SHRINK_CENTER;
        connect(retry, &Button::pressed, this, [this] { load_board(); });
        add_child(retry);
        return;
    }
    // "idle" lands here too and shows the loading note until a load or shown data replaces it.
    if (_state != "ok") {
        add_child(note(UiText::t("fr.loading")));
        return;
    }

    const Json* top = find_key(_data, "top");
    // A missing list, a wrong type and an empty array are all treated as an empty board; the
    // player's standing is still added below.
    const bool empty = !top || !top->is_array() || top->empty();
    if (empty) add_child(note(UiText::t("exp.lb.empty")));
    auto* list = new VBoxContainer("List");
    list->add_theme_constant_override("separation", 8);
    list->set_h_size_flags(SIZE_EXPAND_FILL);
    if (!empty) {
        const int64_t me = own_id();
        for (const Json& entry : *top) {
            if (entry.is_object()) list->add_child(_row(entry, me));
        }
    }
    // Room for the scroll bar beside the rows.
    auto* room = new MarginContainer("Room");
    room->add_theme_constant_override("margin_right", 14);
    room->set_h_size_flags(SIZE_EXPAND_FILL);
    room->add_child(list);
    // A long list scrolls inside whatever height the host gives; the standing stays under it.
    auto* scroll = new ExpFitScroll(room, SCROLL_RESERVE, 200);
    scroll->set_v_size_flags(SIZE_EXPAND_FILL);
    add_child(scroll);

    const Json* mine = find_key(_data, "me");
    Label* line = nullptr;
    if (mine && mine->is_object()) {
        // The empty variation replaces the muted style, so the standing stands out from the "none"
        // note in the other branch.
        line = note(ExpHudKit::tr("exp.lb.me", {qlonglong(int_of(*mine, "rank")),
                                                qlonglong(int_of(*mine, "score"))}),
                    {});
        line->add_theme_color_override("font_color", UiKit::PRIMARY_DARK);
    } else {
        line = note(UiText::t("exp.lb.me_none"));
    }
    line->set_name("Me");
    add_child(line);
}

Control* ExpLeaderboard::_row(const Json& entry, int64_t me) {
    QStringList names;
    bool own = false;
    const Json* players = find_key(entry, "players");
    if (players && players->is_array()) {
        for (const Json& p : *players) {
            if (!p.is_object()) continue;
            const Json* id = find_key(p, "id");
            // Ids may arrive as reals, so they are compared by value: 7.0 matches 7. The test for
            // 0 keeps an unknown player from matching an entry with id 0.
            if (me != 0 && id && is_number(*id) && to_real(*id) == double(me)) own = true;
            const Json* name = find_key(p, "name");
            const bool has = name && name->is_string() && !name->get<std::string>().empty();
            // A player without a usable name still takes a place in the list, as in "Name, ?".
            names << (has ? QString::fromStdString(name->get<std::string>()) : QStringLiteral("?"));
        }
    }

    auto* card = new PanelContainer(own ? "OwnRow" : "Row");
    card->add_theme_stylebox_override(
        "panel", own ? ThemeBuilder::box(PALE_TEAL, 18, UiKit::PRIMARY, 4, 16, 10)
                     : ThemeBuilder::box(UiKit::WHITE, 18, SAND, 2, 16, 10));
    auto* row = new HBoxContainer();
    row->add_theme_constant_override("separation", 14);
    card->add_child(row);

    const int64_t rank = int_of(entry, "rank");
    auto* disc = new PanelContainer("Disc");
    disc->add_theme_stylebox_override("panel",
                                      ThemeBuilder::box(medal_color(rank), 26, {}, 0, 0, 0));
    disc->set_custom_minimum_size(QSizeF(52, 52));
    disc->size_flags_vertical = SIZE_SHRINK_CENTER;
    Label* number = UiKit::label(QString::number(rank), "CardTitleLabel");
    number->set_name("Rank");
    number->set_horizontal_alignment(HAlign::Center);
    number->set_vertical_alignment(VAlign::Center);
    disc->add_child(number);
    row->add_child(disc);

    QString who = names.join(", ");
    if (own) who += "   " + UiText::t("exp.lobby.you");
    Label* name = UiKit::label(who);
    name->set_name("Names");
    // The names take the spare width and are cut with an ellipsis, so a long party does not push
    // the islands chip and score out of the row.
    name->set_ellipsis(true);
    name->set_h_size_flags(SIZE_EXPAND_FILL);
    name->set_vertical_alignment(VAlign::Center);
    name->set_custom_minimum_size(QSizeF(80, 0));
    row->add_child(name);

    PanelContainer* islands = UiKit::chip(
        "expedition", ExpHudKit::tr("exp.lb.islands", {qlonglong(int_of(entry, "islands"))}));
    islands->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(islands);

    Label* score =
        UiKit::label(QString::number(int_of(entry, "score")), "CardTitleLabel", UiKit::GOLD_DARK);
    score->set_name("Score");
    score->add_theme_font_size_override("font_size", UiKit::text_px(34));
    score->set_horizontal_alignment(HAlign::Right);
    score->set_vertical_alignment(VAlign::Center);
    // A common minimum width with right alignment lines the scores up from row to row.
    score->set_custom_minimum_size(QSizeF(110, 0));
    row->add_child(score);
    return card;
}

}  // namespace tavu
