#pragma once
// A stand-in game server for tests that need an exact message sequence the development server
// would not produce. It listens on 127.0.0.1 (an ephemeral port), answers POST
// /v1/auth/device with a fixed token and account, takes WebSocket connections on /ws and plays
// a script of steps while the test's event loop runs: wait for a frame of a type, send a
// frame, close the connection, idle for a while. It keeps the raw text of every frame it
// received; `describe` gives them with the hello's token redacted, for failure messages.

#include <QPointer>
#include <QTcpServer>
#include <QWebSocketServer>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/json.hpp"

class QTcpSocket;
class QWebSocket;
class QTimer;

namespace tavu::devtest {

class ScriptedPeer {
  public:
    struct Options {
        bool refuse_ws = false;  // answer /ws with 404 instead of an upgrade
        std::string token = "peer-token-0123456789abcdef";
        int64_t account_id = 7;
    };

    ScriptedPeer();
    explicit ScriptedPeer(Options options);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return server_.isListening(); }
    uint16_t port() const { return server_.serverPort(); }
    std::string base_url() const;
    const Options& options() const { return options_; }

    // Steps play in order, each once the one before is done. A send or close waits for a
    // connection; expect passes frames of other types by.
    ScriptedPeer& expect(std::string type);
    ScriptedPeer& send(std::string type, Json d = Json::object());
    ScriptedPeer& send_text(std::string text);
    ScriptedPeer& close();
    ScriptedPeer& idle(int ms);
    bool done() const { return steps_.empty(); }

    // The raw text of every frame received, over every connection, in order.
    const std::vector<std::string>& frames() const { return frames_; }
    std::vector<std::string> types() const;
    std::string describe() const;
    int logins() const { return logins_; }
    // From now on logins are refused with this error ("" logs them in again); refused ones
    // count as logins too.
    ScriptedPeer& refuse_logins(std::string err) {
        login_refusal_ = std::move(err);
        return *this;
    }
    // Telemetry events posted to it, in order.
    const std::vector<Json>& telemetry() const { return telemetry_; }
    int connections() const { return connections_; }

    // Canned HTTP answers for the game's other calls. Rules are tried in the order added; a rule
    // answers `times` requests (-1: every one) and is then used up, so a sequence (refused once,
    // then answered) is two rules. `path` is matched whole, query included. `delay_ms` holds the
    // answer back, to let a later request overtake it. Unmatched calls get 404 "not_found".
    ScriptedPeer& on(std::string method, std::string path, Json reply, int status = 200,
                     int times = -1, int delay_ms = 0);
    struct HttpCall {
        std::string method, path;
        Json body;                // null without a JSON body
        bool authorized = false;  // carried the peer's own bearer token
    };
    // Every call a rule answered or that went unmatched, in arrival order (logins excepted).
    const std::vector<HttpCall>& calls() const { return calls_; }
    // The calls made to one path, any method.
    std::vector<HttpCall> calls_to(const std::string& path) const;

  private:
    struct Rule {
        std::string method, path;
        Json reply;
        int status = 200, times = -1, delay_ms = 0;
    };
    struct Step {
        enum Kind { Expect, Send, Close, Idle } kind;
        std::string text;  // the type to expect, or the frame to send
        int ms = 0;
        bool started = false;
    };

    ScriptedPeer& add(Step step);
    void advance();
    void on_http(QTcpSocket* socket);
    void on_ws();

    Options options_;
    QTcpServer server_;
    QWebSocketServer ws_server_;
    QWebSocket* current_ = nullptr;
    std::vector<QPointer<QWebSocket>> sockets_;
    std::deque<Step> steps_;
    std::vector<std::string> frames_;
    std::vector<Json> telemetry_;
    size_t seen_ = 0;  // frames already passed by an expect
    QTimer* idle_timer_ = nullptr;
    bool advancing_ = false;
    int logins_ = 0;
    std::string login_refusal_;
    int connections_ = 0;
    std::vector<Rule> rules_;
    std::vector<HttpCall> calls_;
};

}  // namespace tavu::devtest
