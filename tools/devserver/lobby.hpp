#pragma once
// The expedition side of the WebSocket channel: loadouts, parties, matchmaking, presence and
// the running rooms with their tickets, results and loot. It registers its commands on the
// server's WsHub and ticks the rooms on a timer. A player who drops out of a running room
// keeps their place; connecting again sends the island anew (or the end they missed).
//
// The lobby's rules:
// - A player is in at most one party, one queue and one room. A party holds up to the game
//   data's session "max_players"; any member invites, only friends can be invited, and an
//   invitation holds for INVITE_SECONDS. Only the leader starts the party or removes a member
//   ("party.kick" {"id"}); a leader who leaves closes the party.
// - A loadout offers only the lobby's tools and the foods, at most MAX_PER_ITEM of each and no
//   more than the island holds. When a run starts the loadout leaves the island with the
//   ticket; a start whose loadout is no longer there is refused ("missing_items").
// - Each run costs a ticket: the day's free one (Server::FREE_TICKETS_PER_DAY), else an
//   "expedition_ticket" from the island. Rewarded advertisements add tickets
//   (/v1/ads/reward); a party starts only when every member can pay.
// - Matchmaking groups players of one language once the first of them waited match_wait_ms,
//   up to a full party; a lone player starts alone after solo_after_ms.
// - Presence answers for the asker's friends and party members only.
// - The result of a run goes to the player's island through the island rules: its items and
//   bonus items to the dock, coins and experience as the rules give them, with an
//   "expedition_loot" notice. The share question moves the trust between the loader and each
//   friend of the party. Endless runs are kept for the leaderboard.
// - Each account sends at most RATE_BURST expedition commands at once and RATE_PER_SECOND
//   after that; the rest are refused with "too_fast".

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
    static constexpr int64_t INVITE_SECONDS = 120;
    static constexpr double RATE_BURST = 60;
    static constexpr double RATE_PER_SECOND = 30;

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
        std::map<int64_t, int64_t> invited;  // account -> invitation time (ms)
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
    struct Bucket {
        double tokens = RATE_BURST;
        int64_t at_ms = 0;
        int64_t told_ms = -1000000;
    };

    void lobby_command(WsSession& s, const std::string& t, const Json& d);
    void room_command(WsSession& s, const std::string& t, const Json& d);
    bool within_rate(WsSession& s, const std::string& t);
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
    // Takes each player's ticket and loadout from their island, all or none; "" when done.
    std::string embark(const std::vector<int64_t>& accounts, std::map<int64_t, Json>* loadouts,
                       int64_t* short_of);
    // Rooms.
    std::optional<Json> clean_loadout(int64_t account, const Json* loadout, std::string* err);
    bool loadout_item(const std::string& id) const;
    void open_room(const std::vector<int64_t>& accounts, const std::map<int64_t, Json>& loadouts,
                   bool endless, bool traitor);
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
    std::map<int64_t, Bucket> rates_;
};

}  // namespace tavu::devserver
