#include "devserver/room.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/base64.hpp"
#include "core/rng.hpp"
#include "services/exp_room.hpp"
#include "services/exp_vocab.hpp"

namespace tavu::devserver {

namespace vocab = tavu::exp_vocab;

namespace {

constexpr uint8_t NEVER = 255;
constexpr Cell STEPS[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // n, e, s, w
constexpr const char* DIRS[4] = {"n", "e", "s", "w"};

Cell add(Cell a, Cell b) {
    return Cell{a.x + b.x, a.y + b.y};
}

int manhattan(Cell a, Cell b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

Json cell_json(Cell c) {
    return ExpRoom::arr(c);
}

Json cells_json(const std::vector<Cell>& cells) {
    Json out = Json::array();
    for (Cell c : cells)
        out.push_back(cell_json(c));
    return out;
}

Json amounts_json(const std::map<std::string, int64_t>& m) {
    Json out = Json::object();
    for (const auto& [id, n] : m)
        if (n > 0) out[id] = n;
    return out;
}

// The direction of one map step that brings `from` nearer to `to`, along the longer axis.
const char* toward(Cell from, Cell to) {
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    if (std::abs(dx) >= std::abs(dy)) return dx >= 0 ? "e" : "w";
    return dy >= 0 ? "s" : "n";
}

bool is_text(const Json* v) {
    return v && v->is_string();
}

std::optional<int64_t> whole(const Json* v) {
    if (!v || !is_number(*v)) return std::nullopt;
    const double r = to_real(*v);
    if (r != std::floor(r)) return std::nullopt;
    return to_int(*v);
}

// A sketch within the limits every receiver draws: at most 3 strokes of 2 to 40 points, each
// point two whole numbers within 256 of the cell, and no more than 4000 characters of text.
bool sketch_ok(const Json* strokes) {
    if (!strokes || !strokes->is_array() || strokes->empty() || strokes->size() > 3) return false;
    for (const Json& stroke : *strokes) {
        if (!stroke.is_array() || stroke.size() < 2 || stroke.size() > 40) return false;
        for (const Json& point : stroke) {
            if (!point.is_array() || point.size() != 2) return false;
            for (const Json& v : point) {
                const std::optional<int64_t> n = whole(&v);
                if (!n || *n < -256 || *n > 256) return false;
            }
        }
    }
    return dump_json(*strokes).size() <= 4000;
}

}  // namespace

Room::Room(RoomConfig config, std::vector<RoomMember> members, const Defs& defs, Send send)
    : config_(std::move(config)), defs_(defs), send_(std::move(send)) {
    config_.tide_steps = std::clamp(config_.tide_steps, 1, 20);
    config_.duration_s = std::max(1.0, config_.duration_s);
    rng_ = Rng::seed_state(config_.seed);
    generate(config_.seed);
    const auto traitor_at = members.empty() || !config_.traitor
                                ? std::string::npos
                                : static_cast<size_t>(Rng::step(rng_)) % members.size();
    for (size_t i = 0; i < members.size(); ++i) {
        RoomMember& m = members[i];
        Player p;
        p.id = m.id;
        p.name = m.name;
        p.avatar = m.avatar;
        p.cell = pier_;
        p.traitor = i == traitor_at;
        for (auto it = m.loadout.begin(); it != m.loadout.end(); ++it) {
            const int64_t n = to_int(it.value());
            if (n > 0) p.brought[it.key()] = n;
        }
        if (!p.brought.contains("shovel")) p.brought["shovel"] = 1;  // everyone digs
        p.bag = p.brought;
        p.flares_left = 1 + static_cast<int>(p.brought.contains("flare") ? p.brought["flare"] : 0);
        order_.push_back(p.id);
        players_.emplace(p.id, std::move(p));
    }
    // The four talismans are dealt round the table.
    for (size_t i = 0; i < vocab::LAYERS.size() && !order_.empty(); ++i) {
        players_[order_[i % order_.size()]].bag[std::string(vocab::LAYER_ITEM[i])] += 1;
    }
}

double Room::tuning(const char* section, const char* key, double fallback) const {
    const Json* s = find_key(defs_.expedition, section);
    const Json* v = s ? find_key(*s, key) : nullptr;
    return v && is_number(*v) ? to_real(*v) : fallback;
}

// ---------------------------------------------------------------------------------------
// The island

const std::string& Room::word(Cell c) const {
    static const std::string WATER = "water";
    return on_map(c) ? words_[static_cast<size_t>(index(c))] : WATER;
}

int Room::level(Cell c) const {
    const std::string& w = word(c);
    if (w == "sand") return 1;
    if (w == "grass") return 2;
    if (w == "jungle") return 3;
    if (w == "rock") return 4;
    return 0;
}

bool Room::water_now(Cell c) const {
    if (!on_map(c)) return true;
    const auto i = static_cast<size_t>(index(c));
    return words_[i] == "water" || flood_step_[i] <= tide_step_;
}

bool Room::lava_now(Cell c) const {
    return on_map(c) && lava_step_[static_cast<size_t>(index(c))] <= tide_step_ && !water_now(c);
}

bool Room::walkable(Cell c) const {
    if (!on_map(c)) return false;
    const std::string& w = word(c);
    return (w == "sand" || w == "grass") && !water_now(c) && !lava_now(c) &&
           !blocked_.contains(index(c));
}

void Room::generate(int64_t seed) {
    size_ = std::clamp(config_.size, 8, 64);
    seed_ = seed;
    const auto cells = static_cast<size_t>(size_ * size_);
    words_.assign(cells, "water");
    flood_step_.assign(cells, NEVER);
    lava_step_.assign(cells, NEVER);
    dug_.assign(cells, 0);
    blocked_.clear();
    obstacles_ = Json::array();
    ground_.clear();
    dig_prog_.clear();
    const bool volcanic = config_.kind == "volcanic";
    const double c = (size_ - 1) / 2.0;
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            const double noise = Rng::unit(Rng::hash3(seed, x, y)) - 0.5;
            const double r = std::hypot((x - c) / c, (y - c) / c) + noise * 0.16;
            const auto i = static_cast<size_t>(y * size_ + x);
            if (r > 0.95) continue;
            if (r > 0.72) {
                words_[i] = "sand";
                flood_step_[i] = r > 0.84 ? 2 : 4;
            } else if (r < (volcanic ? 0.2 : 0.1)) {
                words_[i] = "rock";
            } else {
                words_[i] = Rng::unit(Rng::hash3(seed + 7, x, y)) < 0.1 ? "jungle" : "grass";
            }
        }
    }
    // The pier: the southmost land of the middle column, reached from the land behind it.
    const int px = size_ / 2;
    pier_ = Cell{px, size_ / 2};
    for (int y = size_ - 1; y >= 0; --y) {
        if (words_[static_cast<size_t>(y * size_ + px)] != "water") {
            pier_ = Cell{px, y};
            break;
        }
    }
    words_[static_cast<size_t>(index(pier_))] = "sand";
    flood_step_[static_cast<size_t>(index(pier_))] = NEVER;
    const Cell behind = add(pier_, STEPS[0]);
    if (on_map(behind)) {
        std::string& w = words_[static_cast<size_t>(index(behind))];
        if (w != "sand" && w != "grass") w = "sand";
        flood_step_[static_cast<size_t>(index(behind))] = NEVER;
    }

    // Places worth finding lie on land the tide never takes, a little away from the pier.
    std::vector<Cell> spots;
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x) {
            const Cell cell{x, y};
            if (word(cell) == "grass" && manhattan(cell, pier_) >= 3) spots.push_back(cell);
        }
    auto take = [&]() -> Cell {
        if (spots.empty()) return add(pier_, STEPS[0]);
        rng_ = Rng::step(rng_);
        const auto at = static_cast<size_t>(rng_ % static_cast<int64_t>(spots.size()));
        const Cell cell = spots[at];
        spots.erase(spots.begin() + static_cast<std::ptrdiff_t>(at));
        return cell;
    };
    treasure_ = take();
    small_chest_ = take();
    buried_key_ = take();
    crab_ = take();
    for (const char* kind : {"palm", "tree", "boulder", "palm"}) {
        const Cell cell = take();
        blocked_.insert(index(cell));
        obstacles_.push_back(Json{{"cell", cell_json(cell)}, {"kind", kind}});
    }
    // The ghost walks a short way from where it starts.
    ghost_path_ = {take()};
    for (int i = 0; i < 5; ++i) {
        const Cell last = ghost_path_.back();
        for (int k = 0; k < 4; ++k) {
            rng_ = Rng::step(rng_);
            const Cell next = add(last, STEPS[rng_ % 4]);
            if (walkable(next) &&
                std::find(ghost_path_.begin(), ghost_path_.end(), next) == ghost_path_.end()) {
                ghost_path_.push_back(next);
                break;
            }
        }
    }
    ghost_at_ = 0;
    // The sea cave opens on the shore.
    cave_ = pier_;
    for (int y = 0; y < size_ && cave_ == pier_; ++y)
        for (int x = 0; x < size_; ++x) {
            const Cell cell{x, y};
            if (word(cell) != "sand" || manhattan(cell, pier_) < 3) continue;
            if (std::any_of(std::begin(STEPS), std::end(STEPS),
                            [&](Cell s) { return word(add(cell, s)) == "water"; })) {
                cave_ = cell;
                break;
            }
        }
    // Lava creeps from the rock: the ring next to it first, the next ring later.
    if (volcanic) {
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const Cell cell{x, y};
                if (word(cell) != "grass" || cell == treasure_ || cell == buried_key_) continue;
                int nearest = 99;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (word(Cell{x + dx, y + dy}) == "rock")
                            nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                if (nearest <= 2)
                    lava_step_[static_cast<size_t>(index(cell))] = nearest == 1 ? 3 : 5;
            }
    }
    // The tide left a bottle next to the pier.
    for (Cell s : {STEPS[0], STEPS[3], STEPS[1]}) {
        if (walkable(add(pier_, s))) {
            put_ground("message_bottle", add(pier_, s));
            break;
        }
    }
    ghost_key_ = crab_key_ = cave_key_ = true;
    buried_key_found_ = false;
    chest_state_ = "buried";
    chest_cell_ = treasure_;
    chest_holder_ = 0;
    chest_keys_.clear();
    chest_opened_ = false;
    rng_ = Rng::step(rng_);
    chest_loot_ = Json{{"gold_coin", 3 + rng_ % 3}, {"pearl", 1 + (rng_ >> 4) % 2}};
    tide_step_ = 0;
    refresh_bits();
}

void Room::refresh_bits() {
    const auto cells = static_cast<size_t>(size_ * size_);
    std::vector<uint8_t> water((cells + 7) / 8, 0);
    std::vector<uint8_t> lava((cells + 7) / 8, 0);
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x) {
            const auto i = static_cast<size_t>(y * size_ + x);
            const auto bit = static_cast<uint8_t>(1u << (i % 8));
            if (water_now(Cell{x, y})) water[i / 8] |= bit;
            if (lava_now(Cell{x, y})) lava[i / 8] |= bit;
        }
    water_b64_ = base64_encode(water);
    lava_b64_ = config_.kind == "volcanic" ? base64_encode(lava) : std::string();
}

std::vector<Cell> Room::find_path(Cell from, Cell to) const {
    if (!walkable(to)) return {};
    if (from == to) return {};
    std::vector<int> came(static_cast<size_t>(size_ * size_), -1);
    std::deque<Cell> open{from};
    if (on_map(from)) came[static_cast<size_t>(index(from))] = index(from);
    while (!open.empty()) {
        const Cell c = open.front();
        open.pop_front();
        if (c == to) break;
        for (Cell s : STEPS) {
            const Cell n = add(c, s);
            if (!walkable(n) || came[static_cast<size_t>(index(n))] >= 0) continue;
            came[static_cast<size_t>(index(n))] = on_map(c) ? index(c) : index(n);
            open.push_back(n);
        }
    }
    if (came[static_cast<size_t>(index(to))] < 0) return {};
    std::vector<Cell> path;
    for (Cell c = to; !(c == from);) {
        path.push_back(c);
        const int prev = came[static_cast<size_t>(index(c))];
        if (prev == index(c)) break;
        c = Cell{prev % size_, prev / size_};
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<Cell> Room::nearest_walkable(Cell from) const {
    std::optional<Cell> best;
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x) {
            const Cell c{x, y};
            if (walkable(c) && (!best || manhattan(c, from) < manhattan(*best, from))) best = c;
        }
    return best;
}

// ---------------------------------------------------------------------------------------
// Messages

Json Room::start_record(int64_t player) const {
    Json players = Json::array();
    Json talismans = Json::array();
    for (int64_t id : order_) {
        const Player& p = players_.at(id);
        players.push_back(Json{{"id", id}, {"name", p.name}, {"avatar", p.avatar}});
    }
    for (size_t i = 0; i < vocab::LAYERS.size() && !order_.empty(); ++i) {
        talismans.push_back(
            Json{{"player", order_[i % order_.size()]}, {"layer", vocab::LAYERS[i]}});
    }
    Json riddle = Json::array();
    for (std::string_view layer : vocab::LAYERS) {
        riddle.push_back(Json{{"layer", layer},
                              {"key", "exp.riddle." + std::string(layer)},
                              {"params", Json::object()}});
    }
    Json blocked = Json::array();
    for (int i : blocked_)
        blocked.push_back(cell_json(Cell{i % size_, i / size_}));
    Json d = Json::object();
    d["you"] = player;
    d["size"] = size_;
    d["terrain"] = words_;
    d["seed"] = seed_;
    d["t0"] = t0_;
    d["duration"] = config_.duration_s;
    d["tide_steps"] = config_.tide_steps;
    d["kind"] = config_.kind;
    d["pier"] = cell_json(pier_);
    d["blocked"] = std::move(blocked);
    d["players"] = std::move(players);
    d["modifiers"] = config_.modifiers;
    d["riddle"] = std::move(riddle);
    d["talismans"] = std::move(talismans);
    if (config_.endless) {
        d["endless"] = Json{{"island", islands_cleared_ + 1}, {"score", score_}};
    }
    return d;
}

Json Room::layer_data(std::string_view layer) const {
    if (layer == "present") {
        std::vector<Cell> grove;
        for (Cell s : STEPS)
            if (walkable(add(crab_, s))) grove.push_back(add(crab_, s));
        return Json{{"obstacles", obstacles_}, {"grove", cells_json(grove)}};
    }
    if (layer == "past") {
        return Json{
            {"ghost_path", cells_json(ghost_path_)},
            {"ruins",
             Json::array({Json{{"cell", cell_json(ghost_path_.front())}, {"kind", "hut"}}})},
            {"ghost_key", cell_json(ghost_path_.back())}};
    }
    if (layer == "under") {
        std::vector<Cell> glows;
        for (Cell s : STEPS)
            if (on_map(add(buried_key_, s))) glows.push_back(add(buried_key_, s));
        Json bones = Json::array();
        Cell at = pier_;
        for (int i = 0; i < 3 && !(at == treasure_); ++i) {
            at = add(at, STEPS[std::string_view(toward(at, treasure_)) == "n"   ? 0
                               : std::string_view(toward(at, treasure_)) == "e" ? 1
                               : std::string_view(toward(at, treasure_)) == "s" ? 2
                                                                                : 3]);
            bones.push_back(Json{{"cell", cell_json(at)}, {"dir", toward(at, treasure_)}});
        }
        Json lava = Json::array();
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) {
                const uint8_t s = lava_step_[static_cast<size_t>(y * size_ + x)];
                if (s != NEVER) lava.push_back(Json{{"cell", cell_json(Cell{x, y})}, {"step", s}});
            }
        return Json{{"glows", cells_json(glows)},
                    {"bones", std::move(bones)},
                    {"buried_key", cell_json(buried_key_)},
                    {"lava_step", std::move(lava)}};
    }
    Json veins = Json::array();
    for (int i = 0; i < 4; ++i) {
        const Cell c = add(cave_, Cell{STEPS[i].x * 2, STEPS[i].y * 2});
        if (on_map(c)) veins.push_back(Json{{"cell", cell_json(c)}, {"dir", toward(c, cave_)}});
    }
    Json flood = Json::array();
    for (uint8_t s : flood_step_)
        flood.push_back(s);
    return Json{{"veins", std::move(veins)},
                {"cave", Json{{"cell", cell_json(cave_)}}},
                {"flood_step", std::move(flood)}};
}

Json Room::player_entry(const Player& p, double now) const {
    Json e = Json::object();
    e["id"] = p.id;
    e["cell"] = cell_json(p.cell);
    e["next"] = p.path.empty() ? Json(nullptr) : cell_json(p.path.front());
    e["prog"] = static_cast<int64_t>(p.prog);
    e["spd"] = SPEED;
    e["hands"] = p.hands.empty() ? Json(nullptr) : Json(p.hands);
    e["worn"] = p.worn.empty() ? Json(nullptr) : Json(p.worn);
    e["attuned"] = !p.worn.empty() && p.attune_left <= 0.0;
    e["digging"] = p.digging ? cell_json(*p.digging) : Json(nullptr);
    e["boarded"] = p.boarded;
    e["connected"] = p.connected;
    e["marooned"] = p.marooned;
    e["dazed"] = p.dazed_until > now;
    return e;
}

Json Room::snapshot_for(int64_t player) const {
    const double now = last_snap_;
    Json d = Json::object();
    d["t"] = now;
    d["tide_step"] = tide_step_;
    d["water"] = water_b64_;
    if (!lava_b64_.empty()) d["lava"] = lava_b64_;
    Json entries = Json::array();
    for (int64_t id : order_)
        entries.push_back(player_entry(players_.at(id), now));
    d["players"] = std::move(entries);
    if (auto it = players_.find(player); it != players_.end()) {
        const Player& p = it->second;
        double weight = 0.0;
        for (const auto& [item, n] : p.bag)
            weight += defs_.item_weight(item) * static_cast<double>(n);
        d["me"] = Json{{"speed", SPEED / 1000.0},
                       {"bag", amounts_json(p.bag)},
                       {"weight", weight},
                       {"attune_ms", std::max(0.0, p.worn.empty() ? 0.0 : p.attune_left)},
                       {"flares_left", p.flares_left},
                       {"huddle", huddle_until_ > now},
                       {"huddles_left", p.huddles_left},
                       {"share_pending", p.share_pending},
                       {"vote_left", p.vote_left},
                       {"voted", p.voted}};
    }
    Json ground = Json::array();
    for (const auto& [item, cell] : ground_)
        ground.push_back(Json{{"item", item}, {"cell", cell_json(cell)}});
    d["ground"] = std::move(ground);
    Json dug = Json::array();
    for (int i = 0; i < size_ * size_; ++i)
        if (dug_[static_cast<size_t>(i)]) dug.push_back(cell_json(Cell{i % size_, i / size_}));
    d["dug"] = std::move(dug);
    if (chest_state_ == "ground" || chest_state_ == "held") {
        const Cell at = chest_state_ == "held" ? players_.at(chest_holder_).cell : chest_cell_;
        d["chest"] = Json{{"state", chest_state_},
                          {"cell", cell_json(at)},
                          {"held_by", chest_holder_ ? Json(chest_holder_) : Json(nullptr)},
                          {"keys", chest_keys_},
                          {"opened", chest_opened_}};
    } else {
        d["chest"] = nullptr;
    }
    d["dyn"] =
        Json{{"ghost", Json{{"cell", cell_json(ghost_path_[ghost_at_])}, {"key", ghost_key_}}},
             {"crab", Json{{"cell", cell_json(crab_)}, {"key", crab_key_}}},
             {"cave", Json{{"open", tide_step_ < config_.tide_steps / 2 + 1}, {"key", cave_key_}}}};
    return d;
}

void Room::broadcast(const std::string& t, const Json& d) {
    for (int64_t id : order_)
        send_(id, t, d);
}

void Room::event(Json ev, std::optional<int64_t> only) {
    if (only) {
        send_(*only, "exp.ev", ev);
    } else {
        broadcast("exp.ev", ev);
    }
}

void Room::snapshot(double now) {
    last_snap_ = now;
    for (int64_t id : order_)
        send_(id, "exp.snap", snapshot_for(id));
}

void Room::send_island(int64_t player, double now) {
    (void)now;
    send_(player, "exp.start", start_record(player));
    for (std::string_view layer : vocab::LAYERS)
        send_(player, "exp.layer", Json{{"layer", layer}, {"data", layer_data(layer)}});
}

void Room::begin(double now_ms) {
    t0_ = now_ms;
    last_tick_ = last_timer_ = now_ms;
    for (int64_t id : order_) {
        const Player& p = players_.at(id);
        send_(id, "exp.start", start_record(id));
        send_(id, "exp.role",
              Json{{"mode", config_.traitor ? "traitor" : "crew"}, {"traitor", p.traitor}});
        for (std::string_view layer : vocab::LAYERS)
            send_(id, "exp.layer", Json{{"layer", layer}, {"data", layer_data(layer)}});
    }
    snapshot(now_ms);
}

void Room::rejoin(int64_t player, double now_ms) {
    Player* p = find(player);
    if (!p || ended_) return;
    p->connected = true;
    send_island(player, now_ms);
    send_(player, "exp.role",
          Json{{"mode", config_.traitor ? "traitor" : "crew"}, {"traitor", p->traitor}});
    send_(player, "exp.snap", snapshot_for(player));
}

void Room::set_connected(int64_t player, bool connected) {
    if (Player* p = find(player)) p->connected = connected;
}

Room::Player* Room::find(int64_t id) {
    auto it = players_.find(id);
    return it == players_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------
// The clock

void Room::tick(double now_ms) {
    if (ended_) return;
    const double dt = std::max(0.0, now_ms - last_tick_);
    last_tick_ = now_ms;
    step_tide(now_ms);
    step_walks(dt, now_ms);
    step_digs(dt, now_ms);
    step_timers(now_ms);
    if (ended_) return;
    if (now_ms >= t0_ + config_.duration_s * 1000.0) {
        end(now_ms);
        return;
    }
    if (now_ms - last_snap_ >= SNAP_MS) snapshot(now_ms);
}

void Room::step_walks(double dt, double now) {
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (p.path.empty() || !active(p) || p.dazed_until > now || p.digging) continue;
        p.prog += dt * SPEED / 1000.0;
        while (!p.path.empty()) {
            const Cell next = p.path.front();
            if (!walkable(next)) {
                p.path.clear();
                break;
            }
            const double cost = level(next) > level(p.cell) ? 1500.0 : 1000.0;
            if (p.prog < cost) break;
            p.prog -= cost;
            p.cell = next;
            p.path.erase(p.path.begin());
        }
        if (p.path.empty()) p.prog = 0.0;
    }
}

void Room::step_digs(double dt, double now) {
    std::map<int, int> diggers;
    for (int64_t id : order_) {
        const Player& p = players_[id];
        if (p.digging && p.dazed_until <= now) ++diggers[index(*p.digging)];
    }
    for (const auto& [cell, n] : diggers) {
        double& prog = dig_prog_[cell];
        prog += dt * n;
        if (prog >= DIG_MS) {
            int64_t by = 0;
            for (int64_t id : order_)
                if (players_[id].digging && index(*players_[id].digging) == cell) by = id;
            finish_dig(Cell{cell % size_, cell / size_}, by, now);
        }
    }
}

void Room::finish_dig(Cell c, int64_t by, double now) {
    (void)now;
    dug_[static_cast<size_t>(index(c))] = 1;
    dig_prog_.erase(index(c));
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (p.digging && *p.digging == c) p.digging.reset();
    }
    event(Json{{"kind", "dug"}, {"cell", cell_json(c)}});
    if (c == treasure_ && chest_state_ == "buried") {
        chest_state_ = "ground";
        chest_cell_ = c;
        event(Json{{"kind", "found"}, {"cell", cell_json(c)}, {"by", by}, {"what", "treasure"}});
        return;
    }
    if (c == small_chest_) {
        put_ground("small_chest", c);
        event(Json{{"kind", "found"}, {"cell", cell_json(c)}, {"by", by}, {"what", "small_chest"}});
        return;
    }
    if (c == buried_key_ && !buried_key_found_) {
        buried_key_found_ = true;
        put_ground("key_earth", c);
    }
    const int d = manhattan(c, treasure_);
    const char* heat = d <= 2 ? "hot" : d <= 5 ? "warm" : "cold";
    event(Json{{"kind", "hint"}, {"cell", cell_json(c)}, {"heat", heat}});
}

void Room::step_tide(double now) {
    const double step_ms = config_.duration_s * 1000.0 / config_.tide_steps;
    const int step = std::clamp(static_cast<int>((now - t0_) / step_ms), 0, config_.tide_steps - 1);
    if (step <= tide_step_) return;
    std::vector<Cell> lava_before;
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x)
            if (lava_now(Cell{x, y})) lava_before.push_back(Cell{x, y});
    tide_step_ = step;
    refresh_bits();
    event(Json{{"kind", "tide"}, {"step", step}});
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!active(p) || !water_now(p.cell)) continue;
        const Cell from = p.cell;
        p.path.clear();
        p.digging.reset();
        if (std::optional<Cell> to = nearest_walkable(from)) p.cell = *to;
        event(Json{{"kind", "swept"}, {"player", id}, {"from", cell_json(from)}});
    }
    if (config_.kind != "volcanic") return;
    std::vector<Cell> fresh;
    for (int y = 0; y < size_; ++y)
        for (int x = 0; x < size_; ++x) {
            const Cell c{x, y};
            if (lava_now(c) &&
                std::find(lava_before.begin(), lava_before.end(), c) == lava_before.end()) {
                fresh.push_back(c);
            }
        }
    if (fresh.empty()) return;
    event(Json{{"kind", "lava"}, {"cells", cells_json(fresh)}});
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!active(p) || !lava_now(p.cell)) continue;
        const Cell from = p.cell;
        p.path.clear();
        p.digging.reset();
        if (std::optional<Cell> to = nearest_walkable(from)) p.cell = *to;
        const std::string dropped = p.hands;
        drop_hands(p, p.cell);
        event(Json{{"kind", "scorched"},
                   {"player", id},
                   {"from", cell_json(from)},
                   {"to", cell_json(p.cell)},
                   {"dropped", dropped.empty() ? Json(nullptr) : Json(dropped)}});
    }
}

void Room::step_timers(double now) {
    const double dt_attune = now - last_timer_;
    last_timer_ = now;
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (!p.worn.empty() && p.attune_left > 0.0) p.attune_left -= dt_attune;
        if (p.share_pending && now >= p.share_deadline) {
            // Nobody answered: the loot is shared.
            p.share_pending = false;
            shared_ = true;
            event(Json{{"kind", "shared"}, {"share", true}});
        }
    }
    if (huddle_until_ > 0.0 && now >= huddle_until_) {
        huddle_until_ = 0.0;
        event(Json{{"kind", "huddle_end"}});
    }
    if (vote_ && now >= vote_->until) close_vote(now);
    if (ghost_path_.size() > 1) {
        const size_t span = 2 * (ghost_path_.size() - 1);
        const auto at = static_cast<size_t>(std::max(0.0, now - t0_) / 1500.0) % span;
        ghost_at_ = at < ghost_path_.size() ? at : span - at;
    }
}

// ---------------------------------------------------------------------------------------
// Commands

bool Room::in_reach(Cell a, Cell b) const {
    return manhattan(a, b) <= 1;
}

void Room::put_ground(const std::string& item, Cell c) {
    ground_.emplace_back(item, c);
}

void Room::drop_hands(Player& p, Cell at) {
    if (p.hands.empty()) return;
    if (p.hands == "treasure_chest" && chest_state_ == "held" && chest_holder_ == p.id) {
        chest_state_ = "ground";
        chest_cell_ = at;
        chest_holder_ = 0;
    } else {
        put_ground(p.hands, at);
    }
    p.hands.clear();
}

std::string Room::command(int64_t player, std::string_view t, const Json& d, double now_ms) {
    Player* p = find(player);
    if (!p) return "no_room";
    if (ended_) return "no_room";
    return run_command(*p, t, d, now_ms);
}

std::string Room::run_command(Player& p, std::string_view t, const Json& d, double now) {
    const Cell cell = ExpRoom::cell_of(d.value("cell", Json(nullptr)));
    const bool talk = t == "exp.chat" || t == "exp.ping" || t == "exp.emote" || t == "exp.draw" ||
                      t == "exp.flare";
    if (p.marooned && t != "exp.share") return "not_active";
    if (p.boarded && !talk && t != "exp.share" && t != "exp.vote") return "not_active";
    const std::string layer = !p.worn.empty() && p.attune_left <= 0.0 ? p.worn : std::string();
    auto item_of = [&](const char* key) -> std::optional<std::string> {
        const Json* v = find_key(d, key);
        if (!is_text(v)) return std::nullopt;
        return v->get<std::string>();
    };
    auto target = [&](const char* key) -> Player* {
        const std::optional<int64_t> id = whole(find_key(d, key));
        Player* other = id ? find(*id) : nullptr;
        return other && other != &p && active(*other) ? other : nullptr;
    };
    auto cooling = [&](double& end, const char* kind, double fallback) {
        if (end > now) return true;
        end = now + tuning("slapstick", kind, fallback) * 1000.0;
        return false;
    };

    if (t == "exp.move") {
        if (!on_map(cell)) return "bad_cell";
        if (!walkable(cell)) return "not_walkable";
        std::vector<Cell> path = find_path(p.cell, cell);
        if (path.empty() && !(cell == p.cell)) return "no_path";
        // A new walk that starts with the step already under way keeps its progress.
        if (p.path.empty() || path.empty() || !(path.front() == p.path.front())) p.prog = 0.0;
        p.path = std::move(path);
        p.digging.reset();
        return "";
    }
    if (t == "exp.dig") {
        if (!on_map(cell)) return "bad_cell";
        if (!in_reach(p.cell, cell)) return "too_far";
        const std::string& w = word(cell);
        if ((w != "sand" && w != "grass") || water_now(cell) || lava_now(cell) ||
            blocked_.contains(index(cell)) || cell == pier_ ||
            dug_[static_cast<size_t>(index(cell))]) {
            return "cannot_dig";
        }
        if (!p.bag.contains("shovel")) return "no_shovel";
        if (p.dazed_until > now) return "dazed";
        p.path.clear();
        p.prog = 0.0;
        p.digging = cell;
        return "";
    }
    if (t == "exp.pick") {
        if (!on_map(cell)) return "bad_cell";
        if (!in_reach(p.cell, cell)) return "too_far";
        std::string got;
        if (layer == "past" && ghost_key_ && cell == ghost_path_[ghost_at_]) {
            ghost_key_ = false;
            got = "key_ghost";
        } else if (layer == "sea" && cave_key_ && cell == cave_ &&
                   tide_step_ < config_.tide_steps / 2 + 1) {
            cave_key_ = false;
            got = "key_sea";
        } else {
            auto it = std::find_if(ground_.begin(), ground_.end(), [&](const auto& g) {
                return g.second == cell && g.first != "treasure_chest";
            });
            if (it == ground_.end()) return "nothing_here";
            got = it->first;
            ground_.erase(it);
        }
        p.bag[got] += 1;
        if (vocab::is_key(got)) event(Json{{"kind", "key"}, {"by", p.id}, {"key", got}});
        return "";
    }
    if (t == "exp.grab") {
        if (!in_reach(p.cell, crab_)) return "too_far";
        if (layer != "present") return "need_talisman";
        if (!crab_key_) return "nothing_here";
        crab_key_ = false;
        p.bag["key_crab"] += 1;
        event(Json{{"kind", "key"}, {"by", p.id}, {"key", "key_crab"}});
        return "";
    }
    if (t == "exp.lift") {
        if (chest_state_ != "ground" || !(cell == chest_cell_)) return "nothing_here";
        if (!in_reach(p.cell, cell)) return "too_far";
        if (!p.hands.empty()) return "hands_full";
        chest_state_ = "held";
        chest_holder_ = p.id;
        p.hands = "treasure_chest";
        return "";
    }
    if (t == "exp.drop") {
        const std::optional<std::string> item = item_of("item");
        const std::optional<std::string> from = item_of("from");
        if (!item || (from && *from != "bag" && *from != "hands")) return "invalid";
        if (*item != "treasure_chest" && !defs_.has_item(*item)) return "unknown_item";
        if (from && *from == "hands") {
            if (p.hands.empty()) return "no_item";
            drop_hands(p, p.cell);
            return "";
        }
        auto it = p.bag.find(*item);
        if (it == p.bag.end()) return "no_item";
        if (--it->second <= 0) p.bag.erase(it);
        if (p.worn == vocab::layer_of_item(*item) && !p.bag.contains(*item)) p.worn.clear();
        put_ground(*item, p.cell);
        return "";
    }
    if (t == "exp.give") {
        Player* to = target("to");
        const std::optional<std::string> item = item_of("item");
        const std::optional<int64_t> n = d.contains("n") ? whole(find_key(d, "n")) : 1;
        if (!to) return "no_target";
        if (!item || !n || *n < 1 || *n > 99) return "invalid";
        if (!defs_.has_item(*item)) return "unknown_item";
        if (!in_reach(p.cell, to->cell)) return "too_far";
        auto it = p.bag.find(*item);
        if (it == p.bag.end() || it->second < *n) return "no_item";
        if ((it->second -= *n) <= 0) p.bag.erase(it);
        if (p.worn == vocab::layer_of_item(*item) && !p.bag.contains(*item)) p.worn.clear();
        to->bag[*item] += *n;
        return "";
    }
    if (t == "exp.wear") {
        const Json* v = find_key(d, "layer");
        if (!v || v->is_null()) {
            p.worn.clear();
            p.attune_left = 0.0;
            return "";
        }
        if (!v->is_string() || !vocab::contains(vocab::LAYERS, v->get<std::string>())) {
            return "invalid";
        }
        if (!p.bag.contains(std::string(vocab::talisman_of(v->get<std::string>())))) {
            return "no_item";
        }
        p.worn = v->get<std::string>();
        p.attune_left = tuning("talisman", "attune_seconds", 5) * 1000.0;
        return "";
    }
    if (t == "exp.unseal") {
        if (chest_state_ != "ground" && !(chest_state_ == "held" && chest_holder_ == p.id)) {
            return "nothing_here";
        }
        if (chest_state_ == "ground" && !in_reach(p.cell, chest_cell_)) return "too_far";
        if (chest_opened_) return "nothing_here";
        int count = 0;
        for (std::string_view key : vocab::KEYS) {
            auto it = p.bag.find(std::string(key));
            if (it == p.bag.end()) continue;
            chest_keys_.push_back(it->first);
            p.bag.erase(it);
            ++count;
        }
        if (count == 0) return "no_keys";
        event(Json{{"kind", "unsealed"},
                   {"by", p.id},
                   {"count", static_cast<int64_t>(chest_keys_.size())}});
        if (static_cast<int>(chest_keys_.size()) >= KEYS_NEEDED) {
            chest_opened_ = true;
            event(Json{{"kind", "opened"}, {"loot", chest_loot_}, {"what", "treasure"}});
        }
        return "";
    }
    if (t == "exp.stash") {
        if (!in_reach(p.cell, pier_)) return "too_far";
        bool any = false;
        for (auto it = p.bag.begin(); it != p.bag.end();) {
            const int64_t keep = p.brought.contains(it->first) ? p.brought[it->first] : 0;
            const int64_t spare = it->second - keep;
            if (spare > 0 && !vocab::is_key(it->first) && vocab::layer_of_item(it->first).empty()) {
                p.stash[it->first] += spare;
                it->second = keep;
                any = true;
            }
            it = it->second <= 0 ? p.bag.erase(it) : std::next(it);
        }
        return any ? "" : "nothing_here";
    }
    if (t == "exp.load") {
        if (chest_state_ != "held" || chest_holder_ != p.id) return "nothing_here";
        if (!chest_opened_) return "not_ready";
        if (!in_reach(p.cell, pier_)) return "too_far";
        chest_state_ = "loaded";
        chest_holder_ = 0;
        p.hands.clear();
        loader_ = p.id;
        for (auto it = chest_loot_.begin(); it != chest_loot_.end(); ++it)
            chest_items_[it.key()] += to_int(it.value());
        event(Json{{"kind", "loaded"}, {"by", p.id}});
        if (order_.size() > 1) {
            p.share_pending = true;
            p.share_deadline = now + SHARE_MS;
            event(Json{{"kind", "share_ask"}, {"deadline", p.share_deadline}}, p.id);
        }
        return "";
    }
    if (t == "exp.board") {
        if (!in_reach(p.cell, pier_)) return "too_far";
        drop_hands(p, pier_);
        p.boarded = true;
        p.path.clear();
        p.digging.reset();
        event(Json{{"kind", "boarded"}, {"player", p.id}});
        check_board(now);
        return "";
    }
    if (t == "exp.share") {
        const Json* v = find_key(d, "share");
        if (!v || !v->is_boolean()) return "invalid";
        if (!p.share_pending) return "not_asked";
        p.share_pending = false;
        shared_ = v->get<bool>();
        event(Json{{"kind", "shared"}, {"share", *shared_}});
        return "";
    }
    if (t == "exp.chat") {
        const std::optional<std::string> phrase = item_of("phrase");
        if (!phrase || !vocab::is_phrase(*phrase)) return "bad_phrase";
        broadcast("exp.msg",
                  Json{{"kind", "chat"}, {"from", p.id}, {"phrase", *phrase}, {"garbled", false}});
        return "";
    }
    if (t == "exp.ping") {
        const std::optional<std::string> kind = item_of("kind");
        if (!on_map(cell)) return "bad_cell";
        if (!kind || !vocab::contains(vocab::PING_KINDS, *kind)) return "invalid";
        broadcast(
            "exp.msg",
            Json{{"kind", "ping"}, {"from", p.id}, {"cell", cell_json(cell)}, {"ping", *kind}});
        return "";
    }
    if (t == "exp.emote") {
        const std::optional<std::string> id = item_of("id");
        if (!id || !vocab::contains(vocab::EMOTES, *id)) return "invalid";
        broadcast("exp.msg", Json{{"kind", "emote"}, {"from", p.id}, {"id", *id}});
        return "";
    }
    if (t == "exp.draw") {
        if (!on_map(cell)) return "bad_cell";
        const Json* strokes = find_key(d, "strokes");
        if (!sketch_ok(strokes)) return "bad_drawing";
        broadcast("exp.msg", Json{{"kind", "draw"},
                                  {"from", p.id},
                                  {"cell", cell_json(cell)},
                                  {"strokes", *strokes}});
        return "";
    }
    if (t == "exp.flare") {
        const std::optional<std::string> color = item_of("color");
        if (!on_map(cell)) return "bad_cell";
        if (!color || !vocab::contains(vocab::FLARE_COLORS, *color)) return "invalid";
        if (p.flares_left <= 0) return "no_uses";
        --p.flares_left;
        broadcast(
            "exp.msg",
            Json{{"kind", "flare"}, {"from", p.id}, {"cell", cell_json(cell)}, {"color", *color}});
        return "";
    }
    if (t == "exp.huddle") {
        if (p.huddles_left <= 0) return "no_uses";
        if (huddle_until_ > now) return "busy";
        --p.huddles_left;
        huddle_until_ = now + tuning("campfire_huddle", "seconds", 10) * 1000.0;
        event(Json{{"kind", "huddle"}, {"by", p.id}, {"until", huddle_until_}});
        return "";
    }
    if (t == "exp.throw") {
        Player* to = target("to");
        if (!to) return "no_target";
        if (!p.bag.contains("coconut")) return "no_item";
        const double range = tuning("slapstick", "throw_range_tiles", 5);
        const int dx = to->cell.x - p.cell.x;
        const int dy = to->cell.y - p.cell.y;
        if (dx * dx + dy * dy > static_cast<int>(range * range)) return "too_far";
        if (cooling(p.cool_throw, "throw_cooldown_seconds", 8)) return "cooldown";
        if (--p.bag["coconut"] <= 0) p.bag.erase("coconut");
        to->dazed_until = now + BONK_MS;
        event(Json{{"kind", "bonk"}, {"from", p.id}, {"to", to->id}, {"until", to->dazed_until}});
        return "";
    }
    if (t == "exp.splash") {
        std::vector<Cell> wet;
        for (Cell s : STEPS)
            if (water_now(add(p.cell, s))) wet.push_back(add(p.cell, s));
        if (word(p.cell) != "sand" || wet.empty()) return "invalid";
        if (cooling(p.cool_splash, "splash_cooldown_seconds", 6)) return "cooldown";
        Json to = Json::array();
        for (int64_t id : order_) {
            const Player& o = players_[id];
            if (id != p.id && active(o) && in_reach(p.cell, o.cell)) to.push_back(id);
        }
        event(Json{{"kind", "splash"},
                   {"from", p.id},
                   {"cell", cell_json(p.cell)},
                   {"to", std::move(to)},
                   {"cells", cells_json(wet)}});
        return "";
    }
    if (t == "exp.push") {
        Player* to = target("to");
        if (!to) return "no_target";
        if (manhattan(p.cell, to->cell) != 1) return "too_far";
        if (!to->hands.empty()) return "busy";
        if (cooling(p.cool_push, "push_cooldown_seconds", 10)) return "cooldown";
        const Cell away = add(to->cell, Cell{to->cell.x - p.cell.x, to->cell.y - p.cell.y});
        const bool moves = walkable(away);
        if (moves) {
            to->cell = away;
            to->path.clear();
            to->prog = 0.0;
        }
        event(Json{{"kind", "push"}, {"from", p.id}, {"to", to->id}, {"wobble", !moves}});
        return "";
    }
    if (t == "exp.vote") {
        if (!config_.traitor) return "no_vote";
        if (const Json* yes = find_key(d, "yes")) {
            if (!yes->is_boolean()) return "invalid";
            if (!vote_) return "no_vote";
            if (p.id == vote_->target) return "invalid";
            if (vote_->yes.contains(p.id) || vote_->no.contains(p.id)) return "voted";
            (yes->get<bool>() ? vote_->yes : vote_->no).insert(p.id);
            p.voted = true;
        } else {
            Player* target_player = target("target");
            if (!target_player) return "no_target";
            if (vote_) return "busy";
            if (p.vote_left <= 0) return "no_uses";
            --p.vote_left;
            p.voted = true;
            vote_ = Vote{p.id,
                         target_player->id,
                         now + tuning("traitor", "vote_seconds", 20) * 1000.0,
                         {p.id},
                         {}};
            event(Json{{"kind", "vote_start"},
                       {"by", p.id},
                       {"target", target_player->id},
                       {"until", vote_->until}});
        }
        int64_t voters = 0;
        for (int64_t id : order_)
            if (id != vote_->target && active(players_[id])) ++voters;
        event(Json{{"kind", "vote"},
                   {"yes", static_cast<int64_t>(vote_->yes.size())},
                   {"no", static_cast<int64_t>(vote_->no.size())},
                   {"voters", voters}});
        if (static_cast<int64_t>(vote_->yes.size() + vote_->no.size()) >= voters) close_vote(now);
        return "";
    }
    return "unknown";
}

void Room::close_vote(double now) {
    if (!vote_) return;
    const Vote v = *vote_;
    vote_.reset();
    for (int64_t id : order_)
        players_[id].voted = false;
    const bool marooned = v.yes.size() > v.no.size();
    Player* target = find(v.target);
    if (marooned && target) {
        target->marooned = true;
        target->path.clear();
        target->digging.reset();
        drop_hands(*target, target->cell);
    }
    event(Json{{"kind", "vote_end"},
               {"target", v.target},
               {"marooned", marooned},
               {"was_traitor", target && target->traitor}});
    if (marooned) check_board(now);
}

void Room::check_board(double now) {
    for (int64_t id : order_)
        if (active(players_[id])) return;
    if (config_.endless && chest_state_ == "loaded") {
        next_island(now);
    } else {
        end(now);
    }
}

void Room::next_island(double now) {
    const double left = std::max(0.0, t0_ + config_.duration_s * 1000.0 - now) / 1000.0;
    ++islands_cleared_;
    score_ += 100 + static_cast<int64_t>(left);
    event(Json{{"kind", "cleared"},
               {"islands", islands_cleared_},
               {"score", score_},
               {"next", islands_cleared_ + 1},
               {"duration", config_.duration_s}});
    rng_ = Rng::step(rng_);
    generate(rng_);
    t0_ = now;
    huddle_until_ = 0.0;
    vote_.reset();
    for (int64_t id : order_) {
        Player& p = players_[id];
        if (p.marooned) continue;
        p.cell = pier_;
        p.path.clear();
        p.prog = 0.0;
        p.digging.reset();
        p.boarded = false;
        p.hands.clear();
        p.worn.clear();
        for (std::string_view key : vocab::KEYS)
            p.bag.erase(std::string(key));
    }
    for (int64_t id : order_)
        send_island(id, now);
    snapshot(now);
}

void Room::end(double now) {
    (void)now;
    ended_ = true;
    const bool loaded = !chest_items_.empty();
    const int64_t share_delta = static_cast<int64_t>(tuning("trust", "share_delta", 2));
    const int64_t keep_delta = static_cast<int64_t>(tuning("trust", "keep_delta", -3));
    const double bonus = tuning("share", "team_bonus_per_member", 0.25);
    if (!config_.endless) score_ = loaded ? 100 : 0;
    for (int64_t id : order_) {
        Player& p = players_[id];
        std::map<std::string, int64_t> items;
        if (!p.marooned) {
            items = p.stash;
            if (loaded && (loader_ == id || shared_.value_or(false))) {
                for (const auto& [item, n] : chest_items_)
                    items[item] += n;
            }
            if (!config_.endless) {
                for (const auto& [item, n] : p.stash)
                    score_ += 10 * n;
            }
        }
        Json result = Json::object();
        result["items"] = amounts_json(items);
        result["coins"] = p.marooned ? 0 : 10 + (loaded ? 30 : 0) + 20 * islands_cleared_;
        result["xp"] = p.marooned ? 2 : 5 + (loaded ? 10 : 0) + 5 * islands_cleared_;
        result["trust_delta"] = !shared_        ? 0
                                : *shared_      ? share_delta
                                : loader_ == id ? keep_delta
                                                : 0;
        result["cursed"] = 0;
        result["bonus"] = shared_.value_or(false) && order_.size() > 1
                              ? Json{{"team", bonus * static_cast<double>(order_.size() - 1)}}
                              : Json::object();
        result["marooned"] = p.marooned;
        if (config_.endless) {
            result["endless"] = Json{{"islands", islands_cleared_}, {"score", score_}};
        }
        results_[id] = result;
    }
    for (int64_t id : order_)
        send_(id, "exp.end", Json{{"result", results_[id]}});
}

}  // namespace tavu::devserver
