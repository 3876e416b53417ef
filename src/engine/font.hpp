#pragma once

#include "texture.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace tavu {

// A font resource: a font file drawn at one weight, or a reference to system families.
// Fallbacks are tried, in order, for characters the font lacks (Qt merges them per glyph).
class Font {
  public:
    enum class Kind { File, System };

    // Nothing when the file cannot be read or holds no font.
    static std::shared_ptr<Font> from_file(const QString& path, int weight);
    static std::shared_ptr<Font> system(const QStringList& families, int weight);
    // The platform's default font, for controls whose theme has none.
    static const std::shared_ptr<Font>& fallback_default();

    Kind kind() const { return _kind; }
    const QString& path() const { return _path; }
    const QStringList& families() const { return _families; }
    int weight() const { return _weight; }
    std::vector<std::shared_ptr<Font>> fallbacks;

    QFont qfont(double pixel_size) const;
    double ascent(double size) const;
    double descent(double size) const;
    double height(double size) const { return ascent(size) + descent(size); }
    double string_width(const QString& text, double size) const;
    // Lines of at most `width`, broken where the text allows a break (spaces, after a hyphen,
    // between ideographs), inside a word only when it alone is too wide, and then only
    // between whole characters: an emoji or a letter with its accents is never split.
    QStringList wrap(const QString& text, double size, double width) const;
    // The lines of text as drawn: wrapped in `width` or split at line breaks only, and at most
    // max_lines of them (0: all), the last kept one ending in an ellipsis within `width` when
    // any were dropped.
    QStringList lay_out(const QString& text, double size, double width, bool wrap,
                        int max_lines = 0) const;
    // The text cut to fit `width`, ending in an ellipsis when it had to be cut.
    QString elide(const QString& text, double size, double width) const;

    bool same_as(const Font& o) const;

  private:
    // Measuring is the hot part of layout: metrics are kept per pixel size.
    const QFontMetricsF& _metrics(double size) const;
    mutable std::map<std::pair<int, size_t>, std::shared_ptr<QFontMetricsF>> _metrics_cache;
    Kind _kind = Kind::System;
    QString _path;
    QStringList _families;
    int _weight = 400;
};

using FontRef = std::shared_ptr<Font>;

// Rasterised text as white coverage images, tinted by vertex colour when drawn.
struct TextImage {
    TextureRef fill;
    TextureRef outline;
    QPointF offset;    // from the pen point on the baseline to the image's top-left, in units
    double scale = 1;  // units per image pixel
};

namespace TextCache {
const TextImage& get(const Font& font, double size, const QString& text, int outline);
void clear();
}  // namespace TextCache

}  // namespace tavu
