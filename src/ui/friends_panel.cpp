/*
 * Shows the player's friends, friend requests and help deals, and sends the player's actions on
 * them to the server. reload() fills _data and _deals, _build() draws the view named by _view, and
 * _go() switches view and target. Redraws go through _signature(), so a field that changes the
 * picture has to be in it or be followed by _rebuild_now(). Actions run through _send(), which
 * lets one through at a time by means of _busy, and then reload the lists. The calls are
 * coroutines that may outlive the panel, so they hold a QPointer to it and test it after a wait
 * before touching a member.
 */
#include "ui/friends_panel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"

namespace tavu {

using home::int_of;
using home::q;
using home::str;
using home::trf;

namespace {

// The answer of a call that could not be sent.
NetReply unsent() {
    // err_text() turns this code into the key "fr.err.offline".
    NetReply r;
    r.err = "offline";
    return r;
}

// A missing key or a value of another kind gives an empty array, so callers can loop over the
// result and ask its size straight away.
Json list_of(const Json& data, const char* key) {
    const Json* v = find_key(data, key);
    return v && v->is_array() ? *v : Json::array();
}

// The three lists of a friends answer, each empty when absent. (Kept out of the coroutine:
// g++ 12 mishandles a braced list of literals inside one.)
Json lists_of(const Json& data) {
    Json out = Json::object();
    for (const char* key : {"friends", "incoming", "outgoing"})
        out[key] = list_of(data, key);
    return out;
}

}  // namespace

FriendsPanel::FriendsPanel() {
    set_name("FriendsPanel");
    sheet_tone = "sky";
    use_scroll = true;
    _data =
        Json{{"friends", Json::array()}, {"incoming", Json::array()}, {"outgoing", Json::array()}};
}

// A name that is absent or made of blanks becomes "?", so rows, avatars and headings have
// something to show.
QString FriendsPanel::shown_name(const Json& record) {
    const QString name = q(str(record, "name")).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString FriendsPanel::_title() {
    return UiText::t("fr.title");
}

// Null while the panel is outside the scene tree; callers check for it.
Net* FriendsPanel::_net() const {
    return tree() ? tree()->service_as<Net>("Net") : nullptr;
}

// A code without a translation of its own falls back to the general message, so a new server code
// does not show up as a raw key.
QString FriendsPanel::err_text(const QString& code) {
    const QString key = "fr.err." + code;
    return Locale::has_translation(key) ? Locale::translate(key)
                                        : Locale::translate("fr.err.unknown");
}

// Lists the state the views are drawn from, including _busy, which disables buttons, and the
// language. _code_text and _name_text are left out on purpose of typing: a rebuild would replace
// the field under the player's cursor. The separator is a control character, so neighbouring parts
// do not run into each other.
QString FriendsPanel::_signature() {
    const Net* net = _net();
    const Json account = net ? net->account : Json::object();
    return QStringList{_state,
                       _view,
                       q(dump_json(_target)),
                       _busy ? "busy" : "idle",
                       q(dump_json(_data)),
                       q(dump_json(_deals)),
                       QString::number(_share),
                       q(dump_json(account)),
                       Locale::current()}
        .join('\x1f');
}

// Does nothing while the sheet is hidden or has no body; the fields keep their values for a later
// refresh.
void FriendsPanel::refresh() {
    // No home island needed, unlike the base.
    if (!is_visible() || !_body) return;
    _apply_signature(_signature());
}

// Forgets the last signature, so the views are built again even when the new one is the same.
// Needed after changes that the signature does not cover, such as a cleared code field.
void FriendsPanel::_rebuild_now() {
    _sig.clear();
    refresh();
}

// View and target are set together before the rebuild, because the builders read _target at once.
void FriendsPanel::_go(const QString& view, const Json& target) {
    _view = view;
    _target = target;
    _rebuild_now();
}

// Resets the view before the base opens, so the sheet does not reappear on an old menu or report.
// The lists are kept: after an earlier success they stay on screen while reload() fetches new
// ones.
void FriendsPanel::open() {
    _view = "main";
    _target = Json::object();
    _code_text.clear();
    UiPanel::open();
    reload();
}

bool FriendsPanel::_wide() const {
    return tree() && tree()->root()->visible_size().width() >= WIDE;
}

// ---------------------------------------------------------------------------------------
// Server calls

QCoro::Task<NetReply> FriendsPanel::_call(QString method, QString path, std::optional<Json> body) {
    QPointer<Net> net = _net();
    // A missing service is answered like a failed call, so callers have one kind of failure to
    // handle.
    if (!net) co_return unsent();
    // A refused token is replaced by the login the other screens' refusals share.
    co_return co_await net->request_logged_in(method, path, body);
}

// Fetches friends, then deals. Calls may overlap: if a second reload raises _gen from 1 to 2 while
// the first waits, the first finds 2 instead of its own 1 and drops its answer, so an old reply
// cannot overwrite a newer one.
QCoro::Task<void> FriendsPanel::reload() {
    const int gen = ++_gen;
    QPointer<FriendsPanel> self(this);
    // Lowers _reloads on whichever exit the coroutine takes, and skips it when the panel is gone.
    // It has its own QPointer because it may run after the panel was destroyed.
    struct Running {
        QPointer<FriendsPanel> panel;
        ~Running() {
            if (panel) --panel->_reloads;
        }
    };
    ++_reloads;
    const Running running{self};
    // The loading note appears just when there is no good list yet; a repeat fetch leaves the
    // present rows in place.
    if (_state != "ok") {
        _state = "loading";
        refresh();
    }
    const NetReply r = co_await _call(QStringLiteral("GET"), QStringLiteral("/v1/friends"));
    if (!self || _gen != gen) co_return;
    if (!r.ok) {
        // The old lists stay in _data, but the main view shows the offline note until a later
        // reload succeeds.
        _state = "offline";
        refresh();
        co_return;
    }
    _state = "ok";
    _data = lists_of(r.data);
    const NetReply d = co_await _call(QStringLiteral("GET"), QStringLiteral("/v1/help/deals"));
    if (!self || _gen != gen) co_return;
    // When the deals cannot be read the earlier ones are kept, and the friends are shown all the
    // same.
    if (d.ok && d.data.is_object()) _deals = list_of(d.data, "deals");
    refresh();
}

// An empty optional means nothing was sent because another request was under way; a failed call
// comes back as a reply with its error. The arguments are taken by value, since references could
// dangle once the coroutine is suspended.
QCoro::Task<std::optional<NetReply>> FriendsPanel::_send(QString method, QString path, Json body) {
    if (_busy) co_return std::nullopt;
    QPointer<FriendsPanel> self(this);
    // Set before the refresh so that the rebuilt buttons come out disabled, and cleared before the
    // second one so that they come back enabled.
    _busy = true;
    refresh();
    const NetReply r = co_await _call(method, path, body);
    // The reply is still handed back when the panel is gone; the callers test their own pointer
    // before using the panel.
    if (!self) co_return r;
    _busy = false;
    refresh();
    co_return r;
}

// Sends one action, announces the outcome and waits for the reload. True means the server accepted
// it and the panel still exists; a request held back by _busy gives false without a toast.
QCoro::Task<bool> FriendsPanel::_act(QString method, QString path, Json body, QString ok_key) {
    QPointer<FriendsPanel> self(this);
    const std::optional<NetReply> r = co_await _send(method, path, body);
    if (!r || !self) co_return false;
    emit toast(r->ok ? UiText::t(ok_key) : err_text(q(r->err)));
    const bool ok = r->ok;
    // Runs after a refusal too, since a refused action can mean that the rows on screen are out of
    // date. Its own failure does not change the result.
    co_await reload();
    if (!self) co_return false;
    co_return ok;
}

// Leaves the current view on success alone. After a failure the view and its target stay, so the
// player can try again without choosing anew.
QCoro::Task<void> FriendsPanel::_act_back(QString path, Json body, QString ok_key) {
    QPointer<FriendsPanel> self(this);
    const bool ok = co_await _act(QStringLiteral("POST"), path, body, ok_key);
    if (ok && self) _go("main");
}

QCoro::Task<void> FriendsPanel::_add_code() {
    const QString code = _code_text.trimmed().toUpper();
    // The busy test is needed here as well as on the button, because Enter in the field also leads
    // here. An input of " ab12 " is sent as "AB12", and a blank one is not sent.
    if (code.isEmpty() || _busy) co_return;
    QPointer<FriendsPanel> self(this);
    const Json body{{"code", code.toStdString()}};
    const std::optional<NetReply> r =
        co_await _send(QStringLiteral("POST"), QStringLiteral("/v1/friends/request"), body);
    if (!r || !self) co_return;
    if (r->ok) {
        // The server may answer a request with "accepted", and then the two are friends at once
        // and the toast says so instead of "sent".
        const bool now = str(r->data, "status") == "accepted";
        emit toast(now ? UiText::t(QStringLiteral("fr.now_friends"))
                       : UiText::t(QStringLiteral("fr.sent")));
        _code_text.clear();
        // _code_text is not in the signature, so without a forced rebuild the field could go on
        // showing the code just sent.
        _rebuild_now();
    } else {
        emit toast(err_text(q(r->err)));
    }
    co_await reload();
}

QCoro::Task<void> FriendsPanel::_rename() {
    // Counted as the server counts it, and never cut inside a character.
    const QString name = LineEdit::fit(_name_text.trimmed(), NAME_CHARS);
    if (name.isEmpty()) co_return;
    QPointer<FriendsPanel> self(this);
    const Json body{{"name", name.toStdString()}};
    const bool ok = co_await _act(QStringLiteral("PATCH"), QStringLiteral("/v1/me"), body,
                                  QStringLiteral("fr.renamed"));
    if (!ok || !self) co_return;
    // reload() does not fetch the account, so the new name is written into it here, before _go()
    // draws the own card from it.
    if (Net* net = _net()) net->account["name"] = name.toStdString();
    _go("main");
}

void FriendsPanel::_copy_code() {
    const Net* net = _net();
    const QString code = net ? q(str(net->account, "friend_code")) : QString();
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(code);
    emit toast(UiText::t("fr.copied"));
}

// ---------------------------------------------------------------------------------------
// Views

void FriendsPanel::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 14);
    // The menu, report and deal views expect a friend's entry in _target, the counter view a deal.
    // An unknown view name falls through to the main one.
    if (_view == "rename") {
        _build_rename(box);
    } else if (_view == "menu") {
        _build_menu(box);
    } else if (_view == "report") {
        _build_report(box);
    } else if (_view == "deal") {
        _build_deal(box);
    } else if (_view == "counter") {
        _build_counter(box);
    } else {
        _build_main(box);
    }
}

// For buttons that send a request: disabled while one is running, and enabled again by the rebuild
// that follows the change of _busy. Plain navigation such as back or cancel does not use it and
// stays usable. The key is also the node's name, so that name is the same in every language.
Button* FriendsPanel::_request_button(const QString& key, const QString& tone,
                                      const QString& icon) {
    Button* b = UiKit::chunky_button(UiText::t(key), tone, icon);
    b->set_name(key);
    b->set_custom_minimum_size(QSizeF(130, 64));
    b->set_disabled(_busy);
    return b;
}

// A caption "Friends" with a count of 3 becomes "FRIENDS (3)".
Label* FriendsPanel::_section(const QString& key, size_t count) {
    // The language's own capitals: Turkish "i" becomes "İ".
    const QString text =
        QLocale(Locale::current()).toUpper(QString("%1 (%2)").arg(UiText::t(key)).arg(count));
    Label* l = UiKit::label(text, "CardTitleLabel");
    l->set_name("Section_" + key);
    return l;
}

void FriendsPanel::_build_main(VBoxContainer* box) {
    if (_state == "loading") {
        box->add_child(empty_state("online", UiText::t("fr.loading")));
        return;
    }
    // Any state other than "loading" and "ok" lands here. The retry button calls reload(), which
    // switches to the loading note first.
    if (_state != "ok") {
        VBoxContainer* note = empty_state("friends", UiText::t("fr.offline"));
        Button* retry = UiKit::chunky_button(UiText::t("fr.retry"), "primary");
        retry->set_name("fr.retry");
        retry->set_custom_minimum_size(QSizeF(260, 68));
        retry->size_flags_horizontal = SIZE_SHRINK_CENTER;
        connect(retry, &Button::pressed, this, [this] { reload(); });
        note->add_child(retry);
        box->add_child(note);
        return;
    }
    box->add_child(_own_card());
    box->add_child(_add_card());

    // Requests and deals get a section just when there are some; the friends section further down
    // is shown even with a count of 0, with a note in place of the rows.
    const Json incoming = list_of(_data, "incoming");
    if (!incoming.empty()) {
        box->add_child(_section("fr.incoming", incoming.size()));
        for (const Json& e : incoming)
            box->add_child(_request_row(e, true));
    }
    const Json outgoing = list_of(_data, "outgoing");
    if (!outgoing.empty()) {
        box->add_child(_section("fr.outgoing", outgoing.size()));
        for (const Json& e : outgoing)
            box->add_child(_request_row(e, false));
    }
    // The constructor gives _data its lists but leaves _deals alone, so its kind is tested before
    // the loop.
    if (_deals.is_array() && !_deals.empty()) {
        box->add_child(_section("deal.section", _deals.size()));
        for (const Json& d : _deals)
            box->add_child(_deal_row(d));
    }
    const Json friends = list_of(_data, "friends");
    box->add_child(_section("fr.friends", friends.size()));
    if (friends.empty()) {
        box->add_child(empty_state("friends", UiText::t("fr.none_friends")));
        return;
    }
    auto* grid = new GridContainer(_wide() ? 2 : 1, "Friends");
    grid->add_theme_constant_override("h_separation", 12);
    grid->add_theme_constant_override("v_separation", 12);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    for (const Json& e : friends)
        grid->add_child(_friend_row(e));
    box->add_child(grid);
    if (grid->columns > 1) {
        // Long captions or large text can make two rows wider than the screen: then one.
        Ref<GridContainer> g(grid);
        // The sizes are known only after the layout has run. The grid is held through a Ref and
        // tested, since a rebuild may have removed it by then.
        call_after_layout([this, g] {
            if (!g || !tree()) return;
            // Counts the grid's left margin on both sides: a view 1000 wide with the grid at 40
            // leaves 920, so two columns that need 960 fall back to one.
            const double room =
                tree()->root()->visible_size().width() - 2 * g->global_rect().left();
            if (g->get_combined_minimum_size().width() <= room) return;
            g->columns = 1;
            g->update_minimum_size();
        });
    }
}

Control* FriendsPanel::_own_card() {
    const Net* net = _net();
    const Json account = net ? net->account : Json::object();
    const QString name = q(str(account, "name"));
    auto [card, row] = Social::card_row();
    card->set_name("OwnCard");
    row->add_child(Social::avatar(name, 60));
    row->add_child(_name_column(name, UiKit::label(UiText::t("fr.my_code"), "MutedLabel")));
    const QString code = q(str(account, "friend_code"));
    // Before the account is known the button shows "?" as its caption.
    Button* copy =
        UiKit::chunky_button(code.isEmpty() ? QStringLiteral("?") : code, "gold", "share");
    copy->set_name("CopyCode");
    copy->tooltip_text = UiText::t("fr.my_code");
    copy->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(copy, &Button::pressed, this, &FriendsPanel::_copy_code);
    row->add_child(copy);
    RoundButton* edit = UiKit::icon_button("draw", "neutral", 64);
    edit->set_name("EditName");
    edit->tooltip_text = UiText::t("fr.edit_name");
    // Reads the name at the press, not at the build, and stores it before _go(), because the
    // rename view fills its field from _name_text.
    connect(edit, &Button::pressed, this, [this] {
        const Net* n = _net();
        _name_text = n ? q(str(n->account, "name")) : QString();
        _go("rename");
    });
    row->add_child(edit);
    return card;
}

Control* FriendsPanel::_add_card() {
    auto [card, row] = Social::card_row();
    card->set_name("AddCard");
    auto* field = new LineEdit("CodeField");
    field->max_length = CODE_CHARS;
    field->placeholder_text = UiText::t("fr.add_placeholder");
    field->tooltip_text = UiText::t("fr.add_title");
    // A rebuild creates a new field, so the half-typed code is put back from _code_text with the
    // caret at its end.
    field->set_text(_code_text);
    field->set_caret_column(int(_code_text.size()));
    field->set_h_size_flags(SIZE_EXPAND_FILL);
    field->set_custom_minimum_size(QSizeF(0, 64));
    field->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(field, &LineEdit::text_changed, this, [this, field](const QString& text) {
        const QString up = text.toUpper();
        // Rewrites the text just when capitals change it, which also stops the handler from
        // setting it off again without end. The caret is saved first and put back, so typing in
        // the middle of a code goes on where it was.
        if (up != text) {
            const int caret = field->caret_column();
            field->set_text(up);
            field->set_caret_column(caret);
        }
        // Taken from the field and not from the argument, which still holds the text as typed.
        _code_text = field->text();
    });
    connect(field, &LineEdit::text_submitted, this, [this] { _add_code(); });
    row->add_child(field);
    Button* add = _request_button("fr.add", "primary", "friends");
    add->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(add, &Button::pressed, this, [this] { _add_code(); });
    row->add_child(add);
    RoundButton* again = UiKit::icon_button("clock", "neutral", 64);
    again->set_name("Refresh");
    again->tooltip_text = UiText::t("fr.refresh");
    again->set_disabled(_busy);
    connect(again, &Button::pressed, this, [this] { reload(); });
    row->add_child(again);
    return card;
}

// The column takes the spare width and long names end in an ellipsis, so the buttons beside it
// keep their room.
VBoxContainer* FriendsPanel::_name_column(const QString& name, Control* below) {
    auto* col = new VBoxContainer("Text");
    col->add_theme_constant_override("separation", 4);
    col->set_h_size_flags(SIZE_EXPAND_FILL);
    col->alignment = BoxContainer::Alignment::Center;
    Label* who = UiKit::label(name, "CardTitleLabel");
    who->set_name("Name");
    who->set_ellipsis(true);
    col->add_child(who);
    col->add_child(below);
    return col;
}

Control* FriendsPanel::_name_block(const Json& entry) {
    auto* block = new HBoxContainer("NameBlock");
    block->add_theme_constant_override("separation", 12);
    block->set_h_size_flags(SIZE_EXPAND_FILL);
    const QString name = shown_name(entry);
    block->add_child(Social::avatar(name, 52));
    PanelContainer* trust = UiKit::chip(
        "trophy", trf("fr.trust", {QString::number(int_of(entry, "trust"))}), "light", 22);
    trust->set_name("Trust");
    trust->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    block->add_child(_name_column(name, trust));
    return block;
}

Control* FriendsPanel::_request_row(const Json& entry, bool incoming) {
    auto [card, row] = Social::card_row();
    const qint64 id = int_of(entry, "id");
    card->set_name(QString("Request_%1").arg(id));
    row->add_child(_name_block(entry));
    // Declining a received request and withdrawing a sent one are the same call to the server;
    // they differ in the toast.
    auto remove = [this, id](const char* ok_key) {
        _act("POST", "/v1/friends/remove", Json{{"id", id}}, ok_key);
    };
    if (incoming) {
        Button* accept = _request_button("fr.accept", "success");
        connect(accept, &Button::pressed, this, [this, id] {
            _act("POST", "/v1/friends/accept", Json{{"id", id}}, "fr.accepted");
        });
        row->add_child(accept);
        Button* decline = _request_button("fr.decline", "danger");
        connect(decline, &Button::pressed, this, [remove] { remove("fr.declined"); });
        row->add_child(decline);
    } else {
        Button* cancel = _request_button("fr.cancel_req", "neutral");
        connect(cancel, &Button::pressed, this, [remove] { remove("fr.canceled"); });
        row->add_child(cancel);
    }
    // Looks at the row's direct children, so the buttons are centred and the name block is left as
    // it is.
    for (Node* c : row->children()) {
        if (auto* b = qobject_cast<Button*>(c)) b->size_flags_vertical = SIZE_SHRINK_CENTER;
    }
    return card;
}

// The signals pass on the name as the server sent it, while the row itself shows shown_name(),
// with its "?" for a blank one.
Control* FriendsPanel::_friend_row(const Json& entry) {
    auto [card, row] = Social::card_row();
    const qint64 id = int_of(entry, "id");
    const QString name = q(str(entry, "name"));
    card->set_name(QString("Friend_%1").arg(id));
    row->add_child(_name_block(entry));
    // row comes from a structured binding, so it is captured through an initializer: before C++20
    // such a name cannot be captured directly.
    auto round = [this, row = row](const QString& icon, const QString& key, const QString& tone) {
        RoundButton* b = UiKit::round_button(icon, UiText::t(key), 64, tone);
        b->set_name(key);
        b->set_disabled(_busy);
        b->size_flags_vertical = SIZE_SHRINK_CENTER;
        row->add_child(b);
        return b;
    };
    connect(round("board", "fr.visit", "primary"), &Button::pressed, this,
            [this, id, name] { emit visit_requested(id, name); });
    connect(round("expedition", "fr.invite", "accent"), &Button::pressed, this,
            [this, id, name] { emit invite_requested(id, name); });
    connect(round("hands", "fr.help_btn", "success"), &Button::pressed, this, [this, entry] {
        // A new offer starts at 50, whatever share was last picked or countered. It is set before
        // _go() because the picker is built inside that call.
        _share = 50;
        _go("deal", entry);
    });
    RoundButton* menu = UiKit::icon_button("settings", "neutral", 64);
    menu->set_name("fr.menu");
    menu->tooltip_text = UiText::t("fr.menu");
    menu->set_disabled(_busy);
    menu->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(menu, &Button::pressed, this, [this, entry] { _go("menu", entry); });
    row->add_child(menu);
    return card;
}

void FriendsPanel::_build_rename(VBoxContainer* box) {
    box->add_child(UiKit::label(UiText::t("fr.rename_title"), "CardTitleLabel"));
    auto* field = new LineEdit("NameField");
    field->max_length = NAME_CHARS;
    field->set_text(_name_text);
    field->set_caret_column(int(field->text().size()));
    field->set_h_size_flags(SIZE_EXPAND_FILL);
    field->set_custom_minimum_size(QSizeF(0, 64));
    // Reads the text back in case the field shortened it to max_length, so that _rename() sends
    // what the player sees.
    _name_text = field->text();
    // Typing updates _name_text without a refresh, and a rebuild, for instance when _busy changes,
    // fills the new field from it.
    connect(field, &LineEdit::text_changed, this, [this](const QString& t) { _name_text = t; });
    connect(field, &LineEdit::text_submitted, this, [this] { _rename(); });
    box->add_child(field);
    auto* buttons = new HBoxContainer("Buttons");
    buttons->add_theme_constant_override("separation", 12);
    buttons->alignment = BoxContainer::Alignment::End;
    Button* cancel = UiKit::chunky_button(UiText::t("fr.cancel"), "neutral");
    cancel->set_name("fr.cancel");
    cancel->set_custom_minimum_size(QSizeF(130, 64));
    connect(cancel, &Button::pressed, this, [this] { _go("main"); });
    buttons->add_child(cancel);
    Button* save = _request_button("fr.save", "primary", "check");
    connect(save, &Button::pressed, this, [this] { _rename(); });
    buttons->add_child(save);
    box->add_child(buttons);
    // Focus waits until the build is over and the field has its place on the sheet. The Ref is
    // tested because another rebuild may have removed the field meanwhile.
    field->call_deferred([field = Ref<LineEdit>(field)] {
        if (field) field->grab_focus();
    });
}

void FriendsPanel::_build_menu(VBoxContainer* box) {
    // A copy for the closures below: _go() overwrites _target, and the report button has to pass
    // on the friend this menu was built for.
    const Json target = _target;
    const qint64 id = int_of(target, "id");
    auto* head = new HBoxContainer("Target");
    head->add_theme_constant_override("separation", 12);
    head->add_child(Social::avatar(shown_name(target), 60));
    Label* who = UiKit::label(shown_name(target), "CardTitleLabel");
    who->set_name("Name");
    who->set_ellipsis(true);
    who->set_h_size_flags(SIZE_EXPAND_FILL);
    who->set_vertical_alignment(VAlign::Center);
    head->add_child(who);
    box->add_child(head);

    Button* report = UiKit::chunky_button(UiText::t("fr.report"), "neutral", "ping_danger");
    report->set_name("fr.report");
    connect(report, &Button::pressed, this, [this, target] { _go("report", target); });
    box->add_child(report);
    Button* block = _request_button("fr.block", "danger", "lock");
    // Blocking and removing both use _act_back(), as the friend this menu belongs to is expected
    // to be gone from the list after a success.
    connect(block, &Button::pressed, this, [this, id] {
        _act_back("/v1/block", Json{{"id", id}}, "fr.blocked");
    });
    box->add_child(block);
    Button* remove = _request_button("fr.remove", "danger", "close");
    connect(remove, &Button::pressed, this, [this, id] {
        _act_back("/v1/friends/remove", Json{{"id", id}}, "fr.removed");
    });
    box->add_child(remove);
    Button* back = UiKit::chunky_button(UiText::t("fr.back"), "neutral");
    back->set_name("fr.back");
    connect(back, &Button::pressed, this, [this] { _go("main"); });
    box->add_child(back);
}

void FriendsPanel::_build_report(VBoxContainer* box) {
    const Json target = _target;
    const qint64 id = int_of(target, "id");
    Label* head = UiKit::label(QString("%1: %2").arg(UiText::t("fr.report"), shown_name(target)),
                               "CardTitleLabel");
    head->set_ellipsis(true);
    box->add_child(head);
    box->add_child(UiKit::wrap_label(UiText::t("fr.report_title"), "MutedLabel"));
    auto* grid = new GridContainer(_wide() ? 2 : 1, "Reasons");
    grid->add_theme_constant_override("h_separation", 12);
    grid->add_theme_constant_override("v_separation", 12);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    // A reason serves twice: after "fr.report_" it forms the caption's key, and on its own it is
    // the value sent. An entry added to REASONS therefore needs a text under that key.
    for (const QString& reason : REASONS) {
        Button* b = _request_button("fr.report_" + reason, "neutral");
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        connect(b, &Button::pressed, this, [this, id, reason] {
            _act_back(
                "/v1/report",
                Json{{"target", id}, {"reason", reason.toStdString()}, {"context", "friends"}},
                "fr.reported");
        });
        grid->add_child(b);
    }
    box->add_child(grid);
    Button* back = UiKit::chunky_button(UiText::t("fr.back"), "neutral");
    back->set_name("fr.back");
    // Goes one step back to the friend's menu, not to the main view, and so has to hand the target
    // over again.
    connect(back, &Button::pressed, this, [this, target] { _go("menu", target); });
    box->add_child(back);
}

}  // namespace tavu
