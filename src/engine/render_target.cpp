#include "render_target.hpp"

#include "canvas_item.hpp"
#include "engine.hpp"
#include "scene_tree.hpp"

#include <functional>

namespace tavu {

RenderTarget::RenderTarget(const QSize& size, const QString& name) : Node(name), _size(size) {}

void RenderTarget::_enter_tree() {
    if (_finished || _prepared) return;
    _prepared = connect(tree(), &SceneTree::frame_prepared, this, &RenderTarget::_render);
}

void RenderTarget::_exit_tree() {
    if (_prepared) disconnect(_prepared);
    _prepared = {};
    if (_finished) return;
    // Not from inside the removal: the parent may be in the middle of being freed, and
    // whoever waits must not be woken there. A target freed before the call is simply gone.
    QPointer<RenderTarget> self(this);
    tree()->call_deferred([self] {
        if (self && !self->is_inside_tree() && !self->_finished) self->_finish();
    });
}

void RenderTarget::_render() {
    if (_prepared) disconnect(_prepared);
    _prepared = {};
    Engine* engine = Engine::instance();
    if (engine && Engine::can_render()) {
        // Text is rasterised at the window's scale; a small window must not blur the picture,
        // which is shown at one unit to a pixel.
        const double os = Engine::text_oversample();
        if (os < 1.0) {
            Engine::set_text_oversample(1.0);
            std::function<void(Node*)> redraw = [&](Node* n) {
                if (auto* c = qobject_cast<CanvasItem*>(n)) c->queue_redraw();
                for (Node* k : n->children())
                    redraw(k);
            };
            redraw(this);
        }
        _image = engine->render_to_image(this, _size, clear_color);
        if (os < 1.0) Engine::set_text_oversample(os);
    }
    _finish();
}

void RenderTarget::_finish() {
    _finished = true;
    emit finished();
}

}  // namespace tavu
