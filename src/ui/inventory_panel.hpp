#pragma once
// The inventory sheet: the held items of the pantry or the barn, the store's fill, a grid of
// item tiles and the selected item's card with the buttons to eat it or sell one or all;
// while a market stall stands, the way to the own stall. Its actions apply at once through
// `act`. Made once by the HUD; it keeps its tab and selection between openings.

#include <string>
#include <vector>

#include "ui/kit/ui_panel.hpp"

namespace tavu {

class Defs;
class IslandState;

class InventoryPanel : public UiPanel {
    Q_OBJECT
  public:
    static constexpr double TILE = 112;

    InventoryPanel();

    // "pantry" or "barn".
    QString _tab = QStringLiteral("pantry");
    // The selected item, "" for none.
    QString _sel;

    void set_tab(const QString& tab);
    // A completed market stall stands on the live island.
    static bool has_stall();
    // The held items of a store that the game data knows, by id in code-point order.
    static std::vector<std::string> items_of(const IslandState& island, const Defs* defs,
                                             const QString& tab);
    ScrollContainer* grid_scroll() const { return _grid.data(); }

  signals:
    void stall_requested();

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    Control* _tile(const QString& id, int64_t count);
    Control* _detail(const QString& id, int64_t count);
    Ref<ScrollContainer> _grid;
    bool _scroll_top = false;
};

}  // namespace tavu
