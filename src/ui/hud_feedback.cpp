// The HUD's feedback: reward flights, event and notice dialogs, vibrations, error toasts, and
// the watchers over the island (flood danger cells, storage warnings, the flood tip).
#include <QFileInfo>

#include <algorithm>

#include "core/build.hpp"
#include "core/flood.hpp"
#include "core/sim.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/game.hpp"
#include "tutorial/parrot_glyph.hpp"
#include "tutorial/tutorial.hpp"
#include "ui/home_util.hpp"
#include "ui/hud.hpp"
#include "ui/kit/fx.hpp"
#include "ui/kit/haptics.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/social.hpp"
#include "ui/terrain_bar.hpp"
#include "ui/top_bar.hpp"

namespace tavu {

using home::centred;
using home::q;
using home::trf;

namespace {

// Turns event batches, notices and island changes into what the player sees and feels.
// `_on_events` starts the reward flights of a batch, then goes through it again for vibrations and
// dialogs, while `_on_state_changed` drives the watchers over danger cells, storage and the flood
// tip. Cards go through `_queue_dialog` with a builder lambda that can run much later, so the
// builders capture values and never references into the caller's data. The storage and flood tip
// watchers hold back while `_dialog_waits` is true and try again on a later change; the danger
// cells and the terrain cursor share one highlight, settled in `_apply_highlight`.
int64_t list_size(const Json& ev, const char* key) {
    const Json* v = find_key(ev, key);
    return v && v->is_array() ? int64_t(v->size()) : 0;
}

// A framed row of an icon and a text, one line of a storm or flood report.
void framed_row(Container* box, const QString& icon, const QString& text) {
    auto* frame = new PanelContainer("Row");
    frame->set_theme_type_variation("WellPanel");
    frame->mouse_filter = MouseFilter::Ignore;
    auto* row = new HBoxContainer();
    row->add_theme_constant_override("separation", 12);
    row->mouse_filter = MouseFilter::Ignore;
    frame->add_child(row);
    TextureRect* pic = UiKit::icon(icon, 40);
    pic->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(pic);
    Label* l = UiKit::wrap_label(text);
    l->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(l);
    // Added last and at the end of `box`, so the lines of a report stand in the order of the
    // calls.
    box->add_child(frame);
}

// Takes an object of reward ids and amounts, for example coins 20 and xp 5. The callers skip it
// for an empty object, so a card without rewards gets no blank row.
void centred_rewards(Container* box, const Json& rewards) {
    FlowContainer* row = UiKit::reward_row(rewards, 48);
    row->set_alignment(FlowContainer::Alignment::Center);
    box->add_child(row);
}

}  // namespace

// Runs on island changes, so the checks behind it must be cheap when nothing is new. The flood tip
// is tested ahead of the storage warning, which gives it the first chance at a free screen.
void Hud::_on_state_changed() {
    _refresh_buttons();
    // The second half matters after the danger view is switched off: cells left from before still
    // need one more update to be cleared.
    if (_top->danger_on || !_danger_cells.empty()) _update_danger();
    _check_flood_tip();
    _check_storage_warn();
    if (_terrain) {
        _terrain_bar->refresh();
        _update_terr_label();
    }
}

// Picks the start of a flight from the best source at hand: the event's own cell on the island
// view, then the last press, then the middle of the screen. An event without both "x" and "y"
// skips the first.
QPointF Hud::_flight_origin(const Json& ev) const {
    HudWorld* w = world.data();
    const Json* x = find_key(ev, "x");
    const Json* y = find_key(ev, "y");
    if (w && x && y) return w->screen_of_cell(Cell{int(to_int(*x)), int(to_int(*y))});
    // A negative x means that no press has been recorded yet.
    if (_last_press.x() >= 0) return _last_press;
    // Without a tree there is no screen to measure, so a 1280 × 720 one is assumed and the flight
    // starts at (640, 360).
    const QSizeF screen = tree() ? tree()->root()->visible_size() : QSizeF(1280, 720);
    return QPointF(screen.width() / 2, screen.height() / 2);
}

// Static in effect: it reads the batch alone and stores the index of the source event, which
// `_on_events` needs to look up the origin. MAX_FLIGHTS limits the planned flights, not the events
// read, so skipped events use up no place.
std::vector<Hud::Flight> Hud::flight_plan(const Json& events) {
    std::vector<Flight> plan;
    if (!events.is_array()) return plan;
    for (size_t i = 0; i < events.size() && plan.size() < size_t(MAX_FLIGHTS); ++i) {
        const Json& ev = events[i];
        const std::string t = home::str(ev, "t");
        const int64_t n = home::int_of(ev, "n");
        // A missing, zero or negative amount gives no flight; spending is therefore not shown as a
        // reward.
        if (n <= 0) continue;
        if (t == "item") {
            plan.push_back({i, "item", q(home::str(ev, "item")), int(std::min<int64_t>(n, 4))});
        } else if (t == "coins") {
            // One icon, plus one for each full 10 coins, up to 5: 9 coins give 1 icon, 25 give 3,
            // and 40 or more give 5.
            plan.push_back({i, "coins", "coin", int(std::clamp<int64_t>(n / 10 + 1, 1, 5))});
        } else if (t == "xp") {
            // One icon, plus one for each full 5 points, up to 4: 4 points give 1 icon, 12 give 3,
            // and 15 or more give 4. Energy below uses the same scale.
            plan.push_back({i, "xp", "xp", int(std::clamp<int64_t>(n / 5 + 1, 1, 4))});
        } else if (t == "energy") {
            plan.push_back({i, "energy", "energy", int(std::clamp<int64_t>(n / 5 + 1, 1, 4))});
        }
    }
    return plan;
}

void Hud::_on_events(const Json& events) {
    if (!events.is_array()) return;
    for (const Flight& f : flight_plan(events)) {
        // Items fly to the inventory button, which is also the starting value for the other kinds
        // until one of the tests below replaces it.
        Control* target = bottom_button("ui.inventory");
        if (f.target == "coins") target = _top->coins_pill;
        if (f.target == "xp") target = _top->level_badge;
        if (f.target == "energy") target = _top->energy_pill;
        // Held pills count up when the icons arrive, not before.
        if (f.target == "coins" || f.target == "energy")
            qobject_cast<ResourcePill*>(target)->hold(0.75);
        Fx::fly_reward(_flight_origin(events[f.event]), f.icon, target, f.icons);
    }
    // A second pass over the whole batch: dialogs and vibrations are not bound by the flight
    // limit, and events without an amount matter here too.
    for (const Json& ev : events) {
        const std::string t = home::str(ev, "t");
        if (t == "order_done" || t == "storm_prepared" || t == "repaired" ||
            t == "storage_upgraded" || t == "region_unlocked") {
            Haptics::success();
        }
        _queue_event_dialog(ev);
    }
}

void Hud::_queue_event_dialog(const Json& event) {
    const std::string t = home::str(event, "t");
    // The builders keep their own copy: the batch is gone by the time a queued one shows.
    const Json ev = event;
    if (t == "level_up") {
        const Json* rewards = find_key(ev, "rewards");
        // A missing or malformed "rewards" becomes an empty object, and the card then shows its
        // subtitle alone.
        const Json r = rewards && rewards->is_object() ? *rewards : Json::object();
        _queue_dialog(
            trf("dlg.level_up", {QString::number(home::int_of(ev, "level"))}),
            [r](VBoxContainer* box) {
                centred(box, UiText::t("dlg.level_up_sub"), "MutedLabel");
                if (r.empty()) return;
                centred(box, UiText::t("dlg.rewards"), "SmallLabel");
                centred_rewards(box, r);
            },
            "gold", "xp", true);
    } else if (t == "storm_hit") {
        // Decides the headline, its colour and the tone of the card together, so they can't
        // disagree.
        const bool prepared = home::flag_of(ev, "prepared");
        _queue_dialog(
            UiText::t("dlg.storm_hit"),
            [ev, prepared](VBoxContainer* box) {
                centred(box, UiText::t(prepared ? "dlg.storm_prepared" : "dlg.storm_unprepared"),
                        "CardTitleLabel", prepared ? UiKit::GREEN : UiKit::RED);
                // A count of zero also fails the test, so a loss that didn't happen gets no row.
                // The two tests below work the same way.
                if (int64_t n = list_size(ev, "damaged"))
                    framed_row(box, "build", trf("dlg.storm_damaged", {QString::number(n)}));
                if (int64_t n = list_size(ev, "crops_lost"))
                    framed_row(box, "wave", trf("dlg.storm_crops", {QString::number(n)}));
                if (int64_t n = list_size(ev, "crates"))
                    framed_row(box, "stash", trf("dlg.storm_crates", {QString::number(n)}));
            },
            prepared ? "sky" : "accent", "storm");
    } else if (t == "flood_start") {
        _queue_dialog(
            UiText::t("dlg.flood_start"),
            [ev](VBoxContainer* box) {
                const int64_t level = home::int_of(ev, "level", 1);
                centred(box, trf("dlg.flood_level", {QString::number(level)}), "CardTitleLabel",
                        UiKit::ENERGY_DARK);
                const int64_t damaged = list_size(ev, "damaged");
                const int64_t crops = list_size(ev, "crops_lost");
                // Lost plants come as a plain number, while damaged buildings and lost crops come
                // as lists whose length is counted.
                const int64_t plants = home::int_of(ev, "nodes_lost");
                if (damaged)
                    framed_row(box, "build",
                               trf("dlg.flood_buildings", {QString::number(damaged)}));
                if (crops)
                    framed_row(box, "wave", trf("dlg.flood_crops", {QString::number(crops)}));
                if (plants > 0)
                    framed_row(box, "wave", trf("dlg.flood_plants", {QString::number(plants)}));
                // The all-clear line needs all three losses to be absent; a new kind of loss must
                // be added to this test as well, or the card would show both the loss and the
                // all-clear.
                if (!damaged && !crops && plants <= 0)
                    centred(box, UiText::t("dlg.flood_safe"), "CardTitleLabel", UiKit::GREEN);
            },
            "accent", "wave");
    } else if (t == "flood_end") {
        _queue_dialog(
            UiText::t("dlg.flood_end"),
            [ev](VBoxContainer* box) {
                centred(box, UiText::t("dlg.flood_end_sub"), "CardTitleLabel");
                if (int64_t n = list_size(ev, "debris"))
                    framed_row(box, "stash", trf("dlg.flood_debris", {QString::number(n)}));
            },
            "sky", "wave");
    }
}

// A notice with a text gives a toast. Expedition loot gives a card on top of that, even when its
// text is empty.
void Hud::_on_notices(const Json& notices) {
    if (!notices.is_array()) return;
    for (const Json& notice : notices) {
        const QString text = Social::notice_text(notice);
        if (!text.isEmpty()) notify(text);
        if (home::str(notice, "t") != "expedition_loot") continue;
        Json rewards = Json::object();
        // Works on a copy, since coins and xp are merged in next: items plus 20 coins and 0 xp
        // become the items and a coins entry, with no xp entry.
        if (const Json* items = find_key(notice, "items"); items && items->is_object())
            rewards = *items;
        if (int64_t coins = home::int_of(notice, "coins"); coins > 0) rewards["coins"] = coins;
        if (int64_t xp = home::int_of(notice, "xp"); xp > 0) rewards["xp"] = xp;
        _queue_dialog(
            UiText::t("notice.loot"),
            [rewards](VBoxContainer* box) {
                centred(box, UiText::t("notice.loot_sub"), "MutedLabel");
                if (!rewards.empty()) centred_rewards(box, rewards);
            },
            "gold", "trophy", true);
    }
}

// Recomputes the cells a flood would cover while the danger view is on and a warning is active,
// and drops them otherwise. Both ways end in `_apply_highlight`, which redraws or clears the view.
void Hud::_update_danger() {
    Game* g = _game();
    if (g && g->island && g->defs && _top->danger_on &&
        Flood::warning_active(*g->island, g->now())) {
        const IslandState& s = *g->island;
        // Before a level is set, the smallest flood, level 1, is previewed.
        const int64_t level = s.flood.level > 0 ? s.flood.level : 1;
        std::vector<int64_t> cells = Flood::flood_cells(s, *g->defs, level, g->now());
        // The indices in `_danger_src` are kept just for this comparison: an unchanged set returns
        // early and spares the conversion to cells and a new highlight.
        if (cells == _danger_src && !_danger_cells.empty()) return;
        _danger_src = std::move(cells);
        _danger_cells.clear();
        for (int64_t i : _danger_src)
            _danger_cells.push_back(s.cell_of(i));
    } else {
        _danger_src.clear();
        _danger_cells.clear();
    }
    _apply_highlight();
}

// The view holds one highlight, so the order of the tests is the priority: the terrain cursor,
// then the danger cells, then nothing. An x of -1 means terrain mode has no chosen cell yet, and
// the danger cells may still show.
void Hud::_apply_highlight() {
    HudWorld* w = world.data();
    if (!w) return;
    if (_terrain && _terrain_cell.x >= 0) {
        w->highlight_cells({_terrain_cell}, _terrain_ok ? CURSOR_OK : CURSOR_BAD);
    } else if (_top->danger_on && !_danger_cells.empty()) {
        w->highlight_cells(_danger_cells, DANGER_COLOR);
    } else {
        w->clear_highlight();
    }
}

bool Hud::_dialog_waits() const {
    return _card || _modal || _terrain || !_dialog_queue.empty();
}

// Warns once per filling, with a gap between the two limits so that a store hovering around the
// limit doesn't warn again and again. With a warn ratio of 0.9, the warning comes at 90 % and is
// armed again below 54 %.
void Hud::_check_storage_warn() {
    Game* g = _game();
    if (!g || !g->island || !g->defs) return;
    const IslandState& s = *g->island;
    const Defs& defs = *g->defs;
    const double ratio = defs.balance.storage.warn_ratio;
    for (const char* kind : {"pantry", "barn"}) {
        const int64_t used = Sim::storage_used(s, defs, kind);
        // At least 1, so a store without capacity can't cause a division by zero.
        const int64_t cap = std::max<int64_t>(Sim::storage_cap(s, defs, kind, g->now()), 1);
        const double fill = double(used) / double(cap);
        if (fill < 0.6 * ratio) {
            _storage_warned.remove(kind);
        } else if (fill >= ratio && !_storage_warned.contains(kind)) {
            // Behind anything else on screen: the whole check waits for the next change.
            if (_dialog_waits()) return;
            // Marked just before showing, after the wait test above; marking it earlier would lose
            // a warning that had to wait.
            _storage_warned.insert(kind);
            show_storage_warn(kind);
            // One warning per pass; if the barn is full as well, its turn comes with a later
            // change.
            return;
        }
    }
}

void Hud::show_storage_warn(const QString& kind) {
    Game* g = _game();
    if (!g || !g->island) return;
    const IslandState& s = *g->island;
    const Defs& defs = home::defs();
    const int64_t now = g->now();
    const QString text = TopBar::storage_warning_text(s, defs, kind, now);
    const BuildingRow* row = defs.building(kind.toStdString());
    // The button is offered when no such storage building exists yet, the definitions have one,
    // and the island's level allows it. This is settled when the card is queued, not when it
    // opens.
    const bool offer_build = !Build::has_storage_building(s, kind.toStdString(), now) && row &&
                             s.level >= row->unlock_level;
    QPointer<Hud> self(this);
    _queue_dialog(
        UiText::t("storage.warn_title"),
        [self, kind, text, offer_build](VBoxContainer* box) {
            auto* line = new HBoxContainer("Store");
            line->add_theme_constant_override("separation", 12);
            line->mouse_filter = MouseFilter::Ignore;
            line->add_child(UiKit::icon(kind == "pantry" ? "inventory" : "stash", 72));
            Label* l = UiKit::wrap_label(text);
            l->size_flags_vertical = SIZE_SHRINK_CENTER;
            line->add_child(l);
            box->add_child(line);
            if (!offer_build) return;
            Button* b = UiKit::chunky_button(
                UiText::t("storage.build_now") + QStringLiteral(" · ") + UiText::name_of(kind),
                "gold", "build");
            b->size_flags_horizontal = SIZE_SHRINK_CENTER;
            // The card may outlive the HUD, hence the guarded pointer. The card is closed before
            // the build sheet opens, so the two don't overlap.
            QObject::connect(b, &Button::pressed, b, [self] {
                if (!self) return;
                self->_close_card();
                self->open_build();
            });
            box->add_child(b);
        },
        "accent", "stash");
}

void Hud::_check_flood_tip() {
    Game* g = _game();
    if (_flood_tip_shown || !g || !g->island || !g->defs || !Flood::unlocked(*g->island, *g->defs))
        return;
    // The local flag saves asking the tutorial again on later changes.
    if (Tutorial::flood_tip_seen()) {
        _flood_tip_shown = true;
        return;
    }
    // Returns without setting either flag, so the tip is still due once the screen is free.
    if (_dialog_waits()) return;
    _flood_tip_shown = true;
    Tutorial::mark_flood_tip_seen();
    show_flood_tip();
}

void Hud::show_flood_tip() {
    _queue_dialog(
        UiText::t("tut.name"),
        [](VBoxContainer* box) {
            auto* row = new HBoxContainer("Tip");
            row->add_theme_constant_override("separation", 14);
            row->mouse_filter = MouseFilter::Ignore;
            auto* parrot = new ParrotGlyph();
            row->add_child(parrot);
            Label* l = UiKit::wrap_label(UiText::t("tut.flood"));
            l->size_flags_vertical = SIZE_SHRINK_CENTER;
            row->add_child(l);
            box->add_child(row);
        },
        "primary");
}

// The three pieces of news are independent: one call may give a toast and queue both cards.
void Hud::_show_sync_news() {
    Game* g = _game();
    if (!g) return;
    if (g->take_fallback_notice()) notify(UiText::t("sync.offline"));
    if (g->take_offline_kept()) {
        _queue_dialog(
            UiText::t("sync.kept_title"),
            [](VBoxContainer* box) { centred(box, UiText::t("sync.kept_body"), {}); }, "accent",
            "online");
    }
    const QString aside = g->take_island_kept_aside();
    if (!aside.isEmpty()) {
        // The file's name as plain text: where a player or support finds the island again.
        const QString file = QFileInfo(aside).fileName();
        _queue_dialog(
            UiText::t("sync.aside_title"),
            [file](VBoxContainer* box) {
                centred(box, UiText::t("sync.aside_body"), {});
                centred(box, file, "ChipLabel", UiKit::MUTED);
            },
            "accent", "online");
    }
}

}  // namespace tavu
