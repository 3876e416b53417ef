/*
 * Turns translation keys into text for the current language, read from gettext .po files. A lookup
 * runs from `translate` through `find` to `current`, which names the language, and then to a
 * catalogue that is read from disk on first use and cached by code. The static methods share one
 * language, directory and cache, so they work without a `Locale` object; constructing one sets the
 * language from the system's. Switching language keeps the loaded catalogues, while a new
 * directory drops them.
 */
#include "services/locale.hpp"

#include <QFile>
#include <QLocale>

#include "engine/engine.hpp"
#include "engine/missing_assets.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

struct Translations {
    QString locale = Locale::FALLBACK;
    QString dir;
    QHash<QString, Catalogue> loaded;

    // A file that can't be read is cached as an empty catalogue, so its warning comes once per
    // code until the cache is cleared. The reference points into the hash: use it before another
    // load or a clear.
    const Catalogue& catalogue(const QString& code) {
        auto it = loaded.find(code);
        if (it == loaded.end()) {
            const QString base = dir.isEmpty() ? Engine::res_path("data/i18n") : dir;
            it = loaded.insert(code, Catalogue::load(base + "/" + code + ".po"));
        }
        return it.value();
    }
};

Translations& translations() {
    static Translations t;
    return t;
}

// One quoted PO string, with its escapes undone.
QString unquote(const QByteArray& line) {
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    // With fewer than two quotes on the line the result is empty. Text before the first quote,
    // such as the keyword, is skipped.
    if (first < 0 || last <= first) return {};
    // Bytes are collected first and decoded once at the end, so a multi-byte character is never
    // split.
    QByteArray out;
    for (qsizetype i = first + 1; i < last; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < last) {
            char n = line[++i];
            switch (n) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                default:
                    out += n;
                    break;
            }
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

}  // namespace

Catalogue Catalogue::parse(const QByteArray& po_text) {
    Catalogue c;
    QString msgid;
    QString msgstr;
    // Where a continuation line is appended; null makes such lines be ignored.
    QString* target = nullptr;
    bool fuzzy = false;
    bool have_entry = false;
    auto flush = [&] {
        // The header entry, whose msgid is empty, is dropped here too. For a repeated msgid the
        // last text wins.
        if (have_entry && !fuzzy && !msgid.isEmpty() && !msgstr.isEmpty())
            c._texts.insert(msgid, msgstr);
        msgid.clear();
        msgstr.clear();
        target = nullptr;
        fuzzy = false;
        have_entry = false;
    };
    for (const QByteArray& raw : po_text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) {
            flush();
            continue;
        }
        if (line.startsWith("#,")) {
            // Flags stand before their entry, so the previous one must be stored first, or it
            // would be marked fuzzy when no blank line separates them.
            if (have_entry) flush();
            if (line.contains("fuzzy")) fuzzy = true;
            continue;
        }
        if (line.startsWith('#')) continue;
        if (line.startsWith("msgctxt")) {
            if (have_entry) flush();
            target = nullptr;
        } else if (line.startsWith("msgid_plural")) {
            target = nullptr;
        } else if (line.startsWith("msgid")) {
            if (have_entry) {
                const bool keep_fuzzy = fuzzy;
                flush();
                fuzzy = keep_fuzzy;
            }
            have_entry = true;
            msgid = unquote(line);
            target = &msgid;
        } else if (line.startsWith("msgstr[0]") || line.startsWith("msgstr ") || line == "msgstr") {
            msgstr = unquote(line);
            target = &msgstr;
        } else if (line.startsWith("msgstr[")) {
            target = nullptr;  // other plural forms: the game shows the first
        } else if (line.startsWith('"') && target) {
            *target += unquote(line);
        }
    }
    // The last entry may have no blank line after it.
    flush();
    return c;
}

Catalogue Catalogue::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("Locale: cannot read %s", qUtf8Printable(path));
        return {};
    }
    return parse(f.readAll());
}

const QString* Catalogue::find(const QString& key) const {
    auto it = _texts.constFind(key);
    return it == _texts.constEnd() ? nullptr : &it.value();
}

const QStringList& Locale::SUPPORTED() {
    static const QStringList codes = {"tr", "en", "ru", "zh", "pt_BR", "ko", "es", "ja"};
    return codes;
}

Locale::Locale() : Node("Locale") {
    set_language(detect(QLocale::system().name()));
}

// The full name is tried before its language part: "pt_BR" matches as it is, "zh_TW" gives "zh",
// and "de_DE" matches neither and gives "tr".
QString Locale::detect(const QString& system_locale) {
    if (SUPPORTED().contains(system_locale)) return system_locale;
    const QString language = system_locale.section('_', 0, 0);
    if (SUPPORTED().contains(language)) return language;
    return DEFAULT;
}

void Locale::set_language(const QString& code) {
    const QString before = current();
    // An unsupported code selects "en" here, not the "tr" that `detect` ends with.
    translations().locale = SUPPORTED().contains(code) ? code : QString(FALLBACK);
    if (current() != before) emit notice()->changed(current());
}

LanguageNotice* Locale::notice() {
    static LanguageNotice n;
    return &n;
}

void Locale::set_platform_language(const QString& code) {
    UserPrefs::ensure_loaded();
    // A language stored in the preferences wins over the platform's, and an unsupported code
    // changes nothing.
    if (UserPrefs::lang.isEmpty() && SUPPORTED().contains(code)) set_language(code);
}

QString Locale::current() {
    const QString& loc = translations().locale;
    if (SUPPORTED().contains(loc)) return loc;
    const QString language = loc.section('_', 0, 0);
    if (SUPPORTED().contains(language)) return language;
    return FALLBACK;
}

QString Locale::translate(const QString& key) {
    if (std::optional<QString> text = find(key)) return *text;
    MissingAssets::text(key);
    return key;
}

std::optional<QString> Locale::find(const QString& key) {
    const QString* text = translations().catalogue(current()).find(key);
    if (!text || *text == key) return std::nullopt;
    return *text;
}

bool Locale::has_translation(const QString& key) {
    return find(key).has_value();
}

// One pass over the text, so placeholders inside an argument are not filled. With the single
// argument "3", "{0}/{1}" becomes "3/{1}": an index without an argument stays as written, as does
// "{}".
QString Locale::format(const QString& text, const QStringList& args) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const qsizetype close = text.indexOf('}', i + 1);
            if (close > i + 1) {
                bool ok = false;
                const int n = text.mid(i + 1, close - i - 1).toInt(&ok);
                if (ok && n >= 0 && n < args.size()) {
                    out += args[n];
                    i = close;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

void Locale::set_catalogue_dir(const QString& dir) {
    translations().dir = dir;
    translations().loaded.clear();
}

}  // namespace tavu
