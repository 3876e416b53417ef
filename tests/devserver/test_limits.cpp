// The development server under hostile load: what it keeps of requests, how long a peer may
// hold a connection and how many, which control requests it refuses, and how many tokens and
// logins it gives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::HttpReply;
using tavu::devtest::Login;
using tavu::devtest::WsClient;

namespace {

// The token test pins the server's clock to this second and then moves it by whole days, so a
// month's expiry is checked without waiting.
constexpr int64_t T0 = 1'800'000'000;
constexpr int64_t DAY = 86400;

// Builds 32 hex digits, which with the closing zero byte fill the 33-byte buffer exactly. The
// number goes into the first eight digits: device(1) is 1ea50001, then 23 zeros and a 9. Different
// numbers therefore give different devices.
std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0x1ea50000u + static_cast<unsigned>(n), 9u);
    return buf;
}

// A plain socket to the server, held open as long as the test wants; from another of this
// machine's loopback addresses when `from` names one ("127.0.0.9").
class Peer {
  public:
    // A failed bind returns early with `connected_` still false, so a test has to check
    // connected() before it relies on the source address. The descriptor is closed by the
    // destructor in either case.
    explicit Peer(uint16_t port, const char* from = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() { ::close(fd_); }
    // The object owns its descriptor. A copy would close the same number twice, and the second
    // close could hit a socket opened in between.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    // The result is dropped because a refusal or a closed connection shows up in the read that
    // follows. MSG_NOSIGNAL keeps a write to a closed connection from ending the test process with
    // SIGPIPE.
    void send(const std::string& bytes) const {
        (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What arrives within the time, or until `until` has arrived; `closed` once the server has
    // closed its side.
    std::string read(int timeout_ms, bool* closed = nullptr, std::string_view until = {}) const {
        std::string got;
        // The deadline is set once for the whole call, so a server that sends a few bytes at a
        // time cannot stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (closed) *closed = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return got;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. A timeout returns earlier and leaves `closed` false.
            if (n <= 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(buf, static_cast<size_t>(n));
            // The search covers everything received so far, so a mark split between two receives
            // is still found.
            if (!until.empty() && got.find(until) != std::string::npos) return got;
        }
    }

    // The status of the first answer to arrive within the time, 0 for none.
    int status(int timeout_ms = 3000) const {
        // No end mark is given, so this returns early only when the server closes. A reply on a
        // connection that is kept open costs the full timeout. The number starts after the nine
        // characters of "HTTP/1.1 ", and atoi stops at the space behind it.
        const std::string got = read(timeout_ms);
        return got.starts_with("HTTP/1.1 ") ? std::atoi(got.c_str() + 9) : 0;
    }
    // Sends without waiting: what the system takes now, -1 once it takes nothing more.
    ssize_t offer(const std::string& bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    int fd() const { return fd_; }

    // Upgrades to a WebSocket and says hello with the token; true once the upgrade is taken.
    bool hello(const std::string& token) const {
        // The key can be the same for every connection because the accept value in the answer is
        // not checked here, only the 101 status.
        send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n");
        // Reading stops at the blank line that ends the headers. A refusal such as a 503 returns
        // false before any frame is sent. True does not mean that the token was accepted, since
        // the server's answer to the hello is left unread.
        if (read(2000, nullptr, "\r\n\r\n").find(" 101 ") == std::string::npos) return false;
        const std::string text = dump_json(
            Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", token}}}});
        // A client's frame is masked; a zero mask leaves the text as it is.
        std::string frame{'\x81'};
        // Lengths below 126 fit in the second byte beside the mask bit. From 126 on, that byte
        // holds 126 and the length follows in two bytes, high byte first: 300 becomes FE 01 2C.
        // Two bytes hold at most 65535, so the text must stay below 64 KiB.
        if (text.size() < 126) {
            frame += static_cast<char>(0x80 | text.size());
        } else {
            frame += {static_cast<char>(0x80 | 126), static_cast<char>(text.size() >> 8),
                      static_cast<char>(text.size())};
        }
        frame += std::string(4, '\0') + text;
        send(frame);
        return true;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// An empty token leaves the Authorization header out altogether. With `close` false the connection
// stays usable for the next request, which pipelining needs; with it true, status() returns as
// soon as the answer is complete and the server closes.
std::string get_raw(const std::string& path, const std::string& token = "",
                    bool close = true) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
           (close ? "Connection: close\r\n" : "") + "\r\n";
}

// Counts the entries Linux lists under /proc for the process, so sockets, pipes and plain files
// all add to the number. The iterator throws if the process is gone, which fails the test.
int open_files(int64_t pid) {
    int n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

DevServer::Config config(bool control, std::vector<std::string> args = {}) {
    DevServer::Config c;
    c.control = control;
    c.args = std::move(args);
    return c;
}

// Walks the status file line by line: reads the first word, and skips the rest of the line unless
// the word is VmRSS. The value there is in kilobytes and the division rounds down, so 70000 gives
// 68. The result is -1 when the file cannot be opened or has no such line.
int64_t rss_mb(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int64_t kb = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> kb;
            return kb / 1024;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

// Content-Length is taken from the body, so the request is always complete. An empty type still
// sends the header, with nothing after the colon. Each line in `extra_headers` must bring its own
// line end, because the next header follows directly.
std::string post_raw(const DevServer& server, const std::string& path, const std::string& body,
                     const std::string& type = "application/json",
                     const std::string& extra_headers = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nConnection: close\r\nContent-Type: " + type + "\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(DevServerLimits, RefusedRequestsLeaveNoMemoryBehindWithoutTheControlApi) {
    // What the server keeps is measured, not what AddressSanitizer holds back of freed memory.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    // AddressSanitizer reads its options once, when a process starts, so the variable must be set
    // before the server is created. The new option is appended after a colon, which keeps those
    // already there.
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=1");
    DevServer server(config(false));
    // A null value means the variable was not set, an empty one that it was set to nothing; the
    // two are put back differently so that later servers start with the environment as it was.
    if (asan.isNull()) {
        qunsetenv("ASAN_OPTIONS");
    } else {
        qputenv("ASAN_OPTIONS", asan);
    }
    ASSERT_TRUE(server.ok());
    const int64_t start = rss_mb(server.pid());
    const std::string body(1'000'000, 'x');
    // The requests carry no token, so each ends in a 401 after a megabyte of body. The bound of 64
    // MB below leaves room for ordinary allocator growth, yet is under a sixth of what was sent.
    for (int i = 0; i < 400; ++i) {
        HttpReply r = server.raw(post_raw(server, "/v1/island/actions", body));
        ASSERT_EQ(r.status, 401);
    }
    // Each of them once stayed in the request log: 400 MB.
    EXPECT_LT(rss_mb(server.pid()) - start, 64);
}

TEST(DevServerLimits, TheControlLogKeepsPartOfEachBodyAndAFewMegabytesInAll) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    const std::string body(1'000'000, 'y');
    // Eighty bodies cut to 64 KiB would come to 5 MiB. Only 64 of them fit into the 4 MiB checked
    // below, so the log has to drop entries for this test to pass.
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(server.raw(post_raw(server, "/v1/island/actions", body)).status, 401);
    const Json log = server.request_log();
    ASSERT_FALSE(log.empty());
    size_t total = 0;
    // Every entry must have exactly the cut size, so an entry for any other request, the one
    // fetching the log included, would fail here.
    for (const Json& e : log) {
        const size_t n = e.value("body", std::string()).size();
        EXPECT_EQ(n, 64u * 1024);
        total += n;
    }
    EXPECT_LE(total, 4u << 20);
    EXPECT_LT(log.size(), 80u);  // the oldest went first
    EXPECT_EQ(log.back().value("status", 0), 401);
}

TEST(DevServerLimits, HalfRequestsAndIdleConnectionsAreClosed) {
    // The idle timeout must stay the longer of the two: the kept connection has to outlive the
    // three that never finish a request.
    DevServer server(config(true, {"--request-timeout=1", "--idle-timeout=2"}));
    ASSERT_TRUE(server.ok());
    Peer silent(server.port());
    Peer half(server.port());
    // The blank line that ends the headers is missing, so the request never becomes complete. The
    // next peer completes its headers but sends one byte of the fifty it announces.
    half.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    Peer slow_body(server.port());
    slow_body.send(
        "POST /v1/auth/device HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50\r\n\r\n{");
    Peer kept(server.port());
    kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(kept.read(500).find("200 OK"), std::string::npos);

    bool closed = false;
    // The three were opened together and their time runs side by side, so the first read takes
    // most of the wait and the others find their peer closed or nearly so.
    for (const Peer* p : {&silent, &half, &slow_body}) {
        p->read(1800, &closed);
        EXPECT_TRUE(closed);
    }
    // Past the request timeout, within the idle one: still open, and it serves.
    kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(kept.read(500, &closed).find("200 OK"), std::string::npos);
    EXPECT_FALSE(closed);
    // The second answer starts the idle time afresh. Two seconds of silence fit within this read,
    // so the close must come before it ends.
    kept.read(2600, &closed);
    EXPECT_TRUE(closed);
}

TEST(DevServerLimits, OnePeerHoldsOnlySoManyConnections) {
    DevServer server(config(true, {"--peer-connections=4"}));
    ASSERT_TRUE(server.ok());
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Peer>(server.port()));
        ASSERT_TRUE(held.back()->connected());
    }
    // Nothing is sent on this connection, so the read serves as a pause of 200 ms.
    held.front()->read(200);  // the server has taken them all in
    Peer extra(server.port());
    bool closed = false;
    // The extra peer sends nothing, so the 503 has to come without a request.
    const std::string answer = extra.read(2000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_TRUE(closed);
    held.pop_back();
    // Closing the socket frees its place only once the server has noticed, hence the pause before
    // a new connection is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.get("/health").status, 200);
}

TEST(DevServerLimits, ControlRequestsFromAPageOrWithoutJsonAreRefused) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    Login a = server.login(device(1));
    ASSERT_TRUE(a.ok);
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* name;
        std::string type;
        std::string origin;
        int status;
    };
    // The type is judged apart from the origin: a wrong type gives 415 even from the server's own
    // origin, and JSON from elsewhere gives 403. Plain text and urlencoded matter most, since a
    // browser sends those across origins without asking first.
    const Case cases[] = {
        {"a form's text/plain post, as a page sends it without preflight", "text/plain", "", 415},
        {"no type at all", "", "", 415},
        {"urlencoded", "application/x-www-form-urlencoded", "", 415},
        {"json from another origin", "application/json", "http://games.example", 403},
        {"json from a local page on another port", "application/json", "http://localhost:8060",
         403},
        {"text from the server's own origin", "text/plain", own, 415},
    };
    for (const Case& c : cases) {
        const std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
        HttpReply r = server.raw(post_raw(server, "/control/reset", "{}", c.type, origin));
        EXPECT_EQ(r.status, c.status) << c.name;
        // Without this header a browser does not let a page from another origin read the reply.
        EXPECT_FALSE(r.headers.contains("access-control-allow-origin")) << c.name;
    }
    // Nothing was wiped: the account and its token still stand.
    EXPECT_EQ(server.get("/v1/island", a.token).status, 200);
    // A charset parameter after the type must not spoil the match. The 401 that follows shows that
    // the reset really wiped the token, which gives the 200 before it its meaning.
    HttpReply own_page =
        server.raw(post_raw(server, "/control/reset", "{}", "application/json; charset=utf-8",
                            "Origin: " + own + "\r\n"));
    EXPECT_EQ(own_page.status, 200);
    EXPECT_EQ(server.get("/v1/island", a.token).status, 401);
}

TEST(DevServerLimits, TokensAreTheNewestFivePerAccountAndLastThirtyDays) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.set_clock(T0));
    std::vector<Login> logins;
    // Seven logins of one device with room for five tokens: numbers 0 and 1 are pushed out and 2
    // to 6 still work.
    for (int i = 0; i < 7; ++i) {
        logins.push_back(server.login(device(2)));
        ASSERT_TRUE(logins.back().ok);
    }
    for (size_t i = 0; i < logins.size(); ++i)
        EXPECT_EQ(server.get("/v1/island", logins[i].token).status, i < 2 ? 401 : 200) << i;

    // The limit is inclusive. A token given at 1,800,000,000 is still good at 1,802,592,000 and
    // refused one second later.
    ASSERT_TRUE(server.set_clock(T0 + 30 * DAY));
    EXPECT_EQ(server.get("/v1/island", logins.back().token).status, 200);
    ASSERT_TRUE(server.set_clock(T0 + 30 * DAY + 1));
    EXPECT_EQ(server.get("/v1/island", logins.back().token).status, 401);
    Login fresh = server.login(device(2));
    ASSERT_TRUE(fresh.ok);
    // The account outlives its tokens: the same device gets the same account back after all of
    // them have expired.
    EXPECT_EQ(fresh.account_id, logins.front().account_id);
    EXPECT_EQ(server.get("/v1/island", fresh.token).status, 200);
}

TEST(DevServerLimits, LoginsPerPeerAreRateLimited) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    int ok = 0;
    int limited = 0;
    // Every login uses a new device, so only the peer they share can bring the limit on.
    for (int i = 0; i < 140; ++i) {
        HttpReply r = server.post("/v1/auth/device", Json{{"device_id", device(100 + i)}});
        if (r.status == 200) ++ok;
        if (r.status == 429) {
            ++limited;
            EXPECT_EQ(r.err(), "too_many_requests");
            EXPECT_EQ(r.headers["retry-after"], "60");
        }
    }
    // A range, not an exact count, because some of the allowance can come back while the loop
    // runs. The sum below makes sure that no login got an answer other than 200 or 429.
    EXPECT_GE(ok, 120);
    EXPECT_LT(ok, 135);
    EXPECT_EQ(ok + limited, 140);
    // Other calls go on, and a reset lifts the limit for the next test.
    EXPECT_EQ(server.get("/health").status, 200);
    ASSERT_TRUE(server.reset());
    EXPECT_TRUE(server.login(device(1)).ok);
}

TEST(DevServerLimits, OneMachineIsOnePeerAndItsPlayersStillGetIn) {
    DevServer server(config(true, {"--peer-connections=4"}));
    ASSERT_TRUE(server.ok());
    Login player = server.login(device(3));
    ASSERT_TRUE(player.ok);
    // Slow connections from the game's own address and from others of this machine.
    std::vector<std::unique_ptr<Peer>> held;
    // Six connections from three addresses go past the limit of four. All of them still connect,
    // because the system completes the handshake before the server decides on a connection; a
    // refusal shows only in what is read afterwards.
    for (const char* from :
         {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        held.push_back(std::make_unique<Peer>(server.port(), from));
        ASSERT_TRUE(held.back()->connected()) << from;
        held.back()->send("GET /health HTTP/1.1\r\n");
    }
    held.front()->read(300);
    const std::string known_login =
        post_raw(server, "/v1/auth/device", dump_json(Json{{"device_id", device(3)}}));
    const std::string new_login =
        post_raw(server, "/v1/auth/device", dump_json(Json{{"device_id", device(4)}}));
    struct Case {
        const char* name;
        const char* from;
        std::string request;
        int status;
    };
    // With the places taken, what counts is whether the request names an account the server
    // already knows, by token or by device. The source address makes no difference in either
    // direction.
    const Case cases[] = {
        {"no token, from another loopback address", "127.0.0.9", get_raw("/health"), 503},
        {"no token, from the game's address", "127.0.0.1", get_raw("/health"), 503},
        {"a new device's login", "127.0.0.7", new_login, 503},
        {"the player's token, from the game's address", "127.0.0.1",
         get_raw("/v1/island", player.token), 200},
        {"the player's token, from another address", "127.0.0.8",
         get_raw("/v1/island", player.token), 200},
        {"the player's own device logging in again", "127.0.0.1", known_login, 200},
    };
    for (const Case& c : cases) {
        // The peer lives for one round only, so its connection does not take a place from the next
        // case.
        Peer p(server.port(), c.from);
        ASSERT_TRUE(p.connected()) << c.name;
        p.send(c.request);
        EXPECT_EQ(p.status(), c.status) << c.name;
    }
    // A connection that names no account in time is answered too, not left hanging.
    Peer silent(server.port(), "127.0.0.5");
    EXPECT_EQ(silent.status(), 503);
}

TEST(DevServerLimits, NewAccountsAreLimitedPerMachineAndAKnownDeviceStillLogsIn) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    Login known = server.login(device(5));
    ASSERT_TRUE(known.ok);
    int made = 0;
    for (int i = 0; i < 140; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        Peer p(server.port(), from.c_str());
        p.send(post_raw(server, "/v1/auth/device", dump_json(Json{{"device_id", device(200 + i)}})));
        if (p.status() == 200) ++made;
    }
    // One bucket for the machine, whichever of its addresses each login came from.
    EXPECT_GE(made, 118);
    EXPECT_LT(made, 132);
    // The flood does not hold up a device the server knows; its own logins have a bound.
    int again = 0;
    // The flood has used up the allowance for new accounts by now, so these logins must draw on a
    // separate one. Of 70, between 60 and 65 may succeed.
    for (int i = 0; i < 70; ++i)
        again += server.login(device(5)).ok ? 1 : 0;
    EXPECT_GE(again, 60);
    EXPECT_LT(again, 66);
}

TEST(DevServerLimits, AnAccountKeepsItsNewestWebSocketsAndSilentOnesAreClosed) {
    DevServer server(config(true, {"--ws-idle-timeout=2"}));
    ASSERT_TRUE(server.ok());
    Login a = server.login(device(6));
    ASSERT_TRUE(a.ok);
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (int i = 0; i < 6; ++i) {
        auto ws = std::make_unique<WsClient>();
        ASSERT_TRUE(ws->open(server.ws_url()));
        ws->send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", a.token}}}});
        // Waiting for each welcome before opening the next socket fixes their order of age, which
        // the checks by index below depend on.
        ASSERT_EQ(ws->next().value_or(Json())["t"], "welcome") << i;
        sockets.push_back(std::move(ws));
    }
    // Each welcome past four closed the account's oldest.
    EXPECT_TRUE(sockets[0]->wait_closed());
    EXPECT_TRUE(sockets[1]->wait_closed());
    for (size_t i = 2; i < 6; ++i)
        EXPECT_TRUE(sockets[i]->is_open()) << i;
    EXPECT_EQ(server.control("GET", "/control/ws")["sessions"].size(), 4u);

    // The keepalive holds one open, unanswered; the silent ones go after the idle time.
    for (int round = 0; round < 8; ++round) {
        sockets[5]->send(Json{{"t", "ping"}, {"id", round}, {"d", Json::object()}});
        EXPECT_FALSE(sockets[5]->next(500).has_value()) << round;
    }
    for (size_t i = 2; i < 5; ++i)
        EXPECT_TRUE(sockets[i]->wait_closed()) << i;
    EXPECT_TRUE(sockets[5]->is_open());
}

TEST(DevServerLimits, WebSocketsStillCountForTheirMachine) {
    DevServer server(config(true, {"--peer-connections=4"}));
    ASSERT_TRUE(server.ok());
    std::vector<std::unique_ptr<WsClient>> sockets;
    // Each socket belongs to a different account, so the limit per account stays out of play and
    // only the one per machine can refuse the request below.
    for (int i = 0; i < 4; ++i) {
        Login a = server.login(device(20 + i));
        ASSERT_TRUE(a.ok);
        auto ws = std::make_unique<WsClient>();
        ASSERT_TRUE(ws->open(server.ws_url()));
        ws->send(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", a.token}}}});
        ASSERT_TRUE(ws->next().has_value());
        sockets.push_back(std::move(ws));
    }
    EXPECT_EQ(server.get("/health").status, 503);
    sockets.clear();
    int status = 0;
    // The server needs a moment to notice the closed sockets, so the request is repeated for up to
    // about three seconds.
    for (int i = 0; i < 30 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = server.get("/health").status;
    }
    EXPECT_EQ(status, 200);
}

TEST(DevServerLimits, NoFloodOfSocketsReachesTheFileLimit) {
    DevServer::Config c = config(true);
    // The flood opens 280 sockets against 200 files. The limit covers the server's other
    // descriptors too, so it must refuse or close connections well before that number.
    c.max_open_files = 200;
    DevServer server(c);
    ASSERT_TRUE(server.ok());
    Login a = server.login(device(7));
    ASSERT_TRUE(a.ok);
    // Welcomed WebSockets of one account, then silent connections, far past the limit.
    std::vector<std::unique_ptr<Peer>> flood;
    for (int i = 0; i < 180; ++i) {
        flood.push_back(std::make_unique<Peer>(server.port()));
        // The result is ignored because a refused upgrade is an expected outcome here.
        flood.back()->hello(a.token);
    }
    for (int i = 0; i < 100; ++i)
        flood.push_back(std::make_unique<Peer>(server.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(open_files(server.pid()), 200);
    // Busy, maybe, but answering.
    const HttpReply probe = server.get("/v1/island", a.token, 3000);
    EXPECT_TRUE(probe.status == 200 || probe.status == 503) << probe.status;
    flood.clear();
    int status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = server.get("/health").status;
    }
    EXPECT_EQ(status, 200);
}

TEST(DevServerLimits, PipelinedRequestsWaitUntilTheirAnswersAreRead) {
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=1");
    DevServer server;
    if (asan.isNull()) {
        qunsetenv("ASAN_OPTIONS");
    } else {
        qputenv("ASAN_OPTIONS", asan);
    }
    ASSERT_TRUE(server.ok());
    Login a = server.login(device(8));
    ASSERT_TRUE(a.ok);
    const int64_t start = rss_mb(server.pid());
    // Island answers asked for one after the other on one connection, none of them read.
    Peer pipe(server.port());
    const std::string one = get_raw("/v1/island", a.token, false);
    int sent = 0;
    std::string rest;
    // `rest` holds the part of the current request not yet taken, and a new request starts only
    // when it is empty, so requests never run into each other. `sent` counts whole requests only;
    // a piece left over when the loop ends gets no answer and is not expected to.
    while (sent < 4000) {
        if (rest.empty()) rest = one;
        const ssize_t n = pipe.offer(rest);
        if (n <= 0) {
            pollfd p{pipe.fd(), POLLOUT, 0};
            if (::poll(&p, 1, 500) <= 0) break;  // the server has stopped taking them
            continue;
        }
        rest.erase(0, static_cast<size_t>(n));
        if (rest.empty()) ++sent;
    }
    // Others are answered meanwhile, and the waiting answers are not held in memory.
    EXPECT_EQ(server.get("/health").status, 200);
    EXPECT_LT(rss_mb(server.pid()) - start, 24);
    // Fewer than half the requests may have been logged, so the others must still be waiting
    // unhandled in the connection.
    EXPECT_LT(server.request_log("/v1/island").size(), static_cast<size_t>(sent / 2));

    // Read, they all come, in order.
    int answers = 0;
    std::string tail;
    const std::string mark = "HTTP/1.1 200 OK\r\n";
    while (answers < sent) {
        const std::string got = pipe.read(3000);
        if (got.empty()) break;
        tail += got;
        for (size_t at = tail.find(mark); at != std::string::npos; at = tail.find(mark, at + 1))
            ++answers;
        // Keeps the last 16 characters, one less than the mark's 17. A mark cut in two by the read
        // is completed next time, while one already counted is too long to be kept whole and
        // counted again.
        tail = tail.substr(tail.size() > mark.size() ? tail.size() - mark.size() + 1 : 0);
    }
    EXPECT_EQ(answers, sent);
}

TEST(DevServerLimits, TelemetryIsBoundedPerPostPerAccountAndInAll) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    // Events of about a kilobyte each, sixty to a post.
    auto post = [&](const Login& l, int batch, size_t size) {
        Json events = Json::array();
        // The batch number goes into every event's name, so the names left in the store tell which
        // posts survived.
        for (int i = 0; events.size() < 60; ++i) {
            events.push_back(Json{{"name", "e" + std::to_string(batch)},
                                  {"props", {{"n", i}, {"pad", std::string(size, 'p')}}}});
        }
        return server.post("/v1/telemetry", Json{{"events", events}}, l.token);
    };
    Login a = server.login(device(30));
    ASSERT_TRUE(a.ok);
    // Sixty events of 17000 characters come to just over a million bytes, too much for one post.
    // With 1000 characters a post is about 61 KB and passes.
    EXPECT_EQ(post(a, 0, 17000).status, 413);
    for (int batch = 1; batch <= 20; ++batch)
        ASSERT_EQ(post(a, batch, 1000).status, 200) << batch;
    auto stored = [](const Json& events, int64_t account) {
        size_t bytes = 0;
        std::set<std::string> names;
        for (const Json& e : events) {
            if (e.value("account_id", int64_t{0}) != account) continue;
            // Size is taken as the name plus the props written as JSON, the same measure as for
            // the total further down.
            bytes += e.value("name", "").size() + dump_json(e["props"]).size();
            names.insert(e.value("name", ""));
        }
        return std::pair{bytes, names};
    };
    auto [bytes, names] = stored(server.telemetry(), a.account_id);
    // Twenty posts make about 1.2 MB, of which little more than the last four fit into 256 KiB.
    // The lower bound catches a store that throws away more than it has to.
    EXPECT_LE(bytes, 256u * 1024);
    EXPECT_GT(bytes, 200u * 1024);
    EXPECT_TRUE(names.contains("e20"));
    EXPECT_FALSE(names.contains("e1"));

    // Many accounts: the oldest go first, whoever sent them.
    std::vector<Login> others;
    // Five posts of 61 KB take each account past its own 256 KiB. Forty full accounts would hold
    // 10 MiB, so the total limit of 8 MiB must come into play as well.
    for (int n = 0; n < 40; ++n) {
        others.push_back(server.login(device(31 + n)));
        ASSERT_TRUE(others.back().ok);
        for (int batch = 1; batch <= 5; ++batch)
            ASSERT_EQ(post(others.back(), batch, 1000).status, 200);
    }
    const Json all = server.telemetry();
    size_t total = 0;
    for (const Json& e : all)
        total += e.value("name", "").size() + dump_json(e["props"]).size();
    EXPECT_LE(total, 8u << 20);
    EXPECT_GT(total, 7u << 20);
    // The first account's events are older than all the others, so dropping the oldest removes
    // every one of them, though the account is within its own limit.
    EXPECT_EQ(stored(all, a.account_id).first, 0u);
    EXPECT_TRUE(stored(all, others.back().account_id).second.contains("e5"));
}
