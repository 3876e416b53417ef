#pragma once
// The player's own statistics of an expedition, counted from the expedition client's signals
// for as long as the object lives: the expedition HUD makes one for its whole scene, across
// the islands of an endless run. The results card and the logbook picture show `lines()`;
// the preview harnesses write the counters directly.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>
#include <set>
#include <utility>

#include "core/island_state.hpp"
#include "core/json.hpp"

namespace tavu {

class ExpClient;

class ExpHudStats : public QObject {
    Q_OBJECT
  public:
    // Hints that came back for cells the player dug, by how near the treasure was.
    struct Heat {
        int hot = 0, warm = 0, cold = 0;
    };
    // A move longer than this between two snapshots is a teleport or a new island, not a walk.
    static constexpr int MAX_STEP = 3;

    explicit ExpHudStats(ExpClient* client, QObject* parent = nullptr);

    int digs = 0;
    Heat wrong;
    int parrot = 0;
    int garbled = 0;
    int flares = 0;
    int keys = 0;
    int distance = 0;

    int wrong_total() const { return wrong.hot + wrong.warm + wrong.cold; }
    // The seven rows (label, value), translated now.
    QList<QPair<QString, QString>> lines() const;

  private:
    void _on_event(const Json& ev);
    void _on_message(const Json& msg);
    void _on_snapped();
    bool _is_me(const Json* id) const;

    QPointer<ExpClient> _client;
    std::set<std::pair<int, int>> _dug;
    std::optional<Cell> _last;
};

}  // namespace tavu
