/*
 * Builds the body of the cell bubble and sends the player's choice to the game. current_case sorts
 * the cell into one case, and both _signature and _build start from it, so the two have to agree
 * on what each case depends on. Parts that change with the clock are written by closures pushed to
 * _dyn, which look up the live building or node again each time they run. Buttons issue a JSON
 * action through act_at, and most of them pass the result to _done, which asks for the bubble to
 * close on success.
 */
#include "ui/cell_popup.hpp"

#include <algorithm>

#include "core/build.hpp"
#include "core/daylight.hpp"
#include "core/tide.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

using home::q;
using home::trf;

namespace {

// A centred small line of the body.
Label* status_line(Container* box, const QString& text, const Color& color = Color::transparent()) {
    Label* l = UiKit::label(text, "SmallLabel", color);
    l->set_name("Status");
    l->set_horizontal_alignment(HAlign::Center);
    box->add_child(l);
    return l;
}

ProgressBar* grow_bar(Container* box, const QString& variation, double w, double value,
                      double max) {
    ProgressBar* bar = UiKit::bar(variation, value, max, 22);
    bar->set_custom_minimum_size(QSizeF(w, 22));
    bar->size_flags_horizontal = SIZE_SHRINK_CENTER;
    box->add_child(bar);
    return bar;
}

// The comma after each number keeps different lists apart: 1 and 23 give "1,23,", while 12 and 3
// give "12,3,".
QString sig_counts(const Amounts& cost) {
    QString out;
    for (int64_t n : UiKit::counts_sig(cost))
        out += QString::number(n) + ",";
    return out;
}

QString flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

bool torch_blocks(const IslandState& s, const Defs& defs, int64_t now) {
    return Daylight::needs_torch(s, defs, now);
}

// Crops in the order of their unlock level; equal levels keep the game data's order.
std::vector<const CropRow*> crops_by_level(const Defs& defs) {
    std::vector<const CropRow*> out;
    for (const CropRow& c : defs.crops)
        out.push_back(&c);
    // The pointers lead into defs.crops and hold only while that list stays unchanged. Crops A, B
    // and C at levels 2, 1 and 2 come out as B, A, C.
    std::stable_sort(out.begin(), out.end(), [](const CropRow* a, const CropRow* b) {
        return a->unlock_level < b->unlock_level;
    });
    return out;
}

}  // namespace

CellPopup::CellPopup() {
    set_name("CellPopup");
    chrome = Chrome::BUBBLE;
    // The tail is painted in _draw, so a change of size needs a repaint for it to follow the
    // bubble's edge.
    connect(this, &Control::resized, this, [this] { queue_redraw(); });
}

// The cell is stored before open, because the signature and the body are both worked out from it.
void CellPopup::show_cell(Cell c) {
    cell = c;
    open();
}

void CellPopup::set_tail(double x, bool below) {
    // The placing code calls this every frame, so an unchanged tail must not cost a repaint. The
    // old _tail_x is kept when a step is ignored, so tiny steps still add up and get through once
    // their sum reaches the tolerance.
    if (std::abs(x - _tail_x) < 1e-6 && below == _below) return;
    _tail_x = x;
    _below = below;
    queue_redraw();
}

void CellPopup::pop_in() {
    // The size is settled from the content first, so the animation starts on a bubble of its final
    // size.
    set_size(get_combined_minimum_size());
    BubbleMenu::pop_in(this, _below);
}

void CellPopup::_draw() {
    // The panel goes first and the tail is painted over it.
    UiPanel::_draw();
    BubbleMenu::draw_tail(this, _tail_x, _below);
}

// The order of the tests is the rule. Flooding hides whatever stands on the cell, an unfinished
// building is a site even if it is damaged, and a damaged plot or store offers its repair before
// its normal use. A building also takes precedence over a node on the same cell. Without a game or
// an island, or outside the bounds, the answer is Nothing.
CellPopup::Case CellPopup::current_case() const {
    Game* g = home::game();
    if (!g || !g->island) return Case::Nothing;
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    if (!s.in_bounds(cell.x, cell.y)) return Case::Nothing;
    if (s.is_flooded(cell.x, cell.y)) return Case::Flooded;
    const int64_t now = g->now();
    if (const Building* b = s.building(s.building_at(cell.x, cell.y, defs))) {
        if (!Build::is_complete(*b, now)) return Case::Site;
        if (b->damaged_at > 0) return Case::Damaged;
        if (b->def == "farm_plot") return Case::Farm;
        const BuildingRow* row = defs.building(b->def);
        if (row && row->category == "storage") return Case::Storage;
        return Case::Other;
    }
    if (s.node_at(cell.x, cell.y)) return Case::Node;
    return Case::Nothing;
}

// Lists the facts that decide which controls the body has and which are enabled. Remaining seconds
// stay out of it, since the closures in _dyn write those; only the moment a wait ends shows up, as
// a flag that flips.
QString CellPopup::_signature() {
    const Case c = current_case();
    if (c == Case::Nothing) return GONE;
    if (c == Case::Flooded) return QStringLiteral("flooded");
    Game* g = home::game();
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const int64_t now = g->now();
    const bool torch = torch_blocks(s, defs, now);
    if (c == Case::Node) {
        // current_case has just found this node, so the lookup can be dereferenced; the same holds
        // for the building further down.
        const ResourceNode& node = *s.node_at(cell.x, cell.y);
        const bool avail = node.k == "tide_pool"
                               ? Tide::pool_open(s, defs, s.idx(cell.x, cell.y), now)
                               : Sim::node_ready(&node, now);
        // The four flags are availability, energy for gathering, energy for clearing, and the need
        // for a torch. An open tide pool with energy 3, a gather cost of 2, a clear cost of 5 and
        // no torch needed gives "node|tide_pool|1100".
        return "node|" + q(node.k) + "|" + flag(avail) +
               flag(s.energy >= Sim::gather_cost(defs, node.k)) +
               flag(s.energy >= Sim::clear_cost(defs, node.k)) + flag(torch);
    }
    const Building& b = *s.building(s.building_at(cell.x, cell.y, defs));
    // The flags are complete, paused and damaged, so a finished, sound plot with uid 7 starts with
    // "7|farm_plot|100|".
    QString sig = QString::number(b.uid) + "|" + q(b.def) + "|" + flag(Build::is_complete(b, now)) +
                  flag(Build::is_paused(b)) + flag(b.damaged_at > 0) + "|";
    if (c == Case::Damaged) {
        sig += sig_counts(defs.balance.storm.repair_cost);
    } else if (c == Case::Farm && !b.crop) {
        sig += "empty|" + QString::number(s.level) + "|";
        // The stock of every crop's item belongs here because it sets both the badge and the
        // enabled state of each seed button.
        for (const CropRow& crop : defs.crops)
            sig += QString::number(Sim::count(s, crop.item)) + ",";
        sig += flag(torch);
    } else if (c == Case::Farm) {
        // Ripeness is a single flag, so the string stays the same all through the growth and
        // changes when the progress bar has to give way to the harvest button.
        sig += flag(now >= b.crop->ready_at) + q(b.crop->id) + flag(torch);
    } else if (c == Case::Storage) {
        const Amounts cost = Build::storage_upgrade_cost(s, defs, b.def);
        // The storage level changes with an upgrade even if the next cost happens to be the same,
        // so it is listed on its own.
        sig += QString::number(s.storage_level.get(b.def)) + "|" + sig_counts(cost) + "|";
        for (const auto& [id, n] : cost)
            sig += q(id) + ":" + QString::number(n) + ",";
    }
    return sig;
}

// A refused action leaves the bubble open, so the player can choose something else.
void CellPopup::_done(const ActionResult& r) {
    if (r.ok) emit close_requested();
}

// Asks for the case again instead of relying on the one the signature saw. Each branch can
// dereference its lookup because current_case found that building or node just before.
void CellPopup::_build(VBoxContainer* box) {
    box->add_theme_constant_override("separation", 6);
    Game* g = home::game();
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    switch (current_case()) {
        case Case::Flooded:
            _build_flooded(box);
            break;
        case Case::Site:
            _build_site(box, *s.building(s.building_at(cell.x, cell.y, defs)));
            break;
        case Case::Damaged:
            _build_damaged(box, *s.building(s.building_at(cell.x, cell.y, defs)));
            break;
        case Case::Farm:
            _build_farm(box, *s.building(s.building_at(cell.x, cell.y, defs)));
            break;
        case Case::Storage:
            _build_storage(box, *s.building(s.building_at(cell.x, cell.y, defs)));
            break;
        case Case::Other: {
            const Building& b = *s.building(s.building_at(cell.x, cell.y, defs));
            BubbleMenu::header(box, UiText::name_of(q(b.def)), UiText::t("building.idle"));
            break;
        }
        case Case::Node:
            _build_node(box, *s.node_at(cell.x, cell.y));
            break;
        case Case::Nothing:
            break;
    }
}

void CellPopup::_build_flooded(VBoxContainer* box) {
    auto* row = new HBoxContainer("Flood");
    row->alignment = BoxContainer::Alignment::Center;
    row->mouse_filter = MouseFilter::Ignore;
    row->add_child(UiKit::icon("wave", 44));
    row->add_child(UiKit::label(UiText::t("flood.under"), "CardTitleLabel", UiKit::ENERGY_DARK));
    box->add_child(row);
    // Starts empty; the closure below supplies the text and keeps the countdown current.
    Label* left = status_line(box, {});
    _dyn.push_back([left] {
        Game* g = home::game();
        if (!g || !g->island) return;
        left->set_text(trf("flood.left", {UiText::fmt_clock(g->island->flood.end_at - g->now())}));
    });
}

// Status and bar are refreshed from the live building, while the resume button exists only if the
// site is paused when the body is built. The paused flag in the signature covers a later change.
void CellPopup::_build_site(VBoxContainer* box, const Building& b) {
    const int64_t uid = b.uid;
    BubbleMenu::header(box, UiText::name_of(q(b.def)));
    Label* status = status_line(box, {});
    const BuildingRow* row = home::defs().building(b.def);
    // At least 1, so a missing row or a build time of 0 still gives the bar a usable range.
    const double total = double(std::max<int64_t>(row ? row->build_seconds : 0, 1));
    ProgressBar* bar = grow_bar(box, "GrowBar", 240, 0, total);
    // Holds the uid rather than the reference b, because the building may be gone when this runs;
    // the lookup then gives null and the closure does nothing.
    _dyn.push_back([status, bar, uid, total] {
        Game* g = home::game();
        const Building* live = g && g->island ? g->island->building(uid) : nullptr;
        if (!live) return;
        const int64_t left = Build::build_eta(*live, g->now());
        const bool paused = Build::is_paused(*live);
        status->set_text(UiText::t(paused ? "build.paused" : "build.under_construction") +
                         QStringLiteral(" · ") + UiText::fmt_time(left));
        status->add_theme_color_override("font_color", paused ? UiKit::RED : UiKit::MUTED);
        // The bar shows the time already spent: of 120 seconds with 30 left, it stands at 90.
        bar->set_value(total - double(left));
    });
    if (!Build::is_paused(b)) return;
    HBoxContainer* actions = BubbleMenu::actions_row();
    box->add_child(actions);
    RoundButton* resume = BubbleMenu::action(actions, "build", UiText::t("build.resume"));
    // A copy, since the member cell changes when the bubble is shown for another place.
    const Cell at = cell;
    connect(resume, &Button::pressed, this, [this, at, uid] {
        if (Game* g = home::game()) _done(g->act_at(at, Json{{"t", "site_resume"}, {"uid", uid}}));
    });
}

void CellPopup::_build_damaged(VBoxContainer* box, const Building& b) {
    const int64_t uid = b.uid;
    Label* status =
        BubbleMenu::header(box, UiText::name_of(q(b.def)), UiText::t("repair.info"), UiKit::RED);
    status->set_autowrap(true);
    status->set_custom_minimum_size(QSizeF(300, 0));
    const IslandState& s = *home::game()->island;
    // One repair price from the game data serves every kind of building.
    const Amounts& cost = home::defs().balance.storm.repair_cost;
    std::vector<Control*> chips;
    for (const auto& [id, n] : cost)
        chips.push_back(UiKit::cost_chip(q(id), n, true, 24));
    HBoxContainer* actions = BubbleMenu::actions_row();
    box->add_child(actions);
    RoundButton* repair =
        BubbleMenu::action(actions, "build", UiText::t("repair.button"), "primary", chips);
    // Enabled only when the whole price is in stock, which is also what the counts in the damaged
    // signature stand for.
    repair->set_disabled(!Sim::has_all(s, cost));
    connect(repair, &Button::pressed, this, [this, uid] {
        Game* g = home::game();
        if (!g) return;
        // The cell is looked up from the uid at the time of the press, not stored when the button
        // is made.
        _done(g->act_at(g->building_cell(uid), Json{{"t", "repair"}, {"uid", uid}}));
    });
}

// Takes one of three paths: a ripe crop gets a harvest button, a growing one a bar with a
// countdown, and an empty plot a row of seeds. The first two return early, so the seeds appear
// only when nothing is planted.
void CellPopup::_build_farm(VBoxContainer* box, const Building& b) {
    Game* g = home::game();
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const int64_t now = g->now();
    const int64_t uid = b.uid;
    const bool torch = torch_blocks(s, defs, now);
    if (b.crop) {
        const CropRow* crop = defs.crop(b.crop->id);
        // If the game data has no row for the crop, its own id stands in for the item, the yield
        // shows as 0 and the growing time falls back to 1.
        const QString item = crop ? q(crop->item) : q(b.crop->id);
        if (now >= b.crop->ready_at) {
            BubbleMenu::header(box, UiText::name_of(item), UiText::t("farm.ripe"), UiKit::GREEN);
            HBoxContainer* actions = BubbleMenu::actions_row();
            box->add_child(actions);
            const int64_t yield = crop ? crop->yield : 0;
            RoundButton* harvest =
                BubbleMenu::action(actions, item, UiText::t("farm.harvest"), "success",
                                   {UiKit::chip({}, "+" + QString::number(yield), "light")});
            // Darkness without a torch blocks harvesting, and the red line below tells the player
            // why the button is off.
            harvest->set_disabled(torch);
            connect(harvest, &Button::pressed, this, [this, uid] {
                Game* game = home::game();
                if (!game) return;
                _done(game->act_at(game->building_cell(uid), Json{{"t", "harvest"}, {"uid", uid}}));
            });
            if (torch) status_line(box, UiText::t("night.hint"), UiKit::RED);
            return;
        }
        auto* row = new HBoxContainer("Crop");
        row->alignment = BoxContainer::Alignment::Center;
        row->mouse_filter = MouseFilter::Ignore;
        row->add_child(ItemIcon::make(item, 44));
        row->add_child(UiKit::label(UiText::name_of(item), "CardTitleLabel"));
        box->add_child(row);
        const double total = double(std::max<int64_t>(crop ? crop->grow_seconds : 0, 1));
        ProgressBar* bar = grow_bar(box, "GrowBar", 240, 0, total);
        Label* left = status_line(box, {});
        _dyn.push_back([bar, left, uid, total] {
            Game* game = home::game();
            const Building* live = game && game->island ? game->island->building(uid) : nullptr;
            if (!live || !live->crop) return;
            const int64_t rest = std::max<int64_t>(0, live->crop->ready_at - game->now());
            // Both ends are clamped. With 300 seconds to grow and 120 left the bar shows 180; a
            // rest longer than the total leaves it at 0 instead of going negative.
            bar->set_value(std::max(0.0, total - double(rest)));
            left->set_text(trf("farm.time_left", {UiText::fmt_time(rest)}));
        });
        return;
    }
    BubbleMenu::header(box, UiText::t("farm.choose"));
    if (torch) status_line(box, UiText::t("night.hint"), UiKit::RED);
    HBoxContainer* seeds = BubbleMenu::actions_row();
    seeds->add_theme_constant_override("separation", 10);
    box->add_child(seeds);
    for (const CropRow* crop : crops_by_level(defs)) {
        const QString item = q(crop->item);
        const bool level_ok = s.level >= crop->unlock_level;
        // An open crop shows how long it grows and a locked one the level it needs. At island
        // level 3, a crop with unlock_level 5 gets the lock.
        PanelContainer* chip =
            level_ok
                ? UiKit::chip("clock", UiText::fmt_clock(crop->grow_seconds), "light", 20)
                : UiKit::chip("lock", trf("build.level", {QString::number(crop->unlock_level)}),
                              "light", 20);
        RoundButton* seed =
            BubbleMenu::action(seeds, item, UiText::name_of(item), "neutral", {chip}, 68);
        seed->tooltip_text = UiText::name_of(item) + QStringLiteral(" · ") +
                             trf("farm.grow_time", {UiText::fmt_time(crop->grow_seconds)});
        // Planting draws on the crop's own item: there is no separate seed, so at least one has to
        // be in stock.
        const int64_t held = Sim::count(s, crop->item);
        seed->set_disabled(!level_ok || held < 1 || torch);
        // An unlocked crop shows its count even at 0, which explains the disabled button.
        if (level_ok) UiKit::badge(seed, QString::number(held));
        const QString id = q(crop->id);
        connect(seed, &Button::pressed, this, [this, uid, id] {
            Game* game = home::game();
            if (!game) return;
            _done(game->act_at(game->building_cell(uid),
                               Json{{"t", "plant"}, {"uid", uid}, {"crop", id.toStdString()}}));
        });
    }
}

// Fill state comes first, then the upgrade. The price comes from storage_upgrade_cost, which the
// signature also uses.
void CellPopup::_build_storage(VBoxContainer* box, const Building& b) {
    Game* g = home::game();
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const std::string kind = b.def;
    const int64_t used = Sim::storage_used(s, defs, kind);
    const int64_t cap = Sim::storage_cap(s, defs, kind, g->now());
    const bool full = used >= cap;
    BubbleMenu::header(box, UiText::name_of(q(kind)),
                       trf("storage.used", {QString::number(used), QString::number(cap)}),
                       full ? UiKit::RED : Color::transparent());
    grow_bar(box, full ? "StorageFullBar" : "StorageBar", 260, double(used),
             double(std::max<int64_t>(cap, 1)));
    const Amounts cost = Build::storage_upgrade_cost(s, defs, kind);
    // An empty price means there is no further upgrade, not a free one, so no button is made.
    if (cost.empty()) {
        status_line(box, UiText::t("storage.no_upgrade"));
        return;
    }
    const QString step = QString::number(defs.balance.storage.upgrade_step);
    std::vector<Control*> chips;
    for (const auto& [id, n] : cost)
        chips.push_back(UiKit::cost_chip(q(id), n, true, 24));
    HBoxContainer* actions = BubbleMenu::actions_row();
    box->add_child(actions);
    RoundButton* up =
        BubbleMenu::action(actions, "build", UiText::t("storage.upgrade"), "primary", chips);
    up->tooltip_text = trf("storage.upgrade_info", {step});
    up->set_disabled(!Sim::has_all(s, cost));
    const Cell at = cell;
    const QString k = q(kind);
    // The bubble stays open: it rebuilds with the new capacity and the next level's cost.
    connect(up, &Button::pressed, this, [at, k] {
        if (Game* game = home::game())
            game->act_at(at, Json{{"t", "upgrade_storage"}, {"kind", k.toStdString()}});
    });
    status_line(box, trf("storage.upgrade_info", {step}));
}

// Gathering needs the node to be available and clearing needs it to stand on land. The two are
// independent: a node that is still regrowing can be cleared, and an open one off land can only be
// gathered.
void CellPopup::_build_node(VBoxContainer* box, const ResourceNode& node) {
    Game* g = home::game();
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const int64_t now = g->now();
    const std::string kind = node.k;
    BubbleMenu::header(box, UiText::name_of(q(kind)));
    bool avail = false;
    if (kind == "tide_pool") {
        // Tide pools follow the tide window instead of the regrowth test used for other nodes.
        avail = Tide::pool_open(s, defs, s.idx(cell.x, cell.y), now);
        if (!avail) {
            const TideWindow w = Tide::window(s, defs, now);
            // An active window with the pool still closed means it has been taken already;
            // otherwise the text adds the wait until the next window.
            const QString text = w.active
                                     ? UiText::t("node.tide_taken")
                                     : UiText::t("node.tide_closed") + "\n" +
                                           trf("tide.next", {UiText::fmt_time(w.next_start - now)});
            Label* l = UiKit::wrap_label(text, "SmallLabel");
            l->set_horizontal_alignment(HAlign::Center);
            l->set_custom_minimum_size(QSizeF(260, 0));
            box->add_child(l);
        }
    } else {
        avail = Sim::node_ready(&node, now);
        if (!avail) {
            Label* regrow = status_line(box, {});
            const Cell at = cell;
            // Keeps the coordinates and not the node's reference, so a node removed in the
            // meantime is simply not found.
            _dyn.push_back([regrow, at] {
                Game* game = home::game();
                const ResourceNode* live =
                    game && game->island ? game->island->node_at(at.x, at.y) : nullptr;
                if (!live) return;
                regrow->set_text(trf("node.regrow", {UiText::fmt_time(live->r - game->now())}));
            });
        }
    }
    const bool torch = torch_blocks(s, defs, now);
    const int64_t gather = Sim::gather_cost(defs, kind);
    const int64_t clear = Sim::clear_cost(defs, kind);
    const bool land = s.is_land(cell.x, cell.y);
    const Cell at = cell;
    // With neither action possible no empty row is added, and the bubble shows only the text
    // above.
    if (avail || land) {
        HBoxContainer* actions = BubbleMenu::actions_row();
        box->add_child(actions);
        if (avail) {
            const Amounts drops = Sim::max_drops(defs, kind);
            QString icon = "hands";
            // The first listed drop lends the button its picture if it has a real one; otherwise
            // the hands icon stays.
            if (!drops.empty() && ItemIcon::has_real(q(drops.begin()->first)))
                icon = q(drops.begin()->first);
            RoundButton* b = BubbleMenu::action(actions, icon, UiText::t("act.gather"), "primary",
                                                {BubbleMenu::energy_chip(gather, s.energy)});
            b->set_disabled(s.energy < gather || torch);
            connect(b, &Button::pressed, this, [this, at] {
                if (Game* game = home::game())
                    _done(game->act_at(at, Json{{"t", "gather"}, {"x", at.x}, {"y", at.y}}));
            });
        }
        if (land) {
            RoundButton* b = BubbleMenu::action(actions, "shovel", UiText::t("act.clear"), "gold",
                                                {BubbleMenu::energy_chip(clear, s.energy)});
            b->set_disabled(s.energy < clear || torch);
            connect(b, &Button::pressed, this, [this, at] {
                if (Game* game = home::game())
                    _done(game->act_at(at, Json{{"t", "clear"}, {"x", at.x}, {"y", at.y}}));
            });
        }
    }
    // One red line at most. The torch comes first because it blocks both actions whatever the
    // energy.
    if (torch) {
        status_line(box, UiText::t("night.hint"), UiKit::RED);
    } else if (s.energy < gather) {
        status_line(box, UiText::t("err.no_energy"), UiKit::RED);
    }
}

}  // namespace tavu
