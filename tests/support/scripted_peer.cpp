/*
 * Plays the server side of a conversation from one loopback TCP port: plain HTTP requests get
 * canned answers, and an upgrade on /ws is handed to a WebSocket server that does no listening of
 * its own. Script steps queue in steps_, and advance() runs them whenever the front one may have
 * come unblocked: a step was added, a client connected, a frame arrived or the idle timer fired.
 * Received frames gather in frames_, with seen_ marking how far the expects have read. Sockets and
 * timer report through Qt signals, so a waiting script moves on only while the event loop runs.
 */
#include "support/scripted_peer.hpp"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace tavu::devtest {

namespace {

QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A status without a case still gives a valid line: 418 becomes "418 Status".
std::string status_line(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 400:
            return "400 Bad Request";
        case 401:
            return "401 Unauthorized";
        case 403:
            return "403 Forbidden";
        case 404:
            return "404 Not Found";
        case 409:
            return "409 Conflict";
        case 500:
            return "500 Internal Server Error";
        case 503:
            return "503 Service Unavailable";
        default:
            return std::to_string(status) + " Status";
    }
}

// One request per connection. disconnectFromHost() closes only after the pending bytes are
// written, so the reply isn't cut short.
void answer(QTcpSocket* socket, const std::string& status, const std::string& body) {
    const std::string head =
        "HTTP/1.1 " + status +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    socket->write(QByteArray::fromStdString(head + body));
    socket->disconnectFromHost();
}

}  // namespace

ScriptedPeer::ScriptedPeer() : ScriptedPeer(Options{}) {}

ScriptedPeer::ScriptedPeer(Options options)
    : options_(std::move(options)), ws_server_("scripted-peer", QWebSocketServer::NonSecureMode) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        // One signal can stand for several pending connections, so the queue is drained.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { on_http(socket); });
        }
    });
    QObject::connect(&ws_server_, &QWebSocketServer::newConnection, &ws_server_,
                     [this] { on_ws(); });
    idle_timer_ = new QTimer(&server_);
    idle_timer_->setSingleShot(true);
    QObject::connect(idle_timer_, &QTimer::timeout, &server_, [this] {
        // The finished idle step is still at the front, because advance() leaves it there; it has
        // to go before the script can move on.
        if (!steps_.empty() && steps_.front().kind == Step::Idle) steps_.pop_front();
        advance();
    });
    // Port 0 lets the system pick a free one. A failed listen shows only through ok().
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

ScriptedPeer::~ScriptedPeer() {
    QObject::disconnect(&ws_server_, nullptr, nullptr, nullptr);
    // The sockets a WebSocket server hands out belong to whoever took them.
    for (const QPointer<QWebSocket>& socket : sockets_) {
        // Null when the socket's own deleteLater has already run.
        if (!socket) continue;
        // Cut before abort(), which can emit disconnected: that handler would touch a peer already
        // being torn down.
        QObject::disconnect(socket.data(), nullptr, nullptr, nullptr);
        socket->abort();
        delete socket.data();
    }
}

std::string ScriptedPeer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void ScriptedPeer::on_http(QTcpSocket* socket) {
    // Peeked, not read: an upgrade goes to the WebSocket server with its request untouched.
    const QByteArray avail = socket->peek(socket->bytesAvailable());
    const qsizetype head_end = avail.indexOf("\r\n\r\n");
    // The peeked bytes stay buffered, so the next readyRead starts again from the beginning of the
    // request.
    if (head_end < 0) return;
    const QByteArray head = avail.left(head_end);
    // The closing space ends the path: "/ws?x=1" is no upgrade here and goes on to the rules.
    if (head.startsWith("GET /ws ")) {
        // From here the bytes belong to the WebSocket side; a readyRead still wired to on_http
        // would look for HTTP in frames.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (options_.refuse_ws) {
            socket->readAll();
            answer(socket, "404 Not Found", R"({"err":"not_found"})");
            return;
        }
        ws_server_.handleConnection(socket);
        return;
    }
    // Stays 0 without the header. Splitting at '\n' leaves a '\r' that trimmed() drops:
    // "Content-Length: 12\r" gives 12.
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (avail.size() < head_end + 4 + length) return;  // the body is still on its way
    // The request is complete; later bytes on this socket must not get it answered twice.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const QByteArray body = socket->readAll().mid(head_end + 4);
    if (head.startsWith("POST /v1/telemetry ")) {
        const std::optional<Json> d = parse_json(body.toStdString());
        if (d && d->is_object() && (*d)["events"].is_array()) {
            for (const Json& e : (*d)["events"])
                telemetry_.push_back(e);
        }
        answer(socket, "200 OK", "{}");
        return;
    }
    // Telemetry and logins return before the rules are tried, so a rule for either POST never
    // fires and neither lands in calls_.
    if (head.startsWith("POST /v1/auth/device ")) {
        ++logins_;
        if (!login_refusal_.empty()) {
            answer(socket, "403 Forbidden", dump_json(Json{{"err", login_refusal_}}));
            return;
        }
        const Json account{{"id", options_.account_id},
                           {"name", "Peer"},
                           {"avatar", ""},
                           {"friend_code", "PEER0000"}};
        answer(socket, "200 OK", dump_json(Json{{"token", options_.token}, {"account", account}}));
        return;
    }
    // value() gives an empty string past the end, so a malformed request line matches no ordinary
    // rule instead of indexing out of range.
    const QList<QByteArray> request_line = head.left(head.indexOf('\r')).split(' ');
    HttpCall call;
    call.method = request_line.value(0).toStdString();
    call.path = request_line.value(1).toStdString();
    call.body = parse_json(body.toStdString()).value_or(Json());
    for (const QByteArray& line : head.split('\n')) {
        if (!line.toLower().startsWith("authorization:")) continue;
        call.authorized = line.mid(14).trimmed().toStdString() == "Bearer " + options_.token;
    }
    calls_.push_back(call);
    for (Rule& rule : rules_) {
        // A refusal with times 1 followed by an open-ended success: the first call takes the
        // refusal and drops it to 0, the second skips it and reaches the success.
        if (rule.times == 0 || rule.method != call.method || rule.path != call.path) continue;
        if (rule.times > 0) --rule.times;
        const std::string status = status_line(rule.status);
        const std::string text = dump_json(rule.reply);
        if (rule.delay_ms <= 0) {
            answer(socket, status, text);
        } else {
            QPointer<QTcpSocket> later(socket);
            // The client may hang up during the delay, so the timer is tied to the socket. Status
            // and text are copied because rules_ may grow and move its elements meanwhile.
            QTimer::singleShot(rule.delay_ms, socket, [later, status, text] {
                if (later) answer(later, status, text);
            });
        }
        return;
    }
    answer(socket, "404 Not Found", R"({"err":"not_found"})");
}

ScriptedPeer& ScriptedPeer::on(std::string method, std::string path, Json reply, int status,
                               int times, int delay_ms) {
    rules_.push_back(
        Rule{std::move(method), std::move(path), std::move(reply), status, times, delay_ms});
    return *this;
}

std::vector<ScriptedPeer::HttpCall> ScriptedPeer::calls_to(const std::string& path) const {
    std::vector<HttpCall> out;
    for (const HttpCall& c : calls_) {
        if (c.path == path) out.push_back(c);
    }
    return out;
}

void ScriptedPeer::on_ws() {
    while (QWebSocket* socket = ws_server_.nextPendingConnection()) {
        ++connections_;
        // The newest connection gets the sends and closes; older ones still add to frames_.
        current_ = socket;
        sockets_.emplace_back(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this](const QString& text) {
                             frames_.push_back(text.toStdString());
                             advance();
                         });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            // A late disconnect of an older socket must not clear the connection that replaced it.
            if (current_ == socket) current_ = nullptr;
            socket->deleteLater();
        });
    }
    // Sends queued before the client connected can go out now.
    advance();
}

ScriptedPeer& ScriptedPeer::add(Step step) {
    steps_.push_back(std::move(step));
    advance();
    return *this;
}

ScriptedPeer& ScriptedPeer::expect(std::string type) {
    return add(Step{Step::Expect, std::move(type)});
}

ScriptedPeer& ScriptedPeer::send(std::string type, Json d) {
    return add(Step{Step::Send, dump_json(Json{{"t", std::move(type)}, {"d", std::move(d)}})});
}

ScriptedPeer& ScriptedPeer::send_text(std::string text) {
    return add(Step{Step::Send, std::move(text)});
}

ScriptedPeer& ScriptedPeer::close() {
    return add(Step{Step::Close, {}});
}

ScriptedPeer& ScriptedPeer::idle(int ms) {
    return add(Step{Step::Idle, {}, ms});
}

void ScriptedPeer::advance() {
    // Sending or closing may emit signals that lead back here; a nested pass would handle and pop
    // the step the outer loop still refers to.
    if (advancing_) return;
    advancing_ = true;
    while (!steps_.empty()) {
        Step& step = steps_.front();
        if (step.kind == Step::Expect) {
            bool found = false;
            // Each frame is passed once. After hello, ping, move, expect("move") leaves seen_ at
            // 3, so a later expect("ping") waits for a new ping.
            while (seen_ < frames_.size() && !found) {
                const std::optional<Json> f = parse_json(frames_[seen_++]);
                found = f && f->is_object() && f->value("t", "") == step.text;
            }
            if (!found) break;
        } else if (step.kind == Step::Send || step.kind == Step::Close) {
            if (!current_) break;
            if (step.kind == Step::Send) {
                current_->sendTextMessage(qtext(step.text));
            } else {
                current_->close();
                // Cleared at once, so a following send waits for the next connection instead of
                // using the closing one.
                current_ = nullptr;
            }
        } else {
            // Frames may arrive during the wait and call advance() again; the flag keeps them from
            // restarting the timer.
            if (!step.started) {
                step.started = true;
                idle_timer_->start(step.ms);
            }
            break;
        }
        steps_.pop_front();
    }
    advancing_ = false;
}

std::vector<std::string> ScriptedPeer::types() const {
    std::vector<std::string> out;
    for (const std::string& text : frames_) {
        const std::optional<Json> f = parse_json(text);
        // One entry per frame, so indexes match frames(): "?" is not a JSON object, "" is an
        // object without "t".
        out.push_back(f && f->is_object() ? f->value("t", "") : "?");
    }
    return out;
}

std::string ScriptedPeer::describe() const {
    std::string out;
    for (const std::string& text : frames_) {
        // Works on a parsed copy; frames_ keeps the raw text, token included.
        std::optional<Json> f = parse_json(text);
        if (f && f->is_object() && f->value("t", "") == "hello" && (*f)["d"].is_object() &&
            (*f)["d"].contains("token")) {
            (*f)["d"]["token"] = "<redacted>";
            out += dump_json(*f);
        } else if (text.find(options_.token) != std::string::npos) {
            out += "<a frame holding the token>";
        } else {
            out += text;
        }
        out += "\n";
    }
    return out;
}

}  // namespace tavu::devtest
