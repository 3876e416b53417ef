#pragma once
// Runs the real tavu-devserver for a test: a child process on an ephemeral loopback port,
// blocking HTTP calls (no event loop needed), the test-control API, and a WebSocket client.
//
// Tokens and device ids are credentials even in tests: compare them with EXPECT_TRUE(a == b)
// rather than EXPECT_EQ, so a failure never prints one, and never print the request log.
//
// DevServer needs no QCoreApplication for HTTP; WsClient does (it runs a local event loop).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

class QProcess;
class QWebSocket;

namespace tavu::devtest {

struct HttpReply {
    int status = 0;                              // 0 when no complete answer arrived
    bool timed_out = false;                      // nothing complete within the timeout
    bool closed = false;                         // the server closed or reset the connection first
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    Json json;  // the body parsed, null when it is not JSON

    // The answer's "err" field, "" when there is none.
    std::string err() const;
};

struct Fault {
    std::string path;
    std::string mode = "status";  // "status", "drop", "truncate", "hang", "applied_hang"
    std::string method;           // "" for any
    int count = 1;                // -1: until cleared
    int status = 503;
    std::optional<Json> body;  // a JSON value; a string is sent verbatim
    std::string content_type;
    std::map<std::string, std::string> headers;
};

struct Login {
    bool ok = false;
    std::string token;
    int64_t account_id = 0;
    Json account;
};

class DevServer {
  public:
    struct Config {
        bool control = true;
        std::string db = ":memory:";
        std::vector<std::string> args;  // more options
        bool capture_stderr = false;    // keep it for output() instead of passing it on
        int max_open_files = 0;         // the server's file limit; 0 keeps the test's own
        std::string executable{};       // another build of the server; "" for this one
    };

    DevServer();
    explicit DevServer(Config config);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // The path of the built server.
    static std::string executable();

    bool ok() const { return port_ != 0; }
    int64_t pid() const;  // of the server process, 0 when none runs
    uint16_t port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:PORT"
    std::string ws_url() const;    // "ws://127.0.0.1:PORT/ws"

    // Ends the process (idempotent); output() then holds everything it printed.
    void stop();
    std::string output() const { return output_; }

    HttpReply request(std::string_view method, std::string_view path, const Json* body = nullptr,
                      std::string_view token = {}, int timeout_ms = 5000) const;
    HttpReply get(std::string_view path, std::string_view token = {}, int timeout_ms = 5000) const;
    HttpReply post(std::string_view path, const Json& body, std::string_view token = {},
                   int timeout_ms = 5000) const;
    // Sends bytes as they are and reads one answer.
    HttpReply raw(std::string_view bytes, int timeout_ms = 5000) const;

    Login login(const std::string& device_id, const std::string& name = "") const;

    // The control API (control_api.hpp); each answers its JSON, or null when refused.
    Json control(std::string_view method, std::string_view path, const Json* body = nullptr) const;
    bool reset() const;
    bool set_clock(int64_t now, bool frozen = true) const;
    bool set_clock_offset(int64_t seconds) const;
    int64_t server_now() const;
    int64_t fail(const Fault& f) const;  // the fault's id, 0 when refused
    bool clear_faults() const;
    int revoke_account(int64_t account_id) const;
    int revoke_token(const std::string& token) const;
    bool queue_notice(int64_t account_id, const Json& notice) const;
    Json request_log(std::string_view path = {}) const;  // the "requests" array
    Json telemetry() const;                              // the "events" array
    bool set_manifest(const Json& manifest) const;
    bool set_protocol(int protocol) const;
    Json island(int64_t account_id) const;                            // {"state", "version"}
    int64_t set_island(int64_t account_id, const Json& state) const;  // the new version
    bool add_run(const std::string& size, int64_t score, const std::vector<int64_t>& players,
                 int64_t islands = 1, std::optional<int64_t> at = std::nullopt) const;

    // Social seeding. The neighbour (see tavu-devserver --help) answers {"id", "name",
    // "friend_code"}, befriended with `friend_of` when it is above 0.
    Json seed_neighbour(int64_t friend_of = 0) const;
    bool befriend(int64_t a, int64_t b) const;
    bool request_friend(int64_t from, int64_t to) const;  // leaves the request pending
    // A help deal in which `helper` works `host`'s nodes; its id, 0 when refused.
    int64_t add_deal(int64_t host, int64_t helper, int64_t share,
                     const std::string& state = "active", int64_t proposed_by = 0) const;
    // A stall listing; the goods are not taken from the island. Its id, 0 when refused.
    int64_t add_listing(int64_t account_id, const std::string& item, int64_t count,
                        int64_t price) const;
    // A guestbook entry under any name and phrase key (unknown keys too).
    bool sign_guestbook(int64_t host, const std::string& name, const std::string& phrase,
                        std::optional<int64_t> at = std::nullopt) const;

  private:
    Config config_;
    std::unique_ptr<QProcess> process_;
    uint16_t port_ = 0;
    std::string output_;
};

// A WebSocket client that waits on a local event loop.
class WsClient {
  public:
    WsClient();
    ~WsClient();

    bool open(const std::string& url, int timeout_ms = 5000);
    void send(const Json& frame);
    void send_text(const std::string& text);
    // The next frame received, nullopt when none arrives in time or the socket closed.
    std::optional<Json> next(int timeout_ms = 5000);
    // True once the server has closed the connection.
    bool wait_closed(int timeout_ms = 5000);
    bool is_open() const;

  private:
    std::unique_ptr<QWebSocket> socket_;
    std::vector<std::string> inbox_;
    bool closed_ = false;
};

// Frames paced like the game's own, so that the answers and the server's clock keep up:
// `frame` runs every 5 ms until `done` holds, false after `seconds`.
inline bool live_until(const std::function<void()>& frame, const std::function<bool()>& done,
                       double seconds = 20.0) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (static_cast<double>(t.elapsed()) > seconds * 1000) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        frame();
    }
    return true;
}

}  // namespace tavu::devtest
