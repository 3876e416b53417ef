#pragma once
// The one recorder of the last pointer press anywhere on the screen, for the whole run: reward
// flights without a place of their own start there. It watches input and never takes it; each
// press is announced on `notice()`.

#include <QObject>
#include <QPointF>

#include "engine/node.hpp"

namespace tavu {

class PressNotice : public QObject {
    Q_OBJECT
  signals:
    void pressed(QPointF screen_pos);
};

class LastPress : public Node {
    Q_OBJECT
  public:
    LastPress();
    // Puts the recorder under the tree's root, once, after the current frame's step.
    static void ensure(SceneTree* tree);
    static PressNotice* notice();

    void _input(InputEvent& ev) override;
};

}  // namespace tavu
