/*
 * Turns JSON text into a tree and back, and reads numbers out of trees with out-of-range values
 * clamped. parse_json first tries a single-pass reader for plain text; when that gives up, the
 * nesting is measured before the library's parser builds anything, and text that cannot be read
 * comes back as nullopt. The conversions, normalise and the saturating sums then let callers treat
 * signed, unsigned and real numbers alike. The keyed hash at the top stands apart from this path,
 * and its values hold only within one run.
 */
#include "core/json.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavu {

namespace json_detail {

namespace {

// Where the loader placed this program differs from run to run: a hash key no input can know
// in advance. It spreads keys over slots only; no order or result depends on it. Worked out
// at each use, so that objects made before main() see the same key.
constexpr uint64_t SEED0 = 0x0706050403020100ULL;
constexpr uint64_t SEED1 = 0x0f0e0d0c0b0a0908ULL;

inline uint64_t key0() {
    return SEED0 ^ reinterpret_cast<uintptr_t>(&SEED0);
}
// Both addresses shift together when the program is loaded elsewhere; the rotation puts this one's
// varying bits at other positions than those in key0.
inline uint64_t key1() {
    return SEED1 ^ std::rotl(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&key_hash)), 29);
}

// The running state of one hash. The initialisers take in the key, so each hash needs a fresh
// object.
struct Sip {
    uint64_t v0 = key0() ^ 0x736f6d6570736575ULL;
    uint64_t v1 = key1() ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key0() ^ 0x6c7967656e657261ULL;
    uint64_t v3 = key1() ^ 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    // Mixes in eight bytes. The word enters v3 before the round and v0 after it; swapping the
    // steps would change every hash.
    void block(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

// Feeds whole eight-byte blocks, then one last block holding the 0 to 7 bytes left over. A key of
// 11 bytes gives one full block and a last one with 3 bytes, so even an empty key mixes one block.
uint64_t key_hash(std::string_view key) {
    Sip s;
    const char* p = key.data();
    size_t left = key.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t m = 0;
        // Copied rather than read through a cast pointer, since the key's bytes may start at any
        // alignment.
        std::memcpy(&m, p, 8);
        s.block(m);
    }
    // The top byte is free because at most seven bytes remain. The length there (its low eight
    // bits) keeps "a" apart from "a" followed by a zero byte.
    uint64_t last = static_cast<uint64_t>(key.size()) << 56;
    for (size_t i = 0; i < left; ++i)
        last |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    s.block(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace json_detail

namespace {

// Deeper nesting than any island or message has; writing such a value back would recurse
// until the stack runs out.
constexpr int MAX_DEPTH = 256;

}  // namespace

// Counts open brackets in a loop, so deep text cannot exhaust the stack here. With max_depth 2,
// "[[1]]" passes and "[[[" stops at the third bracket. Whether brackets match is left to the
// parser.
bool nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // Through the string to its closing quote: most of an island's text is strings.
            while (p < end) {
                const char s = *p++;
                if (s == '"') break;
                // Steps over the escaped character, so an escaped quote does not end the string.
                // The bounds test covers a backslash that is the last character.
                if (s == '\\' && p < end) ++p;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

namespace {

// Reads the plain JSON the game writes (ASCII strings without escapes, integers, no reals)
// straight into the tree, several times faster than the general parser; anything else makes
// it give up, and the general parser reads the text instead, so every text means what it
// always meant. It builds the tree exactly as the general parser does: positive integers
// unsigned, negative ones signed, a repeated key overwriting the first in its place.
class PlainReader {
  public:
    explicit PlainReader(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    // The tree, or nullopt when the text is not of the plain kind (or too deep: then the
    // general parser refuses it as well).
    std::optional<Json> read() {
        Json out;
        if (!value(out, 0)) return std::nullopt;
        space();
        // Only white space may follow the top value.
        if (p_ != end_) return std::nullopt;
        return out;
    }

  private:
    const char* p_;
    const char* const end_;

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool word(std::string_view w) {
        // The length is compared first, so the view never reaches past the end of the text.
        if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) {
            return false;
        }
        p_ += w.size();
        return true;
    }

    // Expects p_ on the opening quote and leaves it just past the closing one. The characters are
    // copied, so the result does not depend on the text staying alive.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        const char* const start = p_;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.assign(start, p_);
                ++p_;
                return true;
            }
            if (c < 0x20 || c >= 0x7F || c == '\\') return false;
            ++p_;
        }
        return false;
    }

    bool number(Json& out) {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* const start = p_;
        uint64_t v = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            // May wrap on a long run of digits, which is harmless: the arithmetic is unsigned and
            // the digit count refuses such a run below.
            v = v * 10 + static_cast<uint64_t>(*p_ - '0');
            ++p_;
        }
        // Eighteen digits reach at most 10^18 - 1, below 2^63, so neither the cast nor the
        // negation can overflow.
        const auto digits = p_ - start;
        // Leading zeros, reals and numbers near the limits are the general parser's.
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0')) return false;
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        if (negative) {
            out = -static_cast<int64_t>(v);
        } else {
            out = v;
        }
        return true;
    }

    // Reads one value, with depth counting the containers already open around it. After false,
    // both `out` and the position may be half-way through a value, so the whole read must be
    // dropped.
    bool value(Json& out, int depth) {
        space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': {
                if (depth + 1 > MAX_DEPTH) return false;
                ++p_;
                out = Json::object();
                space();
                // The empty object is settled here because the loop demands a key on each pass,
                // which also refuses a comma before the closing brace.
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    return true;
                }
                std::string key;
                for (;;) {
                    space();
                    if (p_ == end_ || *p_ != '"' || !string(key)) return false;
                    space();
                    if (p_ == end_ || *p_ != ':') return false;
                    ++p_;
                    Json item;
                    if (!value(item, depth + 1)) return false;
                    out[key] = std::move(item);
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == ',') {
                        ++p_;
                        continue;
                    }
                    if (*p_ != '}') return false;
                    ++p_;
                    return true;
                }
            }
            case '[': {
                if (depth + 1 > MAX_DEPTH) return false;
                ++p_;
                out = Json::array();
                space();
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    return true;
                }
                for (;;) {
                    Json item;
                    if (!value(item, depth + 1)) return false;
                    out.push_back(std::move(item));
                    space();
                    if (p_ == end_) return false;
                    if (*p_ == ',') {
                        ++p_;
                        continue;
                    }
                    if (*p_ != ']') return false;
                    ++p_;
                    return true;
                }
            }
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                // Set before the word is checked; a mismatch returns false and the value is thrown
                // away.
                out = true;
                return word("true");
            case 'f':
                out = false;
                return word("false");
            case 'n':
                out = nullptr;
                return word("null");
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
                return false;
        }
    }
};

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    if (std::optional<Json> plain = PlainReader(text).read()) return plain;
    // Must come before the general parser, which has no depth limit of its own.
    if (!nesting_within(text, MAX_DEPTH)) return std::nullopt;
    // The last argument turns exceptions off, so bad text yields a discarded value instead.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Bytes that are not valid UTF-8 are written as the replacement character instead of throwing;
// valid non-ASCII text is written unescaped. A negative indent gives a single line.
std::string dump_json(const Json& j, int indent) {
    return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int64_t trunc_to_int(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double LIMIT = 9223372036854775808.0;
    if (v >= LIMIT) return std::numeric_limits<int64_t>::max();
    if (v <= -LIMIT) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Strings, null, arrays and objects give the fallback; digits inside a string are not parsed.
int64_t to_int(const Json& j, int64_t fallback) {
    switch (j.type()) {
        case Json::value_t::number_integer:
            return j.get<int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = j.get<uint64_t>();
            constexpr auto MAX = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            // Clamped, because a plain cast would turn 2^63 into a negative number.
            return u > MAX ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(u);
        }
        case Json::value_t::number_float:
            return trunc_to_int(j.get<double>());
        case Json::value_t::boolean:
            return j.get<bool>() ? 1 : 0;
        default:
            return fallback;
    }
}

// Integers beyond 2^53 may be rounded to the nearest double.
double to_real(const Json& j, double fallback) {
    switch (j.type()) {
        case Json::value_t::number_integer:
            return static_cast<double>(j.get<int64_t>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(j.get<uint64_t>());
        case Json::value_t::number_float:
            return j.get<double>();
        case Json::value_t::boolean:
            return j.get<bool>() ? 1.0 : 0.0;
        default:
            return fallback;
    }
}

// False for booleans, although to_int and to_real accept them as 1 and 0.
bool is_number(const Json& j) {
    return j.is_number();
}

// Copies a tree so that equal whole numbers get one type: 5 read as unsigned and 5.0 both become
// signed 5. Fractions, and unsigned values above the signed maximum, stay as they are.
Json normalise(const Json& j) {
    switch (j.type()) {
        case Json::value_t::number_float: {
            double v = j.get<double>();
            // The finite test keeps infinity out, and the limit keeps the cast in range, so
            // INTEGRAL_LIMIT must not exceed 2^63.
            if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < INTEGRAL_LIMIT) {
                return Json(static_cast<int64_t>(v));
            }
            return j;
        }
        case Json::value_t::number_unsigned: {
            auto u = j.get<uint64_t>();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return Json(static_cast<int64_t>(u));
            }
            return j;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (auto it = j.begin(); it != j.end(); ++it)
                out[it.key()] = normalise(it.value());
            return out;
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const auto& e : j)
                out.push_back(normalise(e));
            return out;
        }
        default:
            return j;
    }
}

Json int_list(const std::vector<int64_t>& values) {
    Json out = Json::array();
    for (int64_t v : values)
        out.push_back(v);
    return out;
}

// The pointer leads into `obj` and is good only while that object lives unchanged. A key holding
// null still gives a pointer; nullptr means no such key, or not an object.
const Json* find_key(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end()) return nullptr;
    return &*it;
}

int64_t sat_add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        // A sum overflows only when both terms have the same sign, so the sign of b alone tells
        // which end was passed.
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return r;
}

int64_t sat_mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        // Differing signs mean the true product is below the minimum; the minimum times -1
        // therefore gives the maximum. Zero never gets here.
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                                  : std::numeric_limits<int64_t>::max();
    }
    return r;
}

std::optional<int64_t> parse_int_key(std::string_view key) {
    if (key.empty()) return std::nullopt;
    int64_t v = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    // The whole key must be the number: "12" gives 12, while "12a", "+5", " 7" and values outside
    // 64 bits give nullopt. Leading zeros pass, so "07" and "7" give the same number.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return v;
}

}  // namespace tavu
