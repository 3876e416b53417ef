/*
 * Answers questions about the island's cells, draws its random numbers and turns the state into
 * JSON and back. Cell lookups accept positions off the grid and give a neutral answer there, such
 * as water, height 0 or no node. Saving has two writers, to_dict for a tree and to_json_text for
 * text, which have to agree key for key; from_dict reads the form back and yields either a
 * finished state or a reason for refusing. A new saved field therefore needs a place in both
 * writers, the reader and operator==.
 */
#include "core/island_state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/base64.hpp"
#include "core/defs.hpp"
#include "core/island_gen.hpp"
#include "core/rng.hpp"

namespace tavu {

Cell IslandState::cell_of(int64_t i) const {
    // Floor division keeps negative indices on the cell grid they name.
    int64_t w = size.w;
    // C++ division truncates toward zero: on a grid 40 wide, -1 gives y = 0 and x = -1, which the
    // correction turns into (39, -1). The width must not be zero.
    int64_t y = i / w;
    int64_t x = i % w;
    if (x < 0) {
        x += w;
        y -= 1;
    }
    return Cell{static_cast<int>(x), static_cast<int>(y)};
}

// Outside the grid is sea, and so is a cell that a too-short layer doesn't reach, so callers can
// probe neighbours without checking bounds.
uint8_t IslandState::terrain_at(int64_t x, int64_t y) const {
    if (!in_bounds(x, y)) return Terrain::WATER;
    auto i = static_cast<size_t>(idx(x, y));
    return i < terrain.size() ? terrain[i] : Terrain::WATER;
}

int IslandState::height_at(int64_t x, int64_t y) const {
    if (!in_bounds(x, y)) return 0;
    auto i = static_cast<size_t>(idx(x, y));
    return i < height.size() ? height[i] : 0;
}

// The binary search needs flood.cells in ascending order, which from_dict restores by sorting.
// While the flood isn't active, cells left in the list don't count.
bool IslandState::is_flooded(int64_t x, int64_t y) const {
    if (!flood.active || !in_bounds(x, y)) return false;
    return std::binary_search(flood.cells.begin(), flood.cells.end(), idx(x, y));
}

// Regions are stored as bytes, so -1 can't be mistaken for a stored region.
int IslandState::region_at(int64_t x, int64_t y) const {
    if (!in_bounds(x, y)) return -1;
    auto i = static_cast<size_t>(idx(x, y));
    return i < region.size() ? region[i] : -1;
}

bool IslandState::is_region_unlocked(int64_t region_id) const {
    return std::find(unlocked.begin(), unlocked.end(), region_id) != unlocked.end();
}

// The bounds test isn't redundant: region_at gives -1 off the grid, and the unlocked list is
// loaded without a check of its values.
bool IslandState::is_unlocked(int64_t x, int64_t y) const {
    return in_bounds(x, y) && is_region_unlocked(region_at(x, y));
}

ResourceNode* IslandState::node_at(int64_t x, int64_t y) {
    // Without this test a position off the side would yield the index of a cell in a neighbouring
    // row, and its node would be returned.
    if (!in_bounds(x, y)) return nullptr;
    auto it = nodes.find(idx(x, y));
    return it == nodes.end() ? nullptr : &it->second;
}

const ResourceNode* IslandState::node_at(int64_t x, int64_t y) const {
    if (!in_bounds(x, y)) return nullptr;
    auto it = nodes.find(idx(x, y));
    return it == nodes.end() ? nullptr : &it->second;
}

// Gives the uid of the building covering the cell, or 0 for none, from a grid built on demand.
// Code that adds, moves or removes buildings has to call mark_buildings_changed, or the old grid
// keeps answering. Being const doesn't make it read-only: a call may rebuild the cache, so threads
// sharing one state need a lock. The defs matter just for a rebuild.
int64_t IslandState::building_at(int64_t x, int64_t y, const Defs& defs) const {
    if (!in_bounds(x, y)) return 0;
    // The size test catches a state whose grid hasn't been built yet and one whose dimensions have
    // changed.
    if (occupancy_stale_ || occupancy_.size() != static_cast<size_t>(cell_count())) {
        occupancy_.assign(static_cast<size_t>(cell_count()), 0);
        for (const auto& [uid, b] : buildings) {
            // A building whose definition isn't known still takes up its own cell.
            int w = 1;
            int h = 1;
            if (const BuildingRow* row = defs.building(b.def)) {
                w = row->w;
                h = row->h;
            }
            // Counted in 64 bits so that position plus size can't overflow an int. Where
            // footprints overlap, the building visited last owns the cell.
            for (int64_t yy = b.y; yy < int64_t{b.y} + h; ++yy) {
                for (int64_t xx = b.x; xx < int64_t{b.x} + w; ++xx) {
                    if (in_bounds(xx, yy)) occupancy_[static_cast<size_t>(idx(xx, yy))] = uid;
                }
            }
        }
        occupancy_stale_ = false;
    }
    return occupancy_[static_cast<size_t>(idx(x, y))];
}

// The pointers lead into the buildings map itself, so writing through them changes the state, and
// removing a building leaves its pointer dangling.
std::vector<Building*> IslandState::buildings_of(const std::string& def_id) {
    std::vector<Building*> out;
    for (auto& [uid, b] : buildings) {
        if (b.def == def_id) out.push_back(&b);
    }
    return out;
}

std::vector<const Building*> IslandState::buildings_of(const std::string& def_id) const {
    std::vector<const Building*> out;
    for (const auto& [uid, b] : buildings) {
        if (b.def == def_id) out.push_back(&b);
    }
    return out;
}

Building* IslandState::building(int64_t uid) {
    auto it = buildings.find(uid);
    return it == buildings.end() ? nullptr : &it->second;
}

const Building* IslandState::building(int64_t uid) const {
    auto it = buildings.find(uid);
    return it == buildings.end() ? nullptr : &it->second;
}

// Steps the stored generator state first and takes the number from the new value. As rng is saved
// with the island, a reloaded state continues the same sequence, and an extra or missing call
// shifts all later rolls.
double IslandState::roll() {
    rng = Rng::step(rng);
    return Rng::unit(rng);
}

// Both ends are included. For 1 to 6 the span is 6, so a roll of 0.5 gives offset 3 and result 4,
// and 0.99 gives offset 5 and result 6.
int64_t IslandState::roll_int(int64_t lo, int64_t hi) {
    // An empty or single-value range draws nothing, so the random sequence doesn't move.
    if (hi <= lo) return lo;
    // The span as a real, as the server computes it; exact below 2^53.
    double n = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
    double r = roll();
    int64_t offset = trunc_to_int(r * n);
    int64_t span = 0;
    // The distance between far-apart ends may not fit in int64 and is then capped. Taking the
    // smaller of offset and span keeps the result from passing hi when a wide span was rounded up
    // as a real.
    if (__builtin_sub_overflow(hi, lo, &span)) span = INT64_MAX;
    return sat_add(lo, std::min(offset, span));
}

// Compares the saved fields and leaves out the occupancy cache, which is derived: two equal
// islands may differ in whether theirs has been built.
bool IslandState::operator==(const IslandState& o) const {
    return seed == o.seed && size == o.size && terrain == o.terrain && region == o.region &&
           height == o.height && regions == o.regions && unlocked == o.unlocked &&
           tide_cells == o.tide_cells && tide_taken == o.tide_taken && coins == o.coins &&
           xp == o.xp && level == o.level && energy == o.energy && energy_at == o.energy_at &&
           inventory == o.inventory && storage_level == o.storage_level && nodes == o.nodes &&
           buildings == o.buildings && next_uid == o.next_uid && orders == o.orders &&
           storm == o.storm && flood == o.flood && dock == o.dock && rng == o.rng &&
           created_at == o.created_at && last_tick == o.last_tick;
}

// ---------------------------------------------------------------------------------------
// Writing the dictionary form

namespace {

Json amounts_json(const Amounts& a) {
    // Starts as an object so that empty amounts are written as {} and not as null, which the
    // reader would take for a missing value.
    Json out = Json::object();
    for (const auto& [id, n] : a)
        out[id] = n;
    return out;
}

Json building_json(const Building& b) {
    Json q = Json::array();
    for (const QueueEntry& e : b.queue)
        q.push_back(Json{{"recipe", e.recipe}, {"end", e.end}});
    Json out = {{"uid", b.uid},
                {"def", b.def},
                {"x", b.x},
                {"y", b.y},
                {"ready_at", b.ready_at},
                {"damaged_at", b.damaged_at},
                {"queue", std::move(q)}};
    // Crop and pause are written when set; the reader takes a missing key as none. The queue is
    // written even when empty.
    if (b.crop) out["crop"] = Json{{"id", b.crop->id}, {"ready_at", b.crop->ready_at}};
    if (b.pause) out["pause"] = *b.pause;
    return out;
}

}  // namespace

// The order of the keys is part of the form, because to_json_text writes the same ones by hand. A
// key added here belongs at the same place there.
Json IslandState::to_dict() const {
    Json d = Json::object();
    d["version"] = VERSION;
    d["seed"] = seed;
    d["size"] = Json::array({size.w, size.h});
    d["terrain"] = base64_encode(terrain);
    d["region"] = base64_encode(region);
    d["height"] = base64_encode(height);

    Json regs = Json::array();
    for (const Region& r : regions) {
        regs.push_back(Json{{"id", r.id},
                            {"center", Json::array({r.center.x, r.center.y})},
                            {"level", r.level},
                            {"cost", amounts_json(r.cost)}});
    }
    d["regions"] = std::move(regs);
    d["unlocked"] = int_list(unlocked);
    d["tide_cells"] = int_list(tide_cells);
    // JSON keys are text, so the cell indices are written as decimal strings; parse_int_key turns
    // them back when loading.
    Json taken = Json::object();
    for (const auto& [cell, window] : tide_taken)
        taken[std::to_string(cell)] = window;
    d["tide_taken"] = std::move(taken);
    d["coins"] = coins;
    d["xp"] = xp;
    d["level"] = level;
    d["energy"] = energy;
    d["energy_at"] = energy_at;
    d["inventory"] = amounts_json(inventory);
    d["storage_level"] = amounts_json(storage_level);

    Json node_map = Json::object();
    for (const auto& [cell, n] : nodes)
        node_map[std::to_string(cell)] = Json{{"k", n.k}, {"r", n.r}};
    d["nodes"] = std::move(node_map);
    Json building_map = Json::object();
    for (const auto& [uid, b] : buildings)
        building_map[std::to_string(uid)] = building_json(b);
    d["buildings"] = std::move(building_map);
    d["next_uid"] = next_uid;

    Json slots = Json::array();
    for (const OrderSlot& o : orders) {
        // A slot has one of two shapes, and the reader tells them apart by the presence of
        // "items". An active slot with no items still writes {}, and so stays active.
        if (o.active) {
            slots.push_back(
                Json{{"items", amounts_json(o.items)}, {"coins", o.coins}, {"xp", o.xp}});
        } else {
            slots.push_back(Json{{"wait_until", o.wait_until}});
        }
    }
    d["orders"] = std::move(slots);

    // An empty record becomes {}, which the reader turns back into one with its empty flag set.
    if (storm.empty) {
        d["storm"] = Json::object();
    } else {
        d["storm"] = Json{{"next_at", storm.next_at},
                          {"forecast_at", storm.forecast_at},
                          {"prepared", storm.prepared}};
    }
    if (flood.empty) {
        d["flood"] = Json::object();
    } else {
        d["flood"] = Json{{"next_at", flood.next_at}, {"forecast_at", flood.forecast_at},
                          {"active", flood.active},   {"end_at", flood.end_at},
                          {"level", flood.level},     {"cells", int_list(flood.cells)}};
    }
    Json dock_list = Json::array();
    for (const DockEntry& e : dock) {
        dock_list.push_back(
            Json{{"item", e.item}, {"count", e.count}, {"expires_at", e.expires_at}});
    }
    d["dock"] = std::move(dock_list);
    d["rng"] = rng;
    d["created_at"] = created_at;
    d["last_tick"] = last_tick;
    return d;
}

namespace {

// Writes the form's text directly, byte for byte what dumping `to_dict` gives, without
// building the tree: the session saves the island every few seconds.
class FormWriter {
  public:
    std::string out;

    // The comma belongs to the new object as an element of its parent, so it is settled before the
    // bracket; the flag then starts afresh for the contents.
    void open_object() {
        comma();
        out += '{';
        first_ = true;
    }
    void close_object() {
        out += '}';
        // The object just closed is an element of its parent, so whatever follows there needs a
        // comma. That is why a single flag does for nested levels and no stack is kept.
        first_ = false;
    }
    void open_list() {
        comma();
        out += '[';
        first_ = true;
    }
    void close_list() {
        out += ']';
        first_ = false;
    }
    void key(std::string_view k) {
        comma();
        string_text(k);
        out += ':';
        first_ = true;  // the value follows without a comma
    }
    void integer(int64_t v) {
        comma();
        // The longest int64, with its sign, takes 20 characters, so to_chars can't run out of room
        // here. It also ignores the locale.
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr);
    }
    // Needed beside field(): a bool passed to field() would convert to int64_t and be written as 0
    // or 1.
    void boolean(bool v) {
        comma();
        out += v ? "true" : "false";
    }
    void string(std::string_view v) {
        comma();
        string_text(v);
    }

    void field(std::string_view k, int64_t v) {
        key(k);
        integer(v);
    }
    void field(std::string_view k, std::string_view v) {
        key(k);
        string(v);
    }
    // Entries go out in the order the container gives them, the same order amounts_json uses.
    void amounts(std::string_view k, const Amounts& a) {
        key(k);
        open_object();
        for (const auto& [id, n] : a)
            field(id, n);
        close_object();
    }
    void ints(std::string_view k, const std::vector<int64_t>& v) {
        key(k);
        open_list();
        for (int64_t i : v)
            integer(i);
        close_list();
    }

  private:
    // Set while the next item must go without a comma: at the start of the text, after an opening
    // bracket and after a key.
    bool first_ = true;

    // Writing {"a":1,"b":2}: the brace leaves first_ set, so "a" gets no comma; key() sets it
    // again for the 1, which clears it, and "b" is then preceded by a comma.
    void comma() {
        if (!first_) out += ',';
        first_ = false;
    }

    // Printable ASCII without quotes or backslashes needs no escaping and is copied as it is, as
    // with the long Base64 layers. Anything else goes through dump_json, so that it is escaped
    // just as the tree's text would be.
    void string_text(std::string_view v) {
        bool plain = true;
        for (char c : v) {
            auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (plain) {
            out += '"';
            out.append(v);
            out += '"';
        } else {
            out += dump_json(Json(std::string(v)));
        }
    }
};

}  // namespace

// Follows to_dict key by key, including which keys are left out. A change to one needs the same
// change in the other, or the two texts differ.
std::string IslandState::to_json_text() const {
    FormWriter w;
    // Three Base64 layers at 4/3 characters per cell make 4 characters per cell. A 40 × 40 island
    // with 100 nodes reserves 6400 + 2400 + 2048 = 10848 bytes. It is a starting size, not a
    // limit.
    w.out.reserve(static_cast<size_t>(cell_count()) * 4 + nodes.size() * 24 + 2048);
    w.open_object();
    w.field("version", VERSION);
    w.field("seed", seed);
    w.key("size");
    w.open_list();
    w.integer(size.w);
    w.integer(size.h);
    w.close_list();
    w.field("terrain", base64_encode(terrain));
    w.field("region", base64_encode(region));
    w.field("height", base64_encode(height));
    w.key("regions");
    w.open_list();
    for (const Region& r : regions) {
        w.open_object();
        w.field("id", r.id);
        w.key("center");
        w.open_list();
        w.integer(r.center.x);
        w.integer(r.center.y);
        w.close_list();
        w.field("level", r.level);
        w.amounts("cost", r.cost);
        w.close_object();
    }
    w.close_list();
    w.ints("unlocked", unlocked);
    w.ints("tide_cells", tide_cells);
    w.key("tide_taken");
    w.open_object();
    for (const auto& [cell, window] : tide_taken)
        w.field(std::to_string(cell), window);
    w.close_object();
    w.field("coins", coins);
    w.field("xp", xp);
    w.field("level", level);
    w.field("energy", energy);
    w.field("energy_at", energy_at);
    w.amounts("inventory", inventory);
    w.amounts("storage_level", storage_level);
    w.key("nodes");
    w.open_object();
    for (const auto& [cell, n] : nodes) {
        w.key(std::to_string(cell));
        w.open_object();
        w.field("k", n.k);
        w.field("r", n.r);
        w.close_object();
    }
    w.close_object();
    w.key("buildings");
    w.open_object();
    for (const auto& [uid, b] : buildings) {
        w.key(std::to_string(uid));
        w.open_object();
        w.field("uid", b.uid);
        w.field("def", b.def);
        w.field("x", b.x);
        w.field("y", b.y);
        w.field("ready_at", b.ready_at);
        w.field("damaged_at", b.damaged_at);
        w.key("queue");
        w.open_list();
        for (const QueueEntry& e : b.queue) {
            w.open_object();
            w.field("recipe", e.recipe);
            w.field("end", e.end);
            w.close_object();
        }
        w.close_list();
        // Crop comes before pause, as in building_json.
        if (b.crop) {
            w.key("crop");
            w.open_object();
            w.field("id", b.crop->id);
            w.field("ready_at", b.crop->ready_at);
            w.close_object();
        }
        if (b.pause) w.field("pause", *b.pause);
        w.close_object();
    }
    w.close_object();
    w.field("next_uid", next_uid);
    w.key("orders");
    w.open_list();
    for (const OrderSlot& o : orders) {
        w.open_object();
        if (o.active) {
            w.amounts("items", o.items);
            w.field("coins", o.coins);
            w.field("xp", o.xp);
        } else {
            w.field("wait_until", o.wait_until);
        }
        w.close_object();
    }
    w.close_list();
    w.key("storm");
    // The braces are written for an empty record too, so the key is there either way and its value
    // is {}.
    w.open_object();
    if (!storm.empty) {
        w.field("next_at", storm.next_at);
        w.field("forecast_at", storm.forecast_at);
        w.key("prepared");
        w.boolean(storm.prepared);
    }
    w.close_object();
    w.key("flood");
    w.open_object();
    if (!flood.empty) {
        w.field("next_at", flood.next_at);
        w.field("forecast_at", flood.forecast_at);
        w.key("active");
        w.boolean(flood.active);
        w.field("end_at", flood.end_at);
        w.field("level", flood.level);
        w.ints("cells", flood.cells);
    }
    w.close_object();
    w.key("dock");
    w.open_list();
    for (const DockEntry& e : dock) {
        w.open_object();
        w.field("item", e.item);
        w.field("count", e.count);
        w.field("expires_at", e.expires_at);
        w.close_object();
    }
    w.close_list();
    w.field("rng", rng);
    w.field("created_at", created_at);
    w.field("last_tick", last_tick);
    w.close_object();
    // Moved explicitly because out is a member of a local object; returning it plainly would copy
    // the whole text.
    return std::move(w.out);
}

// ---------------------------------------------------------------------------------------
// Reading the dictionary form

namespace {

// Integers of a state stay well inside int64 so that sums of two never overflow.
constexpr int64_t STATE_INT_LIMIT = int64_t{1} << 53;

class FormReader {
  public:
    // Reason for the first failure, empty as long as nothing has failed.
    std::string why;

    // Keeps the first reason, so a caller may add a general message after a helper has already
    // given a precise one. Returning false lets a check fail and explain itself in one statement.
    bool fail(std::string reason) {
        if (why.empty()) why = std::move(reason);
        return false;
    }

    // A null counts as missing, here and in the optional readers below.
    static bool present(const Json& d, const char* key) {
        const Json* v = find_key(d, key);
        return v && !v->is_null();
    }

    bool integer(const Json& v, const std::string& what, int64_t& out) {
        if (!v.is_number()) return fail(what + " is not a number");
        // An integer beyond 2^53 in either direction is pulled in to the limit and doesn't refuse
        // the island.
        out = std::clamp(to_int(v), -STATE_INT_LIMIT, STATE_INT_LIMIT);
        return true;
    }

    // An optional integer key of a record; `out` keeps its default when absent.
    bool opt_integer(const Json& d, const char* key, const std::string& what, int64_t& out) {
        const Json* v = find_key(d, key);
        if (!v || v->is_null()) return true;
        return integer(*v, what + "." + key, out);
    }

    bool req_integer(const Json& d, const char* key, const std::string& what, int64_t& out) {
        const Json* v = find_key(d, key);
        if (!v || v->is_null()) return fail(what + "." + key + " is missing");
        return integer(*v, what + "." + key, out);
    }

    // Takes numbers as well: 0 is false and any other number true. When the key is missing or
    // null, out keeps its value and the read succeeds.
    bool boolean(const Json& d, const char* key, const std::string& what, bool& out) {
        const Json* v = find_key(d, key);
        if (!v || v->is_null()) return true;
        if (v->is_boolean()) {
            out = v->get<bool>();
            return true;
        }
        if (v->is_number()) {
            out = to_real(*v) != 0.0;
            return true;
        }
        return fail(what + "." + key + " is not a boolean");
    }

    bool string(const Json& d, const char* key, const std::string& what, std::string& out,
                bool required) {
        const Json* v = find_key(d, key);
        if (!v || v->is_null()) return required ? fail(what + "." + key + " is missing") : true;
        if (!v->is_string()) return fail(what + "." + key + " is not a string");
        out = v->get<std::string>();
        return true;
    }

    // Success doesn't mean there is something to read: a missing or null key gives true with out
    // set to nullptr, so callers test the pointer too. list() below works the same way.
    bool object(const Json& d, const char* key, const Json*& out) {
        out = find_key(d, key);
        if (out && out->is_null()) out = nullptr;
        if (out && !out->is_object()) return fail(std::string(key) + " is not an object");
        return true;
    }

    bool list(const Json& d, const char* key, const Json*& out) {
        out = find_key(d, key);
        if (out && out->is_null()) out = nullptr;
        if (out && !out->is_array()) return fail(std::string(key) + " is not a list");
        return true;
    }

    // Sets entries one by one and doesn't clear out first, so a caller whose target holds defaults
    // has to clear it. A failure may leave it half filled.
    bool amounts(const Json& v, const std::string& what, Amounts& out) {
        if (!v.is_object()) return fail(what + " is not an object");
        for (auto it = v.begin(); it != v.end(); ++it) {
            int64_t n = 0;
            if (!integer(it.value(), what + "." + it.key(), n)) return false;
            out.set(it.key(), n);
        }
        return true;
    }

    bool ints(const Json& v, const std::string& what, std::vector<int64_t>& out) {
        if (!v.is_array()) return fail(what + " is not a list");
        out.reserve(v.size());
        for (const Json& e : v) {
            int64_t n = 0;
            if (!integer(e, what, n)) return false;
            out.push_back(n);
        }
        return true;
    }

    // Layers have no optional form: a missing one fails like a wrong type. The decoded length must
    // match the grid exactly, 1600 bytes for 40 × 40; the byte values themselves aren't checked.
    bool layer(const Json& d, const char* key, size_t cells, std::vector<uint8_t>& out) {
        const Json* v = find_key(d, key);
        if (!v || !v->is_string()) return fail(std::string(key) + " is not a Base64 text");
        auto bytes = base64_decode(v->get_ref<const std::string&>());
        if (!bytes) return fail(std::string(key) + " is not valid Base64");
        if (bytes->size() != cells) return fail(std::string(key) + " does not cover the grid");
        out = std::move(*bytes);
        return true;
    }

    // Hands each entry to read_value with its parsed key and a path such as "nodes.12" for
    // messages. read_value reports through fail() and returns false, which ends the loop. A null
    // map is an empty one.
    template <class Fn>
    bool int_keyed(const Json* map, const char* what, Fn&& read_value) {
        if (!map) return true;
        for (auto it = map->begin(); it != map->end(); ++it) {
            auto key = parse_int_key(it.key());
            if (!key) return fail(std::string(what) + " has the key \"" + it.key() + "\"");
            if (!read_value(*key, it.value(), std::string(what) + "." + it.key())) return false;
        }
        return true;
    }
};

}  // namespace

// Fills a fresh state in dependency order, and a refusal at any step drops it whole, so callers
// don't see a half-read island. Without defs, buildings are checked as single cells. The reason is
// stored if the caller passed a place for it.
std::optional<IslandState> IslandState::from_dict(const Json& d, const Defs* defs,
                                                  std::string* why) {
    FormReader r;
    IslandState s;
    auto refuse = [&]() -> std::optional<IslandState> {
        if (why) *why = r.why.empty() ? "refused" : r.why;
        return std::nullopt;
    };

    if (!d.is_object()) {
        r.fail("the island is not an object");
        return refuse();
    }
    // Checked up front because the steps below look these keys up with d[...], which relies on
    // their being there. Other keys are optional or checked where they are read.
    for (const char* key :
         {"seed", "size", "terrain", "region", "coins", "xp", "energy", "energy_at"}) {
        if (!FormReader::present(d, key)) {
            r.fail(std::string(key) + " is missing");
            return refuse();
        }
    }

    // 1. seed and size
    if (!r.integer(d["seed"], "seed", s.seed)) return refuse();
    const Json& size = d["size"];
    if (!size.is_array() || size.size() != 2) {
        r.fail("size is not a pair");
        return refuse();
    }
    int64_t w = 0;
    int64_t h = 0;
    if (!r.integer(size[0], "size", w) || !r.integer(size[1], "size", h)) return refuse();
    // Comes before the narrowing to int and before w * h sets the length the layers must have.
    if (w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE) {
        r.fail("size is out of range");
        return refuse();
    }
    s.size = GridSize{static_cast<int>(w), static_cast<int>(h)};
    auto cells = static_cast<size_t>(w * h);

    // 2, 3. layers; heights default to the generator's once seed, size and terrain are set
    if (!r.layer(d, "terrain", cells, s.terrain) || !r.layer(d, "region", cells, s.region)) {
        return refuse();
    }
    if (FormReader::present(d, "height")) {
        // A height layer that is present but malformed refuses the island; the generated heights
        // stand in for a missing one.
        if (!r.layer(d, "height", cells, s.height)) return refuse();
    } else {
        IslandGen::default_heights(s);
    }

    // 4. regions
    const Json* list = nullptr;
    if (!r.list(d, "regions", list)) return refuse();
    if (list) {
        int64_t pos = 0;
        for (const Json& rec : *list) {
            std::string what = "regions[" + std::to_string(pos) + "]";
            if (!rec.is_object()) {
                r.fail(what + " is not an object");
                return refuse();
            }
            Region reg;
            // The position in the list serves as id when the record has none: the third record
            // gets 2.
            reg.id = pos++;
            if (!r.opt_integer(rec, "id", what, reg.id)) return refuse();
            if (const Json* c = find_key(rec, "center"); c && !c->is_null()) {
                int64_t cx = 0;
                int64_t cy = 0;
                if (!c->is_array() || c->size() != 2 || !r.integer((*c)[0], what, cx) ||
                    !r.integer((*c)[1], what, cy)) {
                    // If a coordinate wasn't a number, its own message is already stored and this
                    // one is ignored.
                    r.fail(what + ".center is not a cell");
                    return refuse();
                }
                // integer() lets values up to 2^53 through, so they are clamped before the cast:
                // 2^40 becomes INT32_MAX.
                reg.center = Cell{static_cast<int>(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX)),
                                  static_cast<int>(std::clamp<int64_t>(cy, INT32_MIN, INT32_MAX))};
            }
            if (!r.opt_integer(rec, "level", what, reg.level)) return refuse();
            if (const Json* c = find_key(rec, "cost"); c && !c->is_null()) {
                if (!r.amounts(*c, what + ".cost", reg.cost)) return refuse();
            }
            s.regions.push_back(std::move(reg));
        }
    }

    // 5, 6. unlocked regions and tide pools
    if (!r.list(d, "unlocked", list)) return refuse();
    if (list && !r.ints(*list, "unlocked", s.unlocked)) return refuse();
    if (!r.list(d, "tide_cells", list)) return refuse();
    if (list && !r.ints(*list, "tide_cells", s.tide_cells)) return refuse();

    // 7. the integer-keyed maps
    const Json* map = nullptr;
    if (!r.object(d, "tide_taken", map)) return refuse();
    if (!r.int_keyed(map, "tide_taken", [&](int64_t key, const Json& v, const std::string& what) {
            int64_t window = 0;
            if (!r.integer(v, what, window)) return false;
            s.tide_taken[key] = window;
            return true;
        })) {
        return refuse();
    }
    if (!r.object(d, "nodes", map)) return refuse();
    // Keys aren't tested against the grid. A node with an index outside it is kept, but node_at
    // can't reach it.
    if (!r.int_keyed(map, "nodes", [&](int64_t key, const Json& v, const std::string& what) {
            if (!v.is_object()) return r.fail(what + " is not an object");
            ResourceNode n;
            if (!r.string(v, "k", what, n.k, true) || !r.opt_integer(v, "r", what, n.r)) {
                return false;
            }
            s.nodes[key] = std::move(n);
            return true;
        })) {
        return refuse();
    }
    if (!r.object(d, "buildings", map)) return refuse();
    if (!r.int_keyed(map, "buildings", [&](int64_t key, const Json& v, const std::string& what) {
            if (!v.is_object()) return r.fail(what + " is not an object");
            Building b;
            // The map key stands in for a missing "uid".
            b.uid = key;
            int64_t x = 0;
            int64_t y = 0;
            if (!r.opt_integer(v, "uid", what, b.uid) || !r.string(v, "def", what, b.def, true) ||
                !r.req_integer(v, "x", what, x) || !r.req_integer(v, "y", what, y) ||
                !r.opt_integer(v, "ready_at", what, b.ready_at) ||
                !r.opt_integer(v, "damaged_at", what, b.damaged_at)) {
                return false;
            }
            // Without defs, or with an unknown definition, the footprint is one cell, so such a
            // building is still accepted.
            int bw = 1;
            int bh = 1;
            if (defs) {
                if (const BuildingRow* row = defs->building(b.def)) {
                    bw = row->w;
                    bh = row->h;
                }
            }
            // Testing two opposite corners covers the whole footprint. On a grid 40 wide, a
            // building 2 wide at x = 39 has its far corner at 40 and is refused. Passing also
            // makes the casts to int below lossless.
            if (!s.in_bounds(x, y) || !s.in_bounds(x + bw - 1, y + bh - 1)) {
                return r.fail(what + " stands off the grid");
            }
            b.x = static_cast<int>(x);
            b.y = static_cast<int>(y);
            const Json* q = find_key(v, "queue");
            if (q && !q->is_null()) {
                if (!q->is_array()) return r.fail(what + ".queue is not a list");
                for (const Json& e : *q) {
                    if (!e.is_object()) return r.fail(what + ".queue entry is not an object");
                    QueueEntry entry;
                    if (!r.string(e, "recipe", what + ".queue", entry.recipe, true) ||
                        !r.opt_integer(e, "end", what + ".queue", entry.end)) {
                        return false;
                    }
                    b.queue.push_back(std::move(entry));
                }
            }
            // A missing or null crop leaves the plot without one, but a crop that is present must
            // name its id.
            if (const Json* c = find_key(v, "crop"); c && !c->is_null()) {
                if (!c->is_object()) return r.fail(what + ".crop is not an object");
                Crop crop;
                if (!r.string(*c, "id", what + ".crop", crop.id, true) ||
                    !r.opt_integer(*c, "ready_at", what + ".crop", crop.ready_at)) {
                    return false;
                }
                b.crop = std::move(crop);
            }
            if (const Json* p = find_key(v, "pause"); p && !p->is_null()) {
                int64_t pause = 0;
                if (!r.integer(*p, what + ".pause", pause)) return false;
                // The value is optional, so a stored pause of 0 remains distinct from no pause.
                b.pause = pause;
            }
            s.buildings[key] = std::move(b);
            return true;
        })) {
        return refuse();
    }

    // 8. scalars and the remaining records
    if (!r.integer(d["coins"], "coins", s.coins) || !r.integer(d["xp"], "xp", s.xp) ||
        !r.integer(d["energy"], "energy", s.energy) ||
        !r.integer(d["energy_at"], "energy_at", s.energy_at) ||
        !r.opt_integer(d, "level", "island", s.level) ||
        !r.opt_integer(d, "next_uid", "island", s.next_uid) ||
        !r.opt_integer(d, "rng", "island", s.rng) ||
        !r.opt_integer(d, "created_at", "island", s.created_at) ||
        !r.opt_integer(d, "last_tick", "island", s.last_tick)) {
        return refuse();
    }
    if (!r.object(d, "inventory", map)) return refuse();
    if (map && !r.amounts(*map, "inventory", s.inventory)) return refuse();
    if (!r.object(d, "storage_level", map)) return refuse();
    if (map) {
        // Levels given in the save replace the defaults entirely, so an item left out doesn't keep
        // its default level. Without the key the defaults stay.
        s.storage_level.clear();
        if (!r.amounts(*map, "storage_level", s.storage_level)) return refuse();
    }

    if (!r.list(d, "orders", list)) return refuse();
    if (list) {
        for (const Json& o : *list) {
            if (!o.is_object()) {
                r.fail("orders entry is not an object");
                return refuse();
            }
            OrderSlot slot;
            // The presence of "items" decides the slot's kind, even when the object is empty.
            // Coins and xp are read for an active slot, wait_until for a waiting one.
            if (const Json* items = find_key(o, "items"); items && !items->is_null()) {
                slot.active = true;
                if (!r.amounts(*items, "orders.items", slot.items) ||
                    !r.opt_integer(o, "coins", "orders", slot.coins) ||
                    !r.opt_integer(o, "xp", "orders", slot.xp)) {
                    return refuse();
                }
            } else if (!r.opt_integer(o, "wait_until", "orders", slot.wait_until)) {
                return refuse();
            }
            s.orders.push_back(std::move(slot));
        }
    }

    if (!r.object(d, "storm", map)) return refuse();
    // A missing record and {} both leave the storm empty. A single key is enough to make it a real
    // record, with the other fields at their defaults.
    if (map && !map->empty()) {
        s.storm.empty = false;
        if (!r.opt_integer(*map, "next_at", "storm", s.storm.next_at) ||
            !r.opt_integer(*map, "forecast_at", "storm", s.storm.forecast_at) ||
            !r.boolean(*map, "prepared", "storm", s.storm.prepared)) {
            return refuse();
        }
    }
    if (!r.object(d, "flood", map)) return refuse();
    // Same rule as for the storm: {} stays empty, and anything inside makes it a record.
    if (map && !map->empty()) {
        FloodRecord& f = s.flood;
        f.empty = false;
        if (!r.opt_integer(*map, "next_at", "flood", f.next_at) ||
            !r.opt_integer(*map, "forecast_at", "flood", f.forecast_at) ||
            !r.boolean(*map, "active", "flood", f.active) ||
            !r.opt_integer(*map, "end_at", "flood", f.end_at) ||
            !r.opt_integer(*map, "level", "flood", f.level)) {
            return refuse();
        }
        if (const Json* c = find_key(*map, "cells"); c && !c->is_null()) {
            if (!r.ints(*c, "flood.cells", f.cells)) return refuse();
            // The rules keep the cells ascending; lookups rely on it.
            std::sort(f.cells.begin(), f.cells.end());
        }
    }

    if (!r.list(d, "dock", list)) return refuse();
    if (list) {
        for (const Json& e : *list) {
            if (!e.is_object()) {
                r.fail("dock entry is not an object");
                return refuse();
            }
            DockEntry entry;
            if (!r.string(e, "item", "dock", entry.item, true) ||
                !r.opt_integer(e, "count", "dock", entry.count) ||
                !r.opt_integer(e, "expires_at", "dock", entry.expires_at)) {
                return refuse();
            }
            s.dock.push_back(std::move(entry));
        }
    }
    // The buildings were put straight into the map, so the occupancy grid has to be built anew on
    // the first building_at.
    s.mark_buildings_changed();
    return s;
}

// Text that doesn't parse is refused here; whatever does parse gets its checks, and its reason on
// refusal, from from_dict.
std::optional<IslandState> IslandState::from_json_text(const std::string& text, const Defs* defs,
                                                       std::string* why) {
    std::optional<Json> d = parse_json(text);
    if (!d) {
        if (why) *why = "not JSON";
        return std::nullopt;
    }
    return from_dict(*d, defs, why);
}

IslandState IslandState::duplicate_state() const {
    // Through text, as a copy read back from a save would be; the form always reads back.
    auto copy = from_json_text(to_json_text());
    // Read back without defs, so the copy's buildings are checked as single cells. If reading
    // should fail, a plain copy of this state is returned.
    return copy ? std::move(*copy) : *this;
}

}  // namespace tavu
