#pragma once
// The home screen's door to the expedition: solo and endless runs, a party of friends, the
// matchmaking queue, the week's season and modifier, tickets with a rewarded advertisement
// for one, and the leaderboard. Made once by the home HUD and opened in a bottom sheet; every
// control is one operation of the expedition client, and the lobby closes when a run starts.

#include <QPointer>
#include <QStringList>

#include <array>
#include <map>
#include <set>

#include <qcoro/qcorotask.h>

#include "core/json.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu {

class ExpClient;
class Game;
class Platform;
class Timer;

class ExpLobbyPanel : public UiPanel {
    Q_OBJECT
  public:
    static inline const QStringList LOADOUT_TOOLS = {"shovel", "torch", "flare", "coconut"};
    static constexpr int MAX_PER_ITEM = 4;
    struct Tab {
        const char* id;
        const char* key;
        const char* icon;
    };
    static constexpr std::array<Tab, 5> TABS{{{"solo", "exp.lobby.tab.solo", "expedition"},
                                              {"party", "exp.lobby.tab.party", "friends"},
                                              {"match", "exp.lobby.tab.match", "online"},
                                              {"endless", "exp.lobby.tab.endless", "wave"},
                                              {"board", "exp.lobby.tab.board", "trophy"}}};

    ExpLobbyPanel();

    void open() override;
    void close() override;
    // Needs no home island and never asks to close itself.
    void refresh() override;

    // The items a loadout row offers: the tools, then the foods the island holds, by id.
    QStringList loadout_ids() const;
    int64_t held(const QString& id) const;
    // What is sent: the chosen counts above 0.
    Json clean_loadout() const;
    // "err.exp." + code, else "err.unknown".
    static QString error_text(const QString& code);

    // Reached by the home HUD's harness and the tests.
    QString _state = QStringLiteral("connecting");
    QString _tab = QStringLiteral("solo");
    Json _friends = Json::array();
    QString _friends_state = QStringLiteral("idle");
    std::set<int64_t> _online;
    std::map<QString, int64_t> _loadout;
    bool _party_endless = false;
    bool _party_traitor = false;
    int64_t _queued_at = 0;
    Json _tickets = Json::object();
    int _gen = 0;

    QCoro::Task<void> connect_now();
    QCoro::Task<void> load_friends();
    QCoro::Task<void> load_tickets();
    void poll_presence();
    // Once a second while open: the queue clock, and presence every fifth second.
    void tick();
    QCoro::Task<void> watch_ad();

  signals:
    void toast(const QString& text);

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    ExpClient* _exp() const;
    Game* _game() const;
    Platform* _platform() const;
    int64_t _now_ms() const;
    void _wire();
    bool _busy() const;
    bool _is_leader() const;

    void _build_offline(VBoxContainer* box);
    void _week_row(VBoxContainer* box);
    void _ticket_row(VBoxContainer* box);
    void _ad_row(VBoxContainer* box);
    void _solo_content(VBoxContainer* box, bool endless);
    void _party_content(VBoxContainer* box);
    void _match_content(VBoxContainer* box);
    void _board_content(VBoxContainer* box);
    Control* _head(const QString& icon, const QString& title, const QString& info);
    Control* _loadout_row();
    Control* _loadout_card(const QString& id);
    Control* _member_chip(const Json& member, int64_t leader, int64_t me);
    Control* _friend_card(const Json& entry, const std::set<int64_t>& members, bool full);
    Control* _switch(const QString& key, bool on, bool enabled, std::function<void(bool)> flip);

    Timer* _timer = nullptr;
    QPointer<Label> _clock;
    bool _wired = false;
};

}  // namespace tavu
