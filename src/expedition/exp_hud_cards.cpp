// The moments that stop the player: the campfire huddle's confirmation, the share question
// against its clock, the traitor role and the crew's vote, and the celebration of a cleared
// endless island. The results card and the leaderboard are in exp_hud_end_host.cpp.

#include <algorithm>
#include <cmath>

#include "engine/tween.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Reads the "me" record from the latest snapshot. With no client, no record or a record that isn't
// an object, it returns a shared empty object, so the lookups below fall back to their defaults.
// The result is a reference, possibly into the snapshot itself: use it at once and don't keep it
// or capture it in a callback.
const Json& mine_of(const ExpClient* c) {
    static const Json EMPTY = Json::object();
    const Json* m = c ? find_key(c->snap, "me") : nullptr;
    return m && m->is_object() ? *m : EMPTY;
}

// A missing key and a value that isn't a boolean both read as false, so a number 1 does not count
// as set.
bool flag(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

// A missing or non-numeric value gives the fallback, so a caller can't tell an absent count from a
// real 0 unless it passes another fallback.
int64_t int_of(const Json& j, std::string_view key, int64_t fallback = 0) {
    const Json* v = find_key(j, key);
    return v && is_number(*v) ? to_int(*v) : fallback;
}

// Rounds to a whole number and keeps the plus sign: 2 becomes "+2", -3 stays "-3", and 0 becomes
// "+0".
QString signed_text(double v) {
    return QString::asprintf("%+d", static_cast<int>(std::lround(v)));
}

// A countdown clock: a ring with the seconds in its middle.
Control* countdown(int px, const Color& color, int width, int font, QPointer<ExpHudRing>& ring,
                   QPointer<Label>& secs) {
    // The clock comes back without a parent, so the caller has to add it to a container. Ring and
    // label go out through QPointers, which turn null when the card holding them is destroyed; the
    // step methods rely on that to stop updating a closed card.
    auto* clock = new Control("Clock");
    clock->set_custom_minimum_size(QSizeF(px, px));
    clock->size_flags_horizontal = SIZE_SHRINK_CENTER;
    clock->size_flags_vertical = SIZE_SHRINK_CENTER;
    clock->mouse_filter = MouseFilter::Ignore;
    ring = ExpHudRing::attach(clock, px, color, width);
    Label* l = ExpHud::_text("", font, UiKit::INK);
    l->set_name("Seconds");
    // The label fills the same square as the ring, and with both alignments centred the number
    // stays in the middle whether it has one digit or two.
    l->set_anchors_preset(LayoutPreset::FullRect);
    l->set_horizontal_alignment(HAlign::Center);
    l->set_vertical_alignment(VAlign::Center);
    clock->add_child(l);
    secs = l;
    return clock;
}

Label* centred(const QString& text, int size, const Color& color) {
    Label* l = ExpHudKit::wrap(text, size, color);
    l->set_horizontal_alignment(HAlign::Center);
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Huddle

void ExpHud::_open_huddle() {
    ExpClient* c = _client();
    const Json& mine = mine_of(c);
    const int64_t left = int_of(mine, "huddles_left");
    // Nothing is offered while a huddle is already running or when none are left. A missing
    // "huddles_left" reads as 0 and so also ends here.
    if (flag(mine, "huddle") || left <= 0) return;
    const auto seconds = static_cast<int64_t>(ExpHudKit::cfg("campfire_huddle", "seconds", 10));
    _confirm(
        ExpHudKit::tr("exp.huddle.confirm",
                      {QVariant::fromValue<qint64>(seconds), QVariant::fromValue<qint64>(left)}),
        UiText::t("exp.huddle.start"),
        [this] {
            // The client is looked up again at the press, because the confirmation can stay open
            // while the connection changes.
            if (ExpClient* x = _client()) x->huddle();
        },
        "gold");
}

// ---------------------------------------------------------------------------------------
// Share

void ExpHud::_show_share(double deadline_ms) {
    // The deadline is in the client's now_ms() time, while the opening moment is in device time.
    // They serve different checks, the countdown and the guard in _share_upkeep(), and must not be
    // compared with each other.
    if (_end_shown) return;
    _share_deadline_ms = deadline_ms;
    _share_opened = _device_ms();
    // The config holds a fraction and the text wants a percentage: the default 0.25 becomes 25.
    // Rounding before the cast keeps a product such as 28.999999 from being cut down to 28.
    const double bonus = std::round(ExpHudKit::cfg("share", "team_bonus_per_member", 0.25) * 100);
    const QString gain = signed_text(ExpHudKit::cfg("trust", "share_delta", 2));
    const QString loss = signed_text(ExpHudKit::cfg("trust", "keep_delta", -3));

    auto* body = new VBoxContainer("Share");
    body->add_theme_constant_override("separation", 14);
    body->set_custom_minimum_size(QSizeF(640, 0));
    auto* top = new HBoxContainer("Top");
    top->add_theme_constant_override("separation", 16);
    auto* texts = new VBoxContainer("Texts");
    texts->set_h_size_flags(SIZE_EXPAND_FILL);
    texts->add_theme_constant_override("separation", 8);
    Label* main =
        ExpHudKit::wrap(ExpHudKit::tr("exp.share.body", {static_cast<qint64>(bonus), gain}), 21);
    main->set_name("Body");
    texts->add_child(main);
    Label* keep = ExpHudKit::wrap(ExpHudKit::tr("exp.share.keep_body", {loss}), 19, UiKit::MUTED);
    keep->set_name("KeepBody");
    texts->add_child(keep);
    top->add_child(texts);
    QPointer<ExpHudRing> ring;
    QPointer<Label> secs;
    top->add_child(countdown(96, UiKit::GOLD_DARK, 8, 34, ring, secs));
    body->add_child(top);
    Label* autoline = centred(UiText::t("exp.share.auto"), 18, UiKit::MUTED);
    autoline->set_name("Auto");
    body->add_child(autoline);
    auto* row = new HBoxContainer("Buttons");
    row->add_theme_constant_override("separation", 14);
    Button* no = UiKit::chunky_button(UiText::t("exp.share.keep"), "danger", "keep");
    no->set_name("Keep");
    Button* yes = UiKit::chunky_button(UiText::t("exp.share.yes"), "primary", "share");
    yes->set_name("Share");
    for (Button* b : {no, yes}) {
        b->set_custom_minimum_size(QSizeF(0, 76));
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        row->add_child(b);
    }
    body->add_child(row);
    connect(no, &Button::pressed, this, [this] { _answer_share(false); });
    connect(yes, &Button::pressed, this, [this] { _answer_share(true); });
    _open_card("share", body, UiText::t("exp.share.title"), "gold", "share", true);
    // The card may not have opened. The ring and label are handed to the members after this check,
    // so a refused question leaves the current ones untouched.
    if (card_kind() != "share") return;
    _share_ring = ring;
    _share_secs = secs;
    // Fills in the clock right away; the label was created empty and would stay blank until the
    // next step.
    _step_share();
}

// Both buttons end here. Once the card is no longer the share question a late press does nothing,
// so a second press after closing sends no second answer.
void ExpHud::_answer_share(bool yes) {
    if (modal_kind() != "share") return;
    if (ExpClient* c = _client()) c->share(yes);
    // Snapshots already on their way still say the question is open: they must not ask again.
    _share_guard = true;
    // Starts the period in which _share_upkeep() ignores a question that still reads as open.
    _share_answered = _device_ms();
    close_card();
}

// Brings the card in line with the snapshot's "share_pending" flag, in both directions: it closes
// a question that has been settled and opens one that is pending but not on screen, for example
// when the event that announces it was missed.
void ExpHud::_share_upkeep() {
    ExpClient* c = _client();
    if (!c) return;
    const bool pending = flag(mine_of(c), "share_pending");
    const double now = c->now_ms();
    if (!pending) {
        // The answer has arrived, so the guard is dropped and the next question can be shown
        // without delay.
        _share_guard = false;
        // A card younger than SHARE_GUARD_MS stays up, since a snapshot made before the question
        // was asked would otherwise close it at once.
        if (modal_kind() == "share" && _device_ms() - _share_opened > SHARE_GUARD_MS) close_card();
        return;
    }
    if (modal_kind() == "share" || _end_shown) return;
    // While the answer is fresh the pending flag is taken for an old snapshot. If it is still set
    // after SHARE_GUARD_MS, the answer evidently did not register and the question is asked again.
    if (_share_guard && _device_ms() - _share_answered <= SHARE_GUARD_MS) return;
    _share_guard = false;
    // A known deadline that still lies ahead is kept, so reopening does not restart the clock.
    // With none, or one already past, a full SHARE_SECONDS is counted from now.
    _show_share(_share_deadline_ms > now ? _share_deadline_ms : now + SHARE_SECONDS * 1000);
}

// Updates the clock and sends nothing: reaching zero neither answers nor closes the card. Null
// pointers mean the card is gone.
void ExpHud::_step_share() {
    if (!_share_secs || !_share_ring) return;
    ExpClient* c = _client();
    const double left = std::max(0.0, (_share_deadline_ms - (c ? c->now_ms() : 0)) / 1000.0);
    // Rounds up, so 2.1 seconds shows 3 and 0 appears when the time is really over. The tiny
    // subtraction absorbs floating-point noise: 3.0000004 shows 3 instead of jumping to 4.
    _share_secs->set_text(QString::number(static_cast<int64_t>(std::ceil(left - 1e-6))));
    _share_ring->set_value(std::clamp(left / SHARE_SECONDS, 0.0, 1.0));
}

// ---------------------------------------------------------------------------------------
// Role

void ExpHud::_on_role(const Json& role) {
    // Comes before the early returns, so that an empty role or a finished run still updates or
    // removes the chip.
    _refresh_role_chip();
    if (!role.is_object() || role.empty() || _end_shown) return;
    ExpClient* c = _client();
    // Every run names its mode; only a traitor game has roles to tell, and the crew's text
    // speaks of a traitor a solo run doesn't have.
    if (!c || !c->is_traitor_mode()) return;
    const bool traitor = c && c->am_traitor();
    auto* body = new VBoxContainer("Role");
    body->add_theme_constant_override("separation", 18);
    body->set_custom_minimum_size(QSizeF(580, 0));
    Label* text = centred(UiText::t(traitor ? "exp.role.traitor_body" : "exp.role.crew_body"), 21,
                          UiKit::INK);
    text->set_name("Text");
    body->add_child(text);
    Button* ok = UiKit::chunky_button(UiText::t("ui.ok"), traitor ? "accent" : "primary");
    ok->set_name("Ok");
    connect(ok, &Button::pressed, this, [this] { close_card(); });
    body->add_child(ok);
    // Remembers the card on screen before opening. If a role card was already up and the new one
    // is refused, the kind alone would look like success; the unchanged pointer shows that no new
    // card came.
    const CenterCard* before = _card.data();
    _open_card("role", body, UiText::t(traitor ? "exp.role.traitor_title" : "exp.role.crew_title"),
               traitor ? "accent" : "primary", traitor ? "keep" : "friends");
    if (card_kind() != "role" || _card.data() == before) return;
    // The timer holds on to this very card. If the player closes it and another opens within
    // ROLE_SECONDS, the comparison fails and the other card is left alone.
    QPointer<CenterCard> mine = _card;
    _after(ROLE_SECONDS, [this, mine] {
        if (mine && _card == mine) close_card();
    });
}

// Rebuilds the chip from scratch, so it can be called repeatedly. Outside a traitor game the old
// chip goes and none replaces it.
void ExpHud::_refresh_role_chip() {
    if (_role_chip) _role_chip->queue_free();
    _role_chip = nullptr;
    ExpClient* c = _client();
    if (!c || !c->is_traitor_mode()) return;
    const bool traitor = c->am_traitor();
    PanelContainer* chip =
        UiKit::chip(traitor ? "keep" : "friends",
                    UiText::t(traitor ? "exp.role.chip_traitor" : "exp.role.chip_crew"),
                    traitor ? "bad" : "dark", 26);
    chip->set_name("RoleChip");
    chip->size_flags_horizontal = SIZE_SHRINK_END;
    _status->add_child(chip);
    // Puts the chip first in the status box, ahead of what was added earlier.
    _status->move_child(chip, 0);
    _role_chip = chip;
}

// ---------------------------------------------------------------------------------------
// Vote

void ExpHud::_on_vote(const Json& vote) {
    // Takes each change of the vote. An empty object means that no vote is running, which covers
    // both the time before the first vote and the end of one; a stored result tells the two apart.
    ExpClient* c = _client();
    const bool running = vote.is_object() && !vote.empty();
    _vote_chip->set_visible(running);
    if (!running) {
        // The ballot is closed first, so that the result card doesn't find it in its place.
        if (modal_kind() == "vote") close_card();
        if (c && !c->vote_result.empty()) {
            const Json& r = c->vote_result;
            _show_vote_end(r);
            const bool marooned = flag(r, "marooned");
            // The log line is written even when _show_vote_end() declines to open a card, so the
            // outcome still reaches the player.
            _log(ExpHudKit::tr(marooned ? "exp.vote.marooned" : "exp.vote.kept",
                               {_name(r.value("target", Json(nullptr)))}),
                 Color::rgb(0xffb3a8));
        }
        return;
    }
    // The chip gets its text before the card is considered, so the tally and time show even when
    // no card opens.
    _step_vote();
    if (modal_kind() == "vote") {
        // An open card is updated in place. Otherwise one opens while at most one vote is in: 1
        // yes and 0 no opens it, 2 yes and 1 no doesn't, so a card closed by the player does not
        // come back with each later vote. The share question and the end screen take precedence.
        _update_vote();
    } else if (int_of(vote, "yes") + int_of(vote, "no") <= 1 && modal_kind() != "share" &&
               !_end_shown) {
        _show_vote();
    }
}

// Decides whether _show_vote() offers the buttons or just a note. The target has no say in their
// own vote, and neither does a player who is marooned or has boarded.
bool ExpHud::_can_vote() const {
    ExpClient* c = _client();
    if (!c || c->vote.empty()) return false;
    const std::optional<int64_t> target = ExpRoom::id_of(c->vote.value("target", Json(nullptr)));
    if (target && *target == c->you()) return false;
    // Either record may be the first to know: the starter's own yes, or a vote just cast whose
    // snapshot has not come yet. Voting twice is never offered.
    if (flag(mine_of(c), "voted") || flag(c->vote, "voted")) return false;
    const Json& me = c->me();
    return !flag(me, "marooned") && !flag(me, "boarded");
}

// Builds the card in one of two forms: with ballot buttons for those who can vote, with a note and
// an OK button for the rest. The choice is made once, at opening; _update_vote() refreshes the
// tally but not the buttons.
void ExpHud::_show_vote() {
    ExpClient* c = _client();
    if (!c || c->vote.empty()) return;
    const Json& v = c->vote;
    const std::optional<int64_t> target = ExpRoom::id_of(v.value("target", Json(nullptr)));
    const std::optional<int64_t> by = ExpRoom::id_of(v.value("by", Json(nullptr)));
    const bool me_target = target && *target == c->you();

    auto* body = new VBoxContainer("Vote");
    body->add_theme_constant_override("separation", 14);
    body->set_custom_minimum_size(QSizeF(600, 0));
    auto* top = new HBoxContainer("Top");
    top->add_theme_constant_override("separation", 16);
    auto* texts = new VBoxContainer("Texts");
    texts->set_h_size_flags(SIZE_EXPAND_FILL);
    texts->add_theme_constant_override("separation", 8);
    Label* question = ExpHudKit::wrap(
        me_target ? UiText::t("exp.vote.target_you")
                  : ExpHudKit::tr("exp.vote.ask", {_name(v.value("target", Json(nullptr)))}),
        26);
    question->set_name("Question");
    texts->add_child(question);
    Label* starter =
        ExpHudKit::wrap(ExpHudKit::tr("exp.vote.started_by", {_name(v.value("by", Json(nullptr)))}),
                        18, UiKit::MUTED);
    starter->set_name("StartedBy");
    texts->add_child(starter);
    // Starts as an empty bar with a range of 1; _update_vote() sets the real range and value once
    // the card is up.
    ProgressBar* bar = UiKit::bar("StorageBar", 0, 1, 20);
    bar->set_name("Tally");
    texts->add_child(bar);
    Label* tally = ExpHudKit::label({}, 20, UiKit::INK);
    tally->set_name("TallyText");
    texts->add_child(tally);
    top->add_child(texts);
    QPointer<ExpHudRing> ring;
    QPointer<Label> secs;
    top->add_child(countdown(90, UiKit::ERROR, 8, 32, ring, secs));
    body->add_child(top);
    if (_can_vote()) {
        auto* row = new HBoxContainer("Buttons");
        row->add_theme_constant_override("separation", 14);
        Button* no = UiKit::chunky_button(UiText::t("exp.vote.no"), "neutral", "close");
        no->set_name("No");
        Button* yes = UiKit::chunky_button(UiText::t("exp.vote.yes"), "danger", "check");
        yes->set_name("Yes");
        for (Button* b : {no, yes}) {
            b->set_h_size_flags(SIZE_EXPAND_FILL);
            row->add_child(b);
        }
        connect(no, &Button::pressed, this, [this] {
            // Casts first and closes afterwards. Closing the card by itself casts no vote.
            if (ExpClient* x = _client()) x->vote_cast(false);
            close_card();
        });
        connect(yes, &Button::pressed, this, [this] {
            if (ExpClient* x = _client()) x->vote_cast(true);
            close_card();
        });
        body->add_child(row);
    } else {
        // The starter is told that their vote is in even if the "voted" flag is not there yet. The
        // target and others without a vote get the watching text.
        const bool started = by && *by == c->you();
        Label* note =
            centred(UiText::t(started || flag(v, "voted") ? "exp.vote.voted" : "exp.vote.watch"),
                    19, UiKit::MUTED);
        note->set_name("Note");
        body->add_child(note);
        Button* ok = UiKit::chunky_button(UiText::t("ui.ok"), "neutral");
        ok->set_name("Ok");
        connect(ok, &Button::pressed, this, [this] { close_card(); });
        body->add_child(ok);
    }
    _open_card("vote", body, UiText::t("exp.vote.title"), "danger", "flare");
    // As with the share card, the members take over the new widgets once the vote card is really
    // showing; the two calls below depend on them.
    if (card_kind() != "vote") return;
    _vote_ring = ring;
    _vote_secs = secs;
    _vote_bar = bar;
    _vote_tally = tally;
    _update_vote();
    _step_vote();
}

// Refreshes the counts on the open card. It returns quietly when the bar or the tally label no
// longer exists.
void ExpHud::_update_vote() {
    ExpClient* c = _client();
    if (!c || !_vote_bar || !_vote_tally) return;
    const int64_t yes = int_of(c->vote, "yes"), no = int_of(c->vote, "no");
    // The range is at least the number of votes cast, so the bar can't overflow when "voters" is
    // missing or lags behind: with voters 3, yes 3 and no 1 the range is 4 and the bar stands at
    // 3.
    const int64_t voters = std::max(int_of(c->vote, "voters"), yes + no);
    _vote_tally->set_text(ExpHudKit::tr(
        "exp.vote.tally", {QVariant::fromValue<qint64>(yes), QVariant::fromValue<qint64>(no)}));
    // A range of at least 1 keeps the bar valid when neither voters nor votes are known.
    _vote_bar->set_max(static_cast<double>(std::max<int64_t>(1, voters)));
    _vote_bar->set_value(static_cast<double>(yes));
}

// Runs the chip's countdown and, if the card is open, its clock too. The chip works without the
// card, so a player who closed the card can still follow the vote.
void ExpHud::_step_vote() {
    ExpClient* c = _client();
    if (!c || c->vote.empty()) return;
    const double left =
        std::max(0.0, (to_real(c->vote.value("until", Json(0))) - c->now_ms()) / 1000.0);
    // Same rounding as the share clock: 12.3 seconds left shows 13.
    const auto whole = static_cast<int64_t>(std::ceil(left - 1e-6));
    const QString tally =
        ExpHudKit::tr("exp.vote.tally", {QVariant::fromValue<qint64>(int_of(c->vote, "yes")),
                                         QVariant::fromValue<qint64>(int_of(c->vote, "no"))});
    const QString chip = ExpHudKit::fmt("  %s  %ds  ", {tally, QVariant::fromValue<qint64>(whole)});
    // The text is set when it differs, which spares the label needless updates while the second
    // and the tally stay the same.
    if (_vote_chip->text() != chip) _vote_chip->set_text(chip);
    if (_vote_secs && _vote_ring) {
        _vote_secs->set_text(QString::number(whole));
        // The lower limit of 1 prevents a division by zero if the configured length is 0. With 20
        // seconds in total and 5 left, the ring stands at 0.25.
        const double total = std::max(1.0, ExpHudKit::cfg("traitor", "vote_seconds", 20));
        _vote_ring->set_value(std::clamp(left / total, 0.0, 1.0));
    }
}

void ExpHud::_show_vote_end(const Json& result) {
    // The result gives way to the end screen and to a sticky card, which must not be pushed aside
    // by a mere notice.
    if (_end_shown || card_sticky()) return;
    const bool marooned = flag(result, "marooned");
    const bool traitor = flag(result, "was_traitor");
    const QString title = ExpHudKit::tr(marooned ? "exp.vote.marooned" : "exp.vote.kept",
                                        {_name(result.value("target", Json(nullptr)))});
    auto* body = new VBoxContainer("VoteEnd");
    body->add_theme_constant_override("separation", 16);
    body->set_custom_minimum_size(QSizeF(520, 0));
    // The target's role is revealed in this text when they were marooned. If they were kept, the
    // card holds just its title and the button.
    if (marooned) {
        Label* l = centred(UiText::t(traitor ? "exp.vote.was_traitor" : "exp.vote.not_traitor"), 22,
                           UiKit::INK);
        l->set_name("Text");
        body->add_child(l);
    }
    Button* ok = UiKit::chunky_button(UiText::t("ui.ok"), "primary");
    ok->set_name("Ok");
    connect(ok, &Button::pressed, this, [this] { close_card(); });
    body->add_child(ok);
    // Neutral when the target was kept, gold when a traitor was marooned, purple when it hit an
    // innocent player.
    const QString tone = !marooned ? "neutral" : traitor ? "gold" : "purple";
    _open_card("vote_end", body, title, tone, traitor ? "trophy" : QString());
    if (card_kind() != "vote_end") return;
    // Closes this card after VOTE_END_SECONDS, unless it has been closed or replaced by then.
    QPointer<CenterCard> mine = _card;
    _after(VOTE_END_SECONDS, [this, mine] {
        if (mine && _card == mine) close_card();
    });
}

// ---------------------------------------------------------------------------------------
// An endless island cleared

void ExpHud::_on_cleared(const Json& ev) {
    ExpClient* c = _client();
    const int64_t score = int_of(ev, "score");
    // The event carries the total score, so the gain is the difference from the last total: 120
    // after 80 gives 40. A total lower than before counts as no gain. The stored total has to be
    // replaced after this subtraction, not before.
    const int64_t gained = std::max<int64_t>(0, score - _last_score);
    _last_score = score;
    const double left = c ? c->seconds_left() : 0;
    // The time gained is the new duration minus what the local clock still shows: 300 with 180.4
    // left gives 119.6, shown as 120. It is read before anything else here and held at 0 or above.
    const auto bonus = std::max<int64_t>(
        0, static_cast<int64_t>(std::lround(to_real(ev.value("duration", Json(0))) - left)));
    // The pill takes an int, so the 64-bit score is limited to that range instead of wrapping to a
    // negative number.
    _score_pill->set_value(static_cast<int>(std::clamp<int64_t>(score, 0, INT32_MAX)));

    // A second island cleared before the first celebration ended starts it over.
    if (_cheer) _cheer->kill();
    for (Node* n : _curtain->children())
        n->queue_free();
    auto* centre = new CenterContainer("Centre");
    centre->set_anchors_preset(LayoutPreset::FullRect);
    centre->mouse_filter = MouseFilter::Ignore;
    auto* column = new VBoxContainer("Column");
    column->alignment = BoxContainer::Alignment::Center;
    column->add_theme_constant_override("separation", 10);
    column->mouse_filter = MouseFilter::Ignore;
    column->add_child(UiKit::icon("trophy", 120));
    for (Label* l :
         {_text(UiText::t("exp.endless.cleared"), 44, Color::white(), 8),
          _text(ExpHudKit::tr("exp.endless.cleared_body", {QVariant::fromValue<qint64>(gained),
                                                           QVariant::fromValue<qint64>(bonus)}),
                28, UiKit::GOLD, 6),
          _text(ExpHudKit::tr("exp.endless.next",
                              {QVariant::fromValue<qint64>(int_of(ev, "next", 2))}),
                24, Color(1, 1, 1, 0.9f), 5)}) {
        l->set_horizontal_alignment(HAlign::Center);
        column->add_child(l);
    }
    centre->add_child(column);
    _curtain->add_child(centre);
    _curtain->set_color(CURTAIN.with_alpha(0.92f));
    // Transparent before it is shown, so the curtain doesn't flash at full strength before the
    // fade. This alpha is separate from the 0.92 in its colour, which sets how dense it is when
    // fully faded in.
    _curtain->set_alpha(0);
    _curtain->show();
    Haptics::success();

    QPointer<VBoxContainer> held(column);
    column->set_scale(QPointF(0.7, 0.7));
    // The size is known after layout. The pivot then moves to the middle, (200, 100) for a column
    // of 400 by 200, so that the text grows from its centre instead of from a corner. The column
    // may be gone by then, hence the check.
    column->call_after_layout([held] {
        if (held)
            held->set_pivot_offset(QPointF(held->size().width() / 2, held->size().height() / 2));
    });
    Tween* grow = column->create_tween();
    // The back curve overshoots full size a little and settles, which gives the text its pop.
    grow->tween_property(column, "scale", QPointF(1, 1), 0.45)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    // Bound to the curtain: freed with the HUD, the sequence simply stops.
    Tween* tw = _curtain->create_tween();
    _cheer = tw;
    // The steps run one after another: 0.35 seconds in, 1.9 held and 0.6 out, 2.85 in all, then
    // the cleanup.
    tw->tween_property(_curtain, "alpha", 1.0, 0.35);
    tw->tween_interval(1.9);
    tw->tween_property(_curtain, "alpha", 0.0, 0.6);
    QPointer<CenterContainer> box(centre);
    tw->tween_callback([this, box] {
        // Removes this celebration's own content. The curtain itself is hidden but kept for the
        // next island.
        if (box) box->queue_free();
        _curtain->hide();
    });
}

}  // namespace tavu
