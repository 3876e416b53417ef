/*
 * Builds the state of the lobby and of a run from the server's messages and answers the screens'
 * questions about it. handle() picks a branch by message type, stores what the message carries and
 * appends notes on what changed; sending and signalling are left to the owner. "exp.start" sets
 * the fixed part of an island, "exp.snap" replaces the changing part, and "exp.ev" adjusts flags,
 * votes and cooldowns in between. Time is the server's: now_ms() is the time of the last snapshot,
 * so what is computed from it stands still until the next one.
 */
#include "services/exp_room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base64.hpp"
#include "services/exp_vocab.hpp"

namespace tavu {

namespace {

// Lives as long as the program, so that player() and me() can return a reference even when there
// is no record.
const Json& empty_object() {
    static const Json EMPTY = Json::object();
    return EMPTY;
}

// Entry 0 of _words, and the answer of terrain_at for a cell off the map, which has to be a
// lasting reference.
const std::string& water_word() {
    static const std::string WATER = "water";
    return WATER;
}

// A text field of a peer's record: strings as they are, other values as their JSON text.
std::string text_of(const Json* v, std::string_view fallback = "") {
    // null counts as missing and gives the fallback, while an empty string stays empty.
    if (!v || v->is_null()) return std::string(fallback);
    return v->is_string() ? v->get<std::string>() : dump_json(*v);
}

// Numbers count, so 1 is true and 0 is false. A string, an array or an object is false, even the
// text "true".
bool truthy(const Json* v) {
    if (!v || v->is_null()) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (is_number(*v)) return to_real(*v) != 0.0;
    return false;
}

double number_or(const Json& obj, std::string_view key, double fallback) {
    return ExpRoom::read_real(find_key(obj, key), fallback);
}

// Seeds compare by value: 42, 42.0 and "42" are one seed.
std::string seed_text(const Json* v) {
    // A missing seed and a null one both give "", so two records without a seed count as equal.
    if (!v || v->is_null()) return "";
    if (is_number(*v)) return dump_json(normalise(*v));
    return text_of(v);
}

int64_t pack(int x, int y) {
    // x takes the high 32 bits and y the low ones. The step through uint32_t stops a negative y
    // from spreading its sign over x: pack(1, -1) is 0x1FFFFFFFF.
    return (static_cast<int64_t>(x) << 32) | static_cast<int64_t>(static_cast<uint32_t>(y));
}

// Floor division and a modulo that is never negative: C++'s own truncate toward zero.
int64_t floor_div(int64_t a, int64_t b) {
    // -1 / 7 truncates to 0 with a remainder and unlike signs, so the result is -1; 14 / 7 leaves
    // no remainder and stays 2.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b) {
    // -1 % 7 is -1 in C++ and becomes 6 here. b must not be 0: the callers pass a week count
    // tested as positive or a list size plus 1.
    const int64_t m = a % b;
    return m < 0 ? m + (b < 0 ? -b : b) : m;
}

// A missing field or text that does not decode gives an empty vector. is_water then goes by the
// start's terrain, and is_lava answers false.
std::vector<uint8_t> decode_bits(const Json& d, std::string_view key) {
    const Json* v = find_key(d, key);
    if (!v || !v->is_string()) return {};
    std::optional<std::vector<uint8_t>> bytes = base64_decode(v->get_ref<const std::string&>());
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

// Cell i is bit i & 7, counted from the lowest, of byte i >> 3: cell 10 is bit 2 of byte 1. The
// caller has to check that this byte exists.
bool bit(const std::vector<uint8_t>& bits, int64_t i) {
    return (bits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1;
}

// dst becomes an exact copy of src (types, key order, values), reusing what dst holds where
// the two have the same shape: the next island's start record or the next snapshot differs
// from the last in a few values, and copying a 64 x 64 terrain anew means thousands of
// allocations, and as many frees for the old one.
void assign_in_place(Json& dst, const Json& src) {
    // get_ref throws on a value of another type, so a changed type is replaced whole.
    if (dst.type() != src.type()) {
        dst = src;
        return;
    }
    if (src.is_string()) {
        dst.get_ref<std::string&>() = src.get_ref<const std::string&>();
    } else if (src.is_array()) {
        auto& to = dst.get_ref<Json::array_t&>();
        const auto& from = src.get_ref<const Json::array_t&>();
        // Elements that stay keep their storage. Added ones start as null, so the recursion copies
        // them whole.
        to.resize(from.size());
        for (size_t i = 0; i < from.size(); ++i)
            assign_in_place(to[i], from[i]);
    } else if (src.is_object()) {
        auto& to = dst.get_ref<Json::object_t&>();
        const auto& from = src.get_ref<const Json::object_t&>();
        // Entries are paired by position, so the keys must agree in number and order; otherwise
        // this level is copied whole. The sizes are compared first because std::equal reads as
        // many entries of to as from has.
        if (to.size() != from.size() ||
            !std::equal(from.begin(), from.end(), to.begin(),
                        [](const auto& a, const auto& b) { return a.first == b.first; })) {
            dst = src;
            return;
        }
        auto at = to.begin();
        for (const auto& [key, value] : from) {
            assign_in_place(at->second, value);
            ++at;
        }
    } else {
        dst = src;
    }
}

}  // namespace

ExpRoom::ExpRoom() {
    // The values are end times, so 0 means that nothing is cooling down. In the run flags, shared
    // stays null until an answer comes, which keeps "not answered" apart from a no.
    cooldowns = Json{{"throw", 0.0}, {"splash", 0.0}, {"push", 0.0}};
    _run_flags = Json{{"found", false}, {"loaded", false}, {"shared", nullptr}};
}

double ExpRoom::read_real(const Json* value, double fallback) {
    if (!value || !is_number(*value)) return fallback;
    const double v = to_real(*value);
    // An infinity or NaN would spread through each time computed from it, so it counts as
    // unreadable.
    return std::isfinite(v) ? v : fallback;
}

// Integers are clamped directly; a float first has to be finite, or the fallback is returned. The
// fallback itself is not clamped, so it should lie within lo and hi.
int64_t ExpRoom::read_int(const Json* value, int64_t fallback, int64_t lo, int64_t hi) {
    if (!value || !is_number(*value)) return fallback;
    if (!value->is_number_float()) return std::clamp(to_int(*value), lo, hi);
    const double v = value->get<double>();
    if (!std::isfinite(v)) return fallback;
    return std::clamp(trunc_to_int(v), lo, hi);
}

// nullopt keeps "no id" apart from the id 0. Text is not accepted, so "7" is no id.
std::optional<int64_t> ExpRoom::id_of(const Json& value) {
    if (!is_number(value)) return std::nullopt;
    return to_int(value);
}

Cell ExpRoom::cell_of(const Json& value) {
    // (-1, -1) marks an unreadable cell; _read_start drops it by its negative coordinates.
    if (!value.is_array() || value.size() != 2 || !is_number(value[0]) || !is_number(value[1])) {
        return Cell{-1, -1};
    }
    auto part = [](const Json& v) {
        const int64_t n = to_int(v);
        // Clamped before it is narrowed: 5000000000 would otherwise wrap to 705032704, an
        // unrelated cell.
        return static_cast<int>(std::clamp<int64_t>(n, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    };
    return Cell{part(value[0]), part(value[1])};
}

Json ExpRoom::arr(Cell c) {
    return Json::array({c.x, c.y});
}

// ---------------------------------------------------------------------------------------
// Inbound messages

void ExpRoom::handle(std::string_view t, const Json& record, ExpNotes& out) {
    // The branches below call value(), which throws on anything but an object.
    const Json& d = record.is_object() ? record : empty_object();
    if (t == "welcome") {
        // An unreadable id becomes 0, which ensure_connected takes as "not welcomed yet".
        my_id = id_of(d.value("player_id", Json(0))).value_or(0);
        out.push_back({ExpNote::Connected, {}, {}});
    } else if (t == "err") {
        out.push_back({ExpNote::Error, text_of(find_key(d, "code")), text_of(find_key(d, "re"))});
    } else if (t == "party.state") {
        party = d;
        out.push_back({ExpNote::PartyChanged, party, {}});
    } else if (t == "party.closed" || t == "party.left") {
        party = Json::object();
        out.push_back({ExpNote::PartyChanged, party, {}});
    } else if (t == "party.invited") {
        const Json* from = find_key(d, "from");
        const int64_t id = id_of(d.value("party", Json(0))).value_or(0);
        out.push_back(
            {ExpNote::PartyInvited, id, from && from->is_object() ? *from : Json::object()});
    } else if (t == "mm.queued" || t == "mm.left") {
        queued = t == "mm.queued";
        out.push_back({ExpNote::QueueChanged, queued, {}});
    } else if (t == "exp.start") {
        _on_start(d, out);
    } else if (t == "exp.role") {
        role = d;
        out.push_back({ExpNote::RoleChanged, role, {}});
    } else if (t == "exp.layer") {
        const std::string layer = text_of(find_key(d, "layer"));
        // Only the island's four layers are kept: a peer cannot grow the map without end.
        if (!exp_vocab::contains(exp_vocab::LAYERS, layer)) return;
        const Json* data = find_key(d, "data");
        layers[layer] = data && data->is_object() ? *data : Json::object();
        out.push_back({ExpNote::LayerReceived, layer, {}});
    } else if (t == "exp.snap") {
        _on_snap(d);
        out.push_back({ExpNote::Snapped, {}, {}});
    } else if (t == "exp.ev") {
        // Applied before the Event note is added, so a vote's change is announced ahead of the
        // event behind it.
        track_event(d, out);
        out.push_back({ExpNote::Event, d, {}});
    } else if (t == "exp.msg") {
        // A phrase travels as a quick-chat key; anything else would be free text from a peer.
        if (text_of(find_key(d, "kind")) == "chat" &&
            !exp_vocab::is_phrase(text_of(find_key(d, "phrase")))) {
            return;
        }
        out.push_back({ExpNote::Message, d, {}});
    } else if (t == "exp.end") {
        _on_end(d, out);
    }
}

// Drops only what belongs to the connection. in_room, start and snap stay, so that a start sent
// again after a reconnect resumes the run in _on_start and does not begin a new one.
void ExpRoom::closed() {
    my_id = 0;
    queued = false;
    party = Json::object();
}

// Derives the size, this player's id, the terrain, the blocked cells and the names from start. It
// has to run after each change of start, or the queries go on answering for the island before; an
// empty start resets them all.
void ExpRoom::_read_start() {
    const Json* size = find_key(start, "size");
    // The clamp bounds the size times size cells allocated below: 64 means 4096 of them, and a
    // missing or negative size gives an empty map.
    _size = size && is_number(*size)
                ? static_cast<int>(std::clamp<int64_t>(to_int(*size), 0, MAX_SIZE))
                : 0;
    _you = id_of(start.value("you", Json(0))).value_or(0);
    const size_t cells = static_cast<size_t>(_size) * static_cast<size_t>(_size);
    // A cell holds an index into _words, not the word itself. Index 0 is water, so cells that the
    // list does not reach or that hold no text stay water; is_water relies on this 0.
    _terrain.assign(cells, 0);
    _words.assign(1, water_word());
    if (const Json* words = find_key(start, "terrain"); words && words->is_array()) {
        const size_t n = std::min(cells, words->size());
        // The index of the last word is tried before the list is searched, as neighbours often
        // match. For "a", "a", "water" the first cell appends "a" as 1, the second matches it at
        // once, and the third finds water at 0.
        uint8_t last = 0;
        for (size_t i = 0; i < n; ++i) {
            const Json& w = (*words)[i];
            if (!w.is_string()) continue;
            const std::string& word = w.get_ref<const std::string&>();
            if (word != _words[last]) {
                auto it = std::find(_words.begin(), _words.end(), word);
                if (it == _words.end()) {
                    // An index must fit into uint8_t, so the list ends at 256 words, 0 to 255. A
                    // cell with one more word stays water.
                    if (_words.size() > 255) continue;  // no island has that many kinds
                    it = _words.insert(_words.end(), word);
                }
                last = static_cast<uint8_t>(it - _words.begin());
            }
            _terrain[i] = last;
        }
    }
    _blocked.clear();
    if (const Json* blocked = find_key(start, "blocked"); blocked && blocked->is_array()) {
        for (const Json& v : *blocked) {
            const Cell c = cell_of(v);
            if (c.x >= 0 && c.y >= 0) _blocked.insert(pack(c.x, c.y));
        }
    }
    _names.clear();
    _avatars.clear();
    if (const Json* players = find_key(start, "players"); players && players->is_array()) {
        for (const Json& p : *players) {
            const std::optional<int64_t> id = id_of(p.value("id", Json(nullptr)));
            if (!id) continue;
            // When an id occurs twice, the later record wins.
            _names[*id] = text_of(find_key(p, "name"), "?");
            _avatars[*id] = text_of(find_key(p, "avatar"));
        }
    }
}

// Three cases meet here. Outside a room it is a new run, and the run's state is reset. In a room,
// another t0 or seed means the next island, which keeps the players but not the layers or the
// vote. With both unchanged it is the same start sent again, and snapshot, layers and vote stay as
// they are.
void ExpRoom::_on_start(const Json& d, ExpNotes& out) {
    const bool first = !in_room;
    // Read before party is emptied below, because the reported mode depends on it.
    const bool was_party = !party.empty();
    // start still describes the old island here, so the comparison has to come before it is
    // overwritten.
    const bool new_island =
        !first && (number_or(d, "t0", 0.0) != t0_ms() ||
                   seed_text(find_key(d, "seed")) != seed_text(find_key(start, "seed")));
    // The last snapshot is replaced below on a new island; what it keeps moves across.
    Json previous = new_island ? std::move(snap) : Json();

    assign_in_place(start, d);
    in_room = true;
    queued = false;
    party = Json::object();
    result = Json::object();
    _read_start();

    if (first) {
        layers = Json::object();
        snap = Json::object();
        _water.clear();
        _lava.clear();
        role = Json::object();
        vote = Json::object();
        vote_result = Json::object();
        // Daze and cooldown times are cleared for a new run only; on the next island of the same
        // run they go on.
        dazed_until.clear();
        for (const char* kind : {"throw", "splash", "push"})
            cooldowns[kind] = 0.0;

        const Json* players = find_key(start, "players");
        const size_t count = players && players->is_array() ? players->size() : 0;
        // An endless record in the start overrides what was asked. Otherwise the asked mode holds,
        // unless none was asked or a party existed and something else than "party" was asked. The
        // mode is then "party" after a party, "solo" for at most one player and "match" for more.
        // A member whose leader starts the run has asked for nothing and so reports "party".
        std::string mode = _asked_mode;
        const Json* endless = find_key(start, "endless");
        if (endless && endless->is_object()) {
            mode = "endless";
        } else if (_asked_mode.empty() || (was_party && _asked_mode != "party")) {
            mode = was_party ? "party" : count <= 1 ? "solo" : "match";
        }
        _run_flags = Json{{"found", false}, {"loaded", false}, {"shared", nullptr}};
        // Allows _on_end to report and pay once more, for this run.
        _end_reported = false;
        _asked_mode.clear();
        out.push_back({ExpNote::Track, "exp_start", Json{{"players", count}, {"mode", mode}}});
    }
    if (new_island) {
        layers = Json::object();
        _water.clear();
        _lava.clear();
        const Json* prev_t = find_key(previous, "t");
        const Json* t0 = find_key(start, "t0");
        // The new island's t0 comes first, so that island_seconds() begins at 0; the time of the
        // old snapshot and then 0 are the fallbacks.
        Json t = t0 && is_number(*t0) ? *t0 : prev_t && is_number(*prev_t) ? *prev_t : Json(0);
        const Json* prev_players = find_key(previous, "players");
        const Json* prev_me = find_key(previous, "me");
        snap = Json::object();
        snap["t"] = std::move(t);
        snap["tide_step"] = 0;
        snap["players"] = prev_players ? *prev_players : Json::array();
        snap["me"] = prev_me ? *prev_me : Json::object();
        snap["ground"] = Json::array();
        snap["dug"] = Json::array();
        snap["chest"] = nullptr;
        snap["dyn"] = Json::object();
        vote = Json::object();
    }
    out.push_back({ExpNote::Started, {}, {}});
    if (new_island) {
        const Json info = endless_info();
        out.push_back({ExpNote::IslandChanged, to_int(info.value("island", Json(0))), {}});
    }
    if (first) out.push_back({ExpNote::EnterRoom, {}, {}});
}

// The bits are decoded once per snapshot, not at each query for a cell. A snapshot that lacks one
// of the two fields clears its bits and does not keep the older ones.
void ExpRoom::_on_snap(const Json& d) {
    _water = decode_bits(d, "water");
    _lava = decode_bits(d, "lava");
    assign_in_place(snap, d);
}

void ExpRoom::track_event(const Json& ev, ExpNotes& out) {
    if (!ev.is_object()) return;
    const std::string kind = text_of(find_key(ev, "kind"));
    const double t = now_ms();
    // Cooldowns are tracked for this player alone, so an event from somebody else, or one without
    // a sender, starts none.
    auto from_me = [&] {
        const std::optional<int64_t> from = id_of(ev.value("from", Json(nullptr)));
        return from && *from == _you;
    };
    if (kind == "found" || kind == "opened") {
        // An event that does not say what was found counts as treasure.
        if (text_of(find_key(ev, "what"), "treasure") == "treasure") _run_flags["found"] = true;
    } else if (kind == "loaded") {
        _run_flags["loaded"] = true;
    } else if (kind == "shared") {
        const Json* share = find_key(ev, "share");
        // Only an explicit false is a no; a missing, null or non-boolean value counts as shared.
        _run_flags["shared"] =
            !share || share->is_null() || !share->is_boolean() || share->get<bool>();
    } else if (kind == "bonk") {
        if (std::optional<int64_t> to = id_of(ev.value("to", Json(nullptr)))) {
            // Without an end time the daze lasts 1000 ms from the last snapshot, on the same clock
            // that is_dazed compares with.
            dazed_until[*to] = number_or(ev, "until", t + 1000.0);
        }
        if (from_me()) _start_cooldown("throw");
    } else if (kind == "splash" || kind == "push") {
        if (from_me()) _start_cooldown(kind);
    } else if (kind == "vote_start") {
        const std::optional<int64_t> by = id_of(ev.value("by", Json(nullptr)));
        vote = Json::object();
        vote["by"] = ev.value("by", Json(nullptr));
        vote["target"] = ev.value("target", Json(nullptr));
        vote["until"] = number_or(ev, "until", t + 20000.0);
        // The starter's own yes is counted at once, so the tally opens at 1 to 0, and voted is
        // true only for the player who started it. voters stays 0 until a "vote" event brings the
        // number.
        vote["yes"] = 1;
        vote["no"] = 0;
        vote["voters"] = 0;
        vote["voted"] = by && *by == _you;
        vote_result = Json::object();
        out.push_back({ExpNote::VoteChanged, vote, {}});
    } else if (kind == "vote") {
        // Counts that arrive when no vote is running are ignored; they would make a vote without a
        // target or an end.
        if (!vote.empty()) {
            for (const char* key : {"yes", "no", "voters"})
                vote[key] = to_int(ev.value(key, Json(0)));
            out.push_back({ExpNote::VoteChanged, vote, {}});
        }
    } else if (kind == "vote_end") {
        // The outcome moves to vote_result, while the note carries the emptied vote: a listener
        // has to read the result from the room.
        vote_result = ev;
        vote = Json::object();
        out.push_back({ExpNote::VoteChanged, vote, {}});
    }
}

// Clearing in_room makes the next "exp.start" a new run. start and snap stay until leave_room,
// since the report below and a results card can still read them.
void ExpRoom::_on_end(const Json& d, ExpNotes& out) {
    in_room = false;
    const Json* r = find_key(d, "result");
    result = r && r->is_object() ? *r : Json::object();
    // Once per room: a repeated end must neither count twice nor pay the loot twice.
    if (!_end_reported) {
        _end_reported = true;
        const Json* players = find_key(start, "players");
        const Json* found = find_key(result, "endless");
        const Json endless = found ? *found : Json();
        Json props = Json::object();
        props["seconds"] = trunc_to_int(now_ms() / 1000.0);
        props["players"] = players && players->is_array() ? players->size() : 0;
        props["found"] = truthy(&_run_flags["found"]);
        props["loaded"] = truthy(&_run_flags["loaded"]);
        // Passed on as it is, so that null, for no answer, stays apart from false.
        props["shared"] = _run_flags["shared"];
        props["endless_islands"] =
            endless.is_object() ? to_int(endless.value("islands", Json(0))) : 0;
        props["kind"] = text_of(find_key(start, "kind"), "tropical");
        out.push_back({ExpNote::Track, "exp_end", std::move(props)});
        // Added before the Ended note, so that offline the island already holds the loot when the
        // screens hear of the end. An empty result pays nothing.
        if (!result.empty()) out.push_back({ExpNote::DeliverLoot, result, {}});
    }
    out.push_back({ExpNote::Ended, result, {}});
}

void ExpRoom::leave_room() {
    in_room = false;
    start = Json::object();
    snap = Json::object();
    role = Json::object();
    vote = Json::object();
    vote_result = Json::object();
    layers = Json::object();
    _water.clear();
    _lava.clear();
    // Last, because it derives the map and the names from the start emptied above: the size
    // becomes 0 and player_name answers "?".
    _read_start();
}

void ExpRoom::_start_cooldown(std::string_view kind) {
    // Stores an end time, not a countdown. A throw at 10000 ms with a cooldown of 8 s ends at
    // 18000 ms, and at 15000 ms cooldown_left gives 3 s.
    cooldowns[std::string(kind)] = now_ms() + cooldown_total(kind) * 1000.0;
}

// ---------------------------------------------------------------------------------------
// Queries

const Json& ExpRoom::player(int64_t id) const {
    // The returned reference points into snap, so it must not be kept past the next message, which
    // may rewrite or free the record.
    const Json* players = find_key(snap, "players");
    if (!players || !players->is_array()) return empty_object();
    for (const Json& p : *players) {
        const Json* pid = find_key(p, "id");
        if (pid && is_number(*pid) && to_int(*pid) == id) return p;
    }
    return empty_object();
}

const Json& ExpRoom::me() const {
    // Without this field _you is 0, and player(0) could find somebody else.
    if (!find_key(start, "you")) return empty_object();
    return player(_you);
}

std::string ExpRoom::my_layer() const {
    const Json& mine = me();
    const Json* worn = find_key(mine, "worn");
    // A layer counts only once its talisman is both worn and attuned; until then the answer is "".
    if (!worn || worn->is_null() || !truthy(find_key(mine, "attuned"))) return "";
    return text_of(worn);
}

std::string ExpRoom::player_name(int64_t id) const {
    auto it = _names.find(id);
    return it == _names.end() ? "?" : it->second;
}

std::string ExpRoom::player_avatar(int64_t id) const {
    auto it = _avatars.find(id);
    return it == _avatars.end() ? "" : it->second;
}

const std::string& ExpRoom::terrain_at(Cell c) const {
    if (!on_map(c)) return water_word();
    // Cells are stored row by row: (3, 2) on a map of size 64 is index 2 * 64 + 3 = 131.
    return _words[_terrain[static_cast<size_t>(c.y) * static_cast<size_t>(_size) +
                           static_cast<size_t>(c.x)]];
}

bool ExpRoom::is_water(Cell c) const {
    if (!on_map(c)) return true;
    const int64_t i = static_cast<int64_t>(c.y) * _size + c.x;
    // The snapshot's bits decide as far as they reach. Before the first snapshot, or past the end
    // of a short field, the start's terrain does, where index 0 is water.
    if (static_cast<size_t>(i >> 3) >= _water.size()) return _terrain[static_cast<size_t>(i)] == 0;
    return bit(_water, i);
}

bool ExpRoom::is_lava(Cell c) const {
    if (!on_map(c)) return false;
    const int64_t i = static_cast<int64_t>(c.y) * _size + c.x;
    if (static_cast<size_t>(i >> 3) >= _lava.size()) return false;
    // Water wins where both bits are set, so a cell is never both. There is no fallback to the
    // terrain as in is_water.
    return bit(_lava, i) && !is_water(c);
}

bool ExpRoom::is_blocked(Cell c) const {
    return _blocked.contains(pack(c.x, c.y));
}

bool ExpRoom::is_volcanic() const {
    return text_of(find_key(start, "kind"), "tropical") == "volcanic";
}

double ExpRoom::t0_ms() const {
    return number_or(start, "t0", 0.0);
}

// The run's clock in milliseconds. Until the first snapshot it is t0, which makes island_seconds()
// 0.
double ExpRoom::now_ms() const {
    return read_real(find_key(snap, "t"), t0_ms());
}

double ExpRoom::island_seconds() const {
    return std::max(0.0, (now_ms() - t0_ms()) / 1000.0);
}

double ExpRoom::seconds_left() const {
    return std::max(0.0, number_or(start, "duration", 0.0) - island_seconds());
}

double ExpRoom::step_seconds_left() const {
    // At least 1, as the duration is divided by it.
    const int64_t steps = read_int(find_key(start, "tide_steps"), 6, 1,
                                   std::numeric_limits<int>::max());
    const double step = number_or(start, "duration", 540.0) / static_cast<double>(steps);
    const Json* tide = find_key(snap, "tide_step");
    const double current = tide && is_number(*tide) ? static_cast<double>(to_int(*tide)) : 0.0;
    // With 540 s in 6 steps a step lasts 90 s; in step 2 at 200 s the next is due at 90 * 3 = 270
    // s, so 70 s are left. The value is not held at 0: it turns negative when a step is due but
    // tide_step has not moved on.
    return step * (current + 1.0) - island_seconds();
}

Json ExpRoom::endless_info() const {
    const Json* e = find_key(start, "endless");
    return e && e->is_object() ? *e : Json::object();
}

Json ExpRoom::modifiers() const {
    const Json* m = find_key(start, "modifiers");
    return m && m->is_array() ? *m : Json::array();
}

bool ExpRoom::is_traitor_mode() const {
    return text_of(find_key(role, "mode")) == "traitor";
}

bool ExpRoom::am_traitor() const {
    const Json* t = find_key(role, "traitor");
    return is_traitor_mode() && t && t->is_boolean() && t->get<bool>();
}

bool ExpRoom::is_marooned(int64_t id) const {
    // A negative id stands for this player.
    const Json& p = player(id < 0 ? _you : id);
    return truthy(find_key(p, "marooned"));
}

bool ExpRoom::is_dazed(int64_t id) const {
    // The snapshot's flag comes first; the end time noted from a bonk covers the gap until a
    // snapshot carries it. A daze that ends exactly now is over.
    if (truthy(find_key(player(id), "dazed"))) return true;
    auto it = dazed_until.find(id);
    return it != dazed_until.end() && it->second > now_ms();
}

double ExpRoom::cooldown_total(std::string_view kind) const {
    // Used while there is no game data or no number for the kind: 8 s for a throw, 6 s for a
    // splash and 10 s for any other kind.
    const double fallback = kind == "throw" ? 8.0 : kind == "splash" ? 6.0 : 10.0;
    if (!defs) return fallback;
    const Json* slapstick = find_key(defs->expedition, "slapstick");
    const Json* v =
        slapstick ? find_key(*slapstick, std::string(kind) + "_cooldown_seconds") : nullptr;
    return v && is_number(*v) ? to_real(*v) : fallback;
}

double ExpRoom::cooldown_left(std::string_view kind) const {
    // A kind that has no entry counts as ready and gives 0.
    const Json* end = find_key(cooldowns, kind);
    const double e = end && is_number(*end) ? to_real(*end) : 0.0;
    return std::max(0.0, (e - now_ms()) / 1000.0);
}

// ---------------------------------------------------------------------------------------
// Calendar

int64_t ExpRoom::iso_week_index(int64_t t) {
    // Day 0 of Unix time was a Thursday, and the 3 moves the start of a week to Monday: days -3 to
    // 3 are week 0, and day 4, a Monday, begins week 1. Floor division keeps this right for times
    // before day 0.
    return floor_div(floor_div(t, 86400) + 3, 7);
}

// The first row that fits is returned, so the order of the list decides between seasons that
// overlap.
Json ExpRoom::active_season(int64_t t, const Json& seasons) {
    if (!seasons.is_array()) return Json::object();
    const int64_t day = floor_div(t, 86400);
    const int64_t week = iso_week_index(t);
    for (const Json& row : seasons) {
        if (!row.is_object()) continue;
        const Json* from = find_key(row, "start_day");
        const Json* until = find_key(row, "end_day");
        const Json* every = find_key(row, "every_weeks");
        // The start day is included and the end day is not: 10 to 20 covers days 10 through 19. A
        // missing bound leaves that side open.
        if (from && is_number(*from) && day < to_int(*from)) continue;
        if (until && is_number(*until) && day >= to_int(*until)) continue;
        if (every && is_number(*every) && to_int(*every) > 0) {
            const int64_t offset = to_int(row.value("week_offset", Json(0)));
            // With every_weeks 4 and week_offset 1 the row holds in weeks 1, 5 and 9. An offset
            // outside 0 to every_weeks - 1 never matches.
            if (floor_mod(week, to_int(*every)) != offset) continue;
        }
        return row;
    }
    return Json::object();
}

Json ExpRoom::week_modifier(int64_t t, const Json& mods) {
    if (!mods.is_array() || mods.empty()) return Json::object();
    const int64_t n = static_cast<int64_t>(mods.size());
    // One slot more than there are modifiers, so the cycle has one week without any: of 3
    // modifiers, weeks 0, 1 and 2 take one each, week 3 gives {} and week 4 begins again.
    const int64_t slot = floor_mod(iso_week_index(t), n + 1);
    if (slot >= n) return Json::object();
    const Json& row = mods[static_cast<size_t>(slot)];
    return row.is_object() ? row : Json::object();
}

}  // namespace tavu
