#pragma once

#include "font.hpp"
#include "style_box.hpp"
#include "types.hpp"

#include <QHash>
#include <QString>
#include <QVariant>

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
    ThemeType& type(const QString& name) { return _types[name]; }
    const ThemeType* find_type(const QString& name) const;
    QStringList type_names() const;

    void set_color(const QString& name, const QString& type, const Color& c) {
        _types[type].colors[name] = c;
    }
    void set_constant(const QString& name, const QString& type, int v) {
        _types[type].constants[name] = v;
    }
    void set_font(const QString& name, const QString& type, const FontRef& f) {
        _types[type].fonts[name] = f;
    }
    void set_font_size(const QString& name, const QString& type, int v) {
        _types[type].font_sizes[name] = v;
    }
    void set_stylebox(const QString& name, const QString& type, const StyleBoxRef& b) {
        _types[type].styleboxes[name] = b;
    }

    void set_type_variation(const QString& variation, const QString& base) {
        _bases[variation] = base;
        _types[variation];
    }
    QString variation_base(const QString& variation) const { return _bases.value(variation); }
    bool is_variation(const QString& name) const { return _bases.contains(name); }
    // The variation, its base, the base's base ... ending in a base control kind.
    QStringList variation_chain(const QString& variation) const;

    FontRef default_font;
    int default_font_size = -1;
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
    std::map<QString, ThemeType> _types;
    QHash<QString, QString> _bases;
};

using ThemeRef = std::shared_ptr<Theme>;

}  // namespace tavu
