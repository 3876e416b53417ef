// What one island read costs the development server: a server on its own thread, as the
// process runs it, answering GET /v1/island for one player over 16 kept-alive connections,
// each with one request in flight at a time. items_per_second is reads a second;
// server_us_per_read the server thread's CPU per read. For a ratio to a reference server,
// load both with the same client (wrk -c16) in one run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "devserver/server.hpp"

using namespace tavu;

namespace {

int connect_to(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one whole answer (head and Content-Length body); its status, 0 on failure.
int read_answer(int fd, std::string& buf) {
    buf.clear();
    char chunk[65536];
    size_t need = std::string::npos;
    while (buf.size() < need) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return 0;
        buf.append(chunk, static_cast<size_t>(n));
        if (need == std::string::npos) {
            const size_t end = buf.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const size_t cl = buf.find("Content-Length: ");
            if (cl == std::string::npos || cl > end) return 0;
            need = end + 4 + std::stoul(buf.substr(cl + 16));
        }
    }
    return std::stoi(buf.substr(9, 3));
}

std::string round_trip(uint16_t port, const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) return {};
    send(fd, request.data(), request.size(), 0);
    std::string answer;
    read_answer(fd, answer);
    close(fd);
    return answer;
}

struct ServerThread {
    QThread* thread = nullptr;
    std::atomic<uint16_t> port{0};
    std::atomic<bool> failed{false};
    clockid_t cpu_clock{};

    ServerThread() {
        thread = QThread::create([this] {
            pthread_getcpuclockid(pthread_self(), &cpu_clock);
            devserver::Options o;
            o.port = 0;
            o.data = std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json";
            devserver::Server server(o);
            std::string why;
            if (!server.start(&why)) {
                failed = true;
                return;
            }
            port = server.port();
            QEventLoop loop;
            QObject::connect(QThread::currentThread(), &QThread::finished, &loop,
                             &QEventLoop::quit);
            QTimer stop;
            QObject::connect(&stop, &QTimer::timeout, &loop, [&loop] {
                if (QThread::currentThread()->isInterruptionRequested()) loop.quit();
            });
            stop.start(50);
            loop.exec();
        });
        thread->start();
        while (port == 0 && !failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ServerThread() {
        thread->requestInterruption();
        thread->wait();
        delete thread;
    }
    double cpu_seconds() const {
        timespec ts{};
        clock_gettime(cpu_clock, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

void BM_IslandReads(benchmark::State& state) {
    ServerThread server;
    if (server.failed) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string body = R"({"device_id":"bench-reads-device-0001"})";
    const std::string login = round_trip(
        server.port, "POST /v1/auth/device HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                     "application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
    const size_t at = login.find("\"token\":\"");
    if (at == std::string::npos) {
        state.SkipWithError("no login");
        return;
    }
    const std::string token = login.substr(at + 9, login.find('"', at + 9) - at - 9);
    const std::string get = "GET /v1/island HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            token + "\r\n\r\n";
    constexpr int CONNECTIONS = 16;
    std::vector<int> fds;
    for (int i = 0; i < CONNECTIONS; ++i)
        fds.push_back(connect_to(server.port));
    std::string buf;
    int64_t reads = 0;
    const double cpu0 = server.cpu_seconds();
    for (auto _ : state) {
        // One round: a request on every connection, then every answer.
        for (int fd : fds)
            send(fd, get.data(), get.size(), 0);
        for (int fd : fds) {
            if (read_answer(fd, buf) != 200) {
                state.SkipWithError("a read failed");
                break;
            }
            ++reads;
        }
    }
    const double cpu = server.cpu_seconds() - cpu0;
    for (int fd : fds)
        close(fd);
    state.SetItemsProcessed(reads);
    state.counters["server_us_per_read"] = cpu * 1e6 / double(std::max<int64_t>(1, reads));
    state.counters["answer_bytes"] = double(buf.size());
}
BENCHMARK(BM_IslandReads)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
