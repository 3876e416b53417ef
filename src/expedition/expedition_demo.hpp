#pragma once
// The expedition harness, `tavu --scene=ExpeditionDemo`: a real solo (or endless) run on the
// server of "--server=" under a fresh device id kept in memory only, shown in the expedition
// scene inside this one, prepared by command-line options (fake mates and a chest on every
// snapshot, a worn layer, a walk, a dig, a burst of effects, camera moves, a map dump, timings)
// and saved with "--shot=". Nothing of the player's own identity or files is touched.

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/node.hpp"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace tavu {

class ExpClient;
class Expedition;
class ExpeditionView;

class ExpeditionDemo : public Node {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "ExpeditionDemo";
    static constexpr int CONNECT_TRIES = 6;
    static constexpr std::int64_t FIRST_MATE = 901;

    explicit ExpeditionDemo(const QStringList& args = {});

    // The expedition scene shown by the harness, once the run has started.
    QPointer<Expedition> root;
    bool perf = false;
    double acc = 0;
    int mates = 0;
    bool chest = false;
    bool share_pending = false;

    // The fake mates, the chest and the share flag written into a snapshot.
    void decorate(Json& snap, ExpClient& client) const;
    // "map " and one character per cell, a line per row.
    static QStringList dump_lines(const ExpClient& client);

    void _ready() override;
    void _process(double delta) override;

  private:
    QCoro::Task<void> _start();
    QCoro::Task<bool> _wait(double seconds);
    QCoro::Task<void> _on_started();
    QCoro::Task<void> _walk_and_dig();
    QCoro::Task<void> _fx();
    void _print_event(const Json& ev) const;
    QString _value(const QString& prefix) const;
    bool _has(const QString& option) const { return _args.contains(option); }
    ExpClient* _client() const;
    ExpeditionView* _view() const;
    Cell _own_cell() const;

    QStringList _args;
    bool _started = false;
};

}  // namespace tavu
