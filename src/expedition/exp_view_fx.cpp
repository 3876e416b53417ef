// The map's side of the run's events and the players' messages: bursts, floating words, thrown
// coconuts and drops, bubbles over the avatars, pings, sketches and flare plumes.
#include "expedition/exp_view.hpp"

#include "services/exp_client.hpp"
#include "services/exp_vocab.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"

#include <algorithm>
#include <cmath>

namespace tavu {

namespace {

// A missing key reads as one shared null, which then fails the type tests of the callers, so
// events with absent fields need no special path.
const Json& field(const Json& obj, const char* key) {
    static const Json none;
    const Json* v = find_key(obj, key);
    return v ? *v : none;
}

// Anything but a string gives the fallback. A numeric "kind" thus becomes "" and matches no branch
// of _on_event or _on_message.
QString text(const Json& v, const char* fallback) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(fallback);
}

struct Heat {
    const char* word;
    const char* fallback;
    std::uint32_t rgb;
};
// The fallback words hold letters outside ASCII, so they must be read with fromUtf8; the plain
// words can be compared as Latin-1.
constexpr Heat HEAT[] = {{"hot", "SICAK", 0xFF5544}, {"warm", "ILIK", 0xFFA030},
                         {"cold", "SOĞUK", 0x63B3FF}};

struct Named {
    const char* id;
    std::uint32_t rgb;
};
// The first colour is also the one ping_color uses for an unknown kind, so change both together.
constexpr Named PING_COLORS[] = {{"here", 0xFFD23F},  {"dig", 0xFF9A3C}, {"danger", 0xFF4D4D},
                                 {"help", 0x4DD2FF},  {"come", 0x4DD2FF}, {"look", 0xB58CFF},
                                 {"boat", 0x6EFFC4}};
// flare_color falls back to the red of the first row.
constexpr Named FLARE_COLORS[] = {{"red", 0xFF4438},    {"green", 0x3FE060}, {"yellow", 0xFFE23A},
                                  {"blue", 0x3F95FF},   {"orange", 0xF08A2A}, {"white", 0xF4EFE4}};
struct Emote {
    const char* id;
    const char* glyph;
};
// Several ids share a glyph on purpose of lookup only: the search goes by id, so the ids must be
// unique and the glyphs need not be.
constexpr Emote EMOTES[] = {{"wave", "o/"},      {"cheer", "\\o/"}, {"point", "->"},
                            {"thumbs", "+1"},    {"jump", "\\o/"},  {"heart", "<3"},
                            {"nod", "^_^"},      {"sad", ":("},     {"shake", ">_<"},
                            {"question", "?"},   {"laugh", ":D"},   {"ok", "OK"},
                            {"cry", ";("},       {"yes", "OK"},     {"dance", "~o~"},
                            {"no", "X"}};

// Works for any table whose rows have an id; the length comes from the array type. The result
// points into the table, which lives as long as the program, and is null when no row matches.
template <class T, size_t N>
const T* find_named(const T (&table)[N], const QString& id) {
    for (const T& row : table) {
        if (id == QLatin1String(row.id)) return &row;
    }
    return nullptr;
}

Color ping_color(const QString& kind) {
    const Named* n = find_named(PING_COLORS, kind);
    return Color::rgb(n ? n->rgb : 0xFFD23F);
}

Color flare_color(const QString& id) {
    const Named* n = find_named(FLARE_COLORS, id);
    return Color::rgb(n ? n->rgb : 0xFF4438);
}

// The longest heat word worth showing; a longer word is no word of the table.
constexpr int WORD_CHARS = 16;

// The node is given its place and parent before start is called, and the parent holds it from then
// on. rise and life are passed through as they are.
ExpFx::FloatText* float_text(Node* parent, const QPointF& at, const QString& t, const Color& c,
                             int size, double rise, double life) {
    auto* f = new ExpFx::FloatText("FloatText");
    f->set_position(at);
    parent->add_child(f);
    f->start(t, c, size, rise, life);
    return f;
}

}  // namespace

// An unknown player gives the point 0,0, which is also a real place on the map, so the caller has
// to look at found and not at the point. y grows downward, so the 20 puts the point a little below
// head_y.
QPointF ExpeditionView::_head_point(std::int64_t id, bool* found) const {
    auto it = _players.find(id);
    const ExpPlayer* p = it == _players.end() ? nullptr : it->second.data();
    *found = p != nullptr;
    return p ? p->feet() + QPointF(0, p->head_y + 20) : QPointF();
}

QPointF ExpeditionView::_own_cell_top(bool* found) const {
    *found = false;
    // found is already false here, so each early return below reports a miss without setting it
    // again.
    if (!_client) return {};
    const Json& me = _client->me();
    if (me.empty()) return {};
    const Cell c = _wire_cell(field(me, "cell"));
    if (c.x < 0) return {};
    *found = true;
    return cell_local(c);
}

// Picks the effect by the event's kind. An unknown kind matches nothing and has no effect, and an
// event whose cell or player cannot be resolved drops the part that needs it.
void ExpeditionView::_on_event(const Json& ev) {
    if (!_built || !ev.is_object()) return;
    const QString kind = text(field(ev, "kind"), "");
    // Reads a cell from the event and gives its top in local space. valid is set on each call, so
    // one flag can serve one lookup after another.
    auto top_of = [&](const char* key, bool* valid) {
        const Cell c = _wire_cell(field(ev, key));
        *valid = c.x >= 0;
        return *valid ? cell_local(c) : QPointF();
    };
    bool ok = false;
    if (kind == "hint") {
        const QPointF top = top_of("cell", &ok);
        if (!ok) return;
        QString heat = text(field(ev, "heat"), "cold");
        // A heat word of the server names a translation key: only a plain one does.
        if (!kit::is_safe_name(heat)) heat = ExpFx::plain_text(heat, WORD_CHARS);
        const Heat* h = nullptr;
        // The words in the table differ, so at most one row matches; h stays null for a word
        // outside it, which is then shown in capitals and white.
        for (const Heat& row : HEAT) {
            if (heat == QLatin1String(row.word)) h = &row;
        }
        const QString fallback = h ? QString::fromUtf8(h->fallback) : heat.toUpper();
        // Tested again because the shortened text may still be no safe name. Only a safe word is
        // used in a translation key; otherwise the fallback is shown as it is.
        const QString shown =
            kit::is_safe_name(heat) ? ExpFx::pretty("exp.heat_" + heat, fallback) : fallback;
        const Color col = h ? Color::rgb(h->rgb) : Color::white();
        // Only the first word of the translation is shown, in capitals, 44 above the cell so that
        // it stands clear of the ping drawn on the cell itself.
        float_text(overlay, top - QPointF(0, 44), ExpFx::first_word(shown).toUpper(), col, 28, 50,
                   3.2);
        auto* ping = new ExpFx::Ping("Ping");
        ping->color = col;
        ping->life = 2.5;
        ping->set_position(top);
        overlay->add_child(ping);
    } else if (kind == "dug") {
        const QPointF top = top_of("cell", &ok);
        if (ok) ExpFx::burst(overlay, top, Color(0.85f, 0.72f, 0.45f, 0.9f), 14, 110, 260, 0.7);
    } else if (kind == "found") {
        const QPointF top = top_of("cell", &ok);
        if (ok) ExpFx::burst(overlay, top - QPointF(0, 10), Color::rgb(0xFFE27A), 26, 150, 200, 1.1);
    } else if (kind == "key") {
        const std::optional<std::int64_t> by = ExpRoom::id_of(field(ev, "by"));
        // A missing id is treated like an unknown player: both end at end(), so one test below
        // covers them.
        auto it = by ? _players.find(*by) : _players.end();
        if (it != _players.end() && it->second) {
            ExpFx::burst(overlay, it->second->feet() - QPointF(0, 60), Color::rgb(0x9FEFFF), 22,
                         130, 120, 1.0);
        }
    } else if (kind == "swept") {
        const QPointF top = top_of("from", &ok);
        if (ok) ExpFx::burst(overlay, top, Color(0.75f, 0.92f, 1.0f, 0.95f), 24, 170, 300, 0.9);
    } else if (kind == "tide") {
        // The own cell is used here, not one from the event. Without a usable own cell nothing is
        // drawn.
        const QPointF top = _own_cell_top(&ok);
        if (ok) ExpFx::burst(overlay, top + QPointF(0, 20), Color(0.7f, 0.9f, 1.0f, 0.8f), 10, 90,
                             200, 0.8);
    } else if (kind == "bonk") {
        _fx_bonk(ev);
    } else if (kind == "splash") {
        _fx_splash(ev);
    } else if (kind == "push") {
        _fx_push(ev);
    } else if (kind == "lava") {
        // The map is updated before the effect is drawn on it.
        _apply_lava();
        _fx_lava(field(ev, "cells"));
    } else if (kind == "scorched") {
        // The burst marks the cell in "from", while the word and the squash below go to the avatar
        // where it is now. Either part can show without the other.
        const QPointF top = top_of("from", &ok);
        if (ok) ExpFx::burst(overlay, top, Color(1.0f, 0.55f, 0.2f, 0.95f), 18, 170, 300, 0.8);
        const std::optional<std::int64_t> id = ExpRoom::id_of(field(ev, "player"));
        auto it = id ? _players.find(*id) : _players.end();
        if (it != _players.end() && it->second) {
            ExpPlayer* p = it->second.data();
            p->squash();
            float_text(overlay, p->feet() + QPointF(0, p->head_y - 10),
                       ExpFx::pretty("exp.fx.hot", "HOT!"), Color::rgb(0xFFB03A), 28, 44, 1.4);
        }
    } else if (kind == "rolled") {
        bool ok_to = false;
        const QPointF from = top_of("from", &ok);
        const QPointF to = top_of("to", &ok_to);
        // The lob needs both ends, so one bad cell drops the whole effect, the burst included.
        if (!ok || !ok_to) return;
        auto* lob = new ExpFx::Lob("Rolled");
        lob->from = from - QPointF(0, 10);
        lob->to = to - QPointF(0, 10);
        lob->height = 40;
        lob->dur = 0.5;
        overlay->add_child(lob);
        ExpFx::burst(overlay, from, Color(1.0f, 0.6f, 0.25f, 0.9f), 12, 110, 280, 0.7);
    } else if (kind == "cleared") {
        const QPointF top = _own_cell_top(&ok);
        if (ok) ExpFx::burst(overlay, top - QPointF(0, 60), Color::rgb(0xFFE27A), 36, 220, 260, 1.4);
    }
}

// Shows a coconut flying from one head to another, with the hit played on landing. Without the
// avatar that was hit nothing is shown; without the thrower the hit plays at once.
void ExpeditionView::_fx_bonk(const Json& ev) {
    bool has_a = false, has_b = false;
    const std::optional<std::int64_t> from = ExpRoom::id_of(field(ev, "from"));
    const std::optional<std::int64_t> to = ExpRoom::id_of(field(ev, "to"));
    const QPointF a = from ? _head_point(*from, &has_a) : QPointF();
    const QPointF b = to ? _head_point(*to, &has_b) : QPointF();
    if (!has_b) return;
    // The landing runs after the flight, when the view may be gone. The guarded pointer turns null
    // in that case and the callback returns.
    QPointer<ExpeditionView> self(this);
    // has_b can only be true when to holds a value, so reading it is allowed here. The id is kept
    // rather than the avatar, since a snapshot may remove the avatar during the flight.
    const std::int64_t hit = *to;
    auto land = [self, hit, b] {
        if (!self) return;
        // Looked up afresh on landing. The burst and the word still appear at b, the place of the
        // head when the coconut was thrown, even if the avatar has moved on or left.
        auto it = self->_players.find(hit);
        if (it != self->_players.end() && it->second) it->second->squash();
        ExpFx::burst(self->overlay, b, Color::rgb(0xC08A4A), 10, 120, 380, 0.6);
        float_text(self->overlay, b - QPointF(0, 34), ExpFx::pretty("exp.fx.bonk", "BONK!"),
                   Color::rgb(0xFFD84A), 30, 44, 1.4);
    };
    if (!has_a) {
        land();
        return;
    }
    auto* lob = new ExpFx::Lob("Coconut");
    lob->from = a;
    lob->to = b;
    // Longer throws fly higher: heads 200 apart give 70 + 50 = 120.
    lob->height = 70 + 0.25 * std::hypot(b.x() - a.x(), b.y() - a.y());
    // Set before the node joins the overlay, so the lob is complete when it enters the scene.
    lob->on_land = land;
    overlay->add_child(lob);
}

// The splash starts at the thrower's feet, or at the event's cell when the thrower is unknown.
// Then one drop flies to each target that can be placed.
void ExpeditionView::_fx_splash(const Json& ev) {
    QPointF src;
    const std::optional<std::int64_t> from = ExpRoom::id_of(field(ev, "from"));
    auto it = from ? _players.find(*from) : _players.end();
    if (it != _players.end() && it->second) {
        src = it->second->feet();
    } else {
        const Cell c = _wire_cell(field(ev, "cell"));
        if (c.x < 0) return;
        src = cell_local(c);
    }
    ExpFx::burst(overlay, src - QPointF(0, 10), Color(0.55f, 0.85f, 1.0f, 0.95f), 16, 170, 420,
                 0.8);
    float_text(overlay, src - QPointF(0, 110), ExpFx::pretty("exp.fx.splash", "SPLASH!"),
               Color::rgb(0x8FDCFF), 28, 40, 1.4);
    // "to" and "cells" run side by side: cells[i] is the fallback place for the player in to[i].
    // cells may be shorter or missing.
    const Json& targets = field(ev, "to");
    const Json& cells = field(ev, "cells");
    if (!targets.is_array()) return;
    // No more drops than the room can hold players.
    const size_t n = std::min<size_t>(targets.size(), 64);
    for (size_t i = 0; i < n; ++i) {
        const std::optional<std::int64_t> id = ExpRoom::id_of(targets[i]);
        bool has = false;
        // The avatar's head comes first. Without it the drop aims 60 above the top of the cell
        // with the same index.
        QPointF target = id ? _head_point(*id, &has) : QPointF();
        if (!has) {
            const Cell c = cells.is_array() && i < cells.size() ? _wire_cell(cells[i])
                                                                 : Cell{-1, -1};
            // Skips this target only; the other drops still fly.
            if (c.x < 0) continue;
            target = cell_local(c) - QPointF(0, 60);
        }
        auto* lob = new ExpFx::Lob("Drop");
        lob->kind = "drop";
        lob->from = src - QPointF(0, 20);
        lob->to = target;
        lob->dur = 0.45;
        lob->height = 60;
        QPointer<ExpeditionView> self(this);
        // Kept as a plain number for the callback, with -1 in place of a missing id.
        const std::int64_t who = id.value_or(-1);
        lob->on_land = [self, who, target] {
            if (!self) return;
            // Searched by id on landing, because the avatar may have gone since the drop was
            // thrown. The burst shows at the fixed target in either case.
            auto p = self->_players.find(who);
            if (p != self->_players.end() && p->second) p->second->squash();
            ExpFx::burst(self->overlay, target, Color(0.6f, 0.88f, 1.0f, 0.95f), 12, 90, 360, 0.6);
        };
        overlay->add_child(lob);
    }
}

void ExpeditionView::_fx_push(const Json& ev) {
    const std::optional<std::int64_t> to = ExpRoom::id_of(field(ev, "to"));
    auto it = to ? _players.find(*to) : _players.end();
    if (it == _players.end() || !it->second) return;
    ExpPlayer* pushed = it->second.data();
    // Used when the pusher is unknown or stands on almost the same spot, where no direction can be
    // worked out.
    QPointF dir(1, 0);
    const std::optional<std::int64_t> from = ExpRoom::id_of(field(ev, "from"));
    auto by = from ? _players.find(*from) : _players.end();
    if (by != _players.end() && by->second) {
        const QPointF d = pushed->feet() - by->second->feet();
        const double len = std::hypot(d.x(), d.y());
        // Makes a vector of length 1: an offset of 30,40 has length 50 and gives 0.6,0.8. The test
        // also keeps a length near 0 out of the division.
        if (len > 1) dir = d / len;
    }
    auto* w = new ExpFx::Whoosh("Whoosh");
    w->dir = dir;
    w->set_position(pushed->feet() - QPointF(0, 50));
    overlay->add_child(w);
    pushed->wobble();
    const bool wobble = ExpFx::truthy(field(ev, "wobble"));
    // Both keys share the fallback "HOP!", so the two cases differ only where a translation
    // exists.
    float_text(overlay, pushed->feet() + QPointF(0, pushed->head_y - 10),
               ExpFx::pretty(wobble ? "exp.fx.wobble" : "exp.fx.push", "HOP!"), Color::white(), 26,
               36, 1.2);
}

// Chat and emotes need the sender's avatar to carry the bubble and are dropped without it. Pings,
// sketches and flares need only a cell, so they show even when the sender has no avatar here.
void ExpeditionView::_on_message(const Json& msg) {
    if (!_built || !msg.is_object()) return;
    const QString kind = text(field(msg, "kind"), "");
    const std::optional<std::int64_t> from = ExpRoom::id_of(field(msg, "from"));
    // Null for a missing id, an unknown player or an avatar that is gone. The chat and emote
    // branches call it once and test the result.
    auto sender = [&]() -> ExpPlayer* {
        auto it = from ? _players.find(*from) : _players.end();
        return it == _players.end() ? nullptr : it->second.data();
    };
    if (kind == "chat") {
        ExpPlayer* p = sender();
        if (!p) return;
        // The phrase is a key of the quick chat, translated here: other text is no phrase.
        const QString phrase = text(field(msg, "phrase"), "");
        if (!exp_vocab::is_phrase(phrase.toStdString())) return;
        auto* b = new ExpFx::Bubble("Chat");
        b->text = Locale::translate(phrase);
        b->parrot = ExpFx::truthy(field(msg, "via_parrot"));
        b->garbled = ExpFx::truthy(field(msg, "garbled"));
        // Depends on parrot, so it has to follow the line that sets it.
        b->tint = b->parrot ? Color(0.86f, 1.0f, 0.86f, 0.96f) : Color(1, 1, 1, 0.96f);
        b->life = 3;
        // The fields are filled in first and setup comes after them; only then is the bubble given
        // to the avatar.
        b->setup();
        p->say(b);
    } else if (kind == "emote") {
        ExpPlayer* p = sender();
        if (!p) return;
        const Emote* e = find_named(EMOTES, text(field(msg, "id"), ""));
        auto* b = new ExpFx::Bubble("Emote");
        // An id outside the table still shows a bubble, with "!" as its sign.
        b->icon = QString::fromUtf8(e ? e->glyph : "!");
        b->tint = Color(1.0f, 0.95f, 0.75f, 0.97f);
        b->life = 2.5;
        b->setup();
        p->say(b);
    } else if (kind == "ping") {
        const Cell c = _wire_cell(field(msg, "cell"));
        if (c.x < 0) return;
        auto* ping = new ExpFx::Ping("Ping");
        ping->color = ping_color(text(field(msg, "ping"), "here"));
        ping->life = PING_LIFE;
        ping->set_position(cell_local(c));
        overlay->add_child(ping);
    } else if (kind == "draw") {
        // Passed on unchecked, as _show_drawing itself turns away an unusable cell and empty
        // strokes.
        _show_drawing(_wire_cell(field(msg, "cell")), field(msg, "strokes"));
    } else if (kind == "flare") {
        const Cell c = _wire_cell(field(msg, "cell"));
        if (c.x < 0) return;
        const Color col = flare_color(text(field(msg, "color"), "red"));
        auto* plume = new ExpFx::Plume("Plume");
        plume->color = col;
        // The plume counts its life in seconds, while the entry in flares below keeps its end in
        // milliseconds on the clock of now_ms().
        plume->life = FLARE_LIFE_MS / 1000;
        plume->set_position(cell_local(c));
        overlay->add_child(plume);
        flares.push_back({c, col, now_ms() + FLARE_LIFE_MS});
    }
}

// Drops only the entries in flares whose end has been reached; the plume node is not touched here
// and runs on its own life.
void ExpeditionView::_expire_flares() {
    const double now = now_ms();
    std::erase_if(flares, [now](const Flare& f) { return f.until <= now; });
}

}  // namespace tavu
