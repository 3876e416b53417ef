#pragma once
// The root of the visit scene "scenes/visit/Visit": another player's island, loaded from the
// server with the host's stall and guestbook. The visitor helps on the host's buildings within
// the server's allowance, works the host's nodes under an active help deal, buys from the
// stall, signs the guestbook and goes home. It replaces the home scene while it lasts; the
// player's own session keeps ticking and syncing underneath. Each visit makes a fresh scene.

#include <QPointer>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "services/meta_types.hpp"

namespace tavu {

class BottomSheet;
class Defs;
class GuestbookPanel;
class ResourcePill;
class RoundButton;
class SceneTree;
class StallPanel;
class UiPanel;
class VisitIslandView;
class VisitPopup;

class VisitScene : public Node {
    Q_OBJECT
  public:
    static constexpr const char* SCENE = "scenes/visit/Visit";
    static constexpr const char* HOME_SCENE = "scenes/Main";
    static constexpr int LAYER = 10;
    static constexpr double BUTTON_PX = 76;
    static constexpr double WALK_WAIT_S = 8.0;
    static constexpr double TAP_DELAY_S = 0.8;
    static constexpr double HOME_DELAY_S = 0.5;
    static constexpr int64_t FAKE_SEED = 99;

    // Who the next visit scene shows; survives the change of scene.
    struct Target {
        qint64 id = 0;
        QString name;
    };
    static Target target;

    static void register_scene();
    static void enter(SceneTree* tree, qint64 host_id, const QString& name = {});
    static void leave(SceneTree* tree);
    // The command line's target, "--online" and debug actions serve the run's first visit
    // only: a later visit from the home screen is the player's own choice (tests reset it).
    static void reset_run();

    // What a help or work of this visit does to a snapshot: {"help": kind, "uid"} or
    // {"work": [x, y]}. A building or node that is gone takes nothing.
    static void apply_prediction(IslandState& s, const Defs* defs, const Json& prediction,
                                 int64_t now);
    // The visit reply "--vfake" stands in with.
    static Json sample_visit(const Defs& defs, int64_t now);

    VisitScene();

    qint64 host_id = 0;
    QString host_name;
    int64_t helps_left = 0;
    Json deal = Json::object();
    std::shared_ptr<IslandState> state;
    Json listings = Json::array();
    Json guestbook = Json::array();
    Json predictions = Json::array();
    bool busy = false;
    bool loaded = false;
    Cell popup_cell{-1, -1};

    void go_home();
    void open_stall();
    void open_guestbook();
    void notify(const QString& text);
    bool deal_active() const { return deal.is_object() && !deal.empty(); }

    void tap_cell(Cell cell, QPointF screen_pos);
    void close_popup();
    void close_sheet();
    // Back or cancel: the sheet, else the popup, else home.
    void handle_cancel();
    QCoro::Task<void> load();
    QCoro::Task<void> help(QString kind, qint64 uid);
    QCoro::Task<void> work(Cell cell);

    VisitIslandView* view() const { return _view; }
    VisitPopup* popup() const { return _popup; }
    StallPanel* stall_panel() const { return _stall; }
    GuestbookPanel* guestbook_panel() const { return _book; }
    BottomSheet* sheet() const { return _sheet.data(); }
    UiPanel* sheet_panel() const { return _panel.data(); }
    ResourcePill* name_pill() const { return _name_pill; }
    ResourcePill* helps_pill() const { return _helps_pill; }
    ResourcePill* coins_pill() const { return _coins_pill; }
    ResourcePill* deal_pill() const { return _deal_pill; }
    Label* hint() const { return _hint; }
    RoundButton* button(const QString& key) const;
    Control* overlay_root() const { return _root; }
    bool going_home() const { return _going_home; }

    void _ready() override;
    void _process(double delta) override;
    void _input(InputEvent& event) override;

  private:
    QCoro::Task<void> _start();
    QCoro::Task<void> _find_deal(int gen);
    void _run_debug(const QStringList& args);
    void _tap_later(Cell cell);
    void _build_overlay();
    void _open_sheet(UiPanel* panel);
    void _update_top();
    void _retranslate();
    void _update_coins();
    void _set_busy(bool on);
    void _place_popup();
    void _record(const Json& prediction);

    VisitIslandView* _view = nullptr;
    CanvasLayer* _layer = nullptr;
    Control* _root = nullptr;
    Control* _safe = nullptr;
    Control* _stash = nullptr;
    Control* _popup_layer = nullptr;
    Control* _sheet_layer = nullptr;
    ResourcePill* _name_pill = nullptr;
    ResourcePill* _helps_pill = nullptr;
    ResourcePill* _coins_pill = nullptr;
    ResourcePill* _deal_pill = nullptr;
    Label* _hint = nullptr;
    const char* _name_key = "visit.loading";  // the name pill's text until the island shows
    QList<RoundButton*> _buttons;
    VisitPopup* _popup = nullptr;
    StallPanel* _stall = nullptr;
    GuestbookPanel* _book = nullptr;
    QPointer<BottomSheet> _sheet;
    QPointer<UiPanel> _panel;
    bool _fake = false;
    bool _fake_deal = false;
    bool _going_home = false;
    int _load_gen = 0;
    QStringList _debug;
};

}  // namespace tavu
