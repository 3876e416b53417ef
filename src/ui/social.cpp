/*
 * Sends requests for the logged-in player, takes islands from replies into the running game, words
 * notices, and makes the avatar disc, slider and card row. `get_api` and `post_api` go through
 * `api` to the `Net` service, which is looked up for each call. A reply's island reaches the game
 * by two paths: `adopt_state` checks that the session belongs to the logged-in account, and
 * `refresh_home` fetches the island itself and drops it if the game has moved on meanwhile.
 * Notices are read through small helpers that tolerate missing fields.
 */
#include "ui/social.hpp"

#include <QImage>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "engine/scene_tree.hpp"
#include "engine/texture.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "ui/home_util.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/theme_builder.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

using home::q;
using home::trf;

namespace {

// Strings come back as they are and numbers as their digits, so 12 gives "12". A missing key,
// null, true, a list or an object gives an empty text.
QString text_of(const Json& notice, const char* key) {
    const Json* v = find_key(notice, key);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return q(v->get<std::string>());
    if (v->is_number()) return q(dump_json(*v));
    return {};
}

// A sender's name; one that is missing or blank reads as "a friend".
QString who(const Json& notice, const char* key) {
    const QString name = text_of(notice, key).trimmed();
    return name.isEmpty() ? UiText::t("notice.friend") : name;
}

// The fallback stands in for a missing field and for one that isn't a number, such as "3" in
// quotes.
QString count_text(const Json& notice, const char* key, int64_t fallback) {
    const Json* v = find_key(notice, key);
    return QString::number(v && is_number(*v) ? to_int(*v) : fallback);
}

Net* net() {
    SceneTree* tree = SceneTree::main();
    return tree ? tree->service_as<Net>("Net") : nullptr;
}

NetReply offline() {
    NetReply r;
    r.err = "offline";
    return r;
}

// A name's colour is an index into this list, so reordering it or changing its length gives
// existing names other colours.
const Color PALETTE[Social::AVATAR_COLOURS] = {
    Color::rgb(0x1FB5A5), Color::rgb(0xFF7A45), Color::rgb(0x3AA0E8), Color::rgb(0x9B7BE0),
    Color::rgb(0xE09A00), Color::rgb(0x3DBE6A), Color::rgb(0xE5484D),
};

}  // namespace

// The arguments are taken by value because this is a coroutine: its own copies live until the
// request ends, while references could outlast the caller's strings.
QCoro::Task<NetReply> Social::api(QString method, QString path, std::optional<Json> body) {
    Net* n = net();
    if (!n) co_return offline();
    co_return co_await n->request_logged_in(method, path, body);
}

QCoro::Task<NetReply> Social::get_api(QString path) {
    return api(QStringLiteral("GET"), std::move(path));
}

QCoro::Task<NetReply> Social::post_api(QString path, Json body) {
    return api(QStringLiteral("POST"), std::move(path), std::move(body));
}

bool Social::session_online() {
    const Game* g = kit::game();
    // `my_id` gives 0 when no account is known, so the test against 0 keeps two missing accounts
    // from counting as a match.
    return g && g->online && g->online_account != 0 && g->online_account == my_id();
}

void Social::adopt_state(const Json& data) {
    const Json* state = find_key(data, "state");
    Game* g = kit::game();
    if (!state || !state->is_object() || !g) return;
    // A missing state or game ends quietly above. An island for another session is logged and
    // dropped, so it can't replace the one being played.
    if (!session_online()) {
        qWarning("Social: a reply's island is not this session's; it is not adopted");
        return;
    }
    const Json* v = find_key(data, "version");
    // No "now": the clock offset stays exactly as it is, and no notices are announced.
    g->_adopt(Json{{"state", *state}, {"version", v && is_number(*v) ? to_int(*v) : 0}});
}

qint64 Social::my_id() {
    const Net* n = net();
    if (!n) return 0;
    const Json* id = find_key(n->account, "id");
    return id && is_number(*id) ? to_int(*id) : 0;
}

QCoro::Task<void> Social::refresh_home() {
    // The game or the service can be destroyed while the reply is awaited. These pointers turn
    // null then, and the game is tested again before it is used.
    QPointer<Game> g = kit::game();
    QPointer<Net> n = net();
    if (!g || !n || !g->online || !g->is_idle()) co_return;
    // Counts adoptions so far: if it is 5 here and 6 when the reply comes, another state got in
    // first and this reply is dropped.
    const uint64_t seen = g->adoptions();
    // Read before the request goes out, so the wait for the reply isn't part of the time handed to
    // `_adopt`.
    const int64_t asked = Game::system_clock();
    const NetReply reply = co_await n->get_json(QString::fromLatin1("/v1/island"));
    // Actions queued or sent while it waited would be lost under this state, and a batch
    // answered meanwhile brought a newer one.
    if (!g || !reply.ok || !g->online || !g->is_idle() || g->adoptions() != seen) co_return;
    g->_adopt(reply.data, asked);
}

// An empty text means there is nothing to show: the notice isn't an object, or its kind or deal
// event isn't known here.
QString Social::notice_text(const Json& notice) {
    if (!notice.is_object()) return {};
    const QString t = text_of(notice, "t");
    if (t == "helped") {
        // A kind of help may have a sentence of its own: "water" looks for "notice.helped_water"
        // and falls back to the general text when that has no translation.
        const QString own = "notice.helped_" + text_of(notice, "help");
        const QString key = Locale::has_translation(own) ? own : QStringLiteral("notice.helped");
        return trf(key, {who(notice, "from")});
    }
    if (t == "sold_to_friend") {
        return trf("notice.sold",
                   {who(notice, "buyer"), count_text(notice, "count", 1),
                    UiText::name_of(text_of(notice, "item")), count_text(notice, "coins", 0)});
    }
    if (t == "expedition_loot") return UiText::t("notice.loot");
    if (t == "worked") {
        const Json* items = find_key(notice, "items");
        // Without "items" a null value is passed, which `items_text` words as nothing received.
        return trf("notice.worked", {who(notice, "from"), items_text(items ? *items : Json())});
    }
    if (t == "help_deal") {
        const QString ev = text_of(notice, "event");
        const QString from = who(notice, "from");
        const QString share = count_text(notice, "share", 0);
        if (ev == "invite") return trf("notice.deal_invite", {from, share});
        if (ev == "counter") return trf("notice.deal_counter", {from, share});
        if (ev == "accept") return trf("notice.deal_accept", {from});
        if (ev == "decline") return trf("notice.deal_decline", {from});
        if (ev == "end") return trf("notice.deal_end", {from});
    }
    return {};
}

QString Social::items_text(const Json& items) {
    if (!items.is_object() || items.empty()) return UiText::t("visit.nothing_mine");
    QStringList parts;
    for (const auto& [id, n] : items.items()) {
        parts << QStringLiteral("%1 %2").arg(to_int(n)).arg(UiText::name_of(q(id)));
    }
    return parts.join(", ");
}

QString Social::ago(int64_t at) {
    // A time slightly ahead of the session clock counts as just now: at 120 with the clock at 100,
    // the age is 0 and not -20.
    return trf("book.ago", {UiText::fmt_time(std::max<int64_t>(0, home::now() - at))});
}

QString Social::phrase_text(const QString& key) {
    return Locale::has_translation(key) ? UiText::t(key) : key;
}

Color Social::avatar_colour(const QString& name) {
    // The hash depends on the name alone, so a player keeps one colour, and the remainder keeps
    // the index inside the palette.
    return PALETTE[kit::stable_hash(name) % AVATAR_COLOURS];
}

QString Social::avatar_initial(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("?");
    // A whole character, not half of a surrogate pair.
    const int n = t.size() > 1 && t.at(0).isHighSurrogate() && t.at(1).isLowSurrogate() ? 2 : 1;
    return t.left(n).toUpper();
}

AvatarDisc::AvatarDisc(const QString& player_name, double size)
    : Control("Avatar"),
      _player(player_name),
      _initial(Social::avatar_initial(player_name)),
      _colour(Social::avatar_colour(player_name)) {
    mouse_filter = MouseFilter::Ignore;
    size_flags_vertical = SIZE_SHRINK_CENTER;
    set_custom_minimum_size(QSizeF(size, size));
}

// Stacks a shadow 2 lower, a white disc and a coloured one 3 smaller, which leaves a white ring. A
// 48 wide control has radius 24, a coloured radius of 21 and a letter of size 24. Without a font
// the disc stays blank.
void AvatarDisc::_draw() {
    const double r = std::min(size().width(), size().height()) / 2;
    const QPointF c(size().width() / 2, size().height() / 2);
    draw_circle(c + QPointF(0, 2), r, Color(0, 0, 0, 0.15f), true, 1.0, true);
    draw_circle(c, r, Color::white(), true, 1.0, true);
    draw_circle(c, r - 3, _colour, true, 1.0, true);
    const FontRef f = get_theme_font("font", "PillLabel");
    const double fs = std::floor(r);
    if (!f || fs <= 0) return;
    const double x = (size().width() - f->string_width(_initial, fs)) / 2;
    // Centres the letter by its font metrics: an ascent of 20 and a descent of 6 put the baseline
    // 7 below the middle.
    const double baseline = c.y() + (f->ascent(fs) - f->descent(fs)) / 2;
    draw_string(*f, QPointF(x, baseline), _initial, fs, Color::white(), 6,
                Pal::darkened(_colour, 0.4));
}

Control* Social::avatar(const QString& name, double size) {
    return new AvatarDisc(name, size);
}

// Painted once and then shared by the sliders through the static reference.
TextureRef Social::_grabber_picture() {
    static TextureRef picture;
    if (picture) return picture;
    constexpr int px = 44;
    QImage img(px, px, QImage::Format_RGBA8888);
    const Color gold = Pal::GOLD;
    for (int y = 0; y < px; ++y) {
        for (int x = 0; x < px; ++x) {
            const double d = std::hypot(x + 0.5 - px / 2.0, y + 0.5 - px / 2.0);
            // Softens the rim over one pixel: opaque up to 20 from the centre, half clear at 20.5
            // and clear from 21. The ring beyond 16 is white.
            const double a = std::clamp(21.0 - d, 0.0, 1.0);
            const Color c = d > 16 ? Color::white() : gold;
            img.setPixelColor(x, y, QColor::fromRgbF(c.r, c.g, c.b, float(a)));
        }
    }
    picture = Texture::from_image(img);
    return picture;
}

HSlider* Social::make_slider(int minimum, int maximum, int value) {
    auto* s = new HSlider("Slider");
    s->set_step(1);
    s->set_min(minimum);
    // Keeps at least one step in the range: a minimum and maximum of 4 give 4 to 5.
    s->set_max(std::max(maximum, minimum + 1));
    s->set_value_no_signal(value);
    s->set_custom_minimum_size(QSizeF(0, 52));
    s->set_h_size_flags(SIZE_EXPAND_FILL);
    s->add_theme_stylebox_override(
        "slider",
        ThemeBuilder::box(Color(0.23f, 0.16f, 0.10f, 0.22f), 10, Color::transparent(), 0, 10, 10));
    s->add_theme_stylebox_override(
        "grabber_area", ThemeBuilder::box(Pal::PRIMARY, 10, Color::transparent(), 0, 10, 10));
    s->add_theme_stylebox_override(
        "grabber_area_highlight",
        ThemeBuilder::box(Pal::PRIMARY, 10, Color::transparent(), 0, 10, 10));
    const TextureRef pic = _grabber_picture();
    s->set_grabber(pic, pic, pic);
    return s;
}

// The row is already inside the card, so callers add the card to their layout and fill the row.
std::pair<PanelContainer*, HBoxContainer*> Social::card_row() {
    PanelContainer* card = UiKit::card();
    card->set_h_size_flags(SIZE_EXPAND_FILL);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    card->add_child(row);
    return {card, row};
}

}  // namespace tavu
