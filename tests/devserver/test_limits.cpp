// The development server under hostile load: what it keeps of requests, how long a peer may
// hold a connection and how many, which control requests it refuses, and how many tokens and
// logins it gives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

namespace {

constexpr int64_t T0 = 1'800'000'000;
constexpr int64_t DAY = 86400;

std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0x1ea50000u + static_cast<unsigned>(n), 9u);
    return buf;
}

// A plain socket to the server, held open as long as the test wants.
class Peer {
  public:
    explicit Peer(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) const {
        (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What arrives within the time; `closed` once the server has closed its side.
    std::string read(int timeout_ms, bool* closed = nullptr) const {
        std::string got;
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
            if (n <= 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int fd_;
    bool connected_ = false;
};

DevServer::Config config(bool control, std::vector<std::string> args = {}) {
    DevServer::Config c;
    c.control = control;
    c.args = std::move(args);
    return c;
}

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
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=1");
    DevServer server(config(false));
    if (asan.isNull()) {
        qunsetenv("ASAN_OPTIONS");
    } else {
        qputenv("ASAN_OPTIONS", asan);
    }
    ASSERT_TRUE(server.ok());
    const int64_t start = rss_mb(server.pid());
    const std::string body(1'000'000, 'x');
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
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(server.raw(post_raw(server, "/v1/island/actions", body)).status, 401);
    const Json log = server.request_log();
    ASSERT_FALSE(log.empty());
    size_t total = 0;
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
    DevServer server(config(true, {"--request-timeout=1", "--idle-timeout=2"}));
    ASSERT_TRUE(server.ok());
    Peer silent(server.port());
    Peer half(server.port());
    half.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    Peer slow_body(server.port());
    slow_body.send(
        "POST /v1/auth/device HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50\r\n\r\n{");
    Peer kept(server.port());
    kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(kept.read(500).find("200 OK"), std::string::npos);

    bool closed = false;
    for (const Peer* p : {&silent, &half, &slow_body}) {
        p->read(1800, &closed);
        EXPECT_TRUE(closed);
    }
    // Past the request timeout, within the idle one: still open, and it serves.
    kept.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(kept.read(500, &closed).find("200 OK"), std::string::npos);
    EXPECT_FALSE(closed);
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
    held.front()->read(200);  // the server has taken them all in
    Peer extra(server.port());
    bool closed = false;
    const std::string answer = extra.read(2000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_TRUE(closed);
    held.pop_back();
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
        EXPECT_FALSE(r.headers.contains("access-control-allow-origin")) << c.name;
    }
    // Nothing was wiped: the account and its token still stand.
    EXPECT_EQ(server.get("/v1/island", a.token).status, 200);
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
    for (int i = 0; i < 7; ++i) {
        logins.push_back(server.login(device(2)));
        ASSERT_TRUE(logins.back().ok);
    }
    for (size_t i = 0; i < logins.size(); ++i)
        EXPECT_EQ(server.get("/v1/island", logins[i].token).status, i < 2 ? 401 : 200) << i;

    ASSERT_TRUE(server.set_clock(T0 + 30 * DAY));
    EXPECT_EQ(server.get("/v1/island", logins.back().token).status, 200);
    ASSERT_TRUE(server.set_clock(T0 + 30 * DAY + 1));
    EXPECT_EQ(server.get("/v1/island", logins.back().token).status, 401);
    Login fresh = server.login(device(2));
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.account_id, logins.front().account_id);
    EXPECT_EQ(server.get("/v1/island", fresh.token).status, 200);
}

TEST(DevServerLimits, LoginsPerPeerAreRateLimited) {
    DevServer server;
    ASSERT_TRUE(server.ok());
    int ok = 0;
    int limited = 0;
    for (int i = 0; i < 140; ++i) {
        HttpReply r = server.post("/v1/auth/device", Json{{"device_id", device(100 + i)}});
        if (r.status == 200) ++ok;
        if (r.status == 429) {
            ++limited;
            EXPECT_EQ(r.err(), "too_many_requests");
            EXPECT_EQ(r.headers["retry-after"], "60");
        }
    }
    EXPECT_GE(ok, 120);
    EXPECT_LT(ok, 135);
    EXPECT_EQ(ok + limited, 140);
    // Other calls go on, and a reset lifts the limit for the next test.
    EXPECT_EQ(server.get("/health").status, 200);
    ASSERT_TRUE(server.reset());
    EXPECT_TRUE(server.login(device(1)).ok);
}
