#pragma once

#include "font.hpp"
#include "style_box.hpp"
#include "types.hpp"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

#include <map>
#include <memory>

namespace tavu {

// The settings of one control kind or type variation.
struct ThemeType {
    std::map<QString, Color> colors;
    std::map<QString, int> constants;
    std::map<QString, FontRef> fonts;
    std::map<QString, int> font_sizes;
    std::map<QString, StyleBoxRef> styleboxes;
};

// Colours, constants, fonts, font sizes and style boxes by control kind, plus named variations
// that stand on a base kind (or on another variation). Saved as our own JSON format.
class Theme {
  public:
    Theme() = default;
    Theme(const Theme& o);
    Theme& operator=(const Theme& o);
    ~Theme();

    // Mutable access counts as a change (see emit_changed).
    ThemeType& type(const QString& name) {
        _touch();
        return _types[name];
    }
    const ThemeType* find_type(const QString& name) const;
    QStringList type_names() const;

    void set_color(const QString& name, const QString& type, const Color& c) {
        this->type(type).colors[name] = c;
    }
    void set_constant(const QString& name, const QString& type, int v) {
        this->type(type).constants[name] = v;
    }
    void set_font(const QString& name, const QString& type, const FontRef& f) {
        this->type(type).fonts[name] = f;
    }
    void set_font_size(const QString& name, const QString& type, int v) {
        this->type(type).font_sizes[name] = v;
    }
    void set_stylebox(const QString& name, const QString& type, const StyleBoxRef& b) {
        this->type(type).styleboxes[name] = b;
    }

    void set_type_variation(const QString& variation, const QString& base) {
        _bases[variation] = base;
        type(variation);
    }
    QString variation_base(const QString& variation) const { return _bases.value(variation); }
    bool is_variation(const QString& name) const { return _bases.contains(name); }
    // The variation, its base, the base's base ... ending in a base control kind.
    QStringList variation_chain(const QString& variation) const;

    FontRef default_font;
    int default_font_size = -1;

    // Every control styled by this theme restyles, remeasures and lays out again, at once.
    // The setters above queue this on their own (it then happens before the next frame's
    // layout, once however many values changed); code that writes the fields, the meta
    // marks or a font's fallbacks directly calls it afterwards.
    void emit_changed();
    // Counts the changes, for those who cache what they read from the theme.
    std::uint64_t version() const { return _version; }
    // Counts what can change the result of a control's theme lookup: a change or the end of
    // any theme, a control's theme or variation set, the default theme replaced. Controls key
    // their lookup caches on it and on Node::parent_changes().
    static std::uint64_t lookup_epoch() { return _lookup_epoch; }
    static void _bump_lookup_epoch() { ++_lookup_epoch; }

    // Internal: runs the queued notifications (the viewport does at the start of a frame's
    // layout), and the trees' hooks that receive them.
    static void flush_changes();
    using ChangeListener = std::function<void(const std::vector<const Theme*>&)>;
    static int add_change_listener(ChangeListener fn);
    static void remove_change_listener(int id);
    // Marks set on a theme at run time (never saved): e.g. that fallbacks were attached.
    QHash<QString, QVariant> meta;

    // Every distinct font the theme holds, its default first.
    std::vector<FontRef> all_fonts() const;

    Error save(const QString& path) const;
    static std::shared_ptr<Theme> load(const QString& path, Error* err = nullptr);
    QJsonObject to_json() const;
    static std::shared_ptr<Theme> from_json(const QJsonObject& o);
    bool equals(const Theme& o) const;

  private:
    void _touch();
    std::map<QString, ThemeType> _types;
    std::uint64_t _version = 0;
    QHash<QString, QString> _bases;
    static inline std::uint64_t _lookup_epoch = 0;
};

using ThemeRef = std::shared_ptr<Theme>;

}  // namespace tavu
