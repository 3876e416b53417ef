#pragma once
// The order board: one card per slot, an active order with what it wants, what the player
// holds of it, its reward and the deliver and discard buttons, or a waiting slot counting down
// to its next order. Both actions apply at once through `act`. Made once by the HUD.

#include "ui/kit/ui_panel.hpp"

namespace tavu {

struct OrderSlot;

class OrdersPanel : public UiPanel {
    Q_OBJECT
  public:
    OrdersPanel();

    // "2/3" of a wanted count: the held count capped at the need, with the colour-blind mark.
    static QString count_text(int64_t have, int64_t need);
    ScrollContainer* cards_scroll() const { return _cards.data(); }

  protected:
    QString _title() override;
    QString _signature() override;
    void _build(VBoxContainer* box) override;

  private:
    Control* _waiting_card(int slot);
    Control* _active_card(int slot, const OrderSlot& order);
    Ref<ScrollContainer> _cards;
};

}  // namespace tavu
