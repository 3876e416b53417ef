#pragma once
// The server's SQLite database through Qt SQL. Every statement binds its values; nothing
// outside input is ever pasted into SQL text.
//
//   accounts(id, device_hash unique, name, avatar, friend_code unique, created_at)
//   tokens(token_hash primary, account_id, created_at)
//   islands(account_id primary, state, version)         state: the dictionary form as text
//   applied_ops(account_id, op_id, applied_at, ok, err)  primary (account_id, op_id)
//   applied_batches(account_id, batch_id, applied_at)   primary (account_id, batch_id)
//   notices(id, account_id, body)
//   telemetry(id, account_id, name, props, at)
//   allowances(account_id, day, kind, used)             primary (account_id, day, kind)
//   ad_rewards(account_id, reward_id, status, err, granted)  primary (account_id, reward_id)
//   runs(id, size_kind, score, islands, ended_at), run_players(run_id, account_id)
//   friends(a, b, status, trust)      primary (a, b); "pending" from a to b, or "friend"
//                                     with the lower id as a
//   blocks(account_id, blocked_id), reports(id, account_id, target, reason, context, at)
//   deals(id, host_id, helper_id, share, state, proposed_by, work_count)
//   listings(id, account_id, item, count, price, at)
//   guestbook(id, host_id, signer_id, name, phrase, at)
//   neighbour_welcomes(account_id primary)   accounts the seeded neighbour has welcomed
//
// Device ids and tokens are credentials: only their SHA-256 digests are stored.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/json.hpp"

class QSqlQuery;

namespace tavu::devserver {

struct Account {
    int64_t id = 0;
    std::string name;
    std::string avatar;
    std::string friend_code;

    Json to_json() const;
};

struct StoredIsland {
    std::string state;
    int64_t version = 0;
};

// What the rules answered an operation the first time it was applied.
struct OpResult {
    bool ok = false;
    std::string err;
};

struct TelemetryRow {
    int64_t account_id = 0;
    std::string name;
    std::string props;
    int64_t at = 0;
};

// The first result of one advertisement reward: its status, error code and grant (JSON text).
struct RewardRow {
    int status = 200;
    std::string err;
    std::string granted = "{}";
};

struct RunRow {
    int64_t id = 0;
    int64_t score = 0;
    int64_t islands = 0;
    std::vector<int64_t> players;
};

class Store {
  public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (and creates) the database; false with a reason free of secrets.
    bool open(const std::string& path, std::string* why);
    void wipe();

    bool begin();
    bool commit();
    void rollback();

    std::optional<Account> account_by_device(const std::string& device_hash);
    std::optional<Account> account(int64_t id);
    std::optional<Account> create_account(const std::string& device_hash, const std::string& name,
                                          int64_t now);
    bool update_account(const Account& a);

    // Adds a token and keeps only the account's newest `keep`; tokens made before
    // `not_before` are dropped too.
    bool add_token(const std::string& token_hash, int64_t account_id, int64_t now, int keep,
                   int64_t not_before);
    // The account of a token made at or after `not_before`.
    std::optional<int64_t> token_account(const std::string& token_hash, int64_t not_before);
    int revoke_account_tokens(int64_t account_id);
    int revoke_token(const std::string& token_hash);

    std::optional<StoredIsland> island(int64_t account_id);
    bool put_island(int64_t account_id, const std::string& state, int64_t version);

    // The first result of an operation id, none when the id was never applied.
    std::optional<OpResult> op_result(int64_t account_id, const std::string& op_id);
    bool add_op(int64_t account_id, const std::string& op_id, const OpResult& result, int64_t now);

    // Telemetry batch ids, each stored once.
    bool batch_applied(int64_t account_id, const std::string& batch_id);
    bool add_batch(int64_t account_id, const std::string& batch_id, int64_t now);

    // Notices queued for one player; a new one past this pushes out the oldest.
    static constexpr int64_t MAX_NOTICES = 50;
    // Queues a notice and keeps only the account's newest `keep`.
    bool add_notice(int64_t account_id, const std::string& body, int64_t keep = MAX_NOTICES);
    // The queued notices, oldest first, with their row ids.
    std::vector<std::pair<int64_t, std::string>> notices(int64_t account_id);
    bool remove_notices(const std::vector<int64_t>& ids);

    bool add_telemetry(int64_t account_id, const std::string& name, const std::string& props,
                       int64_t now);
    // Drops the account's oldest events past `per_account` bytes (name and properties), then
    // the oldest of anyone's past `total`.
    void trim_telemetry(int64_t account_id, int64_t per_account, int64_t total);
    std::vector<TelemetryRow> telemetry();

    int64_t allowance_used(int64_t account_id, int64_t day, const std::string& kind);
    bool use_allowance(int64_t account_id, int64_t day, const std::string& kind);

    std::optional<RewardRow> reward(int64_t account_id, const std::string& reward_id);
    bool add_reward(int64_t account_id, const std::string& reward_id, const RewardRow& row);

    std::optional<int64_t> add_run(const std::string& size_kind, int64_t score, int64_t islands,
                                   int64_t ended_at, const std::vector<int64_t>& players);
    // Runs of one size ended at or after `since`, best score first.
    std::vector<RunRow> runs(const std::string& size_kind, int64_t since);

    // The Qt SQL connection name, for the tables that social.cpp keeps.
    const QString& connection() const { return connection_; }

  private:
    // A statement prepared once and kept, for the calls every request makes.
    QSqlQuery& kept(int which, const char* sql);
    void remember_island(int64_t account_id, StoredIsland island);
    static constexpr size_t MAX_KEPT_ISLANDS = 4096;

    QString connection_;
    int64_t telemetry_bytes_ = 0;  // of every stored event, as trim_telemetry counts them
    std::vector<std::unique_ptr<QSqlQuery>> kept_;
    // What the islands table holds, as written or read: a read answers without converting
    // the text back. Dropped on a rollback and a wipe, so it never holds what the table lost.
    std::map<int64_t, StoredIsland> islands_;
};

// Lower-case hexadecimal SHA-256 of a text.
std::string sha256_hex(const std::string& text);

}  // namespace tavu::devserver
