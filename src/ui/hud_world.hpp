#pragma once
// What the home HUD and the home scene use of the island view, as a small surface: the island
// view's adapter fills it in the game, and tests stand in for it. Its signals are the view's.

#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

#include "core/island_state.hpp"
#include "engine/node.hpp"
#include "engine/types.hpp"
#include "services/meta_types.hpp"

namespace tavu {

class HudWorld : public Node {
    Q_OBJECT
  public:
    explicit HudWorld(const QString& name = "HudWorld") : Node(name) {}

    // Makes the home island view under the parent and returns its surface; the program plugs
    // the island view in. Unset, screens run without a world.
    static inline std::function<HudWorld*(Node* parent)> make;

    // The screen point of the cell's visible top.
    virtual QPointF screen_of_cell(Cell cell) const = 0;
    // The camera's zoom, which scales screen offsets.
    virtual double camera_zoom() const = 0;
    virtual void focus_cell(Cell cell) = 0;
    virtual void highlight_cells(const std::vector<Cell>& cells, const Color& color) = 0;
    virtual void clear_highlight() = 0;
    virtual void set_avatar(const QString& code) = 0;
    virtual void begin_placement(const QString& def_id) = 0;
    virtual void cancel_placement(bool announce = true) = 0;
    // The ground cell under a screen point, whatever stands on it; (-1, -1) when unknown. A
    // tap selects the object drawn there, but the ground tools work on the ground.
    virtual Cell ground_cell_at(QPointF) const { return Cell{-1, -1}; }
    // What is drawn for the node or building on a cell, in screen units; empty for none.
    virtual QRectF object_screen_rect(Cell) const { return {}; }
    // The camera glides until the cell's top shows at a screen point.
    virtual void show_cell_at(Cell cell, QPointF) { focus_cell(cell); }
    // A finger, a fling or a glide moves the camera.
    virtual bool camera_busy() const { return false; }
    // The placement preview on the screen and its top cell; empty and (-1, -1) when none.
    virtual QRectF placement_screen_rect() const { return {}; }
    virtual Cell placement_cell() const { return Cell{-1, -1}; }

  signals:
    void cell_tapped(tavu::Cell cell, QPointF screen_pos);
    void placement_confirmed(const QString& def_id, tavu::Cell cell);
    void placement_cancelled();
};

}  // namespace tavu
