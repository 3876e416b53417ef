// What a hostile peer's floods do to the development server: its memory, its sockets and the
// answer time of a health probe that a player (with a token) sends every 20 ms meanwhile. One
// run per flood, each on a fresh server:
//   pipelined   40,000 GET /v1/island pushed down one connection whose answers are never read
//   telemetry   400 valid telemetry posts of 1 MB, then 400 of 60 KB, from one account
//   websockets  5,000 welcomed WebSockets of one account, opened as fast as they go
//   slow        1,000 connections from this machine that send half a request and wait
// A plain program outside the test run: bench_devserver_floods [path of a tavu-devserver], so
// that the same floods can be run against another build of the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "support/devserver_harness.hpp"

using namespace tavu;
using tavu::devtest::DevServer;
using tavu::devtest::HttpReply;
using tavu::devtest::Login;
using Clock = std::chrono::steady_clock;

namespace {

std::string server_path;

int64_t rss_kb(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int64_t kb = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

int open_files(int64_t pid) {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

int connect_to(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Reads until the blank line that ends an answer's head, or the time is up.
std::string read_head(int fd, int timeout_ms) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.find("\r\n\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Health probes with a player's token, and the server's memory, sampled while a flood runs.
class Watch {
  public:
    Watch(const DevServer& server, std::string token) : server_(server), token_(std::move(token)) {
        base_kb_ = rss_kb(server.pid());
        probe_ = std::thread([this] {
            while (!stop_) {
                const auto t = Clock::now();
                const HttpReply r = server_.get("/health", token_, 10000);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                {
                    std::lock_guard lock(mutex_);
                    times_.push_back(ms);
                    if (r.status != 200) ++refused_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        memory_ = std::thread([this] {
            while (!stop_) {
                peak_kb_ = std::max<int64_t>(peak_kb_, rss_kb(server_.pid()));
                peak_files_ = std::max(peak_files_.load(), open_files(server_.pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    void report(const char* flood, const std::string& extra) {
        stop_ = true;
        probe_.join();
        memory_.join();
        std::vector<double> t = times_;
        std::sort(t.begin(), t.end());
        auto at = [&](double q) {
            return t.empty() ? 0.0 : t[static_cast<size_t>(q * static_cast<double>(t.size() - 1))];
        };
        std::printf(
            "%-11s memory %6.1f MB before, %7.1f MB at most (+%.1f); open files at most %d; "
            "health probe: %zu answers, median %.1f ms, 95th %.1f ms, slowest %.1f ms, %d not "
            "200; %s\n",
            flood, static_cast<double>(base_kb_) / 1024, static_cast<double>(peak_kb_) / 1024,
            static_cast<double>(peak_kb_ - base_kb_) / 1024, peak_files_.load(), t.size(),
            at(0.5), at(0.95), t.empty() ? 0.0 : t.back(), refused_, extra.c_str());
        std::fflush(stdout);
    }

  private:
    const DevServer& server_;
    std::string token_;
    std::atomic<bool> stop_{false};
    std::thread probe_, memory_;
    std::mutex mutex_;
    std::vector<double> times_;
    int refused_ = 0;
    int64_t base_kb_ = 0;
    std::atomic<int64_t> peak_kb_{0};
    std::atomic<int> peak_files_{0};
};

std::string device(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%08x%024x", 0xf100d000u + static_cast<unsigned>(n), 1u);
    return buf;
}

std::unique_ptr<DevServer> start() {
    DevServer::Config c;
    c.executable = server_path;
    auto server = std::make_unique<DevServer>(c);
    if (!server->ok()) std::fprintf(stderr, "cannot start %s\n", server_path.c_str());
    return server->ok() ? std::move(server) : nullptr;
}

void pipelined() {
    auto server = start();
    if (!server) return;
    const Login probe = server->login(device(1));
    const Login flooder = server->login(device(2));
    Watch watch(*server, probe.token);
    const int fd = connect_to(server->port());
    const std::string one = "GET /v1/island HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            flooder.token + "\r\n\r\n";
    int sent = 0;
    std::string rest;
    while (sent < 40000) {
        if (rest.empty()) rest = one;
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) break;  // the server stopped taking them
            continue;
        }
        rest.erase(0, static_cast<size_t>(n));
        if (rest.empty()) ++sent;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const size_t handled = server->request_log("/v1/island").size();
    watch.report("pipelined", std::to_string(sent) + " sent, " + std::to_string(handled) +
                                  " answered before any was read (the log keeps 5000 at most)");
    ::close(fd);
}

void telemetry() {
    auto server = start();
    if (!server) return;
    const Login probe = server->login(device(1));
    const Login flooder = server->login(device(3));
    Watch watch(*server, probe.token);
    auto body = [](size_t pad, int events) {
        Json list = Json::array();
        for (int i = 0; i < events; ++i)
            list.push_back(Json{{"name", "flood"}, {"props", {{"pad", std::string(pad, 'p')}}}});
        return Json{{"events", list}};
    };
    const Json big = body(5200, 200);    // about 1 MB
    const Json small = body(1000, 60);   // about 60 KB
    int stored_big = 0;
    int stored_small = 0;
    for (int i = 0; i < 400; ++i)
        stored_big += server->post("/v1/telemetry", big, flooder.token, 20000).status == 200;
    for (int i = 0; i < 400; ++i)
        stored_small += server->post("/v1/telemetry", small, flooder.token, 20000).status == 200;
    size_t kept = 0;
    for (const Json& e : server->telemetry())
        kept += e.value("name", "").size() + dump_json(e["props"]).size();
    watch.report("telemetry", std::to_string(stored_big) + " of 400 1 MB posts and " +
                                  std::to_string(stored_small) +
                                  " of 400 60 KB posts taken; " + std::to_string(kept / 1024) +
                                  " KB kept");
}

void websockets() {
    auto server = start();
    if (!server) return;
    const Login probe = server->login(device(1));
    const Login flooder = server->login(device(4));
    Watch watch(*server, probe.token);
    const std::string text =
        dump_json(Json{{"t", "hello"}, {"d", {{"protocol", 1}, {"token", flooder.token}}}});
    std::string frame{'\x81', static_cast<char>(0x80 | text.size())};
    frame += std::string(4, '\0') + text;
    std::vector<int> sockets;
    int upgraded = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < 5000; ++i) {
        const int fd = connect_to(server->port());
        if (fd < 0) continue;
        send_all(fd,
                 "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                 "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
        if (read_head(fd, 2000).find(" 101 ") != std::string::npos) {
            ++upgraded;
            send_all(fd, frame);
        }
        sockets.push_back(fd);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    int mine = 0;
    for (const Json& s : server->control("GET", "/control/ws").value("sessions", Json::array()))
        mine += s.value("account_id", int64_t{0}) == flooder.account_id;
    watch.report("websockets", std::to_string(upgraded) + " of 5000 upgraded in " +
                                   std::to_string(static_cast<int>(seconds)) + " s; " +
                                   std::to_string(mine) +
                                   " welcomed sockets of the account open 5 s later");
    for (int fd : sockets)
        ::close(fd);
}

void slow() {
    auto server = start();
    if (!server) return;
    const Login probe = server->login(device(1));
    Watch watch(*server, probe.token);
    std::vector<int> sockets;
    for (int i = 0; i < 1000; ++i) {
        const int fd = connect_to(server->port());
        if (fd < 0) continue;
        send_all(fd, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        sockets.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const HttpReply anonymous = server->get("/health", {}, 5000);
    watch.report("slow", "a probe without a token meanwhile: " +
                             std::to_string(anonymous.status));
    for (int fd : sockets)
        ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server_path = argc > 1 ? argv[1] : DevServer::executable();
    pipelined();
    telemetry();
    websockets();
    slow();
    return 0;
}
