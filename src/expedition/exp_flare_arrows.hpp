#pragma once
// Arrows at the screen's edge pointing at the active flares whose plumes are off screen, drawn
// over the map in a layer of their own and redrawn every frame while flares burn. No control:
// touches go through.

#include "engine/canvas_item.hpp"

#include <QPointer>
#include <QSizeF>

#include <optional>

namespace tavu {

class ExpeditionView;

class ExpFlareArrows : public Node2D {
    Q_OBJECT
  public:
    static constexpr double EDGE = 34;
    static constexpr double PLUME_PX = 380;

    struct Arrow {
        QPointF point;  // on the screen rectangle shrunk by EDGE
        QPointF dir;    // unit, from the screen's centre towards the flare
    };
    // The arrow for a flare whose base and plume top stand at these screen points; none while
    // either is on screen or the plume crosses the whole screen.
    static std::optional<Arrow> arrow_for(const QPointF& base, const QPointF& plume_top,
                                          const QSizeF& screen);

    explicit ExpFlareArrows(ExpeditionView* view, const QString& name = "FlareArrows");

    void _process(double delta) override;
    void _draw() override;

  private:
    QPointer<ExpeditionView> _view;
    bool _had = false;
};

}  // namespace tavu
