#pragma once
// The game session: the single owner of the live home island. It loads the game data, starts a
// fresh island, the local save or the server's island, ticks the rules once a second, saves
// while offline, and is the only door through which screens change the island. Online it
// keeps every accepted action as a pending operation, posts them in batches and adopts the
// server's island back with the unconfirmed ones replayed on top.

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/sim.hpp"
#include "engine/node.hpp"

namespace tavu {

class Net;

// Walks the avatar to a cell before an action is applied there (the home island view).
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    // True when the runner took the action and will later call `act` with it.
    virtual bool queue_task(Cell cell, const Json& action) = 0;
};

class Game : public Node {
    Q_OBJECT
  public:
    static constexpr const char* SAVE_PATH = "island.json";
    static constexpr const char* PENDING_PATH = "pending_ops.json";
    // Beside the save: whether island.json holds progress made offline since the last online
    // start. Online the server's island is shown, so that progress would seem lost.
    static constexpr const char* OFFLINE_MARK_PATH = "offline_progress.json";
    // Online: the account this device last synced with and the last island seen of it, so
    // that a server that forgot the player is noticed, also at the next start.
    static constexpr const char* SYNCED_PATH = "synced_island.json";
    // A local island a new account or a new server island would have replaced is kept under
    // this name, followed by the unix time and ".json", in the island save's form.
    static constexpr const char* KEPT_PREFIX = "kept_island-";
    // Seconds without any answer before the server is asked whether it is there.
    static constexpr double PROBE_SECONDS = 5.0;
    static constexpr double TICK_SECONDS = 1.0;
    static constexpr double AUTOSAVE_SECONDS = 10.0;
    static constexpr double FLUSH_DELAY = 0.4;
    static constexpr double RETRY_SECONDS = 5.0;
    static constexpr double REFRESH_SECONDS = 60.0;
    static constexpr int BATCH_SIZE = 50;
    // Notices announced from one server answer, the newest; a friend's flood of them must not
    // become the game's memory.
    static constexpr size_t MAX_NOTICES = 50;
    // A server clock further off than this is an absurd answer, not a device clock that is
    // days off; the catch-up tick bounds its own work.
    static constexpr int64_t MAX_CLOCK_OFFSET = 366 * 86400;
    // A server clock this close to the one learned is the same clock read a moment apart.
    static constexpr int64_t CLOCK_JITTER = 1;

    Game();

    std::shared_ptr<const Defs> defs;
    std::shared_ptr<IslandState> island;  // a new object for every loaded or adopted state
    int64_t time_offset = 0;
    bool persist = true;
    // Online, whether accepted actions are sent to the server; a preview harness shows the
    // server's island without ever changing it.
    bool sync_actions = true;
    bool online = false;
    // The account the session went online with, 0 before: a social answer's island is this
    // account's island only while the login it came through is still this account's.
    int64_t online_account = 0;
    bool awaiting_connection = false;
    QPointer<Node> task_runner;  // must also be a TaskRunner
    int64_t version = 0;

    std::vector<Json> _pending;  // PendingOp {"op_id", "action"}, oldest first
    bool _inflight = false;

    // The system clock as whole unix seconds; tests fix it.
    static std::function<int64_t()> system_clock;

    int64_t now() const;
    // Server islands adopted so far: a read that finds this moved on while it waited is older
    // than what the player sees.
    uint64_t adoptions() const { return _adoptions; }
    void new_game(int64_t seed);
    void load_or_new();
    // With `announce` off a refusal, by the rules now or by the server later, is logged and not
    // announced: the island view's automatic pauses and resumes of construction sites are no
    // player's doing.
    ActionResult act(const Json& action, bool announce = true);
    ActionResult act_at(Cell cell, const Json& action);
    // A walk-then-act task that will never run (its view left the scene): it was answered
    // "queued", so its end is logged and announced as a failure "cancelled".
    void drop_queued(const Json& action);
    Cell building_cell(int64_t uid) const;
    // Offline only (online the server's island carries it): a finished expedition's "items" go
    // to the dock in their order, its "coins" and "xp" to the island, and the island is saved
    // at once. False when nothing was applied.
    bool add_expedition_loot(const Json& result);
    void save();
    static bool write_save(const QString& path, const IslandState& island);
    enum class SaveStatus {
        Loaded,
        Missing,
        Unreadable,  // read, but not an island of this version
        ReadFailed,  // could not be read at all: it may be the player's island
    };
    // None when the file is missing, unreadable, of another version or refused.
    static std::optional<IslandState> load_save(const QString& path, const Defs* defs = nullptr,
                                                SaveStatus* status = nullptr);

    QCoro::Task<bool> go_online();
    QCoro::Task<bool> retry_online();
    // Adopts a server answer {"state", "version"?, "now"?, "notices"?}; false when its island
    // is refused, and then nothing changes. `asked_at` is system_clock() when its request went
    // out: without it the answer's time only ever moves the session clock forward.
    bool _adopt(const Json& d, std::optional<int64_t> asked_at = std::nullopt);
    bool is_idle() const { return _pending.empty() && !_inflight; }
    // The next idle frame fetches the server's island: a change made away from the home
    // island (an expedition's loot) shows on coming home, not at the next periodic refresh.
    void refresh_soon() { _refresh_acc = REFRESH_SECONDS; }
    // Online and the server answered the last request that ended.
    bool connected() const;

    // Once each, for whichever home screen asks first (it may be made after the news): an
    // online start found offline progress kept on this device, and a native start fell back
    // to the local save.
    bool take_offline_kept();
    bool take_fallback_notice();
    // Once: the file in the user folder that holds the local island a login to another
    // account, or a new island of the server, would have replaced; "" when none.
    QString take_island_kept_aside();

    // Start-up from the command line; runs when the service enters the tree.
    void start();

    void _ready() override;
    void _process(double delta) override;

  signals:
    void state_changed();
    void events_emitted(const tavu::Json& events);
    void action_failed(const tavu::Json& action, const QString& err);
    void mode_changed(bool online);
    void notices_received(const tavu::Json& notices);
    void connection_failed();
    // Saving the island failed (a full disk, say); announced once until a save succeeds. The
    // island stays unsaved and the next autosave tries again.
    void save_failed();
    // Announced as they happen; the take_ operations above hold them for a later screen.
    void offline_island_kept();
    void fell_back_offline();
    // The local island was kept in that file before another one was adopted.
    void island_kept_aside(const QString& path);

  private:
    Net* _net() const;
    void _tick();
    void _mark_dirty() { _dirty = true; }
    // Reads pending_ops.json once, before the session first writes it, whatever the start.
    void _ensure_pending_loaded();
    void _save_pending();
    void _queue(const Json& action, bool announce);
    QCoro::Task<void> _online_start();
    QCoro::Task<void> _flush();
    QCoro::Task<void> _refresh();
    void _track_action(const Json& action, const ActionResult& r);
    QString _path(const char* name) const;
    // The island of a server answer, or none (logged) when the rules refuse it.
    std::optional<IslandState> _read_server_island(const Json& d) const;
    void _adopt_island(const Json& d, IslandState s, std::optional<int64_t> asked_at);
    void _learn_clock(const Json& d, std::optional<int64_t> asked_at);
    void _mark_offline_progress();
    void _check_offline_progress();
    // The account and island this device synced with, and whether one differs.
    void _ensure_synced_loaded();
    void _write_synced();
    void _on_logged_in(const Json& account);
    // Whether an island holds anything its new self from the generator does not.
    bool _has_progress(const IslandState& s) const;
    // Before another account's or island's state goes in: the island the player knew, with
    // its unsent operations applied, goes to a file of its own, and those operations are
    // dropped (they belong to it). Told once for each change.
    void _keep_aside();
    // After a login in the middle of a run, the server's island is looked at before any
    // operation is sent to it.
    QCoro::Task<void> _look_again();

    double _tick_acc = 0.0;
    double _save_acc = 0.0;
    double _flush_countdown = -1.0;
    double _refresh_acc = 0.0;
    bool _dirty = false;
    bool _save_failing = false;
    // A file that could not be read is never written over during this run.
    bool _save_blocked = false;
    bool _pending_loaded = false;
    bool _pending_blocked = false;
    bool _started = false;
    bool _offline_marked = false;
    bool _offline_kept = false;
    bool _fell_back = false;
    bool _fallback_told = false;
    bool _offset_learned = false;
    bool _synced_loaded = false;
    int64_t _account_id = 0;
    // The island last seen of the server (or, before the first adoption, read back from the
    // synced file).
    std::optional<IslandState> _synced;
    QString _kept_aside;
    bool _aside_this_change = false;
    bool _island_from_server = false;
    bool _synced_written = false;
    bool _looking = false;
    // Counts adopted server islands: a read answered after another island came in (a batch's
    // answer overtook it) is older than what the player sees, and is dropped.
    uint64_t _adoptions = 0;
    // Pending operations whose refusal by the server is only logged.
    QSet<QString> _quiet_ops;
};

}  // namespace tavu
