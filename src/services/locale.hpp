#pragma once
// The language in which translation keys resolve, and the catalogues behind it.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include "engine/node.hpp"

namespace tavu {

// A gettext catalogue: key → text. Fuzzy entries and empty texts don't count.
class Catalogue {
  public:
    static Catalogue parse(const QByteArray& po_text);
    static Catalogue load(const QString& path);
    const QString* find(const QString& key) const;
    int size() const { return static_cast<int>(_texts.size()); }

  private:
    QHash<QString, QString> _texts;
};

// Tells screens that the language changed, wherever the change came from (settings, a portal,
// a harness option); one for the whole run.
class LanguageNotice : public QObject {
    Q_OBJECT
  signals:
    void changed(const QString& code);
};

class Locale : public Node {
    Q_OBJECT
  public:
    static const QStringList& SUPPORTED();
    static constexpr const char* FALLBACK = "en";
    static constexpr const char* DEFAULT = "tr";

    Locale();

    // Picks the language for an operating-system locale name such as "pt_BR" or "zh_TW".
    static QString detect(const QString& system_locale);

    // Announces the change on `notice()` when the language is another than before.
    static void set_language(const QString& code);
    static LanguageNotice* notice();
    static void set_platform_language(const QString& code);
    static QString current();

    // The text of a key in the current language; the key itself when it has none, which is
    // counted as a missing text.
    static QString translate(const QString& key);
    // For a caller that has a fallback of its own: nothing is counted. A text counts as
    // missing when it equals its key.
    static std::optional<QString> find(const QString& key);
    static bool has_translation(const QString& key);
    // Fills "{0}", "{1}" ... with the arguments as plain text; nothing else is interpreted.
    static QString format(const QString& text, const QStringList& args);

    // Where the catalogues are read from: "<dir>/<code>.po".
    static void set_catalogue_dir(const QString& dir);
};

}  // namespace tavu
