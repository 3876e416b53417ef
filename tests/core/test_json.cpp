/*
 * Checks the helpers that read and write JSON and base64 text, with the JSON library's own parser
 * as the reference for parse_json. Bad input is expected to come back as an empty optional, a null
 * pointer or a clamped number, not as an exception. Key order is treated as data: objects keep
 * insertion order, and two objects with the same members in another order are unequal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base64.hpp"
#include "core/json.hpp"

using tavu::Json;

TEST(Json, NormaliseRestoresIntegers) {
    Json in = Json::parse(R"({"a": 3.0, "b": -4.0, "c": 2.5, "d": 9e15, "e": [1.0, {"f": 7.0}],
                              "g": "3.0", "h": true})");
    Json out = tavu::normalise(in);
    EXPECT_TRUE(out["a"].is_number_integer());
    EXPECT_EQ(out["a"], 3);
    EXPECT_EQ(out["b"], -4);
    EXPECT_TRUE(out["c"].is_number_float());
    // 9e15 is whole but stays a real, so there is an upper limit to what gets turned into an
    // integer.
    EXPECT_TRUE(out["d"].is_number_float());
    EXPECT_TRUE(out["e"][0].is_number_integer());
    EXPECT_TRUE(out["e"][1]["f"].is_number_integer());
    EXPECT_TRUE(out["g"].is_string());
    EXPECT_TRUE(out["h"].is_boolean());
    // Key order survives.
    EXPECT_EQ(out.begin().key(), "a");
}

TEST(Json, ToIntTruncatesTowardZeroAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json in;
        int64_t want;
    };
    // Casting NaN or a double outside the 64-bit range to an integer is undefined in C++, so such
    // values must be caught first. 18446744073709551615 is 2^64 - 1, which a plain cast would turn
    // into -1. Text counts as 0 even when it holds digits.
    const Case cases[] = {
        {Json(2.9), 2},
        {Json(-2.9), -2},
        {Json(std::nan("")), 0},
        {Json(inf), INT64_MAX},
        {Json(-inf), INT64_MIN},
        {Json(1e300), INT64_MAX},
        {Json(-1e300), INT64_MIN},
        {Json(18446744073709551615ull), INT64_MAX},
        {Json(true), 1},
        {Json("12"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavu::to_int(c.in), c.want) << c.in.dump();
}

TEST(Json, ParseAndDumpNeverThrow) {
    EXPECT_FALSE(tavu::parse_json("{\"a\": ").has_value());
    EXPECT_FALSE(tavu::parse_json("").has_value());
    EXPECT_TRUE(tavu::parse_json("[1, 2]").has_value());
    // Nesting that writing back would have to recurse through is refused.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(tavu::parse_json(deep).has_value());
    EXPECT_TRUE(tavu::parse_json(std::string(200, '[') + std::string(200, ']')).has_value());
    // Brackets inside a string aren't nesting, and the escaped quote must not end the string.
    EXPECT_TRUE(tavu::parse_json(R"({"a": "[[[[\"]]"})").has_value());
    Json bad = std::string("caf\xC3");  // truncated UTF-8 from a peer
    std::string text;
    // The library's dump throws on invalid UTF-8 by default, so dump_json has to handle the half
    // character itself.
    EXPECT_NO_THROW(text = tavu::dump_json(bad));
    EXPECT_FALSE(text.empty());
}

// Objects large enough to be indexed behave exactly like small ones: insertion order, a repeated
// key keeping its first place and its last value, erasing, copying, comparing.
namespace {

// Equal as trees, kinds of numbers and key order included (operator== calls 1 and 1u equal).
bool same_tree(const Json& a, const Json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !same_tree(x.value(), y.value())) return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_tree(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

// Plain text takes a quicker road into the tree than the general parser: every text must
// come out as the general parser reads it, or be refused as it refuses it.
TEST(Json, ParseReadsEveryTextAsTheGeneralParserDoes) {
    const std::string deep_ok = std::string(256, '[') + std::string(256, ']');
    const std::string too_deep = std::string(257, '[') + std::string(257, ']');
    // The long integers cross the signed and then the unsigned 64-bit limit: 12345678901234567890
    // fits only unsigned, and 99999999999999999999999 fits neither and becomes a real.
    const std::vector<std::string> texts = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"x y"},"e":-7,"f":0,"g":-0})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } , \"c\" : [ ] } \n",
        R"({"a":1,"b":2,"a":3})",
        R"([123456789012345678,1234567890123456789,12345678901234567890,-9223372036854775808])",
        R"([99999999999999999999999,1.5,12.0,1e3,-2E-2,0.0])",
        R"(["tab\tquote\"slash\\u\u00e9","\ud83d\ude00","é","\u0000"])",
        "[\"a\u0001b\"]", "[\"\xff\"]", "[\"a\x7f\"]",
        "5", "-3", "\"text\"", "true", "null",
        deep_ok, too_deep,
        "", " ", "{", "[1,]", "{\"a\":}", "{\"a\" 1}", "{1:2}", "[01]", "[-]", "[-a]", "[1.]",
        "[.5]", "tru", "nul", "[true false]", "{} x", "{}{}", "[1]]", "\"open",
        R"({"a":"b",})", "[+1]", "[0x10]", "[NaN]", "[Infinity]",
    };
    for (const std::string& text : texts) {
        const std::optional<Json> got = tavu::parse_json(text);
        // The limit of 256 must match the one parse_json applies: 256 brackets pass and 257 are
        // refused, although the library alone would read both.
        const bool nested_ok = tavu::nesting_within(text, 256);
        const Json want = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!nested_ok || want.is_discarded()) {
            EXPECT_FALSE(got.has_value()) << text.substr(0, 60);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << text.substr(0, 60);
        EXPECT_TRUE(same_tree(*got, want)) << text.substr(0, 60);
        EXPECT_EQ(tavu::dump_json(*got), tavu::dump_json(want)) << text.substr(0, 60);
    }
}

TEST(Json, IndexedObjectsKeepInsertionOrder) {
    for (int n : {3, 9, 200}) {
        std::string text = "{";
        std::vector<std::string> keys;
        for (int i = n - 1; i >= 0; --i) {
            // 7 and 1000 share no factor, so the keys differ for i below 1000. For n = 3 they come
            // as k14, k7, k0, which isn't sorted order, so sorting would show.
            keys.push_back("k" + std::to_string(i * 7 % 1000));
            text += "\"" + keys.back() + "\":" + std::to_string(i) + ",";
        }
        text += "\"" + keys.front() + "\":\"again\"}";
        auto parsed = tavu::parse_json(text);
        ASSERT_TRUE(parsed) << n;
        Json j = *parsed;
        ASSERT_EQ(j.size(), keys.size());
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i)
            EXPECT_EQ(it.key(), keys[i]);
        EXPECT_EQ(j[keys.front()], "again");
        EXPECT_EQ(tavu::dump_json(Json::parse(text)), tavu::dump_json(j));

        const std::string middle = keys[keys.size() / 2];
        EXPECT_EQ(j.erase(middle), 1u);
        EXPECT_EQ(j.erase(middle), 0u);
        EXPECT_EQ(tavu::find_key(j, middle), nullptr);
        // Erasing from the middle shifts the later members, so each remaining key is looked up
        // again to find positions left stale.
        for (const std::string& k : keys) {
            if (k != middle) {
                EXPECT_NE(tavu::find_key(j, k), nullptr) << k;
            }
        }
        j["new"] = 1;
        EXPECT_EQ((--j.end()).key(), "new");
        const Json copy = j;
        EXPECT_EQ(copy, j);
        EXPECT_EQ(tavu::find_key(copy, "new")->get<int>(), 1);
        Json reordered = Json::object();
        for (auto it = j.rbegin(); it != j.rend(); ++it)
            reordered[it.key()] = it.value();
        EXPECT_NE(reordered, j);  // order is part of equality
    }
}

TEST(Json, IntKeysAreWholeDecimalIntegers) {
    EXPECT_EQ(tavu::parse_int_key("12"), 12);
    EXPECT_EQ(tavu::parse_int_key("-3"), -3);
    // The whole text has to be the number: a leading space or a fraction is refused, and so are 20
    // digits, which overflow 64 bits.
    for (const char* bad : {"", "1a", "a1", " 1", "1.0", "99999999999999999999"}) {
        EXPECT_FALSE(tavu::parse_int_key(bad).has_value()) << bad;
    }
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    // Lengths with each remainder by 3 give no, two or one padding sign. At 1600 bytes the pattern
    // i * 37 + 5 has gone through all 256 byte values, since 37 is odd.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 1600u}) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + 5);
        auto back = tavu::base64_decode(tavu::base64_encode(bytes));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, bytes);
    }
    EXPECT_EQ(tavu::base64_encode({'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // In turn: a length that isn't a multiple of 4, three padding signs, padding in the middle, a
    // line break, the URL alphabet's - and _, and padding at the start.
    for (const char* bad : {"Zm9", "Zm9vY===", "Zm=vYg==", "Zm9v\nYg==", "Zm9vYg-_", "=AAA"}) {
        EXPECT_FALSE(tavu::base64_decode(bad).has_value()) << bad;
    }
}
