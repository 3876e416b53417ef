#pragma once
// The home screen's overlay, over the island view: the top bar, the bottom buttons, one cell
// bubble, one sheet and one card slot with a queue of dialogs, the service cards and terrain
// mode. It decides where a tap on the island goes, whether the world takes input at all, what
// the cancel action closes, and turns the session's events and notices into feedback. One HUD
// lives for one entry of the home scene; every panel it hosts is made once with it.
//
// The frame and hosting are in hud.cpp, the feedback in hud_feedback.cpp, the service cards,
// invitations and terrain mode in hud_services.cpp.

#include <QMap>
#include <QPointer>
#include <QSet>

#include <deque>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/theme.hpp"
#include "ui/hud_world.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/ui_panel.hpp"

namespace tavu {

class BuildMenu;
class CellPopup;
class DockPanel;
class ExpClient;
class ExpLobbyInvite;
class ExpLobbyPanel;
class FriendsPanel;
class Game;
class GuestbookPanel;
class InventoryPanel;
class MyStallPanel;
class Net;
class OrdersPanel;
class Platform;
class ProductionPanel;
class RegionPanel;
class RoundButton;
class SettingsPanel;
class TerrainBar;
class TopBar;

class Hud : public CanvasLayer {
    Q_OBJECT
  public:
    static constexpr int LAYER = 10;
    static constexpr const char* SCENE = "scenes/ui/Hud";
    // Centre-to-centre distance of the arc's buttons from the expedition button.
    static constexpr double ARC_RADIUS = 176.0;
    static constexpr int MAX_FLIGHTS = 5;
    static constexpr double PARTY_WAIT_SECONDS = 5.0;
    static constexpr Color DANGER_COLOR{0.95f, 0.27f, 0.2f, 0.9f};
    static constexpr Color CURSOR_OK{1.0f, 0.85f, 0.25f, 0.95f};
    static constexpr Color CURSOR_BAD{0.95f, 0.3f, 0.25f, 0.9f};

    // The one shared theme, the kit's; there before any HUD.
    static ThemeRef THEME();
    static void register_scene();

    Hud();
    ~Hud() override;

    // The island view; absent, the HUD runs alone and skips every use of it.
    Ref<HudWorld> world;
    // Whether the HUD arms the screenshot hook when it starts; a harness that opens a state
    // first arms it itself once the state is up.
    bool shot_hook = true;

    // Routing and hosting.
    void show_for_cell(Cell cell, QPointF screen_pos);
    void notify(const QString& text);
    void notify_error(const QString& text);
    void open_build();
    void open_protection();
    void open_settings();
    void open_inventory(const QString& tab = {});
    void open_orders();
    void open_friends();
    void open_expedition();
    void open_dock();
    void open_stall();
    void open_guestbook();
    void close_popups();
    void close_modal();
    bool blocks_world_input() const;
    RoundButton* bottom_button(const QString& key) const;
    double top_reserved() const;

    // Feedback. One reward flight: its event's position in the batch, what it flies to
    // ("item" the inventory button, "coins", "xp", "energy" the top bar), its icon and count.
    struct Flight {
        size_t event = 0;
        QString target;
        QString icon;
        int icons = 0;
    };
    // At most MAX_FLIGHTS flights a batch, one per gain above 0, in the batch's order.
    static std::vector<Flight> flight_plan(const Json& events);
    void show_storage_warn(const QString& kind);
    void show_flood_tip();

    // Service cards and terrain mode.
    void open_energy_ad();
    void enter_terrain();
    void exit_terrain();
    void toggle_terrain();
    bool terrain_on() const { return _terrain; }

    // Reached by the preview harness.
    TopBar* _top = nullptr;
    BuildMenu* _build_menu = nullptr;
    FriendsPanel* _friends = nullptr;
    ExpLobbyPanel* _lobby = nullptr;
    MyStallPanel* _stall = nullptr;
    SettingsPanel* _settings = nullptr;
    QSet<QString> _storage_warned;
    void _close_card();
    void _show_net_info();
    QCoro::Task<void> _on_invite_requested(qint64 id, QString name);
    QCoro::Task<void> _on_invite_accepted(qint64 party);
    // Shown only outside a room, and only when the inviter is a friend.
    QCoro::Task<void> _on_party_invited(qint64 party, Json from);

    // What the HUD holds now, for its owner and tests.
    CellPopup* bubble() const { return _bubble; }
    Cell bubble_cell() const { return _bubble_cell; }
    RegionPanel* region_panel() const { return _region; }
    InventoryPanel* inventory_panel() const { return _inventory; }
    OrdersPanel* orders_panel() const { return _orders; }
    ProductionPanel* production_panel() const { return _production; }
    DockPanel* dock_panel() const { return _dock; }
    GuestbookPanel* guestbook_panel() const { return _guestbook; }
    DialogPanel* dialog_panel() const { return _dialog; }
    TerrainBar* terrain_bar() const { return _terrain_bar; }
    PanelContainer* terrain_label() const { return _terr_label; }
    Cell terrain_cell() const { return _terrain_cell; }
    UiPanel* modal() const { return _modal.data(); }
    BottomSheet* sheet() const { return _sheet.data(); }
    CenterCard* card() const { return _card.data(); }
    CenterCard* energy_ad_card() const { return _ad_card.data(); }
    CenterCard* update_card() const { return _update_card.data(); }
    CenterCard* retry_card() const { return _retry_card.data(); }
    Control* update_banner() const { return _update_banner.data(); }
    int queued_dialogs() const { return int(_dialog_queue.size()); }
    const std::vector<Cell>& danger_cells() const { return _danger_cells; }
    QPointF last_press() const { return _last_press; }
    bool home_playing() const { return _home_playing; }
    bool loading_reported() const { return _loading_reported; }
    Control* root() const { return _root; }
    Control* safe_box() const { return _safe; }

    void _input(InputEvent& ev) override;
    void _process(double delta) override;

  signals:
    void placement_requested(const QString& def_id);
    void panel_opened(const QString& kind);
    void tutorial_requested();

  protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _ready() override;

  private:
    struct Dialog {
        QString title;
        DialogPanel::Builder builder;
        QString tone = QStringLiteral("gold");
        QString icon;
        bool celebrate = false;
    };

    Game* _game() const;
    Net* _net() const;
    Platform* _platform() const;
    ExpClient* _exp() const;

    // Construction.
    void _build_buttons();
    void _build_panels();
    void _wire_services();
    RoundButton* _add_button(Container* parent, const QString& key, const QString& icon, int px,
                             const QString& tone);
    void _layout_arc();
    void _layout_social();
    void _recaption();

    // Hosting.
    void _open_sheet(UiPanel* panel, const QString& kind);
    void _open_card(UiPanel* panel, const QString& title, const QString& tone, const QString& hero,
                    bool celebrate);
    void _queue_dialog(const QString& title, DialogPanel::Builder builder,
                       const QString& tone = QStringLiteral("gold"), const QString& icon = {},
                       bool celebrate = false);
    void _next_dialog();
    void _show_bubble(Cell cell, QPointF screen_pos);
    void _place_bubble();
    bool _handle_cancel();
    void _report_loaded();
    void _on_pref_changed(const QString& kind);
    void _refresh_buttons();

    // Feedback.
    void _on_state_changed();
    void _on_events(const Json& events);
    void _on_notices(const Json& notices);
    QPointF _flight_origin(const Json& ev) const;
    void _update_danger();
    void _apply_highlight();
    void _check_storage_warn();
    void _check_flood_tip();
    bool _dialog_waits() const;
    void _queue_event_dialog(const Json& ev);
    void _show_sync_news();

    // Service cards and terrain mode.
    void _on_update_status(const Json& info);
    void _show_update_banner(const Json& info);
    void _show_update_required(const Json& info);
    void _show_retry();
    QCoro::Task<void> _retry(QPointer<Button> button);
    QCoro::Task<void> _claim(QString placement, int64_t amount);
    void _terrain_tap(Cell cell);
    void _update_terr_label();
    void _place_terrain();
    CenterCard* _open_over(Control* body, const QString& title, const QString& tone);

    Control* _root = nullptr;
    Control* _safe = nullptr;
    Control* _arc = nullptr;
    HBoxContainer* _social = nullptr;
    Control* _terr_layer = nullptr;
    Control* _bubble_layer = nullptr;
    Control* _sheet_host = nullptr;
    Control* _card_host = nullptr;
    Control* _banner_layer = nullptr;
    Control* _over = nullptr;
    Control* _stash = nullptr;
    QMap<QString, RoundButton*> _buttons;

    CellPopup* _bubble = nullptr;
    RegionPanel* _region = nullptr;
    InventoryPanel* _inventory = nullptr;
    OrdersPanel* _orders = nullptr;
    ProductionPanel* _production = nullptr;
    DockPanel* _dock = nullptr;
    GuestbookPanel* _guestbook = nullptr;
    DialogPanel* _dialog = nullptr;
    TerrainBar* _terrain_bar = nullptr;
    PanelContainer* _terr_label = nullptr;
    Label* _terr_text = nullptr;
    // The party invitation banner's slot; empty until the banner exists, so invitations are
    // ignored as in a room.
    QPointer<ExpLobbyInvite> _invite;

    QPointer<UiPanel> _modal;
    QPointer<BottomSheet> _sheet;
    QPointer<CenterCard> _card;
    std::deque<Dialog> _dialog_queue;
    QPointer<CenterCard> _ad_card, _update_card, _retry_card;
    QPointer<Control> _update_banner;
    bool _update_required_shown = false;

    Cell _bubble_cell{-1, -1};
    QPointF _bubble_tap{-1, -1};
    QPointF _last_press{-1, -1};
    bool _home_playing = false;
    bool _loading_reported = false;
    bool _loading_waits = false;
    bool _wired = false;

    std::vector<int64_t> _danger_src;
    std::vector<Cell> _danger_cells;
    bool _flood_tip_shown = false;

    bool _terrain = false;
    Cell _terrain_cell{-1, -1};
    bool _terrain_ok = true;
    // A party asked for by one invitation flow, which the others wait for.
    bool _party_pending = false;
};

}  // namespace tavu
