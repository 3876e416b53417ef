#pragma once
// JSON helpers shared by the island rules: insertion-ordered objects, parsing and writing
// that never throw, and the number conversions of the island's dictionary form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_object.hpp"

namespace tavu {

// Objects keep insertion order: key order is part of the save form, and game-data tables,
// costs and outputs are walked in the order written. Their keys are indexed, so reading an
// object of many keys stays linear.
using Json = nlohmann::basic_json<JsonObject>;

// Largest magnitude an integral real may have to be read back as an integer.
inline constexpr double INTEGRAL_LIMIT = 9e15;

// Whether no list or object in the text nests deeper than `max_depth` (strings are skipped).
bool nesting_within(std::string_view text, int max_depth);

// Parses JSON text; nullopt for invalid text or nesting deeper than 256. Never throws.
std::optional<Json> parse_json(std::string_view text);

// Writes compact JSON text. Invalid UTF-8 in strings is replaced, never thrown.
std::string dump_json(const Json& j, int indent = -1);

// A real rounded toward zero, clamped to the int64 range; NaN gives 0.
int64_t trunc_to_int(double v);

// A JSON number (or bool) as an integer, truncating toward zero; `fallback` for other types.
int64_t to_int(const Json& j, int64_t fallback = 0);

// A JSON number as a real; `fallback` for other types.
double to_real(const Json& j, double fallback = 0.0);

// True for integer and real numbers, false for booleans and everything else.
bool is_number(const Json& j);

// Integral reals below INTEGRAL_LIMIT become integers, recursively through maps and lists.
Json normalise(const Json& j);

// A JSON list of integers.
Json int_list(const std::vector<int64_t>& values);

// Looks a key up in an object; nullptr when `obj` is not an object or lacks the key.
const Json* find_key(const Json& obj, std::string_view key);

// Saturating integer arithmetic for sums and products of values that came from outside.
int64_t sat_add(int64_t a, int64_t b);
int64_t sat_mul(int64_t a, int64_t b);

// Parses a whole decimal integer key ("12", "-3"); nullopt for anything else.
std::optional<int64_t> parse_int_key(std::string_view key);

}  // namespace tavu
