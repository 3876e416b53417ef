#include "ui/kit/debug_shot.hpp"

#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <cstdio>

#include "engine/engine.hpp"
#include "engine/printable.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/options.hpp"

namespace tavu {

namespace {

bool& armed() {
    static bool a = false;
    return a;
}

}  // namespace

DebugShot::DebugShot(const QString& path, double delay)
    : Node("DebugShot"), _path(path), _delay(delay) {
    set_process_mode(ProcessMode::Always);
}

void DebugShot::install(Node* host) {
    if (armed()) return;
    QString path;
    double delay = DEFAULT_DELAY;
    for (const QString& a : options::user_args()) {
        if (a.startsWith("--shot=")) {
            path = a.mid(7);
        } else if (a.startsWith("--shot-delay=")) {
            bool ok = false;
            const double d = a.mid(13).toDouble(&ok);
            delay = ok && std::isfinite(d) ? std::max(0.0, d) : 0.0;
        }
    }
    SceneTree* tree = host && host->tree() ? host->tree() : SceneTree::main();
    if (path.isEmpty() || !tree) return;
    Viewport* root = tree->root();
    if (root->find_child("DebugShot", false)) return;
    armed() = true;
    auto* shot = new DebugShot(path, delay);
    tree->call_deferred([root, shot] { root->add_child(shot); });
}

void DebugShot::reset() {
    armed() = false;
}

int DebugShot::save(const QString& path, QSize* size) {
    if (size) *size = QSize(0, 0);
    Engine* engine = Engine::instance();
    const QImage img = engine ? engine->capture_window() : QImage();
    if (size && !img.isNull()) *size = img.size();
    if (!path.endsWith(".png", Qt::CaseInsensitive)) return code(Error::CantWrite);
    if (img.isNull()) return code(Error::Failed);
    return img.save(path, "PNG") ? code(Error::Ok) : code(Error::CantWrite);
}

void DebugShot::_enter_tree() {
    if (_started) return;
    _started = true;
    SceneTreeTimer* timer = tree()->create_timer(_delay, true);
    connect(timer, &SceneTreeTimer::timeout, this, [this] {
        Engine* engine = Engine::instance();
        if (!engine || !engine->window()) {
            _shoot();  // nothing is drawn without a window: fail at once rather than hang
            return;
        }
        // The picture is the next frame the window finishes drawing.
        connect(engine, &Engine::frame_drawn, this, &DebugShot::_shoot, Qt::SingleShotConnection);
    });
}

void DebugShot::_shoot() {
    QSize size;
    int result = save(_path, &size);
    // A save that claims success for a file that isn't there fails all the same.
    if (result == 0 && !(QFileInfo(_path).isFile() && QFileInfo(_path).size() > 0))
        result = code(Error::CantWrite);
    if (result == 0) {
        std::printf("shot saved: %s (%d) (%d, %d)\n", qUtf8Printable(_path), result,
                    size.width(), size.height());
        std::fflush(stdout);
    } else {
        // Nothing that reads the output may take this for a picture.
        std::fprintf(stderr, "shot failed: %s could not be written (%d)\n",
                     printable(_path).constData(), result);
        std::fflush(stderr);
    }
    // A failed save must not pass for success in scripts.
    const int status = result == 0 ? 0 : 1;
    emit finished(status);
    if (Engine* engine = Engine::instance()) engine->quit(status);
}

}  // namespace tavu
