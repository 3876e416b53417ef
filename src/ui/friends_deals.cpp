// The help deals of the friends sheet: one row per open deal, the offer and counter-offer views
// and their share picker. The server keeps the deals and their rules; these only show them and
// send the player's choice.

#include "ui/friends_panel.hpp"

#include "ui/home_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"

namespace tavu {

using home::int_of;
using home::q;
using home::str;
using home::trf;

namespace {

// A missing or malformed party becomes an empty object, so callers can read fields from it without
// a check of their own.
Json party_of(const Json& deal, const char* key) {
    const Json* v = find_key(deal, key);
    return v && v->is_object() ? *v : Json::object();
}

bool hosts(const Json& deal, qint64 me) {
    return int_of(party_of(deal, "host"), "id") == me;
}

// The other party's name, as the player sees the deal.
QString other_name(const Json& deal, qint64 me) {
    // With host 7 and helper 9, player 7 sees the helper's name and player 9 sees the host's.
    return FriendsPanel::shown_name(party_of(deal, hosts(deal, me) ? "helper" : "host"));
}

}  // namespace

// Works out text and buttons from the deal and the player's id alone, without touching the panel.
// The button keys it returns serve _deal_row() as caption, node name, tone lookup and choice of
// action, so a new key needs a branch there too.
FriendsPanel::DealLook FriendsPanel::deal_look(const Json& deal, qint64 me) {
    const bool hosting = hosts(deal, me);
    const QString state = q(str(deal, "state"));
    const QStringList args{other_name(deal, me), QString::number(int_of(deal, "share"))};
    DealLook look;
    if (state == "active") {
        look.text = trf(hosting ? "deal.active_host" : "deal.active_helper", args);
        // The count of work done is added from 1 upwards; at 0 the line ends after the deal's own
        // text.
        if (const int64_t works = int_of(deal, "work_count"); works > 0)
            look.text += " · " + trf("deal.worked_n", {QString::number(works)});
        // Just the helper gets a button to travel, as the host is the one visited.
        if (!hosting) look.buttons << "deal.go";
        look.buttons << "deal.end";
    } else if (state == "pending" && int_of(deal, "proposed_by") != me) {
        // The other side made the last proposal, so this player may answer it. A host sees it as a
        // counter-offer, a helper as an invitation.
        look.text = trf(hosting ? "deal.counter_in" : "deal.incoming", args);
        look.buttons << "deal.accept"
                     << "deal.counter"
                     << "deal.decline";
    } else {
        // Takes the player's own pending proposal and also any state not named above; ending is
        // then the one action offered.
        look.text = trf("deal.waiting", args);
        look.buttons << "deal.end";
    }
    return look;
}

Control* FriendsPanel::_deal_row(const Json& deal) {
    const DealLook look = deal_look(deal, Social::my_id());
    const int64_t id = int_of(deal, "id");
    auto [card, row] = Social::card_row();
    card->set_name(QString("Deal_%1").arg(id));
    row->add_child(UiKit::icon("hands", 44));
    Label* text = UiKit::wrap_label(look.text);
    text->set_name("Text");
    text->set_h_size_flags(SIZE_EXPAND_FILL);
    text->set_vertical_alignment(VAlign::Center);
    row->add_child(text);
    // A key missing here would give an empty tone, as QHash::value() returns a default string.
    static const QHash<QString, QString> TONES = {{"deal.accept", "success"},
                                                  {"deal.counter", "sky"},
                                                  {"deal.decline", "danger"},
                                                  {"deal.go", "primary"},
                                                  {"deal.end", "neutral"}};
    for (const QString& key : look.buttons) {
        Button* b = _request_button(key, TONES.value(key));
        b->size_flags_vertical = SIZE_SHRINK_CENTER;
        row->add_child(b);
        // Holds the id by value because the presses come long after this function has returned.
        auto respond = [this, id](bool accept) {
            _act("POST", "/v1/help/respond", Json{{"deal", id}, {"accept", accept}},
                 "deal.responded");
        };
        if (key == "deal.accept") {
            connect(b, &Button::pressed, this, [respond] { respond(true); });
        } else if (key == "deal.decline") {
            connect(b, &Button::pressed, this, [respond] { respond(false); });
        } else if (key == "deal.counter") {
            connect(b, &Button::pressed, this, [this, deal] {
                // The picker starts from the share now on the table. It must be set before _go(),
                // which builds the counter view at once.
                _share = int(int_of(deal, "share"));
                _go("counter", deal);
            });
        } else if (key == "deal.go") {
            const Json host = party_of(deal, "host");
            connect(b, &Button::pressed, this, [this, host] {
                emit visit_requested(int_of(host, "id"), q(str(host, "name")));
            });
        } else {
            // Reached by "deal.end", which closes an active deal and also withdraws a proposal
            // that is still waiting.
            connect(b, &Button::pressed, this, [this, id] {
                _act("POST", "/v1/help/end", Json{{"deal", id}}, "deal.ended");
            });
        }
    }
    return card;
}

Control* FriendsPanel::_share_picker() {
    auto* box = new VBoxContainer("SharePicker");
    box->add_theme_constant_override("separation", 8);
    QList<QStringList> options;
    for (int s : SHARES)
        options << QStringList{QString::number(s), QString("%1%").arg(s)};
    // _share is part of the signature, so refresh() is enough to redraw the picker and the info
    // line below it with the new percentage.
    box->add_child(UiKit::segmented(options, QString::number(_share), [this](const QString& key) {
        _share = key.toInt();
        refresh();
    }));
    Label* info =
        UiKit::wrap_label(trf("deal.share_info", {QString::number(_share)}), "MutedLabel");
    info->set_name("ShareInfo");
    box->add_child(info);
    return box;
}

Control* FriendsPanel::_back_button() {
    Button* back = UiKit::chunky_button(UiText::t("ui.back"), "neutral", "back");
    back->set_name("ui.back");
    back->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    connect(back, &Button::pressed, this, [this] { _go("main"); });
    return back;
}

// Shared by the offer and the counter-offer. The caller makes and connects the send button
// beforehand; this places it under the picker, which makes it a child of the card.
void FriendsPanel::_offer_view(VBoxContainer* box, const QString& heading, const QString& question,
                               Button* send) {
    box->add_child(_back_button());
    PanelContainer* card = UiKit::card();
    card->set_name("OfferCard");
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 12);
    card->add_child(col);
    col->add_child(UiKit::label(heading, "CardTitleLabel"));
    col->add_child(UiKit::wrap_label(question));
    col->add_child(_share_picker());
    col->add_child(send);
    box->add_child(card);
}

// _target is a friend's entry here. The friend's id is fixed when the view is built, while _share
// is read at the press and so is the last one picked.
void FriendsPanel::_build_deal(VBoxContainer* box) {
    Button* send = _request_button("deal.invite_btn", "success", "hands");
    const int64_t friend_id = int_of(_target, "id");
    // _act_back() returns to the main view on success and otherwise leaves the offer open with its
    // share.
    connect(send, &Button::pressed, this, [this, friend_id] {
        _act_back("/v1/help/invite", Json{{"friend", friend_id}, {"share", _share}}, "deal.sent");
    });
    _offer_view(box, UiText::t("deal.title") + " · " + shown_name(_target),
                UiText::t("deal.share_q"), send);
}

// _target is a deal here, not a friend, so "id" is the deal's id and the other party's name has to
// be looked up in it.
void FriendsPanel::_build_counter(VBoxContainer* box) {
    Button* send = _request_button("deal.send_counter", "primary", "share");
    const int64_t deal_id = int_of(_target, "id");
    connect(send, &Button::pressed, this, [this, deal_id] {
        // A counter-offer goes to the same address as a plain answer: it sends accept as true
        // together with a share, where the plain answer from _deal_row() sends no share.
        _act_back("/v1/help/respond", Json{{"deal", deal_id}, {"accept", true}, {"share", _share}},
                  "deal.responded");
    });
    _offer_view(box, UiText::t("deal.counter") + " · " + other_name(_target, Social::my_id()),
                UiText::t("deal.counter_q"), send);
}

}  // namespace tavu
