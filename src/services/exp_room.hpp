#pragma once
// The expedition room as the server's messages describe it, without Qt: the lobby and room
// records, the queries the map view and the HUD ask every frame, the season and weekly-modifier
// calendar, and the client's own small bookkeeping (cooldowns, dazes, votes, run flags).
// `ExpClient` feeds it every inbound message and announces the notes it hands back, in order;
// tests feed it messages directly.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "core/json.hpp"

namespace tavu {

// One thing the room asks its owner to announce or do, in the order it happened.
struct ExpNote {
    enum Kind {
        Connected,
        Error,         // a: code, b: re (texts)
        PartyChanged,  // a: the party record
        PartyInvited,  // a: party id, b: inviter record
        QueueChanged,  // a: queued
        Started,
        IslandChanged,  // a: island number
        LayerReceived,  // a: layer name
        Snapped,
        Event,        // a: the event record
        Message,      // a: the player message
        Ended,        // a: the result record
        RoleChanged,  // a: the role record
        VoteChanged,  // a: the vote record, {} when it ended
        Track,        // a: telemetry event name, b: its properties
        EnterRoom,    // the first start of a room: show the expedition scene
        DeliverLoot,  // a: the result record, once per room, before Ended
    };
    Kind kind;
    Json a;
    Json b;
};
using ExpNotes = std::vector<ExpNote>;

class ExpRoom {
  public:
    static constexpr int MAX_SIZE = 256;

    ExpRoom();

    // Connection and lobby.
    int64_t my_id = 0;
    Json loadout = Json::object();
    Json party = Json::object();
    bool queued = false;
    Json cooldowns = Json::object();  // "throw", "splash", "push" -> expedition-clock ms

    // The room.
    bool in_room = false;
    Json start = Json::object();
    Json layers = Json::object();
    Json snap = Json::object();
    Json result = Json::object();
    Json role = Json::object();
    Json vote = Json::object();
    Json vote_result = Json::object();
    std::map<int64_t, double> dazed_until;

    // Reached by the preview harnesses under these names.
    std::map<int64_t, std::string> _names;
    std::vector<uint8_t> _water;

    // The game data whose expedition section tunes the cooldowns; none gives the defaults.
    std::shared_ptr<const Defs> defs;

    // Handles one inbound message; what must be announced is appended to `out`. The record is
    // read where it lies: the start and the snapshot, the large ones, are copied into the
    // room's records in place.
    void handle(std::string_view t, const Json& d, ExpNotes& out);
    // The event bookkeeping of an "exp.ev", without announcing the event itself.
    void track_event(const Json& ev, ExpNotes& out);
    // The channel closed: the lobby state goes, the room stays.
    void closed();
    // The kind of run the player asked for last ("solo", "endless", "party", "match").
    void ask(std::string mode) { _asked_mode = std::move(mode); }
    const std::string& asked_mode() const { return _asked_mode; }
    // Leaves the finished room: its records go, the last result stays for a results card.
    void leave_room();

    // Queries.
    int size() const { return _size; }
    bool on_map(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < _size && c.y < _size; }
    int64_t you() const { return _you; }
    const Json& me() const;
    const Json& player(int64_t id) const;
    std::string my_layer() const;
    std::string player_name(int64_t id) const;
    std::string player_avatar(int64_t id) const;
    const std::string& terrain_at(Cell c) const;
    bool is_water(Cell c) const;
    bool is_lava(Cell c) const;
    bool is_blocked(Cell c) const;
    bool is_volcanic() const;
    double t0_ms() const;
    double now_ms() const;
    double island_seconds() const;
    double seconds_left() const;
    double step_seconds_left() const;
    Json endless_info() const;
    bool is_endless() const { return !endless_info().empty(); }
    Json modifiers() const;
    bool is_traitor_mode() const;
    bool am_traitor() const;
    bool is_marooned(int64_t id = -1) const;
    bool is_dazed(int64_t id) const;
    double cooldown_left(std::string_view kind) const;
    double cooldown_total(std::string_view kind) const;
    const Json& run_flags() const { return _run_flags; }

    // The wire form of a cell and back; anything but two numbers reads as (-1, -1).
    static Cell cell_of(const Json& value);
    static Json arr(Cell c);
    // A player id of the wire as an integer; nullopt when it is no number.
    static std::optional<int64_t> id_of(const Json& value);
    // Numbers of the wire, for sizes, seeds and clocks: a missing value, a non-number, NaN and
    // the infinities give the fallback; integers are cut toward zero and clamped into lo..hi.
    static double read_real(const Json* value, double fallback);
    static int64_t read_int(const Json* value, int64_t fallback,
                            int64_t lo = std::numeric_limits<int64_t>::min(),
                            int64_t hi = std::numeric_limits<int64_t>::max());

    // The calendar of seasons and weekly modifiers, on unix seconds.
    static int64_t iso_week_index(int64_t t);
    static Json active_season(int64_t t, const Json& seasons);
    static Json week_modifier(int64_t t, const Json& mods);

  private:
    void _on_start(const Json& d, ExpNotes& out);
    void _on_snap(const Json& d);
    void _on_end(const Json& d, ExpNotes& out);
    void _read_start();
    void _start_cooldown(std::string_view kind);

    std::string _asked_mode;
    bool _end_reported = false;
    Json _run_flags = Json::object();
    int _size = 0;
    int64_t _you = 0;
    // The terrain words as codes into the distinct words of the island, "water" first.
    std::vector<uint8_t> _terrain;
    std::vector<std::string> _words;
    std::vector<uint8_t> _lava;
    std::unordered_set<int64_t> _blocked;
    std::map<int64_t, std::string> _avatars;
};

}  // namespace tavu
