#include "services/net.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <memory>

#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/files.hpp"
#include "services/options.hpp"
#include "services/page_bridge.hpp"

#ifndef TAVU_PROD_SERVER
#define TAVU_PROD_SERVER ""
#endif
#ifndef TAVU_VERSION
#define TAVU_VERSION "0.0.0"
#endif

namespace tavu {

namespace {

NetReply no_answer(const char* err) {
    NetReply r;
    r.err = err;
    r.data = nullptr;
    return r;
}

QString without_trailing_slash(QString s) {
    if (s.endsWith('/')) s.chop(1);
    return s;
}

bool http_address(const QString& url) {
    return url.startsWith("http://", Qt::CaseInsensitive) ||
           url.startsWith("https://", Qt::CaseInsensitive);
}

int64_t unix_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

}  // namespace

Json NetReply::to_dict() const {
    Json d = Json::object();
    d["ok"] = ok;
    d["status"] = status;
    d["data"] = data;
    d["err"] = err;
    return d;
}

Net::Net() : Node("Net") {
    _nam = new QNetworkAccessManager(this);
}

Net::~Net() {
    // Requests still waiting end now, as "offline", while this object is whole: left waiting,
    // their coroutines (and their callers') would never finish, and resuming them later would
    // run on a destroyed service.
    _closing = true;
    const std::vector<QPointer<QNetworkReply>> waiting = _replies;
    for (const QPointer<QNetworkReply>& r : waiting)
        if (r) r->abort();
    emit frame_or_close();
    if (_ws) _ws->abort();
}

QString Net::prod_server() {
    return without_trailing_slash(QString::fromUtf8(TAVU_PROD_SERVER));
}

bool Net::is_editor() {
#ifdef TAVU_EDITOR
    return true;
#else
    return false;
#endif
}

QString Net::default_server() {
    return is_editor() ? QString(DEV_SERVER) : prod_server();
}

QStringList Net::dev_scene_options(const QStringList& args) {
    for (const QString& a : args) {
        if (a.startsWith("--server=")) return {};
    }
    return {QString("--server=") + DEV_SERVER};
}

void Net::_ready() {
    set_process(true);
    start();
    if (!tree()) return;
    // Every frame, paused or not: requests held by a pause look again.
    connect(tree(), &SceneTree::process_frame, this, [this] { emit frame_or_close(); });
    if (!_started) return;
    connect(tree(), &SceneTree::app_paused, this, [this] { _session_end(); });
    connect(tree(), &SceneTree::app_resumed, this, [this] { _session_start(); });
    connect(tree(), &SceneTree::close_requested, this, [this] { _session_end(); });
}

bool Net::_set_base(const QString& url) {
    const QString u = url.trimmed();
    if (!http_address(u)) {
        // Other schemes could reach files or anything else a URL names.
        qWarning("Net: ignoring a server address that is not http or https");
        return false;
    }
    base_url = u;
    return true;
}

void Net::start() {
    if (_started || Engine::is_tool_mode()) return;
    _started = true;
    _session_start();

    base_url = default_server();
    if (options::user_args().contains("--no-save")) persist = false;
    _load_settings();
    if (!_saved_base.isEmpty()) _set_base(_saved_base);
    for (const QString& arg : options::user_args()) {
        if (arg.startsWith("--server=")) _set_base(without_trailing_slash(arg.mid(9)));
    }
    // Only a page served from this machine may name its server.
    const PageBridge& page = PageBridge::current();
    if (page.is_web() && PageBridge::is_local_host(page.host_name())) {
        const QString server = PageBridge::query_value(page.query(), "server").trimmed();
        if (!server.isEmpty()) _set_base(without_trailing_slash(server));
    }
    if (_device_id.size() < 16) {
        _device_id = _random_hex(16);
        device_id_fresh = true;
        _save_settings();
    }
    if (base_url.isEmpty()) {
        qInfo("Net: this build names no game server; playing offline, no update check");
        return;
    }
    if (_update_check_wanted() && tree()) {
        tree()->call_deferred([this] { check_update(); });
    }
}

void Net::_load_settings() {
    const QString path = files::user_path(SETTINGS_PATH);
    files::ReadStatus read = files::ReadStatus::Ok;
    const QByteArray text = files::read_all(path, &read);
    if (read == files::ReadStatus::Missing) return;
    if (read == files::ReadStatus::Failed) {
        // The identity in it is the player's account: never write over it.
        _settings_blocked = true;
        qCritical("Net: cannot read %s; it is kept, and this run uses an identity of its own",
                  qUtf8Printable(path));
        return;
    }
    std::optional<Json> d = parse_json(text.toStdString());
    if ((!d || !d->is_object()) && !persist) {
        _settings_blocked = true;
        return;
    }
    if (!d || !d->is_object()) {
        const QString aside =
            path + ".unreadable-" + QString::number(QDateTime::currentSecsSinceEpoch());
        if (QFile::rename(path, aside)) {
            qWarning("Net: %s was unreadable and is kept as %s; the identity was reset",
                     qUtf8Printable(path), qUtf8Printable(aside));
        } else {
            _settings_blocked = true;
            qCritical("Net: %s is unreadable and cannot be moved aside; it is kept",
                      qUtf8Printable(path));
        }
        return;
    }
    if (const Json* b = find_key(*d, "base_url"); b && b->is_string()) {
        _saved_base = without_trailing_slash(QString::fromStdString(b->get<std::string>()));
        if (!is_editor() && _saved_base == DEV_SERVER) _saved_base.clear();
    }
    if (const Json* id = find_key(*d, "device_id"); id && id->is_string()) {
        _device_id = QString::fromStdString(id->get<std::string>());
    }
}

void Net::_save_settings() {
    if (_settings_blocked || !persist) return;
    Json d = Json::object();
    d["device_id"] = _device_id.toStdString();
    if (!_saved_base.isEmpty()) d["base_url"] = _saved_base.toStdString();
    files::write_safely(files::user_path(SETTINGS_PATH), QByteArray::fromStdString(dump_json(d)),
                        /*owner_only=*/true);
}

QString Net::_random_hex(int n) {
    QByteArray bytes(n, '\0');
    QRandomGenerator* rng = QRandomGenerator::system();  // the operating system's strong source
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(rng->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

void Net::use_platform_identity(const QString& portal_device_id) {
    if (portal_device_id.size() < 16 || !device_id_fresh || !token.isEmpty()) return;
    _device_id = portal_device_id;
    device_id_fresh = false;
    _save_settings();
}

void Net::set_portal_proof(const QString& player, const QString& signature) {
    _portal_player = player;
    _portal_sig = signature;
}

// ---------------------------------------------------------------------------------------
// HTTP

QCoro::Task<NetReply> Net::request(QString method, QString path, std::optional<Json> body) {
    NetReply r = co_await _request(std::move(method), std::move(path), std::move(body));
    if (!_closing) _note_outcome(r);
    co_return r;
}

void Net::_note_outcome(const NetReply& r) {
    // A gateway that answers for a server it cannot reach is no answer from the server.
    const bool answered = r.status != 0 && r.status != 502 && r.status != 503 && r.status != 504;
    _since_answer = 0.0;
    if (answered == _reachable) return;
    _reachable = answered;
    emit reachability_changed(answered);
}

QCoro::Task<void> Net::probe() {
    co_await get_json("/health");
}

QCoro::Task<NetReply> Net::_request(QString method, QString path, std::optional<Json> body) {
    if (_closing) co_return no_answer("offline");
    const QUrl url(base_url + path);
    if (base_url.isEmpty() || !url.isValid() || !http_address(url.toString())) {
        co_return no_answer("offline");
    }
    QNetworkRequest req(url);
    // A redirect would carry the bearer token to wherever it points.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    QByteArray payload;
    if (body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        payload = QByteArray::fromStdString(dump_json(*body));
    }
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QNetworkReply* reply = nullptr;
    const QByteArray verb = method.toUpper().toLatin1();
    if (verb == "GET" && !body) {
        reply = _nam->get(req);
    } else if (verb == "POST") {
        reply = _nam->post(req, payload);
    } else {
        reply = _nam->sendCustomRequest(req, verb, payload);
    }
    if (!reply) co_return no_answer("offline");

    // The timer lives with the reply, not in this frame: the frame may end inside the timer's
    // own signal (a timeout aborts the reply, which resumes this coroutine at once).
    auto timed_out = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [timed_out, reply] {
        *timed_out = true;
        reply->abort();
    });
    timer->start(static_cast<int>(http_timeout * 1000));
    if (!reply->isFinished()) {
        _replies.emplace_back(reply);
        const bool finished = co_await next_signal(reply, &QNetworkReply::finished);
        std::erase_if(_replies, [reply](const QPointer<QNetworkReply>& r) {
            return !r || r.data() == reply;
        });
        if (!finished || _closing) co_return no_answer("offline");  // the service is closing
    }
    timer->stop();
    // Answers land only while the game runs; an advertisement pause holds them.
    while (tree() && !can_process()) {
        co_await next_signal(this, &Net::frame_or_close);
        if (_closing) co_return no_answer("offline");
    }

    if (*timed_out) {
        // An aborted reply has nothing to read.
        reply->deleteLater();
        co_return no_answer("timeout");
    }
    const QVariant status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    // Errors below 200 are the connection's (refused, reset, cut short); the others name HTTP
    // statuses, which are answers.
    const QNetworkReply::NetworkError error = reply->error();
    const bool transfer_failed =
        error != QNetworkReply::NoError &&
        (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
    reply->deleteLater();
    if (transfer_failed || !status_attr.isValid()) co_return no_answer("offline");

    NetReply r;
    r.status = status_attr.toInt();
    r.data = nullptr;
    if (!bytes.isEmpty()) {
        std::optional<Json> parsed = parse_json(QString::fromUtf8(bytes).toStdString());
        if (parsed) r.data = std::move(*parsed);
    }
    r.ok = r.status >= 200 && r.status <= 299;
    if (!r.ok) {
        const Json* e = find_key(r.data, "err");
        if (e && !e->is_null()) {
            // As text the way every number is read back: 5.0 is "5".
            r.err = e->is_string() ? e->get<std::string>() : dump_json(normalise(*e));
        } else {
            r.err = "http_" + std::to_string(r.status);
        }
    }
    co_return r;
}

QCoro::Task<NetReply> Net::get_json(QString path) {
    co_return co_await request("GET", path);
}

QCoro::Task<NetReply> Net::post_json(QString path, Json body) {
    co_return co_await request("POST", path, std::move(body));
}

QCoro::Task<NetReply> Net::login(QString name) {
    Json body = Json::object();
    body["device_id"] = _device_id.toStdString();
    if (!name.isEmpty()) body["name"] = name.toStdString();
    if (!_portal_player.isEmpty() && !_portal_sig.isEmpty()) {
        body["portal_player"] = _portal_player.toStdString();
        body["portal_sig"] = _portal_sig.toStdString();
    }
    ++_logins_out;
    NetReply r = co_await request("POST", "/v1/auth/device", body);
    // A closing service ends its requests while still whole: this is safe then too.
    --_logins_out;
    if (r.ok) {
        const Json* t = find_key(r.data, "token");
        const Json* a = find_key(r.data, "account");
        if (!t || !t->is_string() || t->get<std::string>().empty()) {
            // An answer without a token logs nobody in.
            r.ok = false;
            r.err = "invalid";
        } else {
            token = QString::fromStdString(t->get<std::string>());
            account = a && a->is_object() ? *a : Json::object();
        }
    }
    _last_login = r;
    if (r.ok) emit logged_in(account);
    // Later, so that the flows waiting for this login go on after the one that made it, in
    // the order they asked.
    QMetaObject::invokeMethod(this, [this] { emit login_ended(); }, Qt::QueuedConnection);
    co_return r;
}

QCoro::Task<bool> Net::login_again(QString refused) {
    if (!token.isEmpty() && token != refused) co_return true;
    if (_logins_out > 0) {
        // Nothing of this object is touched when it went away meanwhile.
        const bool ended = co_await next_signal(this, &Net::login_ended);
        co_return ended && !token.isEmpty();
    }
    token.clear();
    const NetReply r = co_await login();
    co_return r.ok;
}

QCoro::Task<NetReply> Net::request_logged_in(QString method, QString path,
                                             std::optional<Json> body) {
    QPointer<Net> self(this);
    if (!is_logged_in()) {
        const bool logged_in = co_await ensure_login();
        if (!self) co_return no_answer("offline");
        if (!logged_in) co_return _last_login.ok ? no_answer("offline") : _last_login;
    }
    const QString sent_with = token;
    NetReply r = co_await request(method, path, body);
    if (r.ok || r.err != "unauthorized" || !self) co_return r;
    const bool logged_in = co_await login_again(sent_with);
    if (!self) co_return no_answer("offline");
    if (!logged_in) co_return _last_login.ok ? r : _last_login;
    co_return co_await request(method, path, body);
}

// ---------------------------------------------------------------------------------------
// WebSocket

QString Net::ws_url() const {
    QString u = base_url;
    if (u.startsWith("https://", Qt::CaseInsensitive)) {
        u = "wss://" + u.mid(8);
    } else if (u.startsWith("http://", Qt::CaseInsensitive)) {
        u = "ws://" + u.mid(7);
    } else {
        return {};
    }
    return u + "/ws";
}

void Net::ws_open() {
    if (_ws) {
        _ws->disconnect(this);
        _ws->abort();
        _ws->deleteLater();
    }
    _ws_inbox.clear();
    const QString url = ws_url();
    if (url.isEmpty()) {
        _ws = nullptr;
        emit ws_closed();
        return;
    }
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    ws->setMaxAllowedIncomingMessageSize(1 << 20);
    ws->setMaxAllowedIncomingFrameSize(1 << 20);
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
        // A replaced socket's late frames belong to no connection of ours.
        if (ws != _ws) return;
        // While the game is paused nothing is polled; a peer must not fill memory meanwhile.
        if (_ws_inbox.size() >= WS_INBOX_MAX) {
            ws->abort();
            return;
        }
        _ws_inbox.push_back(text);
    });
    // A timer rather than the frame step: it keeps the channel alive while the game is paused.
    auto* keepalive = new QTimer(ws);
    keepalive->setInterval(std::max(50, static_cast<int>(ws_keepalive * 250)));
    connect(keepalive, &QTimer::timeout, this, [this, ws] {
        if (ws == _ws && ws_is_open() && _ws_quiet.isValid() &&
            static_cast<double>(_ws_quiet.elapsed()) >= ws_keepalive * 1000) {
            send(QStringLiteral("ping"));
        }
    });
    keepalive->start();
    _ws = ws;
    _ws_state = -1;  // nothing seen yet: the first poll reports whatever the peer reached
    // The token also goes with the upgrade, so that the server counts the socket as the
    // player's and not as one more of this machine's.
    QNetworkRequest request{QUrl(url)};
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    ws->open(request);
}

void Net::ws_close() {
    if (_ws) _ws->close();
}

bool Net::ws_is_open() const {
    return _ws && _ws_state == QAbstractSocket::ConnectedState;
}

int64_t Net::send(const QString& t, const Json& d) {
    if (!ws_is_open()) return 0;
    const int64_t id = _next_frame_id++;
    Json env = Json::object();
    env["t"] = t.toStdString();
    env["id"] = id;
    env["d"] = d.is_object() ? d : Json::object();
    _ws->sendTextMessage(QString::fromStdString(dump_json(env)));
    _ws_quiet.start();
    return id;
}

void Net::_poll_ws() {
    if (!_ws) return;
    const int state = _ws->state();
    bool closed = false;
    if (state != _ws_state) {
        _ws_state = state;
        if (state == QAbstractSocket::ConnectedState) {
            Json d = Json::object();
            d["protocol"] = PROTOCOL_VERSION;
            d["token"] = token.toStdString();
            Json hello = Json::object();
            hello["t"] = "hello";
            hello["d"] = std::move(d);
            _ws->sendTextMessage(QString::fromStdString(dump_json(hello)));
            _ws_quiet.start();
            emit ws_connected();
        } else if (state == QAbstractSocket::UnconnectedState) {
            closed = true;
        }
    }
    // Frames that came in with the close are still the connection's: they go first.
    QPointer<QWebSocket> current = _ws;
    while (!_ws_inbox.empty()) {
        const QString text = _ws_inbox.front();
        _ws_inbox.pop_front();
        std::optional<Json> frame = parse_json(text.toStdString());
        if (!frame || !frame->is_object()) continue;
        const Json* t = find_key(*frame, "t");
        if (!t || t->is_null()) continue;
        const std::string type = t->is_string() ? t->get<std::string>() : dump_json(*t);
        Json d = Json::object();
        auto found = frame->find("d");
        if (found != frame->end() && found->is_object()) d = std::move(*found);  // no copy
        emit ws_message(QString::fromStdString(type), d);
        if (_ws != current) return;  // a handler closed or replaced the channel
    }
    if (closed) {
        _ws->deleteLater();
        _ws = nullptr;
        _ws_inbox.clear();
        emit ws_closed();
    }
}

// ---------------------------------------------------------------------------------------
// Frame step, telemetry and the application's life cycle

void Net::_process(double delta) {
    _since_answer += delta;
    _poll_ws();
    _telemetry_acc += delta;
    if (_telemetry_acc >= TELEMETRY_SECONDS) {
        _telemetry_acc = 0.0;
        flush_telemetry();
    }
}

void Net::track(const QString& name, const Json& props) {
    if (static_cast<int>(_telemetry.size()) >= TELEMETRY_QUEUE_MAX) return;
    Json e = Json::object();
    e["name"] = name.toStdString();
    e["props"] = props.is_object() ? props : Json::object();
    _telemetry.push_back(std::move(e));
}

QCoro::Task<void> Net::flush_telemetry() {
    if (_telemetry.empty() || token.isEmpty()) co_return;
    // A batch that goes out again keeps its id and its events, so that the server, which
    // applies each id once, never stores a batch twice: a post that timed out may have
    // arrived, and the network layer re-sends a request by itself when a connection drops.
    std::string batch_id;
    size_t take = TELEMETRY_BATCH;
    if (!_telemetry_retries.empty()) {
        batch_id = _telemetry_retries.front().id;
        take = _telemetry_retries.front().count;
        _telemetry_retries.pop_front();
    } else {
        batch_id = _random_hex(12).toStdString();
    }
    Json batch = Json::array();
    while (!_telemetry.empty() && batch.size() < take) {
        batch.push_back(std::move(_telemetry.front()));
        _telemetry.pop_front();
    }
    Json body = Json::object();
    body["events"] = batch;
    body["batch_id"] = batch_id;
    const QString sent_with = token;
    NetReply r = co_await post_json("/v1/telemetry", body);
    if (r.ok) co_return;
    const bool again = r.err == "offline" || r.err == "timeout" || r.err == "unauthorized";
    if (!again) co_return;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        _telemetry.push_front(*it);
    _telemetry_retries.push_front(TelemetryRetry{batch_id, batch.size()});
    if (r.err == "unauthorized") {
        // An expired token must not end telemetry for the rest of the run.
        co_await login_again(sent_with);
    }
}

void Net::_session_start() {
    _session_started = unix_seconds();
    track("session_start");
}

void Net::_session_end() {
    Json props = Json::object();
    props["seconds"] = unix_seconds() - _session_started;
    track("session_end", props);
    flush_telemetry();
}

// ---------------------------------------------------------------------------------------
// Update check

QString Net::app_version() {
    QString v = QString::fromUtf8(TAVU_VERSION);
    return v.isEmpty() ? "0.0.0" : v;
}

int Net::version_compare(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split('.');
    const QStringList pb = b.trimmed().split('.');
    const auto n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Parts that are not whole numbers count as 0.
        const qlonglong x = i < pa.size() ? pa[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].trimmed().toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

Json Net::evaluate_update(const Json& health, const Json& manifest, const QString& current,
                          const QString& platform) {
    Json info = Json::object();
    info["state"] = "none";
    info["version"] = "";
    info["platform"] = platform.toStdString();
    if (const Json* p = find_key(health, "protocol"); p && p->is_number()) {
        const int64_t server = to_int(*p);
        if (server > PROTOCOL_VERSION) info["state"] = "required";
        if (server < PROTOCOL_VERSION) info["state"] = "server_old";
    }
    std::string latest;
    if (manifest.is_object()) {
        auto text_of = [](const Json* v) -> std::string {
            if (!v || v->is_null()) return "";
            return v->is_string() ? v->get<std::string>() : dump_json(*v);
        };
        if (platform == "android") {
            const Json* android = find_key(manifest, "android");
            if (android && android->is_object()) latest = text_of(find_key(manifest, "version"));
        } else if (platform == "ios") {
            const Json* ios = find_key(manifest, "ios");
            if (ios && ios->is_object()) latest = text_of(find_key(*ios, "version"));
        }
        info["version"] = latest;
    }
    if (info["state"] == "none" && !latest.empty() &&
        version_compare(QString::fromStdString(latest), current) == 1) {
        info["state"] = "available";
    }
    return info;
}

bool Net::_update_check_wanted() const {
    const QStringList args = options::user_args();
    if (Engine::is_tool_mode() || args.contains("--offline") ||
        args.contains("--no-update-check")) {
        return false;
    }
    if (is_editor()) return args.contains("--update-check");
    return true;
}

QCoro::Task<void> Net::check_update() {
    QString platform;
    for (const QString& arg : options::user_args()) {
        if (arg.startsWith("--update-platform=")) platform = arg.mid(18);
    }
    NetReply health = co_await get_json("/health");
    // A web page updates by reloading: it has no download to offer.
    NetReply manifest;
    if (!PageBridge::current().is_web()) manifest = co_await get_json("/indir/surumler.json");
    Json info =
        evaluate_update(health.ok ? health.data : Json(nullptr),
                        manifest.ok ? manifest.data : Json(nullptr), app_version(), platform);
    info["url"] = (base_url + "/indir/").toStdString();
    update_info = info;
    const std::string state = info["state"].get<std::string>();
    if (state != "none") {
        Json props = Json::object();
        props["have"] = app_version().toStdString();
        props["latest"] = info["version"];
        track(QString::fromStdString("update_" + state), props);
    }
    emit update_status_changed(info);
}

void Net::open_update_page() {
    if (PageBridge::current().is_web()) {
        PageBridge::current().reload();
        return;
    }
    QString url = base_url + "/indir/";
    if (const Json* u = find_key(update_info, "url"); u && u->is_string()) {
        url = QString::fromStdString(u->get<std::string>());
    }
    if (http_address(url)) QDesktopServices::openUrl(QUrl(url));
}

}  // namespace tavu
