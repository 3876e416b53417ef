/*
 * Starts the server binary as a child process, learns its port from a line on its standard output,
 * and talks to it over plain loopback sockets. An HTTP call opens a connection of its own:
 * `request` builds the text, `exchange` sends it and `read_reply` parses the answer, with no event
 * loop involved. The control helpers go through `control`, which turns every status but 200 into a
 * null Json. The WebSocket client is different: its handlers run on the Qt event loop, which it
 * spins only while one of its calls waits.
 */
#include "support/devserver_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "devserver/control_api.hpp"

namespace tavu::devtest {

namespace ctl = tavu::devserver::control;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll and the QProcess waits take a negative timeout as "wait for ever".
// A deadline 3 ms past gives 0, not -3.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

std::string lower(std::string s) {
    // The parameter is unsigned char since std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads the answer off a connected socket: status line, headers and a body bounded by
// Content-Length or by the end of the connection.
HttpReply read_reply(int fd, Clock::time_point deadline) {
    // Every pass first looks at what has arrived, then waits for more. Only a complete answer
    // leaves the loop by `break`; a timeout or an early close returns a fresh reply with status 0,
    // so half an answer is never mistaken for a whole one.
    HttpReply reply;
    std::string data;
    size_t head_end = std::string::npos;
    std::optional<size_t> length;
    for (;;) {
        if (head_end == std::string::npos) {
            // Searched in all the data so far, not in the last chunk, because the blank line may
            // be split between two reads.
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::string head = data.substr(0, head_end);
                size_t eol = head.find("\r\n");
                std::string line = head.substr(0, eol);
                size_t sp = line.find(' ');
                // In "HTTP/1.1 200 OK" the space is at 8, so atoi starts at "200 OK" and stops at
                // the next space: 200.
                if (sp != std::string::npos) reply.status = std::atoi(line.c_str() + sp + 1);
                // A head of a status line alone has no line end in it; `pos` then starts at its
                // end and the header loop is skipped.
                size_t pos = eol == std::string::npos ? head.size() : eol + 2;
                while (pos < head.size()) {
                    size_t end = head.find("\r\n", pos);
                    if (end == std::string::npos) end = head.size();
                    std::string h = head.substr(pos, end - pos);
                    // The last header has no line end left in `head`, so this steps past the size,
                    // which ends the loop.
                    pos = end + 2;
                    size_t colon = h.find(':');
                    if (colon == std::string::npos) continue;
                    std::string value = h.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    // Names are stored in lower case so that the lookup of "content-length" works
                    // however the server spells it. A repeated header keeps its last value.
                    reply.headers[lower(h.substr(0, colon))] = value;
                }
                if (auto it = reply.headers.find("content-length"); it != reply.headers.end()) {
                    length = static_cast<size_t>(std::stoull(it->second));
                }
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 90 and a length of 10, the
        // answer is complete at 104 bytes; whatever follows is left out of the body. A length of 0
        // completes as soon as the head is there.
        if (head_end != std::string::npos && length && data.size() >= head_end + 4 + *length) {
            reply.body = data.substr(head_end + 4, *length);
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int left = ms_left(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) {
            reply = HttpReply{};
            reply.timed_out = true;
            return reply;
        }
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // Without a Content-Length the end of the connection is the end of the body. With one,
            // reaching this point means the body was cut short, and the reply counts as closed.
            if (head_end != std::string::npos && !length) {
                reply.body = data.substr(head_end + 4);
                break;
            }
            reply = HttpReply{};
            reply.closed = true;
            return reply;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    // A body that is not JSON leaves `json` null and is still there as text in `body`.
    if (auto j = parse_json(reply.body)) reply.json = std::move(*j);
    return reply;
}

// No socket or a refused connection is reported as `closed` with status 0, the same as a server
// that hangs up before answering. The deadline is set before connecting, so time spent on
// connecting and sending shortens the wait for the answer.
HttpReply exchange(uint16_t port, std::string_view bytes, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    HttpReply failed;
    failed.closed = true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return failed;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing
        // to a connection the server has closed would raise SIGPIPE and end the test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer and close before taking everything
        sent += static_cast<size_t>(n);
    }
    HttpReply reply = read_reply(fd, deadline);
    ::close(fd);
    return reply;
}

}  // namespace

std::string HttpReply::err() const {
    const Json* e = find_key(json, "err");
    return e && e->is_string() ? e->get<std::string>() : std::string();
}

DevServer::DevServer() : DevServer(Config{}) {}

// Reports no failure itself: when the process does not start, or announces no port within ten
// seconds, `port_` stays 0 and ok() is false. Tests have to check ok() before they use the server.
DevServer::DevServer(Config config) : config_(std::move(config)) {
    process_ = std::make_unique<QProcess>();
    // Standard output stays readable in both modes, as the port line is read from it. Merging adds
    // standard error to the text that ends up in `output_`.
    process_->setProcessChannelMode(config_.capture_stderr ? QProcess::MergedChannels
                                                           : QProcess::ForwardedErrorChannel);
    // The server must not outlive a test process that dies.
    process_->setChildProcessModifier([files = config_.max_open_files] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Runs in the child before the server program is loaded, so the test's own limit stays as
        // it was. The hard limit goes down with the soft one, which keeps an unprivileged server
        // from raising it again.
        if (files > 0) {
            const rlimit r{static_cast<rlim_t>(files), static_cast<rlim_t>(files)};
            ::setrlimit(RLIMIT_NOFILE, &r);
        }
    });
    // Port 0 lets the system pick a free port, so that servers of parallel tests do not collide.
    // The caller's options come after the defaults: a restart on a known port passes its own
    // "--port=N" and needs that later one to count.
    QStringList args{"--port=0", QString::fromStdString("--db=" + config_.db)};
    if (config_.control) args << "--control";
    for (const std::string& a : config_.args)
        args << QString::fromStdString(a);
    process_->start(
        QString::fromStdString(config_.executable.empty() ? executable() : config_.executable),
        args);
    if (!process_->waitForStarted(10000)) return;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && ms_left(deadline) > 0) {
        // Lines already buffered are taken before waiting, since waitForReadyRead reports only new
        // data. It fails when the process ends or time runs out; after half a line the loop simply
        // comes round again.
        if (!process_->canReadLine() && !process_->waitForReadyRead(ms_left(deadline))) break;
        // Takes every complete line at hand, even past the port line, so that none is missing from
        // `output_`.
        while (process_->canReadLine()) {
            const std::string line = process_->readLine().trimmed().toStdString();
            output_ += line + "\n";
            if (line.starts_with(ctl::LISTENING_PREFIX)) {
                port_ = static_cast<uint16_t>(std::stoi(line.substr(ctl::LISTENING_PREFIX.size())));
            }
        }
    }
}

DevServer::~DevServer() {
    stop();
}

std::string DevServer::executable() {
    return TAVU_DEVSERVER_PATH;
}

std::string DevServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string DevServer::ws_url() const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/ws";
}

// Asks with SIGTERM first and kills after five seconds without an exit. `port_` keeps its value,
// so ok() and base_url() answer as before although nothing listens any more.
void DevServer::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    output_ += process_->readAll().toStdString();
}

int64_t DevServer::pid() const {
    return process_ ? static_cast<int64_t>(process_->processId()) : 0;
}

// `path` goes into the request line as it is, so callers must percent-encode query values
// themselves. A null `body` means none at all, which differs from an empty JSON object.
HttpReply DevServer::request(std::string_view method, std::string_view path, const Json* body,
                             std::string_view token, int timeout_ms) const {
    std::string req = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
    // "Connection: close" makes the server end the connection after its answer, which read_reply
    // relies on when there is no Content-Length.
    req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + std::string(token) + "\r\n";
    std::string payload;
    if (body) {
        payload = dump_json(*body);
        req += "Content-Type: application/json\r\n";
    }
    // A POST or PATCH without a body still states a length of 0, so the server need not guess
    // whether one follows.
    if (body || method == "POST" || method == "PATCH") {
        req += "Content-Length: " + std::to_string(payload.size()) + "\r\n";
    }
    req += "\r\n" + payload;
    return exchange(port_, req, timeout_ms);
}

HttpReply DevServer::get(std::string_view path, std::string_view token, int timeout_ms) const {
    return request("GET", path, nullptr, token, timeout_ms);
}

HttpReply DevServer::post(std::string_view path, const Json& body, std::string_view token,
                          int timeout_ms) const {
    return request("POST", path, &body, token, timeout_ms);
}

// Nothing is added to the bytes, "Connection: close" included. If the answer has no Content-Length
// and the server keeps the connection open, the call lasts until the timeout.
HttpReply DevServer::raw(std::string_view bytes, int timeout_ms) const {
    return exchange(port_, bytes, timeout_ms);
}

Login DevServer::login(const std::string& device_id, const std::string& name) const {
    Json body{{"device_id", device_id}};
    if (!name.empty()) body["name"] = name;
    HttpReply r = post("/v1/auth/device", body);
    Login out;
    const Json* token = find_key(r.json, "token");
    const Json* account = find_key(r.json, "account");
    // Both fields are checked for their type before use, so any other answer yields the default
    // Login with `ok` false instead of an exception.
    if (r.status != 200 || !token || !token->is_string() || !account || !account->is_object()) {
        return out;
    }
    out.ok = true;
    out.token = token->get<std::string>();
    out.account = *account;
    out.account_id = to_int(account->value("id", Json(0)));
    return out;
}

Json DevServer::control(std::string_view method, std::string_view path, const Json* body) const {
    // The control API takes no body but JSON, an empty one included.
    const Json empty = Json::object();
    // `body` points at `empty` until the request is built, so `empty` has to live in the
    // function's scope and not inside this branch.
    if (!body && method != "GET") body = &empty;
    HttpReply r = request(method, path, body);
    return r.status == 200 ? r.json : Json();
}

bool DevServer::reset() const {
    return !control("POST", ctl::RESET).is_null();
}

bool DevServer::set_clock(int64_t now, bool frozen) const {
    Json body{{"now", now}, {"frozen", frozen}};
    return !control("POST", ctl::CLOCK, &body).is_null();
}

// Same path as set_clock, with an offset in place of a fixed time and the clock left running.
// After a restart, an offset of 100 gives a new island another creation time than the old one had.
bool DevServer::set_clock_offset(int64_t seconds) const {
    Json body{{"offset", seconds}, {"frozen", false}};
    return !control("POST", ctl::CLOCK, &body).is_null();
}

int64_t DevServer::server_now() const {
    return to_int(control("GET", ctl::CLOCK).value("now", Json(0)));
}

// The optional parts are left out rather than sent empty. The gateway fault of the trust test
// becomes path "/health", mode "status", count -1 and status 502, with no other keys.
int64_t DevServer::fail(const Fault& f) const {
    Json body{{"path", f.path}, {"mode", f.mode}, {"count", f.count}, {"status", f.status}};
    if (!f.method.empty()) body["method"] = f.method;
    if (f.body) body["body"] = *f.body;
    if (!f.content_type.empty()) body["content_type"] = f.content_type;
    if (!f.headers.empty()) {
        Json h = Json::object();
        for (const auto& [name, value] : f.headers)
            h[name] = value;
        body["headers"] = h;
    }
    return to_int(control("POST", ctl::FAIL, &body).value("id", Json(0)));
}

bool DevServer::clear_faults() const {
    return !control("POST", ctl::FAULTS_CLEAR).is_null();
}

int DevServer::revoke_account(int64_t account_id) const {
    Json body{{"account_id", account_id}};
    return static_cast<int>(to_int(control("POST", ctl::REVOKE, &body).value("revoked", Json(0))));
}

int DevServer::revoke_token(const std::string& token) const {
    Json body{{"token", token}};
    return static_cast<int>(to_int(control("POST", ctl::REVOKE, &body).value("revoked", Json(0))));
}

bool DevServer::queue_notice(int64_t account_id, const Json& notice) const {
    Json body{{"account_id", account_id}, {"notice", notice}};
    return !control("POST", ctl::NOTICE, &body).is_null();
}

Json DevServer::request_log(std::string_view path) const {
    std::string p(ctl::LOG);
    if (!path.empty()) {
        // Encoding keeps characters such as "&" or "?" from being read as part of the query:
        // "/health" is sent as "?path=%2Fhealth".
        p += "?path=" + QUrl::toPercentEncoding(
                            QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())))
                            .toStdString();
    }
    Json j = control("GET", p);
    const Json* list = find_key(j, "requests");
    return list ? *list : Json::array();
}

Json DevServer::seed_neighbour(int64_t friend_of) const {
    Json body = Json::object();
    if (friend_of > 0) body["friend_of"] = friend_of;
    return control("POST", ctl::SOCIAL_NEIGHBOUR, &body);
}

bool DevServer::befriend(int64_t a, int64_t b) const {
    Json body{{"a", a}, {"b", b}};
    return !control("POST", ctl::SOCIAL_FRIENDS, &body).is_null();
}

// Shares its path with befriend; only "pending" tells a request from a finished friendship. The
// direction matters here: `from` goes as "a", `to` as "b".
bool DevServer::request_friend(int64_t from, int64_t to) const {
    Json body{{"a", from}, {"b", to}, {"pending", true}};
    return !control("POST", ctl::SOCIAL_FRIENDS, &body).is_null();
}

int64_t DevServer::add_deal(int64_t host, int64_t helper, int64_t share, const std::string& state,
                            int64_t proposed_by) const {
    Json body{{"host", host}, {"helper", helper}, {"share", share}, {"state", state}};
    if (proposed_by > 0) body["proposed_by"] = proposed_by;
    return to_int(control("POST", ctl::SOCIAL_DEAL, &body).value("id", Json(0)));
}

int64_t DevServer::add_listing(int64_t account_id, const std::string& item, int64_t count,
                               int64_t price) const {
    Json body{{"account_id", account_id}, {"item", item}, {"count", count}, {"price", price}};
    return to_int(control("POST", ctl::SOCIAL_LISTING, &body).value("id", Json(0)));
}

bool DevServer::sign_guestbook(int64_t host, const std::string& name, const std::string& phrase,
                               std::optional<int64_t> at) const {
    Json body{{"host", host}, {"name", name}, {"phrase", phrase}};
    // Tests whether a time was given, not its value, so an explicit 0 is still sent.
    if (at) body["at"] = *at;
    return !control("POST", ctl::SOCIAL_GUESTBOOK, &body).is_null();
}

Json DevServer::telemetry() const {
    Json j = control("GET", ctl::TELEMETRY);
    const Json* list = find_key(j, "events");
    return list ? *list : Json::array();
}

bool DevServer::set_manifest(const Json& manifest) const {
    return !control("POST", ctl::MANIFEST, &manifest).is_null();
}

bool DevServer::set_protocol(int protocol) const {
    Json body{{"protocol", protocol}};
    return !control("POST", ctl::HEALTH, &body).is_null();
}

Json DevServer::island(int64_t account_id) const {
    return control("GET", std::string(ctl::ISLAND) + "?account_id=" + std::to_string(account_id));
}

int64_t DevServer::set_island(int64_t account_id, const Json& state) const {
    Json body{{"account_id", account_id}, {"state", state}};
    return to_int(control("POST", ctl::ISLAND, &body).value("version", Json(0)));
}

bool DevServer::add_run(const std::string& size, int64_t score, const std::vector<int64_t>& players,
                        int64_t islands, std::optional<int64_t> at) const {
    Json body{{"size", size}, {"score", score}, {"players", players}, {"islands", islands}};
    if (at) body["at"] = *at;
    return !control("POST", ctl::RUNS, &body).is_null();
}

// Both handlers run only while an event loop does, in practice inside open(), next() and
// wait_closed(). Between those calls `inbox_` and `closed_` stay as they are, whatever the server
// has sent.
WsClient::WsClient() : socket_(std::make_unique<QWebSocket>()) {
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, socket_.get(),
                     [this](const QString& text) { inbox_.push_back(text.toStdString()); });
    // A refused handshake never reaches "disconnected"; the state change covers both.
    QObject::connect(socket_.get(), &QWebSocket::stateChanged, socket_.get(),
                     [this](QAbstractSocket::SocketState state) {
                         // Never cleared again, so a client serves one connection; a test that
                         // reconnects needs a new WsClient.
                         if (state == QAbstractSocket::UnconnectedState) closed_ = true;
                     });
}

WsClient::~WsClient() {
    // abort() can emit stateChanged at once, and the socket is destroyed after `inbox_` and
    // `closed_`. Disconnecting first keeps the handlers from touching members that are going away.
    QObject::disconnect(socket_.get(), nullptr, socket_.get(), nullptr);
    socket_->abort();
}

namespace {

// Runs the event loop until `done` holds or the time is up.
template <class Done>
bool spin_until(Done done, int timeout_ms) {
    // `done` is tested before the first wait, so something already received is reported even with
    // a timeout of 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        const int left = ms_left(deadline);
        if (left == 0) return false;
        QEventLoop loop;
        // Sleeps in slices of at most 20 ms and tests `done` after each: a timeout of 50 ms is
        // waited as about 20, 20 and 10.
        QTimer::singleShot(std::min(left, 20), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace

bool WsClient::open(const std::string& url, int timeout_ms) {
    socket_->setMaxAllowedIncomingMessageSize(1 << 20);
    socket_->open(QUrl(QString::fromStdString(url)));
    // A refused handshake sets `closed_` and ends the wait early; the final is_open() then tells
    // it from success.
    return spin_until([this] { return is_open() || closed_; }, timeout_ms) && is_open();
}

void WsClient::send(const Json& frame) {
    send_text(dump_json(frame));
}

void WsClient::send_text(const std::string& text) {
    socket_->sendTextMessage(QString::fromStdString(text));
}

std::optional<Json> WsClient::next(int timeout_ms) {
    // Frames that arrived before a close are still handed out. With two queued and the socket
    // closed, two calls return them and the third gives nullopt without waiting.
    if (!spin_until([this] { return !inbox_.empty() || closed_; }, timeout_ms) || inbox_.empty()) {
        return std::nullopt;
    }
    std::string text = inbox_.front();
    inbox_.erase(inbox_.begin());
    return parse_json(text);
}

bool WsClient::wait_closed(int timeout_ms) {
    return spin_until([this] { return closed_; }, timeout_ms);
}

bool WsClient::is_open() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

}  // namespace tavu::devtest
