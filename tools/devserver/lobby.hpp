#pragma once
// The expedition side of the WebSocket channel: loadouts, parties, matchmaking, presence and
// the running rooms with their tickets, results and loot. It registers its commands on the
// server's WsHub and ticks the rooms on a timer. A player who drops out of a running room
// keeps their place; connecting again sends the island anew (or the end they missed).

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "devserver/room.hpp"
#include "devserver/ws.hpp"

namespace tavu::devserver {

class Server;

struct LobbyOptions {
    double run_seconds = 240.0;
    int map_size = 16;
    int64_t match_wait_ms = 2000;  // a match forms once its first player waited this long
    int64_t solo_after_ms = 8000;  // a lone player then starts alone
};

class Lobby {
  public:
    static constexpr int64_t TICK_MS = 50;
    static constexpr int64_t MAX_PER_ITEM = 4;
    static constexpr size_t MAX_PRESENCE_IDS = 100;

    Lobby(Server& server, LobbyOptions options);
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Back to no parties, no queue and no rooms.
    void reset();

  private:
    struct Party {
        int64_t id = 0;
        int64_t leader = 0;
        std::vector<int64_t> members;
        std::set<int64_t> invited;
    };
    struct Waiting {
        int64_t account = 0;
        std::string lang;
        int64_t since = 0;
    };
    struct Running {
        std::unique_ptr<Room> room;
        int64_t started = 0;
    };

    void lobby_command(WsSession& s, const std::string& t, const Json& d);
    void room_command(WsSession& s, const std::string& t, const Json& d);
    void welcomed(WsSession& s);
    void gone(WsSession& s);
    void tick();

    // Parties.
    Party* party_of(int64_t account);
    void send_party(const Party& party);
    void leave_party(int64_t account, bool tell);
    // Matchmaking.
    void leave_queue(int64_t account, bool tell);
    void match(int64_t now);
    // Tickets: a free run a day, else an expedition ticket from the island.
    int64_t free_left(int64_t account);
    bool can_pay(int64_t account);
    bool pay(int64_t account);
    // Rooms.
    std::optional<Json> clean_loadout(int64_t account, const Json* loadout, std::string* err);
    void open_room(const std::vector<int64_t>& accounts, bool endless, bool traitor);
    void finish(int64_t room_id);
    void deliver(int64_t account, const Json& result);
    int64_t max_party() const;

    Server& server_;
    LobbyOptions options_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::map<int64_t, Json> loadouts_;
    std::map<int64_t, Party> parties_;
    std::map<int64_t, int64_t> party_of_;  // account -> party id
    int64_t next_party_ = 1;
    std::vector<Waiting> waiting_;
    std::map<int64_t, Running> rooms_;
    std::map<int64_t, int64_t> room_of_;  // account -> room id
    int64_t next_room_ = 1;
    std::map<int64_t, Json> missed_end_;  // the result of a run that ended while away
};

}  // namespace tavu::devserver
