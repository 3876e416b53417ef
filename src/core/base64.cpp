/*
 * Turns bytes into padded base64 text and back. Both directions rest on one alphabet: the encoder
 * indexes it, and the decoder uses a reverse table built from it at compile time, so the two
 * cannot drift apart. Decoding gives no value for a length that is not a multiple of four, a
 * character outside the alphabet or misplaced padding; empty text gives an empty vector.
 */
#include "core/base64.hpp"

#include <array>

namespace tavu {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, '=' among them, map to -1. The loop stops at 64 to leave out the
// string's closing NUL.
constexpr std::array<int8_t, 256> make_reverse() {
    std::array<int8_t, 256> r{};
    for (auto& v : r)
        v = -1;
    for (int i = 0; i < 64; ++i)
        r[static_cast<uint8_t>(ALPHABET[i])] = static_cast<int8_t>(i);
    return r;
}

constexpr std::array<int8_t, 256> REVERSE = make_reverse();

}  // namespace

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    // Rounds up to whole quads, so 4 bytes take 8 characters. Filling with '=' means the tail need
    // not write its padding.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    size_t o = 0;
    size_t i = 0;
    // Written as `i + 2 <` because `size() - 2` would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = ALPHABET[(v >> 6) & 63];
        out[o++] = ALPHABET[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two characters, two give three: a lone 'M' (77) becomes 19 and 16,
        // so "TQ==".
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        if (rest == 2) out[o++] = ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out(text.size() / 4 * 3);
    // Must come before the subtraction below, which would wrap around for empty text.
    if (text.empty()) return out;
    // Every quad but the last has no padding: four table look-ups, one check.
    const size_t body = text.size() - 4;
    uint8_t* o = out.data();
    for (size_t i = 0; i < body; i += 4, o += 3) {
        const int a = REVERSE[static_cast<uint8_t>(text[i])];
        const int b = REVERSE[static_cast<uint8_t>(text[i + 1])];
        const int c = REVERSE[static_cast<uint8_t>(text[i + 2])];
        const int d = REVERSE[static_cast<uint8_t>(text[i + 3])];
        // A -1 has its sign bit set, so one bad character makes the whole result negative.
        if ((a | b | c | d) < 0) return std::nullopt;
        const auto v = static_cast<uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
    }
    int pad = 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
        auto c = static_cast<uint8_t>(text[body + k]);
        int d = REVERSE[c];
        // Padding may stand only in the last two places, and nothing else may follow it: "TQ=A"
        // and "T===" are refused.
        if (c == '=' && k >= 2) {
            ++pad;
            d = 0;
        } else if (d < 0 || pad > 0) {
            return std::nullopt;
        }
        v = (v << 6) | static_cast<uint32_t>(d);
    }
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    // All three bytes were written, then one is cut for each '=': "TQ==" keeps just 'M'.
    out.resize(out.size() - static_cast<size_t>(pad));
    return out;
}

}  // namespace tavu
