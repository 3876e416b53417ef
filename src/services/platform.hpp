#pragma once
// The bridge between the game and the web page or portal it runs in: which host, the portal's
// language and player, loading and gameplay reports, interstitial and rewarded advertisements
// (rewards granted by the server), and pausing and muting the game while one is on screen.
// A process-wide service created after Game and ExpClient; it keeps running while the tree is
// paused. On the desktop there is no page: the bridge finishes at once, without advertisements
// unless a developer build fakes them ("--fake-ads").

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "engine/node.hpp"

namespace tavu {

class Game;
class Net;
class PageObject;

class Platform : public Node {
    Q_OBJECT
  public:
    static constexpr int FIRST_BREAK_SECONDS = 180;
    static constexpr int BREAK_GAP_SECONDS = 180;
    static constexpr double AD_TIMEOUT = 120.0;
    static constexpr double INIT_TIMEOUT = 6.0;
    static constexpr double FAKE_AD_SECONDS = 0.8;
    static constexpr const char* SELFTEST_PREFIX = "PLATFORM_SELFTEST ";
    // Portal language → game language.
    static const QMap<QString, QString>& LANG_MAP();
    // The page bridge script (web/tavu_platform.js), embedded at build time.
    static const unsigned char GLUE[];
    static const std::size_t GLUE_SIZE;
    static QString glue();

    // Milliseconds on a monotonic clock since the program started; tests drive it.
    static std::function<int64_t()> clock_ms;

    Platform();
    ~Platform() override;

    QString host = "none";
    bool sdk_ok = false;
    bool is_initialized = false;
    bool ad_playing = false;
    Json ad_status = Json::object();
    bool fake_ads = false;

    static QString detect_host(bool web, bool tag_poki, bool tag_yandex, bool has_poki,
                               bool has_yandex);
    static QString map_language(const QString& code);
    static QString device_id_for(const QString& portal, const QString& player);
    static bool break_allowed(int64_t now_ms, int64_t session_ms, int64_t last_ad_ms);

    bool is_web() const { return host != "none"; }
    bool is_portal() const { return host == "poki" || host == "yandex"; }
    bool can_show_ads() const { return fake_ads || (sdk_ok && is_portal()); }
    QString language() const { return map_language(_lang); }
    // The portal's player id: it derives the login credential, so it goes nowhere but there.
    QString player_id() const { return _player; }

    void init();
    QCoro::Task<void> wait_ready();
    // Offers Net the portal-derived identity, and the portal's signature of the player when
    // the page had one and that identity is the one Net logs in with.
    void hand_identity_to(Net* net) const;

    void loading_finished();
    void home_shown();
    void gameplay_start(const QString& source = "game");
    void gameplay_stop(const QString& source = "game");
    // Whether gameplay is reported to the page as playing.
    bool gameplay_reported() const { return _playing; }

    QCoro::Task<bool> show_interstitial();
    QCoro::Task<bool> show_rewarded(QString placement);
    QCoro::Task<bool> natural_break(QString reason);
    // {"ok": true, "granted"} or {"ok": false, "err"}.
    QCoro::Task<Json> claim_reward(QString placement);
    QCoro::Task<void> refresh_ad_status();
    int64_t ads_left(const QString& placement) const;

    // Pause and mute reasons ("ad", "portal", "focus"), kept as sets.
    void add_pause_reason(const QString& reason);
    void remove_pause_reason(const QString& reason);
    void add_mute_reason(const QString& reason);
    void remove_mute_reason(const QString& reason);

    // Hooks into the other services and starts the bridge; runs once it is in the tree.
    void start();
    void _ready() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    void initialized();
    void ad_state_changed(bool playing);
    void ad_status_changed(const tavu::Json& status);
    // An advertisement's first end arrived.
    void _ad_ended();

  private slots:
    void _on_exp_started();
    void _on_exp_ended();
    void _on_exp_error(const QString& code);
    void _on_game_mode(bool online);

  private:
    Game* _game() const;
    Net* _net() const;
    void _finish(const Json& event);
    void _on_page_event(const QString& name, const QString& text);
    void _end_ad(int64_t id, bool ok);
    QCoro::Task<bool> _run_ad(QString placement, bool rewarded);
    void _sync();
    void _after(double seconds, std::function<void()> fn);
    void _hook_exp_client();
    bool _selftest_wanted() const;
    QCoro::Task<void> _self_test();

    std::shared_ptr<PageObject> _page;
    QString _lang;
    QString _player;
    QString _signature;
    bool _init_started = false;
    QMap<QString, bool> _wishes;
    bool _playing = false;
    bool _loading_done = false;
    bool _had_input = false;
    QSet<QString> _pause_reasons;
    QSet<QString> _mute_reasons;
    bool _paused_before = false;
    bool _break_hold = false;
    bool _break_pending = false;
    int64_t _next_ad_id = 1;
    int64_t _ad_id = 0;
    std::optional<bool> _ad_outcome;
    int64_t _run_start = 0;
    int64_t _last_ad_ms = -1;
    bool _started = false;
};

}  // namespace tavu
