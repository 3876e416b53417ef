/*
 * Runs a visit to another player's island. enter() stores the target and changes the scene;
 * _ready() then starts _start(), which copies the target and calls load() to fetch the snapshot,
 * stall listings, guestbook and any active deal. Taps open a popup whose signals lead to help()
 * and work(); these post to the server, record a prediction of the result and load again. The
 * coroutines hold a QPointer to the scene and check it after a wait before touching members,
 * because the scene can be destroyed meanwhile.
 */
#include "ui/visit_scene.hpp"

#include <algorithm>

#include "core/island_gen.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "services/net.hpp"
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
#include "ui/visit_popup.hpp"
#include "world/camera_rig.hpp"
#include "world/visit_island_view.hpp"

namespace tavu {

using home::int_of;
using home::q;
using home::str;
using home::trf;

namespace {

// Lives outside the scene object, so it survives from one visit to the next until reset_run()
// clears it.
bool& options_used() {
    static bool used = false;
    return used;
}

Control* make_layer(Control* parent, const QString& name) {
    auto* c = new Control(name);
    c->set_anchors_preset(LayoutPreset::FullRect);
    // The layer covers the full screen, so it must ignore the mouse or it would take the taps
    // meant for the island below.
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

QString id_path(qint64 id) {
    return "/v1/visit/" + QString::number(id);
}

// A value of a reply that should be an array; [] otherwise.
Json array_of(const Json& d, const char* key) {
    const Json* v = find_key(d, key);
    return v && v->is_array() ? *v : Json::array();
}

Cell cell_of(const Json& v) {
    // Only an array of exactly two numbers is a cell: [3, 7] gives {3, 7}. Anything else gives
    // {-1, -1}, which the bounds check in apply_prediction() turns away.
    if (!v.is_array() || v.size() != 2 || !is_number(v[0]) || !is_number(v[1])) return {-1, -1};
    return {int(to_int(v[0])), int(to_int(v[1]))};
}

constexpr Color HELPS_OUT{1.0f, 0.62f, 0.6f, 1.0f};

}  // namespace

VisitScene::Target VisitScene::target;

void VisitScene::register_scene() {
    SceneTree::register_scene(SCENE, [] { return new VisitScene(); });
}

void VisitScene::enter(SceneTree* tree, qint64 id, const QString& name) {
    // The scene factory takes no arguments, so the target travels in a static and must be set
    // before the scene changes.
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

RoundButton* VisitScene::button(const QString& key) const {
    // Buttons are named after their text keys, so the lookup key is for example "visit.stall"; an
    // unknown key gives nullptr.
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
    _stash = make_layer(_root, "Panels");
    // Holds the stall and guestbook panels from the start, hidden, so both exist before a sheet
    // shows them.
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
    _name_pill = make_pill(pills, "friends", UiText::t("visit.loading"));
    _helps_pill = make_pill(pills, "hands", "0");
    _coins_pill = make_pill(pills, "coin", "0");
    _deal_pill = make_pill(pills, "hands", {});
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
    // The order matters: the connections below pick the buttons by position, 0 for home, 1 for the
    // stall and 2 for the guestbook.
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
    connect(_popup, &VisitPopup::help_pressed, this,
            [this](const QString& kind, qint64 uid) { help(kind, uid); });
    connect(_popup, &VisitPopup::work_pressed, this, [this](Cell cell) { work(cell); });
    connect(_popup, &VisitPopup::stall_pressed, this, [this] {
        close_popup();
        open_stall();
    });
    connect(_popup, &SocialPanel::toast, this, &VisitScene::notify);

    _sheet_layer = make_layer(_root, "Sheets");
    // Common wiring for a panel that is shown in a sheet. A title change reaches the sheet only
    // while that panel is the current one, since both panels stay alive and either may change its
    // title in the background.
    auto host = [this](UiPanel* p) {
        _stash->add_child(p);
        connect(p, &UiPanel::close_requested, this, &VisitScene::close_sheet);
        QPointer<UiPanel> ref(p);
        connect(p, &UiPanel::title_changed, this, [this, ref](const QString& text) {
            if (ref && _panel == ref && _sheet) _sheet->set_title(text);
        });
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
    // Takes over the game's choice on saving before any setter can write the file; without a game,
    // saving is on.
    UserPrefs::persist = !g || g->persist;
    UserPrefs::apply_all(UiKit::theme().get());
    if (g) {
        connect(g, &Game::notices_received, this, [this](const Json& notices) {
            if (!notices.is_array()) return;
            for (const Json& n : notices)
                notify(Social::notice_text(n));
        });
        connect(g, &Game::state_changed, this, &VisitScene::_update_coins);
    }
    // The signal only tells of later changes, so the first value is fetched here.
    _update_coins();
    DebugShot::install(this);
    _start();
}

QCoro::Task<void> VisitScene::_start() {
    QPointer<VisitScene> self(this);
    const QStringList args = options::user_args();
    // The exchange returns the old value, so this is true for the first visit of a run and false
    // afterwards. Only that visit obeys --visit, --online and the options in _run_debug(); --vfake
    // and --vdeal are read on every visit.
    const bool first = !std::exchange(options_used(), true);
    _fake = args.contains("--vfake");
    _fake_deal = args.contains("--vdeal");
    if (first) {
        for (const QString& a : args) {
            // The prefix has 8 characters, so "--visit=42" leaves "42". Text that is not a number
            // gives id 0.
            if (a.startsWith("--visit=")) target = Target{a.mid(8).toLongLong(), QString()};
            if (a == "--online") {
                Game* g = home::game();
                if (g && !g->online) {
                    co_await g->go_online();
                    if (!self) co_return;
                }
            }
        }
    }
    // Copied after the options, which may have replaced the target, and before load(), which
    // builds its request from host_id. A later enter() then doesn't change the host of this scene.
    host_id = target.id;
    host_name = target.name;
    co_await load();
    if (self && first) _run_debug(args);
}

// ---------------------------------------------------------------------------------------
// Loading

Json VisitScene::sample_visit(const Defs& defs, int64_t now) {
    IslandState s = IslandGen::generate(FAKE_SEED, defs, now);
    const auto plots = s.buildings_of("farm_plot");
    // The crop is still 300 seconds from ripe, so the sample has a growing plot to show.
    if (!plots.empty()) plots.front()->crop = Crop{"wheat", now + 300};
    return Json{
        {"host", Json{{"name", "Mira"}}},
        {"helps_left", 2},
        {"state", s.to_dict()},
        {"listings",
         Json::array({Json{{"id", 1}, {"item", "wheat"}, {"count", 3}, {"price", 9}, {"at", 0}}})},
        {"guestbook",
         Json::array({Json{{"name", "Onni"}, {"phrase", "gb.nice_island"}, {"at", now - 600}}})},
    };
}

QCoro::Task<void> VisitScene::load() {
    QPointer<VisitScene> self(this);
    // Each load takes a new number and gives up after a wait if a later load has started. Without
    // this, a slow old reply could overwrite a newer one.
    const int gen = ++_load_gen;
    Game* g = home::game();
    const Defs* defs = g && g->defs ? g->defs.get() : nullptr;
    Json data;
    std::string err;
    if (_fake) {
        // Without defs the data stays null, and the missing state below then ends the load as
        // "invalid".
        if (defs) data = sample_visit(*defs, home::now());
    } else {
        NetReply r = co_await Social::get_api(id_path(host_id));
        if (!self || gen != _load_gen) co_return;
        if (r.ok) {
            data = r.data;
        } else {
            err = r.err;
        }
    }
    std::optional<IslandState> parsed;
    if (err.empty()) {
        const Json* st = data.is_object() ? find_key(data, "state") : nullptr;
        if (st && st->is_object()) parsed = IslandState::from_dict(*st, defs);
        // A reply without an island to show is no visit.
        if (!parsed) err = "invalid";
    }
    // Nothing has been stored up to here. A failed first load leaves loaded false, so taps, stall
    // and guestbook do nothing; a failed reload keeps the earlier island in use.
    if (!parsed) {
        _name_pill->set_value_text(UiText::t("visit.failed"));
        Toast::error(UiText::err_text(q(err)));
        co_return;
    }
    if (const Json* host = find_key(data, "host"); host && host->is_object()) {
        const QString name = q(str(*host, "name")).trimmed();
        // A blank name in the reply keeps the one given on entering.
        if (!name.isEmpty()) host_name = name;
    }
    helps_left = int_of(data, "helps_left", 0);
    listings = array_of(data, "listings");
    guestbook = array_of(data, "guestbook");
    auto fresh = std::make_shared<IslandState>(std::move(*parsed));
    // This visit's own helps and works show at once, whatever the snapshot already holds.
    const int64_t now = home::now();
    // Replays them in the order they were made, on the fresh copy before it becomes the shared
    // state, so a reload doesn't make the player's own actions vanish from view.
    for (const Json& p : predictions)
        apply_prediction(*fresh, defs, p, now);
    state = fresh;

    // The deal is looked up before the island is marked as loaded, because the top pills, the hint
    // and the taps on nodes depend on it.
    co_await _find_deal(gen);
    if (!self || gen != _load_gen) co_return;
    loaded = true;
    _view->show_state(state);
    _update_top();
    if (_popup->is_visible()) {
        // An open popup still holds the previous state object, so it is handed the new one before
        // it redraws.
        _popup->state = state;
        _popup->refresh();
    }
}

QCoro::Task<void> VisitScene::_find_deal(int gen) {
    QPointer<VisitScene> self(this);
    // Cleared first, so a failed request or a list without a match leaves no deal.
    deal = Json::object();
    if (_fake) {
        if (_fake_deal) deal = Json{{"id", 1}, {"share", 50}, {"state", "active"}};
        co_return;
    }
    NetReply r = co_await Social::get_api(QStringLiteral("/v1/help/deals"));
    if (!self || gen != _load_gen || !r.ok) co_return;
    const qint64 me = Social::my_id();
    for (const Json& d : array_of(r.data, "deals")) {
        if (!d.is_object() || str(d, "state") != "active") continue;
        const Json* host = find_key(d, "host");
        const Json* helper = find_key(d, "helper");
        if (!host || !helper || !host->is_object() || !helper->is_object()) continue;
        // Both sides must match: this host, with the player as helper. An own id of 0 never
        // matches.
        if (int_of(*host, "id") == host_id && int_of(*helper, "id") == me && me != 0) {
            deal = d;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Predictions

void VisitScene::apply_prediction(IslandState& s, const Defs* defs, const Json& p, int64_t now) {
    // A prediction has one of two shapes: {"help": kind, "uid": id} for a building, or {"work":
    // [x, y]} for a resource node. One that names a building or node not in this state changes
    // nothing, so it can be replayed on any later snapshot.
    if (!p.is_object()) return;
    if (const Json* kind = find_key(p, "help"); kind && kind->is_string()) {
        Building* b = s.building(int_of(p, "uid"));
        if (!b) return;
        const std::string k = kind->get<std::string>();
        if (k == "water") {
            // Takes a quarter off the time left: with now at 1000 and ripe at 1400, 400 seconds
            // remain, 100 are taken off, and the crop is ripe at 1300. Ripe crops are skipped.
            if (b->crop && b->crop->ready_at > now)
                b->crop->ready_at -= (b->crop->ready_at - now) / 4;
        } else if (k == "repair") {
            b->damaged_at = 0;
        } else if (k == "refine") {
            for (QueueEntry& e : b->queue) {
                // Each unfinished entry moves 600 seconds forward but not into the past: an end at
                // now + 1000 becomes now + 400, and one at now + 200 becomes now. Finished entries
                // keep their end.
                if (e.end > now) e.end = std::max(e.end - 600, now);
            }
        }
        return;
    }
    if (const Json* at = find_key(p, "work")) {
        const Cell c = cell_of(*at);
        // Must come before idx(), which turns the coordinates into the key of the node map.
        if (!s.in_bounds(c.x, c.y)) return;
        auto it = s.nodes.find(s.idx(c.x, c.y));
        if (it == s.nodes.end()) return;
        const NodeRow* row = defs ? defs->node(it->second.k) : nullptr;
        const int64_t respawn = row ? row->respawn_seconds : 0;
        // A node that grows back stays in the map with the time of its return: at now 1000 with
        // 300 seconds to respawn, r becomes 1300. A node without a respawn time, or with no
        // definition to look it up in, is removed.
        if (respawn > 0) {
            it->second.r = now + respawn;
        } else {
            s.nodes.erase(it);
        }
    }
}

void VisitScene::_record(const Json& prediction) {
    // Kept for the whole visit so that load() can apply it to later snapshots; the lines below
    // show it on the current one without waiting for the server.
    predictions.push_back(prediction);
    if (!state) return;
    Game* g = home::game();
    apply_prediction(*state, g && g->defs ? g->defs.get() : nullptr, prediction, home::now());
    _view->show_state(state);
}

// ---------------------------------------------------------------------------------------
// The top

void VisitScene::_update_top() {
    _name_pill->set_value_text(trf("visit.title", {host_name}));
    _helps_pill->set_value_text(QString::number(helps_left));
    _helps_pill->tooltip_text = trf("visit.helps", {QString::number(helps_left)});
    _helps_pill->set_modulate(helps_left <= 0 ? HELPS_OUT : Color::white());
    // The popup keeps its own copy of the count, so it has to be updated along with the pill.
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

void VisitScene::_update_coins() {
    Game* g = home::game();
    // These are the coins of the visitor's own island, not of the host's, so a purchase at the
    // stall shows here.
    if (g && g->island) _coins_pill->set_value(int(g->island->coins));
}

void VisitScene::notify(const QString& text) {
    if (!text.isEmpty()) Toast::show_text(text);
}

void VisitScene::_set_busy(bool on) {
    // Covers the whole of a help or work request, so that a second one can't start before the
    // first is answered. The popup has its own copy of the flag and is redrawn to match.
    busy = on;
    _popup->busy = on;
    _popup->refresh();
}

// ---------------------------------------------------------------------------------------
// Taps and the popup

void VisitScene::tap_cell(Cell cell, QPointF) {
    if (!loaded || !state || _sheet) return;
    close_popup();
    const Defs& defs = home::defs();
    const IslandState& s = *state;
    _popup->helps_left = helps_left;
    _popup->busy = busy;
    popup_cell = cell;
    // A building takes precedence over a node on the same cell. The bounds are checked first,
    // since a tap may land outside the island.
    if (const Building* b = s.in_bounds(cell.x, cell.y)
                                ? s.building(s.building_at(cell.x, cell.y, defs))
                                : nullptr) {
        _popup->show_building(state, b->uid);
    } else {
        const ResourceNode* n = s.node_at(cell.x, cell.y);
        // Nodes can be worked only under an active deal, on unlocked land, and tide pools are
        // excluded.
        if (deal_active() && n && n->k != "tide_pool" && s.is_land(cell.x, cell.y) &&
            s.is_unlocked(cell.x, cell.y)) {
            _popup->show_node(state, cell, int_of(deal, "share"));
        }
    }
    // Neither branch showed anything, so the cell is forgotten and _place_popup() has nothing to
    // follow.
    if (!_popup->is_visible()) {
        popup_cell = Cell{-1, -1};
        return;
    }
    _place_popup();
    _popup->pop_in();
}

void VisitScene::close_popup() {
    _popup->close();
    popup_cell = Cell{-1, -1};
}

void VisitScene::_place_popup() {
    if (!tree() || popup_cell.x < 0) return;
    // The anchor is lifted above the cell in step with the zoom: 30 pixels at zoom 1, 60 at zoom
    // 2.
    const QPointF anchor =
        _view->screen_of_cell(popup_cell) - QPointF(0, 30 * _view->camera->zoom_level());
    const QSizeF size = _popup->get_combined_minimum_size();
    const SafeArea::Margins m = SafeArea::margins();
    const QSizeF screen = tree()->root()->visible_size();
    // The right-hand button column stays clear.
    const double x = std::clamp(anchor.x() - size.width() / 2, m.left,
                                std::max(m.left, screen.width() - size.width() - m.right - 100));
    const double top = m.top + BUTTON_PX;
    // Placed above the cell by default: an anchor at 500 and a height of 200 give 266. If that
    // would reach into the strip kept free at the top, the popup goes 56 pixels below the anchor
    // and its tail points up.
    double y = anchor.y() - size.height() - 34;
    bool up = false;
    if (y < top) {
        y = anchor.y() + 56;
        up = true;
    }
    // The inner max keeps the upper limit from falling below the lower one on a small screen,
    // which std::clamp does not allow.
    y = std::clamp(y, top, std::max(top, screen.height() - size.height() - m.bottom));
    _popup->set_size(size);
    _popup->set_position(QPointF(x, y));
    // The tail is measured from the popup's left edge, so it still points at the cell after x was
    // clamped: an anchor at 50 and x at 20 give 30.
    _popup->set_tail(anchor.x() - x, up);
}

void VisitScene::_process(double) {
    // Repeated every frame so the popup stays on its cell while the camera moves or zooms.
    if (_popup->is_visible()) _place_popup();
}

// ---------------------------------------------------------------------------------------
// Sheets and going home

void VisitScene::open_stall() {
    if (!loaded) return;
    _stall->setup(host_id, host_name, listings);
    _open_sheet(_stall);
}

void VisitScene::open_guestbook() {
    if (!loaded) return;
    _book->setup_host(host_id, host_name, guestbook);
    _open_sheet(_book);
}

void VisitScene::_open_sheet(UiPanel* panel) {
    close_popup();
    if (BottomSheet* old = _sheet.data()) {
        // Cleared before close(), so the old sheet's closing handler sees that it is no longer
        // current and leaves the new sheet and panel alone.
        _sheet = nullptr;
        old->close();
    }
    _panel = panel;
    BottomSheet* sheet = BottomSheet::open(_sheet_layer, panel, panel->title_text(),
                                           panel->sheet_tone, panel->sheet_frac);
    _sheet = sheet;
    QPointer<UiPanel> ref(panel);
    connect(sheet, &BottomSheet::closing, this, [this, sheet] {
        if (_sheet != sheet) return;
        _sheet = nullptr;
        _panel = nullptr;
    });
    connect(sheet, &BottomSheet::closed, this, [this, ref] {
        // The panel is closed only if it isn't current any more. When the same panel was reopened
        // while its old sheet was still going away, closing it here would shut it inside the new
        // sheet.
        if (ref && _panel != ref) ref->close();
    });
    panel->open();
}

void VisitScene::close_sheet() {
    QPointer<UiPanel> panel = _panel;
    // Both pointers are cleared before anything closes, so a repeated call during the closing
    // finds nothing to do, and the closed handler sees that the panel is no longer current.
    // Without a sheet, the panel is closed directly.
    _panel = nullptr;
    if (BottomSheet* s = _sheet.data()) {
        _sheet = nullptr;
        s->close();
    } else if (panel) {
        panel->close();
    }
}

void VisitScene::handle_cancel() {
    // Cancel undoes one level at a time: first the sheet, then the popup, and only then the visit
    // itself.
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
    ev.accept();
    handle_cancel();
}

void VisitScene::go_home() {
    _going_home = true;
    leave(tree());
}

// ---------------------------------------------------------------------------------------
// Helping and working

QCoro::Task<void> VisitScene::help(QString kind, qint64 uid) {
    if (busy || !loaded) co_return;
    QPointer<VisitScene> self(this);
    _set_busy(true);
    // Built before the wait: the compiler mishandles braced lists inside a co_await.
    const Json body{{"help", kind.toStdString()}, {"uid", uid}};
    NetReply r = co_await Social::post_api(id_path(host_id) + "/help", body);
    if (!self) co_return;
    _set_busy(false);
    if (!r.ok) {
        Toast::error(UiText::err_text(q(r.err)));
        if (r.err == "no_helps_left") {
            // The refusal shows that the local count was out of date, so it is set to match the
            // server.
            helps_left = 0;
            _update_top();
        }
        _popup->refresh();
        co_return;
    }
    // A reply without a number keeps the current count until load() reads it again.
    if (const Json* left = find_key(r.data, "helps_left"); left && is_number(*left))
        helps_left = to_int(*left);
    const Json* reward = find_key(r.data, "reward");
    const Json rw = reward && reward->is_object() ? *reward : Json::object();
    const QString text = trf(
        "visit.reward", {QString::number(int_of(rw, "coins")), QString::number(int_of(rw, "xp"))});
    notify(trf("visit.helped_ok", {text}));
    // Recorded before the reload below, so that load() already includes it.
    _record(Json{{"help", kind.toStdString()}, {"uid", uid}});
    _update_top();
    close_popup();
    co_await load();
    if (!self) co_return;
    co_await Social::refresh_home();
}

QCoro::Task<void> VisitScene::work(Cell cell) {
    if (busy || !loaded || !deal_active()) co_return;
    QPointer<VisitScene> self(this);
    // Set before the walk, not just before the request, so another tap can't start a second job on
    // the way.
    _set_busy(true);
    HomePlayer* avatar = _view->player;
    if (avatar && avatar->go_near(cell)) {
        double waited = 0;
        // The wait is for show only: if the walk takes longer than WALK_WAIT_S or no frame
        // follows, the work is still sent. self is tested first because the avatar may be gone
        // together with the scene.
        while (self && avatar->motion.is_moving() && waited < WALK_WAIT_S) {
            SceneTree* t = tree();
            if (!t || !co_await next_frame(t)) break;
            if (self) waited += t->last_delta();
        }
        if (!self) co_return;
    }
    const Json body{{"x", cell.x}, {"y", cell.y}};
    NetReply r = co_await Social::post_api(id_path(host_id) + "/work", body);
    if (!self) co_return;
    _set_busy(false);
    if (!r.ok) {
        Toast::error(UiText::err_text(q(r.err)));
        if (r.err == "no_deal") {
            // The server no longer knows the deal, so it is dropped here too, which hides its pill
            // and brings back the ordinary hint.
            deal = Json::object();
            _update_top();
        }
        _popup->refresh();
        co_return;
    }
    const Json* host_items = find_key(r.data, "host_items");
    const Json* helper_items = find_key(r.data, "helper_items");
    // Adds the two shares up to the full yield: a host share of 3 wheat and a helper share of 2
    // give 5. The message names the full yield and then the player's part. Entries that are not
    // numbers are left out of the sum.
    Json whole = host_items && host_items->is_object() ? *host_items : Json::object();
    const Json mine = helper_items && helper_items->is_object() ? *helper_items : Json::object();
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (!is_number(it.value())) continue;
        const Json* had = find_key(whole, it.key());
        whole[it.key()] = (had && is_number(*had) ? to_int(*had) : 0) + to_int(it.value());
    }
    notify(trf("visit.worked", {Social::items_text(whole), Social::items_text(mine)}));
    _record(Json{{"work", Json::array({cell.x, cell.y})}});
    Social::adopt_state(r.data);
    close_popup();
    // Nothing follows this wait, so self needs no further check.
    co_await load();
}

// ---------------------------------------------------------------------------------------
// Debug options

void VisitScene::_tap_later(Cell cell) {
    if (!state || cell.x < 0 || !tree()) return;
    _view->focus_cell(cell);
    // The screen position is worked out when the timer fires, not now, because focusing the cell
    // moves it on screen. With this as context, the timer does nothing once the scene is gone.
    connect(tree()->create_timer(TAP_DELAY_S), &SceneTreeTimer::timeout, this,
            [this, cell] { tap_cell(cell, _view->screen_of_cell(cell)); });
}

void VisitScene::_run_debug(const QStringList& args) {
    for (const QString& a : args) {
        if (a == "--vopen=stall") {
            open_stall();
        } else if (a == "--vopen=book") {
            open_guestbook();
        } else if (a == "--vopen=farm") {
            if (!state) continue;
            // Taps the first plot found with a crop on it and ignores the rest.
            for (const auto& [uid, b] : state->buildings) {
                if (b.def == "farm_plot" && b.crop) {
                    _tap_later(Cell{b.x, b.y});
                    break;
                }
            }
        } else if (a.startsWith("--vopen=cell:")) {
            // The prefix has 13 characters, so "--vopen=cell:4,7" leaves "4,7" and taps cell {4,
            // 7}.
            const QStringList xy = a.mid(13).split(',');
            if (state && xy.size() == 2) _tap_later(Cell{xy[0].toInt(), xy[1].toInt()});
        } else if (a == "--vbuy") {
            open_stall();
            if (!loaded) continue;
            connect(tree()->create_timer(TAP_DELAY_S), &SceneTreeTimer::timeout, this, [this] {
                // The listings are read when the timer fires, so an empty stall at that moment
                // buys nothing.
                const Json& shown = _stall->_listings;
                if (shown.is_array() && !shown.empty()) _stall->_buy(shown[0]);
            });
        } else if (a == "--vhome") {
            connect(tree()->create_timer(HOME_DELAY_S), &SceneTreeTimer::timeout, this,
                    &VisitScene::go_home);
        } else if (a.startsWith("--vhelp=")) {
            const QStringList parts = a.mid(8).split(':');
            // "--vhelp=water:12" sends the help "water" to building 12. The task runs on by itself
            // and is not awaited.
            if (parts.size() == 2) help(parts[0], parts[1].toLongLong());
        }
    }
}

}  // namespace tavu
