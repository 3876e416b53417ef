#pragma once
// The process-wide server client: which server, the device identity that logs the player in,
// every HTTP call as a JSON request ending in a NetReply, the session token and account, the
// single WebSocket channel, telemetry and the update check.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/node.hpp"

class QNetworkAccessManager;
class QNetworkReply;
class QWebSocket;

namespace tavu {

// The result of every HTTP call. "status" is 0 and "data" null when no answer arrived.
struct NetReply {
    bool ok = false;
    int status = 0;
    Json data;  // null when the body is empty, not JSON, or missing
    std::string err;

    Json to_dict() const;
};

class Net : public Node {
    Q_OBJECT
  public:
    static constexpr int PROTOCOL_VERSION = 1;
    static constexpr const char* SETTINGS_PATH = "net.json";
    static constexpr double HTTP_TIMEOUT = 10.0;
    static constexpr const char* DEV_SERVER = "http://127.0.0.1:7070";
    static constexpr int TELEMETRY_QUEUE_MAX = 200;
    static constexpr int TELEMETRY_BATCH = 50;
    static constexpr double TELEMETRY_SECONDS = 30.0;
    // Inbound frames held while the game is paused; past this the connection is closed.
    static constexpr size_t WS_INBOX_MAX = 1000;
    // HTTP_TIMEOUT unless a test shortens it.
    static inline double http_timeout = HTTP_TIMEOUT;
    // An open channel that has sent nothing this long sends "ping" {}: the server closes
    // WebSockets that stay silent, and its limit is well above this.
    static constexpr double WS_KEEPALIVE_SECONDS = 20.0;
    static inline double ws_keepalive = WS_KEEPALIVE_SECONDS;

    Net();
    ~Net() override;

    // The production endpoint of this build; "" when the build names none.
    static QString prod_server();
    static bool is_editor();
    static QString default_server();
    // What a developer scene adds to the options: the local development server, unless
    // "--server=" names one, so that an address saved in net.json (a production one) is never
    // a harness's.
    static QStringList dev_scene_options(const QStringList& args);

    QString base_url;
    // False with "--no-save": net.json is read but never written or moved, so a fresh
    // identity lives in memory only.
    bool persist = true;
    bool device_id_fresh = false;
    QString token;
    Json account = Json::object();
    Json update_info = Json::object();

    // The login credential: never logged, printed or shown.
    const QString& device_id() const { return _device_id; }
    // Replaces the identity the next login uses, for this run only: net.json keeps its own
    // (the harnesses log in under a fresh id).
    void set_device_id(const QString& id) { _device_id = id; }

    QCoro::Task<NetReply> request(QString method, QString path, std::optional<Json> body = {});
    // Whether the last request that ended got an answer from the server (a gateway's 502, 503
    // or 504 is none); true until one ends without. What the network dot shows.
    bool is_reachable() const { return _reachable; }
    // Requests out, and seconds of frames since the last one ended.
    int requests_in_flight() const { return static_cast<int>(_replies.size()); }
    double seconds_since_answer() const { return _since_answer; }
    // A light request that tells whether the server answers (GET /health).
    QCoro::Task<void> probe();
    QCoro::Task<NetReply> get_json(QString path);
    QCoro::Task<NetReply> post_json(QString path, Json body = Json::object());
    QCoro::Task<NetReply> login(QString name = {});
    // After the server refused the token `refused` ("" when none was sent): the flows that saw
    // the refusal share one new login, or the one under way, and none is made when another
    // flow has already replaced that token (each login costs the account one of the few
    // tokens the server keeps). True when logged in.
    QCoro::Task<bool> login_again(QString refused);
    // Logged in, by the login under way if there is one.
    QCoro::Task<bool> ensure_login() { return login_again(QString()); }
    // A request that logs in first when needed and, when its token is refused, once more
    // after a shared new login.
    QCoro::Task<NetReply> request_logged_in(QString method, QString path,
                                            std::optional<Json> body = {});
    bool is_logged_in() const { return !token.isEmpty(); }
    void use_platform_identity(const QString& portal_device_id);
    // The portal's signature of its player, sent with the player id in the login body only,
    // so that the server can check a portal-derived identity.
    void set_portal_proof(const QString& player, const QString& signature);
    static QString _random_hex(int n);

    QString ws_url() const;
    void ws_open();
    void ws_close();
    bool ws_is_open() const;
    int64_t send(const QString& t, const Json& d = Json::object());

    // Telemetry.
    void track(const QString& name, const Json& props = Json::object());
    QCoro::Task<void> flush_telemetry();
    const std::deque<Json>& telemetry_queue() const { return _telemetry; }

    // Update check.
    static QString app_version();
    static int version_compare(const QString& a, const QString& b);
    static Json evaluate_update(const Json& health, const Json& manifest, const QString& current,
                                const QString& platform);
    QCoro::Task<void> check_update();
    void open_update_page();

    // True once the service is being destroyed: requests end at once as "offline".
    bool closing() const { return _closing; }

    // Start-up: the base address, the identity and the update check. Called once the service
    // is in the tree; a headless tool run starts nothing.
    void start();

    void _ready() override;
    void _process(double delta) override;

  signals:
    void logged_in(const tavu::Json& account);
    void ws_connected();
    void ws_closed();
    void ws_message(const QString& t, const tavu::Json& d);
    void update_status_changed(const tavu::Json& info);
    void reachability_changed(bool reachable);
    // Each frame, and once more when the service closes: what held requests wait on.
    void frame_or_close();
    void login_ended();

  private:
    QCoro::Task<NetReply> _request(QString method, QString path, std::optional<Json> body);
    void _note_outcome(const NetReply& r);
    void _load_settings();
    void _save_settings();
    void _poll_ws();
    void _session_start();
    void _session_end();
    bool _set_base(const QString& url);
    bool _update_check_wanted() const;

    QString _device_id;
    QString _portal_player;
    QString _portal_sig;
    QString _saved_base;
    bool _settings_blocked = false;  // net.json could not be read: never write over it
    QNetworkAccessManager* _nam = nullptr;
    std::vector<QPointer<QNetworkReply>> _replies;  // requests waiting for their answer
    bool _closing = false;
    int _logins_out = 0;
    NetReply _last_login;
    bool _reachable = true;
    double _since_answer = 0.0;
    QPointer<QWebSocket> _ws;
    int _ws_state = 0;  // QAbstractSocket::SocketState seen at the last poll
    std::deque<QString> _ws_inbox;
    int64_t _next_frame_id = 1;
    QElapsedTimer _ws_quiet;  // since the last frame sent
    std::deque<Json> _telemetry;
    // Batches put back at the front of the queue, oldest first: their ids and sizes.
    struct TelemetryRetry {
        std::string id;
        size_t count = 0;
    };
    std::deque<TelemetryRetry> _telemetry_retries;
    double _telemetry_acc = 0.0;
    int64_t _session_started = 0;
    bool _started = false;
};

}  // namespace tavu
