#pragma once
// The process-wide expedition client: connects over Net's WebSocket on demand, sends one
// message per lobby operation and player command, keeps the room state the server's messages
// build (ExpRoom, which every screen reads directly) and announces what changed. It switches
// to the expedition scene when a run starts and back home on `return_home`; offline it hands a
// finished run's loot to Game. Created after Net and Game, before Platform.

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "engine/node.hpp"
#include "services/exp_room.hpp"
#include "services/net.hpp"

namespace tavu {

class Game;

class ExpClient : public Node, public ExpRoom {
    Q_OBJECT
  public:
    static constexpr const char* EXPEDITION_SCENE = "scenes/expedition/Expedition";
    static constexpr const char* HOME_SCENE = "scenes/Main";
    static constexpr double CONNECT_SECONDS = 8.0;

    ExpClient();

    // False in a headless tool run and in the preview harnesses: no scene ever changes.
    bool _switch_scenes = true;

    // Logged in, connected and welcomed; false after a failed login or 8 s of frames without
    // a welcome. The connection and party operations are virtual so that the home screen's
    // tests can stand in for the server.
    virtual QCoro::Task<bool> ensure_connected();
    // After a lost connection: connects again; a running room resumes when the server sends
    // its start again.
    QCoro::Task<bool> reconnect() { return ensure_connected(); }
    QCoro::Task<NetReply> leaderboard(QString scope = "week", QString size_kind = "solo");

    // Lobby. Each sends at once; while the channel is closed nothing is sent.
    void set_loadout(const Json& l);
    void solo(const Json& l = Json::object());
    void endless(const Json& l = Json::object());
    virtual void party_create();
    virtual void party_invite(int64_t account_id);
    virtual void party_join(int64_t party_id);
    void party_leave();
    // The leader removes a member.
    void party_kick(int64_t account_id);
    void party_start(bool traitor = false, bool endless_run = false);
    void quick_match(const QString& lang = {});
    void cancel_match();
    void presence(const std::vector<int64_t>& ids);

    // Commands of a run.
    void move(Cell cell);
    void dig(Cell cell);
    void pick(Cell cell);
    void grab();
    void lift(Cell cell);
    void drop(const QString& item, const QString& from = "bag");
    void give(int64_t to, const QString& item, int64_t n = 1);
    void wear(const std::optional<QString>& layer);  // nullopt takes the talisman off
    void unseal();
    void stash();
    void load_chest();
    void board();
    void share(bool yes);
    void chat(const QString& phrase);
    void ping(Cell cell, const QString& kind = "here");
    void emote(const QString& id);
    void draw(Cell cell, const Json& strokes);
    void flare(Cell cell, const QString& color);
    void huddle();
    void throw_at(int64_t to);
    void splash();
    void push(int64_t to);
    void vote_start(int64_t target);
    void vote_cast(bool yes);

    // Leaves the room for the home scene; the result stays for a results card still shown.
    void return_home();

    // The calendar, on the game data's expedition lists when none are given.
    static Json active_season(int64_t t, const Json& seasons = Json::array());
    static Json week_modifier(int64_t t, const Json& mods = Json::array());

    // Hooks of the preview harnesses.
    void _on_message(const QString& t, const Json& d);
    void _track_event(const Json& ev);

    void _ready() override;

  signals:
    void connected();
    void disconnected();
    void error(const QString& code, const QString& re);
    void party_changed(const tavu::Json& state);
    void party_invited(qint64 party, const tavu::Json& from);
    void queue_changed(bool queued);
    void started();
    void island_changed(qint64 island);
    void layer_received(const QString& layer);
    void snapped();
    // "event" would hide QObject::event.
    void event_received(const tavu::Json& ev);
    void message(const tavu::Json& msg);
    void ended(const tavu::Json& result);
    void role_changed(const tavu::Json& role);
    void vote_changed(const tavu::Json& vote);

  private:
    Net* _net() const;
    Game* _game() const;
    void _send(const char* t, const Json& d = Json::object());
    void _open();
    void _on_closed();
    void _drop_token();
    void _announce(ExpNotes& notes);
    void _deliver(const Json& loot);
    void _enter_expedition();

    QString _hello_token;  // the token the open connection said hello with
    bool _awaiting_welcome = false;
};

}  // namespace tavu
