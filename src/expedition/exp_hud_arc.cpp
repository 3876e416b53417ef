// The context action arc in the bottom-right corner, the dig bar, the cell and player menus of
// a long press or a tap on the map, and the confirmation card.

#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_bubble.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Returns a reference into `j`, or to one shared empty object when the key is missing or holds
// something else, so lookups can be chained without null tests. The result is valid only while `j`
// lives, so don't pass a temporary.
const Json& obj_at(const Json& j, std::string_view key) {
    static const Json EMPTY = Json::object();
    const Json* v = find_key(j, key);
    return v && v->is_object() ? *v : EMPTY;
}

// Accepts both spellings of a yes: `true` and a nonzero number. A missing key, null or a string
// reads as false.
bool flag(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    return is_number(*v) && to_real(*v) != 0.0;
}

QString text_at(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// A missing key gives {-1, -1}. The chest, pier, cave and ground-item code tests x >= 0 first, so
// that an absent place isn't measured as a real cell beside the map's corner.
Cell cell_at(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v ? ExpRoom::cell_of(*v) : Cell{-1, -1};
}

// An item the bag doesn't list counts as 0, so callers need no separate test for its presence.
int64_t count_in(const Json& bag, const QString& item) {
    const Json* v = find_key(bag, item.toStdString());
    return v && is_number(*v) ? to_int(*v) : 0;
}

// Squared, so ranges compare in whole numbers without a root: a target 3 across and 4 down gives
// 25, exactly the square of range 5.
int64_t sq_dist(Cell a, Cell b) {
    const int64_t dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A missing key, null and an empty string all mean empty hands; a value of any other kind counts
// as carrying. It works on your own entry (lifting) and on another player's (pushing).
bool is_empty_hands(const Json& entry) {
    const Json* h = find_key(entry, "hands");
    return !h || h->is_null() || (h->is_string() && h->get<std::string>().empty());
}

bool diggable_ground(const std::string& terrain) {
    return terrain == "sand" || terrain == "grass";
}

// Compares cell by cell in list order. Anything but an array reads as an empty list, so with no
// dug list no cell counts as dug.
bool cell_listed(const Json& list, Cell c) {
    if (!list.is_array()) return false;
    for (const Json& v : list)
        if (ExpRoom::cell_of(v) == c) return true;
    return false;
}

// The snapshot's other players still on the island, nearest first; ties keep the wire order.
std::vector<const Json*> others_by_distance(const ExpClient& c, Cell from) {
    // The pairs and the returned list point into the client's snapshot and hold no copies. Use
    // them before the snapshot changes, and copy ids out for callbacks that run later, as the
    // throw and push actions do.
    std::vector<std::pair<int64_t, const Json*>> out;
    const Json* players = find_key(c.snap, "players");
    if (!players || !players->is_array()) return {};
    for (const Json& p : *players) {
        const std::optional<int64_t> id = ExpRoom::id_of(p.value("id", Json(nullptr)));
        // An entry without a readable id is dropped, since throws and pushes are addressed by id.
        // Your own entry goes too, or you would be your own nearest target.
        if (!id || *id == c.you() || flag(p, "boarded") || flag(p, "marooned")) continue;
        out.emplace_back(sq_dist(cell_at(p, "cell"), from), &p);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Json*> list;
    for (const auto& [d, p] : out)
        list.push_back(p);
    return list;
}

// The arc's angles in degrees on the screen for n secondary buttons.
std::vector<double> arc_angles(size_t n) {
    // The screen's y runs downward, so 180 points left and 270 straight up. The default serves
    // four buttons, the most that ARC_MAX leaves beside the primary; it is also returned for none,
    // when no angle is read.
    switch (n) {
        case 1:
            return {205};
        case 2:
            return {185, 255};
        case 3:
            return {180, 225, 270};
        default:
            return {180, 208, 240, 270};
    }
}

// A caption hangs centred under its circle. By the screen's edge, or where that would run
// into another button or caption, it slides sideways as far as it stays under its circle;
// only when no place holds it whole is it cut to the free room, the button's tip keeping it.
struct ArcCaption {
    // Guarded, because the fit runs after a later layout, when a rebuild may already have freed
    // the button. `tip` is the tooltip to put back once the caption has been changed.
    QPointer<RoundButton> button;
    QString text, tip;
};

void fit_arc_captions(Control* region, const std::vector<ArcCaption>& caps) {
    if (!region || !region->tree()) return;
    constexpr double EDGE = 4, GAP = 3, UNDER = 14;
    const double screen_w = region->tree()->root()->visible_size().width();
    const double gx = region->global_rect().left();
    // `lo` and `hi` are the screen's two edges in the region's own coordinates. With the region's
    // left at 1040 on a screen 1280 wide, lo is -1036 and hi is 236.
    const double lo = -gx + EDGE, hi = screen_w - gx - EDGE;
    // In the region's units, unscaled: the buttons pop in with a scale that ends at 1.
    auto plate_of = [](const RoundButton* b) {
        return b->caption_plate_rect().translated(b->position());
    };
    // Kept in step with `caps` by index; a missing button has an empty rectangle, which blocks
    // nothing. Every entry starts at its present place and is replaced as its caption settles, so
    // later captions avoid the final places of earlier ones.
    std::vector<QRectF> plates;
    for (const ArcCaption& c : caps)
        plates.push_back(c.button ? plate_of(c.button) : QRectF());
    for (size_t i = 0; i < caps.size(); ++i) {
        RoundButton* b = caps[i].button;
        if (!b || caps[i].text.isEmpty() || !b->caption_label()) continue;
        // Back to the full text and no shift before measuring. Otherwise a caption cut or moved
        // earlier would be fitted from that state, and the shifts tried below would not count from
        // the centred place.
        if (b->caption != caps[i].text) b->set_caption(caps[i].text);
        b->set_caption_shift(0);
        const QRectF own = plate_of(b);
        const double cx = b->position().x() + b->circle_center().x();
        // What the caption's band must keep clear of, as spans along x.
        std::vector<std::pair<double, double>> taken;
        for (size_t j = 0; j < caps.size(); ++j) {
            const RoundButton* o = caps[j].button;
            if (j == i || !o) continue;
            const QRectF p = plates[j];
            // Only plates that overlap this caption's band in height can collide with it, as it
            // moves sideways alone.
            if (!p.isEmpty() && p.top() < own.bottom() && p.bottom() > own.top())
                taken.emplace_back(p.left() - GAP, p.right() + GAP);
            const QPointF c = o->position() + o->circle_center();
            // A plate may touch a neighbour's white rim, not its face.
            const double r = o->px / 2.0 - RoundButton::RIM;
            // How far the band lies above or below the neighbour's centre, 0 when it crosses the
            // centre. The blocked span is the circle's chord at that height: with r 40 and dy 24,
            // half is 32, so 32 units on each side of the centre are taken.
            const double dy = std::max({0.0, own.top() - c.y(), c.y() - own.bottom()});
            if (dy < r) {
                const double half = std::sqrt(r * r - dy * dy);
                taken.emplace_back(c.x() - half, c.x() + half);
            }
        }
        // Tests a shift `s` from the centred place. The plate must lie between the screen edges,
        // with 0.01 of slack so that a flush fit isn't lost to rounding, reach at least UNDER past
        // the circle's centre on both sides, and overlap no taken span. Merely touching a span is
        // allowed.
        auto free_at = [&](double s) {
            const double l = own.left() + s, r = own.right() + s;
            if (l < lo - 0.01 || r > hi + 0.01 || cx < l + UNDER || cx > r - UNDER) return false;
            for (const auto& [a, z] : taken)
                if (l < z && r > a) return false;
            return true;
        };
        // The smallest free shift is either none or one that puts the plate flush against an edge
        // or a taken span, so only these places are tried. Sorting them by size makes the first
        // that passes the least movement.
        std::vector<double> tries{0, lo - own.left(), hi - own.right()};
        for (const auto& [a, z] : taken) {
            tries.push_back(z - own.left());
            tries.push_back(a - own.right());
        }
        std::sort(tries.begin(), tries.end(),
                  [](double x, double y) { return std::abs(x) < std::abs(y); });
        double shift = 0;
        bool whole = false;
        for (const double t : tries) {
            if (free_at(t)) {
                shift = t;
                whole = true;
                break;
            }
        }
        if (!whole) {
            // Finds the gap around the circle's centre, starting from the screen edges and pulling
            // each side in to the nearest span lying wholly on that side. A span that covers the
            // centre narrows neither.
            double l = lo, r = hi;
            for (const auto& [a, z] : taken) {
                if (z <= cx) l = std::max(l, z);
                if (a >= cx) r = std::min(r, a);
            }
            Label* cap = b->caption_label();
            const FontRef font = cap->get_theme_font();
            const int size = cap->get_theme_font_size();
            // The text gets the gap less 18: a gap from -60 to 50 is 110 wide and leaves 92. With
            // no font or no room the caption keeps its full text.
            const double room = r - l - 18;
            if (font && room > 0) b->set_caption(font->elide(caps[i].text, size, room));
            const QRectF cut = plate_of(b);
            shift = std::clamp((l + r) / 2 - cut.center().x(), l - cut.left(), r - cut.right());
        }
        b->set_caption_shift(shift);
        // Setting a caption resets the tip; an off button's tip is its reason.
        b->tooltip_text = caps[i].tip;
        // Records the settled place, shift and cut included, for the captions still to be fitted.
        plates[i] = plate_of(b);
    }
}

}  // namespace

// The order of the blocks is a ranking: the first action found becomes the large primary button,
// and _refresh_arc drops what exceeds ARC_MAX from the end. `mine` is the snapshot's own "me" part
// with the bag, `me` the player entry with cell, hands and digging. Callbacks copy cells and ids
// and ask for the client again, since they run at a later press.
std::vector<ExpHud::Action> ExpHud::_compute_actions(const Json& mine, const Json& me) {
    std::vector<Action> out;
    ExpClient* c = _client();
    if (!c || !me.is_object() || me.empty() || flag(me, "boarded") || flag(me, "marooned"))
        return out;
    const Cell here = cell_at(me, "cell");
    const Json& bag = obj_at(mine, "bag");
    const QString layer = QString::fromStdString(c->my_layer());
    const Cell pier = cell_at(c->start, "pier");
    const int64_t you = c->you();
    const bool pier_near = pier.x >= 0 && ExpHudKit::in_reach(pier, here);
    auto name = [](const QString& id) { return UiText::name_of(id); };

    const Json* chest = find_key(c->snap, "chest");
    if (chest && chest->is_object()) {
        const QString state = text_at(*chest, "state");
        const std::optional<int64_t> holder =
            ExpRoom::id_of(chest->value("held_by", Json(nullptr)));
        const bool opened = flag(*chest, "opened");
        const Cell at = cell_at(*chest, "cell");
        const bool near = at.x >= 0 && ExpHudKit::in_reach(at, here);
        // Loading needs all four at once: the chest held, by you, already opened, and the pier in
        // reach.
        if (state == "held" && holder && *holder == you && opened && pier_near) {
            out.push_back(
                {"load", "board", UiText::t("exp.act.load"), "gold", false, {}, {}, {}, [this] {
                     if (ExpClient* x = _client()) x->load_chest();
                 }});
        }
        bool has_key = false;
        // One key of any kind in KEYS is enough to unseal.
        for (const QString& k : ExpHudKit::KEYS)
            has_key = has_key || count_in(bag, k) >= 1;
        // A chest that someone is holding can be unsealed too, so carrying it doesn't stop a
        // player nearby who has a key. Once opened it is never offered again.
        if (has_key && near && (state == "ground" || state == "held") && !opened) {
            out.push_back({"unseal",
                           "unseal",
                           UiText::t("exp.act.unseal"),
                           "gold",
                           false,
                           {},
                           {},
                           {},
                           [this] {
                               if (ExpClient* x = _client()) x->unseal();
                           }});
        }
        if (state == "ground" && near && is_empty_hands(me)) {
            out.push_back({"lift",
                           "hands",
                           UiText::t("exp.act.lift"),
                           "primary",
                           false,
                           {},
                           {},
                           {},
                           [this, at] {
                               if (ExpClient* x = _client()) x->lift(at);
                           }});
        }
    }

    const Json& dyn = obj_at(c->snap, "dyn");
    const Json& crab = obj_at(dyn, "crab");
    // Each of the three moving or hidden keys belongs to one layer: the crab's to the present, the
    // ghost's to the past, the cave's to the sea. Being at a matching cell in another layer offers
    // nothing.
    if (layer == "present" && flag(crab, "key") &&
        ExpHudKit::in_reach(cell_at(crab, "cell"), here)) {
        out.push_back(
            {"grab", "grab", UiText::t("exp.act.grab"), "gold", false, {}, {}, {}, [this] {
                 if (ExpClient* x = _client()) x->grab();
             }});
    }
    const Json& ghost = obj_at(dyn, "ghost");
    const Cell ghost_at = cell_at(ghost, "cell");
    if (layer == "past" && flag(ghost, "key") && ExpHudKit::in_reach(ghost_at, here)) {
        out.push_back(
            {"pickghost", "pick", name("key_ghost"), "gold", false, {}, {}, {}, [this, ghost_at] {
                 if (ExpClient* x = _client()) x->pick(ghost_at);
             }});
    }
    const Json& cave = obj_at(dyn, "cave");
    const Json* sea = find_key(c->layers, "sea");
    // Two records are joined here: the snapshot says whether the cave is open and still has its
    // key, while the cave's cell comes from the client's layer data.
    if (layer == "sea" && flag(cave, "key") && flag(cave, "open") && sea && sea->is_object()) {
        const Cell cave_at = cell_at(obj_at(*sea, "cave"), "cell");
        if (cave_at.x >= 0 && ExpHudKit::in_reach(cave_at, here)) {
            out.push_back(
                {"pickcave", "pick", name("key_sea"), "gold", false, {}, {}, {}, [this, cave_at] {
                     if (ExpClient* x = _client()) x->pick(cave_at);
                 }});
        }
    }

    // Ground items: the two nearest in reach, the chest never.
    std::vector<std::pair<int, std::pair<Cell, QString>>> finds;
    if (const Json* ground = find_key(c->snap, "ground"); ground && ground->is_array()) {
        for (const Json& g : *ground) {
            const QString item = text_at(g, "item");
            const Cell at = cell_at(g, "cell");
            // The chest has its own lift action above, with its own conditions, so it must not
            // also appear as a plain find.
            if (item.isEmpty() || item == "treasure_chest" || at.x < 0) continue;
            if (!ExpHudKit::in_reach(at, here)) continue;
            finds.push_back({ExpHudKit::manhattan(at, here), {at, item}});
        }
    }
    // Nearest first by steps along the grid. The stable sort keeps equally near items in wire
    // order, so their buttons don't swap places from one refresh to the next.
    std::stable_sort(finds.begin(), finds.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < finds.size() && i < 2; ++i) {
        const auto [at, item] = finds[i].second;
        // Cell and item are both in the id, for example "pick(4, 7)coconut". Two equal items on
        // different cells stay apart, and a different item on the same cell changes the arc's
        // signature and so gets a new button.
        const QString id = QString("pick(%1, %2)%3").arg(at.x).arg(at.y).arg(item);
        out.push_back({id, "pick", name(item), "primary", false, {}, item, {}, [this, at] {
                           if (ExpClient* x = _client()) x->pick(at);
                       }});
    }

    const bool digging = c && ExpRoom::cell_of(me.value("digging", Json(nullptr))).x >= 0;
    // Digging is offered only for the cell you stand on: not while a dig is running, not where the
    // ground is already dug, and not on the pier's own cell.
    if (!digging && here.x >= 0 && !cell_listed(c->snap.value("dug", Json::array()), here) &&
        diggable_ground(c->terrain_at(here)) && !(here == pier)) {
        // Without a shovel, or while dazed, the button stays in the arc but off, with the reason
        // as its tip. The missing shovel is named first when both apply.
        const bool shovel = count_in(bag, "shovel") > 0;
        const bool dazed = c->is_dazed(you);
        Action dig{"dig",
                   "dig",
                   UiText::t("exp.act.dig"),
                   "primary",
                   !shovel || dazed,
                   !shovel ? UiText::t("err.exp.no_shovel") : UiText::t("exp.ev.dazed"),
                   {},
                   {},
                   [this, here] {
                       if (ExpClient* x = _client()) x->dig(here);
                   }};
        if (!dig.off) dig.tip.clear();
        out.push_back(dig);
    }

    if (pier_near) {
        // One item worth stashing is enough. Keys and items that layer_of_item ties to a layer
        // don't count, so a bag with nothing else offers no stash.
        bool stashable = false;
        for (const auto& [key, n] : bag.items()) {
            const QString item = QString::fromStdString(key);
            if (is_number(n) && to_int(n) > 0 && !ExpHudKit::is_key(item) &&
                ExpHudKit::layer_of_item(item).isEmpty())
                stashable = true;
        }
        if (stashable) {
            out.push_back({"stash",
                           "stash",
                           UiText::t("exp.act.stash"),
                           "primary",
                           false,
                           {},
                           {},
                           {},
                           [this] {
                               if (ExpClient* x = _client()) x->stash();
                           }});
        }
        out.push_back(
            {"board", "board", UiText::t("exp.act.board"), "accent", false, {}, {}, {}, [this] {
                 // The only arc action that asks first: once your entry is marked boarded, the
                 // test at the top of this method leaves the arc empty.
                 _confirm(
                     UiText::t("exp.board.confirm"), UiText::t("exp.act.board"),
                     [this] {
                         if (ExpClient* x = _client()) x->board();
                     },
                     "accent");
             }});
    }

    const std::vector<const Json*> others = others_by_distance(*c, here);
    if (count_in(bag, "coconut") > 0 && !others.empty()) {
        const double range = ExpHudKit::cfg("slapstick", "throw_range_tiles", 5);
        // Rounding down loses nothing, as squared cell distances are whole. Range 5 gives 25, so a
        // player at (3, 4) is in reach and one at (4, 4), at 32, is not; range 2.5 gives 6.
        const auto limit = static_cast<int64_t>(std::floor(range * range));
        // Testing the nearest player alone is enough: if that one is out of range, so are the
        // others.
        const Json& target = *others.front();
        if (sq_dist(cell_at(target, "cell"), here) <= limit) {
            const int64_t to = to_int(target.value("id", Json(0)));
            out.push_back({"throw",
                           "coconut",
                           UiText::t("exp.act.throw"),
                           "gold",
                           false,
                           {},
                           {},
                           "throw",
                           [this, to] {
                               if (ExpClient* x = _client()) x->throw_at(to);
                           }});
        }
    }
    for (const Json* p : others) {
        // Exactly one step along the grid: a diagonal neighbour is at distance 2 and can't be
        // pushed, nor can anyone who is carrying something. The loop stops at the first match, so
        // there is one push at most.
        if (ExpHudKit::manhattan(cell_at(*p, "cell"), here) != 1 || !is_empty_hands(*p)) continue;
        const int64_t to = to_int(p->value("id", Json(0)));
        out.push_back({"push",
                       "push",
                       UiText::t("exp.act.push"),
                       "accent",
                       false,
                       {},
                       {},
                       "push",
                       [this, to] {
                           if (ExpClient* x = _client()) x->push(to);
                       }});
        break;
    }

    // Splashing is for dry sand at the water's edge: the cell itself must not be water, and at
    // least one of its four straight neighbours must be.
    if (!digging && here.x >= 0 && c->terrain_at(here) == "sand" && !c->is_water(here)) {
        const Cell sides[4] = {
            {here.x + 1, here.y}, {here.x - 1, here.y}, {here.x, here.y + 1}, {here.x, here.y - 1}};
        bool wet = false;
        for (Cell s : sides)
            wet = wet || c->is_water(s);
        if (wet) {
            out.push_back({"splash",
                           "wave",
                           UiText::t("exp.act.splash"),
                           "sky",
                           false,
                           {},
                           {},
                           "splash",
                           [this] {
                               if (ExpClient* x = _client()) x->splash();
                           }});
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The arc

void ExpHud::_refresh_arc() {
    ExpClient* c = _client();
    std::vector<Action> acts;
    if (c) {
        const Json* mine = find_key(c->snap, "me");
        acts = _compute_actions(mine && mine->is_object() ? *mine : Json::object(), c->me());
    }
    // Cuts from the end, so the last actions listed, such as splash and push, are the first to go
    // when there are more than five.
    if (acts.size() > static_cast<size_t>(ARC_MAX)) acts.resize(ARC_MAX);
    // The signature holds what decides a rebuild: id, text and the off state, in order. The
    // control characters keep neighbouring fields from running together. While it is unchanged the
    // buttons stay, and their pop-in doesn't replay on each refresh.
    QString sig;
    for (const Action& a : acts)
        sig += a.id + '\x1f' + a.text + '\x1f' + (a.off ? '1' : '0') + '\x1e';
    // The buttons run the newest actions: a chest that moved within reach keeps its button.
    _arc_acts = std::move(acts);
    if (sig != _act_sig || _arc_btns.size() != _arc_acts.size()) {
        _act_sig = sig;
        _build_arc();
    }
    // Runs even without a rebuild, because a cooldown can start while the same actions are
    // offered. After a rebuild it also fills the new rings, which start empty.
    _update_cooldowns();
}

std::vector<RoundButton*> ExpHud::arc_buttons() const {
    // Buttons already gone are left out, so the positions in this list need not match those in
    // arc_actions().
    std::vector<RoundButton*> out;
    for (const auto& b : _arc_btns)
        if (b) out.push_back(b.data());
    return out;
}

void ExpHud::_build_arc() {
    ++_arc_builds;
    for (const auto& b : _arc_btns) {
        if (!b) continue;
        // Taken out at once, so the old button is no longer in the region beside a new one of the
        // same name, but freed later, so that it would survive a rebuild started from its own
        // press signal.
        _arc_region->remove_child(b.data());
        b->queue_free();
    }
    _arc_btns.clear();
    _cool_rings.clear();
    if (_arc_acts.empty()) return;
    // The number of secondary buttons. The empty list has returned above; otherwise this unsigned
    // subtraction would wrap round.
    const size_t n = _arc_acts.size() - 1;
    // Four secondaries need the wider radius. Their closest angles are 28 degrees apart, which at
    // 222 puts the centres about 107 from each other; at 160 it would be about 77, less than the
    // 88 of a button.
    const double radius = n <= 3 ? 160 : 222;
    const std::vector<double> angles = arc_angles(n);
    // Comes to (68, 52) in the region's coordinates. A single secondary at 205 degrees and radius
    // 160 then has its centre near (-77, -16), so buttons do lie outside the region's origin.
    const QPointF primary(120 - 52, 130 - 52 - 26);
    std::vector<ArcCaption> captions;
    for (size_t i = 0; i < _arc_acts.size(); ++i) {
        const Action& a = _arc_acts[i];
        const int px = i == 0 ? ARC_PRIMARY : ARC_BTN;
        RoundButton* b =
            UiKit::round_button(a.icon, a.text, px, a.tone.isEmpty() ? "primary" : a.tone);
        b->set_name("Act_" + a.id);
        _arc_region->add_child(b);
        b->set_disabled(a.off);
        if (a.off) b->tooltip_text = a.tip;
        QPointF centre = primary;
        if (i > 0) {
            const double deg = angles[std::min(i - 1, angles.size() - 1)];
            const double rad = deg * std::numbers::pi / 180.0;
            centre = primary + QPointF(std::cos(rad), std::sin(rad)) * radius;
        }
        ItemIcon* pic = nullptr;
        if (!a.item.isEmpty()) {
            pic = ItemIcon::make(a.item, 40);
            pic->set_name("Item");
            // Lets a press on the picture through to the button under it.
            pic->mouse_filter = MouseFilter::Ignore;
            b->add_child(pic);
        }
        // Captions are measured again once the theme's fonts apply: the circle stays put.
        auto place = [b, centre, px, pic] {
            // The size is set first, because the picture's place below is taken from the new
            // width. The pivot sits on the circle's centre, so the pop-in grows from there and not
            // from the middle of circle and caption together.
            b->set_size(b->get_combined_minimum_size());
            b->set_position(centre - b->circle_center());
            b->set_pivot_offset(b->circle_center());
            if (pic) {
                pic->set_position(QPointF(b->size().width() / 2 + 0.18 * px, 0.52 * px));
                pic->set_size(QSizeF(40, 40));
            }
        };
        place();
        // With the button as the context object, the connection ends with the button, so `place`
        // can't run on a freed one.
        connect(b, &Control::minimum_size_changed, b, place);
        captions.push_back({b, a.text, a.off ? a.tip : a.text});
        // Throw, push and splash name a cooldown. Their ring starts at -1, the value for no
        // cooldown running, and is found again by action id in _update_cooldowns.
        if (!a.cool.isEmpty()) {
            ExpHudRing* ring = ExpHudRing::attach(b, px, UiKit::GOLD, 6);
            ring->shade = true;
            ring->set_value(-1);
            _cool_rings[a.id] = {b, ring, a.cool};
        }
        const size_t index = i;
        // The press looks its callback up when it happens. If another action has taken this index
        // meanwhile, the ids differ and the press does nothing instead of running the wrong move.
        connect(b, &Button::pressed, this, [this, index, id = a.id] {
            // By index and id: the newest actions since the build.
            if (index < _arc_acts.size() && _arc_acts[index].id == id && _arc_acts[index].cb)
                _arc_acts[index].cb();
        });
        // Starts small and grows past full size before settling at 1. Caption fitting ignores the
        // scale, so it may run in the middle of this.
        b->set_scale(QPointF(0.6, 0.6));
        Tween* tw = b->create_tween();
        tw->tween_property(b, "scale", QPointF(1, 1), 0.22)
            .set_trans(Trans::Back)
            .set_ease(Ease::Out);
        _arc_btns.emplace_back(b);
    }
    // Once the theme's fonts have measured every caption.
    _arc_region->call_after_layout([region = QPointer<Control>(_arc_region), captions] {
        fit_arc_captions(region, captions);
    });
}

void ExpHud::_update_cooldowns() {
    ExpClient* c = _client();
    if (!c) return;
    // Turns time left into a share of the whole: 1.5 left of 6 fills a quarter of the ring. The
    // floor of 0.001 avoids dividing by zero when no total is known.
    for (auto& [id, r] : _cool_rings) {
        if (!r.ring || !r.button) continue;
        const std::string kind = r.kind.toStdString();
        const double left = c->cooldown_left(kind);
        if (left > 0) {
            r.ring->set_value(
                std::clamp(left / std::max(0.001, c->cooldown_total(kind)), 0.0, 1.0));
        } else {
            r.ring->set_value(-1);
        }
        // Sets the button both ways, so it comes back on when the cooldown ends. This also
        // overrides the off state from the build, so an action that names a cooldown must not rely
        // on `off`; the present three are built with it false.
        r.button->set_disabled(left > 0);
    }
}

// ---------------------------------------------------------------------------------------
// Dig bar

void ExpHud::_track_dig() {
    // Matches the bar to the cell your entry says you are digging. It only starts, shows and hides
    // it; _step_dig moves it between snapshots.
    ExpClient* c = _client();
    const Cell at = c ? ExpRoom::cell_of(c->me().value("digging", Json(nullptr))) : Cell{-1, -1};
    if (at.x < 0) {
        _dig_plate->hide();
        // Forgets the cell, so digging the same one again later starts from zero.
        _dug_cell = NO_CELL;
        return;
    }
    // Only a new cell resets the progress. Repeated snapshots of the same dig leave the bar where
    // _step_dig has brought it.
    if (!(at == _dug_cell)) {
        _dug_cell = at;
        _dug_prog = 0;
    }
    _dig_bar->set_value(_dug_prog);
    _dig_plate->show();
}

void ExpHud::_step_dig(double delta) {
    // The plate's visibility is the switch: without a dig shown there is nothing to advance.
    if (!_dig_plate->is_visible()) return;
    ExpClient* c = _client();
    int diggers = 0;
    if (const Json* players = c ? find_key(c->snap, "players") : nullptr;
        players && players->is_array()) {
        for (const Json& p : *players)
            diggers += ExpRoom::cell_of(p.value("digging", Json(nullptr))) == _dug_cell;
    }
    // An estimate for display: alone the bar fills in 3 seconds, with two diggers in 1.5. At least
    // one digger is assumed, even if the player list shows none. It waits at full, and completing
    // it sends nothing; the plate goes when _track_dig no longer finds a dig.
    _dug_prog = std::min(1.0, _dug_prog + delta * std::max(1, diggers) / DIG_SECONDS);
    _dig_bar->set_value(_dug_prog);
}

// ---------------------------------------------------------------------------------------
// Menus

void ExpHud::show_cell_menu(tavu::Cell cell, QPointF screen_pos) {
    // Closed before any test, so a new touch removes the old menu even when no new one may open.
    close_popup();
    ExpClient* c = _client();
    if (_card || _sheet || !c || c->is_marooned()) return;
    const Json* mine_v = find_key(c->snap, "me");
    const Json mine = mine_v && mine_v->is_object() ? *mine_v : Json::object();
    std::vector<MenuItem> items;
    // One button for each ping kind; the kind is the ending of both the icon name and the text
    // key, so a new kind needs both.
    for (const QString& kind : ExpHudKit::PING_KINDS) {
        items.push_back({"ping_" + kind,
                         UiText::t("exp.ping." + kind),
                         "neutral",
                         false,
                         {},
                         {},
                         {},
                         [this, cell, kind] {
                             if (ExpClient* x = _client()) x->ping(cell, kind);
                         }});
    }
    // A missing count reads as 0. The flare button then stays visible but off, with "0" on its
    // badge.
    const int64_t flares = to_int(mine.value("flares_left", Json(0)));
    items.push_back({"flare",
                     UiText::t("exp.btn.flare"),
                     "accent",
                     flares <= 0,
                     {},
                     QString::number(flares),
                     {},
                     [this, cell] { _open_flare(cell); }});
    const Json& me = c->me();
    if (!me.empty()) {
        const Cell here = cell_at(me, "cell");
        const bool shovel = count_in(obj_at(mine, "bag"), "shovel") > 0;
        // This dig aims at the touched cell, which may be any in reach, where the arc's dig takes
        // only the cell underfoot. Without a shovel the entry is left out, not shown as off.
        if (ExpHudKit::in_reach(cell, here) && shovel &&
            !cell_listed(c->snap.value("dug", Json::array()), cell) &&
            diggable_ground(c->terrain_at(cell))) {
            items.push_back(
                {"dig", UiText::t("exp.act.dig"), "primary", false, {}, {}, {}, [this, cell] {
                     if (ExpClient* x = _client()) x->dig(cell);
                 }});
        }
    }
    _show_bubble(items, {}, screen_pos);
}

void ExpHud::show_player_menu(qint64 id, QPointF screen_pos) {
    close_popup();
    ExpClient* c = _client();
    if (_card || _sheet || !c) return;
    const Json& target = c->player(id);
    const Json& me = c->me();
    // An id with no player entry, or no entry for yourself, opens no menu.
    if (target.empty() || me.empty()) return;
    const bool active = !flag(me, "marooned") && !flag(me, "boarded");
    const bool valid = !flag(target, "marooned") && !flag(target, "boarded");
    const Json* mine_v = find_key(c->snap, "me");
    const Json mine = mine_v && mine_v->is_object() ? *mine_v : Json::object();
    const Cell here = cell_at(me, "cell"), there = cell_at(target, "cell");
    const QString name = QString::fromStdString(c->player_name(id));
    std::vector<MenuItem> items;
    if (active && valid) {
        if (count_in(obj_at(mine, "bag"), "coconut") > 0) {
            const double range = ExpHudKit::cfg("slapstick", "throw_range_tiles", 5);
            // Out of range the throw stays in the menu, off and with the reason. Exactly at the
            // range still counts as near, as in the arc.
            const bool far = static_cast<double>(sq_dist(here, there)) > range * range;
            items.push_back({"coconut",
                             UiText::t("exp.act.throw"),
                             "gold",
                             far,
                             far ? UiText::t("err.exp.too_far") : QString(),
                             {},
                             "throw",
                             [this, id] {
                                 if (ExpClient* x = _client()) x->throw_at(id);
                             }});
        }
        if (ExpHudKit::manhattan(here, there) == 1 && is_empty_hands(target)) {
            items.push_back(
                {"push", UiText::t("exp.act.push"), "accent", false, {}, {}, "push", [this, id] {
                     if (ExpClient* x = _client()) x->push(id);
                 }});
        }
        // A vote can be started only in traitor mode, with no vote running and one left to you. A
        // missing vote_left counts as 1, so its absence doesn't hide the entry.
        if (c->is_traitor_mode() && c->vote.empty() &&
            to_int(mine.value("vote_left", Json(1)), 1) > 0) {
            items.push_back(
                {"flare", UiText::t("exp.act.vote"), "danger", false, {}, {}, {}, [this, id, name] {
                     _confirm(
                         ExpHudKit::tr("exp.vote.confirm", {name}), UiText::t("exp.vote.start"),
                         [this, id] {
                             if (ExpClient* x = _client()) x->vote_start(id);
                         },
                         "danger");
                 }});
        }
    }
    // Walking is offered even towards someone boarded or marooned. It goes to the cell they had
    // when the menu opened and doesn't follow them. If you are out of play yourself the list stays
    // empty, and _show_bubble then opens nothing.
    if (active) {
        items.push_back(
            {"back", UiText::t("exp.act.walk"), "neutral", false, {}, {}, {}, [this, there] {
                 _walk_to(there);
             }});
    }
    _show_bubble(items, name, screen_pos);
}

void ExpHud::_walk_to(Cell cell) {
    // A listener on move_requested takes the walk over completely; only when nobody is connected
    // does the HUD send the move itself. Doing both would issue it twice.
    if (isSignalConnected(QMetaMethod::fromSignal(&ExpHud::move_requested))) {
        emit move_requested(cell);
    } else if (ExpClient* c = _client()) {
        c->move(cell);
    }
}

void ExpHud::_show_bubble(const std::vector<MenuItem>& items, const QString& title, QPointF at) {
    if (items.empty()) return;
    ExpClient* c = _client();
    auto* bubble = new ExpHudBubble();
    auto* box = new VBoxContainer("Box");
    box->add_theme_constant_override("separation", 8);
    bubble->add_child(box);
    if (!title.isEmpty()) BubbleMenu::header(box, title);
    HBoxContainer* row = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        // Starts a new row after every four buttons, so six items make a row of four and one of
        // two.
        if (i % 4 == 0) {
            row = BubbleMenu::actions_row();
            box->add_child(row);
        }
        const MenuItem& it = items[i];
        RoundButton* b = BubbleMenu::action(row, it.icon, it.text,
                                            it.tone.isEmpty() ? "neutral" : it.tone, {}, 76);
        b->set_name("Item_" + it.icon);
        if (it.off) {
            b->set_disabled(true);
            b->tooltip_text = it.tip;
        }
        if (!it.badge.isEmpty()) UiKit::badge(b, it.badge);
        if (!it.cool.isEmpty() && c) {
            const std::string kind = it.cool.toStdString();
            const double left = c->cooldown_left(kind);
            // Read once, as the bubble opens: this ring isn't entered in _cool_rings, so
            // _update_cooldowns doesn't touch it.
            if (left > 0) {
                ExpHudRing* ring = ExpHudRing::attach(b, 76, UiKit::GOLD, 5);
                ring->shade = true;
                ring->set_value(left / std::max(0.001, c->cooldown_total(kind)));
                b->set_disabled(true);
            }
        }
        // The bubble closes before the action runs, because an action may open a card or sheet of
        // its own, as the flare and the vote do. The callback is copied, since `items` doesn't
        // outlive this method.
        connect(b, &Button::pressed, this, [this, cb = it.cb] {
            close_popup();
            if (cb) cb();
        });
    }
    _popup_layer->add_child(bubble);
    _bubble = bubble;
    _popup_layer->show();
    const QSizeF view = tree() ? tree()->root()->visible_size() : QSizeF(1280, 720);
    // Also hands the bubble its tail and side. The pivot is on the edge facing the touched point,
    // the top when the bubble hangs below it and the bottom otherwise, so it opens out from there.
    auto place = [bubble, at, view] {
        const QSizeF size = bubble->get_combined_minimum_size();
        const BubblePlace p = bubble_place(at, size, view);
        bubble->set_position(p.pos);
        bubble->set_size(size);
        bubble->tail_x = p.tail_x;
        bubble->below = p.below;
        bubble->set_pivot_offset(QPointF(size.width() / 2, p.below ? 0 : size.height()));
        bubble->queue_redraw();
    };
    place();
    // Captions are measured anew once the theme's fonts apply, before the next layout.
    bubble->call_after_layout(place);
    // Must follow the first `place`, which sets `below`.
    BubbleMenu::pop_in(bubble, bubble->below);
}

// ---------------------------------------------------------------------------------------
// Confirmation

void ExpHud::_confirm(const QString& text, const QString& ok_text, std::function<void()> cb,
                      const QString& tone) {
    auto* body = new VBoxContainer("Confirm");
    body->add_theme_constant_override("separation", 18);
    body->set_custom_minimum_size(QSizeF(560, 0));
    Label* l = ExpHudKit::wrap(text, 22);
    l->set_name("Text");
    l->set_horizontal_alignment(HAlign::Center);
    body->add_child(l);
    auto* row = new HBoxContainer("Buttons");
    row->add_theme_constant_override("separation", 14);
    Button* no = UiKit::chunky_button(UiText::t("ui.close"), "neutral");
    no->set_name("Close");
    Button* yes = UiKit::chunky_button(ok_text, tone);
    yes->set_name("Ok");
    for (Button* b : {no, yes}) {
        // Both buttons share the row's width equally, whatever the length of their texts.
        b->set_h_size_flags(SIZE_EXPAND_FILL);
        row->add_child(b);
    }
    body->add_child(row);
    connect(no, &Button::pressed, this, [this] { close_card(); });
    // Closes this card before acting. The other way round, a card opened by the callback would be
    // the one closed. The Close button only closes and never calls back.
    connect(yes, &Button::pressed, this, [this, cb = std::move(cb)] {
        close_card();
        if (cb) cb();
    });
    // Opened without the sticky flag. The one tone colours both the card and its Ok button.
    _open_card("confirm", body, UiText::t("exp.confirm"), tone);
}

}  // namespace tavu
