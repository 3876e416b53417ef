#pragma once
// A developer look at the end of a run, `tavu --scene=ExpEndDemo`: the results card of a
// sample endless run (twelve loot tiles, statistics), and with "--end-view=logbook" its
// logbook picture, with "--end-view=board" the leaderboard sheet on sample rows. "--lang=",
// "--large-text" and "--marooned" change what is shown; "--shot=" takes the picture. Stands in
// until the expedition harnesses give these states.

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/controls.hpp"

namespace tavu {

class ExpHudStats;

class ExpEndDemo : public Control {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "ExpEndDemo";
    static void register_scene();

    explicit ExpEndDemo(const QStringList& args = {});
    void _ready() override;

    // The results body shows its save toasts through this, as the expedition HUD does.
    Q_INVOKABLE void toast(const QString& text);

    static Json sample_result(bool marooned);

  private:
    QCoro::Task<void> _show();
    QStringList _args;
    ExpHudStats* _stats = nullptr;
};

}  // namespace tavu
