#pragma once
// The body of the results card at the end of an expedition run: what the player brought home,
// the coins, experience and trust it earned, any bonus and cursed gold, the run's statistics,
// and the buttons to save the logbook picture, open the leaderboard, keep watching or go home.
// The expedition HUD hosts it in its centre card and acts on the three navigation signals.

#include <QPointer>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ExpHudStats;

class ExpHudEnd : public VBoxContainer {
    Q_OBJECT
  public:
    ExpHudEnd();
    ~ExpHudEnd() override;

    // Keeps the statistics (may be none) and builds the body for the result.
    void setup(const Json& result, ExpHudStats* stats);
    // Replaces the whole body with one for this result; a save under way finishes with the
    // result it started with.
    void update(const Json& result);
    static QString title_for(const Json& result);
    // The one reading of "marooned" for the title, the body and the card's look: the server
    // may send it as a flag or as a number.
    static bool is_marooned(const Json& result);

    const Json& result() const { return _result; }
    ExpHudStats* stats() const;
    bool is_saving() const { return _saving; }
    // Saves the logbook picture of the last result, as the save button does.
    QCoro::Task<void> save_logbook();

    // Parts of the current body, for tests and the preview harness.
    Label* status_label() const { return _status.data(); }
    Button* save_button() const { return _save.data(); }

  signals:
    void home_pressed();
    void leaderboard_pressed();
    void watch_pressed();
    // A save finished; the message the status line shows.
    void save_finished(const QString& message);

  private:
    void _build();
    void _add_endless(const Json& endless);
    void _add_loot();
    void _add_stats();
    void _add_buttons();
    void _show_status(const QString& message);
    // The screen height the card and this body take beside the scrolling middle.
    double _reserve_beside(const Control* scroll) const;

    static constexpr double TILE = 76;
    // Screen height the card's ribbon, hero, margins, status line and buttons take, where the
    // body is shown outside a card.
    static constexpr double SCROLL_RESERVE = 300;

    Json _result = Json::object();
    QPointer<VBoxContainer> _content;
    QPointer<ExpHudStats> _stats;
    QPointer<Label> _status;
    QPointer<Button> _save;
    bool _saving = false;
    QString _last_message;
    // Cleared first thing when the body is freed, before its children go: a save waiting for
    // its picture is woken while they are freed and must not touch the half-freed body.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tavu
