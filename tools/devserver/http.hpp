#pragma once
// A small HTTP/1.1 server on QTcpServer. Written by hand rather than on Qt HttpServer so that
// the test faults (a dropped connection, an answer that never comes) and the size limits are
// exact, and so that a WebSocket upgrade on /ws can be handed to QWebSocketServer on the same
// port before a byte of it is consumed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "core/json.hpp"

class QTcpSocket;

namespace tavu::devserver {

inline constexpr size_t MAX_BODY = 1 << 20;
inline constexpr size_t MAX_HEAD = 16 * 1024;
inline constexpr int MAX_JSON_DEPTH = 32;

// What one machine and one account may hold of the server. A request must arrive whole within
// `request_ms` of its first byte (of the connection, for the first one), and a kept-alive
// connection may idle for `idle_ms`. A connection belongs to its machine until a request on it
// names an account (a valid token, or the login of a known device), and to that account from
// then on. Past `per_peer` connections of one machine a new one is on probation: it gets
// `probation_ms` to send a request that names an account, else it is answered 503 and closed.
// Past `per_account` connections of one account (WebSockets included) a new one closes that
// account's oldest. Past `total` sockets in all a new one is answered 503 at once. A
// connection whose answers pile up unsent (`max_unsent` bytes or `max_in_flight` answers) is
// not read further until the peer takes them.
struct ConnectionLimits {
    int request_ms = 10 * 1000;
    int idle_ms = 60 * 1000;
    int per_peer = 128;
    int per_account = 16;
    int total = 4096;
    int probation_ms = 1000;
    qint64 max_unsent = 64 * 1024;
    int max_in_flight = 8;
};

// The peer a connection counts against: every loopback address of this machine is one.
QString peer_key(const QHostAddress& address);

// Raises the process's open-file limit as far as it may go and answers how many sockets fit
// inside it beside the server's own files, at most `wanted`.
int sockets_within_file_limit(int wanted);

// Parses JSON that came from outside; nullopt for invalid text or for nesting deeper than
// MAX_JSON_DEPTH, which writing the value back out (recursively) could not survive.
std::optional<Json> parse_input(std::string_view text);

struct Request {
    std::string method;
    std::string path;                            // without the query
    std::string query;                           // raw, without "?"
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    QHostAddress peer;
    // The account of the bearer token, once looked up (0: none or not valid).
    mutable std::optional<int64_t> bearer;

    std::string header(std::string_view name) const;
    // A query parameter, percent-decoded; "" when absent.
    std::string param(std::string_view name) const;
    bool is_websocket_upgrade() const;
    // The body as a JSON object; nullopt for anything else.
    std::optional<Json> json_object() const;
};

struct Response {
    // Drop closes without a byte; Truncate sends the head and part of the body, then closes.
    enum class Kind { Answer, Drop, Truncate, Hang };

    Kind kind = Kind::Answer;
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // For the request log: the injected fault that shaped this answer, and the caller.
    std::string fault;
    int64_t account_id = 0;

    static Response json(int status, const Json& body);
    static Response error(int status, std::string_view code);
    static Response drop();
    static Response truncate();
    static Response hang();
};

class HttpServer {
  public:
    using Handler = std::function<Response(const Request&)>;
    // Answers true when the upgrade request is to be handed over to `Takeover`; false to
    // answer it through the handler.
    using Upgrader = std::function<bool(const Request&)>;
    using Takeover = std::function<void(QTcpSocket*)>;
    // Called once per finished request with what was sent (status 0: nothing was sent).
    using Observer = std::function<void(const Request&, const Response&)>;
    // The account a request speaks for, 0 for none. A WebSocket upgrade is asked before its
    // body, any other request once it is whole.
    using Identify = std::function<int64_t(const Request&)>;

    HttpServer(Handler handler, Upgrader upgrader, Takeover takeover, Observer observer,
               ConnectionLimits limits = {});
    ~HttpServer();

    bool listen(const QHostAddress& address, uint16_t port);
    uint16_t port() const;
    void set_identify(Identify identify) { identify_ = std::move(identify); }
    // Ends the connections that were left without an answer.
    void abort_hung();
    // Open sockets, WebSockets included: in all, of one peer not tied to an account, and of
    // one account.
    int open_sockets() const { return static_cast<int>(slots_.size()); }
    int peer_sockets(const QString& peer) const;
    int account_sockets(int64_t account) const;

  private:
    class Connection;
    // One open socket: an HTTP connection, or a socket handed over to the WebSocket side.
    struct Slot {
        QString peer;
        int64_t account = 0;
        Connection* connection = nullptr;
        QTcpSocket* upgraded = nullptr;
    };

    void accept();
    void forget(Connection* c);
    uint64_t open_slot(const QString& peer);
    void close_slot(uint64_t id);
    // Ties a socket to an account, closing the account's oldest past its limit.
    void tie(uint64_t id, int64_t account);
    void hand_over(uint64_t id, QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    Upgrader upgrader_;
    Takeover takeover_;
    Observer observer_;
    Identify identify_;
    ConnectionLimits limits_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    std::map<uint64_t, Slot> slots_;  // by age: a lower id opened earlier
    uint64_t next_slot_ = 1;
    std::map<QString, int> per_peer_;  // open sockets of each peer not tied to an account
    std::map<int64_t, std::set<uint64_t>> per_account_;
};

}  // namespace tavu::devserver
