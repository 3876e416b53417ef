#pragma once
// The WebSocket channel on /ws. HTTP connections asking for an upgrade there are handed over
// untouched, so the channel shares the HTTP port. Every frame is a JSON text {"t", "d"}; the
// first one must be "hello" with the protocol number and a valid token. Later commands go to
// the handlers registered by type (the expedition lobby and the social features add theirs);
// anything else is refused with {"t": "err", "d": {"code": "unknown", "re": t}}. "ping" {} is
// the client's keepalive and has no answer.
//
// One account keeps at most MAX_SOCKETS_PER_ACCOUNT welcomed sockets: a new welcome closes the
// account's oldest. A welcomed socket that sends no frame for the idle time is closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWebSocketServer>

#include "core/json.hpp"

class QTcpSocket;
class QWebSocket;

namespace tavu::devserver {

inline constexpr int PROTOCOL_VERSION = 1;
inline constexpr qint64 MAX_FRAME = 1 << 20;
inline constexpr int MAX_SOCKETS_PER_ACCOUNT = 4;
inline constexpr int WS_IDLE_MS = 75 * 1000;

struct WsSession {
    QWebSocket* socket = nullptr;
    int64_t account_id = 0;  // 0 until welcomed
    std::string token_hash;
    uint64_t welcomed = 0;  // order of the welcome: a lower one came earlier
    bool replaced = false;  // closing because a newer socket of the account took its place

    void send(const std::string& t, const Json& d) const;
    void refuse(const std::string& code, const std::string& re) const;
};

class WsHub {
  public:
    // Resolves a token digest to its account, or 0.
    using Authenticate = std::function<int64_t(const std::string& token_hash)>;
    using Command = std::function<void(WsSession& session, const Json& d, const Json& frame)>;
    using Hook = std::function<void(WsSession& session)>;

    explicit WsHub(Authenticate authenticate, int idle_ms = WS_IDLE_MS);
    ~WsHub();

    // Takes over a socket whose upgrade request has not been read yet.
    void take(QTcpSocket* socket);
    void on(const std::string& t, Command command);
    // Called after a session's welcome went out, and when a welcomed session ends.
    void on_welcome(Hook hook) { welcome_hooks_.push_back(std::move(hook)); }
    void on_closed(Hook hook) { closed_hooks_.push_back(std::move(hook)); }
    // Whether the account has a welcomed session open.
    bool is_online(int64_t account_id) const;

    std::vector<const WsSession*> sessions() const;
    int send_to(int64_t account_id, const std::string& t, const Json& d);
    // A frame already written as text, as the expedition rooms write theirs.
    int send_frame_to(int64_t account_id, const std::string& frame);
    void close_token(const std::string& token_hash);
    void close_account(int64_t account_id);
    void close_all();

  private:
    void adopt_pending();
    void received(QWebSocket* socket, const QString& text);
    void closed(QWebSocket* socket);
    void close_where(const std::function<bool(const WsSession&)>& pick);
    // Closes with the closing handshake, and cuts the connection when the peer never answers it.
    void end(QWebSocket* socket,
             QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

    QWebSocketServer server_;
    Authenticate authenticate_;
    int idle_ms_;
    uint64_t next_welcome_ = 1;
    std::unordered_map<std::string, Command> commands_;
    std::vector<Hook> welcome_hooks_;
    std::vector<Hook> closed_hooks_;
    std::unordered_map<QWebSocket*, std::unique_ptr<WsSession>> sessions_;
};

}  // namespace tavu::devserver
