/*
 * Builds the home screen's layers and decides what is open on them. The panels are made once and
 * wait in a hidden stash; an opening shows one in a bottom sheet (_sheet and _modal) or in a
 * centre card (_card), while a tap on a cell may show a bubble. Taps come in through
 * show_for_cell() and the cancel key through _handle_cancel(), and both go by these pointers.
 * _process() reads them too, to tell the platform when the player is in the game itself. The
 * constructor makes the controls; the services are connected later, once, in _ready().
 */
#include "ui/hud.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/build.hpp"
#include "core/sim.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_lobby_invite.hpp"
#include "expedition/exp_lobby_panel.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/platform.hpp"
#include "ui/build_menu.hpp"
#include "ui/cell_popup.hpp"
#include "ui/dock_panel.hpp"
#include "ui/friends_panel.hpp"
#include "ui/guestbook_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/inventory_panel.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/last_press.hpp"
#include "ui/my_stall_panel.hpp"
#include "ui/orders_panel.hpp"
#include "ui/production_panel.hpp"
#include "ui/region_panel.hpp"
#include "ui/settings_panel.hpp"
#include "ui/terrain_bar.hpp"
#include "ui/top_bar.hpp"
#include "ui/user_prefs.hpp"
#include "visit/visit_scene.hpp"

namespace tavu {

using home::trf;

namespace {

using kit::add_layer;

// Bottom buttons: key, icon, size, tone; the arc first (expedition in the corner), then the
// social row left to right.
struct ButtonSpec {
    // Serves as translation key, control name and key in _buttons at once, so the look-ups by text
    // below depend on its spelling.
    const char* key;
    const char* icon;
    int px;
    const char* tone;
};
constexpr ButtonSpec ARC[] = {
    {"exp.button", "expedition", 104, "accent"},
    {"ui.orders", "orders", 88, "primary"},
    {"ui.inventory", "inventory", 88, "primary"},
    {"ui.build", "build", 88, "primary"},
};
// Matches ARC by index; the corner button is the centre of the arc and is placed without its
// angle. As y grows downwards, 180 lies to the left, 225 up and to the left, and 270 straight
// above.
constexpr double ARC_DEGREES[] = {0, 180, 225, 270};
constexpr ButtonSpec SOCIAL[] = {
    {"ui.friends", "friends", 88, "sky"},
    {"dock.title", "dock", 88, "primary"},
    {"visit.stall", "market", 88, "gold"},
    {"terr.button", "shovel", 88, "success"},
};

}  // namespace

ThemeRef Hud::THEME() {
    return UiKit::theme();
}

void Hud::register_scene() {
    SceneTree::register_scene(SCENE, [] { return new Hud(); });
}

Hud::Hud() : CanvasLayer(LAYER, "Hud") {
    set_process(true);
    set_process_input(true);
    _root = new Control("Root");
    _root->set_anchors_preset(LayoutPreset::FullRect);
    // The root spans the whole screen, so it has to let the mouse through for taps to reach the
    // world.
    _root->mouse_filter = MouseFilter::Ignore;
    _root->set_theme(THEME());
    add_child(_root);
    // Panels wait here, hidden, between their openings.
    _stash = add_layer(_root, "Panels");
    _stash->set_visible(false);

    _safe = add_layer(_root, "Safe");
    SafeArea::fit(_safe);
    _top = new TopBar();
    _safe->add_child(_top);
    connect(_top, &TopBar::storm_prepare_pressed, this, [this] {
        if (Game* g = _game()) g->act(Json{{"t", "storm_prepare"}});
    });
    connect(_top, &TopBar::flood_danger_toggled, this, [this](bool) { _update_danger(); });
    connect(_top, &TopBar::flood_protect_pressed, this, &Hud::open_protection);
    connect(_top, &TopBar::net_pressed, this, &Hud::_show_net_info);
    connect(_top, &TopBar::settings_pressed, this, &Hud::open_settings);
    connect(_top, &TopBar::coins_pressed, this, [this] { open_inventory("barn"); });
    connect(_top, &TopBar::energy_pressed, this, [this] { open_inventory("pantry"); });
    connect(_top, &TopBar::energy_ad_pressed, this, &Hud::open_energy_ad);

    // Needs _safe, which holds both button groups and whose resizing places them.
    _build_buttons();

    _terrain_bar = new TerrainBar();
    _terrain_bar->set_visible(false);
    _safe->add_child(_terrain_bar);
    connect(_terrain_bar, &TerrainBar::done_pressed, this, &Hud::exit_terrain);
    connect(_terrain_bar, &TerrainBar::tool_changed, this, [this] { _update_terr_label(); });
    _terr_layer = add_layer(_root, "TerrainLabel");
    _terr_label = new PanelContainer("Label");
    _terr_label->set_theme_type_variation("ToastPanel");
    _terr_label->mouse_filter = MouseFilter::Ignore;
    _terr_label->set_visible(false);
    _terr_text = UiKit::label({}, "ToastLabel");
    _terr_text->mouse_filter = MouseFilter::Ignore;
    _terr_label->add_child(_terr_text);
    _terr_layer->add_child(_terr_label);

    _bubble_layer = add_layer(_root, "Bubbles");
    _bubble = new CellPopup();
    _bubble_layer->add_child(_bubble);
    connect(_bubble, &UiPanel::close_requested, this, &Hud::close_popups);
    _region = new RegionPanel();
    _stash->add_child(_region);
    // The region panel is shown in a card, so its close request must go to _close_card();
    // close_modal() deals with the sheet only.
    connect(_region, &UiPanel::close_requested, this, &Hud::_close_card);

    _sheet_host = add_layer(_root, "Sheets");
    _card_host = add_layer(_root, "Cards");
    _build_panels();
    _banner_layer = add_layer(_root, "Banner");
    _invite = new ExpLobbyInvite();
    _banner_layer->add_child(_invite);
    connect(_invite, &ExpLobbyInvite::accepted, this,
            [this](qint64 party) { _on_invite_accepted(party); });
    _over = add_layer(_root, "Over");
}

Hud::~Hud() = default;

Game* Hud::_game() const {
    // While the HUD is in no tree, the main tree is asked instead. The result can still be null,
    // so callers have to check it; the three getters below work the same way.
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Game>("Game") : nullptr;
}

Net* Hud::_net() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Net>("Net") : nullptr;
}

Platform* Hud::_platform() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Platform>("Platform") : nullptr;
}

ExpClient* Hud::_exp() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<ExpClient>("ExpClient") : nullptr;
}

RoundButton* Hud::_add_button(Container* parent, const QString& key, const QString& icon, int px,
                              const QString& tone) {
    RoundButton* b = UiKit::round_button(icon, UiText::t(key), px, tone);
    b->set_name(key);
    b->size_flags_vertical = SIZE_SHRINK_END;
    // Without a parent the button goes into the arc, where _layout_arc() sets its place by hand;
    // with one, the container arranges it.
    if (parent) {
        parent->add_child(b);
    } else {
        _arc->add_child(b);
    }
    _buttons.insert(key, b);
    return b;
}

void Hud::_build_buttons() {
    _arc = new Control("Arc");
    _arc->set_anchors_preset(LayoutPreset::FullRect);
    _arc->mouse_filter = MouseFilter::Ignore;
    _safe->add_child(_arc);
    for (const ButtonSpec& s : ARC)
        _add_button(nullptr, s.key, s.icon, s.px, s.tone);
    _social = new HBoxContainer("Social");
    _social->add_theme_constant_override("separation", 14);
    _social->mouse_filter = MouseFilter::Ignore;
    _safe->add_child(_social);
    for (const ButtonSpec& s : SOCIAL)
        _add_button(_social, s.key, s.icon, s.px, s.tone);

    // A key that is missing from ARC and SOCIAL would yield a null button here.
    connect(_buttons["exp.button"], &Button::pressed, this, &Hud::open_expedition);
    connect(_buttons["ui.orders"], &Button::pressed, this, &Hud::open_orders);
    connect(_buttons["ui.inventory"], &Button::pressed, this, [this] { open_inventory(); });
    connect(_buttons["ui.build"], &Button::pressed, this, &Hud::open_build);
    connect(_buttons["ui.friends"], &Button::pressed, this, &Hud::open_friends);
    connect(_buttons["dock.title"], &Button::pressed, this, &Hud::open_dock);
    connect(_buttons["visit.stall"], &Button::pressed, this, &Hud::open_stall);
    connect(_buttons["terr.button"], &Button::pressed, this, &Hud::toggle_terrain);
    // Both stay hidden until _refresh_buttons() finds something in the dock or a stall on the
    // island.
    _buttons["dock.title"]->set_visible(false);
    _buttons["visit.stall"]->set_visible(false);
    // At once when the area changes size; after layout when captions change.
    connect(_safe, &Control::resized, this, [this] {
        _layout_arc();
        _layout_social();
    });
}

void Hud::_build_panels() {
    // For the panels shown in a bottom sheet. The region and dialog panels are connected apart
    // because they live in cards.
    auto sheet_panel = [this](UiPanel* p) {
        _stash->add_child(p);
        connect(p, &UiPanel::close_requested, this, &Hud::close_modal);
    };
    _build_menu = new BuildMenu();
    sheet_panel(_build_menu);
    connect(_build_menu, &BuildMenu::building_picked, this, [this](const QString& def_id) {
        // The menu is told to close before the signal goes out, so the listener starts the
        // placement with the sheet already on its way out.
        close_modal();
        emit placement_requested(def_id);
    });
    _inventory = new InventoryPanel();
    sheet_panel(_inventory);
    connect(_inventory, &InventoryPanel::stall_requested, this, &Hud::open_stall);
    _orders = new OrdersPanel();
    sheet_panel(_orders);
    _production = new ProductionPanel();
    sheet_panel(_production);
    _friends = new FriendsPanel();
    sheet_panel(_friends);
    connect(_friends, &FriendsPanel::toast, this, &Hud::notify);
    connect(_friends, &FriendsPanel::visit_requested, this,
            [this](qint64 id, const QString& name) { VisitScene::enter(tree(), id, name); });
    connect(_friends, &FriendsPanel::invite_requested, this,
            [this](qint64 id, const QString& name) { _on_invite_requested(id, name); });
    _lobby = new ExpLobbyPanel();
    sheet_panel(_lobby);
    connect(_lobby, &ExpLobbyPanel::toast, this, &Hud::notify);
    _dock = new DockPanel();
    sheet_panel(_dock);
    _stall = new MyStallPanel();
    sheet_panel(_stall);
    connect(_stall, &MyStallPanel::toast, this, &Hud::notify);
    connect(_stall, &MyStallPanel::guestbook_requested, this, &Hud::open_guestbook);
    _guestbook = new GuestbookPanel();
    sheet_panel(_guestbook);
    connect(_guestbook, &GuestbookPanel::toast, this, &Hud::notify);
    _settings = new SettingsPanel();
    _settings->theme_ref = THEME();
    sheet_panel(_settings);
    connect(_settings, &SettingsPanel::changed, this, &Hud::_on_pref_changed);
    connect(_settings, &SettingsPanel::tutorial_requested, this, [this] {
        close_modal();
        emit tutorial_requested();
    });
    _dialog = new DialogPanel();
    _stash->add_child(_dialog);
    connect(_dialog, &UiPanel::close_requested, this, &Hud::_close_card);
}

void Hud::_enter_tree() {
    CanvasLayer::_enter_tree();
    LastPress::ensure(tree());
}

void Hud::_ready() {
    // The services must be connected only once: a second round would run each handler twice per
    // signal.
    if (_wired) return;
    _wired = true;
    _wire_services();
    // The buttons' minimum sizes can be relied on after a layout. The HUD may be deleted before
    // that, hence the QPointer.
    call_after_layout([self = QPointer<Hud>(this)] {
        if (self) self->_layout_arc();
    });
    if (shot_hook) DebugShot::install(this);
}

void Hud::_wire_services() {
    connect(LastPress::notice(), &PressNotice::pressed, this,
            [this](QPointF at) { _last_press = at; });
    connect(Locale::notice(), &LanguageNotice::changed, this, [this] {
        call_deferred([self = QPointer<Hud>(this)] {
            if (self && self->_top) self->_on_pref_changed("lang");
        });
    });
    if (ExpClient* exp = _exp()) {
        connect(exp, &ExpClient::party_invited, this,
                [this](qint64 party, const Json& from) { _on_party_invited(party, from); });
        Net* net = _net();
        if (net && net->is_logged_in() && !exp->in_room) exp->ensure_connected();
        // A game that logs in after the home screen is up must still hear invitations.
        if (net) {
            connect(net, &Net::logged_in, this, [this] {
                // Looked up again at the login and not captured, as the client found now need not
                // exist by then.
                ExpClient* e = _exp();
                if (e && !e->in_room && e->my_id == 0) e->ensure_connected();
            });
        }
    }
    if (Game* g = _game()) {
        connect(g, &Game::action_failed, this,
                [this](const Json&, const QString& err) { notify_error(UiText::err_text(err)); });
        connect(g, &Game::events_emitted, this, &Hud::_on_events);
        connect(g, &Game::notices_received, this, &Hud::_on_notices);
        connect(g, &Game::state_changed, this, &Hud::_on_state_changed);
        connect(g, &Game::connection_failed, this, &Hud::_show_retry);
        connect(g, &Game::offline_island_kept, this, &Hud::_show_sync_news);
        connect(g, &Game::fell_back_offline, this, &Hud::_show_sync_news);
        connect(g, &Game::island_kept_aside, this, &Hud::_show_sync_news);
    }
    _refresh_buttons();
    if (Net* net = _net()) {
        connect(net, &Net::update_status_changed, this, &Hud::_on_update_status);
        // A status that arrived before the connection above would go unseen, so a stored one is
        // handled at once.
        if (!net->update_info.empty()) _on_update_status(net->update_info);
    }
    call_deferred([self = QPointer<Hud>(this)] {
        if (!self) return;
        // connection_failed may have been emitted before it was connected; the flag still tells of
        // it. The retry card comes before _report_loaded(), which counts a waiting game as loaded.
        if (Game* g = self->_game(); g && g->awaiting_connection) self->_show_retry();
        self->_report_loaded();
    });
    _show_sync_news();
}

void Hud::_exit_tree() {
    if (Platform* p = _platform()) p->gameplay_stop("home");
    // Reset so that _process() sees a change and reports a new start if the HUD comes back into a
    // tree.
    _home_playing = false;
    CanvasLayer::_exit_tree();
}

// ---------------------------------------------------------------------------------------
// Bottom buttons

RoundButton* Hud::bottom_button(const QString& key) const {
    return _buttons.value(key, nullptr);
}

// Puts the corner button at the lower right of the safe area and the other three on a circle
// around it. Distances run between the centres of the round parts, not of the controls, whose
// boxes also hold the captions; long captions therefore do not shift the circles.
void Hud::_layout_arc() {
    RoundButton* corner = _buttons.value("exp.button");
    if (!corner || !_safe) return;
    const QSizeF area = _safe->size();
    const QSizeF cs = corner->get_combined_minimum_size();
    corner->set_size(cs);
    corner->set_position(QPointF(area.width() - cs.width(), area.height() - cs.height()));
    const QPointF centre = corner->position() + corner->circle_center();
    for (int i = 1; i < 4; ++i) {
        RoundButton* b = _buttons.value(ARC[i].key);
        const double a = ARC_DEGREES[i] * std::numbers::pi / 180.0;
        b->set_size(b->get_combined_minimum_size());
        // Were the radius 200 and the centre at (900, 500), the orders button at 180 degrees would
        // get (700, 500) and the build button at 270 degrees (900, 300). circle_center() is then
        // taken off to get from the circle's centre to the control's corner.
        const QPointF at = centre + QPointF(std::cos(a), std::sin(a)) * ARC_RADIUS;
        b->set_position(at - b->circle_center());
    }
    // A narrow window's large minimum text makes the captions wider than the arc's gaps. The
    // corner's caption goes last: the others slide away from it first.
    std::vector<RoundButton::CaptionFit> caps;
    for (int i : {1, 2, 3, 0}) {
        const QString text = UiText::t(ARC[i].key);
        caps.push_back({_buttons.value(ARC[i].key), text, text});
    }
    RoundButton::fit_captions(_arc, caps);
}

void Hud::_layout_social() {
    if (!_social || !_safe) return;
    const QSizeF m = _social->get_combined_minimum_size();
    _social->set_size(m);
    _social->set_position(QPointF(0, _safe->size().height() - m.height()));
}

void Hud::_recaption() {
    // The map's keys are translation keys, so the button's own key leads to its new caption.
    for (auto it = _buttons.cbegin(); it != _buttons.cend(); ++it)
        it.value()->set_caption(UiText::t(it.key()));
    if (_top && _top->gear_btn) _top->gear_btn->tooltip_text = UiText::t("ui.settings");
    // The badges are texts too.
    _refresh_buttons();
    call_after_layout([self = QPointer<Hud>(this)] {
        if (!self) return;
        self->_layout_arc();
        self->_layout_social();
    });
}

void Hud::_refresh_buttons() {
    Game* g = _game();
    // Until an island is loaded the buttons keep the look they have.
    if (!g || !g->island) return;
    const IslandState& s = *g->island;
    RoundButton* dock = _buttons["dock.title"];
    dock->set_visible(!s.dock.empty());
    // An empty text is passed when there is nothing to count, here and for the badges below.
    UiKit::badge(dock, s.dock.empty() ? QString() : QString::number(qsizetype(s.dock.size())));
    _buttons["visit.stall"]->set_visible(InventoryPanel::has_stall());
    RoundButton* terr = _buttons["terr.button"];
    const int64_t unlock = home::defs().balance.terraform.unlock_level;
    // The button stays in view while locked and names the level it needs: with an unlock level of
    // 5, level 4 shows the lock and the badge, level 5 the shovel without one.
    const bool locked = s.level < unlock;
    terr->set_icon_name(locked ? "lock" : "shovel");
    terr->set_tone(locked ? "neutral" : "success");
    UiKit::badge(terr, locked ? trf("build.level", {QString::number(unlock)}) : QString());
    int fillable = 0;
    for (const OrderSlot& o : s.orders) {
        // Each order is held against the whole stock by itself. With 5 eggs in store, two orders
        // for 5 eggs each count as 2: the badge says how many could be filled next, not how many
        // together.
        if (o.active && Sim::has_all(s, o.items)) ++fillable;
    }
    UiKit::badge(_buttons["ui.orders"], fillable > 0 ? QString::number(fillable) : QString());
    // The dock or stall button may have come or gone, which changes the size of the row.
    _layout_social();
}

// ---------------------------------------------------------------------------------------
// Sheets, cards and dialogs

void Hud::open_build() {
    // The protection filter belongs to open_protection(), so a normal opening goes back to the
    // full list; another filter the player chose is kept.
    if (_build_menu->_filter == "protect") _build_menu->_set_filter("all");
    _open_sheet(_build_menu, "build");
}

void Hud::open_protection() {
    _build_menu->show_protection();
    _open_sheet(_build_menu, "build");
}

void Hud::open_settings() {
    _open_sheet(_settings, "settings");
}

void Hud::open_inventory(const QString& tab) {
    // An empty tab name leaves the panel on the tab it showed last.
    if (!tab.isEmpty()) _inventory->set_tab(tab);
    _open_sheet(_inventory, "inventory");
}

void Hud::open_orders() {
    _open_sheet(_orders, "orders");
}

void Hud::open_friends() {
    _open_sheet(_friends, "friends");
}

void Hud::open_expedition() {
    _open_sheet(_lobby, "lobby");
}

void Hud::open_dock() {
    _open_sheet(_dock, "dock");
}

void Hud::open_stall() {
    _open_sheet(_stall, "other");
}

void Hud::open_guestbook() {
    // Has to come before the opening: it empties the book and marks it as the player's own, which
    // is what makes the panel's open() load it.
    _guestbook->setup_mine();
    _open_sheet(_guestbook, "other");
}

// Replaces whatever sheet is open. A panel that is already showing is left alone, but one whose
// sheet is just closing is opened anew.
void Hud::_open_sheet(UiPanel* panel, const QString& kind) {
    close_popups();
    if (_modal == panel && _sheet && !_sheet->is_closing()) return;
    if (BottomSheet* old = _sheet.data()) {
        // Cleared before close(), so that code running during the closing does not take the old
        // sheet for the current one.
        _sheet = nullptr;
        old->close();
    }
    // Set before the signal: a listener that opens another panel changes _modal, and the
    // comparison after the signal notices it.
    _modal = panel;
    emit panel_opened(kind);
    // A listener opened another panel meanwhile: that opening stands.
    if (_modal != panel) return;
    BottomSheet::open_panel(_sheet_host, panel, _sheet, _modal, this);
}

void Hud::close_modal() {
    BottomSheet::close_panel(_sheet, _modal);
}

void Hud::_open_card(UiPanel* panel, const QString& title, const QString& tone, const QString& hero,
                     bool celebrate) {
    // Shows a panel in a centre card in place of the current one. The card's signals do the rest:
    // closing releases _card, closed shuts the panel and lets the next waiting dialog in.
    close_popups();
    if (CenterCard* old = _card.data()) {
        _card = nullptr;
        old->close();
    }
    // The dialog panel was already opened by _next_dialog(), after its setup; other panels are
    // opened here.
    if (panel != _dialog) panel->open();
    CenterCard* card = CenterCard::open(_card_host, panel, title, tone, hero, celebrate);
    card->dismissable = panel != _dialog;
    _card = card;
    QPointer<UiPanel> ref(panel);
    connect(card, &CenterCard::closing, this, [this, card] {
        // A replaced card also reports its closing. The comparison keeps it from clearing the
        // pointer to its successor.
        if (_card == card) _card = nullptr;
    });
    connect(card, &CenterCard::closed, this, [this, ref] {
        // By the time a card has closed, a newer one may hold the same panel, as when one dialog
        // follows another in _dialog. The panel then belongs to the newer card and must stay open.
        if (ref && !(_card && _card->content == ref)) ref->close();
        if (!_card) _next_dialog();
    });
}

void Hud::_close_card() {
    if (CenterCard* c = _card.data()) {
        // Released first, so the closed handler finds no current card and can go on to the next
        // dialog.
        _card = nullptr;
        c->close();
    }
}

void Hud::_queue_dialog(const QString& title, DialogPanel::Builder builder, const QString& tone,
                        const QString& icon, bool celebrate) {
    // Dialogs appear one at a time, in the order they were queued. If A, B and C are queued with
    // no card open, A shows at once, B when A's card has closed, then C. An open region card holds
    // them back as well, since it also occupies _card.
    _dialog_queue.push_back(Dialog{title, std::move(builder), tone, icon, celebrate});
    if (!_card) _next_dialog();
}

void Hud::_next_dialog() {
    if (_dialog_queue.empty()) return;
    Dialog d = std::move(_dialog_queue.front());
    // Taken off the queue before it is shown, so a further call made during the opening cannot
    // show the same dialog twice.
    _dialog_queue.pop_front();
    _dialog->setup(d.title, std::move(d.builder));
    _dialog->open();
    _open_card(_dialog, d.title, d.tone, d.icon, d.celebrate);
}

bool Hud::blocks_world_input() const {
    // The bubble and the terrain mode are left out, as both work together with taps on the world.
    return _modal || _card || _update_card || _ad_card || _retry_card;
}

// ---------------------------------------------------------------------------------------
// Taps and the bubble

void Hud::show_for_cell(Cell cell, QPointF screen_pos) {
    // The first match decides what a tap does: terrain tool, locked region, flooded cell,
    // building, then node. A flooded building therefore gets the bubble and not its production
    // sheet. The old bubble closes even when the tap leads to nothing new.
    close_popups();
    _last_press = screen_pos;
    Game* g = _game();
    if (!g || !g->island || !g->island->in_bounds(cell.x, cell.y) || _card || _modal) return;
    if (_terrain) {
        const Cell ground = world ? world->ground_cell_at(screen_pos) : Cell{-1, -1};
        // The terrain tool prefers the ground cell the world finds under the pointer. Without a
        // world, {-1, -1} fails the bounds test and the cell passed in is used, as it is when the
        // found cell lies off the island.
        _terrain_tap(g->island->in_bounds(ground.x, ground.y) ? ground : cell);
        return;
    }
    const IslandState& s = *g->island;
    if (s.is_land(cell.x, cell.y) && !s.is_unlocked(cell.x, cell.y)) {
        // The region must be set before the card opens, because title_text() is read for the
        // card's heading.
        _region->show_region(s.region_at(cell.x, cell.y));
        _open_card(_region, _region->title_text(), "primary", "lock", false);
        return;
    }
    if (s.is_flooded(cell.x, cell.y)) {
        _show_bubble(cell, screen_pos);
        return;
    }
    const Defs& defs = home::defs();
    if (const Building* b = s.building(s.building_at(cell.x, cell.y, defs))) {
        const BuildingRow* row = defs.building(b->def);
        // Only a finished, undamaged production building opens the sheet directly. One still under
        // construction, one with damaged_at above 0 and a farm_plot get the bubble.
        if (row && row->category == "production" && b->def != "farm_plot" &&
            Build::is_complete(*b, g->now()) && b->damaged_at <= 0) {
            _production->show_building(b->uid);
            _open_sheet(_production, "production");
            return;
        }
        _show_bubble(cell, screen_pos);
        return;
    }
    if (s.node_at(cell.x, cell.y)) _show_bubble(cell, screen_pos);
}

void Hud::close_popups() {
    _bubble->close();
    _bubble_cell = Cell{-1, -1};
}

void Hud::_show_bubble(Cell cell, QPointF screen_pos) {
    _bubble_cell = cell;
    _bubble_tap = screen_pos;
    _bubble->show_cell(cell);
    // show_cell() can leave the bubble hidden; then there is nothing to place or animate.
    if (!_bubble->is_visible()) return;
    _place_bubble();
    _bubble->pop_in();
}

// Runs in each frame while the bubble is visible, so it stays with its cell as the camera moves.
// The anchor lies 30 units above the cell, scaled by the zoom: 60 at zoom 2. Without a world the
// place of the tap is used.
void Hud::_place_bubble() {
    if (!tree()) return;
    QPointF anchor = _bubble_tap;
    if (HudWorld* w = world.data())
        anchor = w->screen_of_cell(_bubble_cell) - QPointF(0, 30 * w->camera_zoom());
    const QSizeF size = _bubble->get_combined_minimum_size();
    const BubbleMenu::Place p =
        BubbleMenu::place(anchor, size, tree()->root()->visible_size(), top_reserved());
    _bubble->set_size(size);
    _bubble->set_position(p.pos);
    _bubble->set_tail(p.tail_x, p.below);
}

// The lower edge of the strip the bubble has to keep clear of: 80 below the safe area's top, or 10
// below the storm and flood banners if they reach further. With the top at 20 and the banners
// ending at 120, that is 150 instead of 100.
double Hud::top_reserved() const {
    const double top = _safe->global_rect().top();
    double r = top + 80;
    if (_top->_storm_shown || _top->_flood_shown)
        r = std::max(r, top + _top->banners_bottom() + 10);
    return r;
}

// ---------------------------------------------------------------------------------------
// Input, frames and reports

void Hud::_input(InputEvent& ev) {
    // Accepted only if something was closed; otherwise the event stays open for others.
    if (ev.is_cancel_pressed() && _handle_cancel()) ev.accept();
}

// One press closes one thing, in the order of the checks. With a sheet open in terrain mode, the
// first press ends the terrain mode and the second closes the sheet.
bool Hud::_handle_cancel() {
    if (CenterCard* ad = _ad_card.data()) {
        _ad_card = nullptr;
        ad->close();
        return true;
    }
    if (_card) {
        _close_card();
        return true;
    }
    if (_terrain) {
        exit_terrain();
        return true;
    }
    if (_modal) {
        close_modal();
        return true;
    }
    if (_bubble->is_visible()) {
        close_popups();
        return true;
    }
    return false;
}

void Hud::_process(double) {
    Game* g = _game();
    const bool playing = g && g->island && !blocks_world_input();
    // Reported on a change only, so the platform hears one start and one stop per stretch of play
    // and not one per frame. Opening a sheet or card ends such a stretch.
    if (playing != _home_playing) {
        _home_playing = playing;
        if (Platform* p = _platform()) {
            if (playing) {
                p->gameplay_start("home");
            } else {
                p->gameplay_stop("home");
            }
        }
    }
    if (_bubble->is_visible()) _place_bubble();
    if (_terrain) _place_terrain();
}

// Tells the platform once that loading is over: as soon as there is an island, or when the game
// waits for a connection and no island will come by itself. Until then it waits for a state change
// and looks again.
void Hud::_report_loaded() {
    if (_loading_reported) return;
    Game* g = _game();
    if (!g) return;
    if (!g->island && !g->awaiting_connection) {
        // A second call during the wait must not add a second connection.
        if (_loading_waits) return;
        _loading_waits = true;
        connect(
            g, &Game::state_changed, this,
            [this] {
                // Cleared before the new attempt, which has to be able to wait once more if there
                // is still no island.
                _loading_waits = false;
                _report_loaded();
            },
            Qt::SingleShotConnection);
        return;
    }
    _loading_reported = true;
    if (Platform* p = _platform()) {
        p->loading_finished();
        p->home_shown();
    }
}

void Hud::_on_pref_changed(const QString& kind) {
    if (kind == "avatar") {
        if (HudWorld* w = world.data()) w->set_avatar(UserPrefs::avatar_or_default());
    }
    if (kind == "lang" || kind == "text") _recaption();
    // The top bar is refreshed for each kind of change, including those not handled above.
    _top->refresh();
}

void Hud::notify(const QString& text) {
    Toast::show_text(text);
}

void Hud::notify_error(const QString& text) {
    Toast::error(text);
}

}  // namespace tavu
