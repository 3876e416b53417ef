/*
 * Puts the home HUD over a prepared island and opens one named state of it, ready for a
 * screenshot. _start runs once from _ready: it reads the arguments, turns saving off, takes the
 * server's island or generates one, makes the HUD, writes the sample and hands over to
 * _open_state. The states work on the live island and the HUD's own panels, or send events through
 * Game's signals as play would. Everything after the first wait runs as a coroutine, so the node
 * may be gone at each resume and is checked through a QPointer. The screenshot hook is armed last,
 * once the state is up.
 */
#include "ui/hud_demo.hpp"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/daylight.hpp"
#include "core/dock.hpp"
#include "core/flood.hpp"
#include "core/island_gen.hpp"
#include "core/sim.hpp"
#include "engine/dev_scenes.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "expedition/exp_lobby_panel.hpp"
#include "services/exp_client.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"
#include "services/options.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/build_menu.hpp"
#include "ui/friends_panel.hpp"
#include "ui/home_util.hpp"
#include "ui/hud.hpp"
#include "ui/hud_world.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/my_stall_panel.hpp"
#include "ui/settings_panel.hpp"
#include "ui/top_bar.hpp"
#include "ui/user_prefs.hpp"
#include "visit/visit_scene.hpp"

namespace tavu {

namespace {

// Item ids that write_sample stocks with sample_count; plank and rope get fixed amounts
// afterwards.
const char* const SAMPLE_ITEMS[] = {"wood",  "stone", "fiber", "plank",       "rope",  "nail",
                                    "berry", "wheat", "fish",  "cooked_fish", "bread", "carrot"};

// Cuts off as many characters as the prefix has without comparing them, so callers test startsWith
// first. "--open=dock" with "--open=" gives "dock".
QString value_of(const QString& arg, const char* prefix) {
    return arg.mid(int(qstrlen(prefix)));
}

Json sample_notices() {
    return Json::array({
        Json{{"t", "helped"}, {"help", "water"}, {"uid", 1}, {"from", "Mira"}},
        Json{{"t", "sold_to_friend"},
             {"item", "wheat"},
             {"count", 2},
             {"coins", 7},
             {"buyer", "Onni"}},
        Json{{"t", "expedition_loot"},
             {"items", Json{{"pearl", 2}, {"cloth", 3}}},
             {"coins", 40},
             {"xp", 12}},
    });
}

}  // namespace

// Stands in for the signed-in account in the friends_demo state only.
Json HudDemo::friends_account() {
    return Json{{"id", 1}, {"name", "Aino"}, {"friend_code", "KELPF-7K2QX"}};
}

// Has the shape the friends panel keeps in _data: three lists, here with four friends, one
// incoming request and no outgoing one.
Json HudDemo::friends_sample() {
    auto entry = [](int id, const char* name, int trust) {
        return Json{{"id", id}, {"name", name}, {"trust", trust}};
    };
    return Json{{"friends", Json::array({entry(2, "Mira", 92), entry(3, "Onni", 71),
                                         entry(4, "Leilani", 88), entry(5, "Kai", 64)})},
                {"incoming", Json::array({entry(6, "Tavita", 50)})},
                {"outgoing", Json::array()}};
}

void HudDemo::register_scene() {
    // Saving is off in every mode: "--online" shows the server's island and writes nothing.
    DevScenes::add(NAME, [] { return new HudDemo(); }, {"--no-save"});
}

// Either flag is enough, because _start turns persistence off in both modes.
bool HudDemo::check_options(const QStringList& args) {
    if (args.contains("--no-save") || args.contains("--online")) return true;
    std::fprintf(stderr,
                 "HudDemo requires --no-save (or --online) so that it never writes the "
                 "player's island\n");
    return false;
}

// The count depends only on the id, so screenshots of the stock stay the same between runs. The
// remainder is 0 to 8 and the result 4 to 12: a hash of 20 leaves 2 and gives 6.
int64_t HudDemo::sample_count(const QString& id) {
    return 4 + int64_t(kit::stable_hash(id) % 9u);
}

// An empty list means the process's own user arguments; a caller that passes some replaces them
// entirely.
HudDemo::HudDemo(const QStringList& args) : Node(NAME), _args(args) {
    if (_args.isEmpty()) _args = options::user_args();
}

// Falls back to the main tree while this node is in none. The result can still be null, so callers
// check it.
Game* HudDemo::_game() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Game>("Game") : nullptr;
}

// The returned task is dropped on purpose. QCoro starts a coroutine at once and lets it run to its
// end without its handle.
void HudDemo::_ready() {
    _start();
}

// Gives true only if this node still exists after the delay, and false at once when there is no
// tree. Callers must return on false without touching a member. After the wait only the local
// QPointer is read, since this may be dangling by then.
QCoro::Task<bool> HudDemo::_wait(double seconds) {
    QPointer<HudDemo> self(this);
    SceneTree* t = tree();
    if (!t) co_return false;
    co_await next_signal(t->create_timer(seconds), &SceneTreeTimer::timeout);
    co_return static_cast<bool>(self);
}

QCoro::Task<void> HudDemo::_start() {
    QPointer<HudDemo> self(this);
    Game* g = _game();
    // Without definitions no island can be made, so the run ends here with no HUD and no
    // screenshot hook.
    if (!g || !g->defs) co_return;
    for (const QString& a : _args) {
        if (a.startsWith("--toast=")) {
            const QString text = value_of(a, "--toast=");
            // The text is captured by value because the argument loop is long over when the timer
            // fires. With this as context, the connection goes away with the node.
            connect(tree()->create_timer(1.5), &SceneTreeTimer::timeout, this,
                    [text] { Toast::error(text); });
        }
        // With several of these arguments the last one wins.
        if (a.startsWith("--open=")) _open = value_of(a, "--open=");
    }
    _online = _args.contains("--online");
    // Nothing of a harness run reaches the player's files or the server's island.
    g->persist = false;
    // These switches are set before go_online and before the sample is written, so they already
    // hold when the island is first replaced or changed.
    g->sync_actions = false;
    UserPrefs::persist = false;
    Tutorial::persist = false;
    Net* net = tree()->service_as<Net>("Net");
    if (_online) {
        // The node can be deleted during this wait, so self is checked before any member is used,
        // and Game is looked up again.
        co_await g->go_online();
        if (!self) co_return;
        g = _game();
        if (!g) co_return;
    } else {
        // Offline runs each take a new random device id instead of sharing one.
        if (net) net->set_device_id(Net::_random_hex(16));
        const int64_t now = g->now();
        // The island is generated and ticked for the same now before Game gets it, so it is up to
        // date from its first reader on.
        auto fresh = std::make_shared<IslandState>(IslandGen::generate(42, *g->defs, now));
        Sim::tick(*fresh, *g->defs, now);
        g->island = fresh;
    }
    // HudWorld::make may be unset. _view then stays null, the HUD runs alone and _tap falls back
    // to a fixed screen point.
    if (!_args.contains("--no-world") && HudWorld::make) _view = HudWorld::make(this);
    _hud = new Hud();
    // Must be cleared before add_child, which lets the HUD start; otherwise the HUD would arm the
    // hook itself before the state is open.
    _hud->shot_hook = false;
    add_child(_hud);
    _hud->world = _view;
    connect(_hud, &Hud::placement_requested, this,
            [this](const QString& def_id) { _hud->notify("placement: " + def_id); });
    if (g->island) {
        IslandState& s = *g->island;
        const int64_t now = g->now();
        // Only a generated island gets the sample; the two flags below also change a server
        // island, in memory.
        if (!_online) write_sample(s, *g->defs, now);
        // Moves the island's creation half a game day back. Multiplying before dividing keeps the
        // integer result exact: a day of 1440 seconds gives 12 * 1440 / 24 = 720.
        if (_args.contains("--night")) s.created_at -= 12 * Daylight::day_seconds(*g->defs) / 24;
        if (_args.contains("--torch")) s.inventory.set("torch", 1);
    }
    // Filled before the signal below, so both kinds already count as warned about when the HUD
    // hears of the first change.
    if (_args.contains("--no-storage-warn")) _hud->_storage_warned = {"pantry", "barn"};
    // The fields above were written directly, past Game, so the change has to be announced by
    // hand.
    emit g->state_changed();
    for (const QString& a : _args) {
        if (!a.startsWith("--lang=")) continue;
        UserPrefs::persist = false;
        Locale::set_language(value_of(a, "--lang="));
    }
    if (_args.contains("--large-text")) {
        UserPrefs::persist = false;
        UserPrefs::set_text_large(true, UiKit::theme().get());
    }
    SceneTree* t = tree();
    // Two frames let the new HUD and the announced change settle before a state is opened on top.
    // A failed wait or a deleted node ends the run without the hook.
    for (int i = 0; i < 2; ++i) {
        if (!t || !co_await next_frame(t) || !self) co_return;
    }
    co_await _open_state();
    if (!self) co_return;
    // An early return in _open_state ends only that task, so this is reached for unknown state
    // names too, as long as the node lives. Both steps come after the state's own waits.
    _opened = true;
    DebugShot::install(this);
}

// ---------------------------------------------------------------------------------------
// The sample island

Cell HudDemo::free_spot(const IslandState& s, const Defs& defs, int w, int h, int skip) {
    // Scans row by row for the top left cell of a free w by h rectangle, keeping it inside the
    // island: with a width of 10 and w of 2, x stops at 8. Passing over skip matches counts
    // overlapping rectangles separately. The result is (-1, -1) when nothing fits.
    for (int y = 0; y + h <= s.size.h; ++y) {
        for (int x = 0; x + w <= s.size.w; ++x) {
            bool free = true;
            for (int yy = y; free && yy < y + h; ++yy) {
                for (int xx = x; free && xx < x + w; ++xx) {
                    // Each cell must be unlocked land with neither a node nor a building; the
                    // first that fails ends both inner loops.
                    free = s.is_land(xx, yy) && s.is_unlocked(xx, yy) && !s.node_at(xx, yy) &&
                           s.building_at(xx, yy, defs) == 0;
                }
            }
            // skip goes down only for a free rectangle, since && does not evaluate its right side
            // otherwise. With skip 1 the first match lowers it to 0 and the second is returned.
            if (free && skip-- == 0) return Cell{x, y};
        }
    }
    return Cell{-1, -1};
}

// Takes the first free place for the definition's size, or for 1 by 1 if the definition is
// unknown. Returns the new uid, or 0 when nothing was placed, which callers must test before
// indexing the buildings.
int64_t HudDemo::add_building(IslandState& s, const Defs& defs, const std::string& def,
                              int64_t ready_at) {
    const BuildingRow* row = defs.building(def);
    const Cell at = free_spot(s, defs, row ? row->w : 1, row ? row->h : 1);
    if (at.x < 0) {
        std::fprintf(stderr, "HudDemo: no free place for the sample %s; skipped\n", def.c_str());
        return 0;
    }
    return put_building(s, def, at, ready_at);
}

// Does not check the place; the cell has to be free already, as free_spot finds it. The uid comes
// from the island's own counter, and the map key and b.uid must stay equal.
int64_t HudDemo::put_building(IslandState& s, const std::string& def, Cell at, int64_t ready_at) {
    Building b;
    b.uid = s.next_uid++;
    b.def = def;
    b.x = at.x;
    b.y = at.y;
    b.ready_at = ready_at;
    s.buildings[b.uid] = b;
    // The occupancy is read again at the next look-up.
    s.mark_buildings_changed();
    return b.uid;
}

// Fills the island so that most states find something to open. All times are relative to now,
// which keeps running and finished things on their own side of it.
void HudDemo::write_sample(IslandState& s, const Defs& defs, int64_t now) {
    s.level = 3;
    s.xp = 150;
    s.coins = 340;
    s.energy = 34;
    s.energy_at = now - 100;
    for (const char* id : SAMPLE_ITEMS)
        s.inventory.set(id, sample_count(id));
    // Replace the hashed counts from the loop, so these two do not depend on the hash.
    s.inventory.set("plank", 5);
    s.inventory.set("rope", 2);

    const int64_t bench = add_building(s, defs, "workbench");
    add_building(s, defs, "campfire");
    // The test matters: indexing with uid 0 would add an empty building to the map. This crop
    // ripens in 75 seconds while the next has been ripe for 5, so farm_grow and farm_ripe each
    // have a plot.
    if (int64_t uid = add_building(s, defs, "farm_plot"))
        s.buildings[uid].crop = Crop{"wheat", now + 75};
    if (int64_t uid = add_building(s, defs, "farm_plot"))
        s.buildings[uid].crop = Crop{"carrot", now - 5};
    add_building(s, defs, "barn");
    // Ready only in 200 seconds, which leaves it under construction for the construct state.
    add_building(s, defs, "mill", now + 200);
    add_building(s, defs, "pantry");
    // A second campfire, damaged 30 seconds ago, is what the repair state looks for.
    if (int64_t uid = add_building(s, defs, "campfire")) s.buildings[uid].damaged_at = now - 30;
    add_building(s, defs, "market_stall");
    if (bench) {
        // In order of finishing: one done 20 seconds ago, one due in 95 seconds and one 60 seconds
        // after that.
        s.buildings[bench].queue = {QueueEntry{"wb_plank", now - 20},
                                    QueueEntry{"wb_rope", now + 95},
                                    QueueEntry{"wb_plank", now + 155}};
    }

    // The stock covers this order: wood is at least 4 against 3, and plank is 5 against 2.
    OrderSlot deliverable;
    deliverable.active = true;
    deliverable.items = Amounts{{"wood", 3}, {"plank", 2}};
    deliverable.coins = 40;
    deliverable.xp = 9;
    OrderSlot wanting;
    wanting.active = true;
    // Stone keeps this order short, since the sample holds at most 12 of the 20 wanted.
    wanting.items = Amounts{{"stone", 20}, {"fish", 1}, {"berry", 4}};
    wanting.coins = 96;
    wanting.xp = 18;
    OrderSlot waiting;
    waiting.wait_until = now + 200;
    s.orders = {deliverable, wanting, waiting};

    s.storm.empty = false;
    // Now lies between the forecast, 10 minutes ago, and the storm, 90 minutes ahead, so a storm
    // is announced but has not come.
    s.storm.next_at = now + 5400;
    s.storm.forecast_at = now - 600;
    s.storm.prepared = false;

    s.dock.clear();
    Dock::add(s, defs, Amounts{{"pearl", 2}, {"cloth", 3}}, now);
    // Dock::add decides how many entries the loot makes, so the two expiry times are set only if
    // both exist: 5 hours 2 minutes and 30 minutes.
    if (s.dock.size() >= 2) {
        s.dock[0].expires_at = now + 5 * 3600 + 120;
        s.dock[1].expires_at = now + 1800;
    }
}

// Turns the current island into one with a flood forecast but not begun. It overwrites level,
// stock, storm and flood, so states call it before their own changes.
void HudDemo::_flood_setup() {
    Game* g = _game();
    if (!g || !g->island || !g->defs) return;
    IslandState& s = *g->island;
    const Defs& defs = *g->defs;
    const int64_t now = g->now();
    s.level = 20;
    // The table counts from 0, so entry 19 belongs to level 20; the xp then agrees with the level
    // set above.
    if (defs.levels.size() >= 20) s.xp = defs.levels[19].xp_required;
    s.storm.empty = false;
    // Pushes the storm 40 hours away and its forecast 30 hours away, so only the flood is
    // announced.
    s.storm.next_at = now + 40 * 3600;
    s.storm.forecast_at = now + 30 * 3600;
    s.energy = 40;
    s.inventory.set("stone", 14);
    s.inventory.set("wood", 9);
    s.inventory.set("fiber", 3);
    add_building(s, defs, "sea_wall");
    FloodRecord f;
    f.empty = false;
    // Due in 4350 seconds, which is 1 hour 12 minutes 30 seconds, with the forecast already 10
    // minutes old.
    f.next_at = now + 4350;
    f.forecast_at = now - 600;
    f.active = false;
    f.end_at = 0;
    // Worked out after the level and the sea wall are in place, because rise_for reads the island
    // as it is now.
    f.level = Flood::rise_for(s, defs);
    s.flood = f;
    emit g->state_changed();
}

// Position n in the order buildings_of gives, from 0. A missing building yields (-1, -1), which
// _tap passes on without moving the view.
Cell HudDemo::_building_cell(const std::string& def, int n) const {
    Game* g = _game();
    if (!g || !g->island) return Cell{-1, -1};
    const auto list = g->island->buildings_of(def);
    if (n < 0 || size_t(n) >= list.size()) return Cell{-1, -1};
    return Cell{list[size_t(n)]->x, list[size_t(n)]->y};
}

// Acts like a player's tap on the cell, through the HUD's normal routing. Without a view, or for a
// cell with negative x, it uses the fixed point.
QCoro::Task<void> HudDemo::_tap(Cell cell) {
    QPointer<HudDemo> self(this);
    QPointF at(TAP_X, TAP_Y);
    if (_view && cell.x >= 0) {
        QPointer<HudWorld> view(_view);
        view->focus_cell(cell);
        // The view gets time to reach the cell, since the screen position is only right once it
        // has stopped. The view has its own QPointer because it can go away separately from this
        // node.
        if (!co_await _wait(0.7) || !view) co_return;
        at = view->screen_of_cell(cell);
    }
    if (self && self->_hud) self->_hud->show_for_cell(cell, at);
}

// ---------------------------------------------------------------------------------------
// The states

QCoro::Task<void> HudDemo::_open_state() {
    // Opens at most one state; a name that matches nothing leaves the plain home screen. The hud
    // pointer is raw but belongs to a child of this node, so a check that the node lives is made
    // after waits before it is used again.
    QPointer<HudDemo> self(this);
    Game* g = _game();
    Hud* hud = _hud;
    const QString st = _open;
    // This and the visit state need no island, so they come before the island check. An id that is
    // not a number becomes 0.
    if (st.startsWith("invite=")) {
        co_await hud->_on_invite_requested(value_of(st, "invite=").toLongLong(), QString());
        co_return;
    }
    if (st.startsWith("visit=")) {
        VisitScene::enter(tree(), value_of(st, "visit=").toLongLong());
        co_return;
    }
    // Keeps the tip from appearing over any other state; its own state must leave it unseen.
    if (st != "flood_tip") Tutorial::mark_flood_tip_seen();
    if (!g || !g->island || !g->defs) co_return;
    const Defs& defs = *g->defs;
    const int64_t now = g->now();
    // Reads Game's pointer at each call, so it follows a replaced island instead of holding on to
    // the old one.
    auto island = [g]() -> IslandState& { return *g->island; };

    if (st == "terrain") {
        _flood_setup();
        // Only the level and the stock of the flood setup are wanted here, so its flood is taken
        // out again.
        island().flood = FloodRecord{};
        Cell cursor{-1, -1};
        const IslandState& s = island();
        // Finds the first empty, unlocked land cell of height 1; the loop ends as soon as cursor
        // is set.
        for (int64_t i = 0; i < s.cell_count() && cursor.x < 0; ++i) {
            const Cell c = s.cell_of(i);
            if (s.is_land(c.x, c.y) && s.is_unlocked(c.x, c.y) && !s.node_at(c.x, c.y) &&
                s.building_at(c.x, c.y, defs) == 0 && s.height_at(c.x, c.y) == 1) {
                cursor = c;
            }
        }
        // Terrain mode has to be on before the tap, so that the tap places its cursor instead of
        // opening a bubble.
        hud->enter_terrain();
        if (cursor.x >= 0) co_await _tap(cursor);
    } else if (st == "flood_tip") {
        // Nothing is opened directly: the HUD gets the new level through the signal and decides
        // about the tip itself.
        island().level = 6;
        emit g->state_changed();
    } else if (st == "flood_warn") {
        _flood_setup();
        if (_view) {
            const PointF c = IslandGen::start_center();
            _view->focus_cell(Cell{int(std::lround(c.x)), int(std::lround(c.y))});
        }
        hud->_top->set_danger(true);
    } else if (st == "protect") {
        _flood_setup();
        hud->open_protection();
    } else if (st == "flood_bubble" || st == "flood_active" || st == "flood_end") {
        _flood_setup();
        IslandState& s = island();
        // finish needs a flood that has started, so flood_end runs both, and ev then holds the
        // finishing event alone. The next flood is scheduled after that.
        Json ev = Flood::start(s, defs, now);
        if (st == "flood_end") {
            ev = Flood::finish(s, defs, now);
            Flood::schedule_next(s, defs, now);
        } else {
            s.flood.end_at = now + 4350;
        }
        emit g->state_changed();
        if (st == "flood_bubble") {
            Cell target{-1, -1};
            // Looks for flooded ground that is unlocked and unbuilt, as a building there would get
            // the tap instead.
            for (int64_t i : s.flood.cells) {
                const Cell c = s.cell_of(i);
                if (s.is_land(c.x, c.y) && s.is_unlocked(c.x, c.y) &&
                    s.building_at(c.x, c.y, defs) == 0) {
                    target = c;
                    break;
                }
            }
            co_await _tap(target);
        } else {
            emit g->events_emitted(Json::array({ev}));
            if (_args.contains("--dismiss")) {
                // Leaves time for the event's card to appear before it is closed.
                if (!co_await _wait(0.8)) co_return;
                hud->_close_card();
            }
        }
    } else if (st == "dock") {
        hud->open_dock();
    } else if (st == "stall" || st == "stall_new" || st == "stall_list") {
        hud->open_stall();
        if (st != "stall") {
            if (!co_await _wait(1.0)) co_return;
            // The field is set directly, so refresh has to follow for the panel to show it.
            hud->_stall->_view = "new";
            hud->_stall->refresh();
        }
        if (st == "stall_list") {
            // Wheat is in the sample with at least 4, so an offline island can cover this listing.
            hud->_stall->_sel = "wheat";
            hud->_stall->_count = 4;
            hud->_stall->_price = 17;
            if (!co_await _wait(0.3)) co_return;
            hud->_stall->_list();
        }
    } else if (st == "book") {
        hud->open_guestbook();
    } else if (st == "settings") {
        hud->open_settings();
    } else if (st == "settings_avatar" || st == "settings_lang") {
        hud->open_settings();
        hud->_settings->_go(st == "settings_avatar" ? "avatar" : "lang");
    } else if (st == "inventory") {
        hud->open_inventory();
    } else if (st == "orders") {
        hud->open_orders();
    } else if (st == "netinfo") {
        hud->_show_net_info();
    } else if (st == "notices") {
        emit g->notices_received(sample_notices());
    } else if (st == "build") {
        hud->open_build();
        for (const QString& a : _args) {
            if (a.startsWith("--build-filter="))
                hud->_build_menu->_set_filter(value_of(a, "--build-filter="));
        }
    } else if (st == "lobby") {
        hud->open_expedition();
        // Handled in the order given, each with its own wait: "--tab=" takes effect at once,
        // "--act=create" acts 1.2 seconds later, and a "--scroll=" after it 2 seconds after that.
        for (const QString& a : _args) {
            if (a.startsWith("--tab=")) {
                hud->_lobby->_tab = value_of(a, "--tab=");
            } else if (a.startsWith("--scroll=")) {
                if (!co_await _wait(2.0)) co_return;
                if (ScrollContainer* sc = hud->_lobby->scroll())
                    sc->set_v_scroll(value_of(a, "--scroll=").toDouble());
            } else if (a.startsWith("--act=")) {
                if (!co_await _wait(1.2)) co_return;
                ExpClient* exp = tree()->service_as<ExpClient>("ExpClient");
                const QString act = value_of(a, "--act=");
                if (exp && act == "create") exp->party_create();
                if (exp && act == "match") exp->quick_match();
            }
        }
    } else if (st == "friends_demo" || st == "friends") {
        if (st == "friends_demo") {
            // Set before the panel opens, so the account is there when its load starts.
            if (Net* net = tree()->service_as<Net>("Net")) net->account = friends_account();
        }
        hud->open_friends();
        if (st == "friends_demo") {
            SceneTree* t = tree();
            if (!t || !co_await next_frame(t) || !self) co_return;
            // The load the opening started is dropped: the sample stands in for its answer.
            FriendsPanel* panel = hud->_friends;
            ++panel->_gen;
            panel->_state = "ok";
            panel->_data = friends_sample();
            panel->refresh();
        }
        for (const QString& a : _args) {
            if (!a.startsWith("--scroll=") || st != "friends") continue;
            if (!co_await _wait(1.0)) co_return;
            // Searches depth first and tests a child before its descendants, so the first scroll
            // container in tree order wins. It is a std::function because a plain lambda cannot
            // call itself by name.
            std::function<ScrollContainer*(Node*)> first = [&first](Node* n) -> ScrollContainer* {
                for (Node* c : n->children()) {
                    if (auto* sc = qobject_cast<ScrollContainer*>(c)) return sc;
                    if (ScrollContainer* found = first(c)) return found;
                }
                return nullptr;
            };
            if (ScrollContainer* sc = first(hud))
                sc->set_v_scroll(value_of(a, "--scroll=").toDouble());
        }
    } else if (st == "production") {
        co_await _tap(_building_cell("workbench", 0));
    } else if (st == "farm") {
        co_await _tap(_building_cell("farm_plot", 0));
    } else if (st == "farm_ripe" || st == "farm_grow") {
        Cell target{-1, -1};
        for (const Building* b : island().buildings_of("farm_plot")) {
            if (!b->crop) continue;
            // Comparing the two truth values serves both states. At now 1000, the carrot ready at
            // 995 matches farm_ripe and the wheat ready at 1075 matches farm_grow.
            if ((b->crop->ready_at <= now) == (st == "farm_ripe")) {
                target = Cell{b->x, b->y};
                break;
            }
        }
        co_await _tap(target);
    } else if (st == "storage") {
        co_await _tap(_building_cell("barn", 0));
    } else if (st == "repair") {
        // The cells are copied first because _tap suspends, and the buildings may change during
        // the wait while a loop over them would still be open.
        std::vector<Cell> damaged;
        for (const auto& [uid, b] : island().buildings) {
            if (b.damaged_at > 0) damaged.push_back(Cell{b.x, b.y});
        }
        for (const Cell c : damaged) {
            co_await _tap(c);
            if (!self) co_return;
        }
    } else if (st == "construct") {
        co_await _tap(_building_cell("mill", 0));
    } else if (st == "node" || st == "tree") {
        Cell target{-1, -1};
        for (const auto& [index, node] : island().nodes) {
            const Cell c = island().cell_of(index);
            if (node.k == "tree" && island().is_unlocked(c.x, c.y) && node.r <= now) {
                target = c;
                break;
            }
        }
        co_await _tap(target);
    } else if (st == "region") {
        Cell target{-1, -1};
        const IslandState& s = island();
        // Takes the first land cell that is still locked; with everything unlocked the target
        // stays (-1, -1).
        for (int64_t i = 0; i < s.cell_count() && target.x < 0; ++i) {
            const Cell c = s.cell_of(i);
            if (s.is_land(c.x, c.y) && !s.is_unlocked(c.x, c.y)) target = c;
        }
        co_await _tap(target);
    } else if (st == "fly") {
        const Cell plot = _building_cell("farm_plot", 1);
        if (_view && plot.x >= 0) _view->focus_cell(plot);
        // The item's flight starts at the plot's cell, so the view must have arrived before the
        // events go out. The batch has three gains, within MAX_FLIGHTS.
        if (!co_await _wait(0.6)) co_return;
        emit g->events_emitted(Json::array({
            Json{{"t", "item"}, {"item", "carrot"}, {"n", 3}, {"x", plot.x}, {"y", plot.y}},
            Json{{"t", "coins"}, {"n", 40}},
            Json{{"t", "xp"}, {"n", 9}},
        }));
    } else if (st == "levelup") {
        // Only the event is sent; the island itself stays at its level and receives no rewards.
        emit g->events_emitted(Json::array({Json{
            {"t", "level_up"}, {"level", 4}, {"rewards", Json{{"coins", 90}, {"nail", 3}}}}}));
    } else if (st == "stormhit") {
        // The uids are just sample values for the dialog: no building is damaged, no crop lost and
        // no crate added.
        emit g->events_emitted(Json::array({Json{{"t", "storm_hit"},
                                                 {"prepared", false},
                                                 {"damaged", Json::array({1, 2})},
                                                 {"crops_lost", Json::array({3})},
                                                 {"crates", Json::array({1, 2})}}}));
    }
}

}  // namespace tavu
