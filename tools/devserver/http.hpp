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

// What one peer may hold of the server: a request must arrive whole within `request_ms` of
// its first byte (of the connection, for the first one), a kept-alive connection may idle for
// `idle_ms`, and past `per_peer` open connections a new one is answered 503 and closed.
struct ConnectionLimits {
    int request_ms = 10 * 1000;
    int idle_ms = 60 * 1000;
    int per_peer = 128;
};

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

    HttpServer(Handler handler, Upgrader upgrader, Takeover takeover, Observer observer,
               ConnectionLimits limits = {});
    ~HttpServer();

    bool listen(const QHostAddress& address, uint16_t port);
    uint16_t port() const;
    // Ends the connections that were left without an answer.
    void abort_hung();

  private:
    class Connection;

    void accept();
    void forget(Connection* c);

    QTcpServer server_;
    Handler handler_;
    Upgrader upgrader_;
    Takeover takeover_;
    Observer observer_;
    ConnectionLimits limits_;
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections_;
    std::map<QString, int> per_peer_;  // open connections by peer address
};

}  // namespace tavu::devserver
