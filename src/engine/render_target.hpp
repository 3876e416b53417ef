#pragma once
// A subtree drawn into a picture instead of onto the screen: its controls are laid out in the
// target's own rectangle by the frame, one unit to a pixel, and rendered off-screen once, when
// the first frame after it entered the tree is prepared. The window never shows them and they take
// no pointer. Whoever attaches a target waits for `finished` and then reads `image()`, which stays
// null when no picture could be made (no OpenGL, or the target left the tree first).

#include <QImage>
#include <QMetaObject>
#include <QSize>

#include "engine/node.hpp"
#include "engine/types.hpp"

namespace tavu {

class RenderTarget : public Node {
    Q_OBJECT
  public:
    explicit RenderTarget(const QSize& size, const QString& name = "RenderTarget");

    QSize size() const { return _size; }
    QRectF rect() const { return {QPointF(0, 0), QSizeF(_size)}; }
    // What the picture shows where nothing was drawn; opaque by default.
    Color clear_color = Color::white();

    QImage image() const { return _image; }
    bool is_finished() const { return _finished; }

  signals:
    // A picture was made, or none can be made any more.
    void finished();

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

  private:
    void _render();
    void _finish();

    QSize _size;
    QImage _image;
    bool _finished = false;
    QMetaObject::Connection _prepared;
};

}  // namespace tavu
