/*
 * Answers the player routes for friends, visits, helps, work deals, the market and the guestbook,
 * and the control routes that seed the same rows for tests. A handler first turns the path or body
 * into checked values, then looks at how the two accounts are linked. Handlers that move goods,
 * coins or energy then enter transaction(), load the islands through live_island(), change them in
 * memory and write them back with save(). Friendships, deals, blocks, listings and guestbook
 * entries are database rows reached through Db, while coins, items and buildings live in the
 * island states. The other side learns of helps, work, sales and deal changes from notices queued
 * for its account.
 */
#include "devserver/social.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include "core/dock.hpp"
#include "core/production.hpp"
#include "core/sim.hpp"
#include "devserver/control_api.hpp"
#include "devserver/server.hpp"

namespace tavu::devserver::social {

namespace {

// Measured in bytes after request_friend has dropped spaces and tabs, so a code typed in groups
// isn't refused for its gaps.
constexpr size_t MAX_CODE = 16;
constexpr size_t MAX_CONTEXT = 32;
// Eighteen digits reach at most 999999999999999999, which is below the int64_t limit of about
// 9.2e18, so the std::stoll in path_id can't overflow and throw.
constexpr size_t MAX_PATH_ID = 18;
// The percentages of a drop that the helper may keep. Invites and counter offers must name one of
// these; the control route takes any share from 0 to 100.
constexpr std::array<int64_t, 5> SHARES = {0, 25, 50, 75, 100};
// Values a report may carry in "reason"; they are compared exactly, case included.
constexpr std::array<std::string_view, 5> REASONS = {"spam", "toxic", "cheat", "name", "other"};
constexpr std::array<std::string_view, 5> PHRASES = {"gb.hello", "gb.nice_island", "gb.thanks",
                                                     "gb.see_you", "gb.wow"};
constexpr std::array<std::string_view, 3> HELPS = {"water", "repair", "refine"};
// Taken off the end time of each refinery queue entry that is still running, in seconds.
constexpr int64_t REFINE_SECONDS = 600;

// Shorter than any device id a login takes, so nobody can log in as the neighbour.
constexpr const char* NEIGHBOUR_DEVICE = "seed-neighbour";
constexpr const char* NEIGHBOUR_NAME = "Marlo";
constexpr const char* NEIGHBOUR_SIGNER = "Pina";
// Growing time given to a crop that tend_neighbour plants, so a watering right after it takes 225
// seconds off.
constexpr int64_t NEIGHBOUR_CROP_SECONDS = 900;

template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Rounds down for negative times too, where plain division would round towards zero and merge two
// days into day 0. For t = -1, (-1 - 86399) / 86400 gives -1; for t = 86400 the first branch gives
// 1.
int64_t day_of(int64_t t) {
    return t >= 0 ? t / 86400 : (t - 86399) / 86400;
}

// The cast picks one QVariant constructor: int64_t is long on some platforms, and a long would be
// ambiguous there.
QVariant v(int64_t n) {
    return QVariant(qlonglong{n});
}
// The length is passed along because a string_view need not end in a null byte. The bytes are read
// as UTF-8.
QVariant v(std::string_view s) {
    return QVariant(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
}

// One statement with bound values; the query is inactive when it failed.
class Db {
  public:
    // Looks the connection up by the store's name for it. Handles to one named connection share
    // it, so statements run here fall inside a transaction that is open on that connection.
    explicit Db(Server& server) : db_(QSqlDatabase::database(server.store().connection())) {}

    // Values bind by position, so their order has to match the question marks. This is why the
    // queries that accept a pair in either order pass a, b, b, a.
    QSqlQuery run(const char* sql, std::initializer_list<QVariant> values) {
        QSqlQuery q(db_);
        q.prepare(sql);
        for (const QVariant& value : values)
            q.addBindValue(value);
        q.exec();
        return q;
    }
    // True means the statement ran, not that it touched a row: an UPDATE or DELETE that matches
    // nothing also gives true.
    bool exec(const char* sql, std::initializer_list<QVariant> values) {
        return run(sql, values).isActive();
    }
    // The new row's id.
    std::optional<int64_t> insert(const char* sql, std::initializer_list<QVariant> values) {
        QSqlQuery q = run(sql, values);
        if (!q.isActive()) return std::nullopt;
        return q.lastInsertId().toLongLong();
    }
    // The first column of the first row. A failed query and an empty result both come back as
    // nullopt, so a caller can't tell them apart.
    std::optional<int64_t> one(const char* sql, std::initializer_list<QVariant> values) {
        QSqlQuery q = run(sql, values);
        if (!q.isActive() || !q.next()) return std::nullopt;
        return q.value(0).toLongLong();
    }

  private:
    QSqlDatabase db_;
};

// A whole positive number, the only form an id takes.
std::optional<int64_t> id_of(const Json* j) {
    if (!j) return std::nullopt;
    // True for signed and unsigned JSON integers alike; 3.0 and "3" are not integers and are
    // refused.
    if (j->is_number_integer()) {
        // A number above INT64_MAX would turn into a different value when read as int64_t. It
        // becomes 0 instead, which the next check refuses.
        const int64_t n =
            j->is_number_unsigned() && j->get<uint64_t>() > INT64_MAX ? 0 : j->get<int64_t>();
        return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Unlike id_of it lets zero and negative numbers through, since it reads coordinates, counts,
// prices and times. The range is the caller's to check.
std::optional<int64_t> int_of(const Json* j) {
    if (!j || !j->is_number_integer()) return std::nullopt;
    if (j->is_number_unsigned() && j->get<uint64_t>() > INT64_MAX) return std::nullopt;
    return j->get<int64_t>();
}

// Digits only, so a sign, a space or an empty segment is refused. "007" reads as 7, and "0" is
// refused because ids start at 1.
std::optional<int64_t> path_id(const std::string& text) {
    if (text.empty() || text.size() > MAX_PATH_ID ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int64_t n = std::stoll(text);
    return n > 0 ? std::optional<int64_t>(n) : std::nullopt;
}

// The pointer leads into `obj`, so the body has to stay alive and unchanged while the text is in
// use; handlers keep it in a local for that reason. A missing key and a value that isn't a string
// both give nullptr.
const std::string* text_of(const Json& obj, std::string_view key) {
    const Json* j = find_key(obj, key);
    return j && j->is_string() ? j->get_ptr<const std::string*>() : nullptr;
}

Response invalid() {
    return Response::error(400, "invalid");
}
Response ok() {
    return Response::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------------------
// Records

enum class Link { None, Friends, Outgoing, Incoming };  // as `me` sees `other`

// A pending row keeps the asker in `a`, so that column tells the direction; in a friend row it is
// only the lower id and says nothing. With me = 7 and a pending row (3, 7), `a` is not me and the
// link is Incoming.
Link link_of(Db& db, int64_t me, int64_t other) {
    QSqlQuery q =
        db.run("SELECT a, status FROM friends WHERE (a = ? AND b = ?) OR (a = ? AND b = ?)",
               {v(me), v(other), v(other), v(me)});
    Link out = Link::None;
    while (q.next()) {
        // A friend row settles the matter whatever other rows the pair has, so the loop stops
        // here.
        if (q.value(1).toString() == "friend") return Link::Friends;
        out = q.value(0).toLongLong() == me ? Link::Outgoing : Link::Incoming;
    }
    return out;
}

// Symmetric: it doesn't matter which of the two made the block.
bool blocked(Db& db, int64_t a, int64_t b) {
    return db
        .one(
            "SELECT 1 FROM blocks WHERE (account_id = ? AND blocked_id = ?)"
            " OR (account_id = ? AND blocked_id = ?)",
            {v(a), v(b), v(b), v(a)})
        .has_value();
}

void drop_deals(Db& db, int64_t a, int64_t b) {
    db.exec(
        "DELETE FROM deals WHERE (host_id = ? AND helper_id = ?)"
        " OR (host_id = ? AND helper_id = ?)",
        {v(a), v(b), v(b), v(a)});
}

// Also clears pending requests in either direction. The pair's deals go along, so a friendship
// that ends doesn't leave a deal to come back to; listings and guestbook entries stay.
void unlink(Db& db, int64_t a, int64_t b) {
    db.exec("DELETE FROM friends WHERE (a = ? AND b = ?) OR (a = ? AND b = ?)",
            {v(a), v(b), v(b), v(a)});
    drop_deals(db, a, b);
}

// Friend rows name the lower id first, so one pair has one row.
bool make_friends(Db& db, int64_t a, int64_t b) {
    // Clears the pending request that is being accepted, whichever way round it was stored. It
    // would also clear an existing friendship and its trust, so callers check link_of first.
    db.exec("DELETE FROM friends WHERE (a = ? AND b = ?) OR (a = ? AND b = ?)",
            {v(a), v(b), v(b), v(a)});
    // Accounts 9 and 4 are stored as (4, 9). add_trust and change_trust look for that order only,
    // so a friend row written the other way round would never gain or lose trust.
    return db.exec("INSERT INTO friends (a, b, status, trust) VALUES (?, ?, 'friend', 0)",
                   {v(std::min(a, b)), v(std::max(a, b))});
}

// Changes nothing when the pair is not friends, because a pending row fails the status test.
void add_trust(Db& db, int64_t a, int64_t b) {
    db.exec("UPDATE friends SET trust = trust + 1 WHERE a = ? AND b = ? AND status = 'friend'",
            {v(std::min(a, b)), v(std::max(a, b))});
}

// An unknown account gives an empty name, not an error.
std::string name_of(Server& server, int64_t id) {
    std::optional<Account> a = server.store().account(id);
    return a ? a->name : std::string();
}

// Queues the notice as JSON text for the receiving account. The receiver need not be connected:
// queued notices travel with a later island answer.
void notify(Server& server, int64_t to, const Json& notice) {
    server.store().add_notice(to, dump_json(notice));
}

// One agreement between an island's owner (host) and the friend who gathers there (helper).
// `share` is the percentage of a drop the helper keeps, and `proposed_by` is whoever made the
// latest offer, which decides whose turn it is to answer. `state` is "pending" or "active".
struct Deal {
    int64_t id = 0, host = 0, helper = 0, share = 0, proposed_by = 0, work_count = 0;
    std::string state;

    // `me` must be one of the two sides: any id that isn't the host gets the host back. Callers
    // check membership before they ask.
    int64_t other(int64_t me) const { return me == host ? helper : host; }
};

// Ends in a space so that a WHERE clause can be appended directly. read_deals picks the columns by
// position, so the order here and there must change together.
constexpr const char* DEAL_COLUMNS =
    "SELECT id, host_id, helper_id, share, state, proposed_by, work_count FROM deals ";

// Works through a whole DEAL_COLUMNS query. One that failed yields no rows and so an empty list.
std::vector<Deal> read_deals(QSqlQuery q) {
    std::vector<Deal> out;
    while (q.next()) {
        // Columns 5 and 6 come before 4 because Deal declares its text member after the numbers,
        // and this initialisation goes by declaration order.
        out.push_back(Deal{q.value(0).toLongLong(), q.value(1).toLongLong(),
                           q.value(2).toLongLong(), q.value(3).toLongLong(),
                           q.value(5).toLongLong(), q.value(6).toLongLong(),
                           q.value(4).toString().toStdString()});
    }
    return out;
}

std::optional<Deal> deal_by_id(Db& db, int64_t id) {
    // The joined SQL text is a temporary that lives until the end of the full expression, so the
    // pointer is still good while run() uses it.
    std::vector<Deal> d =
        read_deals(db.run((std::string(DEAL_COLUMNS) + "WHERE id = ?").c_str(), {v(id)}));
    return d.empty() ? std::nullopt : std::optional<Deal>(d.front());
}

// Finds the deal whichever of the two is the host, pending or active. Callers that care about the
// roles compare `host` themselves, as work() does.
std::optional<Deal> deal_between(Db& db, int64_t a, int64_t b) {
    std::vector<Deal> d = read_deals(
        db.run((std::string(DEAL_COLUMNS) +
                "WHERE (host_id = ? AND helper_id = ?) OR (host_id = ? AND helper_id = ?)")
                   .c_str(),
               {v(a), v(b), v(b), v(a)}));
    return d.empty() ? std::nullopt : std::optional<Deal>(d.front());
}

Json person(Server& server, int64_t id) {
    return Json{{"id", id}, {"name", name_of(server, id)}};
}

Json deal_json(Server& server, const Deal& d) {
    return Json{{"id", d.id},
                {"host", person(server, d.host)},
                {"helper", person(server, d.helper)},
                {"share", d.share},
                {"state", d.state},
                {"proposed_by", d.proposed_by},
                {"work_count", d.work_count}};
}

// `event` is one of "invite", "counter", "accept", "decline" or "end". The share and id come from
// the record in memory, so the notice can still be built after the row is deleted.
void deal_notice(Server& server, int64_t to, int64_t from, const char* event, const Deal& d) {
    notify(server, to,
           Json{{"t", "help_deal"},
                {"from", name_of(server, from)},
                {"event", event},
                {"share", d.share},
                {"deal", d.id}});
}

// Only inserts. Whether the two are friends or have a deal already is for the caller to settle
// first.
std::optional<int64_t> add_deal(Db& db, int64_t host, int64_t helper, int64_t share,
                                const std::string& state, int64_t proposed_by) {
    return db.insert(
        "INSERT INTO deals (host_id, helper_id, share, state, proposed_by, work_count)"
        " VALUES (?, ?, ?, ?, ?, 0)",
        {v(host), v(helper), v(share), v(state), v(proposed_by)});
}

// In the order the goods were put up, since the order is by row id.
Json listings_of(Db& db, int64_t account) {
    Json out = Json::array();
    QSqlQuery q =
        db.run("SELECT id, item, count, price, at FROM listings WHERE account_id = ? ORDER BY id",
               {v(account)});
    while (q.next()) {
        out.push_back(Json{{"id", q.value(0).toLongLong()},
                           {"item", q.value(1).toString().toStdString()},
                           {"count", q.value(2).toLongLong()},
                           {"price", q.value(3).toLongLong()},
                           {"at", q.value(4).toLongLong()}});
    }
    return out;
}

// `price` is for the whole lot, not for one item: 3 wheat at 9 costs the buyer 9 in all. No goods
// are taken from storage here; list_goods does that itself.
std::optional<int64_t> add_listing(Db& db, int64_t account, const std::string& item, int64_t count,
                                   int64_t price, int64_t at) {
    return db.insert(
        "INSERT INTO listings (account_id, item, count, price, at) VALUES (?, ?, ?, ?, ?)",
        {v(account), v(item), v(count), v(price), v(at)});
}

// Newest first.
Json guestbook_of(Db& db, int64_t host) {
    Json out = Json::array();
    // The id breaks ties between entries of the same second, so the order stays fixed from one
    // read to the next.
    QSqlQuery q =
        db.run("SELECT name, phrase, at FROM guestbook WHERE host_id = ? ORDER BY at DESC, id DESC",
               {v(host)});
    while (q.next()) {
        out.push_back(Json{{"name", q.value(0).toString().toStdString()},
                           {"phrase", q.value(1).toString().toStdString()},
                           {"at", q.value(2).toLongLong()}});
    }
    return out;
}

// `signer` 0 marks a seeded entry that belongs to no account. Such entries skip the rule of one a
// day and can share a date.
bool sign(Db& db, int64_t host, int64_t signer, const std::string& name, const std::string& phrase,
          int64_t at) {
    // One entry per signer and day: a friend signing again replaces the day's entry, so no
    // one pushes everybody else out of the book.
    if (signer > 0) {
        // Start of the day that holds `at`: for at = 200000, day_of gives 2 and the range runs
        // from 172800 up to, but not including, 259200.
        const int64_t day = day_of(at) * 86400;
        if (!db.exec("DELETE FROM guestbook WHERE host_id = ? AND signer_id = ? AND at >= ? AND "
                     "at < ?",
                     {v(host), v(signer), v(day), v(day + 86400)})) {
            return false;
        }
    }
    if (!db.exec(
            "INSERT INTO guestbook (host_id, signer_id, name, phrase, at) VALUES (?, ?, ?, ?, ?)",
            {v(host), v(signer), v(name), v(phrase), v(at)})) {
        return false;
    }
    // Trims the book to its newest GUESTBOOK_KEEP entries, in the same order guestbook_of lists
    // them. A full book of newer entries therefore drops an entry signed with an old time at once.
    return db.exec(
        "DELETE FROM guestbook WHERE host_id = ? AND id NOT IN "
        "(SELECT id FROM guestbook WHERE host_id = ? ORDER BY at DESC, id DESC LIMIT ?)",
        {v(host), v(host), v(GUESTBOOK_KEEP)});
}

// The host's id is part of the allowance name, for example "help:42", so helping one friend uses
// up nothing of what is left for another.
std::string help_kind(int64_t host) {
    return "help:" + std::to_string(host);
}

// Left for the current day of the server's clock; moving that clock to another day gives a fresh
// count. Never below 0, even if more uses were recorded than the limit.
int64_t helps_left(Server& server, int64_t visitor, int64_t host) {
    const int64_t used =
        server.store().allowance_used(visitor, day_of(server.now()), help_kind(host));
    return std::max<int64_t>(0, HELPS_PER_DAY - used);
}

// To be called after save(), which raises rec.version; called earlier, it would send the player a
// version that is already out of date.
Json own_state(const IslandRecord& rec) {
    return Json{{"state", rec.state.to_dict()}, {"version", rec.version}};
}

// The island as it stands now, ready to change.
std::optional<IslandRecord> live_island(Server& server, int64_t account) {
    // The tick changes only the copy in memory. Nothing is stored until save(), so a handler may
    // look at a current island and drop it again.
    std::optional<IslandRecord> rec = server.load_island(account);
    if (rec) Sim::tick(rec->state, server.defs(), server.now());
    return rec;
}

// Raises the version in the record itself, so an answer built from `rec` afterwards carries the
// number that was stored.
bool save(Server& server, int64_t account, IslandRecord& rec) {
    ++rec.version;
    return server.save_island(account, rec.state, rec.version);
}

// Entries of zero or less are left out, so an empty object means nothing was gained.
Json amounts_json(const Amounts& a) {
    Json out = Json::object();
    for (const auto& [id, n] : a)
        if (n > 0) out[id] = n;
    return out;
}

// Runs `fn` in one transaction: committed when it answers 200, rolled back otherwise.
template <class Fn>
Response transaction(Server& server, Fn fn) {
    // `fn` reports its outcome only through the status: a refusal such as 409 undoes the rows
    // written so far, and so would any success code other than 200.
    Store& store = server.store();
    if (!store.begin()) return Response::error(500, "server");
    Response r = fn();
    if (r.status == 200) {
        // A commit that fails turns the answer into a 500, so a player is never told of a change
        // that wasn't kept.
        if (!store.commit()) {
            store.rollback();
            return Response::error(500, "server");
        }
    } else {
        store.rollback();
    }
    return r;
}

Response server_error() {
    return Response::error(500, "server");
}

// The visited player of a /v1/visit/{id} or /v1/market/{id} call; an error when the caller
// may not see them.
std::variant<int64_t, Response> friend_in_path(Server& server, Db& db, const Call& c,
                                               bool self_ok) {
    // Refuses in a fixed order: a malformed id, the caller's own id unless `self_ok`, an unknown
    // account, then one that isn't a friend. The variant holds a Response for a refusal, so
    // callers test for that before they take the id.
    auto it = c.params.find("id");
    std::optional<int64_t> id = it != c.params.end() ? path_id(it->second) : std::nullopt;
    if (!id) return invalid();
    if (*id == c.account_id) {
        if (self_ok) return *id;
        return Response::error(400, "self");
    }
    if (!server.store().account(*id)) return Response::error(404, "not_found");
    if (link_of(db, c.account_id, *id) != Link::Friends) {
        return Response::error(403, "not_friends");
    }
    return *id;
}

// The other player named by {"<key>": id} in a body: an existing account that is not the
// caller.
std::variant<int64_t, Response> other_in_body(Server& server, const Call& c, std::string_view key) {
    // A body that is not a JSON object counts as an empty one and ends in "invalid". Friendship is
    // not looked at here; routes that need it call link_of afterwards.
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> id = id_of(find_key(body, key));
    if (!id) return invalid();
    if (*id == c.account_id) return Response::error(400, "self");
    if (!server.store().account(*id)) return Response::error(404, "not_found");
    return *id;
}

// ---------------------------------------------------------------------------------------
// The seeded neighbour

std::string neighbour_device_hash() {
    // The neighbour's account is found again by this hash alone. With another prefix or device
    // name, a database that already has him would get a second one.
    return sha256_hex(std::string("tavu-device:") + NEIGHBOUR_DEVICE);
}

// Only looks him up and never creates him. Before he is seeded this is nullopt, which equals no
// account id, so comparisons with it are simply false.
std::optional<int64_t> neighbour_id(Server& server) {
    std::optional<Account> a = server.store().account_by_device(neighbour_device_hash());
    return a ? std::optional<int64_t>(a->id) : std::nullopt;
}

// The neighbour never tends his island himself: every plot keeps a growing crop to water and
// something stays damaged to repair, however many visitors came before. True when it changed.
bool tend_neighbour(IslandState& s, int64_t now) {
    bool changed = false;
    bool damaged = false;
    Building* last_plot = nullptr;
    for (auto& [uid, b] : s.buildings) {
        // Stands before the plot test, so damage on any building counts, not just on plots.
        if (b.damaged_at > 0) damaged = true;
        // Plots still under construction are passed over; they neither get a crop nor can be
        // chosen for damage.
        if (b.def != "farm_plot" || b.ready_at > now) continue;
        last_plot = &b;
        // A crop that is still growing is left alone, so the time a visitor watered off is not
        // given back.
        if (!b.crop || b.crop->ready_at <= now) {
            b.crop = Crop{"wheat", now + NEIGHBOUR_CROP_SECONDS};
            changed = true;
        }
    }
    // At most one building is damaged per call, the last finished plot in the map's order. Without
    // a finished plot there is nothing to damage. The pointer stays good because the loop neither
    // adds nor removes buildings.
    if (!damaged && last_plot) {
        last_plot->damaged_at = now;
        changed = true;
    }
    return changed;
}

// ---------------------------------------------------------------------------------------
// Helps and works

// Whether the help has anything to do on the building, and doing it.
bool apply_help(Building& b, std::string_view kind, int64_t now) {
    // Takes a quarter off the remaining time, rounded down: with 900 seconds left, 225 come off
    // and 675 remain. An empty plot or a ripe crop has nothing to water.
    if (kind == "water") {
        if (!b.crop || b.crop->ready_at <= now) return false;
        b.crop->ready_at -= (b.crop->ready_at - now) / 4;
        return true;
    }
    if (kind == "repair") {
        // Zero stands for an undamaged building.
        if (b.damaged_at <= 0) return false;
        // As the island's own repair does: production stood still while it was damaged.
        Production::shift_queue(b, b.damaged_at, now - b.damaged_at);
        // Cleared after the shift, which needs the time the damage began to know how long the
        // queue stood still.
        b.damaged_at = 0;
        return true;
    }
    // The caller has checked the kind against HELPS, so what is left here is "refine". Any
    // building other than a refinery returns false.
    bool any = false;
    if (b.def == "refinery") {
        for (QueueEntry& e : b.queue) {
            if (e.end <= now) continue;
            // Never earlier than now: an entry with 400 seconds left finishes at once, one with
            // 1500 left keeps 900. Every unfinished entry moves, not just the first.
            e.end = std::max(e.end - REFINE_SECONDS, now);
            any = true;
        }
    }
    return any;
}

// Speeds up or repairs one building on a friend's island and rewards the caller. Refusals that
// need no island come first; the rest happens in one transaction, so the host's building, the
// helper's reward and the used allowance are stored together or not at all.
Response help(Server& server, Call& c) {
    Db db(server);
    // With `self_ok` false, host and caller are different accounts. Otherwise the two records
    // loaded below would be copies of one island, and the second save would overwrite the first.
    auto target = friend_in_path(server, db, c, false);
    if (auto* r = std::get_if<Response>(&target)) return *r;
    const int64_t host = std::get<int64_t>(target);
    const Json body = c.req.json_object().value_or(Json::object());
    const std::string* kind = text_of(body, "help");
    std::optional<int64_t> uid = id_of(find_key(body, "uid"));
    if (!kind || !one_of(HELPS, *kind) || !uid) return invalid();
    if (helps_left(server, c.account_id, host) <= 0) return Response::error(429, "no_helps_left");
    return transaction(server, [&] {
        const int64_t now = server.now();
        std::optional<IslandRecord> island = live_island(server, host);
        std::optional<IslandRecord> mine = live_island(server, c.account_id);
        if (!island || !mine) return server_error();
        // Done before the building is examined, so there is something to help with even if the
        // caller didn't fetch the visit first. The result isn't needed, because the island is
        // saved below in any case.
        if (host == neighbour_id(server)) tend_neighbour(island->state, now);
        Building* b = island->state.building(*uid);
        if (!b) return Response::error(404, "no_building");
        // The allowance is only used further down, so a help with nothing to do costs the visitor
        // none of the day's helps.
        if (!apply_help(*b, *kind, now)) return Response::error(409, "nothing_to_help");
        mine->state.coins = sat_add(mine->state.coins, HELP_COINS);
        // add_xp needs somewhere to put its events; this answer doesn't pass them on.
        Json events = Json::array();
        Sim::add_xp(mine->state, server.defs(), HELP_XP, events);
        if (!save(server, host, *island) || !save(server, c.account_id, *mine) ||
            !server.store().use_allowance(c.account_id, day_of(now), help_kind(host))) {
            return server_error();
        }
        add_trust(db, c.account_id, host);
        notify(server, host,
               Json{{"t", "helped"}, {"from", name_of(server, c.account_id)}, {"help", *kind}});
        // Counted again after use_allowance, so the number already includes this help.
        return Response::json(200, Json{{"reward", {{"coins", HELP_COINS}, {"xp", HELP_XP}}},
                                        {"helps_left", helps_left(server, c.account_id, host)}});
    });
}

// Gathers one resource node on a friend's island under an active deal. The helper pays the energy
// and gets the experience, the drop is split by the deal's share, and the node is used up on the
// host's island.
Response work(Server& server, Call& c) {
    Db db(server);
    auto target = friend_in_path(server, db, c, false);
    if (auto* r = std::get_if<Response>(&target)) return *r;
    const int64_t host = std::get<int64_t>(target);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> x = int_of(find_key(body, "x"));
    std::optional<int64_t> y = int_of(find_key(body, "y"));
    if (!x || !y) return invalid();
    std::optional<Deal> deal = deal_between(db, host, c.account_id);
    // The roles matter: a deal in which the caller is the host gives no right to work on the
    // other's island.
    if (!deal || deal->state != "active" || deal->host != host) {
        return Response::error(403, "no_deal");
    }
    return transaction(server, [&] {
        const Defs& defs = server.defs();
        const int64_t now = server.now();
        std::optional<IslandRecord> island = live_island(server, host);
        std::optional<IslandRecord> mine = live_island(server, c.account_id);
        if (!island || !mine) return server_error();
        IslandState& s = island->state;
        // The bounds are tested first so that node_at is asked only about cells that exist; a
        // position outside the map ends as "no_node".
        ResourceNode* node = s.in_bounds(*x, *y) ? s.node_at(*x, *y) : nullptr;
        const NodeRow* row = node ? defs.node(node->k) : nullptr;
        // A tide pool can't be worked by a helper and is answered as if no node were there.
        if (!node || !row || node->k == "tide_pool") return Response::error(404, "no_node");
        if (!s.is_land(*x, *y) || !s.is_unlocked(*x, *y)) return Response::error(409, "locked");
        if (s.is_flooded(*x, *y)) return Response::error(409, Sim::ERR_FLOODED);
        if (!Sim::node_ready(node, now)) return Response::error(409, Sim::ERR_NOT_READY);
        // Spent on the copy in memory. If the helper's storage turns out to be full below, the
        // handler returns before save(), so the energy isn't lost.
        if (!Sim::spend_energy(mine->state, defs, row->energy_cost, now)) {
            return Response::error(409, Sim::ERR_NO_ENERGY);
        }
        const Amounts drops = Sim::roll_drops(s, defs, node->k);
        Amounts host_items;
        Amounts helper_items;
        for (const auto& [id, n] : drops) {
            // Rounds down, so the odd item goes to the host: 3 items at a share of 50 leave 1 for
            // the helper and 2 for the host. A share of 0 or 100 leaves one side without an entry.
            const int64_t kept = n * deal->share / 100;
            if (kept > 0) helper_items.set(id, kept);
            if (n - kept > 0) host_items.set(id, n - kept);
        }
        // The helper's part is all or nothing: if it doesn't fit as a whole the work is refused,
        // and the node stays as it was.
        if (!Sim::can_fit(mine->state, defs, helper_items, now)) {
            return Response::error(409, Sim::ERR_STORAGE_FULL);
        }
        for (const auto& [id, n] : helper_items)
            Sim::give(mine->state, id, n);
        // The host is not there to make room: what the storage can't take waits at the dock.
        Amounts docked;
        // Each item is tested against storage that already holds the ones given before it. It goes
        // to storage or to the dock as a whole and is never split between them.
        for (const auto& [id, n] : host_items) {
            if (Sim::can_fit(s, defs, Amounts{{id, n}}, now)) {
                Sim::give(s, id, n);
            } else {
                docked.set(id, n);
            }
        }
        Dock::add(s, defs, docked, now);
        // A node that grows back stays in place with the time it is ready again; one without a
        // respawn time is removed from the map for good.
        if (row->respawn_seconds > 0) {
            node->r = now + row->respawn_seconds;
        } else {
            s.nodes.erase(s.idx(*x, *y));
        }
        Json events = Json::array();
        Sim::add_xp(mine->state, defs, defs.balance.gather.xp, events);
        if (!save(server, host, *island) || !save(server, c.account_id, *mine) ||
            !db.exec("UPDATE deals SET work_count = work_count + 1 WHERE id = ?", {v(deal->id)})) {
            return server_error();
        }
        add_trust(db, c.account_id, host);
        // The list is the host's full part of the drop, including anything that went to the dock.
        notify(server, host,
               Json{{"t", "worked"},
                    {"from", name_of(server, c.account_id)},
                    {"items", amounts_json(host_items)}});
        // The caller's own island goes back, not the host's; the split is added beside it.
        Json answer = own_state(*mine);
        answer["host_items"] = amounts_json(host_items);
        answer["helper_items"] = amounts_json(helper_items);
        return Response::json(200, answer);
    });
}

// ---------------------------------------------------------------------------------------
// Market

Response list_goods(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    const std::string* item = text_of(body, "item");
    std::optional<int64_t> count = int_of(find_key(body, "count"));
    std::optional<int64_t> price = int_of(find_key(body, "price"));
    // Stays null for a missing or unknown item, which the first test below refuses before it reads
    // the price.
    const ItemRow* row = item ? server.defs().items.find(*item) : nullptr;
    // The order counts: `count` and `price` are tested for presence before they are read, and the
    // count is capped before it is multiplied. The asking price may reach PRICE_FACTOR times the
    // normal value of the lot, so 10 items that sell at 4 allow up to 40 times PRICE_FACTOR.
    if (!row || row->sell_price <= 0 || !count || *count < 1 || *count > MAX_LISTING_COUNT ||
        !price || *price < 1 || *price > row->sell_price * *count * PRICE_FACTOR) {
        return invalid();
    }
    return transaction(server, [&] {
        // Counted inside the transaction that adds the new listing, so the limit is judged on the
        // same rows that the insert extends.
        const int64_t held =
            db.one("SELECT COUNT(*) FROM listings WHERE account_id = ?", {v(c.account_id)})
                .value_or(0);
        if (held >= STALL_MAX_LISTINGS) return Response::error(409, "stall_full");
        std::optional<IslandRecord> mine = live_island(server, c.account_id);
        if (!mine) return server_error();
        if (Sim::count(mine->state, *item) < *count) return Response::error(409, Sim::ERR_MISSING);
        // The goods leave storage now and exist only as the listing until they are bought or taken
        // back. A sale therefore never has to look in the seller's storage.
        Sim::take_all(mine->state, Amounts{{*item, *count}});
        if (!save(server, c.account_id, *mine) ||
            !add_listing(db, c.account_id, *item, *count, *price, server.now())) {
            return server_error();
        }
        return Response::json(200, own_state(*mine));
    });
}

// What a sale or a cancellation needs to know of one listing. `item` comes last, so the column
// numbers in listing() are out of sequence.
struct ListingRow {
    int64_t seller = 0, count = 0, price = 0;
    std::string item;
};

std::optional<ListingRow> listing(Db& db, int64_t id) {
    QSqlQuery q =
        db.run("SELECT account_id, item, count, price FROM listings WHERE id = ?", {v(id)});
    if (!q.isActive() || !q.next()) return std::nullopt;
    return ListingRow{q.value(0).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong(),
                      q.value(1).toString().toStdString()};
}

Response cancel_listing(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> id = id_of(find_key(body, "id"));
    if (!id) return invalid();
    return transaction(server, [&] {
        std::optional<ListingRow> l = listing(db, *id);
        // Somebody else's listing gets the same answer as one that doesn't exist.
        if (!l || l->seller != c.account_id) return Response::error(404, "no_listing");
        std::optional<IslandRecord> mine = live_island(server, c.account_id);
        if (!mine) return server_error();
        // The listing stays until there is room for its goods.
        if (!Sim::can_fit(mine->state, server.defs(), Amounts{{l->item, l->count}}, server.now())) {
            return Response::error(409, Sim::ERR_STORAGE_FULL);
        }
        // The goods and the deletion of the row are stored in one transaction, so the lot can't
        // end up both in storage and on the stall.
        Sim::give(mine->state, l->item, l->count);
        if (!save(server, c.account_id, *mine) ||
            !db.exec("DELETE FROM listings WHERE id = ?", {v(*id)})) {
            return server_error();
        }
        return Response::json(200, own_state(*mine));
    });
}

// Sells a whole lot to a friend of the seller; part of a lot can't be bought. The request names a
// listing and not a player, so the friendship is checked here, against the seller found in the
// row.
Response buy(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> id = id_of(find_key(body, "id"));
    if (!id) return invalid();
    return transaction(server, [&] {
        std::optional<ListingRow> l = listing(db, *id);
        if (!l) return Response::error(404, "no_listing");
        // Also makes sure that the buyer's and the seller's records loaded below belong to
        // different islands.
        if (l->seller == c.account_id) return Response::error(400, "self");
        if (link_of(db, c.account_id, l->seller) != Link::Friends) {
            return Response::error(403, "not_friends");
        }
        const int64_t now = server.now();
        std::optional<IslandRecord> mine = live_island(server, c.account_id);
        std::optional<IslandRecord> seller = live_island(server, l->seller);
        if (!mine || !seller) return server_error();
        if (mine->state.coins < l->price) return Response::error(409, Sim::ERR_NO_COINS);
        const Amounts goods{{l->item, l->count}};
        if (!Sim::can_fit(mine->state, server.defs(), goods, now)) {
            return Response::error(409, Sim::ERR_STORAGE_FULL);
        }
        mine->state.coins -= l->price;
        Sim::give(mine->state, l->item, l->count);
        seller->state.coins = sat_add(seller->state.coins, l->price);
        // Both islands and the deletion stand or fall together. Once the row is gone, a second
        // purchase of the same id gets "no_listing", so a lot is paid for and handed out once.
        if (!save(server, c.account_id, *mine) || !save(server, l->seller, *seller) ||
            !db.exec("DELETE FROM listings WHERE id = ?", {v(*id)})) {
            return server_error();
        }
        notify(server, l->seller,
               Json{{"t", "sold_to_friend"},
                    {"buyer", name_of(server, c.account_id)},
                    {"count", l->count},
                    {"item", l->item},
                    {"coins", l->price}});
        return Response::json(200, own_state(*mine));
    });
}

// ---------------------------------------------------------------------------------------
// Deals

Response invite(Server& server, Call& c) {
    // The caller offers to be the helper: the friend named in the body becomes the host of the new
    // deal. The caller is also recorded as the proposer, so only the host can answer.
    Db db(server);
    auto other = other_in_body(server, c, "friend");
    if (auto* r = std::get_if<Response>(&other)) return *r;
    const int64_t host = std::get<int64_t>(other);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> share = int_of(find_key(body, "share"));
    if (!share || std::find(SHARES.begin(), SHARES.end(), *share) == SHARES.end()) {
        return invalid();
    }
    if (link_of(db, c.account_id, host) != Link::Friends) {
        return Response::error(403, "not_friends");
    }
    // One deal per pair, whichever way round and whether pending or active; it has to end before
    // another can be offered.
    if (deal_between(db, c.account_id, host)) return Response::error(409, "deal_exists");
    std::optional<int64_t> id = add_deal(db, host, c.account_id, *share, "pending", c.account_id);
    if (!id) return server_error();
    deal_notice(server, host, c.account_id, "invite", *deal_by_id(db, *id));
    return Response::json(200, Json{{"deal", deal_json(server, *deal_by_id(db, *id))}});
}

// Answers a pending offer in one of three ways. Refusing deletes the deal, accepting with a
// different share makes a counter offer, and accepting with the same share or none makes the deal
// active.
Response respond(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> id = id_of(find_key(body, "deal"));
    const Json* accept = find_key(body, "accept");
    if (!id || !accept || !accept->is_boolean()) return invalid();
    std::optional<int64_t> share;
    // A null share counts as no share given, which accepts the one on offer.
    if (const Json* s = find_key(body, "share"); s && !s->is_null()) {
        share = int_of(s);
        if (!share || std::find(SHARES.begin(), SHARES.end(), *share) == SHARES.end()) {
            return invalid();
        }
    }
    std::optional<Deal> d = deal_by_id(db, *id);
    if (!d || (d->host != c.account_id && d->helper != c.account_id)) {
        return Response::error(404, "no_deal");
    }
    if (d->state != "pending") return Response::error(409, "no_deal");
    // The side that made the latest offer has to wait for the other, so nobody can accept their
    // own terms.
    if (d->proposed_by == c.account_id) return Response::error(409, "not_your_turn");
    const int64_t other = d->other(c.account_id);
    if (!accept->get<bool>()) {
        // The row goes away entirely, which leaves the pair free to make a new offer.
        db.exec("DELETE FROM deals WHERE id = ?", {v(d->id)});
        deal_notice(server, other, c.account_id, "decline", *d);
        return ok();
    }
    // If the helper offered 50 and the host accepts with 25, the row becomes 25, proposed by the
    // host, and stays pending. The change of proposer hands the turn to the helper.
    if (share && *share != d->share) {
        d->share = *share;
        d->proposed_by = c.account_id;
        db.exec("UPDATE deals SET share = ?, proposed_by = ? WHERE id = ?",
                {v(d->share), v(d->proposed_by), v(d->id)});
        deal_notice(server, other, c.account_id, "counter", *d);
    } else {
        d->state = "active";
        db.exec("UPDATE deals SET state = 'active' WHERE id = ?", {v(d->id)});
        deal_notice(server, other, c.account_id, "accept", *d);
    }
    return Response::json(200, Json{{"deal", deal_json(server, *d)}});
}

// Either side may end a deal at any stage, so this also withdraws an offer that nobody has
// answered yet.
Response end_deal(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    std::optional<int64_t> id = id_of(find_key(body, "deal"));
    if (!id) return invalid();
    std::optional<Deal> d = deal_by_id(db, *id);
    if (!d || (d->host != c.account_id && d->helper != c.account_id)) {
        return Response::error(404, "no_deal");
    }
    db.exec("DELETE FROM deals WHERE id = ?", {v(d->id)});
    deal_notice(server, d->other(c.account_id), c.account_id, "end", *d);
    return ok();
}

// ---------------------------------------------------------------------------------------
// Friends

Json friend_lists(Server& server, Db& db, int64_t me) {
    Json friends = Json::array(), incoming = Json::array(), outgoing = Json::array();
    // The order is that in which rows were added. Accepting a request replaces its row, so friends
    // are listed by when they became friends, not by when they asked.
    QSqlQuery q =
        db.run("SELECT a, b, status, trust FROM friends WHERE a = ? OR b = ? ORDER BY rowid",
               {v(me), v(me)});
    while (q.next()) {
        const int64_t a = q.value(0).toLongLong();
        const int64_t b = q.value(1).toLongLong();
        const int64_t other = a == me ? b : a;
        // For a pending entry the trust is the 0 it was inserted with, as only friend rows gain
        // any.
        Json entry{
            {"id", other}, {"name", name_of(server, other)}, {"trust", q.value(3).toLongLong()}};
        if (q.value(2).toString() == "friend") {
            friends.push_back(std::move(entry));
        } else {
            (a == me ? outgoing : incoming).push_back(std::move(entry));
        }
    }
    return Json{{"friends", std::move(friends)},
                {"incoming", std::move(incoming)},
                {"outgoing", std::move(outgoing)}};
}

Response request_friend(Server& server, Call& c) {
    Db db(server);
    const Json body = c.req.json_object().value_or(Json::object());
    const std::string* raw = text_of(body, "code");
    if (!raw) return invalid();
    std::string code;
    // Drops spaces and tabs and raises the letters a to z, so "ab 12c" is looked up as "AB12C".
    // Other bytes pass unchanged and then simply match no code.
    for (char ch : *raw) {
        if (ch == ' ' || ch == '\t') continue;
        code += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    }
    if (code.empty() || code.size() > MAX_CODE) return invalid();
    std::optional<int64_t> other =
        db.one("SELECT id FROM accounts WHERE friend_code = ?", {v(code)});
    if (other && *other == c.account_id) return Response::error(400, "self");
    // A block is never told to the blocked side.
    if (!other || blocked(db, c.account_id, *other)) return Response::error(404, "not_found");
    // Asking someone who has already asked you accepts their request, and asking twice reports
    // "pending" again without adding a second row.
    switch (link_of(db, c.account_id, *other)) {
        case Link::Friends:
            return Response::error(409, "already_friends");
        case Link::Incoming:
            if (!make_friends(db, c.account_id, *other)) return server_error();
            return Response::json(200, Json{{"status", "accepted"}});
        case Link::Outgoing:
            return Response::json(200, Json{{"status", "pending"}});
        case Link::None:
            break;
    }
    // The asker goes first, not the lower id: link_of reads the direction of a request from this
    // order.
    if (!db.exec("INSERT INTO friends (a, b, status, trust) VALUES (?, ?, 'pending', 0)",
                 {v(c.account_id), v(*other)})) {
        return server_error();
    }
    return Response::json(200, Json{{"status", "pending"}});
}

}  // namespace

void add_routes(Server& server) {
    // The handlers capture this pointer and run long after add_routes has returned, so they need
    // the server itself to outlive its routes.
    Server* s = &server;
    server.route("GET", "/v1/friends", Access::Player, [s](Call& c) {
        Db db(*s);
        return Response::json(200, friend_lists(*s, db, c.account_id));
    });
    server.route("POST", "/v1/friends/request", Access::Player,
                 [s](Call& c) { return request_friend(*s, c); });
    server.route("POST", "/v1/friends/accept", Access::Player, [s](Call& c) {
        auto other = other_in_body(*s, c, "id");
        if (auto* r = std::get_if<Response>(&other)) return *r;
        Db db(*s);
        // Only a request from the other side can be accepted; one's own outgoing request gives
        // "not_found".
        if (link_of(db, c.account_id, std::get<int64_t>(other)) != Link::Incoming) {
            return Response::error(404, "not_found");
        }
        return make_friends(db, c.account_id, std::get<int64_t>(other)) ? ok() : server_error();
    });
    server.route("POST", "/v1/friends/remove", Access::Player, [s](Call& c) {
        auto other = other_in_body(*s, c, "id");
        if (auto* r = std::get_if<Response>(&other)) return *r;
        Db db(*s);
        // Any link but None passes, so this route also withdraws a request sent or turns down one
        // received.
        if (link_of(db, c.account_id, std::get<int64_t>(other)) == Link::None) {
            return Response::error(404, "not_friends");
        }
        unlink(db, c.account_id, std::get<int64_t>(other));
        return ok();
    });
    server.route("POST", "/v1/block", Access::Player, [s](Call& c) {
        auto other = other_in_body(*s, c, "id");
        if (auto* r = std::get_if<Response>(&other)) return *r;
        Db db(*s);
        // Friendship, requests and deals go before the block is written, because a block on its
        // own only stops new friendships.
        unlink(db, c.account_id, std::get<int64_t>(other));
        // Blocking the same player again hits the existing row and still answers ok.
        if (!db.exec("INSERT OR IGNORE INTO blocks (account_id, blocked_id) VALUES (?, ?)",
                     {v(c.account_id), v(std::get<int64_t>(other))})) {
            return server_error();
        }
        return ok();
    });
    server.route("POST", "/v1/report", Access::Player, [s](Call& c) {
        auto other = other_in_body(*s, c, "target");
        if (auto* r = std::get_if<Response>(&other)) return *r;
        // other_in_body has already found an id in this body, so it is known to be a JSON object
        // and can be read without a fallback.
        const Json body = *c.req.json_object();
        const std::string* reason = text_of(body, "reason");
        const std::string* context = text_of(body, "context");
        // The context may be left out, but a key that is present must hold a string of at most
        // MAX_CONTEXT bytes; a null is refused.
        if (!reason || !one_of(REASONS, *reason) || (find_key(body, "context") && !context) ||
            (context && context->size() > MAX_CONTEXT)) {
            return invalid();
        }
        Db db(*s);
        if (!db.exec("INSERT INTO reports (account_id, target, reason, context, at)"
                     " VALUES (?, ?, ?, ?, ?)",
                     {v(c.account_id), v(std::get<int64_t>(other)), v(*reason),
                      v(context ? *context : std::string()), v(s->now())})) {
            return server_error();
        }
        return ok();
    });

    server.route("GET", "/v1/help/deals", Access::Player, [s](Call& c) {
        Db db(*s);
        Json deals = Json::array();
        for (const Deal& d : read_deals(db.run(
                 (std::string(DEAL_COLUMNS) + "WHERE host_id = ? OR helper_id = ? ORDER BY id")
                     .c_str(),
                 {v(c.account_id), v(c.account_id)}))) {
            deals.push_back(deal_json(*s, d));
        }
        return Response::json(200, Json{{"deals", std::move(deals)}});
    });
    server.route("POST", "/v1/help/invite", Access::Player, [s](Call& c) { return invite(*s, c); });
    server.route("POST", "/v1/help/respond", Access::Player,
                 [s](Call& c) { return respond(*s, c); });
    server.route("POST", "/v1/help/end", Access::Player, [s](Call& c) { return end_deal(*s, c); });

    server.route("GET", "/v1/market/{id}", Access::Player, [s](Call& c) {
        Db db(*s);
        // Players may look at their own stall through the same route, hence `self_ok`.
        auto owner = friend_in_path(*s, db, c, true);
        if (auto* r = std::get_if<Response>(&owner)) return *r;
        return Response::json(200, Json{{"listings", listings_of(db, std::get<int64_t>(owner))}});
    });
    server.route("POST", "/v1/market/list", Access::Player,
                 [s](Call& c) { return list_goods(*s, c); });
    server.route("POST", "/v1/market/cancel", Access::Player,
                 [s](Call& c) { return cancel_listing(*s, c); });
    server.route("POST", "/v1/market/buy", Access::Player, [s](Call& c) { return buy(*s, c); });

    server.route("GET", "/v1/guestbook", Access::Player, [s](Call& c) {
        Db db(*s);
        return Response::json(200, Json{{"guestbook", guestbook_of(db, c.account_id)}});
    });
    server.route("GET", "/v1/visit/{id}", Access::Player, [s](Call& c) {
        Db db(*s);
        auto host = friend_in_path(*s, db, c, false);
        if (auto* r = std::get_if<Response>(&host)) return *r;
        const int64_t id = std::get<int64_t>(host);
        // As a help or a work sees it: after the world tick.
        std::optional<IslandRecord> island = live_island(*s, id);
        if (!island) return server_error();
        // The neighbour's island is written only when tending changed it, and the answer then
        // carries the raised version. For other hosts the ticked state is shown but not stored.
        if (id == neighbour_id(*s) && tend_neighbour(island->state, s->now()) &&
            !save(*s, id, *island)) {
            return server_error();
        }
        return Response::json(200, Json{{"host", person(*s, id)},
                                        {"helps_left", helps_left(*s, c.account_id, id)},
                                        {"state", island->state.to_dict()},
                                        {"version", island->version},
                                        {"listings", listings_of(db, id)},
                                        {"guestbook", guestbook_of(db, id)}});
    });
    server.route("POST", "/v1/visit/{id}/guestbook", Access::Player, [s](Call& c) {
        Db db(*s);
        auto host = friend_in_path(*s, db, c, false);
        if (auto* r = std::get_if<Response>(&host)) return *r;
        const Json body = c.req.json_object().value_or(Json::object());
        const std::string* phrase = text_of(body, "phrase");
        if (!phrase || !one_of(PHRASES, *phrase)) return Response::error(400, "unknown_phrase");
        // The caller's id goes along as the signer, which is what makes a second signature on the
        // same day replace the first.
        if (!sign(db, std::get<int64_t>(host), c.account_id, name_of(*s, c.account_id), *phrase,
                  s->now())) {
            return server_error();
        }
        return ok();
    });
    server.route("POST", "/v1/visit/{id}/help", Access::Player,
                 [s](Call& c) { return help(*s, c); });
    server.route("POST", "/v1/visit/{id}/work", Access::Player,
                 [s](Call& c) { return work(*s, c); });
}

// Makes two accounts friends without a request. It refuses an account paired with itself, unknown
// accounts and a pair with a block in either direction.
bool befriend(Server& server, int64_t a, int64_t b) {
    Db db(server);
    if (a == b || !server.store().account(a) || !server.store().account(b) || blocked(db, a, b)) {
        return false;
    }
    // The link is tested first because make_friends starts a new row; calling it for existing
    // friends would set their trust back to 0.
    return link_of(db, a, b) == Link::Friends || make_friends(db, a, b);
}

bool are_friends(Server& server, int64_t a, int64_t b) {
    Db db(server);
    return a != b && link_of(db, a, b) == Link::Friends;
}

// The total never drops below zero: a trust of 2 changed by -5 ends at 0. Pairs that are not
// friends are left untouched.
void change_trust(Server& server, int64_t a, int64_t b, int64_t delta) {
    Db db(server);
    db.exec(
        "UPDATE friends SET trust = MAX(0, trust + ?) WHERE a = ? AND b = ? AND status = 'friend'",
        {v(delta), v(std::min(a, b)), v(std::max(a, b))});
}

// Gives an account its neighbour: the friendship, an active deal with him as the host at a share
// of 50, and his greeting in the guestbook. He is created here if he doesn't exist yet.
void welcome(Server& server, int64_t account) {
    std::optional<int64_t> neighbour = seed_neighbour(server);
    if (!neighbour || *neighbour == account) return;
    Db db(server);
    // Once per account: a player who removed the neighbour keeps him removed.
    if (db.one("SELECT 1 FROM neighbour_welcomes WHERE account_id = ?", {v(account)})) return;
    // Recorded before anything else is set up, so a later login doesn't try again, whatever the
    // steps below come to.
    if (!db.exec("INSERT INTO neighbour_welcomes (account_id) VALUES (?)", {v(account)})) return;
    if (link_of(db, account, *neighbour) == Link::Friends) return;
    if (!befriend(server, account, *neighbour)) return;
    if (!deal_between(db, account, *neighbour)) {
        add_deal(db, *neighbour, account, 50, "active", account);
    }
    sign(db, account, *neighbour, NEIGHBOUR_NAME, "gb.hello", server.now());
}

namespace {

// Builds `def` on the first free unlocked cell the rules accept, finished at once.
Building* place(IslandState& s, const Defs& defs, const std::string& def, int64_t now) {
    for (int y = 0; y < s.size.h; ++y) {
        for (int x = 0; x < s.size.w; ++x) {
            if (!s.is_unlocked(x, y)) continue;
            // Read before the build, because the new building is looked up by this number
            // afterwards.
            const int64_t uid = s.next_uid;
            // Goes through the ordinary build rules, so level and cost apply as well as the cell.
            // This is why seed_neighbour raises the level and hands out coins and materials first.
            if (!Sim::apply(s, defs, Json{{"t", "build"}, {"def", def}, {"x", x}, {"y", y}}, now)
                     .ok) {
                continue;
            }
            Building* b = s.building(uid);
            // Ends the construction time. tend_neighbour passes over plots that aren't finished,
            // so without this the new plot would get neither crop nor damage.
            if (b) b->ready_at = now;
            return b;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<int64_t> seed_neighbour(Server& server) {
    Store& store = server.store();
    const std::string device_hash = neighbour_device_hash();
    // Once the account exists nothing is seeded again, so the call can be repeated and leaves his
    // island and stall as they are.
    if (std::optional<Account> a = store.account_by_device(device_hash)) return a->id;
    const int64_t now = server.now();
    std::optional<Account> a = store.create_account(device_hash, NEIGHBOUR_NAME, now);
    if (!a) return std::nullopt;
    std::optional<IslandRecord> rec = live_island(server, a->id);
    if (!rec) return std::nullopt;
    IslandState& s = rec->state;
    const Defs& defs = server.defs();
    // Enough to build a stall and a plot; whatever is left stays for the neighbour.
    s.level = std::max<int64_t>(s.level, 3);
    s.coins = sat_add(s.coins, 500);
    for (const char* def : {"market_stall", "farm_plot"}) {
        if (const BuildingRow* row = defs.building(def)) {
            for (const auto& [id, n] : row->cost)
                if (id != "coins") Sim::give(s, id, n);
        }
    }
    place(s, defs, "market_stall", now);
    place(s, defs, "farm_plot", now);
    // Comes after the plot is placed: it plants the first crop and damages the plot, so the first
    // visitor finds something to water and to repair.
    tend_neighbour(s, now);
    Db db(server);
    // Three wheat for 9 coins in all. They are not taken from his storage; the listing simply
    // exists.
    if (!save(server, a->id, *rec) || !add_listing(db, a->id, "wheat", 3, 9, now) ||
        !sign(db, a->id, 0, NEIGHBOUR_SIGNER, "gb.nice_island", now - 600)) {
        return std::nullopt;
    }
    return a->id;
}

void add_control_routes(Server& server) {
    Server* s = &server;
    // Reads an id from the body and keeps it only if that account exists, so a test can't seed
    // rows for players who aren't there.
    auto account = [s](const Json& body, std::string_view key) -> std::optional<int64_t> {
        std::optional<int64_t> id = id_of(find_key(body, key));
        return id && s->store().account(*id) ? id : std::nullopt;
    };
    server.route(
        "POST", std::string(control::SOCIAL_NEIGHBOUR), Access::Control, [s, account](Call& c) {
            const Json body = c.req.json_object().value_or(Json::object());
            std::optional<int64_t> id = seed_neighbour(*s);
            if (!id) return server_error();
            // Optional: without the key the call only seeds the neighbour and reports who he is.
            if (find_key(body, "friend_of")) {
                std::optional<int64_t> other = account(body, "friend_of");
                if (!other || !befriend(*s, *id, *other)) return invalid();
            }
            std::optional<Account> a = s->store().account(*id);
            return Response::json(
                200, Json{{"id", *id}, {"name", a->name}, {"friend_code", a->friend_code}});
        });
    server.route("POST", std::string(control::SOCIAL_FRIENDS), Access::Control,
                 [s, account](Call& c) {
                     const Json body = c.req.json_object().value_or(Json::object());
                     std::optional<int64_t> a = account(body, "a");
                     std::optional<int64_t> b = account(body, "b");
                     const Json* pending = find_key(body, "pending");
                     if (!a || !b || *a == *b || (pending && !pending->is_boolean())) {
                         return invalid();
                     }
                     Db db(*s);
                     if (pending && pending->get<bool>()) {
                         // A pending request replaces whatever link the two had, friendship and
                         // deals included. `a` is then the one who asked and `b` the one who can
                         // accept.
                         unlink(db, *a, *b);
                         return db.exec(
                                    "INSERT INTO friends (a, b, status, trust)"
                                    " VALUES (?, ?, 'pending', 0)",
                                    {v(*a), v(*b)})
                                    ? ok()
                                    : server_error();
                     }
                     return befriend(*s, *a, *b) ? ok() : invalid();
                 });
    server.route("POST", std::string(control::SOCIAL_DEAL), Access::Control, [s, account](Call& c) {
        const Json body = c.req.json_object().value_or(Json::object());
        std::optional<int64_t> host = account(body, "host");
        std::optional<int64_t> helper = account(body, "helper");
        std::optional<int64_t> share = int_of(find_key(body, "share"));
        const std::string* state = text_of(body, "state");
        // Any whole share from 0 to 100 will do here, so a test can reach splits that the players'
        // own routes don't offer.
        if (!host || !helper || *host == *helper || !share || *share < 0 || *share > 100 ||
            (state && *state != "pending" && *state != "active")) {
            return invalid();
        }
        // Without a proposer the helper is taken, as in a real invite, which leaves the answer to
        // the host.
        const int64_t by = id_of(find_key(body, "proposed_by")).value_or(*helper);
        Db db(*s);
        // Clears the pair's earlier deals in either direction first, so the seeded one is the only
        // one deal_between can find.
        drop_deals(db, *host, *helper);
        std::optional<int64_t> id =
            add_deal(db, *host, *helper, *share, state ? *state : "active", by);
        return id ? Response::json(200, Json{{"id", *id}}) : server_error();
    });
    server.route(
        "POST", std::string(control::SOCIAL_LISTING), Access::Control, [s, account](Call& c) {
            const Json body = c.req.json_object().value_or(Json::object());
            std::optional<int64_t> owner = account(body, "account_id");
            const std::string* item = text_of(body, "item");
            std::optional<int64_t> count = int_of(find_key(body, "count"));
            std::optional<int64_t> price = int_of(find_key(body, "price"));
            // Looser than list_goods: a price of 0, items with no sell price and counts above the
            // stall's limit are accepted, and no goods leave the owner's storage.
            if (!owner || !item || !s->defs().items.contains(*item) || !count || *count < 1 ||
                !price || *price < 0) {
                return invalid();
            }
            Db db(*s);
            std::optional<int64_t> id = add_listing(db, *owner, *item, *count, *price, s->now());
            return id ? Response::json(200, Json{{"id", *id}}) : server_error();
        });
    server.route("POST", std::string(control::SOCIAL_GUESTBOOK), Access::Control,
                 [s, account](Call& c) {
                     const Json body = c.req.json_object().value_or(Json::object());
                     std::optional<int64_t> host = account(body, "host");
                     const std::string* name = text_of(body, "name");
                     const std::string* phrase = text_of(body, "phrase");
                     if (!host || !name || name->size() > 64 || !phrase) return invalid();
                     // A test can seed any name, but only the greetings the game shows.
                     if (!one_of(PHRASES, *phrase)) return Response::error(400, "unknown_phrase");
                     // A test may date the entry itself; an old date can fall straight out of a
                     // book that is already full.
                     const int64_t at = int_of(find_key(body, "at")).value_or(s->now());
                     Db db(*s);
                     // Signed as 0, so several seeded entries can share one day.
                     return sign(db, *host, 0, *name, *phrase, at) ? ok() : server_error();
                 });
}

}  // namespace tavu::devserver::social
