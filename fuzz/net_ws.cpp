// WebSocket frames into `Net`'s channel, sent by an in-process server over a real connection:
// one frame a line. `Net` must pass on what it can read, drop the rest, and deliver a last
// frame of ours.

#include <QGuiApplication>
#include <QWebSocket>
#include <QWebSocketServer>

#include "fuzz_support.hpp"
#include "qt_support.hpp"
#include "services/net.hpp"

using namespace tavu;

namespace {

QWebSocketServer* peer = nullptr;
// The server's end of the newest connection, through which the input is sent; null until `Net` has
// connected for this input.
QWebSocket* current = nullptr;
Net* net = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Must be set before the application is made, which picks its platform plugin then;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    peer = new QWebSocketServer("fuzz", QWebSocketServer::NonSecureMode);
    fuzz::check(peer->listen(QHostAddress::LocalHost, 0), "no port");
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left. The newest replaces the one before.
    QObject::connect(peer, &QWebSocketServer::newConnection, [] {
        while (QWebSocket* s = peer->nextPendingConnection()) {
            if (current) current->deleteLater();
            current = s;
        }
    });
    net = new Net();
    net->base_url = QString("http://127.0.0.1:%1").arg(peer->serverPort());
    net->token = "f00d";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> frames = fuzz::lines(data, size, 64);
    if (current) current->deleteLater();
    // Cleared before `ws_open`, or the wait below could take the last input's connection for the
    // new one.
    current = nullptr;
    bool ended = false;
    net->ws_open();
    // Nothing else steps `Net` here, so each wait does it. The result is always false, which
    // leaves the decision to the condition after the `||`.
    const auto pump = [&] {
        net->_process(0.0);
        return false;
    };
    // Both ends must be up: the server's socket to send through, and `Net`'s own view of the
    // channel.
    fuzz::check(fuzz::wait_until([&] { return pump() || (current && net->ws_is_open()); }, 3000),
                "no connection");
    // The handler captures `ended`, a local, while `net` outlives this call; hence the disconnect
    // at the end.
    const QMetaObject::Connection got =
        QObject::connect(net, &Net::ws_message, [&](const QString& t, const Json& d) {
            fuzz::check(d.is_object(), "a frame's payload is not an object");
            if (t == "fuzz.end") ended = true;
        });
    for (const std::string& f : frames)
        current->sendTextMessage(QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size())));
    // Sent last on an ordered connection, so once it comes through, the frames before it have been
    // received too.
    current->sendTextMessage(R"({"t": "fuzz.end", "d": {}})");
    fuzz::check(fuzz::wait_until([&] { return pump() || ended || !net->ws_is_open(); }, 5000),
                "the last frame never came through");
    QObject::disconnect(got);
    return 0;
}
