/*
 * Turns the live state of one building into a sheet, and the player's presses into actions on that
 * building. The title, signature and content look the building up again by `uid`, so no pointer
 * into the island is kept between builds. `_signature` sums up completion, damage, level, queue
 * and inputs, and `_build` picks one of three views: construction, repair, or the queue strip with
 * the recipe cards. The collect and make buttons send their action through `_act` and change no
 * state here themselves. The running tile's countdown is left out of the signature and moves
 * through a callback in `_dyn`.
 */
#include "ui/production_panel.hpp"

#include <algorithm>

#include "core/build.hpp"
#include "core/defs.hpp"
#include "core/production.hpp"
#include "core/sim.hpp"
#include "services/game.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// Null when there is no island or it has no building with this id. The result points into the
// island's state, so callers use it at once and look it up again later.
const Building* shown(int64_t uid) {
    const IslandState* s = kit::island();
    return s ? s->building(uid) : nullptr;
}

// Missing definitions, an unknown building type and a negative count come out as 0 slots. The
// strip then has no tiles, and the make buttons are disabled because even an empty queue counts as
// full.
int64_t slots_of(const Building& b) {
    const Defs* d = kit::defs();
    const BuildingRow* row = d ? d->building(b.def) : nullptr;
    return row ? std::max<int64_t>(0, row->queue_slots) : 0;
}

std::vector<const RecipeRow*> recipes_of(const Building& b) {
    const Defs* d = kit::defs();
    if (!d) return {};
    std::vector<const RecipeRow*> out = d->recipes_for(b.def);
    // Sorting is stable so that recipes with the same unlock level keep the order of the
    // definitions: levels 3, 1, 3 become 1, 3, 3 with the two threes in their old order. The
    // signature and the cards both use this order.
    std::stable_sort(out.begin(), out.end(), [](const RecipeRow* x, const RecipeRow* y) {
        return x->unlock_level < y->unlock_level;
    });
    return out;
}

// The first output of a recipe; none for a recipe the client doesn't know or one without
// outputs, which then shows the placeholder picture.
std::pair<QString, int64_t> first_output(const RecipeRow* recipe) {
    if (!recipe || recipe->outputs.empty()) return {QString(), 0};
    const auto& [id, n] = *recipe->outputs.begin();
    return {QString::fromStdString(id), n};
}

const RecipeRow* recipe_named(const std::string& id) {
    const Defs* d = kit::defs();
    return d ? d->recipe(id) : nullptr;
}

Control* tile_icon(const QString& id, int size) {
    ItemIcon* pic = ItemIcon::make(id, size);
    pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
    return pic;
}

}  // namespace

ProductionPanel::ProductionPanel() {
    set_name("ProductionPanel");
    sheet_tone = "gold";
    sheet_frac = 0.74;
}

// The building is set before opening, because the title, the signature and the content all read
// `uid`.
void ProductionPanel::show_building(int64_t u) {
    uid = u;
    open();
}

QString ProductionPanel::_title() {
    const Building* b = shown(uid);
    return b ? UiText::name_of(QString::fromStdString(b->def)) : QString();
}

// Queue entries carry their state: a finished "bread" followed by an unfinished one adds
// "bread+|bread-". The clock itself stays out, so passing time alters the text when construction
// ends or an entry finishes, not with each second.
QString ProductionPanel::_signature() {
    const Building* b = shown(uid);
    if (!b) return GONE;
    // A building was found, so the island exists and its level can be read below without another
    // check.
    const int64_t now = home::now();
    QStringList parts{QString::number(uid), Build::is_complete(*b, now) ? "1" : "0",
                      b->damaged_at > 0 ? "1" : "0", QString::number(kit::island()->level)};
    for (const QueueEntry& e : b->queue)
        parts << QString::fromStdString(e.recipe) +
                     (Production::is_finished(*b, e, now) ? "+" : "-");
    for (const RecipeRow* r : recipes_of(*b))
        parts << home::counts(UiKit::counts_sig(r->inputs));
    return parts.join('|');
}

// Builds the action from the kind and the building's id, with the recipe added when one is given.
// Collecting on building 7 sends {"t":"collect","uid":7}, while making something also carries
// "recipe". Without a game the press does nothing.
void ProductionPanel::_act(const char* kind, const QString& recipe) {
    Game* g = kit::game();
    if (!g) return;
    Json action{{"t", kind}, {"uid", uid}};
    if (!recipe.isEmpty()) action["recipe"] = recipe.toStdString();
    g->act_at(g->building_cell(uid), action);
}

void ProductionPanel::_build(VBoxContainer* box) {
    // The offset has to be read before the reference is cleared. The early returns below leave
    // `_recipes` empty, so `recipe_scroll` is null in those views and the next full build starts
    // from offset 0.
    const double scrolled = _recipes ? _recipes->h_scroll() : 0.0;
    _recipes.clear();
    const Building* b = shown(uid);
    if (!b) return;
    const int64_t now = home::now();
    // Construction is tested before damage, and either one ends the build early, so neither view
    // has a queue, a collect button or recipe cards.
    if (!Build::is_complete(*b, now)) {
        box->add_child(empty_state("clock", UiText::t("build.under_construction") + " · " +
                                                UiText::fmt_time(Build::build_eta(*b, now))));
        return;
    }
    if (b->damaged_at > 0) {
        UiKit::add_repair(box, uid);
        return;
    }
    _queue_strip(box, *b);

    auto* scroll = new ScrollContainer("Recipes");
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Auto;
    scroll->vertical_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    scroll->scroll_deadzone = 14;
    scroll->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->set_v_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 14);
    row->set_v_size_flags(SIZE_EXPAND_FILL);
    scroll->add_child(row);
    for (const RecipeRow* r : recipes_of(*b))
        row->add_child(_recipe_card(*r, *b));
    box->add_child(scroll);
    _recipes = scroll;
    // The scroll container is new in each full build. Without this, queuing a recipe far to the
    // right would rebuild the sheet and throw the player back to the first card.
    home::restore_h_scroll(scroll, scrolled);
}

void ProductionPanel::_queue_strip(VBoxContainer* box, const Building& b) {
    const int64_t n_slots = slots_of(b);
    auto* well = new PanelContainer("Queue");
    well->set_theme_type_variation("WellPanel");
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 10);
    well->add_child(row);
    Label* count = UiKit::label(
        home::trf("prod.queue", {QString::number(b.queue.size()), QString::number(n_slots)}),
        "SmallLabel");
    count->set_name("Count");
    count->set_vertical_alignment(VAlign::Center);
    row->add_child(count);
    // Tiles follow the number of slots, not the length of the queue: 3 slots and 1 entry give one
    // filled tile and two empty ones.
    for (int i = 0; i < n_slots; ++i)
        row->add_child(_slot_tile(b, i));
    row->add_child(UiKit::spacer());

    // One press collects for the building as a whole: the action names no slot or recipe. With
    // nothing finished the button shows 0 and is disabled.
    const int64_t done = Production::finished_count(b, home::now());
    Button* collect = UiKit::chunky_button(home::trf("prod.collect", {QString::number(done)}),
                                           "success", "hands");
    collect->set_name("Collect");
    collect->size_flags_vertical = SIZE_SHRINK_CENTER;
    collect->set_disabled(done == 0);
    connect(collect, &Button::pressed, this, [this] { _act("collect"); });
    row->add_child(collect);
    box->add_child(well);
}

Control* ProductionPanel::_slot_tile(const Building& b, int index) {
    auto* tile = new PanelContainer(QString("Slot%1").arg(index));
    tile->set_custom_minimum_size(QSizeF(SLOT, SLOT));
    tile->mouse_filter = MouseFilter::Ignore;
    auto* col = new VBoxContainer("Column");
    col->alignment = BoxContainer::Alignment::Center;
    col->add_theme_constant_override("separation", 2);
    tile->add_child(col);
    const int64_t now = home::now();
    // This test comes before the queue is indexed below, so a slot past its end becomes an empty
    // tile instead of an invalid read.
    if (index >= static_cast<int>(b.queue.size())) {
        tile->set_theme_type_variation("CardLockedPanel");
        Label* l = UiKit::label(UiText::t("prod.empty"), "SmallLabel");
        l->set_horizontal_alignment(HAlign::Center);
        col->add_child(l);
        tile->setProperty("slot_state", "empty");
        return tile;
    }
    tile->set_theme_type_variation("CardPanel");
    const QueueEntry& e = b.queue[static_cast<size_t>(index)];
    const RecipeRow* recipe = recipe_named(e.recipe);
    const QString output = first_output(recipe).first;
    // The first unfinished entry is the running one and later unfinished entries wait. With 4
    // slots and a queue of finished, unfinished, unfinished, the tiles read finished, running,
    // waiting, empty.
    bool running_before = false;
    for (int i = 0; i < index; ++i) {
        if (!Production::is_finished(b, b.queue[static_cast<size_t>(i)], now))
            running_before = true;
    }
    if (Production::is_finished(b, e, now)) {
        tile->setProperty("slot_state", "finished");
        col->add_child(tile_icon(output, 50));
        col->add_child(UiKit::icon("check", 30));
    } else if (!running_before) {
        tile->setProperty("slot_state", "running");
        col->add_child(tile_icon(output, 50));
        Label* left = UiKit::label({}, "SmallLabel");
        left->set_name("Left");
        left->set_horizontal_alignment(HAlign::Center);
        col->add_child(left);
        // At least 1, so an unknown recipe or one that takes 0 seconds still gives the bar a
        // range.
        const double total = double(std::max<int64_t>(recipe ? recipe->seconds : 0, 1));
        ProgressBar* bar = UiKit::bar("GrowBar", 0, total, 8);
        col->add_child(bar);
        // The callback keeps the building's id and the slot index, not `b` or `e`, because the
        // queue can change after this build and those references with it. It finds the entry
        // afresh on each run.
        const int64_t u = uid;
        _dyn.push_back([left, bar, u, index] {
            const Building* now_b = shown(u);
            // The building may be gone or the queue shorter by now. The tile then keeps its last
            // text and value until it is replaced.
            if (!now_b || index >= static_cast<int>(now_b->queue.size())) return;
            const QueueEntry& entry = now_b->queue[static_cast<size_t>(index)];
            const RecipeRow* r = recipe_named(entry.recipe);
            const int64_t seconds = r ? r->seconds : 0;
            // For a 60 second recipe that ends 45 seconds from now, the label shows 45 seconds and
            // the bar stands at 15 of 60. Once the end has passed, the time left stays at 0 and
            // the bar stays full.
            const int64_t left_s = std::max<int64_t>(0, entry.end - home::now());
            left->set_text(UiText::fmt_clock(left_s));
            bar->set_max(std::max<double>(double(seconds), 1.0));
            bar->set_value(std::clamp<double>(double(seconds - left_s), 0.0, bar->max_value));
        });
    } else {
        tile->setProperty("slot_state", "waiting");
        col->add_child(tile_icon(output, 50));
        Label* l = UiKit::label(UiText::t("prod.waiting"), "SmallLabel");
        l->set_horizontal_alignment(HAlign::Center);
        col->add_child(l);
    }
    return tile;
}

Control* ProductionPanel::_recipe_card(const RecipeRow& recipe, const Building& b) {
    // `_build` has just found the building in this island, so the pointer isn't checked again. A
    // new caller has to keep to that.
    const IslandState* s = kit::island();
    const bool reached = s->level >= recipe.unlock_level;
    const QString rid = QString::fromStdString(recipe.id);
    auto* card = new PanelContainer("Recipe_" + rid);
    card->set_theme_type_variation(reached ? "CardPanel" : "CardLockedPanel");
    card->set_custom_minimum_size(QSizeF(250, 0));
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 6);
    card->add_child(col);

    const auto [output, n] = first_output(&recipe);
    auto* well = new PanelContainer("Well");
    well->set_theme_type_variation("WellPanel");
    well->mouse_filter = MouseFilter::Ignore;
    Control* pic = tile_icon(output, 60);
    pic->set_name("Picture");
    if (!reached) pic->set_modulate(Color(0.6f, 0.6f, 0.6f, 0.7f));
    well->add_child(pic);
    col->add_child(well);

    // The card is named after what it makes, with the amount, such as "Bread ×2". A recipe without
    // outputs falls back to the name of the recipe's own id.
    const QString name = output.isEmpty() ? UiText::name_of(rid)
                                          : UiText::name_of(output) + " ×" + QString::number(n);
    Label* title = UiKit::label(name, "CardTitleLabel");
    title->set_name("Name");
    title->set_ellipsis(true);
    title->set_custom_minimum_size(QSizeF(210, 0));
    title->tooltip_text = name;
    col->add_child(title);

    PanelContainer* time = UiKit::chip("clock", UiText::fmt_time(recipe.seconds), "light", 22);
    time->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    col->add_child(time);
    col->add_child(UiKit::cost_row(recipe.inputs, reached, 26));
    col->add_child(UiKit::vspacer());

    Button* button = nullptr;
    // A locked recipe shows the level it needs in place of the make text, and its button gets no
    // press handler at all.
    if (!reached) {
        button = UiKit::chunky_button(
            home::trf("build.level", {QString::number(recipe.unlock_level)}), "neutral", "lock");
        button->set_disabled(true);
    } else {
        button = UiKit::chunky_button(UiText::t("prod.make"), "primary");
        // Finished entries that haven't been collected still take up a slot: with 3 slots, one
        // finished and two unfinished entries make the queue full. The queue, level and input
        // counts are in the signature, so a change to them shows up there too.
        const bool full = static_cast<int64_t>(b.queue.size()) >= slots_of(b);
        button->set_disabled(full || !Sim::has_all(*s, recipe.inputs));
        // The handler holds its own copy of the id, so it doesn't depend on the recipe reference
        // after this method returns.
        connect(button, &Button::pressed, this, [this, rid] { _act("enqueue", rid); });
    }
    button->set_name("Make");
    col->add_child(button);
    return card;
}

}  // namespace tavu
