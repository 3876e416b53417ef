#include "expedition/exp_shot.hpp"

#include <QImage>

#include <cstdio>

#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/options.hpp"

namespace tavu {

ExpShot::ExpShot(const QString& path, double at) : Node("ExpShot"), _path(path), _at(at) {}

void ExpShot::arm(Node* node) {
    QString path;
    double at = DEFAULT_AT;
    for (const QString& a : options::user_args()) {
        if (a.startsWith("--shot=")) path = a.mid(7);
        if (a.startsWith("--at=")) {
            bool ok = false;
            const double v = a.mid(5).toDouble(&ok);
            if (ok && v >= 0) at = v;
        }
    }
    if (path.isEmpty() || !node || !node->tree()) return;
    node->tree()->root()->add_child(new ExpShot(path, at));
}

void ExpShot::_enter_tree() {
    if (_started) return;
    _started = true;
    SceneTreeTimer* timer = tree()->create_timer(_at, true);
    connect(timer, &SceneTreeTimer::timeout, this, [this] {
        Engine* engine = Engine::instance();
        if (!engine || !engine->window()) {
            _shoot();
            return;
        }
        connect(engine, &Engine::frame_drawn, this, &ExpShot::_shoot, Qt::SingleShotConnection);
    });
}

void ExpShot::_shoot() {
    Engine* engine = Engine::instance();
    const QImage img = engine ? engine->capture_window() : QImage();
    if (!img.isNull()) img.save(_path, "PNG");
    const QSizeF view = tree() ? tree()->root()->visible_size() : QSizeF();
    std::printf("shot: %s (%d, %d) viewport (%d, %d)\n", qUtf8Printable(_path), img.width(),
                img.height(), static_cast<int>(view.width()), static_cast<int>(view.height()));
    std::fflush(stdout);
    if (engine) engine->quit(0);
}

}  // namespace tavu
