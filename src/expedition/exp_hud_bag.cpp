// The bottom-left column: the bag button with its weight ring and slot count, the hands
// button, the talisman row with its attuning rings, and the bag sheet.

#include <algorithm>
#include <cmath>

#include "core/defs.hpp"
#include "engine/style_box.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "ui/kit/item_icon.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// A word wider than the tile would be broken inside itself (long Russian or Turkish names at
// the large text size): the name steps down in size until its longest word fits.
void fit_words(Label* l, double width) {
    // Captured once, before any override exists, so each later refit starts from the full size.
    // Reading the current size inside the callback would start from an already reduced one, and
    // the name could shrink but never grow back.
    const int base = l->get_theme_font_size();
    // The callback can run after the label is gone, so it holds a weak pointer and checks it
    // first.
    QPointer<Label> weak(l);
    kit::refit_on_theme(l, [weak, base, width] {
        if (!weak) return;
        const FontRef font = weak->get_theme_font();
        if (!font) return;
        const QStringList words = weak->text().split(' ', Qt::SkipEmptyParts);
        int size = base;
        // With a base of 18, 70% is 12.6, rounded to 13, so the loop tries 18 down to 13. The hard
        // floor of 10 takes over for small bases.
        const int least = std::max(10, static_cast<int>(std::lround(base * 0.7)));
        // Measures word by word rather than the whole text, because lines can break at spaces and
        // only a single word can be too wide.
        auto widest = [&](int px) {
            double w = 0;
            for (const QString& word : words)
                w = std::max(w, font->string_width(word, px));
            return w;
        };
        // Stops at the floor even if the longest word is still wider than the tile.
        while (size > least && widest(size) > width)
            --size;
        // Compared with the size now in effect, which may be an earlier override, so this also
        // restores a larger size when the text fits again.
        if (size != weak->get_theme_font_size())
            weak->add_theme_font_size_override("font_size", size);
    });
}

// Reads the player's own record from the snapshot, falling back to a shared empty object, so
// callers can look up keys without a null check. When the record is found, the reference points
// into the snapshot and must not be kept beyond the current call.
const Json& mine_of(const ExpClient* c) {
    static const Json EMPTY = Json::object();
    const Json* m = c ? find_key(c->snap, "me") : nullptr;
    return m && m->is_object() ? *m : EMPTY;
}

const Json& bag_of(const Json& mine) {
    static const Json EMPTY = Json::object();
    const Json* b = find_key(mine, "bag");
    return b && b->is_object() ? *b : EMPTY;
}

// A missing key or a non-boolean value, such as the number 1, counts as false.
bool flag(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

// A missing or non-string value gives an empty string, so callers can't tell it from a string that
// is really empty.
QString text_of(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// The load keeps one decimal and the limit none: 12.34 and 20 give "12.3 / 20 kg".
QString kg(double w, double max) {
    return QString::asprintf("%.1f / %.0f kg", w, max);
}

// Selection decides the border, while a press changes only the fill, so a selected tile looks the
// same pressed or not.
StyleBoxRef tile_box(bool selected, bool pressed, int radius) {
    auto b = std::make_shared<StyleBoxFlat>();
    b->bg_color = selected || pressed ? Color::rgb(0xF2FBF9) : Color::white();
    b->set_corner_radius_all(radius);
    if (selected) {
        b->border_color = UiKit::PRIMARY;
        b->set_border_width_all(4);
        // Must follow set_border_width_all, which would overwrite this single side.
        b->border_width[3] = 5;
    } else {
        b->border_color = Color::rgb(0xE8D5B5);
        b->set_border_width_all(2);
        b->border_width[3] = 6;
    }
    b->shadow_color = Color(0.23f, 0.16f, 0.10f, 0.16f);
    b->shadow_size = 6;
    b->shadow_offset = QPointF(0, 3);
    b->set_content_margin_all(8);
    b->anti_aliasing = true;
    return b;
}

}  // namespace

// Selection is baked into the boxes of all the states set here, so a tile whose selection changes
// has to be styled again; _fill_bag does that by rebuilding the tiles.
void ExpHud::tile_styles(Button* button, bool selected, int radius) {
    for (const char* state : {"normal", "hover", "disabled", "focus"})
        button->add_theme_stylebox_override(state, tile_box(selected, false, radius));
    for (const char* state : {"pressed", "hover_pressed"})
        button->add_theme_stylebox_override(state, tile_box(selected, true, radius));
}

// Counts occupied slots, not items: each kind takes as many slots as it needs full or partial
// stacks.
int ExpHud::_bag_slots(const Json& bag) const {
    if (!bag.is_object()) return 0;
    const Defs* defs = kit::defs();
    int64_t used = 0;
    for (const auto& [key, n] : bag.items()) {
        const QString item = QString::fromStdString(key);
        // Keys and talismans are carried in the bag without taking a slot.
        if (ExpHudKit::is_key(item) || !ExpHudKit::layer_of_item(item).isEmpty()) continue;
        const int64_t count = is_number(n) ? to_int(n) : 0;
        if (count <= 0) continue;
        // An item without a definition is treated as unstackable, one slot per piece. The lower
        // bound of 1 keeps a zero stack size from dividing by zero.
        const int64_t stack =
            defs && defs->has_item(key) ? std::max<int64_t>(1, defs->item(key).stack) : 1;
        // Rounds up, so a started stack takes a whole slot: 7 pieces in stacks of 3 give (7 + 2) /
        // 3 = 3.
        used = sat_add(used, (count + stack - 1) / stack);
    }
    // Capped before narrowing, since the sum is 64-bit and the result an int.
    return static_cast<int>(std::min<int64_t>(used, INT32_MAX));
}

// Has to run before the refresh methods, which use the buttons, the ring and the talisman row
// without null checks. It needs _safe to exist already.
void ExpHud::_build_left() {
    auto* column = new VBoxContainer("Left");
    column->add_theme_constant_override("separation", 8);
    column->mouse_filter = MouseFilter::Ignore;
    column->set_anchors_preset(LayoutPreset::BottomLeft);
    // Anchored at the bottom, the column grows upwards when its content gets taller.
    column->grow_vertical = GrowDirection::Begin;
    _safe->add_child(column);
    _left = column;
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 10);
    row->mouse_filter = MouseFilter::Ignore;
    column->add_child(row);
    _bag_btn = UiKit::round_button("bag", UiText::t("exp.bag"), 88, "neutral");
    _bag_btn->set_name("Bag");
    _bag_btn->size_flags_vertical = SIZE_SHRINK_END;
    connect(_bag_btn, &Button::pressed, this, [this] { _open_bag(); });
    row->add_child(_bag_btn);
    _bag_ring = ExpHudRing::attach(_bag_btn, 88, UiKit::PRIMARY, 7);
    _hands_btn = UiKit::round_button("hands", UiText::t("exp.act.drop"), 72, "accent");
    _hands_btn->set_name("Hands");
    _hands_btn->size_flags_vertical = SIZE_SHRINK_END;
    // Stays hidden until _refresh_hands finds something held.
    _hands_btn->hide();
    connect(_hands_btn, &Button::pressed, this, [this] {
        ExpClient* c = _client();
        if (!c) return;
        QString item = text_of(c->me(), "hands");
        // The button also shows for a held value that is not a string; such a value has no item id
        // to read, so the drop names the chest.
        if (item.isEmpty()) item = "treasure_chest";
        c->drop(item, "hands");
    });
    row->add_child(_hands_btn);
    _tal_row = new HBoxContainer("Talismans");
    _tal_row->add_theme_constant_override("separation", 6);
    _tal_row->mouse_filter = MouseFilter::Ignore;
    column->add_child(_tal_row);
}

void ExpHud::_refresh_bag_button() {
    const Json& mine = mine_of(_client());
    const double w = to_real(mine.value("weight", Json(0)));
    const double max = ExpHudKit::cfg("bag", "max_kg", 20.0);
    // The threshold is a share of the limit: with the defaults 20 * 0.7 = 14 kg, and exactly 14
    // still counts as not slow.
    const double slow = max * ExpHudKit::cfg("bag", "slow_threshold", 0.7);
    // An overloaded bag shows a full ring, and a limit of zero gives an empty one instead of a
    // division by zero.
    _bag_ring->set_value(std::clamp(max > 0 ? w / max : 0.0, 0.0, 1.0));
    _bag_ring->set_color(w > slow ? UiKit::ACCENT : UiKit::PRIMARY);
    const int slot_count = static_cast<int>(ExpHudKit::cfg("bag", "slots", 8));
    UiKit::badge(_bag_btn, QString::asprintf("%d/%d", _bag_slots(bag_of(mine)), slot_count));
    _bag_btn->tooltip_text = kg(w, max);
}

void ExpHud::_refresh_hands() {
    ExpClient* c = _client();
    // Since one branch is a temporary, the whole expression is a value whose life this reference
    // extends. The pointer h below therefore stays valid to the end of the method.
    const Json& me = c ? c->me() : Json::object();
    const Json* h = find_key(me, "hands");
    const bool held = h && !h->is_null();
    _hands_btn->set_visible(held && !(c && c->is_marooned()));
    // A value that is not a string is kept as its JSON text, so that a change in it still changes
    // the signature.
    const QString value = held ? (h->is_string() ? QString::fromStdString(h->get<std::string>())
                                                 : QString::fromStdString(dump_json(*h)))
                               : QString();
    // Empty hands get a marker of their own, distinct from a held value that is an empty string.
    const QString sig = held ? value : QString("\x01");
    if (sig != _hands_sig && held) {
        _hands_btn->tooltip_text =
            ExpHudKit::fmt("%s: %s", {UiText::t("exp.hands"), UiText::name_of(value)});
    }
    _hands_sig = sig;
}

// Works in two steps: the buttons are rebuilt only when the signature changes, while the ring
// values are set on every call, so attuning progress doesn't recreate the buttons.
void ExpHud::_refresh_talismans() {
    ExpClient* c = _client();
    QStringList owned;
    const Json* mine = c ? find_key(c->snap, "me") : nullptr;
    if (mine && mine->is_object()) {
        const Json& bag = bag_of(*mine);
        for (const QString& layer : ExpHudKit::LAYERS) {
            const Json* n = find_key(bag, ExpHudKit::LAYER_ITEM.value(layer).toStdString());
            if (n && is_number(*n) && to_int(*n) > 0) owned << layer;
        }
    } else if (const Json* dealt = c ? find_key(c->start, "talismans") : nullptr;
               dealt && dealt->is_array()) {
        // Until the snapshot holds the player's own record, ownership comes from the talismans
        // dealt at the start. Entries for other players, unknown layers and repeats are skipped.
        for (const Json& t : *dealt) {
            const std::optional<int64_t> who = ExpRoom::id_of(t.value("player", Json(nullptr)));
            const QString layer = text_of(t, "layer");
            if (who && *who == _you() && ExpHudKit::LAYERS.contains(layer) &&
                !owned.contains(layer))
                owned << layer;
        }
    }
    const Json& me = c ? c->me() : Json::object();
    const QString worn = text_of(me, "worn");
    const bool locked = c && c->is_marooned();
    // Holds everything the buttons are built from: ownership, the worn layer, the lock and the
    // language. Anything new that affects a button's look or handler belongs here too, or the row
    // would go stale.
    const QString sig =
        owned.join(',') + "|" + worn + "|" + (locked ? "1" : "0") + "|" + Locale::current();
    if (sig != _tal_sig) {
        _tal_sig = sig;
        // Deletion is deferred, so the old buttons may still be among the children for a while;
        // talisman_buttons filters them out.
        for (Node* n : _tal_row->children())
            n->queue_free();
        _tal_rings.clear();
        // Every layer gets a button in a fixed order. One not owned is disabled and faded, while
        // being marooned disables them without fading.
        for (const QString& layer : ExpHudKit::LAYERS) {
            const bool has = owned.contains(layer);
            RoundButton* b = UiKit::round_button("talisman_" + layer, ExpHudKit::layer_name(layer),
                                                 TAL_PX, layer == worn ? "gold" : "neutral");
            b->set_name("Talisman_" + layer);
            b->set_disabled(!has || locked);
            if (!has) b->set_alpha(0.45);
            b->tooltip_text = UiText::name_of(ExpHudKit::LAYER_ITEM.value(layer));
            // Safe to capture by value, because a change of the worn layer changes the signature
            // and rebuilds the button with its handler.
            const bool is_worn = layer == worn;
            connect(b, &Button::pressed, this, [this, layer, is_worn] {
                ExpClient* x = _client();
                if (!x) return;
                if (is_worn) {
                    // Pressing the worn talisman takes it off.
                    x->wear(std::nullopt);
                } else {
                    x->wear(layer);
                }
            });
            _tal_row->add_child(b);
            ExpHudRing* ring =
                ExpHudRing::attach(b, TAL_PX, ExpHudKit::LAYER_COLOR.value(layer), 6);
            ring->set_value(-1);
            _tal_rings.insert(layer, ring);
        }
    }
    // Configured in seconds, but compared with a remaining time in milliseconds.
    const double attune = ExpHudKit::cfg("talisman", "attune_seconds", 5) * 1000.0;
    const double left = mine && mine->is_object() ? to_real(mine->value("attune_ms", Json(0))) : 0;
    const bool attuned = flag(me, "attuned");
    for (auto it = _tal_rings.begin(); it != _tal_rings.end(); ++it) {
        if (!it.value()) continue;
        if (it.key() != worn || worn.isEmpty()) {
            // A layer that isn't worn gets -1, distinct from the 0 of a worn one that has just
            // begun attuning.
            it.value()->set_value(-1);
        } else {
            // The ring fills as the remaining time runs down: with 5000 ms in total and 2000 left
            // it shows 1 - 0.4 = 0.6. The attuned flag wins over the timer.
            it.value()->set_value(
                attuned ? 1.0 : 1.0 - std::clamp(left / std::max(1.0, attune), 0.0, 1.0));
        }
    }
}

std::vector<RoundButton*> ExpHud::talisman_buttons() const {
    std::vector<RoundButton*> out;
    for (Node* n : _tal_row->children()) {
        auto* b = qobject_cast<RoundButton*>(n);
        if (b && !b->is_queued_for_deletion()) out.push_back(b);
    }
    return out;
}

// Gives null for a layer that has no ring.
ExpHudRing* ExpHud::talisman_ring(const QString& layer) const {
    return _tal_rings.value(layer).data();
}

// ---------------------------------------------------------------------------------------
// The bag sheet

void ExpHud::_open_bag() {
    // Clearing the signature matters: with an unchanged bag, _fill_bag would otherwise return
    // early and leave the new body blank.
    _bag_sel.clear();
    _bag_sig.clear();
    auto* body = new VBoxContainer("BagBody");
    body->add_theme_constant_override("separation", 14);
    _open_sheet("bag", body, UiText::t("exp.bag"), "primary");
    // The body is adopted only if the bag sheet really is the one open now.
    if (sheet_kind() != "bag") return;
    _bag_body = body;
    _fill_bag();
}

// Rebuilds the sheet's content from the current snapshot. It can be called repeatedly, as it does
// nothing without an open body or a client, or when the signature is unchanged.
void ExpHud::_fill_bag() {
    VBoxContainer* body = _bag_body.data();
    ExpClient* c = _client();
    if (!body || !c) return;
    const Json& mine = mine_of(c);
    const Json& bag = bag_of(mine);
    // Drops a selection whose item has run out, before the signature is taken, so no give or drop
    // buttons are built for it.
    if (!_bag_sel.isEmpty()) {
        const Json* n = find_key(bag, _bag_sel.toStdString());
        if (!n || !is_number(*n) || to_int(*n) <= 0) _bag_sel.clear();
    }
    // The party mates standing next to the player.
    std::vector<std::pair<int64_t, QString>> mates;
    const Json& me = c->me();
    if (!me.empty()) {
        const Cell here = ExpRoom::cell_of(me.value("cell", Json(nullptr)));
        if (const Json* players = find_key(c->snap, "players"); players && players->is_array()) {
            for (const Json& p : *players) {
                const std::optional<int64_t> id = ExpRoom::id_of(p.value("id", Json(nullptr)));
                // The player, and mates who have boarded or are marooned, can't be offered an
                // item.
                if (!id || *id == c->you() || flag(p, "boarded") || flag(p, "marooned")) continue;
                if (!ExpHudKit::in_reach(ExpRoom::cell_of(p.value("cell", Json(nullptr))), here))
                    continue;
                mates.emplace_back(*id, QString::fromStdString(c->player_name(*id)));
            }
        }
    }
    const double w = to_real(mine.value("weight", Json(0)));
    QString sig = QString::fromStdString(dump_json(bag)) + "|" + _bag_sel + "|" +
                  QString::number(w) + "|" + Locale::current();
    // Only the ids go in: a mate coming into or out of reach rebuilds the sheet, one moving about
    // within reach does not.
    for (const auto& [id, name] : mates)
        sig += "|" + QString::number(id);
    if (sig == _bag_sig) return;
    _bag_sig = sig;
    // Removing shifts the list: walk a copy.
    for (Node* n : std::vector<Node*>(body->children())) {
        // Detached at once so the new content doesn't share the body with the old, but freed
        // later: this can run inside the pressed signal of a tile that is itself being removed.
        body->remove_child(n);
        n->queue_free();
    }

    const double max = ExpHudKit::cfg("bag", "max_kg", 20.0);
    const bool heavy = w > max * ExpHudKit::cfg("bag", "slow_threshold", 0.7);
    const int slot_count = static_cast<int>(ExpHudKit::cfg("bag", "slots", 8));
    auto* head = new HBoxContainer("Head");
    head->add_theme_constant_override("separation", 12);
    PanelContainer* chip =
        UiKit::chip("bag", QString::asprintf("%d / %d", _bag_slots(bag), slot_count));
    chip->set_name("Slots");
    head->add_child(chip);
    // The maximum is kept at 1 or more, so a limit of zero still gives the bar a usable range.
    ProgressBar* bar = UiKit::bar("StorageBar", w, std::max(1.0, max), 22);
    bar->set_name("Weight");
    bar->size_flags_vertical = SIZE_SHRINK_CENTER;
    if (heavy) bar->set_self_modulate(Color::rgb(0xffb08a));
    head->add_child(bar);
    Label* weight = ExpHudKit::label(kg(w, max), 20, heavy ? UiKit::ACCENT_DARK : UiKit::INK);
    weight->set_name("Kg");
    weight->size_flags_vertical = SIZE_SHRINK_CENTER;
    head->add_child(weight);
    body->add_child(head);

    if (bag.empty()) {
        Label* empty = UiKit::wrap_label(UiText::t("exp.bag_empty"), "MutedLabel");
        empty->set_name("Empty");
        empty->set_horizontal_alignment(HAlign::Center);
        body->add_child(empty);
        return;
    }
    auto* grid = new FlowContainer("Tiles");
    grid->add_theme_constant_override("h_separation", 12);
    grid->add_theme_constant_override("v_separation", 12);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    QStringList ids;
    for (const auto& [key, n] : bag.items())
        if (is_number(n) && to_int(n) > 0) ids << QString::fromStdString(key);
    // Sorting by id keeps the tiles in a stable order from one rebuild to the next.
    ids.sort();
    for (const QString& id : ids) {
        const int64_t count = to_int(bag.value(id.toStdString(), Json(0)));
        auto* tile = new Button({}, "Tile_" + id);
        tile->focus_mode = FocusMode::None;
        tile->set_custom_minimum_size(QSizeF(136, 150));
        tile_styles(tile, id == _bag_sel);
        auto* column = new VBoxContainer("Column");
        column->set_anchors_preset(LayoutPreset::FullRect);
        column->set_offsets(8, 8, -8, -8);
        // The column covers the whole tile, so it must let presses through to the button beneath.
        column->mouse_filter = MouseFilter::Ignore;
        column->alignment = BoxContainer::Alignment::Center;
        ItemIcon* pic = ItemIcon::make(id, 80);
        pic->size_flags_horizontal = SIZE_SHRINK_CENTER;
        pic->mouse_filter = MouseFilter::Ignore;
        column->add_child(pic);
        Label* name = ExpHudKit::wrap(UiText::name_of(id), 18, UiKit::INK);
        name->set_name("Name");
        name->set_horizontal_alignment(HAlign::Center);
        name->set_max_lines_visible(2);
        // The tile is 136 wide and the column is inset by 8 on each side, leaving 120 for a word.
        // Changing either number means changing this one.
        fit_words(name, 136 - 16);
        column->add_child(name);
        tile->add_child(column);
        if (count > 1)
            UiKit::badge(tile, QString::asprintf("x%lld", static_cast<long long>(count)));
        UiKit::press_fx(tile);
        connect(tile, &Button::pressed, this, [this, id] {
            // Pressing the selected tile again clears the selection. The selection is part of the
            // signature, so the refill that follows does rebuild.
            _bag_sel = _bag_sel == id ? QString() : id;
            _fill_bag();
        });
        grid->add_child(tile);
    }
    body->add_child(grid);

    if (!_bag_sel.isEmpty()) {
        auto* row = new HBoxContainer("Selection");
        row->add_theme_constant_override("separation", 10);
        ItemIcon* pic = ItemIcon::make(_bag_sel, 48);
        pic->size_flags_vertical = SIZE_SHRINK_CENTER;
        row->add_child(pic);
        Label* name = ExpHudKit::label(UiText::name_of(_bag_sel), 20, UiKit::INK);
        name->set_name("Selected");
        name->set_ellipsis(true);
        name->set_h_size_flags(SIZE_EXPAND_FILL);
        name->size_flags_vertical = SIZE_SHRINK_CENTER;
        row->add_child(name);
        // The handlers below capture this copy, so they act on the item the row was built for and
        // not on whatever _bag_sel holds later.
        const QString item = _bag_sel;
        for (const auto& [id, mate] : mates) {
            Button* give = UiKit::chunky_button(
                ExpHudKit::fmt("%s: %s", {UiText::t("exp.act.give"), mate}), "primary", "share");
            give->set_name("Give_" + QString::number(id));
            // The id is copied into a named capture because a structured binding can't be captured
            // directly before C++20. Each press gives one piece.
            connect(give, &Button::pressed, this, [this, to = id, item] {
                if (ExpClient* x = _client()) x->give(to, item, 1);
            });
            row->add_child(give);
        }
        Button* drop = UiKit::chunky_button(UiText::t("exp.act.drop"), "danger");
        drop->set_name("Drop");
        connect(drop, &Button::pressed, this, [this, item] {
            if (ExpClient* x = _client()) x->drop(item, "bag");
        });
        row->add_child(drop);
        body->add_child(row);
    } else if (!mates.empty()) {
        // With nothing selected there is nothing to give yet, so the mates in reach are only
        // listed by name.
        QStringList names;
        for (const auto& [id, mate] : mates)
            names << mate;
        Label* near =
            UiKit::wrap_label(UiText::t("exp.near") + ": " + names.join(", "), "MutedLabel");
        near->set_name("Near");
        body->add_child(near);
    }
}

}  // namespace tavu
