// Server answers into the game session's adopt path: the input holds the answers to the login,
// the island fetch and the actions batch, apart by NUL bytes, served by an in-process HTTP
// server to a real session (`Net` and `Game` on a scene tree) that goes online and flushes one
// pending operation. The session must end online or offline, never fall over or hang.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <memory>

#include "devserver/http.hpp"
#include "engine/scene_tree.hpp"
#include "fuzz_support.hpp"
#include "qt_support.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"

using namespace tavu;

namespace {

devserver::HttpServer* http = nullptr;
QTemporaryDir* home = nullptr;
std::vector<std::string> answers;
int batches = 0;  // actions requests seen, answered or not

devserver::Response answer(const devserver::Request& req) {
    size_t part = 3;
    if (req.path == "/v1/auth/device") part = 0;
    if (req.path == "/v1/island" && req.method == "GET") part = 1;
    if (req.path == "/v1/island/actions") {
        part = 2;
        ++batches;
    }
    if (part >= answers.size()) return devserver::Response::error(404, "not_found");
    devserver::Response r;
    r.body = answers[part];
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    home = new QTemporaryDir();
    qputenv("TAVU_USER_DIR", home->path().toUtf8());
    qputenv("TAVU_RES_DIR", TAVU_SOURCE_DIR);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    http = new devserver::HttpServer(
        answer, [](const devserver::Request&) { return false; }, [](QTcpSocket*) {},
        [](const devserver::Request&, const devserver::Response&) {});
    fuzz::check(http->listen(QHostAddress(QHostAddress::LocalHost), 0), "no port");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    answers.clear();
    answers.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            answers.emplace_back();
        } else {
            answers.back().push_back(static_cast<char>(data[i]));
        }
    }
    batches = 0;

    QDir(home->path()).removeRecursively();
    QDir().mkpath(home->path());
    QFile pending(home->path() + "/" + Game::PENDING_PATH);
    fuzz::check(pending.open(QIODevice::WriteOnly), "cannot write the pending operations");
    pending.write(R"([{"op_id": "00000000000000000000beef", "action": {"t": "storm_prepare"}}])");
    pending.close();

    options::override_for_tests(
        {QString("--server=http://127.0.0.1:%1").arg(http->port()), "--no-update-check"});
    {
        auto tree = std::make_unique<SceneTree>();
        tree->add_service("Locale", new Locale());
        tree->add_service("Net", new Net());
        auto* game = new Game();
        tree->add_service("Game", game);
        bool settled = false;
        QObject::connect(game, &Game::mode_changed, [&](bool online) { settled = !online; });
        const bool done = fuzz::wait_until(
            [&] {
                tree->frame(0.5);
                // Online, the pending operation goes out: done once its answer is in.
                return settled || (game->online && batches > 0 && !game->_inflight);
            },
            8000);
        fuzz::check(done, "the session neither went online nor fell back");
        // A few more frames: the answer to the batch is adopted and the island ticks on.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            tree->frame(1.0);
        }
        if (game->island && fuzz::inside_save_range(*game->island)) {
            std::optional<IslandState> back =
                IslandState::from_json_text(game->island->to_json_text(), game->defs.get());
            fuzz::check(back && *back == *game->island, "the adopted island does not read back");
        }
    }
    options::clear_override();
    QCoreApplication::processEvents();
    return 0;
}
