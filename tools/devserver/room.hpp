#pragma once
// One short expedition on the development server, without Qt: a small island generated from a
// seed, its four layers, the players' walks, digs and finds, the tide (and lava on volcanic
// islands), the in-run commands with their checks, and the end with a result per player. The
// room's clock counts milliseconds from its creation; whoever owns the room ticks it and
// passes each player's commands in. Rules are kept small: enough for every message of the
// protocol to occur, not the full game.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"

namespace tavu::devserver {

struct RoomMember {
    int64_t id = 0;
    std::string name;
    std::string avatar;
    Json loadout = Json::object();  // item id -> count, already checked
};

struct RoomConfig {
    int size = 16;
    double duration_s = 240.0;
    int tide_steps = 6;
    int64_t seed = 1;
    std::string kind = "tropical";  // or "volcanic"
    Json modifiers = Json::array();
    bool endless = false;
    bool traitor = false;
};

class Room {
  public:
    using Send = std::function<void(int64_t player, const std::string& t, const Json& d)>;

    static constexpr double SNAP_MS = 200.0;
    static constexpr double DIG_MS = 3000.0;
    static constexpr double SPEED = 3000.0;  // progress units a second
    static constexpr double BONK_MS = 1500.0;
    static constexpr double SHARE_MS = 30000.0;
    static constexpr int KEYS_NEEDED = 2;

    Room(RoomConfig config, std::vector<RoomMember> members, const Defs& defs, Send send);

    // Sends every player the start, the role, the layers and a first snapshot.
    void begin(double now_ms);
    // Walks, digs, tide, timers and the snapshot when one is due; may end the run.
    void tick(double now_ms);
    // One in-run command ("exp.move" ...); "" when accepted, else the error code.
    std::string command(int64_t player, std::string_view t, const Json& d, double now_ms);
    // A player who connected again gets the running island sent anew.
    void rejoin(int64_t player, double now_ms);
    void set_connected(int64_t player, bool connected);

    bool has_player(int64_t player) const { return players_.contains(player); }
    bool ended() const { return ended_; }
    // The result record of each player, once ended.
    const std::map<int64_t, Json>& results() const { return results_; }
    int64_t score() const { return score_; }
    int64_t islands() const { return islands_cleared_; }
    size_t player_count() const { return order_.size(); }

    // For tests.
    Cell pier() const { return pier_; }
    const std::string& word(Cell c) const;
    bool walkable(Cell c) const;
    Json snapshot_for(int64_t player) const;

  private:
    struct Player {
        int64_t id = 0;
        std::string name, avatar;
        Cell cell;
        std::vector<Cell> path;  // the walk still ahead, next cell first
        double prog = 0.0;
        std::map<std::string, int64_t> bag;
        std::map<std::string, int64_t> brought;  // the loadout: goes home, is no loot
        std::map<std::string, int64_t> stash;
        std::string hands, worn;
        double attune_left = 0.0;
        std::optional<Cell> digging;
        bool boarded = false, marooned = false, connected = true, traitor = false;
        double dazed_until = 0.0;
        int flares_left = 1, huddles_left = 1, vote_left = 1;
        double cool_throw = 0.0, cool_splash = 0.0, cool_push = 0.0;
        bool share_pending = false;
        double share_deadline = 0.0;
        bool voted = false;
    };
    struct Vote {
        int64_t by = 0, target = 0;
        double until = 0.0;
        std::set<int64_t> yes, no;
    };

    // The island.
    void generate(int64_t seed);
    int index(Cell c) const { return c.y * size_ + c.x; }
    bool on_map(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < size_ && c.y < size_; }
    int level(Cell c) const;
    bool water_now(Cell c) const;
    bool lava_now(Cell c) const;
    std::vector<Cell> find_path(Cell from, Cell to) const;
    std::optional<Cell> nearest_walkable(Cell from) const;
    void refresh_bits();

    // Messages.
    Json start_record(int64_t player) const;
    Json layer_data(std::string_view layer) const;
    Json player_entry(const Player& p, double now) const;
    void send_island(int64_t player, double now);
    void broadcast(const std::string& t, const Json& d);
    void event(Json ev, std::optional<int64_t> only = std::nullopt);
    void snapshot(double now);

    // Rules.
    std::string run_command(Player& p, std::string_view t, const Json& d, double now);
    void step_walks(double dt, double now);
    void step_digs(double dt, double now);
    void finish_dig(Cell c, int64_t by, double now);
    void step_tide(double now);
    void step_timers(double now);
    void check_board(double now);
    void next_island(double now);
    void end(double now);
    bool in_reach(Cell a, Cell b) const;
    bool active(const Player& p) const { return !p.boarded && !p.marooned; }
    Player* find(int64_t id);
    void put_ground(const std::string& item, Cell c);
    void drop_hands(Player& p, Cell at);
    void close_vote(double now);
    double tuning(const char* section, const char* key, double fallback) const;

    RoomConfig config_;
    const Defs& defs_;
    Send send_;
    std::vector<int64_t> order_;
    std::map<int64_t, Player> players_;

    // The current island.
    int size_ = 0;
    int64_t seed_ = 1;
    int64_t rng_ = 1;
    double t0_ = 0.0;
    std::vector<std::string> words_;
    std::vector<uint8_t> flood_step_;  // 255: never
    std::vector<uint8_t> lava_step_;   // 255: never
    std::vector<uint8_t> dug_;
    std::map<int, double> dig_prog_;  // digging time spent per cell index
    std::set<int> blocked_;
    Json obstacles_ = Json::array();
    Cell pier_, treasure_, small_chest_, buried_key_, crab_, cave_;
    std::vector<Cell> ghost_path_;
    size_t ghost_at_ = 0;
    bool ghost_key_ = true, crab_key_ = true, cave_key_ = true, buried_key_found_ = false;
    std::vector<std::pair<std::string, Cell>> ground_;
    // The chest: unfound, on the ground, held, or loaded.
    std::string chest_state_ = "buried";
    Cell chest_cell_;
    int64_t chest_holder_ = 0;
    std::vector<std::string> chest_keys_;
    bool chest_opened_ = false;
    Json chest_loot_ = Json::object();
    int tide_step_ = 0;
    std::string water_b64_, lava_b64_;

    // The run.
    double last_snap_ = 0.0;
    double last_tick_ = 0.0;
    double last_timer_ = 0.0;
    double huddle_until_ = 0.0;
    std::optional<Vote> vote_;
    std::optional<bool> shared_;
    int64_t loader_ = 0;
    std::map<std::string, int64_t> chest_items_;  // the chests loaded in this run
    int64_t islands_cleared_ = 0;
    int64_t score_ = 0;
    bool ended_ = false;
    std::map<int64_t, Json> results_;
};

}  // namespace tavu::devserver
