#pragma once
// Small helpers of the expedition room's files: cells and amounts on the wire, distances, and
// which items belong to the island rather than to a player.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "services/exp_room.hpp"
#include "services/exp_vocab.hpp"

namespace tavu::devserver::room_util {

inline Cell add(Cell a, Cell b) {
    return Cell{a.x + b.x, a.y + b.y};
}

inline int manhattan(Cell a, Cell b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

inline bool in_reach(Cell a, Cell b) {
    return manhattan(a, b) <= 1;
}

inline Json cell_json(Cell c) {
    return ExpRoom::arr(c);
}

inline Json cells_json(const std::vector<Cell>& cells) {
    Json out = Json::array();
    for (Cell c : cells)
        out.push_back(cell_json(c));
    return out;
}

inline Json amounts_json(const std::map<std::string, int64_t>& m) {
    Json out = Json::object();
    for (const auto& [id, n] : m)
        if (n > 0) out[id] = n;
    return out;
}

inline int64_t ms(double t) {
    return static_cast<int64_t>(std::llround(t));
}

inline bool is_text(const Json* v) {
    return v && v->is_string();
}

inline std::optional<int64_t> whole(const Json* v) {
    if (!v || !is_number(*v)) return std::nullopt;
    const double r = to_real(*v);
    if (r != std::floor(r) || std::abs(r) > 9e15) return std::nullopt;
    return to_int(*v);
}

// Keys and talismans belong to the island: they never take a bag slot nor go home.
inline bool room_item(std::string_view item) {
    return exp_vocab::is_key(item) || !exp_vocab::layer_of_item(item).empty();
}

}  // namespace tavu::devserver::room_util
