#pragma once
// A developer look at the end of a run, `tavu --scene=ExpEndDemo`. By default the results card
// of a sample run; "--end-run=success|failure|party|endless" picks the run (endless, with
// twelve loot tiles, by default) and "--marooned" leaves the player behind on it.
// "--end-view=logbook" shows the run's logbook picture instead, "--end-view=board" the
// leaderboard sheet on sample rows of "--scope=week|all" and "--size=solo|party", or in
// "--board-state=loading|offline|empty". "--online" plays a real solo run (endless with
// "--end-run=endless" or for the board) on the development server to its end and shows its
// results, or the board that server answers after it. "--save" presses the card's save button and prints where the
// picture went. "--lang=", "--large-text" and "--shot=" as in the other scenes.

#include <QPointer>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ExpClient;
class ExpHudEnd;
class ExpHudStats;
class ExpLeaderboard;

class ExpEndDemo : public Control {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "ExpEndDemo";
    // Longest wait of one step of the online run, in seconds of frames.
    static constexpr double STEP_SECONDS = 30.0;
    static void register_scene();

    explicit ExpEndDemo(const QStringList& args = {});
    void _ready() override;

    // The results body shows its save toasts through this, as the expedition HUD does.
    Q_INVOKABLE void toast(const QString& text);

    // The sample result of a run kind ("success", "failure", "party", "endless").
    static Json sample_result(const QString& run, bool marooned);
    // The sample start record of a run kind: one player, or a party of four.
    static Json sample_start(const QString& run);
    // Sample board data of a scope and size.
    static Json sample_board(const QString& scope, const QString& size_kind);

  private:
    QCoro::Task<void> _show();
    QCoro::Task<bool> _play_online(ExpClient* client, bool endless);
    QCoro::Task<bool> _until(const char* what, std::function<bool()> done);
    void _show_card(const Json& result);
    QCoro::Task<void> _save_card();
    void _show_board(bool online);
    // Loads the board and prints what it shows.
    QCoro::Task<void> _report_board(ExpLeaderboard* board);
    QString _arg(const QString& prefix) const;

    QStringList _args;
    ExpHudStats* _stats = nullptr;
    QPointer<ExpHudEnd> _body;
};

}  // namespace tavu
