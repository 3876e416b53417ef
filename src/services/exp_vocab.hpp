#pragma once
// The fixed words of an expedition, shared by the client, its screens and the development
// server: the layers with their talismans, the keys, and what players may say to each other
// (quick-chat phrase keys, emotes, ping kinds, flare colours). Players never send free text.

#include <array>
#include <string_view>

namespace tavu::exp_vocab {

inline constexpr std::array<std::string_view, 4> LAYERS{"present", "past", "under", "sea"};
// The talisman item of each layer, in the order of LAYERS.
inline constexpr std::array<std::string_view, 4> LAYER_ITEM{"bone_compass", "ghost_lantern",
                                                            "earth_eye", "sea_shell"};
inline constexpr std::array<std::string_view, 4> KEYS{"key_ghost", "key_earth", "key_sea",
                                                      "key_crab"};
inline constexpr std::array<std::string_view, 8> EMOTES{"wave",  "point", "jump", "nod",
                                                        "shake", "laugh", "cry",  "dance"};
inline constexpr std::array<std::string_view, 4> PING_KINDS{"here", "danger", "dig", "look"};
inline constexpr std::array<std::string_view, 6> FLARE_COLORS{"red",   "orange", "yellow",
                                                              "green", "blue",   "white"};

inline constexpr std::array<std::string_view, 5> GROUP_ORDER{"act", "dir", "num", "say", "riddle"};
inline constexpr std::array<std::string_view, 8> PHRASES_ACT{
    "qc.here",     "qc.come",      "qc.follow_me",   "qc.dig_here",
    "qc.found_it", "qc.found_key", "qc.need_shovel", "qc.to_boat"};
inline constexpr std::array<std::string_view, 8> PHRASES_DIR{
    "qc.north", "qc.east", "qc.south", "qc.west", "qc.left", "qc.right", "qc.up", "qc.down"};
inline constexpr std::array<std::string_view, 9> PHRASES_NUM{
    "qc.n1", "qc.n2", "qc.n3", "qc.n4", "qc.n5", "qc.n6", "qc.n7", "qc.n8", "qc.n9"};
inline constexpr std::array<std::string_view, 6> PHRASES_SAY{"qc.yes",   "qc.no",    "qc.thanks",
                                                             "qc.sorry", "qc.hurry", "qc.wait"};
inline constexpr std::array<std::string_view, 4> PHRASES_RIDDLE{"qc.count_palms", "qc.ghost_here",
                                                                "qc.bones_point", "qc.water_flows"};

template <class List>
constexpr bool contains(const List& list, std::string_view word) {
    for (std::string_view w : list)
        if (w == word) return true;
    return false;
}

// Whether a text is one of the quick-chat phrase keys.
constexpr bool is_phrase(std::string_view key) {
    return contains(PHRASES_ACT, key) || contains(PHRASES_DIR, key) || contains(PHRASES_NUM, key) ||
           contains(PHRASES_SAY, key) || contains(PHRASES_RIDDLE, key);
}

// The layer whose talisman the item is; "" for any other item.
constexpr std::string_view layer_of_item(std::string_view item) {
    for (size_t i = 0; i < LAYER_ITEM.size(); ++i)
        if (LAYER_ITEM[i] == item) return LAYERS[i];
    return {};
}

constexpr std::string_view talisman_of(std::string_view layer) {
    for (size_t i = 0; i < LAYERS.size(); ++i)
        if (LAYERS[i] == layer) return LAYER_ITEM[i];
    return {};
}

constexpr bool is_key(std::string_view item) {
    return item.starts_with("key_");
}

}  // namespace tavu::exp_vocab
