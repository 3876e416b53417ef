// What players say to each other: the quick-chat, emote and flare sheets, the help sheet on
// the riddle's layers, and the log lines of the messages the server relays back.

#include <algorithm>

#include "engine/style_box.hpp"
#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_log.hpp"
#include "services/exp_client.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// A missing key and a value that is no string both give an empty string, so callers have one case
// to check.
QString text_of(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// Only a JSON true counts; a number such as 1 or the string "true" reads as false.
bool flag(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    return v && v->is_boolean() && v->get<bool>();
}

// A place a line may point the map at; none for anything that is no cell on the map.
Cell place_of(const Json& j, std::string_view key) {
    const Json* v = find_key(j, key);
    // A missing key starts as (-1, -1) and so ends as NO_CELL, like a cell with just one negative
    // coordinate.
    const Cell c = v ? ExpRoom::cell_of(*v) : Cell{-1, -1};
    return c.x < 0 || c.y < 0 ? ExpHud::NO_CELL : c;
}

StyleBoxRef disc(const Color& fill) {
    auto b = std::make_shared<StyleBoxFlat>();
    b->bg_color = fill;
    // 48 is half the 96 pixel side of the flare buttons, which makes the square a full circle.
    b->set_corner_radius_all(48);
    b->border_color = Color::white();
    b->set_border_width_all(5);
    b->shadow_color = Color(0.23f, 0.16f, 0.10f, 0.25f);
    b->shadow_size = 6;
    b->shadow_offset = QPointF(0, 3);
    b->corner_detail = 16;
    b->anti_aliasing = true;
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Quick chat

void ExpHud::_open_chat() {
    auto* body = new VBoxContainer("ChatBody");
    body->add_theme_constant_override("separation", 14);
    QList<QStringList> tabs;
    for (const QString& g : ExpHudKit::GROUP_ORDER)
        tabs << QStringList{g, UiText::t("exp.chat.g." + g)};
    auto* grid = new FlowContainer("Phrases");
    grid->add_theme_constant_override("h_separation", 10);
    grid->add_theme_constant_override("v_separation", 10);
    grid->set_h_size_flags(SIZE_EXPAND_FILL);
    // The tab callback holds the grid weakly: if the grid is gone, a late call still records the
    // group but fills nothing.
    QPointer<FlowContainer> held(grid);
    PanelContainer* seg = UiKit::segmented(tabs, _chat_group, [this, held](const QString& g) {
        // The chosen group is kept in the HUD, not in the sheet, so the next opening starts on the
        // same tab.
        _chat_group = g;
        if (held) _fill_chat(held.data());
    });
    seg->set_name("Groups");
    body->add_child(seg);
    body->add_child(grid);
    // _fill_chat reads _chat_group, the same value the tabs were given, so the first phrases match
    // the selected tab.
    _fill_chat(grid);
    _open_sheet("chat", body, UiText::t("exp.chat.title"), "primary", 0.62);
}

void ExpHud::_fill_chat(Container* grid) {
    // Removing shifts the list: walk a copy.
    for (Node* n : std::vector<Node*>(grid->children())) {
        // Old buttons are detached before they are queued for deletion, so the new ones go into an
        // emptied grid.
        grid->remove_child(n);
        n->queue_free();
    }
    for (const QString& key : ExpHudKit::PHRASE_GROUPS.value(_chat_group)) {
        Button* b = UiKit::chunky_button(UiText::t(key), "neutral");
        b->set_name("Phrase_" + key);
        b->set_custom_minimum_size(QSizeF(176, 72));
        b->add_theme_font_size_override("font_size", UiKit::text_px(22));
        // The phrase key is sent, not its text; _on_message translates it on arrival. The lambda
        // copies the key because it outlives the loop, and the sheet closes even when there is no
        // client.
        connect(b, &Button::pressed, this, [this, key] {
            if (ExpClient* c = _client()) c->chat(key);
            _close_sheet();
        });
        grid->add_child(b);
    }
}

// ---------------------------------------------------------------------------------------
// Emotes

void ExpHud::_open_emote() {
    auto* grid = new FlowContainer("Emotes");
    grid->add_theme_constant_override("h_separation", 12);
    grid->add_theme_constant_override("v_separation", 12);
    for (const QString& id : ExpHudKit::EMOTES) {
        auto* tile = new Button({}, "Emote_" + id);
        tile->focus_mode = FocusMode::None;
        tile->set_custom_minimum_size(QSizeF(160, 124));
        tile_styles(tile, false);
        UiKit::press_fx(tile);
        auto* column = new VBoxContainer("Column");
        column->set_anchors_preset(LayoutPreset::FullRect);
        // The column covers the whole tile, so it has to ignore the mouse for presses to reach the
        // button under it.
        column->mouse_filter = MouseFilter::Ignore;
        column->alignment = BoxContainer::Alignment::Center;
        // An emote without a glyph of its own shows "!".
        Label* face = ExpHudKit::label(EMOTE_GLYPH.value(id, "!"), 36, UiKit::ACCENT_DARK);
        face->set_horizontal_alignment(HAlign::Center);
        column->add_child(face);
        Label* name = ExpHudKit::label(UiText::t("exp.emote." + id), 20, UiKit::INK);
        name->set_horizontal_alignment(HAlign::Center);
        column->add_child(name);
        tile->add_child(column);
        // Nothing is logged here: the emote's line appears when the server relays the message back
        // to _on_message.
        connect(tile, &Button::pressed, this, [this, id] {
            if (ExpClient* c = _client()) c->emote(id);
            _close_sheet();
        });
        grid->add_child(tile);
    }
    _open_sheet("emote", grid, UiText::t("exp.btn.emote"), "gold", 0.5);
}

// ---------------------------------------------------------------------------------------
// Flares

void ExpHud::_open_flare(Cell cell) {
    ExpClient* c = _client();
    const Json* mine = c ? find_key(c->snap, "me") : nullptr;
    // A missing client, a snapshot without "me" and an absent count all come out as 0, so each
    // ends in the toast and no sheet opens.
    const int64_t flares = mine ? to_int(mine->value("flares_left", Json(0))) : 0;
    if (flares <= 0) {
        toast(UiText::t("err.exp.no_uses"));
        return;
    }
    // Kept until a colour is pressed, when _fire_flare reads it. A negative x stands for the
    // player's own cell.
    _flare_cell = cell;
    auto* body = new VBoxContainer("FlareBody");
    body->add_theme_constant_override("separation", 16);
    body->add_child(UiKit::wrap_label(UiText::t("exp.flare.info"), "MutedLabel"));
    auto* row = new FlowContainer("Colours");
    row->add_theme_constant_override("h_separation", 14);
    row->add_theme_constant_override("v_separation", 14);
    for (const auto& [id, colour] : ExpHudKit::FLARE_COLORS) {
        auto* b = new Button({}, "Flare_" + id);
        b->focus_mode = FocusMode::None;
        b->set_custom_minimum_size(QSizeF(96, 96));
        // Each state gets a style box of its own; the hover look equals the normal one, and only
        // the pressed states are darker.
        for (const char* state : {"normal", "hover", "disabled", "focus"})
            b->add_theme_stylebox_override(state, disc(colour));
        for (const char* state : {"pressed", "hover_pressed"})
            b->add_theme_stylebox_override(state, disc(Pal::darkened(colour, 0.12)));
        b->set_icon(UiKit::icon_texture("flare"));
        b->add_theme_constant_override("icon_max_width", 52);
        b->tooltip_text = id;
        UiKit::press_fx(b);
        // The init capture gives the lambda its own copy of the id, which is a structured binding
        // of the loop.
        connect(b, &Button::pressed, this, [this, id = id] { _fire_flare(id); });
        row->add_child(b);
    }
    body->add_child(row);
    // The title carries the flares left as they were at opening, for example "  (2)" after the
    // text; it is not updated while the sheet is open.
    _open_sheet("flare", body, UiText::t("exp.flare.title") + QString("  (%1)").arg(flares),
                "accent", 0.45);
}

void ExpHud::_fire_flare(const QString& color) {
    ExpClient* c = _client();
    if (c) {
        Cell target = _flare_cell;
        // The player's cell is looked up at the press and not at the opening, so a player who
        // moved meanwhile fires from the newer cell. With an empty "me" the target is (0, 0).
        if (target.x < 0) {
            const Json& me = c->me();
            target = me.empty() ? Cell{0, 0} : ExpRoom::cell_of(me.value("cell", Json(nullptr)));
        }
        c->flare(target, color);
    }
    _close_sheet();
}

// ---------------------------------------------------------------------------------------
// Help

void ExpHud::_show_help() {
    ExpClient* c = _client();
    auto* body = new VBoxContainer("HelpBody");
    body->add_theme_constant_override("separation", 14);
    body->add_child(ExpHudKit::wrap(UiText::t("exp.help.intro"), 20, UiKit::INK));
    QStringList layers;
    // Layers are gathered in order of first appearance and without repeats: lines on layers a, b,
    // a give two cards, a then b. Without a client or a riddle array there are no cards, only the
    // intro and the closing line.
    if (const Json* lines = c ? find_key(c->start, "riddle") : nullptr;
        lines && lines->is_array()) {
        for (const Json& line : *lines) {
            const QString layer = text_of(line, "layer");
            if (!layer.isEmpty() && !layers.contains(layer)) layers << layer;
        }
    }
    for (const QString& layer : layers) {
        PanelContainer* card = UiKit::card();
        card->set_name("Layer_" + layer);
        auto* row = new HBoxContainer("Row");
        row->add_theme_constant_override("separation", 12);
        row->add_child(UiKit::icon("talisman_" + layer, 56));
        auto* column = new VBoxContainer("Column");
        column->set_h_size_flags(SIZE_EXPAND_FILL);
        const Color colour = Pal::darkened(ExpHudKit::layer_color(layer, UiKit::INK), 0.3);
        // A layer with no entry in LAYER_ITEM passes its own id to name_of.
        Label* head =
            ExpHudKit::label(ExpHudKit::layer_name(layer) + "  ·  " +
                                 UiText::name_of(ExpHudKit::LAYER_ITEM.value(layer, layer)),
                             22, colour);
        head->set_name("Heading");
        column->add_child(head);
        column->add_child(ExpHudKit::wrap(UiText::t("exp.help.need." + layer), 18, UiKit::INK));
        row->add_child(column);
        card->add_child(row);
        body->add_child(card);
    }
    const Json* players = c ? find_key(c->start, "players") : nullptr;
    // A missing or malformed player list counts as solo; the team text needs at least two players.
    const bool solo = !players || !players->is_array() || players->size() <= 1;
    Label* end =
        UiKit::wrap_label(UiText::t(solo ? "exp.help.solo" : "exp.help.team"), "MutedLabel");
    end->set_name("Closing");
    body->add_child(end);
    _open_sheet("help", body, UiText::t("exp.help.title"), "primary");
}

// ---------------------------------------------------------------------------------------
// Messages relayed by the server, the player's own included

void ExpHud::_on_message(const Json& msg) {
    if (!msg.is_object()) return;
    const QString kind = text_of(msg, "kind");
    const QString from = _name(msg.value("from", Json(nullptr)));
    // The parrot mark belongs to chat and pings only; the flag is ignored on the other kinds.
    const bool parrot = flag(msg, "via_parrot") && (kind == "chat" || kind == "ping");
    const bool mark_as_text = parrot && ExpHudLog::has_emoji_font();
    const QString mark = mark_as_text ? QStringLiteral("\U0001F99C ") : QString();
    // A parrot message gets its mark in exactly one way: as an emoji in the text when a font has
    // it, otherwise through this flag to _log_line. With both, the line would carry two marks.
    const bool drawn_mark = parrot && !mark_as_text;
    if (kind == "chat") {
        // Only the fixed phrases: anything else a peer sent would be free text.
        const QString phrase = text_of(msg, "phrase");
        if (!ExpHudKit::is_phrase(phrase)) return;
        QString line = ExpHudKit::fmt("%s%s: %s", {mark, from, UiText::t(phrase)});
        // A garbled phrase keeps its full text and only gains the suffix, as in "Name: phrase
        // (?)".
        if (flag(msg, "garbled")) line += " (?)";
        _log_line(line, Color::rgb(0xfff8ea), NO_CELL, "chat", drawn_mark);
    } else if (kind == "ping") {
        QString ping = text_of(msg, "ping");
        // The kind becomes part of a translation key and of the "ping_" name below, so an unknown
        // one is replaced by "here" before either is built.
        if (!ExpHudKit::PING_KINDS.contains(ping)) ping = "here";
        _log_line(ExpHudKit::fmt("%s%s: %s", {mark, from, UiText::t("exp.ping." + ping)}),
                  Color::rgb(0xffe08a), place_of(msg, "cell"), "ping_" + ping, drawn_mark);
    } else if (kind == "emote") {
        QString id = text_of(msg, "id");
        // As with pings, an unknown id is replaced before it enters a translation key; unlike an
        // unknown chat phrase, the message is still logged.
        if (!ExpHudKit::EMOTES.contains(id)) id = "wave";
        _log(ExpHudKit::fmt("%s: *%s*", {from, UiText::t("exp.emote." + id)}), Color::rgb(0xeadcc0),
             NO_CELL, "emote");
    } else if (kind == "draw") {
        _log(ExpHudKit::tr("exp.msg.draw", {from}), Color::rgb(0xf0dcae), place_of(msg, "cell"),
             "draw");
    } else if (kind == "flare") {
        const Color c = ExpHudKit::flare_color(text_of(msg, "color"), Color::rgb(0xf08a2a));
        _log(ExpHudKit::tr("exp.msg.flare", {from}), Pal::lightened(c, 0.3), place_of(msg, "cell"),
             "flare");
    }
}

}  // namespace tavu
