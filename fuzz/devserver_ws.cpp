// WebSocket frames into the development server, over a real connection to an in-process
// server: one frame a line, after a valid hello unless the input starts with '!'. The server
// must answer a last frame of ours, or close, and never fall over.

#include <QCoreApplication>
#include <QWebSocket>

#include <memory>

#include "devserver/server.hpp"
#include "devserver/store.hpp"
#include "fuzz_support.hpp"
#include "qt_support.hpp"

using namespace tavu;

namespace {

// Made once and kept for the whole run, so what the server stores carries over from one input to
// the next.
devserver::Server* server = nullptr;
std::string token;

// Sent after the input's frames; an incoming text that contains its type name counts as the
// answer.
constexpr char END[] = R"({"t": "fuzz.end", "d": {}})";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    devserver::Options o;
    // Port 0 lets the system pick a free port; each connection asks `port()` for the real one.
    o.port = 0;
    o.data = std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json";
    server = new devserver::Server(o);
    std::string why;
    fuzz::check(server->start(&why), "the server does not start");
    const int64_t now = server->now();
    std::optional<devserver::Account> a =
        server->store().create_account(devserver::sha256_hex("tavu-device:fuzz"), "Fuzz", now);
    fuzz::check(a.has_value(), "no account");
    token = "f00d";
    // The store gets only the token's hash, while the hello sends the plain text, so both must
    // come from `token`.
    fuzz::check(server->store().add_token(devserver::sha256_hex(token), a->id, now, 5, 0),
                "no token");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The size is tested first, so an empty input is never read. The mark itself is not sent:
    // "!abc" gives the single frame "abc" and no hello.
    const bool raw = size > 0 && data[0] == '!';
    std::vector<std::string> frames = fuzz::lines(data + (raw ? 1 : 0), size - (raw ? 1 : 0), 64);

    QWebSocket client;
    client.setMaxAllowedIncomingMessageSize(1 << 22);
    bool ended = false;
    bool closed = false;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) {
        if (text.contains("fuzz.end")) ended = true;
    });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { closed = true; });
    client.open(QUrl(QString("ws://127.0.0.1:%1/ws").arg(server->port())));
    // Opening is asynchronous. A close ends the wait early but still counts as a failure, as does
    // a timeout of three seconds.
    if (!fuzz::wait_until(
            [&] { return client.state() == QAbstractSocket::ConnectedState || closed; }, 3000) ||
        closed) {
        fuzz::check(false, "the server took no connection");
    }
    // Goes out before the input's frames, so that they arrive on a session that has already said
    // hello.
    if (!raw) {
        client.sendTextMessage(QString::fromStdString(
            R"({"t": "hello", "d": {"protocol": 1, "token": ")" + token + "\"}}"));
    }
    for (const std::string& f : frames)
        client.sendTextMessage(QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size())));
    client.sendTextMessage(END);
    // An answer and a close are both fine; only five seconds of silence fail.
    fuzz::check(fuzz::wait_until([&] { return ended || closed; }, 5000),
                "the server neither answered nor closed");
    // Drops the connection while the flags its handlers capture are still in scope, then gives
    // pending events a turn before the next input.
    client.abort();
    QCoreApplication::processEvents();
    return 0;
}
