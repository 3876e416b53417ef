#pragma once
// The build sheet: every building of the game data as a card in a sideways carousel, under
// four tabs (all, ready, locked, protect). A card's place button hands the building to the
// HUD, which starts placement in the island view. Made once by the HUD and reused.

#include <vector>

#include "ui/kit/ui_panel.hpp"

namespace tavu {

struct BuildingRow;
class Defs;
class IslandState;

class BuildMenu : public UiPanel {
    Q_OBJECT
  public:
    static constexpr double CARD_W = 238;
    static inline const QStringList PROTECTION{"sea_wall", "pump"};
    static inline const QStringList FILTERS{"all", "ready", "locked", "protect"};

    BuildMenu();

    // "all", "ready", "locked" or "protect"; the HUD reads and sets it.
    QString _filter = "all";

    // The protection tab from its start; the next opening rebuilds.
    void show_protection();
    void _set_filter(const QString& value);

    // Every building by unlock level, then id in byte order.
    static std::vector<const BuildingRow*> _defs_sorted(const Defs* defs);
    static std::vector<const BuildingRow*> _filtered_defs(const Defs* defs,
                                                          const IslandState* island,
                                                          const QString& filter);
    ScrollContainer* carousel_scroll() const { return _carousel.data(); }

  signals:
    void building_picked(const QString& def_id);

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    Control* _card(const BuildingRow& row);
    Ref<ScrollContainer> _carousel;
};

}  // namespace tavu
