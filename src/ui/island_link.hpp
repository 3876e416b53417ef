#pragma once
// The home island view as the HUD and the home scene use it: it forwards the view's taps and
// placements and answers for its camera, highlight and avatar. It lives under its view and
// goes with it.

#include "ui/hud_world.hpp"
#include "world/island_view.hpp"

namespace tavu {


class IslandLink : public HudWorld {
    Q_OBJECT
  public:
    explicit IslandLink(IslandView* view);
    // From now on screens make the island view, under the parent, with its link.
    static void plug_in();
    IslandView* view() const { return _view.data(); }

    QPointF screen_of_cell(Cell cell) const override;
    double camera_zoom() const override;
    void focus_cell(Cell cell) override;
    void highlight_cells(const std::vector<Cell>& cells, const Color& color) override;
    void clear_highlight() override;
    void set_avatar(const QString& code) override;
    void begin_placement(const QString& def_id) override;
    void cancel_placement(bool announce = true) override;
    Cell ground_cell_at(QPointF screen) const override;
    QRectF object_screen_rect(Cell cell) const override;
    void show_cell_at(Cell cell, QPointF screen) override;
    bool camera_busy() const override;
    QRectF placement_screen_rect() const override;
    Cell placement_cell() const override;

  private:
    Ref<IslandView> _view;
};

}  // namespace tavu
