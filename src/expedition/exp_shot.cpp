#include "expedition/exp_shot.hpp"

#include "engine/engine.hpp"
#include "engine/node.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"

#include <QPointer>

#include <cmath>
#include <cstdio>

namespace tavu {

QString ExpShot::line(const QString& path, int w, int h, double vw, double vh) {
    return QString("shot: %1 (%2, %3) viewport (%4, %5)")
        .arg(path)
        .arg(w)
        .arg(h)
        .arg(vw)
        .arg(vh);
}

QCoro::Task<void> ExpShot::arm(Node* node) {
    QString path;
    double at = DEFAULT_AT;
    for (const QString& a : options::user_args()) {
        if (a.startsWith("--shot=")) path = a.mid(7);
        if (a.startsWith("--at=")) {
            bool ok = false;
            const double v = a.mid(5).toDouble(&ok);
            at = ok && std::isfinite(v) ? std::max(0.0, v) : DEFAULT_AT;
        }
    }
    if (path.isEmpty() || !node || !node->tree()) co_return;
    QPointer<Node> self(node);
    SceneTree* tree = node->tree();
    co_await next_signal(tree->create_timer(at, true), &SceneTreeTimer::timeout);
    Engine* engine = Engine::instance();
    if (!self || !engine) co_return;
    if (engine->window()) co_await next_signal(engine, &Engine::frame_drawn);
    QSize size;
    DebugShot::save(path, &size);
    const QSizeF view = self && self->tree() ? self->tree()->root()->visible_size() : QSizeF();
    std::printf("%s\n", qUtf8Printable(line(path, size.width(), size.height(), view.width(),
                                            view.height())));
    std::fflush(stdout);
    engine->quit(0);
}

}  // namespace tavu
