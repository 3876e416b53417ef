#pragma once
// Overlay effects on their own layer under the root: reward icons that fly from where they
// were earned to the counter that receives them, the receiver's bump, and confetti.

#include <QPointF>

#include "engine/canvas_item.hpp"

namespace tavu {

class Control;

// What a flight target may offer: the control the icons aim at, and its own arrival pulse.
class FlightTarget {
  public:
    virtual ~FlightTarget() = default;
    virtual Control* icon_node() = 0;
    virtual void bump() = 0;
};

class Fx {
  public:
    static constexpr int LAYER = 60;
    static constexpr int MAX_ICONS = 8;
    static constexpr double ICON_PX = 44;
    // Seconds from the call until icon i lands: i × STAGGER + ARRIVAL.
    static constexpr double STAGGER = 0.06;
    static constexpr double ARRIVAL = 0.75;

    static CanvasLayer* layer();
    // n (held within 1..8) icons fly from a screen point to the target, which bumps as each
    // arrives. Nothing happens when the target is absent or not in the tree.
    static void fly_reward(const QPointF& from_screen, const QString& icon, Control* to_node,
                           int n = 3);
    static void bump(Control* control, double amount = 1.08);
    // A one-shot burst at a point in the host's coordinates.
    static void confetti(Node* host, const QPointF& at, int amount = 70);
    // Where flights aim at the control, as the top-left of a flying picture.
    static QPointF aim_point(Control* control);
};

}  // namespace tavu
