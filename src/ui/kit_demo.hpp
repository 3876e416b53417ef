#pragma once
// The kit gallery, `tavu --scene=KitDemo`: every widget of the UI kit on one screen, with
// options that open a bottom sheet, a centre card, a dialog, a bubble, toasts and reward
// flights. Captions are fixed sample texts; no button does anything.

#include <QStringList>

#include "engine/controls.hpp"

namespace tavu {

class ResourcePill;
class RoundButton;

class KitDemo : public Control {
    Q_OBJECT
  public:
    static constexpr const char* NAME = "KitDemo";
    // Registers the gallery as a developer scene; it never touches the player's save.
    static void register_scene();

    // The options are read from the command line unless given.
    explicit KitDemo(const QStringList& args = {});

    ResourcePill* coin_pill() const { return _coins; }
    RoundButton* orders_button() const { return _orders; }
    // Starts the two reward flights of "--fly" now.
    void fly();

    void _ready() override;

  private:
    void _build_gallery();
    void _open_sheet();
    void _open_card();
    void _open_dialog();
    void _open_bubble();

    QStringList _args;
    Control* _safe = nullptr;
    ResourcePill* _coins = nullptr;
    RoundButton* _orders = nullptr;
};

}  // namespace tavu
