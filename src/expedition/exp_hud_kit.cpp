/*
 * Turns the word lists of exp_vocab into Qt tables once at start-up, and answers lookups on them
 * with a fallback for ids they do not hold. The text side goes from a peer's JSON through value_of
 * to a QVariant, and from there through tr and fmt into the finished line. The builders at the end
 * wrap UiKit so that expedition panels share their font scaling and pointer handling.
 */
#include "expedition/exp_hud_kit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/defs.hpp"
#include "services/exp_vocab.hpp"
#include "services/locale.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

// The size is passed along because a string_view need not end in a zero. Latin-1 makes one
// character of each byte, so the words have to be plain ASCII to come out right.
template <class List>
QStringList qlist(const List& words) {
    QStringList out;
    for (std::string_view w : words)
        out << QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size()));
    return out;
}

QString qword(std::string_view w) {
    return QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size()));
}

}  // namespace

const QStringList ExpHudKit::LAYERS = qlist(exp_vocab::LAYERS);

// The two lists are paired by index: the item at i belongs to the layer at i, so reordering or
// extending one means doing the same to the other.
const QHash<QString, QString> ExpHudKit::LAYER_ITEM = [] {
    QHash<QString, QString> m;
    for (size_t i = 0; i < exp_vocab::LAYERS.size(); ++i)
        m.insert(qword(exp_vocab::LAYERS[i]), qword(exp_vocab::LAYER_ITEM[i]));
    return m;
}();

const QHash<QString, Color> ExpHudKit::LAYER_COLOR = {
    {"present", Color::rgb(0x4f9a4a)},
    {"past", Color::rgb(0xd99a2b)},
    {"under", Color::rgb(0x8e6bbf)},
    {"sea", Color::rgb(0x2f8fb5)},
};

const QStringList ExpHudKit::KEYS = qlist(exp_vocab::KEYS);
const QStringList ExpHudKit::EMOTES = qlist(exp_vocab::EMOTES);
const QStringList ExpHudKit::PING_KINDS = qlist(exp_vocab::PING_KINDS);

// A vector and not a hash, because a hash would lose the picker order; flare_color searches it
// from the front.
const std::vector<std::pair<QString, Color>> ExpHudKit::FLARE_COLORS = {
    {"red", Color::rgb(0xe0523f)},    {"orange", Color::rgb(0xf08a2a)},
    {"yellow", Color::rgb(0xf2c230)}, {"green", Color::rgb(0x5fb24a)},
    {"blue", Color::rgb(0x3d8fd6)},   {"white", Color::rgb(0xf4efe4)},
};

const QStringList ExpHudKit::GROUP_ORDER = qlist(exp_vocab::GROUP_ORDER);

const QHash<QString, QStringList> ExpHudKit::PHRASE_GROUPS = {
    {"act", qlist(exp_vocab::PHRASES_ACT)},       {"dir", qlist(exp_vocab::PHRASES_DIR)},
    {"num", qlist(exp_vocab::PHRASES_NUM)},       {"say", qlist(exp_vocab::PHRASES_SAY)},
    {"riddle", qlist(exp_vocab::PHRASES_RIDDLE)},
};

const QHash<QString, QString> ExpHudKit::MOD_ICON = {
    {"fog_week", "storm"},     {"parrot_strike", "chat"}, {"king_tide", "tide"},
    {"treasure_rush", "coin"}, {"calm_seas", "wave"},
};

QString ExpHudKit::layer_of_item(const QString& item) {
    return qword(exp_vocab::layer_of_item(item.toStdString()));
}

// Looks at the prefix alone, so an item can pass here without being listed in KEYS.
bool ExpHudKit::is_key(const QString& item) {
    return item.startsWith(QLatin1String("key_"));
}

bool ExpHudKit::is_phrase(const QString& key) {
    return exp_vocab::is_phrase(key.toStdString());
}

QString ExpHudKit::mod_icon(const QString& id) {
    return MOD_ICON.value(id, "storm");
}

Color ExpHudKit::flare_color(const QString& id, const Color& fallback) {
    for (const auto& [name, c] : FLARE_COLORS)
        if (name == id) return c;
    return fallback;
}

Color ExpHudKit::layer_color(const QString& layer, const Color& fallback) {
    return LAYER_COLOR.value(layer, fallback);
}

// Nothing is cached: each call looks the value up again, so changed game data shows at the next
// call.
double ExpHudKit::cfg(const char* section, const char* key, double fallback) {
    const Defs* d = kit::defs();
    if (!d) return fallback;
    const Json* sub = find_key(d->expedition, section);
    if (!sub || !sub->is_object()) return fallback;
    const Json* v = find_key(*sub, key);
    return v && is_number(*v) ? to_real(*v) : fallback;
}

int ExpHudKit::manhattan(Cell a, Cell b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// A diagonal neighbour is at distance 2 and so out of reach: (3, 3) and (4, 4) differ by 1 + 1.
bool ExpHudKit::in_reach(Cell a, Cell b) {
    return manhattan(a, b) <= 1;
}

QString ExpHudKit::layer_name(const QString& layer) {
    return UiText::t("exp.layer." + layer);
}

QString ExpHudKit::clock(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also reads as zero.
    if (!(seconds > 0)) return UiText::fmt_clock(0);
    // Snapshot times are milliseconds over a thousand: 59.000000001 is 59.
    const double whole = std::ceil(seconds - 1e-6);
    // The cap keeps the cast within int64_t even for an infinite time.
    return UiText::fmt_clock(static_cast<int64_t>(std::min(whole, 1e12)));
}

namespace {

QString as_text(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // A whole number goes out as an integer, since QString::number would turn the double
            // 1000000 into 1e+06. Below 1e15 a double still holds every integer exactly, so the
            // cast loses nothing.
            if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
                return QString::number(static_cast<qint64>(d));
            return QString::number(d);
        }
        case QMetaType::Bool:
            return v.toBool() ? "true" : "false";
        default:
            return v.toString();
    }
}

QString as_whole(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Numeric text counts too, and the fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3.
    // The bound stays under the qint64 limit of about 9.22e18, beyond which the cast would be
    // undefined.
    if (ok && std::isfinite(d) && std::abs(d) < 9e18)
        return QString::number(static_cast<qint64>(std::trunc(d)));
    return as_text(v);
}

}  // namespace

// Walks the text once and appends each value to the output, which is not scanned again: "%s: %d%%"
// with "a%d" and 45.7 gives "a%d: 45%". A lone % at the end is copied as it is.
QString ExpHudKit::fmt(const QString& text, const QVariantList& args) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar k = text[i + 1];
        if (k == '%') {
            out += '%';
            ++i;
        } else if (k == 's' || k == 'd') {
            if (next < args.size()) out += k == 's' ? as_text(args[next]) : as_whole(args[next]);
            // Counted even when no value was left, so every later placeholder comes out empty too.
            ++next;
            ++i;
        } else {
            // Only the % is copied here; the character after it takes its normal turn in the next
            // round.
            out += c;
        }
    }
    return out;
}

QString ExpHudKit::tr(const QString& key, const QVariantList& args) {
    if (!Locale::has_translation(key)) return key;
    return fmt(Locale::translate(key), args);
}

QVariant ExpHudKit::value_of(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    // Has to come before is_number, which is true for integers as well and would send them through
    // a double.
    if (v.is_number_integer()) return QVariant::fromValue<qint64>(to_int(v));
    if (v.is_number()) return to_real(v);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return QString();
    return QString::fromStdString(dump_json(v));
}

PanelContainer* ExpHudKit::season_chip(bool dark, int icon_size) {
    PanelContainer* c = UiKit::chip("heat_hot", UiText::t("exp.season.volcanic"),
                                    dark ? "dark" : "light", icon_size);
    c->set_name("SeasonChip");
    return c;
}

PanelContainer* ExpHudKit::mod_chip(const QString& id, bool dark, int icon_size) {
    PanelContainer* c =
        UiKit::chip(mod_icon(id), UiText::t("exp.mod." + id), dark ? "dark" : "light", icon_size);
    c->set_name("ModChip");
    return c;
}

PanelContainer* ExpHudKit::panel(const QSizeF& min_size) {
    auto* p = new PanelContainer("Panel");
    p->set_theme_type_variation("ChipPanel");
    p->set_custom_minimum_size(min_size);
    p->mouse_filter = MouseFilter::Ignore;
    return p;
}

Label* ExpHudKit::label(const QString& text, int size, const Color& color) {
    Label* l = UiKit::label(text, {}, color);
    l->add_theme_font_size_override("font_size", UiKit::text_px(size));
    l->mouse_filter = MouseFilter::Ignore;
    return l;
}

// The expand flag gives the label the row's width, which is what the text wraps to.
Label* ExpHudKit::wrap(const QString& text, int size, const Color& color) {
    Label* l = label(text, size, color);
    l->set_autowrap(true);
    l->set_h_size_flags(SIZE_EXPAND_FILL);
    return l;
}

Button* ExpHudKit::button(const QString& text, const QString& variation, const QSizeF& min_size,
                          int size) {
    Button* b = UiKit::button(text, variation, min_size);
    b->add_theme_font_size_override("font_size", UiKit::text_px(size));
    return b;
}

}  // namespace tavu
