// The visit scene's requests: the load with the deal, what this visit's own helps and works do
// to each snapshot, the help and work flows, and the debug options run after the first load.
#include <algorithm>

#include "core/island_gen.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/game.hpp"
#include "services/net.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"
#include "ui/stall_panel.hpp"
#include "visit/visit_popup.hpp"
#include "visit/visit_scene.hpp"
#include "visit/visit_island_view.hpp"

namespace tavu {

using home::int_of;
using home::q;
using home::str;
using home::trf;

namespace {

// Host id 7 gives "/v1/visit/7": load() fetches that path as it stands, while help() and work()
// post to it with their own suffix.
QString id_path(qint64 id) {
    return "/v1/visit/" + QString::number(id);
}

// A value of a reply that should be an array; [] otherwise.
Json array_of(const Json& d, const char* key) {
    const Json* v = find_key(d, key);
    return v && v->is_array() ? *v : Json::array();
}

// Anything but an array of exactly two numbers gives {-1, -1}, so a malformed cell never turns
// into a half-read one.
Cell cell_of(const Json& v) {
    if (!v.is_array() || v.size() != 2 || !is_number(v[0]) || !is_number(v[1])) return {-1, -1};
    return {int(to_int(v[0])), int(to_int(v[1]))};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Loading

Json VisitScene::sample_visit(const Defs& defs, int64_t now) {
    // The sample has the same keys as a server reply, the island serialised by to_dict() included,
    // so load() takes it through the same parsing and checks.
    IslandState s = IslandGen::generate(FAKE_SEED, defs, now);
    const auto plots = s.buildings_of("farm_plot");
    // One wheat crop 300 seconds from ripe gives the sample a building that can be watered. It
    // must be planted before to_dict() runs below, or the reply would not hold it.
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

// Every call takes a new generation number and compares it after each wait. When two loads
// overlap, the earlier one finds its number outdated and stops, so an older reply can't overwrite
// a newer one.
QCoro::Task<void> VisitScene::load() {
    // The pointer turns null if the scene is destroyed during a wait. It has to be tested before
    // _load_gen or any other member is read.
    QPointer<VisitScene> self(this);
    const int gen = ++_load_gen;
    Game* g = home::game();
    const Defs* defs = g && g->defs ? g->defs.get() : nullptr;
    Json data;
    std::string err;
    if (_fake) {
        // Without game data the reply stays null, and the check for a state below turns that into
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
    // A failed load returns before it touches state or loaded. After a failed first load, taps and
    // sheets stay refused; after a failed reload the earlier island remains. _name_key keeps the
    // failure as a key, so a language change before any load has succeeded can translate it.
    if (!parsed) {
        _name_key = "visit.failed";
        _name_pill->set_value_text(UiText::t(_name_key));
        Toast::error(UiText::err_text(q(err)));
        co_return;
    }
    // A missing or blank name leaves host_name as it was, normally the name passed to enter().
    if (const Json* host = find_key(data, "host"); host && host->is_object()) {
        const QString name = q(str(*host, "name")).trimmed();
        if (!name.isEmpty()) host_name = name;
    }
    helps_left = int_of(data, "helps_left", 0);
    listings = array_of(data, "listings");
    guestbook = array_of(data, "guestbook");
    // Each load makes a new object. The view compares pointers, so this is what makes it rebuild
    // the terrain and spawn the avatar again.
    auto fresh = std::make_shared<IslandState>(std::move(*parsed));
    // This visit's own helps and works show at once, whatever the snapshot already holds.
    const int64_t now = home::now();
    for (const Json& p : predictions)
        apply_prediction(*fresh, defs, p, now);
    state = fresh;

    co_await _find_deal(gen);
    // _find_deal() returns normally even when it stopped because the scene went away or a newer
    // load began, so both conditions are tested again here.
    if (!self || gen != _load_gen) co_return;
    loaded = true;
    _view->show_state(state);
    _update_top();
    // An open popup still points at the previous snapshot and needs the new one before it
    // refreshes.
    if (_popup->is_visible()) {
        _popup->state = state;
        _popup->refresh();
    }
}

// The deal is cleared first, so a failed request leaves none rather than an outdated one.
// Otherwise the first active deal between this host and this player is taken.
QCoro::Task<void> VisitScene::_find_deal(int gen) {
    QPointer<VisitScene> self(this);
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
        // An own id of 0 matches no deal, even one whose helper id is also 0.
        if (int_of(*host, "id") == host_id && int_of(*helper, "id") == me && me != 0) {
            deal = d;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Predictions

void VisitScene::apply_prediction(IslandState& s, const Defs* defs, const Json& p, int64_t now) {
    // Changes the given snapshot in place from a record made by help(), {"help": kind, "uid": id},
    // or by work(), {"work": [x, y]}. A record whose building or node is not in the snapshot
    // changes nothing.
    if (!p.is_object()) return;
    if (const Json* kind = find_key(p, "help"); kind && kind->is_string()) {
        Building* b = s.building(int_of(p, "uid"));
        if (!b) return;
        const std::string k = kind->get<std::string>();
        if (k == "water") {
            // Watering takes off a quarter of the time left: with 300 seconds to go, 75 come off
            // and 225 remain. The division is whole, so 3 seconds or less stay unchanged.
            if (b->crop && b->crop->ready_at > now)
                b->crop->ready_at -= (b->crop->ready_at - now) / 4;
        } else if (k == "repair") {
            b->damaged_at = 0;
        } else if (k == "refine") {
            for (QueueEntry& e : b->queue) {
                // Unfinished entries end 600 seconds sooner but not before now: 900 seconds left
                // become 300, and 200 become 0. Without the test, an entry already finished would
                // have its end moved forward to now.
                if (e.end > now) e.end = std::max(e.end - 600, now);
            }
        }
        return;
    }
    if (const Json* at = find_key(p, "work")) {
        const Cell c = cell_of(*at);
        // The bounds are tested before idx() turns the cell into a key for the node map.
        if (!s.in_bounds(c.x, c.y)) return;
        auto it = s.nodes.find(s.idx(c.x, c.y));
        if (it == s.nodes.end()) return;
        const NodeRow* row = defs ? defs->node(it->second.k) : nullptr;
        const int64_t respawn = row ? row->respawn_seconds : 0;
        // With a respawn time the node stays and r holds the moment it is ready again, which the
        // popup counts down to. With none, or with a kind the game data lacks, the node is
        // removed.
        if (respawn > 0) {
            it->second.r = now + respawn;
        } else {
            s.nodes.erase(it);
        }
    }
}

// The record is kept for later loads and also applied to the current snapshot. The view gets the
// same pointer as before, so it only syncs its objects and the avatar stays where it is.
void VisitScene::_record(const Json& prediction) {
    predictions.push_back(prediction);
    if (!state) return;
    Game* g = home::game();
    apply_prediction(*state, g && g->defs ? g->defs.get() : nullptr, prediction, home::now());
    _view->show_state(state);
}

// ---------------------------------------------------------------------------------------
// Helping and working

QCoro::Task<void> VisitScene::help(QString kind, qint64 uid) {
    if (busy || !loaded) co_return;
    // Its reward would go to the server's island, which an offline session does not show.
    if (!Social::session_online()) {
        Toast::error(UiText::err_text(QStringLiteral("offline")));
        co_return;
    }
    QPointer<VisitScene> self(this);
    _set_busy(true);
    // Built before the wait: the compiler mishandles braced lists inside a co_await.
    const Json body{{"help", kind.toStdString()}, {"uid", uid}};
    NetReply r = co_await Social::post_api(id_path(host_id) + "/help", body);
    if (!self) co_return;
    _set_busy(false);
    if (!r.ok) {
        Toast::error(UiText::err_text(q(r.err)));
        // The server's refusal overrides the local count. _update_top() passes the zero on to the
        // popup, so it must run before the refresh that disables the buttons.
        if (r.err == "no_helps_left") {
            helps_left = 0;
            _update_top();
        }
        _popup->refresh();
        co_return;
    }
    if (const Json* left = find_key(r.data, "helps_left"); left && is_number(*left))
        helps_left = to_int(*left);
    const Json* reward = find_key(r.data, "reward");
    const Json rw = reward && reward->is_object() ? *reward : Json::object();
    const QString text = trf(
        "visit.reward", {QString::number(int_of(rw, "coins")), QString::number(int_of(rw, "xp"))});
    notify(trf("visit.helped_ok", {text}));
    // Recorded before the reload, so the help shows at once, is applied to the next snapshot and
    // stays visible if that load fails.
    _record(Json{{"help", kind.toStdString()}, {"uid", uid}});
    _update_top();
    close_popup();
    co_await load();
    if (!self) co_return;
    // This reply is read only for the helps left and the reward, so the home island is refreshed
    // separately; work() hands its reply to adopt_state() instead.
    co_await Social::refresh_home();
}

QCoro::Task<void> VisitScene::work(Cell cell) {
    if (busy || !loaded || !deal_active()) co_return;
    if (!Social::session_online()) {
        Toast::error(UiText::err_text(QStringLiteral("offline")));
        co_return;
    }
    QPointer<VisitScene> self(this);
    // Busy is set before the walk, not just before the request, so no second help or work can
    // start while the avatar is on its way.
    _set_busy(true);
    HomePlayer* avatar = _view->player;
    if (avatar && avatar->go_near(cell)) {
        double waited = 0;
        // Waits frame by frame until the avatar stops or WALK_WAIT_S has passed, then posts either
        // way. self comes first in the condition because the avatar must not be touched once the
        // scene is gone.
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
            deal = Json::object();
            _update_top();
        }
        _popup->refresh();
        co_return;
    }
    const Json* host_items = find_key(r.data, "host_items");
    const Json* helper_items = find_key(r.data, "helper_items");
    Json whole = host_items && host_items->is_object() ? *host_items : Json::object();
    const Json mine = helper_items && helper_items->is_object() ? *helper_items : Json::object();
    // Adds the helper's items to the host's for the total in the toast: a host's 3 wheat with a
    // helper's 2 wheat and 1 wood gives 5 wheat and 1 wood.
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (!is_number(it.value())) continue;
        const Json* had = find_key(whole, it.key());
        whole[it.key()] = (had && is_number(*had) ? to_int(*had) : 0) + to_int(it.value());
    }
    notify(trf("visit.worked", {Social::items_text(whole), Social::items_text(mine)}));
    _record(Json{{"work", Json::array({cell.x, cell.y})}});
    Social::adopt_state(r.data);
    close_popup();
    co_await load();
}

// ---------------------------------------------------------------------------------------
// Debug options

void VisitScene::_tap_later(Cell cell) {
    // The screen position is worked out when the timer fires, not now, because focus_cell() is
    // asked to move the view first.
    if (!state || cell.x < 0 || !tree()) return;
    _view->focus_cell(cell);
    connect(tree()->create_timer(TAP_DELAY_S), &SceneTreeTimer::timeout, this,
            [this, cell] { tap_cell(cell, _view->screen_of_cell(cell)); });
}

// Options run in the order given, and also after a failed load; open_stall(), open_guestbook() and
// help() then return at once by their own loaded check.
void VisitScene::_run_debug(const QStringList& args) {
    for (const QString& a : args) {
        if (a == "--vopen=stall") {
            open_stall();
        } else if (a == "--vopen=book") {
            open_guestbook();
        } else if (a == "--vopen=farm") {
            if (!state) continue;
            for (const auto& [uid, b] : state->buildings) {
                if (b.def == "farm_plot" && b.crop) {
                    _tap_later(Cell{b.x, b.y});
                    break;
                }
            }
        } else if (a.startsWith("--vopen=cell:")) {
            // The prefix is 13 characters long, so "--vopen=cell:4,7" leaves "4,7" and taps cell
            // (4, 7).
            const QStringList xy = a.mid(13).split(',');
            if (state && xy.size() == 2) _tap_later(Cell{xy[0].toInt(), xy[1].toInt()});
        } else if (a == "--vbuy") {
            open_stall();
            if (!loaded) continue;
            connect(tree()->create_timer(TAP_DELAY_S), &SceneTreeTimer::timeout, this, [this] {
                const Json& shown = _stall->_listings;
                if (shown.is_array() && !shown.empty()) _stall->_buy(shown[0]);
            });
        } else if (a == "--vhome") {
            connect(tree()->create_timer(HOME_DELAY_S), &SceneTreeTimer::timeout, this,
                    &VisitScene::go_home);
        } else if (a.startsWith("--vhelp=")) {
            // "--vhelp=water:12" waters building 12. help() starts here and isn't waited for, so
            // later options run while its request is under way.
            const QStringList parts = a.mid(8).split(':');
            if (parts.size() == 2) help(parts[0], parts[1].toLongLong());
        }
    }
}

}  // namespace tavu
