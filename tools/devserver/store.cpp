/*
 * Keeps the server's data in one SQLite database, reached through a named Qt connection that must
 * be used from the thread that opened it. Call open first: it creates the tables and counts the
 * stored telemetry, and the other methods then fetch the connection by name. Three frequent reads
 * run on statements kept between calls, while the rest prepare theirs anew. Island reads and
 * writes also pass through a map in memory, which has to follow the table through commits,
 * rollbacks and wipes. No method here starts a transaction itself, so a caller groups several
 * writes with begin and commit. Failures come back as false, none, zero or an empty list.
 */
#include "devserver/store.hpp"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tavu::devserver {

namespace {

// Run in this order at each open; IF NOT EXISTS leaves existing tables and their rows as they are.
// For that reason a column added here does not reach a database that already has the table: it
// needs an entry in MIGRATIONS as well, as ok and err of applied_ops have. The comma ends a
// statement, and the neighbouring literals before it join into one text.
const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " device_hash TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '',"
    " friend_code TEXT NOT NULL UNIQUE,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " token_hash TEXT PRIMARY KEY,"
    " account_id INTEGER NOT NULL REFERENCES accounts(id),"
    " created_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS tokens_account ON tokens(account_id)",
    "CREATE TABLE IF NOT EXISTS islands ("
    " account_id INTEGER PRIMARY KEY REFERENCES accounts(id),"
    " state TEXT NOT NULL,"
    " version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS applied_ops ("
    " account_id INTEGER NOT NULL,"
    " op_id TEXT NOT NULL,"
    " applied_at INTEGER NOT NULL,"
    " ok INTEGER NOT NULL DEFAULT 1,"
    " err TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (account_id, op_id))",
    "CREATE TABLE IF NOT EXISTS applied_batches ("
    " account_id INTEGER NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " applied_at INTEGER NOT NULL,"
    " PRIMARY KEY (account_id, batch_id))",
    "CREATE TABLE IF NOT EXISTS notices ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL,"
    " body TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS notices_account ON notices(account_id)",
    "CREATE TABLE IF NOT EXISTS telemetry ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " props TEXT NOT NULL,"
    " at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS telemetry_account ON telemetry(account_id)",
    "CREATE TABLE IF NOT EXISTS allowances ("
    " account_id INTEGER NOT NULL,"
    " day INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " used INTEGER NOT NULL,"
    " PRIMARY KEY (account_id, day, kind))",
    "CREATE TABLE IF NOT EXISTS ad_rewards ("
    " account_id INTEGER NOT NULL,"
    " reward_id TEXT NOT NULL,"
    " status INTEGER NOT NULL,"
    " err TEXT NOT NULL,"
    " granted TEXT NOT NULL,"
    " PRIMARY KEY (account_id, reward_id))",
    "CREATE TABLE IF NOT EXISTS runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " size_kind TEXT NOT NULL,"
    " score INTEGER NOT NULL,"
    " islands INTEGER NOT NULL,"
    " ended_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS run_players ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " account_id INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS friends ("
    " a INTEGER NOT NULL,"
    " b INTEGER NOT NULL,"
    " status TEXT NOT NULL,"
    " trust INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (a, b))",
    "CREATE INDEX IF NOT EXISTS friends_b ON friends(b)",
    "CREATE TABLE IF NOT EXISTS blocks ("
    " account_id INTEGER NOT NULL,"
    " blocked_id INTEGER NOT NULL,"
    " PRIMARY KEY (account_id, blocked_id))",
    "CREATE TABLE IF NOT EXISTS reports ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL,"
    " target INTEGER NOT NULL,"
    " reason TEXT NOT NULL,"
    " context TEXT NOT NULL,"
    " at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS deals ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " host_id INTEGER NOT NULL,"
    " helper_id INTEGER NOT NULL,"
    " share INTEGER NOT NULL,"
    " state TEXT NOT NULL,"
    " proposed_by INTEGER NOT NULL,"
    " work_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS listings ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL,"
    " item TEXT NOT NULL,"
    " count INTEGER NOT NULL,"
    " price INTEGER NOT NULL,"
    " at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS guestbook ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " host_id INTEGER NOT NULL,"
    " signer_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " phrase TEXT NOT NULL,"
    " at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS neighbour_welcomes (account_id INTEGER PRIMARY KEY)",
};

// The tables in the order wipe empties them. Rows that refer to others go first: run_players
// before runs, tokens and islands before accounts. With foreign keys enforced, deleting an account
// that a token still refers to would fail. A table added to SCHEMA needs a place here too, or its
// rows outlive a wipe.
const char* const TABLES[] = {"friends",     "blocks",          "reports",     "deals",
                              "listings",    "guestbook",       "run_players", "runs",
                              "ad_rewards",  "allowances",      "telemetry",   "notices",
                              "applied_ops", "applied_batches", "islands",     "tokens",
                              "neighbour_welcomes", "accounts"};

// The bytes of one telemetry row that its bounds count.
constexpr const char* TELEMETRY_SIZE = "length(CAST(name AS BLOB)) + length(CAST(props AS BLOB))";

// Columns that databases made by older servers lack; adding one that exists fails harmlessly.
const char* const MIGRATIONS[] = {
    "ALTER TABLE applied_ops ADD COLUMN ok INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE applied_ops ADD COLUMN err TEXT NOT NULL DEFAULT ''",
};

// Takes the length from the string rather than from a terminator, so a zero byte inside the text
// does not cut it short. Empty text becomes an empty QString, not a null one, and so binds as ''
// and satisfies the NOT NULL columns.
QString q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A NULL column comes out as empty text, so the two cannot be told apart after this.
std::string s(const QVariant& v) {
    return v.toString().toStdString();
}

// Five letters, a hyphen and five letters or digits, without look-alikes (0/O, 1/I).
std::string new_friend_code() {
    // 24 letters here and 32 characters in MIXED. sizeof also counts the terminating zero, hence
    // the minus 1 below: bounded(24) draws an index from 0 to 23 and never picks the terminator.
    static constexpr char LETTERS[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr char MIXED[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The system generator draws from the operating system's randomness and needs no seed, so
    // codes do not repeat in the same order after a restart. Nothing here checks whether a code is
    // taken; the UNIQUE column does that in create_account.
    auto* rng = QRandomGenerator::system();
    std::string code;
    for (int i = 0; i < 5; ++i)
        code += LETTERS[rng->bounded(static_cast<quint32>(sizeof(LETTERS) - 1))];
    code += '-';
    for (int i = 0; i < 5; ++i)
        code += MIXED[rng->bounded(static_cast<quint32>(sizeof(MIXED) - 1))];
    return code;
}

}  // namespace

// Account carries no device hash, so none can slip into a reply through this form.
Json Account::to_json() const {
    return Json{{"id", id}, {"name", name}, {"avatar", avatar}, {"friend_code", friend_code}};
}

// Always 64 characters, and the same text always gives the same digest, which is what lets a
// hashed token or device id be found by equality. The Store methods bind the hashes they are given
// as they stand; hashing comes before the call.
std::string sha256_hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Opens nothing yet. The connection name is fixed, so one process can have one open Store at a
// time: a second open under this name would replace the first one's connection.
Store::Store() : connection_("tavu-devserver") {}

// The kept statements go first, because Qt requires that no query still uses a connection when it
// is removed. The database handle is a temporary that ends with its own statement for the same
// reason; a named variable would still hold the connection during removeDatabase. The false stops
// the lookup from opening a closed database, and contains covers a Store that was never opened.
Store::~Store() {
    kept_.clear();
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

// The reason is optional: pass null for why to get just the result. After a failure the connection
// stays registered until the destructor removes it.
bool Store::open(const std::string& path, std::string* why) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_);
    if (!db.isValid()) {
        if (why) *why = "the Qt SQLite driver is missing";
        return false;
    }
    db.setDatabaseName(q(path));
    if (!db.open()) {
        if (why) *why = "cannot open the database";
        return false;
    }
    QSqlQuery query(db);
    // SQLite keeps this setting per connection and not in the database file, so it is set at each
    // open. The REFERENCES clauses in SCHEMA, and with them the order of TABLES, depend on it.
    query.exec("PRAGMA foreign_keys = ON");
    for (const char* statement : SCHEMA) {
        if (!query.exec(statement)) {
            if (why) *why = "cannot create the tables";
            return false;
        }
    }
    // Comes after SCHEMA because ALTER TABLE needs its table to exist. The results are ignored on
    // purpose: a new database already has the columns and refuses them.
    for (const char* statement : MIGRATIONS)
        query.exec(statement);
    // The running total lives in memory only, so it is counted again from the table here. SUM over
    // no rows is NULL, which COALESCE turns into 0.
    telemetry_bytes_ = 0;
    if (query.exec(QString("SELECT COALESCE(SUM(%1), 0) FROM telemetry").arg(TELEMETRY_SIZE)) &&
        query.next()) {
        telemetry_bytes_ = query.value(0).toLongLong();
    }
    return true;
}

// Each slot number belongs to one statement: 0 is the token lookup, 1 the island, 2 the notices.
// The SQL is read only when the slot is first filled, so a second text under a used number would
// be ignored. The pointers keep returned references valid when the vector grows. Callers bind by
// position and call finish after reading, which resets the statement so that it does not hold a
// read open between requests.
QSqlQuery& Store::kept(int which, const char* sql) {
    if (kept_.size() <= static_cast<size_t>(which)) kept_.resize(static_cast<size_t>(which) + 1);
    auto& q = kept_[static_cast<size_t>(which)];
    if (!q) {
        q = std::make_unique<QSqlQuery>(QSqlDatabase::database(connection_));
        q->prepare(sql);
    }
    return *q;
}

// A full map is emptied whole instead of choosing an entry to drop. Nothing is lost, since the
// entries are copies of table rows and the next read loads them again.
void Store::remember_island(int64_t account_id, StoredIsland island) {
    if (islands_.size() >= MAX_KEPT_ISLANDS) islands_.clear();
    islands_.insert_or_assign(account_id, std::move(island));
}

// Empties the tables but keeps them, so the kept statements stay usable.
void Store::wipe() {
    islands_.clear();
    QSqlQuery query(QSqlDatabase::database(connection_));
    for (const char* table : TABLES)
        query.exec(QString("DELETE FROM ") + table);
    telemetry_bytes_ = 0;
    // SQLite stores the AUTOINCREMENT counters in this table. Clearing it makes ids start from 1
    // again, so the first account after a wipe has id 1.
    query.exec("DELETE FROM sqlite_sequence");
}

bool Store::begin() {
    return QSqlDatabase::database(connection_).transaction();
}
bool Store::commit() {
    if (QSqlDatabase::database(connection_).commit()) return true;
    // put_island has already placed the transaction's islands in the map, and after a failed
    // commit the table may not hold them. Which ones were touched is not recorded, so all are
    // dropped.
    islands_.clear();
    return false;
}
void Store::rollback() {
    islands_.clear();
    QSqlDatabase::database(connection_).rollback();
}

namespace {

// Expects a prepared and bound query that selects id, name, avatar and friend_code in this order,
// since the columns are read by position. No row and a failed query both give none.
std::optional<Account> read_account(QSqlQuery& query) {
    if (!query.exec() || !query.next()) return std::nullopt;
    Account a;
    a.id = query.value(0).toLongLong();
    a.name = s(query.value(1));
    a.avatar = s(query.value(2));
    a.friend_code = s(query.value(3));
    return a;
}

}  // namespace

std::optional<Account> Store::account_by_device(const std::string& device_hash) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("SELECT id, name, avatar, friend_code FROM accounts WHERE device_hash = ?");
    query.addBindValue(q(device_hash));
    return read_account(query);
}

std::optional<Account> Store::account(int64_t id) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("SELECT id, name, avatar, friend_code FROM accounts WHERE id = ?");
    // QVariant has no constructor for long, which int64_t is on some platforms, so ids and times
    // are bound as qlonglong throughout.
    query.addBindValue(qlonglong{id});
    return read_account(query);
}

// Returns the device's existing account, with its name unchanged, when the device is already
// registered. None means that 20 attempts failed for another reason.
std::optional<Account> Store::create_account(const std::string& device_hash,
                                             const std::string& name, int64_t now) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    // A friend code that is taken already fails the insert; a new code is drawn.
    for (int attempt = 0; attempt < 20; ++attempt) {
        query.prepare(
            "INSERT INTO accounts (device_hash, name, avatar, friend_code, created_at)"
            " VALUES (?, ?, '', ?, ?)");
        query.addBindValue(q(device_hash));
        query.addBindValue(q(name));
        query.addBindValue(q(new_friend_code()));
        query.addBindValue(qlonglong{now});
        if (query.exec()) {
            const int64_t id = query.lastInsertId().toLongLong();
            // The default name contains the id, which is known only after the insert, so it takes
            // a second write: id 7 becomes "Player 7".
            if (name.empty()) {
                Account a = *account(id);
                a.name = "Player " + std::to_string(id);
                update_account(a);
            }
            return account(id);
        }
        // The insert can fail on either UNIQUE column. If the device hash is the cause, its
        // account is found here and returned; otherwise the next attempt draws another code.
        if (account_by_device(device_hash)) return account_by_device(device_hash);
    }
    return std::nullopt;
}

// Writes only the name and avatar; a changed friend_code in the argument is ignored. An unknown id
// changes no row and still returns true.
bool Store::update_account(const Account& a) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("UPDATE accounts SET name = ?, avatar = ? WHERE id = ?");
    query.addBindValue(q(a.name));
    query.addBindValue(q(a.avatar));
    query.addBindValue(qlonglong{a.id});
    return query.exec();
}

bool Store::add_token(const std::string& token_hash, int64_t account_id, int64_t now, int keep,
                      int64_t not_before) {
    QSqlDatabase db = QSqlDatabase::database(connection_);
    QSqlQuery query(db);
    query.prepare("INSERT INTO tokens (token_hash, account_id, created_at) VALUES (?, ?, ?)");
    query.addBindValue(q(token_hash));
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(qlonglong{now});
    if (!query.exec()) return false;
    // Newest by time, then by insertion, so that logins within one second keep their order.
    QSqlQuery prune(db);
    // The age condition covers the tokens of all accounts, the count only this one's. With keep 2
    // and tokens made at 100, 100 and 101, the one from 101 and the later of the two from 100
    // stay. The new token is subject to both conditions as well.
    prune.prepare(
        "DELETE FROM tokens WHERE created_at < ? OR (account_id = ? AND rowid NOT IN "
        "(SELECT rowid FROM tokens WHERE account_id = ? "
        "ORDER BY created_at DESC, rowid DESC LIMIT ?))");
    prune.addBindValue(qlonglong{not_before});
    prune.addBindValue(qlonglong{account_id});
    prune.addBindValue(qlonglong{account_id});
    prune.addBindValue(keep);
    return prune.exec();
}

// Age is tested here too, because old rows are deleted only when somebody adds a token; until then
// an expired one is still in the table.
std::optional<int64_t> Store::token_account(const std::string& token_hash, int64_t not_before) {
    QSqlQuery& query =
        kept(0, "SELECT account_id FROM tokens WHERE token_hash = ? AND created_at >= ?");
    query.bindValue(0, q(token_hash));
    query.bindValue(1, qlonglong{not_before});
    std::optional<int64_t> out;
    if (query.exec() && query.next()) out = query.value(0).toLongLong();
    query.finish();
    return out;
}

int Store::revoke_account_tokens(int64_t account_id) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("DELETE FROM tokens WHERE account_id = ?");
    query.addBindValue(qlonglong{account_id});
    // 0 means either that there was nothing to delete or that the statement failed.
    return query.exec() ? query.numRowsAffected() : 0;
}

int Store::revoke_token(const std::string& token_hash) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("DELETE FROM tokens WHERE token_hash = ?");
    query.addBindValue(q(token_hash));
    return query.exec() ? query.numRowsAffected() : 0;
}

// Only islands that exist are remembered, so an account without one asks the table on each call.
std::optional<StoredIsland> Store::island(int64_t account_id) {
    if (auto it = islands_.find(account_id); it != islands_.end()) return it->second;
    QSqlQuery& query = kept(1, "SELECT state, version FROM islands WHERE account_id = ?");
    query.bindValue(0, qlonglong{account_id});
    std::optional<StoredIsland> out;
    if (query.exec() && query.next()) {
        out = StoredIsland{s(query.value(0)), query.value(1).toLongLong()};
        remember_island(account_id, *out);
    }
    query.finish();
    return out;
}

// Inserts the account's first island and overwrites later ones. The version is stored as given,
// with no comparison against the one already there.
bool Store::put_island(int64_t account_id, const std::string& state, int64_t version) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "INSERT INTO islands (account_id, state, version) VALUES (?, ?, ?)"
        " ON CONFLICT(account_id) DO UPDATE SET state = excluded.state,"
        " version = excluded.version");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(state));
    query.addBindValue(qlonglong{version});
    if (!query.exec()) {
        // Without a successful write the map entry can no longer be relied on, so the next read
        // goes to the table.
        islands_.erase(account_id);
        return false;
    }
    remember_island(account_id, StoredIsland{state, version});
    return true;
}

std::optional<OpResult> Store::op_result(int64_t account_id, const std::string& op_id) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("SELECT ok, err FROM applied_ops WHERE account_id = ? AND op_id = ?");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(op_id));
    if (!query.exec() || !query.next()) return std::nullopt;
    return OpResult{query.value(0).toLongLong() != 0, s(query.value(1))};
}

// The primary key on account and operation id refuses a second insert, so the first result stands
// and a repeat returns false.
bool Store::add_op(int64_t account_id, const std::string& op_id, const OpResult& result,
                   int64_t now) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "INSERT INTO applied_ops (account_id, op_id, applied_at, ok, err) VALUES (?, ?, ?, ?, ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(op_id));
    query.addBindValue(qlonglong{now});
    query.addBindValue(qlonglong{result.ok ? 1 : 0});
    query.addBindValue(q(result.err));
    return query.exec();
}

bool Store::batch_applied(int64_t account_id, const std::string& batch_id) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("SELECT 1 FROM applied_batches WHERE account_id = ? AND batch_id = ?");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(batch_id));
    // A failed query also reads as not applied; add_batch would then still refuse a duplicate
    // through the primary key.
    return query.exec() && query.next();
}

bool Store::add_batch(int64_t account_id, const std::string& batch_id, int64_t now) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "INSERT INTO applied_batches (account_id, batch_id, applied_at) VALUES (?, ?, ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(batch_id));
    query.addBindValue(qlonglong{now});
    return query.exec();
}

bool Store::add_notice(int64_t account_id, const std::string& body, int64_t keep) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("INSERT INTO notices (account_id, body) VALUES (?, ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(body));
    if (!query.exec()) return false;
    // AUTOINCREMENT ids only grow, so the highest ids are the newest notices. With keep 50, the
    // 51st notice removes the one with the lowest id.
    query.prepare(
        "DELETE FROM notices WHERE account_id = ? AND id NOT IN "
        "(SELECT id FROM notices WHERE account_id = ? ORDER BY id DESC LIMIT ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(qlonglong{keep});
    return query.exec();
}

std::vector<std::pair<int64_t, std::string>> Store::notices(int64_t account_id) {
    std::vector<std::pair<int64_t, std::string>> out;
    QSqlQuery& query = kept(2, "SELECT id, body FROM notices WHERE account_id = ? ORDER BY id");
    query.bindValue(0, qlonglong{account_id});
    if (query.exec()) {
        while (query.next())
            out.emplace_back(query.value(0).toLongLong(), s(query.value(1)));
    }
    query.finish();
    return out;
}

// Deletes by row id alone, without checking the account, so the ids should come from notices for
// the right player. It stops at the first failure, and earlier deletions stay unless the caller
// rolls back. An empty list succeeds.
bool Store::remove_notices(const std::vector<int64_t>& ids) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    for (int64_t id : ids) {
        query.prepare("DELETE FROM notices WHERE id = ?");
        query.addBindValue(qlonglong{id});
        if (!query.exec()) return false;
    }
    return true;
}

bool Store::add_telemetry(int64_t account_id, const std::string& name, const std::string& props,
                          int64_t now) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("INSERT INTO telemetry (account_id, name, props, at) VALUES (?, ?, ?, ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(name));
    query.addBindValue(q(props));
    query.addBindValue(qlonglong{now});
    if (!query.exec()) return false;
    // Counts bytes, as TELEMETRY_SIZE does by casting to BLOB; a plain SQL length would count
    // characters and drift from this total for non-ASCII text.
    telemetry_bytes_ += static_cast<int64_t>(name.size() + props.size());
    return true;
}

void Store::trim_telemetry(int64_t account_id, int64_t per_account, int64_t total) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    // The account's newest first: from the row that passes its bound on, everything goes.
    query.prepare(QString("SELECT id, %1 FROM telemetry WHERE account_id = ? ORDER BY id DESC")
                      .arg(TELEMETRY_SIZE));
    query.addBindValue(qlonglong{account_id});
    if (query.exec()) {
        int64_t kept = 0;
        int64_t dropped = 0;
        std::optional<int64_t> from;
        while (query.next()) {
            const int64_t size = query.value(1).toLongLong();
            // Once one row passes the bound, older rows go too, even small ones that would fit.
            // With a bound of 100 and sizes 40, 50, 30 and 5 from the newest, the first two stay
            // (90), 30 would make 120, and so 30 and 5 are dropped. A row that lands exactly on
            // the bound stays.
            if (!from && kept + size > per_account) from = query.value(0).toLongLong();
            (from ? dropped : kept) += size;
        }
        if (from) {
            query.prepare("DELETE FROM telemetry WHERE account_id = ? AND id <= ?");
            query.addBindValue(qlonglong{account_id});
            query.addBindValue(qlonglong{*from});
            if (query.exec()) telemetry_bytes_ -= dropped;
        }
    }
    if (telemetry_bytes_ <= total) return;
    // Anyone's oldest, until the rest fits.
    query.prepare(QString("SELECT id, %1 FROM telemetry ORDER BY id").arg(TELEMETRY_SIZE));
    if (!query.exec()) return;
    int64_t dropped = 0;
    int64_t last = 0;
    // Adds up the oldest rows until the rest fits. With 1000 bytes stored, a total of 900 and
    // oldest sizes 60, 70 and 80, it takes 60 (940 left) and 70 (870 left) and stops. The size
    // test comes before next, so no row beyond the needed ones is counted.
    while (telemetry_bytes_ - dropped > total && query.next()) {
        last = query.value(0).toLongLong();
        dropped += query.value(1).toLongLong();
    }
    query.finish();
    query.prepare("DELETE FROM telemetry WHERE id <= ?");
    query.addBindValue(qlonglong{last});
    // Ids start at 1, so 0 means that no row was read and nothing is deleted. The total falls only
    // when the delete succeeded, which keeps it in step with the table.
    if (last > 0 && query.exec()) telemetry_bytes_ -= dropped;
}

std::vector<TelemetryRow> Store::telemetry() {
    std::vector<TelemetryRow> out;
    QSqlQuery query(QSqlDatabase::database(connection_));
    if (!query.exec("SELECT account_id, name, props, at FROM telemetry ORDER BY id")) return out;
    while (query.next()) {
        out.push_back({query.value(0).toLongLong(), s(query.value(1)), s(query.value(2)),
                       query.value(3).toLongLong()});
    }
    return out;
}

// The day is part of the key, so a new day starts from 0 without any reset. A failed query also
// reads as 0.
int64_t Store::allowance_used(int64_t account_id, int64_t day, const std::string& kind) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("SELECT used FROM allowances WHERE account_id = ? AND day = ? AND kind = ?");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(qlonglong{day});
    query.addBindValue(q(kind));
    if (!query.exec() || !query.next()) return 0;
    return query.value(0).toLongLong();
}

// The first use stores 1 and later ones add 1. No limit is checked here; a caller compares
// allowance_used with its own limit first.
bool Store::use_allowance(int64_t account_id, int64_t day, const std::string& kind) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "INSERT INTO allowances (account_id, day, kind, used) VALUES (?, ?, ?, 1)"
        " ON CONFLICT(account_id, day, kind) DO UPDATE SET used = used + 1");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(qlonglong{day});
    query.addBindValue(q(kind));
    return query.exec();
}

std::optional<RewardRow> Store::reward(int64_t account_id, const std::string& reward_id) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "SELECT status, err, granted FROM ad_rewards WHERE account_id = ? AND reward_id = ?");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(reward_id));
    if (!query.exec() || !query.next()) return std::nullopt;
    return RewardRow{query.value(0).toInt(), s(query.value(1)), s(query.value(2))};
}

// A second row for the same reward is refused by the primary key, so reward keeps answering with
// the first result.
bool Store::add_reward(int64_t account_id, const std::string& reward_id, const RewardRow& row) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare(
        "INSERT INTO ad_rewards (account_id, reward_id, status, err, granted)"
        " VALUES (?, ?, ?, ?, ?)");
    query.addBindValue(qlonglong{account_id});
    query.addBindValue(q(reward_id));
    query.addBindValue(row.status);
    query.addBindValue(q(row.err));
    query.addBindValue(q(row.granted));
    return query.exec();
}

// The run goes in first because its players refer to its id. The inserts are one unit only inside
// a transaction that the caller rolls back on none; otherwise a failure at a later player leaves
// the earlier rows stored.
std::optional<int64_t> Store::add_run(const std::string& size_kind, int64_t score, int64_t islands,
                                      int64_t ended_at, const std::vector<int64_t>& players) {
    QSqlQuery query(QSqlDatabase::database(connection_));
    query.prepare("INSERT INTO runs (size_kind, score, islands, ended_at) VALUES (?, ?, ?, ?)");
    query.addBindValue(q(size_kind));
    query.addBindValue(qlonglong{score});
    query.addBindValue(qlonglong{islands});
    query.addBindValue(qlonglong{ended_at});
    if (!query.exec()) return std::nullopt;
    const int64_t id = query.lastInsertId().toLongLong();
    for (int64_t player : players) {
        query.prepare("INSERT INTO run_players (run_id, account_id) VALUES (?, ?)");
        query.addBindValue(qlonglong{id});
        query.addBindValue(qlonglong{player});
        if (!query.exec()) return std::nullopt;
    }
    return id;
}

std::vector<RunRow> Store::runs(const std::string& size_kind, int64_t since) {
    std::vector<RunRow> out;
    QSqlQuery query(QSqlDatabase::database(connection_));
    // Equal scores are ordered by the earlier end, then by the lower id: of two runs with 500
    // points, the one that ended first ranks higher.
    query.prepare(
        "SELECT id, score, islands FROM runs WHERE size_kind = ? AND ended_at >= ?"
        " ORDER BY score DESC, ended_at ASC, id ASC");
    query.addBindValue(q(size_kind));
    query.addBindValue(qlonglong{since});
    if (!query.exec()) return out;
    while (query.next()) {
        out.push_back({query.value(0).toLongLong(),
                       query.value(1).toLongLong(),
                       query.value(2).toLongLong(),
                       {}});
    }
    QSqlQuery players(QSqlDatabase::database(connection_));
    for (RunRow& run : out) {
        players.prepare("SELECT account_id FROM run_players WHERE run_id = ? ORDER BY rowid");
        players.addBindValue(qlonglong{run.id});
        // A run whose players cannot be read stays in the list with no players, so the ranking
        // itself does not change.
        if (!players.exec()) continue;
        while (players.next())
            run.players.push_back(players.value(0).toLongLong());
    }
    return out;
}

}  // namespace tavu::devserver
