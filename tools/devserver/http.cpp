#include "devserver/http.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <utility>

#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace tavu::devserver {

namespace {

constexpr size_t MAX_HEADERS = 100;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Status";
    }
}

// Splits the head into the request line and headers; false when it is not HTTP/1.x.
bool parse_head(std::string_view head, Request& req, bool& keep_alive) {
    size_t eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    req.method = std::string(line.substr(0, sp1));
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (req.method.empty() || target.empty() || target.front() != '/') return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    size_t q = target.find('?');
    req.path = std::string(target.substr(0, q));
    req.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));

    size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) end = head.size();
        std::string_view h = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = h.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        if (req.headers.size() >= MAX_HEADERS) return false;
        std::string name = lower(trim(h.substr(0, colon)));
        std::string value(trim(h.substr(colon + 1)));
        auto [it, fresh] = req.headers.emplace(name, value);
        if (!fresh) {
            if (name == "content-length" && it->second != value) return false;
            it->second += ", " + value;
        }
    }
    std::string connection = lower(req.header("connection"));
    keep_alive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                       : connection.find("keep-alive") != std::string::npos;
    return true;
}

}  // namespace

std::optional<Json> parse_input(std::string_view text) {
    if (!nesting_within(text, MAX_JSON_DEPTH)) return std::nullopt;
    return parse_json(text);
}

std::optional<Json> Request::json_object() const {
    std::optional<Json> j = parse_input(body);
    if (!j || !j->is_object()) return std::nullopt;
    return j;
}

std::string Request::header(std::string_view name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::param(std::string_view name) const {
    QUrlQuery q(QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())));
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!q.hasQueryItem(key)) return "";
    return q.queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

bool Request::is_websocket_upgrade() const {
    return lower(header("upgrade")) == "websocket";
}

Response Response::json(int status, const Json& body) {
    Response r;
    r.status = status;
    r.body = dump_json(body);
    return r;
}

Response Response::error(int status, std::string_view code) {
    return json(status, Json{{"err", std::string(code)}});
}

Response Response::drop() {
    Response r;
    r.kind = Kind::Drop;
    r.status = 0;
    return r;
}

Response Response::truncate() {
    Response r;
    r.kind = Kind::Truncate;
    r.body = R"({"state": {"version")";
    return r;
}

Response Response::hang() {
    Response r;
    r.kind = Kind::Hang;
    r.status = 0;
    return r;
}

constexpr char BUSY[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 14\r\nConnection: close\r\n\r\n{\"err\":\"busy\"}";

class HttpServer::Connection {
  public:
    Connection(HttpServer& owner, QTcpSocket* socket, uint64_t slot, bool probation)
        : owner_(owner), socket_(socket), slot_(slot), probation_(probation) {
        // Bounded, so that a peer sending faster than it reads waits on its own side.
        socket_->setReadBufferSize(READ_BUFFER);
        QObject::connect(socket_, &QTcpSocket::readyRead, &ctx_, [this] { process(); });
        QObject::connect(socket_, &QTcpSocket::bytesWritten, &ctx_, [this] { written(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, &ctx_, [this] { gone(); });
        // A peer that sends half a request, or keeps a connection idle, must not hold it.
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &ctx_, [this] {
            if (probation_ && socket_) {
                // It named no account in time: the machine holds enough connections.
                state_ = State::Closing;
                socket_->write(BUSY, sizeof BUSY - 1);
                socket_->disconnectFromHost();
                return;
            }
            abort();
        });
        timer_.start(probation_ ? std::min(owner_.limits_.probation_ms, owner_.limits_.request_ms)
                                : owner_.limits_.request_ms);
    }

    ~Connection() {
        if (socket_) {
            QObject::disconnect(socket_, nullptr, &ctx_, nullptr);
            socket_->abort();
            socket_->deleteLater();
        }
    }

    bool hung() const { return state_ == State::Hung; }
    uint64_t slot() const { return slot_; }

    void abort() {
        if (socket_) socket_->abort();
        gone();
    }

    void process() {
        while (socket_ && (state_ == State::Head || state_ == State::Body)) {
            // Answers the peer has not taken yet hold the next request back.
            if (state_ == State::Head && backed_up()) return;
            // The first byte after an idle wait starts the clock of a new request.
            if (idle_ && socket_->bytesAvailable() > 0) {
                idle_ = false;
                timer_.start(owner_.limits_.request_ms);
            }
            if (state_ == State::Head && !read_head()) break;
            if (state_ == State::Body && !read_body()) break;
        }
        // Waiting for the rest of a request.
        if (socket_ && (state_ == State::Head || state_ == State::Body)) read_on();
    }

  private:
    enum class State { Head, Body, Hung, Closing, Gone };
    static constexpr qint64 READ_BUFFER = 64 * 1024;

    bool backed_up() {
        // What the system has taken, from the socket's own count: a bytesWritten signal is
        // not sent for a write made while one is being handled.
        const qint64 unsent = socket_->bytesToWrite();
        while (!unsent_ends_.empty() && unsent_ends_.front() <= queued_ - unsent)
            unsent_ends_.pop_front();
        return unsent > owner_.limits_.max_unsent ||
               static_cast<int>(unsent_ends_.size()) >= owner_.limits_.max_in_flight;
    }

    void written() {
        // Requests held back by unsent answers, or waiting in the buffer, go on now.
        if (state_ == State::Head && socket_ && socket_->bytesAvailable() > 0) process();
    }

    // A socket whose buffer once filled reads on only once its buffer is read past the end,
    // which peeking and reading whole requests never does: set its size again to let it read.
    void read_on() {
        socket_->setReadBufferSize(0);
        socket_->setReadBufferSize(READ_BUFFER);
    }

    // Ties the connection to the request's account; false when a connection on probation
    // names none and has been refused.
    bool identified() {
        const int64_t account = owner_.identify_ ? owner_.identify_(req_) : 0;
        if (account > 0) {
            probation_ = false;
            owner_.tie(slot_, account);
        }
        if (!probation_) return true;
        refuse(503, "busy");
        return false;
    }

    // Reads one request head when it is complete; false to wait for more.
    bool read_head() {
        const QByteArray avail = socket_->peek(socket_->bytesAvailable());
        const qsizetype end = avail.indexOf("\r\n\r\n");
        if (end < 0) {
            if (static_cast<size_t>(avail.size()) > MAX_HEAD) refuse(431, "too_large");
            return false;
        }
        const size_t head_len = static_cast<size_t>(end) + 4;
        if (head_len > MAX_HEAD) {
            refuse(431, "too_large");
            return false;
        }
        req_ = Request{};
        req_.peer = socket_->peerAddress();
        if (!parse_head(std::string_view(avail.constData(), static_cast<size_t>(end)), req_,
                        keep_alive_)) {
            socket_->read(static_cast<qint64>(head_len));
            refuse(400, "invalid");
            return false;
        }
        // An upgrade is named before it is handed over: there is no body to wait for.
        if (req_.is_websocket_upgrade() && !identified()) return false;
        if (req_.is_websocket_upgrade() && owner_.upgrader_(req_)) {
            // The WebSocket server owns the socket from here and reads the handshake itself.
            QObject::disconnect(socket_, nullptr, &ctx_, nullptr);
            timer_.stop();
            QTcpSocket* socket = std::exchange(socket_, nullptr);
            socket->setReadBufferSize(0);
            state_ = State::Gone;
            owner_.hand_over(slot_, socket);
            owner_.forget(this);
            owner_.takeover_(socket);
            return false;
        }
        socket_->read(static_cast<qint64>(head_len));
        // A refused upgrade ends the connection: WebSocket clients wait for that, not for a body.
        if (req_.is_websocket_upgrade()) keep_alive_ = false;
        if (!req_.header("transfer-encoding").empty()) {
            refuse(411, "length_required");
            return false;
        }
        size_t length = 0;
        const std::string cl = req_.header("content-length");
        if (!cl.empty()) {
            auto [ptr, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), length);
            if (ec != std::errc() || ptr != cl.data() + cl.size()) {
                refuse(400, "invalid");
                return false;
            }
        }
        if (length > MAX_BODY) {
            refuse(413, "too_large");
            return false;
        }
        if (length > 0 && lower(req_.header("expect")) == "100-continue") {
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        body_left_ = length;
        state_ = State::Body;
        return true;
    }

    bool read_body() {
        if (body_left_ > 0) {
            const QByteArray part = socket_->read(static_cast<qint64>(body_left_));
            req_.body.append(part.constData(), static_cast<size_t>(part.size()));
            body_left_ -= static_cast<size_t>(part.size());
            if (body_left_ > 0) return false;
        }
        if (!identified()) return false;
        Response r = owner_.handler_(req_);
        deliver(r, keep_alive_);
        return state_ == State::Head;
    }

    void deliver(const Response& r, bool keep_alive) {
        if (owner_.observer_) owner_.observer_(req_, r);
        if (r.kind == Response::Kind::Drop) {
            abort();
            return;
        }
        if (r.kind == Response::Kind::Hang) {
            // A test asked for an answer that never comes; the reset ends it.
            timer_.stop();
            state_ = State::Hung;
            return;
        }
        const bool cut = r.kind == Response::Kind::Truncate;
        if (cut) keep_alive = false;
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
        out += "Content-Type: " + r.content_type + "\r\n";
        // A truncated answer promises more body than it sends.
        out += "Content-Length: " + std::to_string(r.body.size() + (cut ? 4096 : 0)) + "\r\n";
        out += "Cache-Control: no-store\r\n";
        for (const auto& [name, value] : r.headers)
            out += name + ": " + value + "\r\n";
        out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        out += r.body;
        const qint64 n = socket_->write(out.data(), static_cast<qint64>(out.size()));
        if (n > 0) {
            queued_ += n;
            unsent_ends_.push_back(queued_);
        }
        if (keep_alive) {
            state_ = State::Head;
            idle_ = true;
            timer_.start(owner_.limits_.idle_ms);
        } else {
            state_ = State::Closing;
            socket_->disconnectFromHost();
        }
    }

    // Answers a request that never reached the handler, and closes the connection.
    void refuse(int status, std::string_view code) {
        deliver(Response::error(status, code), false);
    }

    void gone() {
        if (state_ == State::Gone) return;
        state_ = State::Gone;
        owner_.forget(this);
    }

    HttpServer& owner_;
    QTcpSocket* socket_;
    uint64_t slot_;
    bool probation_;
    QObject ctx_;
    QTimer timer_;
    bool idle_ = false;
    State state_ = State::Head;
    Request req_;
    size_t body_left_ = 0;
    bool keep_alive_ = true;
    // Bytes handed to the socket, and where each answer not yet taken by the system ends.
    qint64 queued_ = 0;
    std::deque<qint64> unsent_ends_;
};

QString peer_key(const QHostAddress& address) {
    return address.isLoopback() ? QStringLiteral("loopback") : address.toString();
}

int sockets_within_file_limit(int wanted) {
    // Room for the database, the standard streams, Qt's own descriptors and a few accepted
    // sockets that are answered 503 and closed.
    constexpr rlim_t RESERVE = 64;
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return wanted;
    if (r.rlim_cur < r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    if (r.rlim_cur == RLIM_INFINITY) return wanted;
    const rlim_t room = r.rlim_cur > RESERVE * 2 ? r.rlim_cur - RESERVE : r.rlim_cur / 2;
    return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(std::max(wanted, 1)), room));
}

HttpServer::HttpServer(Handler handler, Upgrader upgrader, Takeover takeover, Observer observer,
                       ConnectionLimits limits)
    : handler_(std::move(handler)),
      upgrader_(std::move(upgrader)),
      takeover_(std::move(takeover)),
      observer_(std::move(observer)),
      limits_(limits) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

HttpServer::~HttpServer() {
    connections_.clear();
    for (auto& [id, slot] : slots_) {
        if (slot.upgraded) QObject::disconnect(slot.upgraded, nullptr, &server_, nullptr);
    }
}

bool HttpServer::listen(const QHostAddress& address, uint16_t port) {
    // A burst of connections waits in the system's queue rather than being dropped, which
    // would cost each one a second before it tries again.
    server_.setListenBacklogSize(1024);
    return server_.listen(address, port);
}

uint16_t HttpServer::port() const {
    return server_.serverPort();
}

int HttpServer::peer_sockets(const QString& peer) const {
    auto it = per_peer_.find(peer);
    return it == per_peer_.end() ? 0 : it->second;
}

int HttpServer::account_sockets(int64_t account) const {
    auto it = per_account_.find(account);
    return it == per_account_.end() ? 0 : static_cast<int>(it->second.size());
}

void HttpServer::abort_hung() {
    std::vector<Connection*> hung;
    for (auto& [c, owned] : connections_)
        if (c->hung()) hung.push_back(c);
    for (Connection* c : hung)
        c->abort();
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (open_sockets() >= limits_.total) {
            socket->write(BUSY, sizeof BUSY - 1);
            socket->disconnectFromHost();
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                socket->deleteLater();
            } else {
                QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                 &QObject::deleteLater);
            }
            continue;
        }
        const QString peer = peer_key(socket->peerAddress());
        const bool probation = peer_sockets(peer) >= limits_.per_peer;
        const uint64_t slot = open_slot(peer);
        auto c = std::make_unique<Connection>(*this, socket, slot, probation);
        Connection* raw = c.get();
        slots_[slot].connection = raw;
        connections_.emplace(raw, std::move(c));
        raw->process();
    }
}

uint64_t HttpServer::open_slot(const QString& peer) {
    const uint64_t id = next_slot_++;
    slots_[id].peer = peer;
    ++per_peer_[peer];
    return id;
}

void HttpServer::close_slot(uint64_t id) {
    auto it = slots_.find(id);
    if (it == slots_.end()) return;
    const Slot& slot = it->second;
    if (slot.account > 0) {
        auto owned = per_account_.find(slot.account);
        if (owned != per_account_.end()) {
            owned->second.erase(id);
            if (owned->second.empty()) per_account_.erase(owned);
        }
    } else if (auto peer = per_peer_.find(slot.peer);
               peer != per_peer_.end() && --peer->second <= 0) {
        per_peer_.erase(peer);
    }
    slots_.erase(it);
}

void HttpServer::tie(uint64_t id, int64_t account) {
    auto it = slots_.find(id);
    if (it == slots_.end() || it->second.account == account) return;
    Slot slot = it->second;
    close_slot(id);  // it leaves its peer, or the account it spoke for before
    slot.account = account;
    slots_[id] = slot;
    std::set<uint64_t>& owned = per_account_[account];
    owned.insert(id);
    // The account's oldest sockets make room for its newest.
    while (static_cast<int>(owned.size()) > limits_.per_account && *owned.begin() != id) {
        const uint64_t oldest = *owned.begin();
        const Slot old = slots_.at(oldest);
        if (old.connection) {
            old.connection->abort();
        } else if (old.upgraded) {
            old.upgraded->abort();
        }
        close_slot(oldest);
    }
}

void HttpServer::hand_over(uint64_t id, QTcpSocket* socket) {
    auto it = slots_.find(id);
    if (it == slots_.end()) return;
    it->second.connection = nullptr;
    it->second.upgraded = socket;
    // Counted until the WebSocket side lets the socket go.
    auto release = [this, id] { close_slot(id); };
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, release);
    QObject::connect(socket, &QObject::destroyed, &server_, release);
}

void HttpServer::forget(Connection* c) {
    if (auto it = slots_.find(c->slot()); it != slots_.end() && it->second.connection == c) {
        close_slot(c->slot());
    }
    // Deferred: the connection is usually still on the stack when it asks to go.
    QMetaObject::invokeMethod(
        &server_, [this, c] { connections_.erase(c); }, Qt::QueuedConnection);
}

}  // namespace tavu::devserver
