/*
 * Keeps the choices as static fields shared by the whole program, read from one JSON file on first
 * use and written back as a whole after a change. A setter loads first, changes its field, applies
 * the effect if it has one, and then saves. The avatar also lives in the server account:
 * set_avatar() pushes it, and on_logged_in() settles which side wins. Text scaling works on a
 * Theme from base sizes stored in the theme itself.
 */
#include "ui/user_prefs.hpp"

#include <cmath>

#include "engine/scene_tree.hpp"
#include "services/files.hpp"
#include "services/locale.hpp"
#include "services/net.hpp"

namespace tavu {

namespace {

Net* net_service() {
    SceneTree* tree = SceneTree::main();
    return tree ? tree->service_as<Net>("Net") : nullptr;
}

// Reads a flag leniently: a missing or null value is false, a number counts when it is not zero,
// and strings, arrays and objects count when they are not empty.
bool truth(const Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return to_real(*v) != 0.0;
    if (v->is_string()) return !v->get<std::string>().empty();
    return !v->is_null() && !v->empty();
}

// A value that is not a string comes back as its JSON text, so the number 5 gives "5".
QString text_of(const Json* v) {
    if (!v || v->is_null()) return {};
    return QString::fromStdString(v->is_string() ? v->get<std::string>() : dump_json(*v));
}

}  // namespace

const QStringList& UserPrefs::AVATARS() {
    static const QStringList codes = {"ranger", "knight", "barbarian", "rogue"};
    return codes;
}

void UserPrefs::reset() {
    persist = true;
    text_large = false;
    cb_marks = false;
    lang.clear();
    avatar.clear();
    home_cell = Json::object();
    _loaded = false;
    _blocked = false;
}

void UserPrefs::ensure_loaded() {
    if (!_loaded) load_prefs();
}

void UserPrefs::load_prefs() {
    // Set before the read, so a missing or unreadable file is tried once and not again on every
    // access.
    _loaded = true;
    files::ReadStatus read = files::ReadStatus::Ok;
    const QByteArray text = files::read_all(files::user_path(SETTINGS_PATH), &read);
    if (read == files::ReadStatus::Missing) return;
    if (read == files::ReadStatus::Failed) {
        // The player's choices may be in it: the defaults of this run never go over it.
        _blocked = true;
        return;
    }
    std::optional<Json> parsed = parse_json(text.toStdString());
    // Text that does not parse to an object leaves the fields as they were, like a missing file.
    if (!parsed || !parsed->is_object()) return;
    const Json d = normalise(*parsed);
    text_large = truth(find_key(d, "text_large"));
    cb_marks = truth(find_key(d, "cb_marks"));
    lang = text_of(find_key(d, "lang"));
    avatar = normalize_avatar(text_of(find_key(d, "avatar")));
    const Json* cell = find_key(d, "home_cell");
    home_cell = cell && cell->is_object() ? *cell : Json::object();
}

void UserPrefs::save_prefs() {
    // After a failed read this stays closed until reset(), so changes then last only for this run.
    if (!persist || _blocked) return;
    Json d = Json::object();
    d["text_large"] = text_large;
    d["cb_marks"] = cb_marks;
    d["lang"] = lang.toStdString();
    d["avatar"] = avatar.toStdString();
    d["home_cell"] = home_cell.is_object() ? home_cell : Json::object();
    files::write_safely(files::user_path(SETTINGS_PATH), QByteArray::fromStdString(dump_json(d)));
}

void UserPrefs::apply_all(Theme* theme) {
    ensure_loaded();
    // An unsupported code stays in lang but is not applied, leaving the current language in place.
    if (!lang.isEmpty() && Locale::SUPPORTED().contains(lang)) Locale::set_language(lang);
    apply_text_scale(theme, text_large);
}

// Every setter loads first: saving writes every field, and unloaded ones are the defaults.
void UserPrefs::set_text_large(bool on, Theme* theme) {
    ensure_loaded();
    text_large = on;
    apply_text_scale(theme, on);
    save_prefs();
}

void UserPrefs::set_cb_marks(bool on) {
    ensure_loaded();
    cb_marks = on;
    save_prefs();
}

void UserPrefs::set_lang(const QString& code) {
    ensure_loaded();
    lang = code;
    Locale::set_language(code);
    save_prefs();
}

// Maps two further codes onto known ones ("boy" gives "barbarian") and returns an empty string for
// whatever is not in AVATARS(). Callers take empty as "no valid avatar".
QString UserPrefs::normalize_avatar(const QString& code) {
    QString c = code;
    if (c == "boy") c = "barbarian";
    if (c == "girl") c = "rogue";
    return AVATARS().contains(c) ? c : QString();
}

void UserPrefs::set_avatar(const QString& code) {
    const QString c = normalize_avatar(code);
    // An unknown code is dropped here, so it can't wipe the choice already stored.
    if (c.isEmpty()) return;
    ensure_loaded();
    avatar = c;
    save_prefs();
    push_avatar();
}

QString UserPrefs::avatar_or_default() {
    ensure_loaded();
    return AVATARS().contains(avatar) ? avatar : QString(DEFAULT_AVATAR);
}

QString UserPrefs::sheet_for(const QString& code) {
    const QString c = normalize_avatar(code);
    return c.isEmpty() ? QString(DEFAULT_AVATAR) : c;
}

void UserPrefs::set_home_cell(int64_t seed, Cell cell) {
    ensure_loaded();
    const Json* s = find_key(home_cell, "seed");
    const Json* x = find_key(home_cell, "x");
    const Json* y = find_key(home_cell, "y");
    // An unchanged cell returns early, which spares a file write when the same cell is reported
    // repeatedly.
    if (s && x && y && to_int(*s) == seed && to_int(*x) == cell.x && to_int(*y) == cell.y) return;
    Json c = Json::object();
    c["seed"] = seed;
    c["x"] = cell.x;
    c["y"] = cell.y;
    home_cell = std::move(c);
    save_prefs();
}

Cell UserPrefs::saved_home_cell(int64_t seed) {
    ensure_loaded();
    const Json* s = find_key(home_cell, "seed");
    // The cell belongs to one island seed; for another seed the answer is {-1, -1}. A missing seed
    // counts as 0, and then missing coordinates still give -1 each.
    if ((s ? to_int(*s) : 0) != seed) return Cell{-1, -1};
    const Json* x = find_key(home_cell, "x");
    const Json* y = find_key(home_cell, "y");
    auto coord = [](const Json* v) {
        // The clamp runs on 64 bits before the cast, so a huge number in the file can't overflow
        // int: it ends at 1048576, and a negative one at -1.
        return v ? static_cast<int>(std::clamp<int64_t>(to_int(*v, -1), -1, 1 << 20)) : -1;
    };
    return Cell{coord(x), coord(y)};
}

void UserPrefs::on_logged_in(const Json& account) {
    ensure_loaded();
    const QString remote = normalize_avatar(text_of(find_key(account, "avatar")));
    // The account's avatar is taken only when this device has none. Otherwise the device wins and
    // is pushed if the two differ. The account's value is normalised first, so "girl" there equals
    // a local "rogue" and causes no request.
    if (avatar.isEmpty() && !remote.isEmpty()) {
        avatar = remote;
        save_prefs();
    } else if (!avatar.isEmpty() && avatar != remote) {
        push_avatar();
    }
}

void UserPrefs::push_avatar() {
    Net* net = net_service();
    if (avatar.isEmpty() || !net || !net->is_logged_in()) return;
    Json body = Json::object();
    body["avatar"] = avatar.toStdString();
    net->request("PATCH", "/v1/me", body);  // not awaited: nothing reads the answer
    // The local copy of the account is updated at once, without waiting for the server.
    if (!net->account.is_object()) net->account = Json::object();
    net->account["avatar"] = avatar.toStdString();
}

void UserPrefs::apply_text_scale(Theme* theme, bool large) {
    if (!theme) return;
    const double k = large ? TEXT_SCALE_LARGE : 1.0;
    // Base sizes are recorded once, so scaling never compounds.
    if (!theme->meta.contains("base_font_sizes")) {
        QVariantMap base;
        base.insert("@default", theme->default_font_size);
        for (const QString& type : theme->type_names()) {
            const ThemeType* t = theme->find_type(type);
            if (!t) continue;
            for (const auto& [name, size] : t->font_sizes)
                base.insert(type + "/" + name, size);
        }
        theme->meta.insert("base_font_sizes", base);
    }
    const QVariantMap base = theme->meta.value("base_font_sizes").toMap();
    // Rounds to the nearest whole size: at 1.2, 18 becomes 21.6 and then 22, while 17 becomes 20.4
    // and then 20. At 1.0 the recorded sizes come back exactly.
    auto scaled = [k](int size) { return static_cast<int>(std::lround(size * k)); };
    for (auto it = base.constBegin(); it != base.constEnd(); ++it) {
        const int size = it.value().toInt();
        if (it.key() == "@default") {
            if (size > 0) theme->default_font_size = scaled(size);
            continue;
        }
        const QString type = it.key().section('/', 0, 0);
        // Everything after the first slash is the name, so a name may itself contain slashes.
        const QString name = it.key().section('/', 1);
        theme->set_font_size(name, type, scaled(size));
    }
    theme->emit_changed();
}

}  // namespace tavu
