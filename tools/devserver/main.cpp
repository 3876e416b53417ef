// tavu-devserver: the local development game server on the loopback address.
//
//   --port=N        port to listen on, 7070 by default; 0 picks a free one
//   --db=PATH       SQLite file; in memory by default
//   --data=PATH     game data file; the repository's data/gamedata.json by default
//   --manifest=PATH JSON file served as /indir/surumler.json
//   --control       serves the test-control API under /control/ (control_api.hpp)
//   --exp-seconds=N length of an expedition island in seconds, 240 by default
//   --exp-size=N    side of an expedition island in cells (8 to 64), 16 by default
//   --match-ms=A,B  matchmaking: a match forms after A ms of waiting, a lone player starts
//                   alone after B ms; 2000,8000 by default
//   --portal-secret=S  portal-derived device ids log in only with the portal's signature
//                   of their player under S (portal.hpp)
//   --request-timeout=S, --idle-timeout=S, --peer-connections=N
//                   a request must arrive within S seconds (10), a kept-alive connection may
//                   idle for S seconds (60), this machine may hold N connections that no
//                   account's request has named yet (128)
//   --account-connections=N  connections one account may hold, WebSockets included (16)
//   --ws-idle-timeout=S  a welcomed WebSocket that sends nothing for S seconds is closed (75)
//   --seed-friend   seeds a neighbour, "Marlo", with an island (a finished market stall with
//                   a listing, crops to water and a damaged farm plot, kept so for visitors as
//                   long as the server runs) and a guestbook entry; at an account's first
//                   login Marlo befriends the player, with an active help deal (the player
//                   works Marlo's nodes and keeps 50 %) and a signature in the player's
//                   guestbook
//   --help          prints the options
//
// Prints one line, "listening on 127.0.0.1:PORT", once it accepts connections. Device ids and
// tokens are credentials: nothing the server prints carries one.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QCoreApplication>

#include "devserver/control_api.hpp"
#include "devserver/server.hpp"

namespace {

// Qt's own messages can quote request lines or addresses; none of them is printed.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) {
        std::fputs("devserver: fatal Qt error\n", stderr);
        std::abort();
    }
}

bool parse_number(std::string_view v, unsigned& out) {
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && ptr == v.data() + v.size();
}

constexpr const char* USAGE =
    "usage: tavu-devserver [--port=N] [--db=PATH] [--data=PATH] [--manifest=PATH] "
    "[--control] [--portal-secret=S] [--exp-seconds=N] [--exp-size=N] [--match-ms=A,B] "
    "[--request-timeout=S] [--idle-timeout=S] [--peer-connections=N] "
    "[--account-connections=N] [--ws-idle-timeout=S] [--seed-friend] [--help]\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int help() {
    std::fputs(USAGE, stdout);
    std::fputs(
        "  --port=N           port on 127.0.0.1, 7070 by default; 0 picks a free one\n"
        "  --db=PATH          SQLite file; in memory by default\n"
        "  --data=PATH        game data file; the repository's data/gamedata.json by default\n"
        "  --manifest=PATH    JSON file served as /indir/surumler.json\n"
        "  --control          serves the test-control API under /control/\n"
        "  --portal-secret=S  portal-derived device ids need the portal's signature under S\n"
        "  --exp-seconds=N    length of an expedition island in seconds (240)\n"
        "  --exp-size=N       side of an expedition island in cells, 8 to 64 (16)\n"
        "  --match-ms=A,B     a match forms after A ms, a lone player starts after B ms\n"
        "  --request-timeout=S, --idle-timeout=S, --peer-connections=N\n"
        "                     connection limits (10 s, 60 s, 128 of this machine before an\n"
        "                     account's request names them)\n"
        "  --account-connections=N  connections of one account, WebSockets included (16)\n"
        "  --ws-idle-timeout=S  a welcomed WebSocket silent for S seconds is closed (75)\n"
        "  --seed-friend      seeds a neighbour, Marlo, with a market stall and a listing,\n"
        "                     crops to water and a plot to repair whenever he is visited, and\n"
        "                     a guestbook entry; at an account's first login Marlo befriends\n"
        "                     the player, with an active help deal (50 %) and a signature in\n"
        "                     the player's guestbook\n",
        stdout);
    return 0;
}

// A whole number from `low` to `high`, the whole text of `v`.
bool number(std::string_view v, unsigned low, unsigned high, unsigned& out) {
    return parse_number(v, out) && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    tavu::devserver::Options options;
    options.data = std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        unsigned n = 0;
        if (arg.starts_with("--port=")) {
            if (!number(arg.substr(7), 0, 65535, n)) return usage();
            options.port = static_cast<uint16_t>(n);
        } else if (arg.starts_with("--request-timeout=")) {
            if (!number(arg.substr(18), 1, 3600, n)) return usage();
            options.limits.request_ms = static_cast<int>(n) * 1000;
        } else if (arg.starts_with("--idle-timeout=")) {
            if (!number(arg.substr(15), 1, 3600, n)) return usage();
            options.limits.idle_ms = static_cast<int>(n) * 1000;
        } else if (arg.starts_with("--peer-connections=")) {
            if (!number(arg.substr(19), 1, 100000, n)) return usage();
            options.limits.per_peer = static_cast<int>(n);
        } else if (arg.starts_with("--account-connections=")) {
            if (!number(arg.substr(22), 1, 100000, n)) return usage();
            options.limits.per_account = static_cast<int>(n);
        } else if (arg.starts_with("--ws-idle-timeout=")) {
            if (!number(arg.substr(18), 1, 3600, n)) return usage();
            options.ws_idle_ms = static_cast<int>(n) * 1000;
        } else if (arg.starts_with("--db=") && arg.size() > 5) {
            options.db = std::string(arg.substr(5));
        } else if (arg.starts_with("--data=") && arg.size() > 7) {
            options.data = std::string(arg.substr(7));
        } else if (arg.starts_with("--manifest=") && arg.size() > 11) {
            options.manifest = std::string(arg.substr(11));
        } else if (arg == "--control") {
            options.control = true;
        } else if (arg == "--seed-friend") {
            options.seed_friend = true;
        } else if (arg == "--help") {
            return help();
        } else if (arg.starts_with("--exp-seconds=")) {
            if (!parse_number(arg.substr(14), n) || n == 0) return usage();
            options.lobby.run_seconds = n;
        } else if (arg.starts_with("--exp-size=")) {
            if (!parse_number(arg.substr(11), n) || n < 8 || n > 64) return usage();
            options.lobby.map_size = static_cast<int>(n);
        } else if (arg.starts_with("--match-ms=")) {
            const std::string_view v = arg.substr(11);
            const size_t comma = v.find(',');
            unsigned wait = 0;
            unsigned solo = 0;
            if (comma == std::string_view::npos || !parse_number(v.substr(0, comma), wait) ||
                !parse_number(v.substr(comma + 1), solo)) {
                return usage();
            }
            options.lobby.match_wait_ms = wait;
            options.lobby.solo_after_ms = solo;
        } else if (arg.starts_with("--portal-secret=") && arg.size() > 16) {
            options.portal_secret = std::string(arg.substr(16));
        } else {
            return usage();
        }
    }

    qInstallMessageHandler(quiet_qt);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tavu-devserver");

    tavu::devserver::Server server(options);
    std::string why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "devserver: %s\n", why.c_str());
        return 1;
    }
    const std::string line =
        std::string(tavu::devserver::control::LISTENING_PREFIX) + std::to_string(server.port());
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
