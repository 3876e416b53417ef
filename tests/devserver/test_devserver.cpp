// The development server as the game sees it: a real tavu-devserver process on an ephemeral
// port, driven over HTTP and WebSocket and steered through its control API.

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

#include "core/defs.hpp"
#include "core/island_gen.hpp"
#include "core/island_state.hpp"
#include "core/sim.hpp"
#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::Fault;
using tavu::devtest::HttpReply;
using tavu::devtest::Login;
using tavu::devtest::WsClient;

namespace {

// Unix seconds. Tests that freeze the server here pass the same value as `now` to the local Sim
// calls, so both sides judge an action at the same instant and their results can be compared
// exactly.
constexpr int64_t T0 = 1'800'000'000;

// Builds a 32 digit hex id: 8 digits that vary with n, then 7 padded to 24 digits, so device(1) is
// d1ce0001, 23 zeros and a 7. The same n gives the same id, hence the same account until the next
// reset. The buffer is 32 characters plus the terminator.
std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0xd1ce0000u + static_cast<unsigned>(n), 7u);
    return buf;
}

// 24 hex digits, zero padded, so op_id(10) is 23 zeros and an a. Tests use it for the ids of
// island operations and of ad rewards; reusing an n within one account is how they provoke a
// repeat.
std::string op_id(int n) {
    char buf[25];
    std::snprintf(buf, sizeof buf, "%024x", static_cast<unsigned>(n));
    return buf;
}

// Loaded on the first call and held until the process exits, so the address given to
// IslandState::from_dict stays valid for every state made in the run.
const Defs& defs() {
    static std::shared_ptr<Defs> d =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return *d;
}

// A missing or unreadable state is recorded as a failure, but the helper still returns an empty
// island. The calling test then goes on to its own checks instead of reading an empty optional.
IslandState state_of(const HttpReply& r) {
    std::optional<IslandState> s = IslandState::from_dict(r.json.value("state", Json()), &defs());
    EXPECT_TRUE(s.has_value());
    return s ? *s : IslandState{};
}

// A gather on some node of the island that the rules accept at `now`.
Json some_gather(const IslandState& s, int64_t now, int skip = 0) {
    // Each candidate is tried on a duplicate because Sim::apply changes the state it is given. The
    // counter is tested after `ok`, so refused nodes do not use up `skip`: with skip 0 the first
    // accepted node is returned, with skip 1 the second.
    for (const auto& [index, node] : s.nodes) {
        Cell c = s.cell_of(index);
        Json a{{"t", "gather"}, {"x", c.x}, {"y", c.y}};
        IslandState copy = s.duplicate_state();
        if (Sim::apply(copy, defs(), a, now).ok && skip-- == 0) return a;
    }
    // Reached when fewer than skip + 1 nodes are accepted. The empty object lets the caller
    // continue, with the failure already on record.
    ADD_FAILURE() << "no node can be gathered";
    return Json::object();
}

// The envelope of one entry in the `ops` array. The action parameter is any Json, so malformed
// tests can put a string or an array where an object belongs.
Json op(const std::string& id, const Json& action) {
    return Json{{"op_id", id}, {"action", action}};
}

// Writes the request text by hand so that a body can be invalid JSON, or no JSON at all.
// Content-Length counts bytes, and an empty token leaves the Authorization header out instead of
// sending an empty one.
std::string http_post(const std::string& path, const std::string& body,
                      const std::string& token = "") {
    std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    return req + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Shares one server process between the tests of the suite, since starting one per test would be
// slow, and wipes it before each test. Device numbers may therefore repeat from test to test, and
// a test must not rely on accounts, clock settings or faults left by another.
class DevServerTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. A server that failed to start is noticed in
    // SetUp, through ok().
    static void SetUpTestSuite() { server_ = new DevServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // dead server or one that still holds the data of the test before.
        ASSERT_TRUE(server().ok());
        ASSERT_TRUE(server().reset());
    }

    static DevServer& server() { return *server_; }

    // Logs in on the shared server. A failed login is recorded but still returned, with whatever
    // fields it has; tests that cannot go on without it assert `ok` themselves.
    static Login login(int n, const std::string& name = "") {
        Login l = server().login(device(n), name);
        EXPECT_TRUE(l.ok);
        return l;
    }

    // Wraps the operations in the body the endpoint expects. Tests that inject a hang pass a short
    // timeout, so they wait 300 ms instead of the default five seconds.
    static HttpReply actions(const Login& l, const Json& ops, int timeout_ms = 5000) {
        return server().post("/v1/island/actions", Json{{"ops", ops}}, l.token, timeout_ms);
    }

    static inline DevServer* server_ = nullptr;
};

TEST_F(DevServerTest, LoginGivesOneAccountPerDeviceAndANewTokenEachTime) {
    Login a = login(1);
    Login again = login(1);
    Login other = login(2, "Deniz");
    ASSERT_TRUE(a.ok && again.ok && other.ok);
    EXPECT_EQ(a.account_id, again.account_id);
    EXPECT_NE(a.account_id, other.account_id);
    // Compared inside EXPECT_TRUE, which reports just the expression on failure; EXPECT_NE would
    // print both tokens into the test log.
    EXPECT_TRUE(a.token != again.token);
    EXPECT_TRUE(std::regex_match(a.token, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(
        std::regex_match(a.account.value("friend_code", ""), std::regex("[A-Z]{5}-[A-Z0-9]{5}")));
    // The two fallbacks differ, so a friend code missing from both answers fails here instead of
    // comparing equal.
    EXPECT_EQ(a.account.value("friend_code", ""), again.account.value("friend_code", "?"));
    for (const char* key : {"id", "name", "avatar", "friend_code"})
        EXPECT_TRUE(a.account.contains(key)) << key;
    EXPECT_EQ(other.account.value("name", ""), "Deniz");
    // Every token handed out stays valid.
    EXPECT_EQ(server().get("/v1/tickets", a.token).status, 200);
    // The first token was checked after the second login, so a login that replaced the older token
    // would already have failed one line up.
    EXPECT_EQ(server().get("/v1/tickets", again.token).status, 200);
}

TEST_F(DevServerTest, LoginRefusesMalformedBodies) {
    // A well-formed id, so the two bodies that carry it can be refused for their name alone: one
    // is a number, the other has 25 characters, one more than the 24 that the profile test sees
    // accepted.
    const std::string ok_id = device(3);
    const std::vector<std::string> bodies = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"device_id": 12345678901234567890})",
        R"({"device_id": "short"})",
        dump_json(Json{{"device_id", std::string(257, 'a')}}),
        dump_json(Json{{"device_id", ok_id}, {"name", 7}}),
        dump_json(Json{{"device_id", ok_id}, {"name", std::string(25, 'x')}}),
    };
    for (const std::string& body : bodies) {
        // Sent as raw text because several of these bodies are not JSON and could not pass through
        // a call that takes a Json value.
        HttpReply r = server().raw(http_post("/v1/auth/device", body));
        EXPECT_EQ(r.status, 400) << body.substr(0, 40);
        EXPECT_EQ(r.err(), "invalid") << body.substr(0, 40);
    }
}

TEST_F(DevServerTest, EveryPlayerPathAnswersUnauthorizedWithoutAValidToken) {
    // Account 5 logs in twice and so holds two tokens. Revoking a single token must report 1,
    // revoking the account must report 2, and the loop below uses the second of the pair to show
    // that it died as well.
    Login revoked_one = login(4);
    Login revoked_all = login(5);
    Login also_revoked = login(5);
    ASSERT_EQ(server().revoke_token(revoked_one.token), 1);
    ASSERT_EQ(server().revoke_account(revoked_all.account_id), 2);
    // Four ways to lack access: no token, a well-formed one that was never issued, one revoked by
    // itself, and one revoked along with its account.
    const std::vector<std::string> tokens = {"", std::string(64, 'f'), revoked_one.token,
                                             also_revoked.token};
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"GET", "/v1/island"},      {"POST", "/v1/island/actions"},
        {"POST", "/v1/telemetry"},  {"GET", "/v1/ads/status"},
        {"POST", "/v1/ads/reward"}, {"GET", "/v1/tickets"},
        {"PATCH", "/v1/me"},        {"GET", "/v1/leaderboard?scope=week&size=solo"},
        {"GET", "/v1/friends"},
    };
    // An empty object is not a valid body for several of these paths; the actions endpoint answers
    // 400 to it when the token is good. Expecting 401 throughout shows that the token is checked
    // before the body.
    const Json body = Json::object();
    for (size_t t = 0; t < tokens.size(); ++t) {
        for (const auto& [method, path] : calls) {
            HttpReply r = server().request(method, path, &body, tokens[t]);
            EXPECT_EQ(r.status, 401) << method << " " << path << " token case " << t;
            EXPECT_EQ(r.err(), "unauthorized") << method << " " << path << " token case " << t;
        }
    }
    // A fresh login works again.
    EXPECT_EQ(server().get("/v1/island", login(5).token).status, 200);
}

TEST_F(DevServerTest, IslandIsGeneratedByTheRulesOnFirstUseAndKept) {
    // The clock must be frozen before the first island request, because generation takes the
    // current time and the local copy below is generated for T0.
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(6);
    HttpReply first = server().get("/v1/island", a.token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json.value("now", Json(0)), T0);
    EXPECT_FALSE(first.json.contains("notices"));
    IslandState s = state_of(first);
    // The seed is taken from the answer, and the rest is rebuilt with the same rules: generate at
    // T0, then tick at T0. Leaving out the tick would compare a state the server has already moved
    // one step past.
    IslandState expected = IslandGen::generate(s.seed, defs(), T0);
    Sim::tick(expected, defs(), T0);
    EXPECT_TRUE(s == expected);

    ASSERT_TRUE(server().set_clock(T0 + 600));
    HttpReply second = server().get("/v1/island", a.token);
    // The fallbacks 0 and -1 differ, so answers that both lack a version cannot pass as equal.
    EXPECT_EQ(second.json.value("version", Json(0)), first.json.value("version", Json(-1)));
    // Ten minutes later a plain read still gives the stored state and version; `now` is what
    // moves, from T0 to T0 + 600.
    EXPECT_TRUE(state_of(second) == s);
    EXPECT_EQ(second.json.value("now", Json(0)), T0 + 600);
    // Another account has another island.
    EXPECT_NE(state_of(server().get("/v1/island", login(7).token)).seed, s.seed);
}

// Reads are answered from a kept form of the stored island: every kind of write must show in
// the next read, and the text must be what dumping the island's dictionary gives.
TEST_F(DevServerTest, IslandReadsFollowEveryWriteInTheDictionaryForm) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(12);
    // Decodes the answer, turns the state back into a dictionary and compares the dumped text with
    // the body byte for byte. A key beyond state, version and now fails the check, and so does a
    // clock that is not frozen at T0. Returns the decoded state for further checks.
    auto read_is_dumped_form = [&](const HttpReply& r) {
        const IslandState s = state_of(r);
        const Json want{{"state", s.to_dict()}, {"version", r.json["version"]}, {"now", T0}};
        EXPECT_EQ(r.body, dump_json(want));
        return s;
    };
    IslandState s = read_is_dumped_form(server().get("/v1/island", a.token));
    // A second read with no write in between, so an answer served from the kept form is held to
    // the same text as the first.
    read_is_dumped_form(server().get("/v1/island", a.token));

    // Written through the control API, then by an action, then after a wipe.
    s.coins += 17;
    // The control call answers the new version, which the next read must show together with the 17
    // extra coins. Zero or less means the island was not stored.
    const int64_t v = server().set_island(a.account_id, s.to_dict());
    ASSERT_GT(v, 0);
    HttpReply after_set = server().get("/v1/island", a.token);
    EXPECT_EQ(to_int(after_set.json["version"]), v);
    EXPECT_EQ(read_is_dumped_form(after_set).coins, s.coins);

    // `s` equals what the server now holds, extra coins included, so a gather accepted locally is
    // accepted there too.
    HttpReply acted = actions(a, Json::array({op(op_id(1), some_gather(s, T0))}));
    ASSERT_EQ(acted.status, 200);
    HttpReply after_act = server().get("/v1/island", a.token);
    EXPECT_EQ(after_act.json["version"], acted.json["version"]);
    // The action's own answer and the read after it must describe the same island; a kept form
    // that was not renewed by the write would show the node as it was before the gather.
    EXPECT_TRUE(read_is_dumped_form(after_act) == state_of(acted));

    ASSERT_TRUE(server().reset());
    // The reset also ends the frozen clock and the accounts, so the time is set again for the text
    // comparison and the device logs in anew.
    ASSERT_TRUE(server().set_clock(T0));
    Login again = login(12);
    HttpReply fresh = server().get("/v1/island", again.token);
    // The wiped device gets a new island counted from version 1, without the 17 coins added above.
    EXPECT_EQ(to_int(fresh.json["version"]), 1);
    EXPECT_NE(read_is_dumped_form(fresh).coins, s.coins);
}

TEST_F(DevServerTest, ActionsApplyInOrderAtTheServerClockAndEachOpIdOnce) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(8);
    HttpReply start = server().get("/v1/island", a.token);
    const int64_t v0 = to_int(start.json["version"]);
    IslandState local = state_of(start);
    // Chosen by the local rules at T0, the instant at which the server will judge it, so the first
    // operation is known to succeed.
    const Json gather = some_gather(local, T0);
    // Stored actions come back from the client's file with a zero fraction (12.0).
    Json gather_real = gather;
    // Turns an integer such as 12 into 12.0. The server must read both as the same cell; the
    // expected not_ready further down depends on it, since it means the gather found the node that
    // was just emptied.
    gather_real["x"] = to_real(gather["x"]);
    gather_real["y"] = to_real(gather["y"]);
    // Four entries with three distinct ids: a gather, the same gather under the same id, an
    // unknown kind, and the gather again under a new id. Each tests a different reason for an
    // entry to change nothing after the first.
    const Json ops =
        Json::array({op(op_id(1), gather), op(op_id(1), gather),
                     op(op_id(2), Json{{"t", "no_such_kind"}}), op(op_id(3), gather_real)});
    // The same rules locally: the repeated id is skipped, the rest run in order.
    std::vector<ActionResult> want;
    // Entry 1 is left out because its id repeats entry 0. `want` thus holds the results of entries
    // 0, 2 and 3, in that order, and `local` ends as the island the server should have.
    for (size_t i : {0u, 2u, 3u})
        want.push_back(Sim::apply(local, defs(), ops[i]["action"], T0));

    HttpReply r = actions(a, ops);
    ASSERT_EQ(r.status, 200);
    // A batch raises the version by one, however many of its operations took effect.
    EXPECT_EQ(to_int(r.json["version"]), v0 + 1);
    EXPECT_EQ(r.json.value("now", Json(0)), T0);
    EXPECT_TRUE(state_of(r) == local);
    const Json& results = r.json["results"];
    ASSERT_EQ(results.size(), 4u);
    // Lines the three local results up with the four entries sent: the repeated id answers want[0]
    // a second time, so entry 2 maps to want[1] and entry 3 to want[2].
    const std::vector<std::pair<bool, std::string>> expected = {{want[0].ok, want[0].err},
                                                                {want[0].ok, want[0].err},
                                                                {want[1].ok, want[1].err},
                                                                {want[2].ok, want[2].err}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(results[i]["op_id"], ops[i]["op_id"]) << i;
        EXPECT_EQ(results[i]["ok"], expected[i].first) << i;
        EXPECT_EQ(results[i]["err"], expected[i].second) << i;
    }
    // Pins the local outcomes themselves. Without these checks the comparison above would also
    // pass if both sides refused everything.
    EXPECT_TRUE(want[0].ok);
    EXPECT_EQ(want[1].err, "invalid");
    EXPECT_EQ(want[2].err, "not_ready");  // the same node, just gathered

    // The retry of a batch whose answer was lost changes nothing and answers what the first
    // attempt answered, refusals included, so a client that lost the answer still hears them.
    ASSERT_TRUE(server().set_clock(T0 + 5));
    HttpReply retry = actions(a, ops);
    ASSERT_EQ(retry.status, 200);
    EXPECT_EQ(to_int(retry.json["version"]), v0 + 1);
    EXPECT_TRUE(state_of(retry) == local);
    EXPECT_EQ(retry.json["results"], results);
}

TEST_F(DevServerTest, ActionsRefuseMalformedBatchesAndApplyNothingOfThem) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(9);
    HttpReply start = server().get("/v1/island", a.token);
    // An operation that would succeed by itself. It is placed in front of a broken one below, to
    // show that a batch is refused as a whole and not from the point of the fault.
    const Json good = op(op_id(10), some_gather(state_of(start), T0));
    const Json eat = Json{{"t", "eat"}, {"item", "berry"}};
    // Holds 51 operations, one above the accepted 50, with ids 100 to 150. Each is well formed, so
    // their number is the reason for the refusal, which has its own error code.
    Json too_many = Json::array();
    for (int i = 0; i < 51; ++i)
        too_many.push_back(op(op_id(100 + i), eat));
    // The cases go from the outside in: the body, the `ops` value, the id (empty, 65 characters,
    // with a space, a number), then the action (absent, a string, an array, nested 40 deep). The
    // good operation shares a batch with the array action.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nope", "invalid"},
        {"{}", "invalid"},
        {R"({"ops": {}})", "invalid"},
        {R"({"ops": [1]})", "invalid"},
        {dump_json(Json{{"ops", {op("", eat)}}}), "invalid"},
        {dump_json(Json{{"ops", {op(std::string(65, 'a'), eat)}}}), "invalid"},
        {dump_json(Json{{"ops", {op("has space", eat)}}}), "invalid"},
        {dump_json(Json{{"ops", {Json{{"op_id", 12}, {"action", eat}}}}}), "invalid"},
        {dump_json(Json{{"ops", {Json{{"op_id", op_id(11)}}}}}), "invalid"},
        {dump_json(Json{{"ops", {op(op_id(11), "eat")}}}), "invalid"},
        {dump_json(Json{{"ops", {good, op(op_id(12), Json::array())}}}), "invalid"},
        {R"({"ops": [{"op_id": "x", "action": {"t": "eat", "item": )" + std::string(40, '[') +
             std::string(40, ']') + "}}]}",
         "invalid"},
        {dump_json(Json{{"ops", too_many}}), "too_many_ops"},
    };
    for (const auto& [body, err] : cases) {
        HttpReply r = server().raw(http_post("/v1/island/actions", body, a.token));
        EXPECT_EQ(r.status, 400) << body.substr(0, 60);
        EXPECT_EQ(r.err(), err) << body.substr(0, 60);
    }
    HttpReply after = server().get("/v1/island", a.token);
    // An equal version means that none of the refused batches was stored, not even the valid
    // operation at the head of one.
    EXPECT_EQ(after.json["version"], start.json["version"]);

    // The good op of a refused batch was not used up; fifty ops are accepted.
    too_many.erase(too_many.begin());
    too_many[0] = good;
    HttpReply fifty = actions(a, too_many);
    ASSERT_EQ(fifty.status, 200);
    ASSERT_EQ(fifty.json["results"].size(), 50u);
    EXPECT_EQ(fifty.json["results"][0]["ok"], true);
}

TEST_F(DevServerTest, OversizeRequestsAreRefused) {
    // Declares 1048577 bytes, one more than 1 MiB, and sends none of them, so the refusal has to
    // come from the declared length. There is no token either: the size is checked before access,
    // or this would be 401.
    HttpReply body =
        server().raw("POST /v1/telemetry HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n");
    EXPECT_EQ(body.status, 413);
    EXPECT_EQ(body.err(), "too_large");
    // One header of 17000 characters makes the head itself too large, which has its own status,
    // apart from that of a large body.
    HttpReply head =
        server().raw("GET /health HTTP/1.1\r\nX-Pad: " + std::string(17000, 'a') + "\r\n\r\n");
    EXPECT_EQ(head.status, 431);
    // A request line with neither path nor version. The health check after it shows that the
    // server still answers following the three refusals.
    HttpReply garbage = server().raw("HELLO\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(server().get("/health").status, 200);
}

TEST_F(DevServerTest, NoticesAreDeliveredOnceWithTheNextIslandAnswer) {
    Login a = login(10);
    Login b = login(11);
    const Json n1{{"t", "helped"}, {"by", "Ada"}};
    const Json n2{{"t", "expedition_loot"}, {"items", {{"pearl", 1}}}, {"coins", 5}, {"xp", 3}};
    // Queued in this order, and the order must survive into the answer.
    ASSERT_TRUE(server().queue_notice(a.account_id, n1));
    ASSERT_TRUE(server().queue_notice(a.account_id, n2));
    // No account has this number after the reset, so queueing must report failure instead of
    // keeping a notice nobody can fetch.
    EXPECT_FALSE(server().queue_notice(999, n1));

    // Another player's read must neither show these notices nor use them up; the next read by
    // their owner still gets both.
    EXPECT_FALSE(server().get("/v1/island", b.token).json.contains("notices"));
    HttpReply first = server().get("/v1/island", a.token);
    EXPECT_EQ(first.json.value("notices", Json()), Json::array({n1, n2}));
    EXPECT_FALSE(server().get("/v1/island", a.token).json.contains("notices"));

    ASSERT_TRUE(server().queue_notice(a.account_id, n1));
    // An empty batch is valid and returns the island, so it delivers notices in the same way as a
    // read does.
    HttpReply batch = actions(a, Json::array());
    EXPECT_EQ(batch.json.value("notices", Json()), Json::array({n1}));
    EXPECT_FALSE(actions(a, Json::array()).json.contains("notices"));
}

TEST_F(DevServerTest, ClockCanBeFrozenAdvancedAndOffset) {
    ASSERT_TRUE(server().set_clock(T0));
    EXPECT_EQ(server().server_now(), T0);
    // Relative to the frozen time: T0 + 90 afterwards, both in the control answer and in what the
    // game sees.
    Json advance{{"advance", 90}};
    EXPECT_EQ(server().control("POST", "/control/clock", &advance).value("now", Json(0)), T0 + 90);
    // Logs in after the clock was set, so the token is dated by the server's frozen time and not
    // by the machine's.
    Login a = login(12);
    EXPECT_EQ(server().get("/v1/island", a.token).json.value("now", Json(0)), T0 + 90);

    // 400 days in seconds, 34,560,000. The offset is added to the system clock, so server time
    // runs on from here instead of standing still.
    const int64_t offset = 400 * 86400;
    auto system_now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Read before and after the request, because the running clock can pass a second in between.
    // The server's answer has to lie within the two readings plus the offset; testing for an exact
    // value would fail now and then.
    const int64_t before = system_now();
    ASSERT_TRUE(server().set_clock_offset(offset));
    // Tokens last 30 days: the one made before the jump has expired.
    EXPECT_EQ(server().get("/v1/island", a.token).status, 401);
    Login later = login(12);
    const int64_t seen = to_int(server().get("/v1/island", later.token).json["now"]);
    const int64_t after = system_now();
    EXPECT_GE(seen, before + offset);
    EXPECT_LE(seen, after + offset);
}

// One fault and what the client should observe. The two flags tell apart the cases with status 0:
// the connection ended early, or it stayed open with no answer until the timeout.
struct FaultCase {
    const char* name;
    Fault fault;
    int status;  // 0: no answer
    bool closed;
    bool timed_out;
};

TEST_F(DevServerTest, InjectedFaultsShapeTheNextRequestOnly) {
    Login a = login(13);
    // Builds a fault for the island path. Without a body the server's own answer for the status is
    // used, and the drop, truncate and hang modes are expected to give no status at all, whatever
    // is set here.
    auto fault = [](std::string mode, int status = 503, std::optional<Json> body = std::nullopt) {
        Fault f;
        f.path = "/v1/island";
        f.mode = std::move(mode);
        f.status = status;
        f.body = std::move(body);
        return f;
    };
    // The client must report the 302 itself. Following it would lead to another address and end in
    // a different status.
    Fault redirect = fault("status", 302);
    redirect.headers["Location"] = "http://127.0.0.1:9/elsewhere";
    // The page is passed as a JSON string but has to reach the client as plain text: the check at
    // the end finds no JSON in the body, while a quoted string would have parsed.
    Fault html = fault("status", 500, Json("<html>down</html>"));
    html.content_type = "text/html";
    const std::vector<FaultCase> cases = {
        {"status with err", fault("status", 503, Json{{"err", "busy"}}), 503, false, false},
        {"status with html", html, 500, false, false},
        {"redirect", redirect, 302, false, false},
        {"drop", fault("drop"), 0, true, false},
        {"truncate", fault("truncate"), 0, true, false},
        {"hang", fault("hang"), 0, false, true},
    };
    for (const FaultCase& c : cases) {
        ASSERT_GT(server().fail(c.fault), 0) << c.name;
        // The 300 ms limit is what ends the hang case. The follow-up request has the default
        // timeout and must succeed, which shows that the fault was used up by one request.
        HttpReply r = server().get("/v1/island", a.token, 300);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.closed, c.closed) << c.name;
        EXPECT_EQ(r.timed_out, c.timed_out) << c.name;
        EXPECT_EQ(server().get("/v1/island", a.token).status, 200) << c.name;
        Json log = server().request_log("/v1/island");
        ASSERT_GE(log.size(), 2u) << c.name;
        // The log has the newest entry last. The final one is the follow-up that succeeded, so the
        // faulted request is the one before it, also in later rounds when the log is longer.
        const Json& faulted = log[log.size() - 2];
        EXPECT_EQ(faulted["fault"], c.fault.mode) << c.name;
        // Requests left without an answer are logged with status 0, the same value the client
        // reports for them.
        EXPECT_EQ(faulted["status"], c.status) << c.name;
    }
    HttpReply busy_check;
    // The loop compared statuses and flags; the requests from here on check what the faults carry:
    // the error code, the redirect target and the content type.
    ASSERT_GT(server().fail(cases[0].fault), 0);
    busy_check = server().get("/v1/island", a.token);
    EXPECT_EQ(busy_check.err(), "busy");
    ASSERT_GT(server().fail(redirect), 0);
    // Set as Location and looked up in lower case, the form in which the harness keeps header
    // names.
    EXPECT_EQ(server().get("/v1/island", a.token).headers["location"],
              "http://127.0.0.1:9/elsewhere");
    ASSERT_GT(server().fail(html), 0);
    HttpReply page = server().get("/v1/island", a.token);
    EXPECT_TRUE(page.json.is_null());
    EXPECT_EQ(page.headers["content-type"], "text/html");
}

// What the game's HTTP client makes of the connection faults: it resends a request once when
// its connection closes without an answer, but not after a broken answer.
TEST_F(DevServerTest, QtClientFailsOnceOnTruncateAndOnADropCoveringItsResend) {
    QNetworkAccessManager nam;
    // Makes the asynchronous request look synchronous: a local event loop runs until the reply has
    // finished, for which the QCoreApplication in main is needed. The transfer timeout makes the
    // reply finish even if no answer comes, so the loop cannot wait for ever.
    auto fetch = [&] {
        QNetworkRequest req(QUrl(QString::fromStdString(server().base_url() + "/health")));
        req.setTransferTimeout(5000);
        QNetworkReply* reply = nam.get(req);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError;
        // The caller owns the reply of a QNetworkAccessManager. Deleting it later instead of at
        // once lets Qt finish with it first.
        reply->deleteLater();
        return ok;
    };
    ASSERT_TRUE(fetch());
    Fault f;
    f.path = "/health";
    f.mode = "truncate";
    ASSERT_GT(server().fail(f), 0);
    // A count of one is enough here, because a broken answer is not followed by a resend. The next
    // fetch meets no fault and succeeds.
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(fetch());
    f.mode = "drop";
    // Two drops are needed to make one fetch fail: the first takes the request, the second its
    // automatic resend. With a single drop the resend would be answered and the fetch would
    // succeed.
    f.count = 2;
    ASSERT_GT(server().fail(f), 0);
    EXPECT_FALSE(fetch());
    EXPECT_TRUE(fetch());
}

TEST_F(DevServerTest, FaultsMatchCountMethodAndPathPrefix) {
    Login a = login(14);
    // Leaves mode and status at their defaults, which answer 503. With a count of 2 the third
    // request goes through.
    Fault twice;
    twice.path = "/v1/tickets";
    twice.count = 2;
    ASSERT_GT(server().fail(twice), 0);
    EXPECT_EQ(server().get("/v1/tickets", a.token).status, 503);
    EXPECT_EQ(server().get("/v1/tickets", a.token).status, 503);
    EXPECT_EQ(server().get("/v1/tickets", a.token).status, 200);

    Fault posts;
    // The trailing star makes this a prefix, so the telemetry path matches. The method narrows it
    // to POST, which is why the island read below gets 200 although its path matches too.
    posts.path = "/v1/*";
    posts.method = "POST";
    // A negative count never runs out; the fault stays until it is cleared.
    posts.count = -1;
    posts.status = 502;
    ASSERT_GT(server().fail(posts), 0);
    const Json empty{{"events", Json::array()}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server().post("/v1/telemetry", empty, a.token).status, 502);
    EXPECT_EQ(server().get("/v1/island", a.token).status, 200);
    // One fault is left: the counted one was removed once its two uses were spent, the unlimited
    // one is still there.
    EXPECT_EQ(server().control("GET", "/control/faults")["faults"].size(), 1u);
    ASSERT_TRUE(server().clear_faults());
    EXPECT_EQ(server().post("/v1/telemetry", empty, a.token).status, 200);
}

TEST_F(DevServerTest, AppliedThenHangStoresTheBatchAndKeepsItsNotices) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(15);
    HttpReply start = server().get("/v1/island", a.token);
    IslandState local = state_of(start);
    // The expected island is computed locally by the line after next, which applies the gather to
    // `local` inside its assertion.
    const Json ops = Json::array({op(op_id(20), some_gather(local, T0))});
    ASSERT_TRUE(Sim::apply(local, defs(), ops[0]["action"], T0).ok);
    const Json notice{{"t", "worked"}};
    ASSERT_TRUE(server().queue_notice(a.account_id, notice));

    Fault f;
    f.path = "/v1/island/actions";
    // The server carries out the batch and then sends no answer, which is what a player sees when
    // the connection fails after the write.
    f.mode = "applied_hang";
    ASSERT_GT(server().fail(f), 0);
    HttpReply lost = actions(a, ops, 300);
    EXPECT_TRUE(lost.timed_out);

    // The batch is stored exactly once, and the notice is still waiting: it went into an answer
    // that was never delivered, so it must not count as seen.
    HttpReply now = server().get("/v1/island", a.token);
    EXPECT_EQ(to_int(now.json["version"]), to_int(start.json["version"]) + 1);
    EXPECT_TRUE(state_of(now) == local);
    EXPECT_EQ(now.json.value("notices", Json()), Json::array({notice}));

    HttpReply retry = actions(a, ops);
    // The retry has to answer from the kept result. Run again, the gather would be refused with
    // not_ready, since the node is already empty, and the player would be told that a successful
    // action failed.
    EXPECT_EQ(retry.json["results"][0]["ok"], true);
    EXPECT_EQ(retry.json["version"], now.json["version"]);
}

TEST_F(DevServerTest, TelemetryIsStoredForTheControlApi) {
    Login a = login(16);
    const Json events = Json::array({Json{{"name", "session_start"}, {"props", Json::object()}},
                                     Json{{"name", "level_up"}, {"props", {{"level", 2}}}}});
    HttpReply r = server().post("/v1/telemetry", Json{{"events", events}}, a.token);
    EXPECT_EQ(r.status, 200);
    Json stored = server().telemetry();
    // Exactly the two events just sent; the reset before the test removed those of earlier ones.
    ASSERT_EQ(stored.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stored[i]["account_id"], a.account_id);
        EXPECT_EQ(stored[i]["name"], events[i]["name"]);
        EXPECT_EQ(stored[i]["props"], events[i]["props"]);
    }
    // 201 events that are each valid, so that batch is refused for its length alone.
    Json many = Json::array();
    for (int i = 0; i < 201; ++i)
        many.push_back(Json{{"name", "x"}});
    // In order: events that are not an array, an event with no name, an empty name, props that are
    // not an object, and too many events. The unchanged count at the end shows that refused
    // batches store nothing.
    for (const Json& bad :
         {Json{{"events", Json::object()}}, Json{{"events", {Json{{"props", Json::object()}}}}},
          Json{{"events", {Json{{"name", ""}}}}},
          Json{{"events", {Json{{"name", "x"}, {"props", 3}}}}}, Json{{"events", many}}}) {
        EXPECT_EQ(server().post("/v1/telemetry", bad, a.token).status, 400)
            << dump_json(bad).substr(0, 60);
    }
    EXPECT_EQ(server().telemetry().size(), 2u);
}

TEST_F(DevServerTest, ATelemetryBatchIdIsStoredOnce) {
    Login a = login(17);
    Login b = login(18);
    const Json events = Json::array({Json{{"name", "tap"}}, Json{{"name", "tap"}}});
    // The id belongs to the batch as a whole. The two events in it are identical and must both be
    // kept, so events are not compared with each other.
    const Json batch = Json{{"events", events}, {"batch_id", "0123456789abcdef01234567"}};
    // Sent again (its answer was lost): answered, not stored again; another account's batch of
    // the same id is its own.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(server().post("/v1/telemetry", batch, a.token).status, 200);
    EXPECT_EQ(server().post("/v1/telemetry", batch, b.token).status, 200);
    // Two events from the first account, whose second sending adds nothing, and two from the
    // other: 4. Without the check on the id it would be 6, and with ids shared between accounts it
    // would be 2.
    EXPECT_EQ(server().telemetry().size(), 4u);
    // A number, an empty text and one with a space are refused, and the stored count stays at 4.
    for (const Json& id : {Json(7), Json(""), Json("a b")}) {
        const Json bad = Json{{"events", events}, {"batch_id", id}};
        EXPECT_EQ(server().post("/v1/telemetry", bad, a.token).status, 400) << dump_json(bad);
    }
    EXPECT_EQ(server().telemetry().size(), 4u);
}

TEST_F(DevServerTest, HealthManifestAndDownloadPage) {
    EXPECT_EQ(server().get("/health").json, Json({{"protocol", 1}}));
    ASSERT_TRUE(server().set_protocol(2));
    EXPECT_EQ(server().get("/health").json, Json({{"protocol", 2}}));

    // Kept to the end of the test, where the reset must bring back this same manifest in place of
    // the published one.
    Json manifest = server().get("/indir/surumler.json").json;
    EXPECT_TRUE(manifest.value("version", Json()).is_string());
    EXPECT_TRUE(manifest.value("android", Json()).is_object());
    EXPECT_TRUE(manifest["ios"].value("version", Json()).is_string());
    // The two versions differ on purpose: 1.3.0 appears just in the ios entry, so finding it in
    // the download page shows that the page is built from the manifest now in force.
    const Json published{{"version", "1.4.0"}, {"ios", {{"version", "1.3.0"}}}};
    ASSERT_TRUE(server().set_manifest(published));
    EXPECT_EQ(server().get("/indir/surumler.json").json, published);

    HttpReply page = server().get("/indir/");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.headers["content-type"].starts_with("text/html"));
    EXPECT_NE(page.body.find("1.3.0"), std::string::npos);

    // Protocol and manifest set through the control API are part of what a reset restores;
    // otherwise they would leak into the next test.
    ASSERT_TRUE(server().reset());
    EXPECT_EQ(server().get("/health").json, Json({{"protocol", 1}}));
    EXPECT_EQ(server().get("/indir/surumler.json").json, manifest);
}

TEST_F(DevServerTest, AdRewardsGoThroughTheIslandUntilTheDailyLimit) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(17);
    HttpReply status = server().get("/v1/ads/status", a.token);
    EXPECT_EQ(status.json, Json({{"energy_left", 5},
                                 {"ticket_left", 3},
                                 {"energy_amount", 20},
                                 {"free_ticket", true}}));
    // The starting count, against which the loop checks each grant.
    const int64_t tickets =
        Sim::count(state_of(server().get("/v1/island", a.token)), "expedition_ticket");
    // Each round takes one from the daily allowance and adds one ticket: after round 1 two are
    // left, after round 3 none. The next request is then refused with 429.
    for (int i = 1; i <= 3; ++i) {
        HttpReply r = server().post("/v1/ads/reward", Json{{"placement", "ticket"}}, a.token);
        ASSERT_EQ(r.status, 200) << i;
        EXPECT_EQ(r.json["granted"], Json({{"expedition_ticket", 1}}));
        EXPECT_EQ(r.json["ads"]["ticket_left"], 3 - i);
        EXPECT_EQ(Sim::count(state_of(r), "expedition_ticket"), tickets + i);
        EXPECT_EQ(r.json["now"], T0);
    }
    HttpReply limit = server().post("/v1/ads/reward", Json{{"placement", "ticket"}}, a.token);
    EXPECT_EQ(limit.status, 429);
    EXPECT_EQ(limit.err(), "ad_limit");

    // A new island starts with full energy, which an advertisement cannot top up.
    HttpReply full = server().post("/v1/ads/reward", Json{{"placement", "energy"}}, a.token);
    EXPECT_EQ(full.err(), "energy_full");
    // Takes the stored state through the control API, lowers the energy to 10 and writes it back,
    // since a new island has no room for the reward.
    Json state = server().island(a.account_id)["state"];
    state["energy"] = 10;
    ASSERT_GT(server().set_island(a.account_id, state), 0);
    HttpReply energy = server().post("/v1/ads/reward", Json{{"placement", "energy"}}, a.token);
    ASSERT_EQ(energy.status, 200);
    EXPECT_EQ(energy.json["granted"], Json({{"energy", 20}}));
    // 10 + 20 = 30 exactly. The clock is frozen, so no energy comes back by itself between the
    // write and the reward.
    EXPECT_EQ(state_of(energy).energy, 30);
    // One used of five. The request refused for full energy did not count against the allowance,
    // or this would be 3.
    EXPECT_EQ(energy.json["ads"]["energy_left"], 4);

    EXPECT_EQ(server().post("/v1/ads/reward", Json{{"placement", "gold"}}, a.token).status, 400);
    // One day later the count starts afresh. The token, good for 30 days, still works.
    ASSERT_TRUE(server().set_clock(T0 + 86400));
    EXPECT_EQ(server().get("/v1/ads/status", a.token).json["ticket_left"], 3);
}

TEST_F(DevServerTest, AnAdRewardIdIsGrantedOnceAndItsFirstResultAnsweredAgain) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(19);
    const int64_t tickets =
        Sim::count(state_of(server().get("/v1/island", a.token)), "expedition_ticket");
    const Json ticket{{"placement", "ticket"}, {"reward_id", op_id(1)}};
    // The second round must match the first in every value: one ticket more than at the start, and
    // 3 - 1 = 2 left. A second grant would show two more tickets and one left.
    for (int i = 0; i < 2; ++i) {
        HttpReply r = server().post("/v1/ads/reward", ticket, a.token);
        ASSERT_EQ(r.status, 200) << i;
        EXPECT_EQ(r.json["granted"], Json({{"expedition_ticket", 1}})) << i;
        EXPECT_EQ(Sim::count(state_of(r), "expedition_ticket"), tickets + 1) << i;
        EXPECT_EQ(r.json["ads"]["ticket_left"], 2) << i;
    }
    // A refusal is kept too: the same id stays refused after energy was spent.
    const Json energy{{"placement", "energy"}, {"reward_id", op_id(2)}};
    EXPECT_EQ(server().post("/v1/ads/reward", energy, a.token).err(), "energy_full");
    Json state = server().island(a.account_id)["state"];
    // With 10 energy the reward would now be possible, so the refusal that follows can only come
    // from the result kept for this id.
    state["energy"] = 10;
    ASSERT_GT(server().set_island(a.account_id, state), 0);
    EXPECT_EQ(server().post("/v1/ads/reward", energy, a.token).err(), "energy_full");
    // Ids are one player's: another player's id of the same text is a reward of its own.
    Login b = login(20);
    // 2 left means a reward was granted to this player: 3 - 1. The id is looked up per account,
    // not across the server.
    EXPECT_EQ(server().post("/v1/ads/reward", ticket, b.token).json["ads"]["ticket_left"], 2);

    // The same kinds of bad ids that the actions endpoint refuses: a number, an empty text, 65
    // characters and one with a space.
    for (const Json& bad : {Json(5), Json(""), Json(std::string(65, 'a')), Json("a b")}) {
        EXPECT_EQ(
            server()
                .post("/v1/ads/reward", Json{{"placement", "ticket"}, {"reward_id", bad}}, a.token)
                .status,
            400)
            << bad.dump();
    }
}

TEST_F(DevServerTest, TicketsAnswerTheDailyAllowance) {
    Login a = login(18);
    EXPECT_EQ(server().get("/v1/tickets", a.token).json,
              Json({{"free_left", 1}, {"free_per_day", 1}}));
}

TEST_F(DevServerTest, PatchMeStoresNameAndAvatar) {
    Login a = login(19);
    // The spaces around the name are removed before storing, as the login below shows; the one
    // inside and the non-ASCII letter stay.
    const Json patch_name{{"name", "  Deniz Yıldız  "}};
    const Json patch_avatar{{"avatar", "knight"}};
    // Name and avatar are sent separately, and the later patch must not clear what the earlier one
    // set.
    EXPECT_EQ(server().request("PATCH", "/v1/me", &patch_name, a.token).status, 200);
    EXPECT_EQ(server().request("PATCH", "/v1/me", &patch_avatar, a.token).status, 200);
    Login again = login(19);
    EXPECT_EQ(again.account.value("name", ""), "Deniz Yıldız");
    EXPECT_EQ(again.account.value("avatar", ""), "knight");

    // 24 letters of two bytes each in UTF-8, 48 bytes in all. It is accepted, so the limit counts
    // characters; a limit on bytes would halve the names of many players.
    std::string longest;
    for (int i = 0; i < 24; ++i)
        longest += "ğ";
    const Json fits{{"name", longest}};
    EXPECT_EQ(server().request("PATCH", "/v1/me", &fits, a.token).status, 200);
    // Besides wrong types and lengths this covers a patch that changes nothing, a name that is
    // empty once trimmed, and a control character inside a name.
    for (const Json& bad :
         {Json::object(), Json{{"name", ""}}, Json{{"name", "   "}},
          Json{{"name", std::string(25, 'x')}}, Json{{"name", 1}}, Json{{"name", "tab\there"}},
          Json{{"avatar", "Knight!"}}, Json{{"avatar", ""}}, Json::array()}) {
        HttpReply r = server().request("PATCH", "/v1/me", &bad, a.token);
        EXPECT_EQ(r.status, 400) << dump_json(bad);
        EXPECT_EQ(r.err(), "invalid") << dump_json(bad);
    }
}

TEST_F(DevServerTest, LeaderboardRanksTheRunsOfTheWeekAndOfAllTime) {
    ASSERT_TRUE(server().set_clock(T0));
    Login a = login(20, "Ada");
    Login b = login(21, "Bora");
    Login c = login(22, "Cem");
    auto board = [&](const std::string& query, const Login& who) {
        return server().get("/v1/leaderboard?" + query, who.token);
    };
    // With no runs the list is empty and `me` is null, but both keys are present, so the client
    // need not handle their absence.
    EXPECT_EQ(board("scope=week&size=solo", a).json,
              Json({{"top", Json::array()}, {"me", nullptr}}));

    // Player a has two solo runs, 100 and 200, and the better one counts. The run of 500 lies 30
    // days back, outside the week. The party run must not show up in the solo lists.
    ASSERT_TRUE(server().add_run("solo", 100, {a.account_id}));
    ASSERT_TRUE(server().add_run("solo", 300, {b.account_id}, 3));
    ASSERT_TRUE(server().add_run("solo", 200, {a.account_id}));
    ASSERT_TRUE(server().add_run("solo", 500, {c.account_id}, 1, T0 - 30 * 86400));
    ASSERT_TRUE(server().add_run("party", 400, {a.account_id, b.account_id}, 2));

    HttpReply week = board("scope=week&size=solo", a);
    ASSERT_EQ(week.status, 200);
    const Json& top = week.json["top"];
    // Two rows from three solo runs within the week, so a player appears once, with the best
    // score.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], Json({{"rank", 1},
                            {"players", {Json{{"id", b.account_id}, {"name", "Bora"}}}},
                            {"islands", 3},
                            {"score", 300}}));
    EXPECT_EQ(top[1]["score"], 200);
    EXPECT_EQ(week.json["me"], Json({{"rank", 2}, {"score", 200}}));

    HttpReply all = board("scope=all&size=solo", a);
    // Without the time limit the 500 joins in: 500, 300, 200. The asking player drops from second
    // to third with the same score.
    EXPECT_EQ(all.json["top"].size(), 3u);
    EXPECT_EQ(all.json["top"][0]["players"][0]["id"], c.account_id);
    EXPECT_EQ(all.json["me"], Json({{"rank", 3}, {"score", 200}}));

    // Asked by a player who took no part in the party run: the list is still shown, with both
    // members in one row, while `me` is null.
    HttpReply party = board("scope=week&size=party", c);
    EXPECT_EQ(party.json["top"][0]["players"].size(), 2u);
    EXPECT_TRUE(party.json["me"].is_null());

    // An unknown scope, an unknown size and an empty query are refused rather than answered with a
    // default list.
    for (const char* bad : {"scope=month&size=solo", "scope=week&size=duo", ""})
        EXPECT_EQ(board(bad, a).status, 400) << bad;
}

TEST_F(DevServerTest, WebSocketWelcomesAValidHelloAndRefusesUnknownCommands) {
    Login a = login(23);
    WsClient ws;
    ASSERT_TRUE(ws.open(server().ws_url()));
    // The first frame has to be this hello with protocol and token; the welcome names the account
    // that the token belongs to.
    ws.send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", a.token}}}});
    EXPECT_EQ(ws.next(), Json({{"t", "welcome"}, {"d", {{"player_id", a.account_id}}}}));

    ws.send(Json{{"t", "lobby.nothing"}, {"id", 2}, {"d", Json::object()}});
    // The error repeats the command's name in `re` and not its id, so a client has to match the
    // failure by name.
    EXPECT_EQ(ws.next(),
              Json({{"t", "err"}, {"d", {{"code", "unknown"}, {"re", "lobby.nothing"}}}}));
    ws.send_text("not json");
    // If no frame arrives, the fallback is a null value and the comparison fails normally, instead
    // of an empty optional being read.
    EXPECT_EQ(ws.next().value_or(Json())["d"]["code"], "invalid");

    Json sessions = server().control("GET", "/control/ws")["sessions"];
    // The session is listed by account, which is how the push below finds it. `sent` counts the
    // channels reached.
    EXPECT_EQ(sessions, Json::array({Json{{"account_id", a.account_id}}}));
    Json push{{"account_id", a.account_id}, {"t", "party.state"}, {"d", {{"leader", 1}}}};
    EXPECT_EQ(server().control("POST", "/control/ws/send", &push)["sent"], 1);
    EXPECT_EQ(ws.next(), Json({{"t", "party.state"}, {"d", {{"leader", 1}}}}));
    // Neither the unknown command nor the broken text ended the channel. After a valid hello such
    // mistakes are answered; the next test shows that before it they close the connection.
    EXPECT_TRUE(ws.is_open());

    // Revoking the account's tokens ends its open channel.
    server().revoke_account(a.account_id);
    EXPECT_TRUE(ws.wait_closed());
}

TEST_F(DevServerTest, WebSocketRefusesABadFirstFrameAndCloses) {
    Login a = login(24);
    // An unknown token, a missing one, another command that does carry a valid token, text that is
    // not JSON, and a wrong protocol with a valid token. The third shows that a token does not
    // replace the hello, the last that the protocol has its own code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dump_json(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", std::string(64, 'e')}}}}),
         "unauthorized"},
        {dump_json(Json{{"t", "hello"}, {"d", {{"protocol", 1}}}}), "unauthorized"},
        {dump_json(Json{{"t", "exp.move"}, {"d", {{"cell", {1, 2}}, {"token", a.token}}}}),
         "unauthorized"},
        {"garbage", "unauthorized"},
        {dump_json(Json{{"t", "hello"}, {"d", {{"protocol", 2}, {"token", a.token}}}}), "protocol"},
    };
    for (const auto& [frame, code] : cases) {
        // A new connection for each case, since the server closes it after the error. The error
        // names hello in `re` even if the frame was something else.
        WsClient ws;
        ASSERT_TRUE(ws.open(server().ws_url())) << code;
        ws.send_text(frame);
        EXPECT_EQ(ws.next(), Json({{"t", "err"}, {"d", {{"code", code}, {"re", "hello"}}}}))
            << frame.substr(0, 30);
        EXPECT_TRUE(ws.wait_closed()) << frame.substr(0, 30);
    }
}

TEST_F(DevServerTest, WebSocketLimitsFramesAndUpgradesOnlyOnItsPath) {
    Login a = login(25);
    WsClient big;
    ASSERT_TRUE(big.open(server().ws_url()));
    big.send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", a.token}}}});
    // The welcome must have arrived before the large frame is sent, so that the close is caused by
    // its size and not by a failed hello.
    ASSERT_TRUE(big.next().has_value());
    // 1048592 bytes, 16 more than 1 MiB.
    big.send_text(std::string((1 << 20) + 16, 'x'));
    EXPECT_TRUE(big.wait_closed());

    WsClient elsewhere;
    EXPECT_FALSE(
        elsewhere.open("ws://127.0.0.1:" + std::to_string(server().port()) + "/other", 2000));
    // Faults also cover the upgrade request, which begins as ordinary HTTP on this path. The
    // default count is one, so the next client connects.
    Fault refused;
    refused.path = "/ws";
    ASSERT_GT(server().fail(refused), 0);
    WsClient faulted;
    EXPECT_FALSE(faulted.open(server().ws_url(), 2000));
    WsClient fine;
    EXPECT_TRUE(fine.open(server().ws_url()));
}

TEST_F(DevServerTest, UnknownPathsAndMethods) {
    Login a = login(26);
    EXPECT_EQ(server().get("/nothing").status, 404);
    EXPECT_EQ(server().get("/v1/nothing", a.token).err(), "not_found");
    // A known path with the wrong method is 405, unlike the 404 for a path that does not exist.
    EXPECT_EQ(server().get("/v1/island/actions", a.token).status, 405);
    EXPECT_EQ(server().get("/v1/auth/device").status, 405);
}

TEST_F(DevServerTest, OnlyLocalPagesGetCrossOriginAnswersAndNeverFromTheControlApi) {
    // Writes the request by hand, because Host and Origin are what the test varies. An empty
    // origin leaves that header out, as programs other than browsers do.
    auto ask = [](const std::string& method, const std::string& path, const std::string& host,
                  const std::string& origin) {
        std::string req =
            method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
        if (!origin.empty()) req += "Origin: " + origin + "\r\n";
        return server().raw(req + "\r\n");
    };
    const std::string host = "127.0.0.1:" + std::to_string(server().port());
    // `allowed` tells whether the answer should carry the header that lets a page on another
    // origin read it. It is separate from the status: a request can be answered with 200 and still
    // not be readable by the page.
    struct Case {
        std::string method, path, host, origin;
        int status;
        bool allowed;
    };
    // Local origins match with or without a port, and in the IPv6 form too; a name that merely
    // begins with localhost does not. The control API refuses a local page from another port,
    // accepts its own origin, and refuses a foreign Host even when no Origin is sent.
    const std::vector<Case> cases = {
        {"OPTIONS", "/v1/island", host, "http://localhost:8060", 204, true},
        {"OPTIONS", "/v1/island", host, "http://127.0.0.1", 204, true},
        {"GET", "/health", host, "http://[::1]:9000", 200, true},
        {"GET", "/health", host, "https://games.example", 200, false},
        {"GET", "/health", host, "http://localhost.example", 200, false},
        {"GET", "/control/faults", host, "http://localhost:8060", 403, false},
        {"GET", "/control/faults", host, "http://" + host, 200, false},
        {"GET", "/control/faults", "rebound.example:" + std::to_string(server().port()), "", 403,
         false},
        {"GET", "/control/faults", "localhost", "", 200, false},
    };
    for (const Case& c : cases) {
        HttpReply r = ask(c.method, c.path, c.host, c.origin);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.origin;
        EXPECT_EQ(r.headers.contains("access-control-allow-origin"), c.allowed)
            << c.method << " " << c.path << " " << c.origin;
        if (c.allowed) {
            // The origin is repeated exactly as it was sent, not answered with a wildcard.
            EXPECT_EQ(r.headers["access-control-allow-origin"], c.origin);
        }
    }
    HttpReply preflight = ask("OPTIONS", "/v1/island/actions", host, "http://localhost:8060");
    // The game sends its token in this header, and a browser drops the real request unless the
    // preflight answer names it.
    EXPECT_NE(preflight.headers["access-control-allow-headers"].find("Authorization"),
              std::string::npos);
}

// Started without the option, the server treats control paths as unknown and answers 404, while
// the ordinary paths still work.
TEST(DevServerProcess, ControlApiNeedsItsOption) {
    DevServer::Config config;
    config.control = false;
    DevServer plain(config);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.get("/control/log").status, 404);
    EXPECT_EQ(plain.request("POST", "/control/reset").status, 404);
    EXPECT_EQ(plain.get("/health").status, 200);
}

TEST(DevServerProcess, KeepsAccountsInItsDatabaseFileAndPrintsNoSecrets) {
    // The process id keeps test runs on the same machine from using each other's database.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tavu-devserver-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "dev.sqlite").string();
    const std::string id = device(30);
    std::string token;
    int64_t account = 0;
    Json version;
    {
        DevServer::Config config;
        config.db = db;
        // Needed for the checks on output() below.
        config.capture_stderr = true;
        DevServer first(config);
        ASSERT_TRUE(first.ok());
        Login l = first.login(id);
        token = l.token;
        account = l.account_id;
        HttpReply r =
            first.post("/v1/island/actions",
                       Json{{"ops", {op(op_id(1), Json{{"t", "eat"}, {"item", "x"}})}}}, token);
        version = r.json["version"];
        // The output is read after the process has ended, so that it is complete. Stopping also
        // releases the database file before the second server opens it.
        first.stop();
        // An exact comparison: one line with the port and nothing else, although a login and an
        // action have taken place.
        EXPECT_EQ(first.output(), "listening on 127.0.0.1:" + std::to_string(first.port()) + "\n");
        // Wrapped in EXPECT_TRUE so that a failure does not print the id or the token into the
        // test's own log.
        EXPECT_TRUE(first.output().find(id) == std::string::npos);
        EXPECT_TRUE(first.output().find(token) == std::string::npos);
    }
    {
        DevServer::Config config;
        config.db = db;
        DevServer second(config);
        ASSERT_TRUE(second.ok());
        // The old token is tried before the new login, which shows that tokens are stored in the
        // file along with accounts and islands.
        EXPECT_EQ(second.get("/v1/island", token).status, 200);
        Login l = second.login(id);
        EXPECT_EQ(l.account_id, account);
        EXPECT_EQ(second.get("/v1/island", l.token).json["version"], version);
    }
    std::filesystem::remove_all(dir);
}

TEST(DevServerProcess, APortalSecretGuardsPortalDerivedDeviceIds) {
    const std::string secret = "portal-test-secret";
    auto hex = [](const QByteArray& b) { return b.toHex().toStdString(); };
    // The prefix followed by the first 40 hex digits of the SHA-256 of the player's name. Anyone
    // who knows a name can compute such an id, which is why the guarded server also asks for a
    // signature.
    auto derived = [&](const std::string& prefix, const std::string& player) {
        return prefix + hex(QCryptographicHash::hash(QByteArray::fromStdString(player),
                                                     QCryptographicHash::Sha256))
                            .substr(0, 40);
    };
    // HMAC-SHA256 over the player's name in hex. The key is a parameter, so the same helper makes
    // both the right signature and one under a wrong key.
    auto sig = [&](const std::string& player, const std::string& key) {
        return hex(QMessageAuthenticationCode::hash(QByteArray::fromStdString(player),
                                                    QByteArray::fromStdString(key),
                                                    QCryptographicHash::Sha256));
    };
    // Empty values leave their field out, so the unsigned cases send no portal fields at all.
    auto body = [](const std::string& id, const std::string& player, const std::string& s) {
        Json b{{"device_id", id}};
        if (!player.empty()) b["portal_player"] = player;
        if (!s.empty()) b["portal_sig"] = s;
        return b;
    };
    const std::string alice = derived("ya-", "alice");
    struct Case {
        const char* what;
        Json body;
        int guarded;  // the status with --portal-secret
    };
    // The fourth case has a correct signature, but for another player: it must fail because the id
    // does not follow from that name. Checking the signature without deriving the id again would
    // let it through. The last case shows that ids without a portal prefix need no signature.
    const std::vector<Case> cases = {
        {"no signature", body(alice, "", ""), 401},
        {"the player's signature", body(alice, "alice", sig("alice", secret)), 200},
        {"signed under another key", body(alice, "alice", sig("alice", "guess")), 401},
        {"another player's signature", body(alice, "bob", sig("bob", secret)), 401},
        {"a poki id with its signature", body(derived("po-", "p7"), "p7", sig("p7", secret)), 200},
        {"an ordinary device id", body(device(40), "", ""), 200},
    };
    DevServer::Config config;
    config.args = {"--portal-secret=" + secret};
    DevServer guarded(config);
    DevServer plain;
    ASSERT_TRUE(guarded.ok() && plain.ok());
    for (const Case& c : cases) {
        HttpReply r = guarded.post("/v1/auth/device", c.body);
        EXPECT_EQ(r.status, c.guarded) << c.what;
        if (c.guarded == 401) {
            EXPECT_EQ(r.err(), "unauthorized") << c.what;
        }
        // Without the option the same bodies are accepted, even those with a wrong signature, so a
        // plain development server needs no setup.
        EXPECT_EQ(plain.post("/v1/auth/device", c.body).status, 200) << c.what;
    }
}

TEST(DevServerProcess, RefusesUnknownOptions) {
    QProcess p;
    p.start(QString::fromStdString(DevServer::executable()), {"--no-such-option"});
    // The process has ten seconds to end by itself. One that ignored the option would keep running
    // and fail here, before its exit code is read.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
}

}  // namespace
