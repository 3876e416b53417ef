/*
 * Three client signals feed the counters: events bring digs, hints and keys, messages bring flares
 * and the parrot and garbled flags, and snapshots bring the distance walked. The player's own digs
 * leave their cells in _dug, and a hint counts only when its cell is already there, so a dig has
 * to be handled before its hint. A change of island empties _dug, while the counters and _last
 * carry on.
 */
#include "expedition/exp_hud_stats.hpp"

#include "expedition/exp_hud_kit.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

bool truthy(const Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    return is_number(*v) && to_real(*v) != 0.0;
}

std::string text_of(const Json* v) {
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

ExpHudStats::ExpHudStats(ExpClient* client, QObject* parent) : QObject(parent), _client(client) {
    if (!client) return;
    connect(client, &ExpClient::event_received, this, &ExpHudStats::_on_event);
    connect(client, &ExpClient::message, this, &ExpHudStats::_on_message);
    connect(client, &ExpClient::snapped, this, &ExpHudStats::_on_snapped);
    // The next island of an endless run has cells of its own.
    connect(client, &ExpClient::island_changed, this, [this] { _dug.clear(); });
}

bool ExpHudStats::_is_me(const Json* id) const {
    if (!_client || !id || !is_number(*id)) return false;
    // Ids may come as reals; they name the player only when equal in value.
    const Json* you = find_key(_client->start, "you");
    // Without a numeric "you" the comparison runs against -1, which no id of 0 or above can equal.
    const double me = you && is_number(*you) ? to_real(*you) : -1.0;
    return to_real(*id) == me;
}

void ExpHudStats::_on_event(const Json& ev) {
    const std::string kind = text_of(find_key(ev, "kind"));
    if (kind == "dug") {
        const Json* by = find_key(ev, "by");
        bool mine = false;
        // A dig may name one id or an array of them; a shared dig still adds one for the player.
        if (by && by->is_array()) {
            for (const Json& id : *by)
                mine = mine || _is_me(&id);
        } else {
            mine = _is_me(by);
        }
        if (!mine) return;
        ++digs;
        const Cell c = ExpRoom::cell_of(ev.value("cell", Json()));
        if (c.x >= 0) _dug.insert({c.x, c.y});
    } else if (kind == "hint") {
        const Cell c = ExpRoom::cell_of(ev.value("cell", Json()));
        if (!_dug.contains({c.x, c.y})) return;
        const Json* heat = find_key(ev, "heat");
        // A hint without heat counts as cold, but a heat that is no string, or an unknown word,
        // raises no counter.
        const std::string word = heat ? text_of(heat) : std::string("cold");
        if (word == "hot") ++wrong.hot;
        if (word == "warm") ++wrong.warm;
        if (word == "cold") ++wrong.cold;
    } else if (kind == "key") {
        if (_is_me(find_key(ev, "by"))) ++keys;
    }
}

void ExpHudStats::_on_message(const Json& msg) {
    if (_is_me(find_key(msg, "from"))) {
        if (text_of(find_key(msg, "kind")) == "flare") ++flares;
        // The player's own messages stop here, so they never raise parrot or garbled.
        return;
    }
    if (truthy(find_key(msg, "via_parrot"))) ++parrot;
    if (truthy(find_key(msg, "garbled"))) ++garbled;
}

void ExpHudStats::_on_snapped() {
    if (!_client) return;
    const Json& me = _client->me();
    if (!me.is_object() || me.empty()) return;
    const Cell c = ExpRoom::cell_of(me.value("cell", Json()));
    if (c.x < 0) return;
    if (_last) {
        const int step = ExpHudKit::manhattan(*_last, c);
        // A step of 3 adds 3 and a step of 4 adds nothing. _last moves on either way, so counting
        // resumes from the new place after a jump.
        if (step <= MAX_STEP) distance += step;
    }
    _last = c;
}

QList<QPair<QString, QString>> ExpHudStats::lines() const {
    auto n = [](int v) { return QString::number(v); };
    // With 1 hot, 2 warm and 3 cold this reads "6  (hot 1 / warm 2 / cold 3)", in translated
    // words. The single arg call fills all places in one pass, so a percent sign in a translation
    // is not taken for a place.
    const QString wrong_text = QStringLiteral("%1  (%2 %3 / %4 %5 / %6 %7)")
                                   .arg(n(wrong_total()), UiText::t("exp.log.hot"), n(wrong.hot),
                                        UiText::t("exp.log.warm"), n(wrong.warm),
                                        UiText::t("exp.log.cold"), n(wrong.cold));
    return {
        {UiText::t("exp.log.digs"), n(digs)},         {UiText::t("exp.log.wrong"), wrong_text},
        {UiText::t("exp.log.parrot"), n(parrot)},     {UiText::t("exp.log.garbled"), n(garbled)},
        {UiText::t("exp.log.flares"), n(flares)},     {UiText::t("exp.log.keys"), n(keys)},
        {UiText::t("exp.log.distance"), n(distance)},
    };
}

}  // namespace tavu
