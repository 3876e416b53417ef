#pragma once
// The 2D camera of every world view: one finger pans with inertia, two pinch, the wheel and
// trackpad magnify zoom about the point under them, the centre stays inside `bounds`, `focus`
// glides to a point, and short taps are reported as screen positions for the owner to turn
// into cells. Runs on the tree's clock, so tests drive it with synthetic events.

#include "engine/canvas_item.hpp"
#include "engine/input.hpp"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>
#include <vector>

namespace tavu {

class CameraRig : public Camera2D {
    Q_OBJECT
  public:
    static constexpr double TAP_THRESHOLD = 12.0;
    static constexpr double MIN_ZOOM = 0.35;
    static constexpr double MAX_ZOOM = 1.6;
    static constexpr double FRICTION = 4.0;
    // A finger that held still this long before lifting does not fling the view.
    static constexpr double FLING_WINDOW_MS = 90.0;

    explicit CameraRig(const QString& name = "Camera");

    QRectF bounds{-2600, -300, 5200, 3200};
    bool input_enabled = true;

    void set_zoom_level(double z);
    void focus(const QPointF& world_pos, double duration = 0.5);
    void clamp_now();
    void zoom_at(const QPointF& screen_pos, double factor);

    QPointF clamped(const QPointF& p) const;
    // The world point under a screen point, and back.
    QPointF screen_to_world(const QPointF& screen) const;
    QPointF world_to_screen(const QPointF& world) const;
    QPointF velocity() const { return _velocity; }
    bool is_focusing() const { return _focus.has_value(); }
    // A finger is down, a fling glides on or a focus runs: the view is not at rest.
    bool is_busy() const {
        return _focus.has_value() || !_touches.empty() || _velocity.manhattanLength() > 1;
    }
    // Glides so that a world point shows at a screen point.
    void focus_at(const QPointF& world_pos, const QPointF& screen_pos, double duration = 0.5);

    void _process(double delta) override;
    void _unhandled_input(InputEvent& event) override;

  signals:
    void tapped(QPointF screen_pos);
    void interacted();

  protected:
    void _enter_tree() override;

  private:
    struct Focus {
        QPointF from, to;
        double duration = 0, t = 0;
    };
    QSizeF _screen() const;
    double _now_ms() const;
    void _stop_focus() { _focus.reset(); }
    int _find(int index) const;
    void _touch(const InputEvent& e);
    void _drag(const InputEvent& e);

    std::vector<std::pair<int, QPointF>> _touches;  // in the order they went down
    std::vector<std::pair<int, QPointF>> _starts;
    bool _moved = false;
    bool _multi = false;
    QPointF _velocity;
    double _pinch = 0;
    std::optional<Focus> _focus;
    double _last_pan_ms = -1e9;
};

}  // namespace tavu
