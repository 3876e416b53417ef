#pragma once
// The sheet of one production building: its queue slot by slot (finished, running, waiting,
// empty), the collect button, and a card per recipe that adds it to the queue. Every action
// goes through `act_at` at the building, so the avatar walks there first; the sheet stays
// open. Made once by the HUD and pointed at a building by `show_building`.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

struct Building;
struct RecipeRow;

class ProductionPanel : public UiPanel {
    Q_OBJECT
  public:
    static constexpr double SLOT = 96;

    ProductionPanel();

    int64_t uid = 0;

    void show_building(int64_t u);
    ScrollContainer* recipe_scroll() const { return _recipes.data(); }

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    void _queue_strip(VBoxContainer* box, const Building& b);
    Control* _slot_tile(const Building& b, int index);
    Control* _recipe_card(const RecipeRow& recipe, const Building& b);
    void _act(const char* kind, const QString& recipe = {});
    Ref<ScrollContainer> _recipes;
};

}  // namespace tavu
