// The visit scene's frame: the overlay, taps and the popup, sheets, cancel and going home; its
// requests and debug options are in visit_flows.cpp.
#include "visit/visit_scene.hpp"

#include <algorithm>

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/options.hpp"
#include "ui/guestbook_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"
#include "ui/stall_panel.hpp"
#include "ui/user_prefs.hpp"
#include "visit/visit_popup.hpp"
#include "world/camera_rig.hpp"
#include "visit/visit_island_view.hpp"

namespace tavu {

using home::int_of;
using home::q;
using home::str;
using home::trf;

namespace {

// Shared by all visits of a run: the command line's visit options act on the first scene only,
// until reset_run() clears the flag.
bool& options_used() {
    static bool used = false;
    return used;
}

// The layer covers its whole parent but ignores the mouse, so its empty areas don't take taps
// meant for the island.
Control* make_layer(Control* parent, const QString& name) {
    auto* c = new Control(name);
    c->set_anchors_preset(LayoutPreset::FullRect);
    c->mouse_filter = MouseFilter::Ignore;
    parent->add_child(c);
    return c;
}

ResourcePill* make_pill(Container* parent, const QString& icon, const QString& text) {
    ResourcePill* p = UiKit::pill(icon, text);
    p->mouse_filter = MouseFilter::Ignore;
    p->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    parent->add_child(p);
    return p;
}

constexpr Color HELPS_OUT{1.0f, 0.62f, 0.6f, 1.0f};

}  // namespace

// change_scene() takes only a scene name, so the host to visit is left here for the new scene's
// _start() to pick up.
VisitScene::Target VisitScene::target;

void VisitScene::register_scene() {
    SceneTree::register_scene(SCENE, [] { return new VisitScene(); });
}

void VisitScene::enter(SceneTree* tree, qint64 id, const QString& name) {
    // Set before the scene changes, because the new scene reads it while starting.
    target = Target{id, name};
    if (tree) tree->change_scene(SCENE);
}

void VisitScene::leave(SceneTree* tree) {
    if (tree) tree->change_scene(HOME_SCENE);
}

void VisitScene::reset_run() {
    options_used() = false;
    target = Target{};
}

VisitScene::VisitScene() : Node("Visit") {
    set_process(true);
    set_process_input(true);
    _view = new VisitIslandView("VisitIslandView");
    add_child(_view);
    connect(_view, &IslandView::cell_tapped, this,
            [this](Cell cell, QPointF at) { tap_cell(cell, at); });
    _build_overlay();
}

// Buttons are found by name, which is also their caption's text key, such as "visit.stall"; an
// unknown key gives nullptr.
RoundButton* VisitScene::button(const QString& key) const {
    for (RoundButton* b : _buttons) {
        if (b->name() == key) return b;
    }
    return nullptr;
}

void VisitScene::_build_overlay() {
    _layer = new CanvasLayer(LAYER, "Overlay");
    add_child(_layer);
    _root = new Control("Root");
    _root->set_anchors_preset(LayoutPreset::FullRect);
    _root->mouse_filter = MouseFilter::Ignore;
    _root->set_theme(UiKit::theme());
    _layer->add_child(_root);
    // The stall and guestbook panels live under this hidden parent until _open_sheet() asks for
    // one of them to be shown.
    _stash = make_layer(_root, "Panels");
    _stash->set_visible(false);
    _safe = make_layer(_root, "Safe");
    SafeArea::fit(_safe);

    auto* top = new HBoxContainer("Top");
    top->set_anchors_preset(LayoutPreset::TopWide);
    top->mouse_filter = MouseFilter::Ignore;
    _safe->add_child(top);
    auto* pills = new VBoxContainer("Pills");
    pills->mouse_filter = MouseFilter::Ignore;
    pills->add_theme_constant_override("separation", 8);
    top->add_child(pills);
    _name_pill = make_pill(pills, "friends", UiText::t(_name_key));
    _helps_pill = make_pill(pills, "hands", "0");
    _coins_pill = make_pill(pills, "coin", "0");
    _deal_pill = make_pill(pills, "hands", {});
    // Hidden until _update_top() finds an active deal.
    _deal_pill->set_visible(false);
    top->add_child(UiKit::spacer());
    auto* column = new VBoxContainer("Buttons");
    column->mouse_filter = MouseFilter::Ignore;
    column->add_theme_constant_override("separation", 12);
    top->add_child(column);
    struct Spec {
        const char* key;
        const char* icon;
        const char* tone;
    };
    // The order matters: the connections below pick the buttons by index. The key is also stored
    // as the name, from which _retranslate() rebuilds the caption.
    for (const Spec& s :
         {Spec{"visit.home", "back", "primary"}, Spec{"visit.stall", "market", "gold"},
          Spec{"visit.book", "guestbook", "sky"}}) {
        RoundButton* b = UiKit::round_button(s.icon, UiText::t(s.key), int(BUTTON_PX), s.tone);
        b->set_name(s.key);
        b->size_flags_horizontal = SIZE_SHRINK_CENTER;
        column->add_child(b);
        _buttons.append(b);
    }
    connect(_buttons[0], &Button::pressed, this, &VisitScene::go_home);
    connect(_buttons[1], &Button::pressed, this, &VisitScene::open_stall);
    connect(_buttons[2], &Button::pressed, this, &VisitScene::open_guestbook);

    auto* bottom = new VBoxContainer("Bottom");
    bottom->set_anchors_preset(LayoutPreset::FullRect);
    bottom->alignment = BoxContainer::Alignment::End;
    bottom->mouse_filter = MouseFilter::Ignore;
    _safe->add_child(bottom);
    auto* panel = new PanelContainer("Hint");
    panel->set_theme_type_variation("ToastPanel");
    panel->mouse_filter = MouseFilter::Ignore;
    panel->size_flags_horizontal = SIZE_SHRINK_CENTER;
    auto* row = new HBoxContainer("Row");
    row->mouse_filter = MouseFilter::Ignore;
    row->add_theme_constant_override("separation", 10);
    TextureRect* icon = UiKit::icon("hands", 36);
    icon->mouse_filter = MouseFilter::Ignore;
    row->add_child(icon);
    _hint = UiKit::label(UiText::t("visit.hint"), "ToastLabel");
    _hint->mouse_filter = MouseFilter::Ignore;
    _hint->set_vertical_alignment(VAlign::Center);
    row->add_child(_hint);
    panel->add_child(row);
    bottom->add_child(panel);

    _popup_layer = make_layer(_root, "Popup");
    _popup = new VisitPopup();
    _popup_layer->add_child(_popup);
    connect(_popup, &UiPanel::close_requested, this, &VisitScene::close_popup);
    // The task help() returns is dropped here. A QCoro task starts at once and runs on without its
    // handle, so the request still completes; work() below relies on the same.
    connect(_popup, &VisitPopup::help_pressed, this,
            [this](const QString& kind, qint64 uid) { help(kind, uid); });
    connect(_popup, &VisitPopup::work_pressed, this, [this](Cell cell) { work(cell); });
    connect(_popup, &VisitPopup::stall_pressed, this, [this] {
        close_popup();
        open_stall();
    });
    connect(_popup, &SocialPanel::toast, this, &VisitScene::notify);

    _sheet_layer = make_layer(_root, "Sheets");
    // Gives both sheets the same parent and the same way to close.
    auto host = [this](UiPanel* p) {
        _stash->add_child(p);
        connect(p, &UiPanel::close_requested, this, &VisitScene::close_sheet);
    };
    _stall = new StallPanel();
    host(_stall);
    connect(_stall, &StallPanel::toast, this, &VisitScene::notify);
    connect(_stall, &StallPanel::bought, this, &VisitScene::_update_coins);
    _book = new GuestbookPanel();
    host(_book);
    connect(_book, &GuestbookPanel::toast, this, &VisitScene::notify);
}

void VisitScene::_ready() {
    Game* g = home::game();
    // Without a game, preferences persist; with one, they follow its setting. This is decided
    // before apply_all() runs.
    UserPrefs::persist = !g || g->persist;
    // The scene is built before the saved language applies, and a visit started from the
    // command line is the first scene: its fixed captions follow every change.
    connect(Locale::notice(), &LanguageNotice::changed, this, &VisitScene::_retranslate);
    UserPrefs::apply_all(UiKit::theme().get());
    // Called directly as well, so the captions are right even when applying the preferences
    // reports no language change.
    _retranslate();
    if (g) {
        connect(g, &Game::notices_received, this, [this](const Json& notices) {
            if (!notices.is_array()) return;
            for (const Json& n : notices)
                notify(Social::notice_text(n));
        });
        connect(g, &Game::state_changed, this, &VisitScene::_update_coins);
    }
    _update_coins();
    DebugShot::install(this);
    _start();
}

// The order is fixed: the options may replace the target and bring the session online, then the
// target is copied, and only then does the load ask the server for it.
QCoro::Task<void> VisitScene::_start() {
    QPointer<VisitScene> self(this);
    const QStringList args = options::user_args();
    // exchange() sets the flag and returns its old value, so first is true for the first scene of
    // the run and false for later ones.
    const bool first = !std::exchange(options_used(), true);
    _fake = args.contains("--vfake");
    _fake_deal = args.contains("--vdeal");
    if (first) {
        for (const QString& a : args) {
            // "--visit=42" makes 42 the target with an empty name, which the load then fills from
            // the reply. Text that isn't a number gives id 0.
            if (a.startsWith("--visit=")) target = Target{a.mid(8).toLongLong(), QString()};
            if (a == "--online") {
                Game* g = home::game();
                if (g && !g->online) {
                    // The wait makes sure the attempt to go online has finished before the first
                    // load sends its requests.
                    co_await g->go_online();
                    if (!self) co_return;
                }
            }
        }
    }
    // Copied into the scene, so a later enter() that changes the shared target doesn't affect
    // requests this scene still makes.
    host_id = target.id;
    host_name = target.name;
    co_await load();
    if (self && first) _run_debug(args);
}

// ---------------------------------------------------------------------------------------
// The top

void VisitScene::_update_top() {
    _name_pill->set_value_text(trf("visit.title", {host_name}));
    _helps_pill->set_value_text(QString::number(helps_left));
    _helps_pill->tooltip_text = trf("visit.helps", {QString::number(helps_left)});
    _helps_pill->set_modulate(helps_left <= 0 ? HELPS_OUT : Color::white());
    _popup->helps_left = helps_left;
    const bool active = deal_active();
    _deal_pill->set_visible(active);
    if (active) {
        const QString share = QString::number(int_of(deal, "share"));
        _deal_pill->set_value_text(trf("visit.share_pill", {share}));
        _deal_pill->tooltip_text = trf("deal.share_info", {share});
    }
    _hint->set_text(UiText::t(active ? "visit.work_hint" : "visit.hint"));
}

void VisitScene::_retranslate() {
    for (RoundButton* b : _buttons)
        b->set_caption(UiText::t(b->name()));
    // Before the first successful load there is no title to show, so the pill is translated from
    // _name_key, which holds either the initial caption or the failure.
    if (loaded) {
        _update_top();
    } else {
        _name_pill->set_value_text(UiText::t(_name_key));
        _hint->set_text(UiText::t("visit.hint"));
    }
    if (_popup->is_visible()) _popup->refresh();
}

void VisitScene::_update_coins() {
    Game* g = home::game();
    // These are the visiting player's own coins, not the host's. Without an own island the pill
    // keeps its last value.
    if (g && g->island) _coins_pill->set_value(int(g->island->coins));
}

void VisitScene::notify(const QString& text) {
    if (!text.isEmpty()) Toast::show_text(text);
}

// The scene's flag refuses new requests and the popup's copy disables its buttons; the refresh
// makes the change show at once.
void VisitScene::_set_busy(bool on) {
    busy = on;
    _popup->busy = on;
    _popup->refresh();
}

// ---------------------------------------------------------------------------------------
// Taps and the popup

void VisitScene::tap_cell(Cell cell, QPointF) {
    // Taps do nothing until the first load has finished, nor while a sheet is open.
    if (!loaded || !state || _sheet) return;
    // Closing the old popup first means that the visibility test further down shows whether this
    // tap opened a new one.
    close_popup();
    const Defs& defs = home::defs();
    const IslandState& s = *state;
    _popup->helps_left = helps_left;
    _popup->busy = busy;
    popup_cell = cell;
    // A building wins over a node on the same cell. Bounds are tested before the cell is looked
    // up, and a building opens the popup with or without a deal.
    if (const Building* b = s.in_bounds(cell.x, cell.y)
                                ? s.building(s.building_at(cell.x, cell.y, defs))
                                : nullptr) {
        _popup->show_building(state, b->uid);
    } else {
        const ResourceNode* n = s.node_at(cell.x, cell.y);
        // A node opens the popup only under an active deal, on unlocked land, and if it isn't a
        // tide pool. Any other tap leaves the popup closed.
        if (deal_active() && n && n->k != "tide_pool" && s.is_land(cell.x, cell.y) &&
            s.is_unlocked(cell.x, cell.y)) {
            _popup->show_node(state, cell, int_of(deal, "share"));
        }
    }
    if (!_popup->is_visible()) {
        // Nothing opened, so the cell is forgotten and _place_popup() has no target.
        popup_cell = Cell{-1, -1};
        return;
    }
    // Placing comes first because it sets the size and the tail's side, and pop_in() animates from
    // that side.
    _place_popup();
    _popup->pop_in();
}

void VisitScene::close_popup() {
    _popup->close();
    popup_cell = Cell{-1, -1};
}

void VisitScene::_place_popup() {
    if (!tree() || popup_cell.x < 0) return;
    // The anchor lies 30 units above the cell, scaled with the zoom: at zoom 2 it is 60. The
    // bubble thus keeps the same place relative to the island when the camera zooms.
    const QPointF anchor =
        _view->screen_of_cell(popup_cell) - QPointF(0, 30 * _view->camera->zoom_level());
    const QSizeF size = _popup->get_combined_minimum_size();
    // The right-hand button column stays clear.
    const BubbleMenu::Place p = BubbleMenu::place(anchor, size, tree()->root()->visible_size(),
                                                  SafeArea::margins().top + BUTTON_PX, 100);
    _popup->set_size(size);
    _popup->set_position(p.pos);
    _popup->set_tail(p.tail_x, p.below);
}

// The camera can move and the content can change size while the popup is open, so it is placed
// again every frame.
void VisitScene::_process(double) {
    if (_popup->is_visible()) _place_popup();
}

// ---------------------------------------------------------------------------------------
// Sheets and going home

void VisitScene::open_stall() {
    if (!loaded) return;
    // The panel is set up at each opening, so it starts from the listings of the latest successful
    // load.
    _stall->setup(host_id, host_name, listings);
    _open_sheet(_stall);
}

void VisitScene::open_guestbook() {
    if (!loaded) return;
    _book->setup_host(host_id, host_name, guestbook);
    _open_sheet(_book);
}

void VisitScene::_open_sheet(UiPanel* panel) {
    // The popup closes first, so it doesn't stay open with a sheet; taps can't bring it back while
    // _sheet is set.
    close_popup();
    BottomSheet::open_panel(_sheet_layer, panel, _sheet, _panel, this);
}

void VisitScene::close_sheet() {
    BottomSheet::close_panel(_sheet, _panel);
}

// Each cancel undoes one step: an open sheet closes first, then the popup, and only with neither
// open does it leave the visit.
void VisitScene::handle_cancel() {
    if (_sheet) {
        close_sheet();
    } else if (_popup->is_visible()) {
        close_popup();
    } else {
        go_home();
    }
}

void VisitScene::_input(InputEvent& ev) {
    if (!ev.is_cancel_pressed()) return;
    // Accepted whatever the cancel ends up doing, as handle_cancel() has an answer in every case.
    ev.accept();
    handle_cancel();
}

// Reached from the home button, from a cancel with nothing open and from the "--vhome" timer.
// Outside a tree, leave() does nothing.
void VisitScene::go_home() {
    _going_home = true;
    leave(tree());
}
}  // namespace tavu
