#pragma once
// The local development game server: the game's HTTP contract, the WebSocket channel and the
// test-control API, over the same island rules and game data as the game itself.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QString>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"
#include "devserver/http.hpp"
#include "devserver/lobby.hpp"
#include "devserver/store.hpp"
#include "devserver/ws.hpp"

namespace tavu::devserver {

struct Options {
    uint16_t port = 7070;
    std::string db = ":memory:";
    std::string data;
    std::string manifest;  // a JSON file, or "" for the built-in manifest
    bool control = false;
    ConnectionLimits limits;
    int ws_idle_ms = WS_IDLE_MS;  // a welcomed WebSocket that sends nothing this long is closed
    LobbyOptions lobby;
    std::string portal_secret;  // "" lets portal-derived device ids log in unchecked
    bool seed_friend = false;   // a seeded neighbour befriends every player who logs in
};

// Who may call a route: anyone, a player with a valid bearer token, or a test through the
// control API.
enum class Access { Open, Player, Control };

struct Call {
    const Request& req;
    int64_t account_id = 0;
    std::map<std::string, std::string> params;  // from "{name}" segments of the route
    bool answer_withheld = false;               // the answer will never be sent
};

using Route = std::function<Response(Call&)>;

struct IslandRecord {
    IslandState state;
    int64_t version = 0;
};

class Server {
  public:
    static constexpr size_t MAX_OPS = 50;
    static constexpr size_t MAX_OP_ID = 64;
    static constexpr size_t MAX_LOG = 5000;
    // The request log keeps at most this much of one body, and of all its bodies together.
    static constexpr size_t MAX_LOG_BODY = 64 * 1024;
    static constexpr size_t MAX_LOG_BYTES = 4 * 1024 * 1024;
    // Logins that make new accounts, from one peer (this machine's loopback addresses are
    // one): a burst of this many, refilled at this many a minute.
    static constexpr double LOGIN_BURST = 120;
    static constexpr double LOGINS_PER_MINUTE = 120;
    // Logins of one known device's account, which a flood of new accounts must not hold up.
    static constexpr double ACCOUNT_LOGIN_BURST = 60;
    static constexpr double ACCOUNT_LOGINS_PER_MINUTE = 60;
    static constexpr int64_t TOKEN_SECONDS = 30 * 86400;
    static constexpr int TOKENS_PER_ACCOUNT = 5;
    static constexpr int64_t FREE_TICKETS_PER_DAY = 1;  // free expedition runs a day

    explicit Server(Options options);
    ~Server();

    // Loads the game data, opens the database and listens; false with a reason that carries
    // no secrets.
    bool start(std::string* why);
    uint16_t port() const { return http_->port(); }

    // For the route files.
    int64_t now() const;
    // Stopped through the control API: whatever keeps time for a test stops with it.
    bool clock_frozen() const { return frozen_at_.has_value(); }
    const Defs& defs() const { return *defs_; }
    Store& store() { return store_; }
    WsHub& ws() { return *ws_; }
    void route(const std::string& method, const std::string& pattern, Access access, Route fn);

    // The account's island, generated and stored on first use.
    std::optional<IslandRecord> load_island(int64_t account_id);
    bool save_island(int64_t account_id, const IslandState& s, int64_t version);
    // {"state", "version", "now", "notices"?}; the queued notices leave the queue only when
    // the answer will really be sent.
    Json island_answer(const Call& call, const IslandState& s, int64_t version);
    // The same answer as text for a read that changes nothing: the island's form is made
    // once per stored text, not on every read.
    std::optional<std::string> island_read_answer(const Call& call);

  private:
    struct RouteEntry {
        std::string method;
        std::vector<std::string> segments;
        Access access;
        Route fn;
    };
    struct Fault {
        int64_t id = 0;
        std::string path;
        bool prefix = false;
        std::string method;
        std::string mode;
        int64_t left = 1;
        int status = 503;
        std::string body;
        std::string content_type;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct LogEntry {
        int64_t seq = 0;
        int64_t at = 0;
        std::string method, path, query, fault, body;
        int status = 0;
        bool bearer = false;
        int64_t account_id = 0;
    };

    void add_game_routes();
    void add_control_routes();

    Response dispatch(const Request& req);
    Response dispatch_game(const Request& req);
    Response dispatch_routes(const Request& req, bool withheld);
    bool upgrade(const Request& req);
    void observe(const Request& req, const Response& resp);
    Fault* match_fault(const Request& req);
    std::optional<Response> refuse_control(const Request& req) const;
    bool login_allowed(const Request& req);
    int64_t bearer_account(const Request& req);
    // The account a request speaks for: its valid token, or the login of a known device.
    int64_t identify(const Request& req);
    // The account of a login body's device, none when it is new or the body is not a login.
    std::optional<int64_t> login_account(const Request& req);
    void reset();
    std::optional<Json> take_notices(const Call& call);

    Options options_;
    std::shared_ptr<const Defs> defs_;
    Store store_;
    std::unique_ptr<WsHub> ws_;
    std::unique_ptr<Lobby> lobby_;
    std::unique_ptr<HttpServer> http_;
    std::vector<RouteEntry> routes_;

    int64_t clock_offset_ = 0;
    std::optional<int64_t> frozen_at_;
    std::vector<Fault> faults_;
    int64_t next_fault_id_ = 1;
    std::deque<LogEntry> log_;
    size_t log_bytes_ = 0;
    int64_t next_seq_ = 1;
    struct Bucket {
        double tokens = 0;
        int64_t at_ms = 0;
    };
    std::map<QString, Bucket> logins_;  // by peer, or "account:" and the account id
    QElapsedTimer since_start_;
    Json manifest_ = Json::object();
    Json start_manifest_ = Json::object();
    int protocol_ = PROTOCOL_VERSION;
    // Per account: the stored text last read and the form it reads back as. Keyed by the
    // stored text itself, so a write by any path (or a rolled back one) is never missed.
    struct ReadForm {
        std::string stored;
        std::string form;
    };
    std::map<int64_t, ReadForm> read_forms_;
    static constexpr size_t MAX_READ_FORMS = 4096;
};

}  // namespace tavu::devserver
