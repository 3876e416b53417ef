/*
 * Waits out the requested delay, saves one picture and ends the program with the outcome as its
 * exit status. arm() drives it: request() reads the options, a timer and a drawn frame are
 * awaited, and save_and_say() gives quit() its 0 or 1. The node passed in must already be in a
 * tree, or nothing happens.
 */
#include "expedition/exp_shot.hpp"

#include "engine/engine.hpp"
#include "engine/node.hpp"
#include "engine/printable.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"

#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <cstdio>

namespace tavu {

ExpShot::Request ExpShot::request(const QStringList& args) {
    Request r;
    for (const QString& a : args) {
        if (a.startsWith("--shot=")) r.path = a.mid(7);
        if (a.startsWith("--at=")) {
            bool ok = false;
            const double v = a.mid(5).toDouble(&ok);
            // "--at=-2" becomes 0, while "--at=abc" and "--at=inf" fall back to 3.
            r.at = ok && std::isfinite(v) ? std::max(0.0, v) : DEFAULT_AT;
        }
    }
    return r;
}

QString ExpShot::line(const QString& path, int w, int h, double vw, double vh) {
    return QString("shot: %1 (%2, %3) viewport (%4, %5)")
        .arg(QString::fromUtf8(printable(path)))
        .arg(w)
        .arg(h)
        .arg(vw)
        .arg(vh);
}

int ExpShot::save_and_say(const QString& path, double vw, double vh) {
    QSize size;
    int result = DebugShot::save(path, &size);
    // A save that claims success for a file that isn't there fails all the same.
    if (result == 0 && !(QFileInfo(path).isFile() && QFileInfo(path).size() > 0)) result = 1;
    if (result != 0) {
        std::fprintf(stderr, "shot failed: %s could not be written (%d)\n",
                     printable(path).constData(), result);
        std::fflush(stderr);
        return 1;
    }
    std::printf("%s\n", qUtf8Printable(line(path, size.width(), size.height(), vw, vh)));
    std::fflush(stdout);
    return 0;
}

QCoro::Task<void> ExpShot::arm(Node* node) {
    const Request req = request(options::user_args());
    if (req.path.isEmpty() || !node || !node->tree()) co_return;
    QPointer<Node> self(node);
    SceneTree* tree = node->tree();
    co_await next_signal(tree->create_timer(req.at, true), &SceneTreeTimer::timeout);
    Engine* engine = Engine::instance();
    // The node may have been freed during the delay; then no picture is taken and the program runs
    // on.
    if (!self || !engine) co_return;
    if (engine->window()) co_await next_signal(engine, &Engine::frame_drawn);
    // Tested again after the second wait. If the node has gone by now the picture is still saved,
    // with its viewport printed from an empty size.
    const QSizeF view = self && self->tree() ? self->tree()->root()->visible_size() : QSizeF();
    engine->quit(save_and_say(req.path, view.width(), view.height()));
}

}  // namespace tavu
