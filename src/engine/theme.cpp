/*
 * Stores styling values by type name, tells listeners when they change, and turns a whole theme
 * into JSON and back. type() and assignment go through _touch, which raises the version and the
 * lookup epoch and queues the theme; flush_changes later hands the whole queue to the listeners as
 * one batch. save writes what to_json builds, and load passes the parsed file to from_json; the
 * two agree on a font table in which fallbacks come before the fonts that use them. The queue, the
 * listeners and the epoch are shared by all themes and used without locks, so callers keep to one
 * thread.
 */
#include "theme.hpp"

#include "engine.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace tavu {

namespace {

// Themes changed since the last flush, in the order they first changed.
std::vector<const Theme*>& pending_changes() {
    // A function-local static is built on first use, so a theme with static storage can queue
    // itself whatever the initialisation order.
    static std::vector<const Theme*> list;
    return list;
}

// Ordered by id, so listeners run in the order they were added.
std::map<int, Theme::ChangeListener>& change_listeners() {
    static std::map<int, Theme::ChangeListener> map;
    return map;
}

}  // namespace

// The copy starts with its own version at 0 and is not queued as changed, unlike the target of an
// assignment.
Theme::Theme(const Theme& o)
    : default_font(o.default_font),
      default_font_size(o.default_font_size),
      meta(o.meta),
      _types(o._types),
      _bases(o._bases) {}

Theme& Theme::operator=(const Theme& o) {
    if (this == &o) return *this;
    default_font = o.default_font;
    default_font_size = o.default_font_size;
    meta = o.meta;
    _types = o._types;
    _bases = o._bases;
    // The target's own version goes up; the source's version is not taken over, so a cache keyed
    // on this theme sees a new number.
    _touch();
    return *this;
}

Theme::~Theme() {
    // The queue holds raw pointers, so a dying theme has to leave it or the next flush would hand
    // out a dangling one.
    std::erase(pending_changes(), this);
    ++_lookup_epoch;
}

void Theme::_touch() {
    ++_version;
    ++_lookup_epoch;
    auto& p = pending_changes();
    // A theme is queued once however many values change before the flush.
    if (std::find(p.begin(), p.end(), this) == p.end()) p.push_back(this);
}

// Delivers everything queued so far, including other themes, not just this one.
void Theme::emit_changed() {
    _touch();
    flush_changes();
}

void Theme::flush_changes() {
    if (pending_changes().empty()) return;
    // The queue is emptied before any listener runs, so a theme changed by a listener lands in a
    // fresh list and waits for the next flush. The clear() is needed because a moved-from vector
    // has no guaranteed content.
    const std::vector<const Theme*> changed = std::move(pending_changes());
    pending_changes().clear();
    // A listener may add or remove listeners; walk a copy.
    const auto listeners = change_listeners();
    // Because of the copy, a listener removed during this walk is still called in it, and one
    // added is first called at the next flush.
    for (const auto& [id, fn] : listeners)
        fn(changed);
}

// Returns the id that remove_change_listener takes. Ids count up from 1 and are not handed out
// again after a removal.
int Theme::add_change_listener(ChangeListener fn) {
    static int next = 1;
    change_listeners().emplace(next, std::move(fn));
    return next++;
}

void Theme::remove_change_listener(int id) {
    change_listeners().erase(id);
}

// Unlike type(), this neither creates a missing entry nor counts as a change; an unknown name
// gives null.
const ThemeType* Theme::find_type(const QString& name) const {
    auto it = _types.find(name);
    return it == _types.end() ? nullptr : &it->second;
}

QStringList Theme::type_names() const {
    QStringList out;
    for (const auto& [k, v] : _types)
        out << k;
    return out;
}

QStringList Theme::variation_chain(const QString& variation) const {
    QStringList chain;
    QString cur = variation;
    // The contains() test ends a circular chain: with A based on B and B on A, asking for A gives
    // A, B. A name without a base yields an empty string, which ends the normal case.
    while (!cur.isEmpty() && !chain.contains(cur)) {
        chain << cur;
        cur = _bases.value(cur);
    }
    return chain;
}

// Fallbacks are not followed; a font reachable only as another font's fallback is not listed.
std::vector<FontRef> Theme::all_fonts() const {
    std::vector<FontRef> out;
    auto add = [&](const FontRef& f) {
        if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    };
    add(default_font);
    for (const auto& [name, t] : _types) {
        for (const auto& [k, f] : t.fonts)
            add(f);
    }
    return out;
}

QJsonObject Theme::to_json() const {
    // Fonts are written once in a table and referred to by index, so fonts that many
    // variations share are still one object after loading.
    std::vector<FontRef> fonts;
    // Gives a font's table index, adding it if needed. Fallbacks are added before the font itself,
    // so they get lower indexes, which from_json relies on. A font with one new fallback thus
    // takes index 1 in an empty table, its fallback 0. Fallbacks must not form a cycle, as a font
    // enters the table only after the recursion.
    std::function<int(const FontRef&)> index_of = [&](const FontRef& f) -> int {
        auto it = std::find(fonts.begin(), fonts.end(), f);
        if (it != fonts.end()) return int(it - fonts.begin());
        for (const auto& fb : f->fallbacks) {
            if (fb) index_of(fb);
        }
        fonts.push_back(f);
        return int(fonts.size()) - 1;
    };
    QJsonObject types;
    for (const auto& [name, t] : _types) {
        QJsonObject o;
        if (_bases.contains(name)) o["base"] = _bases.value(name);
        QJsonObject colors, consts, fnts, sizes, boxes;
        for (const auto& [k, v] : t.colors)
            colors[k] = tavu::to_json(v);
        for (const auto& [k, v] : t.constants)
            consts[k] = v;
        for (const auto& [k, v] : t.fonts) {
            if (v) fnts[k] = index_of(v);
        }
        for (const auto& [k, v] : t.font_sizes)
            sizes[k] = v;
        for (const auto& [k, v] : t.styleboxes) {
            if (v) boxes[k] = v->save();
        }
        if (!colors.isEmpty()) o["colors"] = colors;
        if (!consts.isEmpty()) o["constants"] = consts;
        if (!fnts.isEmpty()) o["fonts"] = fnts;
        if (!sizes.isEmpty()) o["font_sizes"] = sizes;
        if (!boxes.isEmpty()) o["styleboxes"] = boxes;
        // Written even when all groups are empty, so the type's name and base survive a round
        // trip.
        types[name] = o;
    }
    QJsonObject root;
    root["format"] = "tavu.theme";
    root["version"] = 1;
    if (default_font) root["default_font"] = index_of(default_font);
    // Sizes of 0 or less are left out and come back as -1.
    if (default_font_size > 0) root["default_font_size"] = default_font_size;
    QJsonArray font_list;
    // By now every font and fallback is in the table, the default having been added above. The
    // index_of calls below therefore only look up and never grow the vector being walked.
    for (const auto& f : fonts) {
        QJsonObject fo;
        fo["kind"] = f->kind() == Font::Kind::File ? "file" : "system";
        if (f->kind() == Font::Kind::File) {
            fo["path"] = f->path();
        } else {
            fo["families"] = QJsonArray::fromStringList(f->families());
        }
        fo["weight"] = f->weight();
        QJsonArray fbs;
        for (const auto& fb : f->fallbacks) {
            if (fb) fbs.append(index_of(fb));
        }
        if (!fbs.isEmpty()) fo["fallbacks"] = fbs;
        font_list.append(fo);
    }
    root["fonts"] = font_list;
    root["types"] = types;
    return root;
}

// Returns null unless the format mark matches; missing or mistyped parts otherwise fall back to
// defaults. Filling types goes through type(), so a loaded theme that has types is also queued as
// changed.
std::shared_ptr<Theme> Theme::from_json(const QJsonObject& root) {
    if (root["format"].toString() != "tavu.theme") return nullptr;
    auto theme = std::make_shared<Theme>();
    std::vector<FontRef> fonts;
    for (const auto& v : root["fonts"].toArray()) {
        const QJsonObject fo = v.toObject();
        FontRef f;
        if (fo["kind"].toString() == "file") {
            f = Font::from_file(fo["path"].toString(), fo["weight"].toInt(400));
        } else {
            QStringList fams;
            for (const auto& x : fo["families"].toArray())
                fams << x.toString();
            f = Font::system(fams, fo["weight"].toInt(400));
        }
        if (f) {
            for (const auto& i : fo["fallbacks"].toArray()) {
                const int k = i.toInt(-1);
                // Only fonts already read can be referred to, so a font can't name itself or a
                // later one; other indexes are dropped.
                if (k >= 0 && k < int(fonts.size()) && fonts[size_t(k)]) {
                    f->fallbacks.push_back(fonts[size_t(k)]);
                }
            }
        }
        // A null font is stored too, so the indexes of those after it still match the file.
        fonts.push_back(f);
    }
    auto font_at = [&](const QJsonValue& v) -> FontRef {
        const int k = v.toInt(-1);
        return k >= 0 && k < int(fonts.size()) ? fonts[size_t(k)] : nullptr;
    };
    if (root.contains("default_font")) theme->default_font = font_at(root["default_font"]);
    theme->default_font_size = root["default_font_size"].toInt(-1);
    const QJsonObject types = root["types"].toObject();
    for (auto it = types.begin(); it != types.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        ThemeType& t = theme->type(it.key());
        if (o.contains("base")) theme->_bases[it.key()] = o["base"].toString();
        const QJsonObject colors = o["colors"].toObject();
        for (auto c = colors.begin(); c != colors.end(); ++c) {
            t.colors[c.key()] = color_from_json(c.value());
        }
        const QJsonObject consts = o["constants"].toObject();
        for (auto c = consts.begin(); c != consts.end(); ++c)
            t.constants[c.key()] = c->toInt();
        const QJsonObject fnts = o["fonts"].toObject();
        for (auto c = fnts.begin(); c != fnts.end(); ++c) {
            // An index that leads to no font leaves the entry out instead of storing null.
            if (FontRef f = font_at(c.value())) t.fonts[c.key()] = f;
        }
        const QJsonObject sizes = o["font_sizes"].toObject();
        for (auto c = sizes.begin(); c != sizes.end(); ++c)
            t.font_sizes[c.key()] = c->toInt();
        const QJsonObject boxes = o["styleboxes"].toObject();
        for (auto c = boxes.begin(); c != boxes.end(); ++c) {
            if (auto b = StyleBox::load(c->toObject())) t.styleboxes[c.key()] = b;
        }
    }
    return theme;
}

Error Theme::save(const QString& path) const {
    const QString file = Engine::res_path(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so each early return
    // below leaves an existing file as it was. A folder that could not be created shows up as
    // CantOpen.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return Error::CantOpen;
    const QByteArray bytes = QJsonDocument(to_json()).toJson(QJsonDocument::Indented);
    if (out.write(bytes) != bytes.size()) return Error::CantWrite;
    return out.commit() ? Error::Ok : Error::CantWrite;
}

// The err pointer is optional and is also set to Ok on success. Invalid JSON, a root that is not
// an object and a wrong format mark all give ParseError.
std::shared_ptr<Theme> Theme::load(const QString& path, Error* err) {
    QFile in(Engine::res_path(path));
    if (!in.open(QIODevice::ReadOnly)) {
        if (err) *err = in.exists() ? Error::CantOpen : Error::FileNotFound;
        return nullptr;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &pe);
    auto theme = doc.isObject() ? from_json(doc.object()) : nullptr;
    if (err) *err = theme ? Error::Ok : Error::ParseError;
    return theme;
}

// Compares what would be saved, so meta, the version and null fonts or style boxes play no part,
// and default sizes of 0 and -1 count as equal.
bool Theme::equals(const Theme& o) const {
    return to_json() == o.to_json();
}

}  // namespace tavu
