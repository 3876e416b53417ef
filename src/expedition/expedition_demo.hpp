#pragma once
// The expedition harness, `tavu --scene=ExpeditionDemo`: a real solo (or endless) run on the
// server of "--server=" under a fresh device id kept in memory only, shown in the expedition
// scene inside this one, prepared by command-line options (fake mates and a chest on every
// snapshot, a worn layer, a walk, a huddle, a burst of effects, camera moves, one HUD state,
// a map dump, a recorded walk over a step, timings) and saved with "--shot=". Nothing of the
// player's own identity or files is touched.

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/node.hpp"

#include <QImage>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tavu {

class ExpClient;
class ExpHud;
class Expedition;
class ExpeditionView;

class ExpeditionDemo : public Node {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "ExpeditionDemo";
    static constexpr int CONNECT_TRIES = 6;
    static constexpr std::int64_t FIRST_MATE = 901;
    static constexpr int MAX_MATES = 32;

    // The command line, read once.
    struct Options {
        QString wear;
        bool endless = false;
        int mates = 0;
        bool chest = false;
        QString lang;
        bool dump = false;
        bool hud = false;
        bool walk = false;
        bool huddle = false;
        bool fx = false;
        bool go_pier = false;
        bool focus_rock = false;
        std::optional<double> overview;
        QString open;
        bool stepwalk = false;
        int frames = 8;
        double frame_dt = 0.07;
        bool nopredict = false;
        bool perf = false;
        // The step walk's file prefix: "--shot=" without its ".png".
        QString prefix;
        // The map's own checks: a tap through the window's input to a nearby cell, a dig
        // there, every event printed.
        bool tapwalk = false;
        bool dig = false;
        bool events = false;

        static Options parse(const QStringList& args);
    };

    // A walk over one step from sand up onto grass: stand on `b`, go up along `d` and back.
    struct Step {
        Cell b{-1, -1};
        Cell d{0, 0};
        int length = -1;
    };

    explicit ExpeditionDemo(const QStringList& args = {});

    // The expedition scene shown by the harness, once the run has started.
    QPointer<Expedition> root;
    bool perf = false;
    double acc = 0;
    int mates = 0;
    bool chest = false;
    bool share_pending = false;

    const Options& options() const { return _opt; }
    // The fake mates, the chest and the share flag written into a snapshot.
    void decorate(Json& snap, ExpClient& client) const;
    // "map " and one character per cell, a line per row.
    static QStringList dump_lines(const ExpClient& client);
    // The step nearest to `from` in scan order; none with `b` at (-1, -1).
    static Step find_step(const ExpClient& client, Cell from, const std::function<bool(Cell)>& walkable);
    // The step walk's file for image `i` of `leg`.
    static QString frame_file(const QString& prefix, const QString& leg, int i);
    // Vsync is off for the timing runs, decided before the window exists.
    static bool wants_vsync(const QStringList& args);

    void _ready() override;
    void _process(double delta) override;

  private:
    QCoro::Task<void> _start();
    QCoro::Task<bool> _wait(double seconds);
    QCoro::Task<void> _on_started();
    QCoro::Task<void> _walk_and_dig();
    QCoro::Task<void> _fx();
    QCoro::Task<void> _step_walk();
    QCoro::Task<bool> _until_standing(Cell at, int checks);
    QCoro::Task<void> _time_rebuild();
    void _open_state(const QString& state);
    void _start_camera_timers();
    void _print_event(const Json& ev) const;
    ExpClient* _client() const;
    ExpeditionView* _view() const;
    ExpHud* _hud() const;
    Cell _own_cell() const;

    QStringList _args;
    Options _opt;
    bool _started = false;
};

}  // namespace tavu
