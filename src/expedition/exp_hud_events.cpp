// The expedition's events as log lines (and the few other reactions some of them need), and
// the server's refusals as error toasts.

#include <algorithm>
#include <cstdlib>

#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_log.hpp"
#include "expedition/exp_hud_pips.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

constexpr Color GOLD = Color::rgb(0xffd76a);
constexpr Color SEA = Color::rgb(0xa8dcff);
constexpr Color HEAT = Color::rgb(0xffb070);

// The fallback covers a missing key and a value that is not a string. An empty string that was
// sent is returned as it is.
QString text_of(const Json& j, std::string_view key, const QString& fallback = {}) {
    const Json* v = find_key(j, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

// A missing cell or one with a negative coordinate becomes NO_CELL, the value the log lines
// without a place use.
Cell place_of(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    const Cell c = v ? ExpRoom::cell_of(*v) : Cell{-1, -1};
    return c.x < 0 || c.y < 0 ? ExpHud::NO_CELL : c;
}

// Wrapped in a QVariant so that it can go straight into a translated line's arguments. A missing
// or non-numeric value gives the fallback.
QVariant num(const Json& j, std::string_view key, int64_t fallback = 0) {
    const Json* v = find_key(j, key);
    return QVariant::fromValue<qint64>(v && is_number(*v) ? to_int(*v) : fallback);
}

}  // namespace

// The plain form, for lines that did not come by parrot.
void ExpHud::_log(const QString& text, const Color& color, Cell cell, const QString& icon) {
    _log_line(text, color, cell, icon, false);
}

void ExpHud::_log_line(const QString& text, const Color& color, Cell cell, const QString& icon,
                       bool parrot) {
    // The limits on the number of lines and their life are handed over with each line, and the log
    // box applies them.
    _log_box->add(text, color, cell, icon, parrot, LOG_MAX, LOG_LIFE);
}

void ExpHud::_on_error(const QString& code, const QString& re) {
    (void)re;
    // A code "x" is looked up as "err.exp.x". A code with no translation shows the general error
    // rather than a bare key.
    const QString key = "err.exp." + code;
    Toast::error(UiText::t(Locale::has_translation(key) ? key : QString("err.unknown")));
}

// Picks the reaction by "kind": most add one log line, and a few also change the huddle time, the
// share card or raise a toast. An unknown kind does nothing.
void ExpHud::_on_event(const Json& ev) {
    // Needed before anything else, as value() throws on JSON that is not an object.
    if (!ev.is_object()) return;
    ExpClient* c = _client();
    const QString kind = text_of(ev, "kind");
    // A missing key hands _name() a null, so each branch can ask for a player without checking
    // first.
    auto name = [&](std::string_view key) {
        return _name(ev.value(std::string(key), Json(nullptr)));
    };
    if (kind == "hint") {
        // A hint without a heat counts as cold. A heat outside the three known ones is drawn in
        // gold, but its text key and icon are still formed from the word sent.
        const QString heat = text_of(ev, "heat", "cold");
        const Color colour = heat == "hot"    ? Color::rgb(0xff9a7a)
                             : heat == "warm" ? Color::rgb(0xffd08a)
                             : heat == "cold" ? Color::rgb(0xa8d8ff)
                                              : GOLD;
        _log(UiText::t("exp.heat_" + heat), colour, place_of(ev, "cell"), "heat_" + heat);
    } else if (kind == "found") {
        // Any other value, or none, is announced as the treasure.
        const bool small = text_of(ev, "what") == "small_chest";
        _log(ExpHudKit::tr(small ? "exp.ev.small_chest" : "exp.ev.treasure", {name("by")}), GOLD,
             place_of(ev, "cell"), "dig");
    } else if (kind == "key") {
        _log(ExpHudKit::tr("exp.ev.key", {name("by"), UiText::name_of(text_of(ev, "key"))}), GOLD,
             NO_CELL, "unseal");
    } else if (kind == "swept") {
        _log(ExpHudKit::tr("exp.ev.swept", {name("player")}), SEA, NO_CELL, "wave");
    } else if (kind == "tide") {
        // The server's step counts from zero and the line from one: step 1 reads as 2 out of the
        // steps the pips show.
        const qint64 step = num(ev, "step").toLongLong() + 1;
        _log(ExpHudKit::tr("exp.ev.tide", {step, _pips->steps()}), SEA, NO_CELL, "tide");
    } else if (kind == "unsealed") {
        _log(ExpHudKit::tr("exp.ev.unsealed", {name("by"), num(ev, "count")}), GOLD, NO_CELL,
             "unseal");
    } else if (kind == "opened") {
        QString line = UiText::t("exp.ev.opened");
        const Json* loot = find_key(ev, "loot");
        // The list follows only when there is something in it, so the line does not end in a bare
        // colon.
        if (loot && loot->is_object() && !loot->empty()) line += ": " + UiText::cost_text(*loot);
        _log(line, GOLD, NO_CELL, "coin");
    } else if (kind == "loaded") {
        _log(ExpHudKit::tr("exp.ev.loaded", {name("by")}), GOLD, NO_CELL, "board");
    } else if (kind == "boarded") {
        _log(ExpHudKit::tr("exp.ev.boarded", {name("player")}), Color::rgb(0xcdeccd), NO_CELL,
             "board");
    } else if (kind == "broke") {
        _log(ExpHudKit::tr("exp.ev.broke", {UiText::name_of(text_of(ev, "item", "shovel"))}),
             Color::rgb(0xffb0a0), NO_CELL, "shovel");
    } else if (kind == "huddle") {
        const Json* until = find_key(ev, "until");
        // Zero stands for no huddle: it is used when the event gives no usable time, and
        // "huddle_end" sets it again.
        _huddle_until_ms = until && is_number(*until) ? to_real(*until) : 0;
        _log(ExpHudKit::tr("exp.ev.huddle", {name("by")}), GOLD, NO_CELL, "campfire");
    } else if (kind == "huddle_end") {
        _huddle_until_ms = 0;
    } else if (kind == "washed") {
        _log(UiText::t("exp.ev.washed"), SEA, NO_CELL, "wave");
    } else if (kind == "share_ask") {
        const Json* deadline = find_key(ev, "deadline");
        // The guard is lifted for each new question, even when the card is not shown. Once the
        // results are up, the question must not replace them.
        _share_guard = false;
        if (!_end_shown) _show_share(deadline && is_number(*deadline) ? to_real(*deadline) : 0);
    } else if (kind == "shared") {
        _share_guard = false;
        // Closes the card only if it is the share question, so that another card opened since
        // stays.
        if (modal_kind() == "share") close_card();
    } else if (kind == "bonk") {
        _log(ExpHudKit::tr("exp.ev.bonk", {name("from"), name("to")}), Color::rgb(0xffe3a0),
             NO_CELL, "coconut");
    } else if (kind == "splash") {
        _log(ExpHudKit::tr("exp.ev.splash", {name("from")}), SEA, NO_CELL, "wave");
    } else if (kind == "push") {
        _log(ExpHudKit::tr("exp.ev.push", {name("from"), name("to")}), Color::rgb(0xffd0b8),
             NO_CELL, "push");
    } else if (kind == "cleared") {
        _on_cleared(ev);
    } else if (kind == "vote_start") {
        _log(ExpHudKit::tr("exp.vote.ask", {name("target")}), Color::rgb(0xffb3a8), NO_CELL,
             "flare");
    } else if (kind == "lava") {
        const Json* cells = find_key(ev, "cells");
        Cell first = NO_CELL;
        bool near = false;
        // Without a client the position is -1,-1, and the nearness test below then never passes.
        const Cell here = c ? ExpRoom::cell_of(c->me().value("cell", Json(nullptr))) : Cell{-1, -1};
        if (cells && cells->is_array()) {
            for (const Json& v : *cells) {
                const Cell at = ExpRoom::cell_of(v);
                if (at.x < 0 || at.y < 0) continue;
                // Keeps the first valid cell as the line's place. A real cell has passed the check
                // above with an x of 0 or more, so a value under -50 can only mean that none has
                // been taken yet.
                if (first.x < -50) first = at;
                // Near means within two cells on both axes, diagonals included: for a player at
                // 10,10, lava at 12,8 is near and lava at 13,10 is not.
                if (here.x >= 0 && std::abs(at.x - here.x) <= 2 && std::abs(at.y - here.y) <= 2)
                    near = true;
            }
        }
        _log(UiText::t("exp.ev.lava"), HEAT, first, "heat_hot");
        // Raised after the loop, so many close cells still give one toast and one buzz.
        if (near) {
            toast(UiText::t("exp.ev.lava_near"));
            Haptics::error();
        }
    } else if (kind == "scorched") {
        const Json* dropped = find_key(ev, "dropped");
        // A null counts as nothing dropped, the same as a missing key.
        const bool drop = dropped && !dropped->is_null();
        _log(ExpHudKit::tr(drop ? "exp.ev.scorched_drop" : "exp.ev.scorched", {name("player")}),
             HEAT, place_of(ev, "to"), "heat_hot");
        const std::optional<int64_t> who = ExpRoom::id_of(ev.value("player", Json(nullptr)));
        // Everyone gets the log line, but the toast is only for the player who was scorched. An id
        // that cannot be read matches nobody.
        if (who && c && *who == c->you()) toast(UiText::t("exp.ev.lava_near"));
    } else if (kind == "burned") {
        // A missing count of stacks is shown as 0.
        _log(ExpHudKit::tr("exp.ev.burned", {num(ev, "stacks")}), HEAT, NO_CELL, "heat_hot");
    } else if (kind == "rolled") {
        _log(UiText::t("exp.ev.rolled"), Color::rgb(0xffd08a), place_of(ev, "to"), "heat_hot");
    }
}

}  // namespace tavu
