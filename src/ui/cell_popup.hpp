#pragma once
// The speech bubble over a tapped island cell: what stands there and the actions that make
// sense (resume a site, repair, harvest or plant a plot, upgrade a store, gather or clear a
// node), each enabled by the rules' own queries and issued through `act_at` so the avatar
// walks there first. It keeps no island data: every build reads the cell afresh. The HUD makes
// one, hosts it in its bubble layer and places it every frame.

#include "core/island_state.hpp"
#include "core/sim.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu {

class CellPopup : public UiPanel {
    Q_OBJECT
  public:
    // What the bubble shows for a cell, first match wins.
    enum class Case { Flooded, Site, Damaged, Farm, Storage, Other, Node, Nothing };

    CellPopup();

    Cell cell;
    double tail_x() const { return _tail_x; }
    bool tail_below() const { return _below; }

    void show_cell(Cell c);
    void set_tail(double x, bool below);
    void pop_in();
    // The case of the shown cell on the live island now.
    Case current_case() const;

    void _draw() override;

  protected:
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    void _done(const ActionResult& r);
    void _build_flooded(VBoxContainer* box);
    void _build_site(VBoxContainer* box, const Building& b);
    void _build_damaged(VBoxContainer* box, const Building& b);
    void _build_farm(VBoxContainer* box, const Building& b);
    void _build_storage(VBoxContainer* box, const Building& b);
    void _build_node(VBoxContainer* box, const ResourceNode& node);

    double _tail_x = 0;
    bool _below = false;
};

}  // namespace tavu
