/*
 * Runs one expedition from dealing the talismans to paying out the loot. The constructor builds
 * the first island and seats the members, and begin() starts the clock; after that tick() moves
 * everything by the time passed: tide, walks, digs, deadlines, then the end of the run or a
 * snapshot. What changes is sent as events when it happens and as whole snapshots at intervals,
 * while the fixed island data goes out once in "exp.start" and the layers. In endless mode
 * next_island() swaps the island under the same players, and end() turns bags, holds and boat loot
 * into one result per player.
 */
#include "devserver/room.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base64.hpp"
#include "core/rng.hpp"
#include "devserver/room_util.hpp"
#include "services/exp_room.hpp"
#include "services/exp_vocab.hpp"

namespace tavu::devserver {

namespace vocab = tavu::exp_vocab;
using namespace room_util;

namespace {

// The snapshot is written by hand: it is the one message sent many times a second.
struct Out {
    std::string s;

    Out& raw(std::string_view v) {
        s.append(v);
        return *this;
    }
    Out& num(int64_t v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, r.ptr);
        return *this;
    }
    // Whole values are written without a decimal point and others with exactly three decimals: 3.0
    // gives 3, and 2.5 gives 2.500. The magnitude limit keeps the cast to int64_t within range.
    Out& real(double v) {
        if (v == std::floor(v) && std::abs(v) < 1e15) return num(static_cast<int64_t>(v));
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
        s.append(buf, r.ptr);
        return *this;
    }
    Out& boolean(bool v) { return raw(v ? "true" : "false"); }
    Out& cell(Cell c) {
        s.push_back('[');
        num(c.x);
        s.push_back(',');
        num(c.y);
        s.push_back(']');
        return *this;
    }
    // Bytes from 0x20 up, other than the quote and the backslash, pass unchanged, so UTF-8 names
    // stay intact. The test uses the unsigned value because a plain char may be negative for bytes
    // above 0x7f and would then be taken for a control character.
    Out& text(std::string_view v) {
        s.push_back('"');
        for (char ch : v) {
            const auto u = static_cast<unsigned char>(ch);
            if (ch == '"' || ch == '\\') {
                s.push_back('\\');
                s.push_back(ch);
            } else if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                s.append(buf);
            } else {
                s.push_back(ch);
            }
        }
        s.push_back('"');
        return *this;
    }
    // An empty string stands for "nothing" in the room's state, such as empty hands or no worn
    // layer, and clients get null for it.
    Out& text_or_null(const std::string& v) { return v.empty() ? raw("null") : text(v); }
    Out& key(std::string_view k) {
        text(k);
        s.push_back(':');
        return *this;
    }
};

// A missing section, a missing key and a value that is not a number all give the fallback, so
// incomplete game data still yields a full tuning.
double read_tuning(const Defs& defs, const char* section, const char* key, double fallback) {
    const Json* s = find_key(defs.expedition, section);
    const Json* v = s ? find_key(*s, key) : nullptr;
    return v && is_number(*v) ? to_real(*v) : fallback;
}

}  // namespace

// Each fallback is the field's own default in the freshly made RunTuning, so the defaults live in
// the struct alone.
RunTuning RunTuning::from(const Defs& defs) {
    RunTuning t;
    auto get = [&](const char* section, const char* key, double fallback) {
        return read_tuning(defs, section, key, fallback);
    };
    t.max_kg = get("bag", "max_kg", t.max_kg);
    t.bag_slots = static_cast<int>(get("bag", "slots", t.bag_slots));
    t.slow_threshold = get("bag", "slow_threshold", t.slow_threshold);
    t.huddle_s = get("campfire_huddle", "seconds", t.huddle_s);
    t.attune_s = get("talisman", "attune_seconds", t.attune_s);
    t.throw_cd_s = get("slapstick", "throw_cooldown_seconds", t.throw_cd_s);
    t.splash_cd_s = get("slapstick", "splash_cooldown_seconds", t.splash_cd_s);
    t.push_cd_s = get("slapstick", "push_cooldown_seconds", t.push_cd_s);
    t.throw_range = get("slapstick", "throw_range_tiles", t.throw_range);
    t.vote_s = get("traitor", "vote_seconds", t.vote_s);
    t.traitor_min = static_cast<int>(get("traitor", "min_players", t.traitor_min));
    t.team_bonus = get("share", "team_bonus_per_member", t.team_bonus);
    t.share_delta = static_cast<int64_t>(get("trust", "share_delta", double(t.share_delta)));
    t.keep_delta = static_cast<int64_t>(get("trust", "keep_delta", double(t.keep_delta)));
    t.max_players = std::max(1, static_cast<int>(get("session", "max_players", t.max_players)));
    return t;
}

Room::Room(RoomConfig config, std::vector<RoomMember> members, const Defs& defs, Send send)
    : config_(std::move(config)), defs_(defs), tune_(RunTuning::from(defs)),
      send_(std::move(send)) {
    // step_tide() divides by the number of steps and clamps to one less than it, so zero steps
    // must not get through. The duration has a floor of one second for the same reason: it is the
    // numerator of the step length.
    config_.tide_steps = std::clamp(config_.tide_steps, 1, 20);
    config_.duration_s = std::max(1.0, config_.duration_s);
    auto has_mod = [&](const char* id) {
        if (!config_.modifiers.is_array()) return false;
        return std::any_of(config_.modifiers.begin(), config_.modifiers.end(),
                           [&](const Json& m) { return m.is_string() && m == id; });
    };
    // The plan has to be complete before new_island(), which builds the island from it. It stays
    // the same for later islands of an endless run; only the seed changes.
    plan_.size = config_.size;
    plan_.tide_steps = config_.tide_steps;
    plan_.volcanic = config_.kind == "volcanic";
    plan_.king_tide = has_mod("king_tide");
    plan_.calm_seas = has_mod("calm_seas");
    plan_.treasure_rush = has_mod("treasure_rush");
    plan_.keys_needed = KEYS_NEEDED;
    // The room draws from its own generator, started from the configured seed, so the choice of
    // traitor and the seeds of later islands repeat for the same configuration.
    rng_ = Rng::seed_state(config_.seed + 101);
    new_island(config_.seed);

    // The generator is stepped only when a traitor is wanted and there are members, which also
    // avoids a remainder by zero. Otherwise npos matches no index and nobody is the traitor.
    const auto traitor_at = members.empty() || !config_.traitor
                                ? std::string::npos
                                : static_cast<size_t>((rng_ = Rng::step(rng_))) % members.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const RoomMember& m = members[i];
        // An id listed twice is seated once, with the name and loadout of its first entry.
        if (players_.contains(m.id)) continue;
        Player p;
        p.id = m.id;
        p.name = m.name;
        p.avatar = m.avatar;
        p.walk.place(island_.pier);
        p.traitor = i == traitor_at;
        // Counts of zero or less and items that exist only inside the room are left out. `brought`
        // then remains the record of what the player came with, which end() needs for someone
        // marooned.
        if (m.loadout.is_object()) {
            for (auto it = m.loadout.begin(); it != m.loadout.end(); ++it) {
                const int64_t n = to_int(it.value());
                if (n > 0 && !room_item(it.key())) p.brought[it.key()] = n;
            }
        }
        p.bag = p.brought;
        if (!p.bag.contains("shovel")) {  // everyone digs: the boat lends a basic one
            // The loan is noted in `lent` as well as in the bag, because end() subtracts `lent`
            // from what the player takes home.
            p.bag["shovel"] = 1;
            p.lent["shovel"] = 1;
        }
        order_.push_back(p.id);
        players_.emplace(p.id, std::move(p));
    }
    dealt_ = Json::array();
    // Layer i goes to member i modulo the party size. With two players the first gets layers 0, 2
    // and so on and the second gets 1, 3 and so on; a lone player holds them all. An empty room
    // skips the loop, so there is no remainder by zero.
    for (size_t i = 0; i < vocab::LAYERS.size() && !order_.empty(); ++i) {
        const int64_t to = order_[i % order_.size()];
        players_[to].bag[std::string(vocab::LAYER_ITEM[i])] += 1;
        dealt_.push_back(Json{{"player", to}, {"layer", vocab::LAYERS[i]}});
    }
}

// Resets what belongs to the island and leaves the players, the clock, the vote and the huddle
// alone; next_island() resets those itself. Anything new that is kept per island belongs here, or
// it would carry over into the next one.
void Room::new_island(int64_t seed) {
    island_ = RunIsland(plan_, seed);
    tide_step_ = 0;
    dug_.assign(static_cast<size_t>(island_.size() * island_.size()), 0);
    dug_json_ = "[]";
    dig_ms_.clear();
    buried_.clear();
    ground_.clear();
    // Buried things are kept by cell index and added with +=, so two things placed on one cell are
    // both dug up there.
    for (Cell c : island_.small_chests)
        buried_[island_.index(c)]["small_chest"] += 1;
    buried_[island_.index(island_.buried_key)]["key_earth"] += 1;
    for (const RunIsland::Arrow& bone : island_.bones)
        buried_[island_.index(bone.cell)]["cursed_gold"] += 1;
    // A negative x marks an island without a bottle.
    if (island_.bottle.x >= 0) put_ground("message_bottle", island_.bottle);
    ghost_key_ = crab_key_ = cave_key_ = true;
    // The treasure chest has its own state instead of an entry in buried_ or ground_. finish_dig()
    // takes it from "buried" to "ground", a player carrying it makes it "held", and "loaded" means
    // it is on the boat. Code that moves ground items must therefore handle the chest separately.
    chest_state_ = "buried";
    chest_cell_ = island_.treasure;
    chest_holder_ = 0;
    chest_keys_.clear();
    chest_opened_ = false;
    island_loaded_ = 0;
    // Comes last because it reads both the new island and the tide step set back to 0.
    refresh_bits();
}

// The answer holds for the present tide step only; a cell that is walkable now may be under water
// after the next step.
bool Room::walkable(Cell c) const {
    return island_.walkable_at(c, tide_step_);
}

// The callbacks capture the room and read its live tide step, so the grid must not outlive the
// room.
WalkGrid Room::grid() const {
    return WalkGrid{island_.size(), [this](Cell c) { return walkable(c); },
                    [this](Cell c) { return island_.level(c); }};
}

// Packs one bit per cell, lowest bit first: cell 10 is bit 2 of byte 1. The byte count is rounded
// up, so 81 cells take 11 bytes. Snapshots send the cached strings, so this must run after each
// change of the island or the tide step, or clients would see the old water.
void Room::refresh_bits() {
    const int size = island_.size();
    const auto cells = static_cast<size_t>(size * size);
    std::vector<uint8_t> water((cells + 7) / 8, 0);
    std::vector<uint8_t> lava((cells + 7) / 8, 0);
    for (size_t i = 0; i < cells; ++i) {
        const Cell c = island_.cell_at(static_cast<int>(i));
        const auto bit = static_cast<uint8_t>(1u << (i % 8));
        if (water_now(c)) water[i / 8] |= bit;
        if (lava_now(c)) lava[i / 8] |= bit;
    }
    water_b64_ = base64_encode(water);
    // Stays empty on an island that is not volcanic, and the snapshot then leaves out its "lava"
    // field.
    lava_b64_ = config_.kind == "volcanic" ? base64_encode(lava) : std::string();
}

// Floods outward from the pier over walkable cells and keeps the visited cell closest to `from`.
// When the pier itself is not walkable nothing is visited and the result is empty, so callers must
// be ready to leave things where they are.
std::optional<Cell> Room::nearest_dry(Cell from) const {
    // Only where the pier can still be reached: a swept player must be able to get home.
    const int size = island_.size();
    std::vector<uint8_t> seen(static_cast<size_t>(size * size), 0);
    std::vector<Cell> open;
    if (walkable(island_.pier)) {
        open.push_back(island_.pier);
        seen[static_cast<size_t>(island_.index(island_.pier))] = 1;
    }
    std::optional<Cell> best;
    // The vector serves as the queue: `head` moves forward while new cells are appended. Marking a
    // cell as seen when it is added keeps it from being queued twice.
    for (size_t head = 0; head < open.size(); ++head) {
        const Cell c = open[head];
        // Distance is counted in cell steps without regard to obstacles. Equal distances go to the
        // lower cell index, so the choice does not depend on the order of the flood.
        if (!best || manhattan(c, from) < manhattan(*best, from) ||
            (manhattan(c, from) == manhattan(*best, from) &&
             island_.index(c) < island_.index(*best))) {
            best = c;
        }
        for (Cell d : WALK_DIRS) {
            const Cell n = add(c, d);
            if (!island_.on_map(n) || seen[static_cast<size_t>(island_.index(n))] ||
                !walkable(n)) {
                continue;
            }
            seen[static_cast<size_t>(island_.index(n))] = 1;
            open.push_back(n);
        }
    }
    return best;
}

Room::Player* Room::find(int64_t id) {
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : &it->second;
}

// Also ends any digging, since the player is no longer where the dig began.
void Room::place(int64_t player, Cell c) {
    if (Player* p = find(player)) {
        p->walk.place(c);
        p->digging.reset();
    }
}

// What is in the hands counts as one unit on top of the bag, so carrying something heavy can slow
// a player whose bag is light.
double Room::weight(const Player& p) const {
    double w = 0.0;
    for (const auto& [item, n] : p.bag)
        w += defs_.item_weight(item) * static_cast<double>(n);
    if (!p.hands.empty()) w += defs_.item_weight(p.hands);
    return w;
}

// The limit itself is still full speed. With 20 kg and a threshold of 0.5, a load of exactly 10 kg
// is not slowed and anything above it is.
double Room::speed(const Player& p) const {
    return weight(p) > tune_.max_kg * tune_.slow_threshold ? SLOW_SPEED : SPEED;
}

// Room items take no slot. Other counts are divided by the stack size and rounded up: 11 of an
// item that stacks to 10 give (11 + 9) / 10 = 2 slots. An item without a row stacks to 1, so each
// one takes a slot.
int Room::slots_used(const std::map<std::string, int64_t>& bag) const {
    int used = 0;
    for (const auto& [item, n] : bag) {
        if (n <= 0 || room_item(item)) continue;
        const ItemRow* row = defs_.items.find(item);
        const int64_t stack = std::max<int64_t>(1, row ? row->stack : 1);
        used += static_cast<int>((n + stack - 1) / stack);
    }
    return used;
}

// Returns an empty string when the items fit and the error code when they do not; nothing is
// changed, as the count is tried on a copy of the bag.
std::string Room::bag_room(const Player& p, const std::string& item, int64_t n) const {
    std::map<std::string, int64_t> after = p.bag;
    after[item] += n;
    // Refuses only when the items would use more slots than now. A bag already over the limit can
    // still top up a stack it has begun. The weight check below has no such exception.
    if (slots_used(after) > tune_.bag_slots && slots_used(after) > slots_used(p.bag)) {
        return "bag_full";
    }
    if (weight(p) + defs_.item_weight(item) * static_cast<double>(n) > tune_.max_kg) {
        return "bag_full";
    }
    return "";
}

// Taking more than there is empties the entry, and an item that is not in the bag is ignored. When
// the last talisman of the worn layer goes, the layer comes off too, so nobody wears what they no
// longer hold.
void Room::take_from_bag(Player& p, const std::string& item, int64_t n) {
    auto it = p.bag.find(item);
    if (it == p.bag.end()) return;
    if ((it->second -= n) <= 0) p.bag.erase(it);
    if (!p.worn.empty() && vocab::layer_of_item(item) == p.worn && !p.bag.contains(item)) {
        p.worn.clear();
    }
}

// Adds one entry per unit, so three coins on a cell are three entries and each can be moved or
// removed by itself.
void Room::put_ground(const std::string& item, Cell c, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        ground_.emplace_back(item, c);
}

void Room::drop_hands(Player& p, Cell at) {
    if (p.hands.empty()) return;
    // The chest goes back to its own state and cell. Putting it into ground_ as well would make it
    // appear twice.
    if (p.hands == "treasure_chest" && chest_state_ == "held" && chest_holder_ == p.id) {
        chest_state_ = "ground";
        chest_cell_ = at;
        chest_holder_ = 0;
    } else {
        put_ground(p.hands, at);
    }
    p.hands.clear();
}

// The ghost's place follows from the time alone, so nothing is stored or stepped. It waits at the
// start, walks to the far end, waits there and walks back. With 4 cells and a pause of 2 steps the
// cycle is 10 steps: cells 0 0, then 1 2 3, then 3 3, then 2 1 0. A path of one cell or none has
// no cycle and is answered first.
Cell Room::ghost_cell(double now) const {
    const std::vector<Cell>& path = island_.ghost_path;
    const auto len = static_cast<int64_t>(path.size());
    if (len <= 1) return path.empty() ? Cell{} : path.front();
    const int64_t pause = GHOST_PAUSE_STEPS;
    const int64_t cycle = 2 * pause + 2 * (len - 1);
    const int64_t k = static_cast<int64_t>(std::max(0.0, now - t0_) / GHOST_STEP_MS) % cycle;
    int64_t at = 0;
    if (k < pause) {
        at = 0;
    } else if (k < pause + len - 1) {
        at = k - pause + 1;
    } else if (k < 2 * pause + len - 1) {
        at = len - 1;
    } else {
        at = len - 2 - (k - (2 * pause + len - 1));
    }
    return path[static_cast<size_t>(std::clamp<int64_t>(at, 0, len - 1))];
}

// Hashing the island's seed with the step number gives a cell that holds for the whole step and
// then changes. Calls within one step agree without the room having to remember where the crab is.
Cell Room::crab_cell(double now) const {
    const std::vector<Cell>& grove = island_.grove;
    if (grove.empty()) return Cell{};
    const auto step = static_cast<int64_t>(std::max(0.0, now - t0_) / CRAB_STEP_MS);
    const int64_t h = Rng::hash3(island_.seed(), step, 17);
    return grove[static_cast<size_t>(h % static_cast<int64_t>(grove.size()))];
}

// ---------------------------------------------------------------------------------------
// Messages

void Room::send(int64_t player, std::string_view t, const Json& d) {
    send_(player, t, dump_json(Json{{"t", std::string(t)}, {"d", d}}));
}

// The frame is serialised once and the same text goes to every member, including those marked as
// not connected.
void Room::broadcast(std::string_view t, const Json& d) {
    const std::string frame = dump_json(Json{{"t", std::string(t)}, {"d", d}});
    for (int64_t id : order_)
        send_(id, t, frame);
}

void Room::event(const Json& ev, std::optional<int64_t> only) {
    if (only) {
        send(*only, "exp.ev", ev);
    } else {
        broadcast("exp.ev", ev);
    }
}

// Carries what stays fixed for the island, so it is needed once per island and again on a rejoin;
// what changes is in the snapshots. The endless island number counts from 1, hence the cleared
// count plus one.
Json Room::start_record(int64_t player) const {
    Json players = Json::array();
    for (int64_t id : order_) {
        const Player& p = players_.at(id);
        players.push_back(Json{{"id", id}, {"name", p.name}, {"avatar", p.avatar}});
    }
    Json blocked = Json::array();
    const int size = island_.size();
    for (int i = 0; i < size * size; ++i)
        if (island_.blocked(island_.cell_at(i))) blocked.push_back(cell_json(island_.cell_at(i)));
    Json d = Json::object();
    d["you"] = player;
    d["size"] = size;
    d["terrain"] = island_.words();
    d["seed"] = island_.seed();
    d["t0"] = ms(t0_);
    d["duration"] = config_.duration_s;
    d["tide_steps"] = config_.tide_steps;
    d["kind"] = config_.kind;
    d["pier"] = cell_json(island_.pier);
    d["blocked"] = std::move(blocked);
    d["players"] = std::move(players);
    d["modifiers"] = config_.modifiers.is_array() ? config_.modifiers : Json::array();
    d["riddle"] = island_.riddle();
    d["talismans"] = dealt_;
    if (config_.endless) d["endless"] = Json{{"island", islands_cleared_ + 1}, {"score", score_}};
    return d;
}

// Tells who the traitor is, so it must be sent to the player it describes and never broadcast. The
// snapshots carry no such field.
Json Room::role_record(const Player& p) const {
    return Json{{"mode", config_.traitor ? "traitor" : "crew"}, {"traitor", p.traitor}};
}

// Leaves out the role and the snapshot; rejoin() sends both afterwards and next_island() sends a
// new snapshot.
void Room::send_island(int64_t player) {
    send(player, "exp.start", start_record(player));
    for (std::string_view layer : vocab::LAYERS)
        send(player, "exp.layer", Json{{"layer", layer}, {"data", island_.layer(layer)}});
}

// Returns the fields without the enclosing braces, because the callers wrap them in a frame and
// may append the player's own "me" part. It must hold nothing private to one player, since every
// member gets the same text.
std::string Room::shared_snapshot(double now) const {
    Out o;
    o.s.reserve(1024 + water_b64_.size() * 2);
    o.key("t").num(ms(now)).raw(",");
    o.key("tide_step").num(tide_step_).raw(",");
    o.key("water").text(water_b64_).raw(",");
    if (!lava_b64_.empty()) o.key("lava").text(lava_b64_).raw(",");
    o.key("players").raw("[");
    bool first = true;
    for (int64_t id : order_) {
        const Player& p = players_.at(id);
        if (!first) o.raw(",");
        first = false;
        o.raw("{").key("id").num(id).raw(",").key("cell").cell(p.walk.cell).raw(",");
        o.key("next");
        // Only the next cell of the path is shown to the others, with the progress on the walk;
        // the rest of the route stays on the server.
        if (p.walk.moving()) {
            o.cell(p.walk.path.front());
        } else {
            o.raw("null");
        }
        o.raw(",").key("prog").num(static_cast<int64_t>(p.walk.prog));
        o.raw(",").key("spd").num(static_cast<int64_t>(speed(p)));
        o.raw(",").key("hands").text_or_null(p.hands);
        o.raw(",").key("worn").text_or_null(p.worn);
        o.raw(",").key("attuned").boolean(attuned(p, now));
        o.raw(",").key("digging");
        if (p.digging) {
            o.cell(*p.digging);
        } else {
            o.raw("null");
        }
        o.raw(",").key("boarded").boolean(p.boarded);
        o.raw(",").key("connected").boolean(p.connected);
        o.raw(",").key("marooned").boolean(p.marooned);
        o.raw(",").key("dazed").boolean(p.dazed_until > now).raw("}");
    }
    o.raw("],").key("ground").raw("[");
    first = true;
    for (const auto& [item, cell] : ground_) {
        if (!first) o.raw(",");
        first = false;
        o.raw("{").key("item").text(item).raw(",").key("cell").cell(cell).raw("}");
    }
    o.raw("],").key("dug").raw(dug_json_).raw(",").key("chest");
    // A buried chest is sent as null, just like a loaded one, so the snapshot does not give away
    // where to dig. While "held" the chest is drawn at its holder's cell, and the lookup throws if
    // chest_holder_ is not a member, so state and holder must change together.
    if (chest_state_ == "ground" || chest_state_ == "held") {
        const Cell at = chest_state_ == "held" ? players_.at(chest_holder_).walk.cell : chest_cell_;
        o.raw("{").key("state").text(chest_state_).raw(",").key("cell").cell(at);
        o.raw(",").key("held_by");
        if (chest_holder_) {
            o.num(chest_holder_);
        } else {
            o.raw("null");
        }
        o.raw(",").key("keys").raw("[");
        for (size_t i = 0; i < chest_keys_.size(); ++i) {
            if (i) o.raw(",");
            o.text(chest_keys_[i]);
        }
        o.raw("],").key("opened").boolean(chest_opened_).raw("}");
    } else {
        o.raw("null");
    }
    o.raw(",").key("dyn").raw("{");
    o.key("ghost").raw("{").key("cell").cell(ghost_cell(now)).raw(",").key("key").boolean(
        ghost_key_);
    o.raw("},").key("crab").raw("{").key("cell").cell(crab_cell(now)).raw(",").key("key").boolean(
        crab_key_);
    o.raw("},").key("cave").raw("{").key("open").boolean(cave_open()).raw(",").key("key").boolean(
        cave_key_);
    o.raw("}}");
    return o.s;
}

// The part of a snapshot that only its owner gets. Speeds are held in thousandths, so 2500 is sent
// here as 2.500, while "spd" in the shared part carries the raw 2500.
std::string Room::me_json(const Player& p, double now) const {
    Out o;
    o.raw("{").key("speed").real(speed(p) / 1000.0).raw(",").key("bag").raw("{");
    bool first = true;
    for (const auto& [item, n] : p.bag) {
        if (n <= 0) continue;
        if (!first) o.raw(",");
        first = false;
        o.key(item).num(n);
    }
    // Rounding to grams first removes floating-point residue: a sum of 4.9999 becomes 5 and is
    // written as a whole number.
    o.raw("},").key("weight").real(std::round(weight(p) * 1000.0) / 1000.0);
    o.raw(",").key("attune_ms").num(p.worn.empty() ? 0 : std::max<int64_t>(0, ms(p.attuned_at - now)));
    // The count shown is the free uses plus the matching items in the bag, flares here and torches
    // for huddles below.
    const int64_t flares = p.free_flares + (p.bag.contains("flare") ? p.bag.at("flare") : 0);
    const int64_t huddles = p.free_huddles + (p.bag.contains("torch") ? p.bag.at("torch") : 0);
    o.raw(",").key("flares_left").num(flares);
    o.raw(",").key("huddle").boolean(p.in_huddle && huddle_until_ > now);
    o.raw(",").key("huddles_left").num(huddles);
    o.raw(",").key("share_pending").boolean(p.share_pending);
    o.raw(",").key("vote_left").num(p.vote_left);
    o.raw(",").key("voted").boolean(p.voted).raw("}");
    return o.s;
}

// Uses the time of the last snapshot together with the present state, so a frame can be made
// between two ticks. For an id that is not in the room the "me" part is missing.
std::string Room::snapshot_frame(int64_t player) const {
    std::string frame = "{\"t\":\"exp.snap\",\"d\":{";
    frame += shared_snapshot(last_snap_);
    if (auto it = players_.find(player); it != players_.end()) {
        frame += ",\"me\":";
        frame += me_json(it->second, last_snap_);
    }
    frame += "}}";
    return frame;
}

// Parses the hand-written frame back, so the result is what a client would read from it; text that
// does not parse gives an empty object.
Json Room::snapshot_for(int64_t player) const {
    std::optional<Json> frame = parse_json(snapshot_frame(player));
    return frame ? (*frame)["d"] : Json::object();
}

// An empty object when the player is not in the room.
Json Room::entry(int64_t player) const {
    const Json snap = snapshot_for(player);
    for (const Json& e : snap["players"])
        if (e.value("id", int64_t{0}) == player) return e;
    return Json::object();
}

// The shared part is built once and only the "me" part differs per player. Setting last_snap_ here
// restarts the interval that tick() measures, also for snapshots sent outside the regular rhythm.
void Room::snapshot(double now) {
    last_snap_ = now;
    const std::string shared = shared_snapshot(now);
    std::string frame;
    for (int64_t id : order_) {
        frame.clear();
        frame.reserve(shared.size() + 320);
        frame += "{\"t\":\"exp.snap\",\"d\":{";
        frame += shared;
        frame += ",\"me\":";
        frame += me_json(players_.at(id), now);
        frame += "}}";
        send_(id, "exp.snap", frame);
    }
}

// Tide, ghost, crab and the end of the run are all counted from t0_. Setting last_tick_ to the
// same moment keeps the first tick from moving anybody by time that passed before the start.
void Room::begin(double now_ms) {
    t0_ = now_ms;
    last_tick_ = last_snap_ = now_ms;
    for (int64_t id : order_) {
        send(id, "exp.start", start_record(id));
        send(id, "exp.role", role_record(players_.at(id)));
        for (std::string_view layer : vocab::LAYERS)
            send(id, "exp.layer", Json{{"layer", layer}, {"data", island_.layer(layer)}});
    }
    snapshot(now_ms);
}

void Room::rejoin(int64_t player, double now_ms) {
    (void)now_ms;
    Player* p = find(player);
    // After the end nothing is sent from here, as the island is over and the results have already
    // gone out.
    if (!p || ended_) return;
    p->connected = true;
    send_island(player);
    send(player, "exp.role", role_record(*p));
    send_(player, "exp.snap", snapshot_frame(player));
}

void Room::set_connected(int64_t player, bool connected) {
    if (Player* p = find(player)) p->connected = connected;
}

// Counts each item in the room wherever it is: bags, holds, hands, ground, still buried, in the
// chest or on the boat. Comparing two calls shows whether a step created or lost something. The
// chest itself is left out and its contents are counted instead.
std::map<std::string, int64_t> Room::holdings() const {
    std::map<std::string, int64_t> out;
    auto add_all = [&](const std::map<std::string, int64_t>& m) {
        for (const auto& [item, n] : m)
            out[item] += n;
    };
    for (const auto& [id, p] : players_) {
        add_all(p.bag);
        add_all(p.hold);
        if (!p.hands.empty() && p.hands != "treasure_chest") out[p.hands] += 1;
    }
    for (const auto& [item, cell] : ground_)
        if (item != "treasure_chest") out[item] += 1;
    for (const auto& [cell, items] : buried_)
        add_all(items);
    // Once the chest is loaded, the boat's loot stands for its contents; adding both would count
    // them twice.
    if (chest_state_ != "loaded") {
        for (auto it = island_.chest_loot.begin(); it != island_.chest_loot.end(); ++it)
            out[it.key()] += to_int(it.value());
    }
    for (const std::string& key : chest_keys_)
        out[key] += 1;
    add_all(boat_loot_);
    std::erase_if(out, [](const auto& kv) { return kv.second == 0; });
    return out;
}

// ---------------------------------------------------------------------------------------
// The clock

void Room::tick(double now_ms) {
    if (ended_) return;
    const double from = last_tick_;
    // A clock that runs backwards is ignored, since a negative span would undo walking and
    // digging. The same time again is harmless: the span is zero.
    if (now_ms < from) return;
    last_tick_ = now_ms;
    // The tide goes first so that walks and digs meet the new water line. Walks come before digs,
    // and the deadlines come last.
    step_tide(now_ms);
    step_walks(from, now_ms);
    step_digs(from, now_ms);
    step_world(now_ms);
    // Checked again because one of the steps may have ended the room, and end() must not pay out
    // twice.
    if (ended_) return;
    if (now_ms >= t0_ + config_.duration_s * 1000.0) {
        end(now_ms);
        return;
    }
    if (now_ms - last_snap_ >= SNAP_MS) snapshot(now_ms);
}

void Room::step_walks(double from, double now) {
    const WalkGrid g = grid();
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!p.walk.moving() || !active(p)) continue;
        // Only the time after the latest of these counts. In a tick from 1000 to 1050 ms, a walk
        // that began at 1030 advances by 20 ms, and a player dazed until 1060 does not move at
        // all.
        const double start = std::max({from, p.walk_from, p.dazed_until});
        if (now > start) p.walk.advance(g, now - start, speed(p));
    }
}

// Digging time is added up per cell, not per player, so two people on one cell finish it in half
// the time. The progress stays with the cell when a digger stops.
void Room::step_digs(double from, double now) {
    std::map<int, std::vector<int64_t>> diggers;
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!p.digging || !active(p)) continue;
        const int i = island_.index(*p.digging);
        diggers[i].push_back(id);
        const double start = std::max({from, p.dig_from, p.dazed_until});
        if (now > start) dig_ms_[i] += now - start;
    }
    // Cells are finished only after everyone's time has been added, so `by` names all who dug
    // there in this tick, in seating order.
    for (const auto& [i, by] : diggers)
        if (dig_ms_[i] >= DIG_MS) finish_dig(island_.cell_at(i), by, now);
}

// Marks the cell, releases its diggers and then reports one outcome: the treasure, a small chest
// or a hint. The "dug" event comes before any of them.
void Room::finish_dig(Cell c, const std::vector<int64_t>& by, double now) {
    (void)now;
    const int i = island_.index(c);
    dug_[static_cast<size_t>(i)] = 1;
    dig_ms_.erase(i);
    {
        Out o;
        o.raw("[");
        bool first = true;
        // The list of dug cells is rebuilt only when one is added, so the frequent snapshots can
        // paste the ready text.
        for (size_t k = 0; k < dug_.size(); ++k) {
            if (!dug_[k]) continue;
            if (!first) o.raw(",");
            first = false;
            o.cell(island_.cell_at(static_cast<int>(k)));
        }
        o.raw("]");
        dug_json_ = std::move(o.s);
    }
    for (int64_t id : by) {
        Player& p = players_[id];
        p.digging.reset();
        // The boat's shovel wears out; one of the player's own never does.
        const int64_t lent = p.lent.contains("shovel") ? p.lent["shovel"] : 0;
        const int64_t held = p.bag.contains("shovel") ? p.bag["shovel"] : 0;
        // A shovel of the player's own spares the lent one: with 2 held and 1 lent no wear is
        // counted. When the lent one breaks, both the bag and `lent` lose one, or end() would
        // subtract a loan that is already gone.
        if (lent > 0 && held <= lent && ++p.basic_digs >= BASIC_SHOVEL_DIGS) {
            p.basic_digs = 0;
            take_from_bag(p, "shovel", 1);
            if (--p.lent["shovel"] <= 0) p.lent.erase("shovel");
            event(Json{{"kind", "broke"}, {"item", "shovel"}}, id);
        }
    }
    Json who = Json::array();
    for (int64_t id : by)
        who.push_back(id);
    event(Json{{"kind", "dug"}, {"cell", cell_json(c)}, {"by", who}});
    const int64_t finder = by.empty() ? 0 : by.front();
    // The chest comes up whole and no hint follows, as there is nothing left to point to.
    if (c == island_.treasure && chest_state_ == "buried") {
        chest_state_ = "ground";
        chest_cell_ = c;
        event(Json{{"kind", "found"}, {"cell", cell_json(c)}, {"by", finder}, {"what", "treasure"}});
        return;
    }
    bool small_chest = false;
    if (auto it = buried_.find(i); it != buried_.end()) {
        for (const auto& [item, n] : it->second) {
            put_ground(item, c, n);
            if (item == "small_chest") small_chest = true;
        }
        buried_.erase(it);
    }
    // Only a small chest replaces the hint. Digging up a key or cursed gold still tells how near
    // the treasure is.
    if (small_chest) {
        event(Json{{"kind", "found"},
                   {"cell", cell_json(c)},
                   {"by", finder},
                   {"what", "small_chest"}});
        return;
    }
    // Up to 2 steps away is hot, 3 to 5 is warm and farther is cold. With the treasure at (8,8),
    // digging at (6,9) is 2 + 1 = 3 steps away and gives warm. Once the chest is out of the ground
    // the answer is cold everywhere.
    const int d = manhattan(c, island_.treasure);
    const char* heat = chest_state_ != "buried" ? "cold" : d <= 2 ? "hot" : d <= 5 ? "warm" : "cold";
    event(Json{{"kind", "hint"}, {"cell", cell_json(c)}, {"heat", heat}});
}

void Room::step_tide(double now) {
    const double step_ms = config_.duration_s * 1000.0 / config_.tide_steps;
    // With 240 s and 6 steps each step lasts 40 s, so 95 s into the island gives step 2. The clamp
    // keeps the last step, 5, at the very end, where the division gives 6.
    const int step = std::clamp(static_cast<int>((now - t0_) / step_ms), 0, config_.tide_steps - 1);
    // The tide only rises. One late tick may jump over several steps, which is why the old step is
    // kept for the lava comparison below.
    if (step <= tide_step_) return;
    const int before = tide_step_;
    tide_step_ = step;
    // Has to follow the change of step at once, so that the next snapshot shows the water by which
    // players and items are moved here.
    refresh_bits();
    event(Json{{"kind", "tide"}, {"step", step}});
    const bool volcanic = config_.kind == "volcanic";

    for (int64_t id : order_) {
        Player& p = players_[id];
        if (p.digging && !walkable(*p.digging) && !island_.land_walkable(*p.digging)) {
            p.digging.reset();
        }
        // Digging stops when the dug cell is flooded or burning, even if the digger stands on
        // another cell that is still dry.
        if (p.digging && (water_now(*p.digging) || lava_now(*p.digging))) p.digging.reset();
        // A player in the water is set on the nearest cell with a way to the pier and keeps what
        // is in their hands. Without such a cell they stay where they are, and the event is sent
        // all the same.
        if (!active(p) || !water_now(p.walk.cell)) continue;
        const Cell from = p.walk.cell;
        if (std::optional<Cell> to = nearest_dry(from)) p.walk.place(*to);
        p.digging.reset();
        event(Json{{"kind", "swept"}, {"player", id}, {"from", cell_json(from)}});
    }
    bool washed = false;
    // Water carries items ashore and destroys nothing. However many are moved, a single "washed"
    // event covers them and the chest.
    for (auto& [item, cell] : ground_) {
        if (!water_now(cell)) continue;
        if (std::optional<Cell> to = nearest_dry(cell)) {
            cell = *to;
            washed = true;
        }
    }
    if (chest_state_ == "ground" && water_now(chest_cell_)) {
        if (std::optional<Cell> to = nearest_dry(chest_cell_)) {
            chest_cell_ = *to;
            washed = true;
        }
    }
    if (washed) event(Json{{"kind", "washed"}});
    if (!volcanic) return;

    // Compares with the step before the change, so the event lists only cells that lava has newly
    // covered, including those of steps that were jumped over.
    std::vector<Cell> fresh;
    const int size = island_.size();
    for (int i = 0; i < size * size; ++i) {
        const Cell c = island_.cell_at(i);
        if (island_.lava_at(c, step) && !island_.lava_at(c, before)) fresh.push_back(c);
    }
    if (fresh.empty()) return;
    event(Json{{"kind", "lava"}, {"cells", cells_json(fresh)}});
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!active(p) || !lava_now(p.walk.cell)) continue;
        const Cell from = p.walk.cell;
        if (std::optional<Cell> to = nearest_dry(from)) p.walk.place(*to);
        p.digging.reset();
        // Copied first because drop_hands() empties the hands. The player is moved before
        // dropping, so the item lands at the new cell and not in the lava, where the sweep below
        // would burn it.
        const std::string dropped = p.hands;
        drop_hands(p, p.walk.cell);
        event(Json{{"kind", "scorched"},
                   {"player", id},
                   {"from", cell_json(from)},
                   {"to", cell_json(p.walk.cell)},
                   {"dropped", dropped.empty() ? Json(nullptr) : Json(dropped)}});
    }
    // Unlike water, lava destroys what lies in it. This runs after the players have dropped their
    // things, and the count in the event is of single ground entries.
    const size_t before_count = ground_.size();
    std::erase_if(ground_, [&](const auto& g) { return lava_now(g.second); });
    if (ground_.size() != before_count) {
        event(Json{{"kind", "burned"}, {"stacks", static_cast<int64_t>(before_count - ground_.size())}});
    }
    // The chest never burns; it rolls to a reachable cell, or stays put when there is none, so the
    // run's main loot cannot be lost this way.
    if (chest_state_ == "ground" && lava_now(chest_cell_)) {
        const Cell from = chest_cell_;
        if (std::optional<Cell> to = nearest_dry(from)) {
            chest_cell_ = *to;
            event(Json{{"kind", "rolled"}, {"from", cell_json(from)}, {"to", cell_json(*to)}});
        }
    }
}

void Room::step_world(double now) {
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (p.share_pending && now >= p.share_deadline) {
            // Nobody answered: the loot is shared.
            p.share_pending = false;
            // Silence counts as a spoken yes: setting shared_ also earns the team bonus and the
            // trust in end(), which a question never asked does not.
            shared_ = true;
            event(Json{{"kind", "shared"}, {"share", true}});
        }
    }
    // Zero means no huddle is burning, so it must be set back here, or "huddle_end" would go out
    // again on each tick.
    if (huddle_until_ > 0.0 && now >= huddle_until_) {
        huddle_until_ = 0.0;
        for (auto& [id, p] : players_)
            p.in_huddle = false;
        event(Json{{"kind", "huddle_end"}});
    }
    if (vote_ && now >= vote_->until) close_vote(now);
}

// Does nothing while somebody is still active. After that an endless run goes on only if the chest
// was loaded and at least one player is not marooned; in every other case the run ends.
void Room::check_board(double now) {
    for (int64_t id : order_)
        if (active(players_[id])) return;
    const bool anyone = std::any_of(order_.begin(), order_.end(),
                                    [&](int64_t id) { return !players_.at(id).marooned; });
    if (config_.endless && chest_state_ == "loaded" && anyone) {
        next_island(now);
    } else {
        end(now);
    }
}

void Room::next_island(double now) {
    // The time left must be read before t0_ is moved to the new island.
    const double left = std::max(0.0, t0_ + config_.duration_s * 1000.0 - now) / 1000.0;
    ++islands_cleared_;
    // With 75.4 s left and 3 loaded on this island the score grows by 100 + 75 + 30 = 205.
    score_ += 100 + static_cast<int64_t>(left) + 10 * island_loaded_;
    event(Json{{"kind", "cleared"},
               {"islands", islands_cleared_},
               {"score", score_},
               {"next", islands_cleared_ + 1},
               {"duration", config_.duration_s}});
    rng_ = Rng::step(rng_);
    new_island(1 + rng_ % (int64_t{1} << 30));
    // A new t0_ gives the island its full duration and starts its tide, ghost and crab from the
    // beginning.
    t0_ = now;
    last_snap_ = now;
    huddle_until_ = 0.0;
    vote_.reset();
    for (int64_t id : order_) {
        Player& p = players_[id];
        p.in_huddle = false;
        // Someone marooned stays so for the rest of the run. They still receive the new island
        // below and can watch.
        if (p.marooned) continue;
        p.walk.place(island_.pier);
        p.digging.reset();
        p.boarded = false;
        // Whatever is in the hands is left behind, while the bag comes along except for the keys.
        // Boat loot and holds are untouched and keep growing until the end.
        p.hands.clear();
        p.worn.clear();
        p.free_flares = 1;
        p.free_huddles = 1;
        // The keys belonged to the island left behind.
        for (std::string_view key : vocab::KEYS)
            p.bag.erase(std::string(key));
    }
    // The island goes out to everyone before the snapshot, whose cells and water bits only make
    // sense on the new terrain.
    for (int64_t id : order_)
        send_island(id);
    snapshot(now);
}

// Works in three passes: own belongings, then the boat's loot, then coins, experience and trust.
// The passes must stay in this order, because "items" in the result is read after the first two
// have filled it.
void Room::end(double now) {
    (void)now;
    ended_ = true;
    // Remembered now because the boat's loot is cleared once it is given out, and the payments
    // below still depend on it.
    const bool loaded = !boat_loot_.empty();
    std::vector<int64_t> free;  // not marooned
    for (int64_t id : order_)
        if (!players_[id].marooned) free.push_back(id);

    std::map<int64_t, std::map<std::string, int64_t>> items;
    std::map<int64_t, Json> bonus;
    std::map<int64_t, int64_t> trust;
    for (int64_t id : order_) {
        Player& p = players_[id];
        std::map<std::string, int64_t>& mine = items[id];
        bonus[id] = Json::object();
        trust[id] = 0;
        if (p.marooned) {
            // Only what is left of the player's own loadout comes home.
            for (const auto& [item, n] : p.brought) {
                const int64_t lent = p.lent.contains(item) ? p.lent.at(item) : 0;
                const int64_t has = p.bag.contains(item) ? p.bag.at(item) : 0;
                // Someone who brought 2 torches and holds 5 gets 2 back; with 1 left they get 1.
                // Things found on the island and the contents of the hold are lost.
                const int64_t back = std::min(n, has - lent);
                if (back > 0) {
                    mine[item] += back;
                    take_from_bag(p, item, back);
                }
            }
            continue;
        }
        for (const auto& [item, n] : p.hold)
            mine[item] += n;
        p.hold.clear();
        // Everything above the loan goes home, and the bag is reduced by the same amount so that
        // holdings() does not count it twice. Room items are not paid out and stay in the bag.
        for (auto it = p.bag.begin(); it != p.bag.end();) {
            const int64_t lent = p.lent.contains(it->first) ? p.lent.at(it->first) : 0;
            const int64_t n = it->second - lent;
            if (n > 0 && !room_item(it->first)) {
                mine[it->first] += n;
                it->second = lent;
            }
            it = it->second <= 0 ? p.bag.erase(it) : std::next(it);
        }
    }

    // The loot on the boat: the loader's alone when kept, else shared out evenly.
    const bool share = shared_.value_or(true);
    // A loader of 0 means nobody loaded. Testing it first matters, because players_[0] would add
    // an empty player to the map.
    const bool loader_free = loader_ && !players_[loader_].marooned;
    if (loaded && !free.empty()) {
        if (!share && loader_free) {
            for (const auto& [item, n] : boat_loot_)
                items[loader_][item] += n;
        } else {
            // Seven of an item among three players give 2 each, and the remaining 1 goes to the
            // loader, or to the first free player if the loader is marooned. A marooned loader
            // cannot keep the loot either; it falls to this split.
            const int64_t k = static_cast<int64_t>(free.size());
            const int64_t rest_to = loader_free ? loader_ : free.front();
            for (const auto& [item, n] : boat_loot_) {
                for (int64_t id : free)
                    items[id][item] += n / k;
                items[rest_to][item] += n % k;
            }
        }
        boat_loot_.clear();
    }

    if (!config_.endless) score_ = loaded ? 100 : 0;
    for (int64_t id : order_) {
        Player& p = players_[id];
        Json result = Json::object();
        // A loaded boat after two cleared islands pays 10 + 30 + 40 = 80 coins and 5 + 10 + 10 =
        // 25 experience. Someone marooned gets no coins and 2 experience.
        const int64_t coins = p.marooned ? 0 : 10 + (loaded ? 30 : 0) + 20 * islands_cleared_;
        const int64_t xp = p.marooned ? 2 : 5 + (loaded ? 10 : 0) + 5 * islands_cleared_;
        Json b = Json::object();
        if (!p.marooned && loaded && free.size() > 1 && shared_ && *shared_) {
            // The bonus grows with the number of other free players: 40 coins, a rate of 0.1 and
            // three free players give 40 * 0.1 * 2 = 8. It needs an actual yes to sharing, not
            // just the default split.
            const auto extra = static_cast<int64_t>(std::llround(
                static_cast<double>(coins) * tune_.team_bonus * static_cast<double>(free.size() - 1)));
            if (extra > 0) b["coins"] = extra;
        }
        // The traitor wins by getting away while the boat is empty. The team bonus needs a loaded
        // boat, so the two never compete for the same "coins" field.
        if (config_.traitor && p.traitor && !p.marooned && !loaded) b["coins"] = TRAITOR_WIN_COINS;
        if (config_.traitor && traitor_caught_ && !p.traitor && !p.marooned) {
            b["xp"] = TRAITOR_CAUGHT_XP;
        }
        int64_t delta = 0;
        // Sharing moves the trust of everyone who got away, while keeping the loot moves only the
        // loader's.
        if (shared_ && !p.marooned) {
            if (*shared_) {
                delta = tune_.share_delta;
            } else if (id == loader_) {
                delta = tune_.keep_delta;
            }
        }
        const Json got = amounts_json(items[id]);
        result["items"] = got;
        result["coins"] = coins;
        result["xp"] = xp;
        result["trust_delta"] = delta;
        // Repeats the count from the items, so it includes cursed gold from the split as well as
        // from the bag.
        result["cursed"] = got.value("cursed_gold", int64_t{0});
        result["bonus"] = std::move(b);
        result["marooned"] = p.marooned;
        if (config_.endless) result["endless"] = Json{{"islands", islands_cleared_}, {"score", score_}};
        results_[id] = std::move(result);
    }
    // Sent only after all results are stored, and each player receives their own alone.
    for (int64_t id : order_)
        send(id, "exp.end", Json{{"result", results_[id]}});
}

}  // namespace tavu::devserver
