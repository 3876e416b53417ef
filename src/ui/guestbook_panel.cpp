/*
 * Shows a guestbook from a handful of fields: the host id, the entries, the load state and the
 * busy and sent flags. setup_mine() or setup_host() picks the book and resets these before open(),
 * which then asks the server only for the player's own. reload() and sign() are coroutines: they
 * change the fields, wait for the server and call refresh(), for which _signature() sums the
 * fields up. Since the panel is reused, a late answer may meet another book; _gen and _setups tell
 * such an answer apart.
 */
#include "ui/guestbook_panel.hpp"

#include <QPointer>

#include "engine/scene_tree.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"

namespace tavu {

using home::q;

namespace {

// Entries come from the server and from peers: only those that say one of the greetings are
// shown, so no one's own words (nor another screen's text) reach the book.
Json entries_of(const Json& list) {
    // An entry without a text phrase reads as "", which is no greeting, so it is dropped as well:
    // {"phrase": "gb.wow"} stays, {"phrase": "hi"} and {} go.
    Json out = Json::array();
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        if (e.is_object() && GuestbookPanel::GREETINGS.contains(q(home::str(e, "phrase")))) {
            out.push_back(e);
        }
    }
    return out;
}

QString own_name() {
    SceneTree* tree = SceneTree::main();
    const Net* net = tree ? tree->service_as<Net>("Net") : nullptr;
    const QString name = net ? q(home::str(net->account, "name")).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// Made outside the coroutines: g++ 12 miscompiles braced JSON of string literals in them.
Json phrase_body(const QString& phrase) {
    return Json{{"phrase", phrase.toStdString()}};
}

// Takes the place of the server's record after an accepted signing. It has the three fields
// _entry_row() reads, so the row can appear without another load.
Json own_entry(const QString& phrase) {
    return Json{
        {"name", own_name().toStdString()}, {"phrase", phrase.toStdString()}, {"at", home::now()}};
}

// The "guestbook" list of a reply.
Json book_of(const Json& data) {
    // A reply without the list becomes null here and an empty array in entries_of(), so reload()
    // ends with an empty book and not in the offline state.
    const Json* list = find_key(data, "guestbook");
    return entries_of(list ? *list : Json());
}

}  // namespace

GuestbookPanel::GuestbookPanel() {
    set_name("GuestbookPanel");
    sheet_tone = "sky";
    sheet_frac = 0.72;
    use_scroll = true;
}

void GuestbookPanel::setup_mine() {
    // Answers still on their way belong to the book set up before.
    ++_gen;
    // sign() compares this counter and not _gen, because _gen also rises with each reload() of the
    // same book.
    ++_setups;
    _host_id = 0;
    _host_name.clear();
    _entries = Json::array();
    _state = QStringLiteral("loading");
    _sent = false;
}

void GuestbookPanel::setup_host(qint64 host_id, const QString& host_name, const Json& entries) {
    // Without this step a load of the own book still under way would overwrite the host's entries
    // when it answers.
    ++_gen;
    ++_setups;
    _host_id = host_id;
    _host_name = host_name;
    _entries = entries_of(entries);
    _state = QStringLiteral("ok");
    _sent = false;
}

void GuestbookPanel::open() {
    SocialPanel::open();
    // A host's entries were handed over by setup_host(), so there is nothing to fetch for them.
    if (is_mine()) reload();
}

QCoro::Task<void> GuestbookPanel::reload() {
    const int gen = ++_gen;
    // A book already on screen stays there while it is loaded again; the loading message comes
    // only after a setup or a failed load.
    if (_state != "ok") {
        _state = QString::fromLatin1("loading");
        refresh();
    }
    QPointer<GuestbookPanel> self(this);
    const NetReply r = co_await Social::get_api(QString::fromLatin1("/v1/guestbook"));
    // The order matters: _gen may be read only once self has shown that the panel still exists.
    if (!self || gen != _gen) co_return;
    if (r.ok) {
        _state = QString::fromLatin1("ok");
        _entries = book_of(r.data);
    } else {
        _state = QString::fromLatin1("offline");
    }
    refresh();
}

// The phrase is taken by value because it is needed while the refresh() below may already replace
// the button whose handler holds the key.
QCoro::Task<void> GuestbookPanel::sign(QString phrase) {
    if (_busy || is_mine()) co_return;
    // Set before the wait, so a second press during it returns at the check above.
    _busy = true;
    refresh();
    const int setup = _setups;
    QPointer<GuestbookPanel> self(this);
    const QString path = QString::fromLatin1("/v1/visit/%1/guestbook").arg(_host_id);
    const NetReply r = co_await Social::post_api(path, phrase_body(phrase));
    if (!self) co_return;
    // Cleared before the setups are compared: a book set up during the wait needs its buttons back
    // too.
    _busy = false;
    if (r.ok && setup != _setups) {
        // Signed, but the book was set up afresh meanwhile: it shows that load as it is.
        emit toast(UiText::t("book.signed"));
    } else if (r.ok) {
        _sent = true;
        // _build() walks the list in order, so the front place makes the new entry the top row.
        _entries.insert(_entries.begin(), own_entry(phrase));
        emit toast(UiText::t("book.signed"));
    } else {
        // _sent stays false after a refusal, so the phrase buttons work again and the player can
        // retry.
        emit toast(UiText::err_text(q(r.err)));
    }
    refresh();
}

QString GuestbookPanel::_title() {
    if (is_mine()) return UiText::t("book.title");
    return QStringLiteral("%1 - %2").arg(_host_name, UiText::t("book.title"));
}

// Whatever _build() shows has to be in here. A press on a phrase, for instance, turns the "0|0"
// near the end into "1|0" and, once signed, into "0|1". The language counts because the texts are
// translated during the build.
QString GuestbookPanel::_signature() {
    return QStringList{QString::number(_host_id), _state,
                       q(dump_json(_entries)),    _busy ? "1" : "0",
                       _sent ? "1" : "0",         Locale::current()}
        .join('|');
}

void GuestbookPanel::_build(VBoxContainer* box) {
    // Emptied ahead of the early returns, so the list holds no buttons of an earlier build.
    _phrase_buttons.clear();
    if (_state != "ok") {
        box->add_child(message(UiText::t(_state == "offline" ? "fr.offline" : "fr.loading")));
        return;
    }
    if (!is_mine()) {
        box->add_child(UiKit::label(UiText::t("book.pick"), "CardTitleLabel"));
        auto* phrases = new FlowContainer("Phrases");
        phrases->set_h_size_flags(SIZE_EXPAND_FILL);
        for (const QString& key : GREETINGS) {
            Button* b = UiKit::chunky_button(Social::phrase_text(key), "sky", "chat");
            b->set_name(key);
            // _sent keeps the buttons off after a signing until the next setup resets it.
            b->set_disabled(_busy || _sent);
            connect(b, &Button::pressed, this, [this, key] { sign(key); });
            phrases->add_child(b);
            _phrase_buttons.push_back(b);
        }
        box->add_child(phrases);
        box->add_child(UiKit::label(UiText::t("book.recent"), "CardTitleLabel"));
    }
    // Comes after the phrase buttons, so a host's empty book can still be signed.
    if (_entries.empty()) {
        box->add_child(empty_state("guestbook", UiText::t("book.empty")));
        return;
    }
    for (const Json& e : _entries)
        _entry_row(box, e);
}

void GuestbookPanel::_entry_row(VBoxContainer* box, const Json& entry) {
    auto [card, row] = Social::card_row();
    card->set_name("Entry");
    const QString name = q(home::str(entry, "name")).trimmed();
    row->add_child(Social::avatar(name, 48));
    auto* col = new VBoxContainer("Text");
    col->add_theme_constant_override("separation", 2);
    col->set_h_size_flags(SIZE_EXPAND_FILL);
    col->set_v_size_flags(SIZE_SHRINK_CENTER);
    Label* who = UiKit::label(name.isEmpty() ? QStringLiteral("?") : name, "CardTitleLabel");
    who->set_name("Name");
    who->set_ellipsis(true);
    col->add_child(who);
    Label* said = UiKit::wrap_label(Social::phrase_text(q(home::str(entry, "phrase"))));
    said->set_name("Phrase");
    col->add_child(said);
    row->add_child(col);
    const int64_t at = home::int_of(entry, "at");
    Label* when = UiKit::label(Social::ago(at), "SmallLabel");
    when->set_name("Ago");
    when->set_v_size_flags(SIZE_SHRINK_CENTER);
    row->add_child(when);
    // The time since signing moves on while the sheet stays open.
    QPointer<Label> ref(when);
    // The QPointer covers a label deleted by a rebuild while this callback is still listed: the
    // call then does nothing.
    _dyn.push_back([ref, at] {
        if (ref) ref->set_text(Social::ago(at));
    });
    box->add_child(card);
}

}  // namespace tavu
