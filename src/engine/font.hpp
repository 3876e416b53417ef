#pragma once

#include "texture.hpp"

#include <QRectF>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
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
    // Internal, for the text cache: names qfont(size) among all fonts.
    const QString& _qfont_key(double size) const { return _sized(size).key; }

  private:
    // Measuring is the hot part of layout: metrics are kept per pixel size (and fallbacks),
    // with the widths of the strings measured at it, since layout asks for the same ones
    // again and again.
    struct Sized {
        QFontMetricsF metrics;
        QHash<QString, double> widths;
        // The Qt font's key, which shaped texts are kept under; making it is not cheap.
        QString key;
        // Panels built afresh wrap the same texts at the same few widths (the throwaway one of
        // a first layout pass among them), and breaking a line measures every prefix.
        struct Wrapped {
            double width;
            QStringList lines;
        };
        QHash<QString, std::vector<Wrapped>> wraps;
    };
    Sized& _sized(double size) const;
    static QStringList _wrap(const QFontMetricsF& fm, const QString& text, double width);
    const QFontMetricsF& _metrics(double size) const { return _sized(size).metrics; }
    mutable std::map<std::pair<int, size_t>, std::unique_ptr<Sized>> _metrics_cache;
    Kind _kind = Kind::System;
    QString _path;
    QStringList _families;
    int _weight = 400;
};

using FontRef = std::shared_ptr<Font>;

// Text drawn glyph by glyph from the shared atlas (Atlas::shared()): each glyph of a font,
// size and outline is rasterised once, at the window's pixel scale (Engine::text_oversample),
// and shared by every text that uses it. Glyphs that no draw list holds any more are given back,
// least recently drawn first, when the atlas reaches its cap. Mask glyphs are white coverage,
// tinted by the vertex colour; colour glyphs (emoji) keep their own colours.
namespace TextCache {
struct PlacedGlyph {
    TextureRef texture;
    QRectF rect;  // in units, from the pen point on the baseline
    bool colour = false;
    bool outline = false;
};
// The glyphs of one line, its outline's first when outline > 0 (a stroke `outline` units wide
// centred on the letters' edges, so it reaches half of that outward), then its letters'.
// Colour glyphs have no outline.
void glyphs(const Font& font, double size, const QString& text, int outline,
            std::vector<PlacedGlyph>& out);
// Forgets shaped texts and every glyph no draw list holds.
void clear();
int glyph_count();
}  // namespace TextCache

}  // namespace tavu
