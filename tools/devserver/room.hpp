#pragma once
// One expedition room on the development server, without Qt: the island (run_island.hpp), the
// players' walks (run_walk.hpp), every in-run command with its checks, the tide, the lava and
// the timers, and the end with a result per player. Whoever owns the room ticks it on the
// room's clock (milliseconds from its creation) and passes each player's commands in; every
// message leaves as the text of one frame.
//
// The rules of a run, where the game leaves them to the server:
// - Everyone starts on the pier. The four talismans are dealt round the table; attuning a worn
//   one takes the data's talisman "attune_seconds". A player who brought no shovel is lent the
//   boat's: it digs like any other but breaks after BASIC_SHOVEL_DIGS digs ("broke") and never
//   goes home. Talismans and keys belong to the island and stay behind too.
// - Walking follows the game's movement model exactly; a walk waits while its walker is
//   dazed. A bag heavier than the data's bag "max_kg" x "slow_threshold" (the chest in the
//   hands counts) walks at SLOW_SPEED. A bag takes the data's "slots" (a slot holds an item's
//   "stack"; keys and talismans take none) and "max_kg"; more is refused with "bag_full".
// - Reach is the own cell and its four neighbours. A dig takes DIG_MS of one digger; diggers
//   on one cell add up. "dug" names every digger; a dig that finds no chest answers how far the
//   buried chest lies ("hot" within 2 steps, "warm" within 5, else "cold"). The earth key lies
//   under the glows; each bone along the way to the chest covers a piece of cursed gold.
// - The ghost carries its key up and down its path and pauses at the ends; it can be taken
//   from the ghost's cell by a player attuned to the past. The crab keeps its key in its grove
//   (taken with "exp.grab", attuned to the present). Where the ghost or the crab stood a step
//   ago still counts, for the time a command travels. The sea cave gives its key to a player
//   attuned to the sea while its mouth is dry. `keys_needed` keys unseal the chest.
// - Loading the opened chest at the pier puts its loot on the boat. In a party the loader is
//   asked to share (SHARE_MS to answer; silence shares). Shared loot is split evenly among the
//   players not marooned, the rest to the loader, and everyone gets the data's share
//   "team_bonus_per_member" for each other player as bonus coins and trust "share_delta"; kept
//   loot goes to the loader alone (to the rest when the loader was marooned), with trust
//   "keep_delta" for the loader.
// - A stash moves everything in the bag but keys, talismans and lent pieces into the boat's
//   hold (with only lent pieces it unloads nothing and is no error; with an empty bag it is
//   "nothing_here"). Gives and stashes move items, never copy them. Whatever is still in a bag
//   when the run ends goes home with its owner; what lies on the ground stays on the island.
// - The tide rises one step every duration / tide_steps: flooded players are swept to the
//   nearest dry cell the pier still reaches, flooded ground items and the chest wash up there
//   ("washed"). On volcanic islands lava spreads on its own steps: players are scorched off it
//   and drop what is in their hands, items on it burn ("burned"), the chest rolls off it.
// - A huddle lasts the data's campfire_huddle "seconds" and gathers every player within 3
//   steps of the one who lit it; walking away leaves it. Every player lights one for free and
//   one more per torch brought (the torch burns); likewise one free flare and one per flare. In a
//   "parrot_strike" week every other chat line arrives garbled by the parrot; "king_tide" and
//   "calm_seas" bring the sea a step earlier or later, "treasure_rush" doubles the gold.
// - A thrown coconut dazes for BONK_MS and lands at the target's feet; a splash from sand by
//   the water dazes the players in reach for SPLASH_DAZE_MS; a push moves a player with empty
//   hands one cell away, or makes them wobble. Ranges and cooldowns are the data's slapstick
//   values; a cooldown starts only with an effect.
// - Traitor runs (at least the data's traitor "min_players") draw one traitor. Each player may
//   start one vote on another active player; the vote lasts the data's "vote_seconds", every
//   active player but the target votes, and more yes than no maroons the target. A marooned
//   player watches: nothing found comes home, only what is left of their own loadout. A crew
//   that maroons the traitor earns TRAITOR_CAUGHT_XP each; a traitor who is never marooned and
//   sees the chest stay ashore earns TRAITOR_WIN_COINS.
// - The run ends when everyone has boarded or been marooned, or when the island's time runs
//   out. An endless run goes on to a new island when everyone boarded with the chest loaded;
//   each cleared island scores 100, the whole seconds left and 10 a piece of its chest's loot.
// - Coins: 10, 30 more with the chest loaded, 20 a cleared island; experience 5, 10 and 5 the
//   same way; a marooned player gets 2 experience and nothing else.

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
#include "devserver/run_island.hpp"
#include "devserver/run_walk.hpp"

namespace tavu::devserver {

struct RoomMember {
    int64_t id = 0;
    std::string name;
    std::string avatar;
    Json loadout = Json::object();  // item id -> count, already taken from the island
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

// The expedition tuning of the game data, with the game's own fallbacks.
struct RunTuning {
    double max_kg = 20.0;
    int bag_slots = 8;
    double slow_threshold = 0.7;
    double huddle_s = 10.0;
    double attune_s = 5.0;
    double throw_cd_s = 8.0, splash_cd_s = 6.0, push_cd_s = 10.0;
    double throw_range = 5.0;
    double vote_s = 20.0;
    int traitor_min = 3;
    double team_bonus = 0.25;
    int64_t share_delta = 2, keep_delta = -3;
    int max_players = 4;

    static RunTuning from(const Defs& defs);
};

class Room {
  public:
    // One frame of text for a player; `t` is its type, for whoever wants to look.
    using Send = std::function<void(int64_t player, std::string_view t, const std::string& frame)>;

    static constexpr double SNAP_MS = 200.0;
    static constexpr double DIG_MS = 3000.0;
    static constexpr double SPEED = 3000.0;  // progress units a second
    static constexpr double SLOW_SPEED = 2000.0;
    static constexpr double BONK_MS = 1500.0;
    static constexpr double SPLASH_DAZE_MS = 700.0;
    static constexpr double SHARE_MS = 30000.0;
    static constexpr double GHOST_STEP_MS = 1200.0;
    static constexpr double CRAB_STEP_MS = 2000.0;
    static constexpr int GHOST_PAUSE_STEPS = 3;
    static constexpr int KEYS_NEEDED = 2;
    static constexpr int HUDDLE_REACH = 3;
    static constexpr int BASIC_SHOVEL_DIGS = 10;
    static constexpr int64_t TRAITOR_WIN_COINS = 50;
    static constexpr int64_t TRAITOR_CAUGHT_XP = 10;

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
    bool endless() const { return config_.endless; }
    // The result record of each player, once ended.
    const std::map<int64_t, Json>& results() const { return results_; }
    int64_t score() const { return score_; }
    int64_t islands() const { return islands_cleared_; }
    size_t player_count() const { return order_.size(); }
    const std::vector<int64_t>& players() const { return order_; }
    const RunTuning& tuning() const { return tune_; }
    // The loader's answer to the share question (none when nobody was asked), and the loader.
    std::optional<bool> shared() const { return shared_; }
    int64_t loader() const { return loader_; }

    // What the room holds of every item: bags, holds, hands, the ground, what lies buried and
    // the chest's loot until it is shared out. Results leave it.
    std::map<std::string, int64_t> holdings() const;

    // For tests and the benchmarks.
    const RunIsland& island() const { return island_; }
    Cell pier() const { return island_.pier; }
    const std::string& word(Cell c) const { return island_.word(c); }
    int level(Cell c) const { return island_.level(c); }
    bool walkable(Cell c) const;
    int tide_step() const { return tide_step_; }
    WalkGrid grid() const;
    // The player's entry as the snapshots carry it, and the whole snapshot's frame.
    Json entry(int64_t player) const;
    std::string snapshot_frame(int64_t player) const;
    Json snapshot_for(int64_t player) const;
    // Puts a standing player on a cell at once.
    void place(int64_t player, Cell c);
    const Walk* walk_of(int64_t player) const {
        auto it = players_.find(player);
        return it == players_.end() ? nullptr : &it->second.walk;
    }

  private:
    struct Player {
        int64_t id = 0;
        std::string name, avatar;
        Walk walk;
        double walk_from = 0.0;  // the walk advances from this clock time on
        std::map<std::string, int64_t> bag;
        std::map<std::string, int64_t> brought;  // the loadout taken from the island
        std::map<std::string, int64_t> lent;     // the boat's pieces in the bag
        std::map<std::string, int64_t> hold;     // stashed on the boat
        std::string hands, worn;
        double attuned_at = 0.0;
        std::optional<Cell> digging;
        double dig_from = 0.0;
        int basic_digs = 0;
        bool boarded = false, marooned = false, connected = true, traitor = false;
        double dazed_until = 0.0;
        int free_flares = 1, free_huddles = 1, vote_left = 1;
        double cool_throw = 0.0, cool_splash = 0.0, cool_push = 0.0;
        bool share_pending = false;
        double share_deadline = 0.0;
        bool voted = false;
        bool in_huddle = false;
        int chats = 0;
    };
    struct Vote {
        int64_t by = 0, target = 0;
        double until = 0.0;
        std::set<int64_t> yes, no;
    };

    // The island now.
    bool water_now(Cell c) const { return island_.water_at(c, tide_step_); }
    bool lava_now(Cell c) const { return island_.lava_at(c, tide_step_); }
    std::optional<Cell> nearest_dry(Cell from) const;
    void refresh_bits();
    void new_island(int64_t seed);

    // Messages.
    void send(int64_t player, std::string_view t, const Json& d);
    void broadcast(std::string_view t, const Json& d);
    void event(const Json& ev, std::optional<int64_t> only = std::nullopt);
    Json start_record(int64_t player) const;
    Json role_record(const Player& p) const;
    void send_island(int64_t player);
    void snapshot(double now);
    std::string shared_snapshot(double now) const;
    std::string me_json(const Player& p, double now) const;

    // Rules.
    std::string run_command(Player& p, std::string_view t, const Json& d, double now);
    std::string take_key(Player& p, const std::string& key);
    std::string bag_room(const Player& p, const std::string& item, int64_t n) const;
    void step_walks(double from, double now);
    void step_digs(double from, double now);
    void finish_dig(Cell c, const std::vector<int64_t>& by, double now);
    void step_tide(double now);
    void step_world(double now);
    void check_board(double now);
    void next_island(double now);
    void end(double now);
    void close_vote(double now);
    bool active(const Player& p) const { return !p.boarded && !p.marooned; }
    bool attuned(const Player& p, double now) const {
        return !p.worn.empty() && now >= p.attuned_at;
    }
    std::string layer_of(const Player& p, double now) const {
        return attuned(p, now) ? p.worn : std::string();
    }
    Cell ghost_cell(double now) const;
    Cell crab_cell(double now) const;
    bool cave_open() const { return !water_now(island_.cave); }
    double weight(const Player& p) const;
    double speed(const Player& p) const;
    int slots_used(const std::map<std::string, int64_t>& bag) const;
    Player* find(int64_t id);
    void put_ground(const std::string& item, Cell c, int64_t n = 1);
    void drop_hands(Player& p, Cell at);
    void take_from_bag(Player& p, const std::string& item, int64_t n);

    RoomConfig config_;
    const Defs& defs_;
    RunTuning tune_;
    IslandPlan plan_;
    Send send_;
    std::vector<int64_t> order_;
    std::map<int64_t, Player> players_;
    Json dealt_ = Json::array();  // the talismans as dealt at the start
    int64_t rng_ = 1;

    // The current island.
    RunIsland island_;
    double t0_ = 0.0;
    int tide_step_ = 0;
    std::vector<uint8_t> dug_;
    std::map<int, double> dig_ms_;  // digging time spent per cell index
    std::map<int, std::map<std::string, int64_t>> buried_;  // cell index -> items under it
    std::vector<std::pair<std::string, Cell>> ground_;
    bool ghost_key_ = true, crab_key_ = true, cave_key_ = true;
    // The chest: "buried", "ground", "held" or "loaded".
    std::string chest_state_ = "buried";
    Cell chest_cell_;
    int64_t chest_holder_ = 0;
    std::vector<std::string> chest_keys_;
    bool chest_opened_ = false;
    int64_t island_loaded_ = 0;  // pieces of loot this island's chest put on the boat
    std::string water_b64_, lava_b64_, dug_json_ = "[]";

    // The run.
    double last_snap_ = 0.0;
    double last_tick_ = 0.0;
    double huddle_until_ = 0.0;
    std::optional<Vote> vote_;
    std::optional<bool> shared_;
    int64_t loader_ = 0;
    bool traitor_caught_ = false;
    std::map<std::string, int64_t> boat_loot_;  // the chests loaded in this run
    int64_t islands_cleared_ = 0;
    int64_t score_ = 0;
    bool ended_ = false;
    std::map<int64_t, Json> results_;
};

}  // namespace tavu::devserver
