/*
 * Turns sockets handed to take() into sessions and routes their frames to handlers. Once the
 * handshake is done a socket is adopted into sessions_ with account 0, and its first frame has to
 * authenticate it; after that received() looks up each frame's type in commands_. An entry in
 * sessions_ owns its session and stays until the socket's disconnected signal reaches closed().
 * Closes started here go through end(), which only begins the closing, so a session may outlive
 * the call that ended it. Hooks and handlers run directly inside the socket's signals.
 */
#include "devserver/ws.hpp"

#include <algorithm>

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "devserver/http.hpp"
#include "devserver/store.hpp"

namespace tavu::devserver {

namespace {

constexpr int HELLO_TIMEOUT_MS = 10000;
constexpr int CLOSE_GRACE_MS = 3000;

QString text_of(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Does nothing once closed() has cleared the socket, so a closed hook may still call it.
void WsSession::send(const std::string& t, const Json& d) const {
    if (socket) socket->sendTextMessage(text_of(dump_json(Json{{"t", t}, {"d", d}})));
}

void WsSession::refuse(const std::string& code, const std::string& re) const {
    send("err", Json{{"code", code}, {"re", re}});
}

WsHub::WsHub(Authenticate authenticate, int idle_ms)
    : server_("tavu-devserver", QWebSocketServer::NonSecureMode),
      authenticate_(std::move(authenticate)),
      idle_ms_(idle_ms) {
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_,
                     [this] { adopt_pending(); });
}

WsHub::~WsHub() {
    // The sockets are children of server_, which is destroyed after sessions_, and one may still
    // emit disconnected on its way down. Cutting the connections first keeps closed() from running
    // on a half-destroyed hub; closed hooks therefore don't run at shutdown.
    for (const auto& [socket, session] : sessions_)
        QObject::disconnect(socket, nullptr, &server_, nullptr);
    sessions_.clear();
}

void WsHub::take(QTcpSocket* socket) {
    // QWebSocketServer reads the handshake that is already waiting in the socket's buffer.
    server_.handleConnection(socket);
}

// A second handler for the same type replaces the first. One for "ping" would never run, since
// received() returns on it before the lookup.
void WsHub::on(const std::string& t, Command command) {
    commands_[t] = std::move(command);
}

void WsHub::adopt_pending() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(MAX_FRAME));
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(MAX_FRAME));
        auto session = std::make_unique<WsSession>();
        session->socket = socket;
        // The session is stored before the signals are connected, because received() and closed()
        // ignore a socket they can't find.
        sessions_.emplace(socket, std::move(session));
        QObject::connect(socket, &QWebSocket::textMessageReceived, &server_,
                         [this, socket](const QString& text) { received(socket, text); });
        // A binary frame goes in as empty text and so has no type: before the welcome it is
        // refused as "unauthorized", afterwards as "invalid".
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, &server_,
                         [this, socket](const QByteArray&) { received(socket, QString()); });
        QObject::connect(socket, &QWebSocket::disconnected, &server_,
                         [this, socket] { closed(socket); });
        // Until the welcome the hello is awaited, then any frame: a socket that sends nothing
        // would hold its place for good.
        auto* idle = new QTimer(socket);
        // received() finds the timer again by this name among the socket's direct children.
        idle->setObjectName("idle");
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, socket, [this, socket] { end(socket); });
        idle->start(HELLO_TIMEOUT_MS);
    }
}

void WsHub::received(QWebSocket* socket, const QString& text) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    WsSession& session = *it->second;
    // Any frame of a welcomed session counts as activity, even a ping or one that is refused
    // below.
    if (session.account_id != 0) {
        if (auto* idle = socket->findChild<QTimer*>("idle", Qt::FindDirectChildrenOnly)) {
            idle->start(idle_ms_);
        }
    }
    const std::optional<Json> frame = parse_input(text.toStdString());
    std::string t;
    if (frame && frame->is_object()) {
        if (const Json* v = find_key(*frame, "t"); v && v->is_string()) t = v->get<std::string>();
    }
    // Handlers can rely on d being an object: a missing "d" or one of another kind leaves it
    // empty.
    Json d = Json::object();
    if (frame) {
        if (const Json* v = find_key(*frame, "d"); v && v->is_object()) d = *v;
    }

    if (session.account_id == 0) {
        const Json* token = find_key(d, "token");
        const Json* protocol = find_key(d, "protocol");
        int64_t account = 0;
        std::string token_hash;
        if (t == "hello" && token && token->is_string() && protocol && is_number(*protocol) &&
            to_int(*protocol) == PROTOCOL_VERSION) {
            // Only the digest is looked up and kept in the session; close_token() later compares
            // against it.
            token_hash = sha256_hex(token->get<std::string>());
            account = authenticate_(token_hash);
        }
        if (account == 0) {
            // With version 1 here, a hello carrying protocol 2 gets "protocol"; one without a
            // protocol, or with a token that resolves to no account, gets "unauthorized".
            session.refuse(t == "hello" && protocol && to_int(*protocol) != PROTOCOL_VERSION
                               ? "protocol"
                               : "unauthorized",
                           "hello");
            end(socket, QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        // The account's oldest sockets make room for this one.
        std::vector<WsSession*> mine;
        for (const auto& [other, s] : sessions_) {
            if (s->account_id == account && !s->replaced && other != socket) {
                mine.push_back(s.get());
            }
        }
        std::sort(mine.begin(), mine.end(),
                  [](const WsSession* a, const WsSession* b) { return a->welcomed < b->welcomed; });
        // Leaves room for one more: with a limit of 4 and 4 older sockets, i = 0 passes (0 + 4 <=
        // 4) and the oldest goes; with 3 none does. Marking it replaced before the close takes it
        // out of is_online(), sessions() and send_to() right away, and out of this count at the
        // next welcome.
        for (size_t i = 0; i + MAX_SOCKETS_PER_ACCOUNT <= mine.size(); ++i) {
            WsSession* old = mine[i];
            old->replaced = true;
            end(old->socket);
        }
        // The session is complete before the welcome is sent, and the welcome goes first, so
        // frames sent by hooks arrive after it.
        session.account_id = account;
        session.token_hash = token_hash;
        session.welcomed = next_welcome_++;
        if (auto* idle = socket->findChild<QTimer*>("idle", Qt::FindDirectChildrenOnly)) {
            idle->start(idle_ms_);
        }
        session.send("welcome", Json{{"player_id", account}});
        for (const Hook& hook : welcome_hooks_)
            hook(session);
        return;
    }

    if (session.replaced) return;
    if (t == "ping") return;
    if (t.empty()) {
        session.refuse("invalid", "");
        return;
    }
    auto command = commands_.find(t);
    if (command == commands_.end()) {
        session.refuse("unknown", t);
        return;
    }
    // The frame is present here: a non-empty t can only come from a parsed object.
    command->second(session, d, *frame);
}

void WsHub::closed(QWebSocket* socket) {
    auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    // Taken out of the map before the hooks run, so they see the hub without this session, and
    // is_online() is true only if the account has another one. The session is destroyed on return;
    // hooks must not keep the reference.
    std::unique_ptr<WsSession> session = std::move(it->second);
    session->socket = nullptr;
    sessions_.erase(it);
    socket->deleteLater();
    if (session->account_id != 0) {
        for (const Hook& hook : closed_hooks_)
            hook(*session);
    }
}

void WsHub::end(QWebSocket* socket, QWebSocketProtocol::CloseCode code) {
    if (!socket) return;
    // The socket is the timer's context, so the abort is dropped if the socket is deleted within
    // the grace time.
    QTimer::singleShot(CLOSE_GRACE_MS, socket, [socket] { socket->abort(); });
    socket->close(code);
}

bool WsHub::is_online(int64_t account_id) const {
    for (const auto& [socket, session] : sessions_)
        if (session->account_id == account_id && !session->replaced) return true;
    return false;
}

// The pointers belong to the hub and dangle once closed() has run for their session, so they must
// not be kept across events.
std::vector<const WsSession*> WsHub::sessions() const {
    std::vector<const WsSession*> out;
    for (const auto& [socket, session] : sessions_)
        if (session->account_id != 0 && !session->replaced) out.push_back(session.get());
    return out;
}

// Returns how many sockets were given the frame, 0 when the account is offline; it doesn't confirm
// delivery.
int WsHub::send_to(int64_t account_id, const std::string& t, const Json& d) {
    int sent = 0;
    for (const auto& [socket, session] : sessions_) {
        if (session->account_id == account_id && !session->replaced) {
            session->send(t, d);
            ++sent;
        }
    }
    return sent;
}

int WsHub::send_frame_to(int64_t account_id, const std::string& frame) {
    int sent = 0;
    for (const auto& [socket, session] : sessions_) {
        if (session->account_id == account_id && session->socket) {
            session->socket->sendTextMessage(text_of(frame));
            ++sent;
        }
    }
    return sent;
}

// pick also sees sessions not yet welcomed, with account 0 and an empty token_hash, which is how
// close_all() reaches them.
void WsHub::close_where(const std::function<bool(const WsSession&)>& pick) {
    // Collected first: a close may end its session at once.
    std::vector<QWebSocket*> sockets;
    for (const auto& [socket, session] : sessions_)
        if (pick(*session)) sockets.push_back(socket);
    for (QWebSocket* socket : sockets)
        end(socket);
}

void WsHub::close_token(const std::string& token_hash) {
    close_where([&](const WsSession& s) { return s.token_hash == token_hash; });
}

void WsHub::close_account(int64_t account_id) {
    close_where([&](const WsSession& s) { return s.account_id == account_id; });
}

void WsHub::close_all() {
    close_where([](const WsSession&) { return true; });
}

}  // namespace tavu::devserver
