// The end of a run: the results card, whose body is the results widget, with its ways home,
// to the leaderboard, or to keep watching after being marooned; and the leaderboard sheet.

#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_end.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "expedition/exp_leaderboard.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

ExpHudEnd* ExpHud::end_body() const {
    return qobject_cast<ExpHudEnd*>(_end.data());
}

void ExpHud::_make_stats() {
    _stats = new ExpHudStats(_client(), this);
}

void ExpHud::_on_ended(const Json& result) {
    // The same run ending twice (a resent end, a reconnect) rebuilds only the body.
    if (ExpHudEnd* shown = _end_shown ? end_body() : nullptr) {
        shown->update(result);
        if (_card) _card->set_title(ExpHudEnd::title_for(result));
        return;
    }
    _end_shown = true;
    // The results replace a share question still waiting for its answer.
    _card_sticky = false;
    close_popup();
    _close_sheet();
    auto* body = new ExpHudEnd();
    body->setup(result, _stats.data());
    connect(body, &ExpHudEnd::home_pressed, this, [this] {
        if (ExpClient* c = _client()) c->return_home();
    });
    connect(body, &ExpHudEnd::leaderboard_pressed, this, [this] { _open_leaderboard(); });
    connect(body, &ExpHudEnd::watch_pressed, this, [this] {
        close_card();
        _home_btn->show();
    });
    const bool marooned = ExpHudEnd::is_marooned(result);
    _open_card("end", body, ExpHudEnd::title_for(result), marooned ? "purple" : "gold",
               marooned ? "flare" : "trophy", true, !marooned);
    if (card_kind() == "end") _end = body;
}

void ExpHud::_open_leaderboard() {
    ExpClient* c = _client();
    const Json* players = c ? find_key(c->start, "players") : nullptr;
    auto* board = new ExpLeaderboard();
    board->size_kind = players && players->is_array() && players->size() > 1 ? "party" : "solo";
    close_card();
    _home_btn->show();
    _open_sheet("leaderboard", board, UiText::t("exp.lb.title"), "gold", 0.8);
    if (sheet_kind() == "leaderboard") board->load_board();
}

}  // namespace tavu
