/*
 * Turns font descriptions and text into measurements, wrapped lines and placed glyph images. Font
 * builds a QFont from its families and weight and keeps metrics, widths and wrapped lines for each
 * rounded size. TextCache works in two stages: text is shaped once into glyph indices and pen
 * positions in units, then each glyph is rasterised into the shared atlas at the current text
 * scale. A glyph's texture reference count tells the cache whether anyone still uses it, so
 * callers must hold the references they draw with. The memories of measured, wrapped and shaped
 * texts are bounded by emptying them when full.
 */
#include "font.hpp"

#include "engine.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unordered_map>

#include <cmath>

namespace tavu {

namespace {

// Maps a resolved file path to the family Qt registered for it, so a file is added to the font
// database once however many weights are asked for.
QHash<QString, QString>& loaded_families() {
    static QHash<QString, QString> map;
    return map;
}

QFont::Weight qt_weight(int w) {
    return static_cast<QFont::Weight>(std::clamp(w, 100, 900));
}

}  // namespace

std::shared_ptr<Font> Font::from_file(const QString& path, int weight) {
    const QString file = Engine::res_path(path);
    auto it = loaded_families().find(file);
    QString family;
    if (it != loaded_families().end()) {
        family = it.value();
    } else {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList fams =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        family = fams.value(0);
        // A failed load is remembered as an empty family, so later calls for the same file return
        // null without trying again.
        loaded_families().insert(file, family);
    }
    if (family.isEmpty()) return nullptr;
    auto f = std::make_shared<Font>();
    f->_kind = Kind::File;
    f->_path = path;
    f->_families = {family};
    f->_weight = weight;
    return f;
}

std::shared_ptr<Font> Font::system(const QStringList& families, int weight) {
    auto f = std::make_shared<Font>();
    f->_kind = Kind::System;
    f->_families = families;
    f->_weight = weight;
    return f;
}

const std::shared_ptr<Font>& Font::fallback_default() {
    // An empty family list leaves the choice of family to Qt's default font.
    static auto f = system({}, 400);
    return f;
}

QFont Font::qfont(double pixel_size) const {
    QStringList fams = _families;
    // Fallback families follow the font's own, so they are tried after it. Only the direct
    // families of each fallback are added, not its own fallbacks, and null entries are skipped.
    for (const auto& fb : fallbacks) {
        if (fb) fams += fb->_families;
    }
    QFont q;
    if (!fams.isEmpty()) q.setFamilies(fams);
    q.setWeight(qt_weight(_weight));
    // Pixel sizes are whole numbers of at least 1, since Qt rejects zero: 15.6 becomes 16 and 0.3
    // becomes 1.
    q.setPixelSize(std::max(1, int(std::lround(pixel_size))));
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

Font::Sized& Font::_sized(double size) const {
    // The size is rounded as in qfont(), so 15.6 and 16.4 share the entry for 16. The number of
    // fallbacks is part of the key because adding one changes the families the metrics are made
    // from.
    const std::pair<int, size_t> key(int(std::lround(size)), fallbacks.size());
    auto it = _metrics_cache.find(key);
    if (it == _metrics_cache.end()) {
        const QFont q = qfont(size);
        // Held by pointer, so the reference handed out stays good when the cache later gains other
        // sizes.
        auto s = std::unique_ptr<Sized>(new Sized{QFontMetricsF(q), {}, q.key(), {}});
        it = _metrics_cache.emplace(key, std::move(s)).first;
    }
    return *it->second;
}

double Font::ascent(double size) const {
    return _metrics(size).ascent();
}
double Font::descent(double size) const {
    return _metrics(size).descent();
}

double Font::string_width(const QString& text, double size) const {
    Sized& s = _sized(size);
    auto it = s.widths.constFind(text);
    if (it != s.widths.constEnd()) return it.value();
    // Changing texts (a countdown) would grow it without end.
    if (s.widths.size() >= 4096) s.widths.clear();
    const double w = s.metrics.horizontalAdvance(text);
    s.widths.insert(text, w);
    return w;
}

namespace {

QString trimmed_end(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

QString trimmed_start(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

// The pieces of text between consecutive boundaries of one kind.
QStringList pieces(QTextBoundaryFinder::BoundaryType type, const QString& text) {
    QStringList out;
    QTextBoundaryFinder f(type, text);
    qsizetype from = 0;
    for (qsizetype at = f.toNextBoundary(); at >= 0; at = f.toNextBoundary()) {
        if (at > from) out << text.mid(from, at - from);
        from = at;
    }
    if (from < text.size()) out << text.mid(from);
    return out;
}

}  // namespace

QStringList Font::wrap(const QString& text, double size, double width) const {
    Sized& sized = _sized(size);
    // Wrapped lines are kept per text with a few widths each, and a width must match exactly to be
    // reused.
    auto known = sized.wraps.find(text);
    if (known != sized.wraps.end()) {
        for (const Sized::Wrapped& w : *known) {
            if (w.width == width) return w.lines;
        }
    }
    const QStringList out = _wrap(sized.metrics, text, width);
    if (known == sized.wraps.end()) {
        // Emptying the table invalidates its iterators, so this happens only when the text was not
        // found, and the insert below supplies a new one.
        if (sized.wraps.size() >= 1024) sized.wraps.clear();
        known = sized.wraps.insert(text, {});
    }
    // A label that follows a dragged edge would keep adding widths.
    if (known->size() >= 4) known->erase(known->begin());
    known->push_back({width, out});
    return out;
}

QStringList Font::_wrap(const QFontMetricsF& fm, const QString& text, double width) {
    // Trailing spaces do not count towards the width, as they are cut when the line is stored.
    // With letters one unit wide and a width of 11, "hello brave " still fits, so "hello brave
    // world" becomes "hello brave" and "world".
    auto fits = [&](const QString& s) { return fm.horizontalAdvance(trimmed_end(s)) <= width; };
    QStringList out;
    for (const QString& para : text.split('\n')) {
        QString line;
        for (QString seg : pieces(QTextBoundaryFinder::Line, para)) {
            if (fits(line + seg)) {
                line += seg;
                continue;
            }
            // A line holding only spaces is not stored, so indentation before a word that does not
            // fit makes no blank line. After a real break, the next segment loses its leading
            // spaces.
            if (!trimmed_end(line).isEmpty()) {
                out << trimmed_end(line);
                line.clear();
                seg = trimmed_start(seg);
            }
            if (fits(seg)) {
                line = seg;
                continue;
            }
            // A word wider than the line is broken where it must be.
            for (const QString& g : pieces(QTextBoundaryFinder::Grapheme, seg)) {
                // The emptiness test lets each line take at least one grapheme, so breaking still
                // moves forward when the width is narrower than a letter. Graphemes keep combined
                // characters whole.
                if (!line.isEmpty() && !fits(line + g)) {
                    out << trimmed_end(line);
                    line.clear();
                }
                line += g;
            }
        }
        // Runs for empty paragraphs as well, so "a\n\nb" keeps its blank middle line.
        out << trimmed_end(line);
    }
    return out;
}

QStringList Font::lay_out(const QString& text, double size, double width, bool wrap_lines,
                          int max_lines) const {
    QStringList lines = wrap_lines ? wrap(text, size, std::max(1.0, width)) : text.split('\n');
    if (max_lines > 0 && lines.size() > max_lines) {
        // The ellipsis is added before measuring, so it shows that text was left out even if the
        // last line would fit. elide() then shortens the line where the ellipsis makes it too
        // wide.
        const QString last = trimmed_end(lines.at(max_lines - 1)) + QChar(0x2026);
        lines.resize(max_lines);
        lines.last() = width > 0 ? elide(last, size, width) : last;
    }
    return lines;
}

QString Font::elide(const QString& text, double size, double width) const {
    return _metrics(size).elidedText(text, Qt::ElideRight, width);
}

bool Font::same_as(const Font& o) const {
    // Compares what the fonts are made from, not their caches. The families of a file font are not
    // compared, since they follow from its path; fallbacks are compared in order and recursively,
    // with null entries matching only null.
    if (_kind != o._kind || _path != o._path || _weight != o._weight) return false;
    if (_kind == Kind::System && _families != o._families) return false;
    if (fallbacks.size() != o.fallbacks.size()) return false;
    for (size_t i = 0; i < fallbacks.size(); ++i) {
        if (bool(fallbacks[i]) != bool(o.fallbacks[i])) return false;
        if (fallbacks[i] && !fallbacks[i]->same_as(*o.fallbacks[i])) return false;
    }
    return true;
}

namespace TextCache {

namespace {

struct Shaped {
    struct Glyph {
        int font;
        quint32 index;
        double x;  // pen position in units, at the size the text was shaped at
    };
    std::vector<Glyph> glyphs;
};

// Sizes are stored as whole 1/64 pixels, so tiny floating-point differences do not make separate
// rasters: 16.001 * 64 rounds to 1024, as 16 does.
struct GlyphKey {
    int font;
    quint32 index;
    int px64;       // raster size in 1/64 pixels
    int outline64;  // outline stroke width in 1/64 pixels, 0 for the letter itself
    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        size_t h = std::hash<int>()(k.font);
        for (const size_t v : {size_t(k.index), size_t(k.px64), size_t(k.outline64)})
            h = h * 1000003u ^ v;
        return h;
    }
};

struct Glyph {
    TextureRef texture;  // none for blank glyphs (spaces)
    QPoint offset;       // raster pixels from the pen to the image's top-left
    bool colour = false;
    Atlas::Slot slot;
    // Value of the cache's tick at the last request; the lowest goes first when room is needed.
    std::uint64_t used = 0;
};

class Cache {
  public:
    // The returned reference points into the table, so it is good only until the next call to
    // shape() or clear().
    const Shaped& shape(const Font& font, double size, const QString& text) {
        // The separator character keeps the font key and the text from running into each other.
        const QString key = font._qfont_key(size) + QChar(0x1f) + text;
        auto it = _shaped.find(key);
        if (it != _shaped.end()) return it.value();
        const QFont qf = font.qfont(size);
        // A bounded memory of shaped texts: a countdown shapes a new text every second.
        if (_shaped.size() > 4096) _shaped.clear();
        Shaped sh;
        QTextLayout layout(text, qf);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid()) {
            for (const QGlyphRun& run : layout.glyphRuns()) {
                // One text can yield several runs with different fonts, for example where a
                // fallback supplies some letters, so the font id is stored with each glyph.
                const int f = _font_id(run.rawFont());
                const auto idx = run.glyphIndexes();
                const auto pos = run.positions();
                for (qsizetype i = 0; i < idx.size() && i < pos.size(); ++i)
                    sh.glyphs.push_back({f, idx[i], pos[i].x()});
            }
        }
        return _shaped.insert(key, sh).value();
    }

    const Glyph& glyph(int font, quint32 index, double px, double outline_px) {
        const GlyphKey key{font, index, int(std::lround(px * 64)),
                           int(std::lround(outline_px * 64))};
        auto it = _glyphs.find(key);
        // The raster is finished before the entry is inserted, so making room in the atlas cannot
        // evict the glyph being added.
        if (it == _glyphs.end()) it = _glyphs.emplace(key, _raster(key, px, outline_px)).first;
        it->second.used = ++_tick;
        return it->second;
    }

    void clear() {
        _shaped.clear();
        for (auto it = _glyphs.begin(); it != _glyphs.end();) {
            // A use count of 1 means that only this cache holds the texture. Glyphs still held by
            // a draw list keep their slot, because freeing it would let other pixels replace them.
            if (!it->second.texture || it->second.texture.use_count() == 1) {
                Atlas::shared()._free(it->second.slot);
                it = _glyphs.erase(it);
            } else {
                ++it;
            }
        }
    }

    int count() const { return int(_glyphs.size()); }

  private:
    int _font_id(const QRawFont& f) {
        // Ids are positions in _fonts, which only grows, so the ids inside cached glyph keys and
        // shaped texts stay valid even after clear().
        for (size_t i = 0; i < _fonts.size(); ++i) {
            if (_fonts[i] == f) return int(i);
        }
        _fonts.push_back(f);
        return int(_fonts.size()) - 1;
    }

    Glyph _raster(const GlyphKey& key, double px, double outline_px) {
        QRawFont rf = _fonts[size_t(key.font)];
        rf.setPixelSize(px);
        Glyph g;
        const QRectF br = rf.boundingRect(key.index);
        if (br.isEmpty()) return g;
        // One spare pixel on each side leaves room for smoothed edges, plus half the stroke, which
        // spreads equally to both sides of the outline: a 4 pixel stroke gives a pad of 3.
        const int pad = 1 + int(std::ceil(outline_px / 2));
        // The origin is where the pen stands inside the image. For bounds from (0.6, -11.2) to
        // (7.3, 0.2) and a pad of 1 it is (1, 13), and the image is 10 by 15.
        const QPoint origin(pad - int(std::floor(br.left())), pad - int(std::floor(br.top())));
        const QSize size(int(std::ceil(br.right())) + origin.x() + pad,
                         int(std::ceil(br.bottom())) + origin.y() + pad);
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the image before the
            // pixels are read below.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            if (outline_px > 0) {
                const QPainterPath path = rf.pathForGlyph(key.index).translated(origin);
                if (path.isEmpty()) return g;  // a picture glyph: it has no outline
                QPainterPathStroker st;
                st.setWidth(outline_px);
                st.setJoinStyle(Qt::RoundJoin);
                st.setCapStyle(Qt::RoundCap);
                // The stroke is united with the letter's shape, so the outline image is solid
                // under the letter and shows no gap along its smoothed edge.
                p.fillPath(st.createStroke(path).united(path), Qt::white);
            } else {
                QGlyphRun run;
                run.setRawFont(rf);
                run.setGlyphIndexes({key.index});
                run.setPositions({QPointF(0, 0)});
                p.setPen(Qt::white);
                p.drawGlyphRun(origin, run);
            }
        }
        // Letters are painted white, so colour can only come from the glyph's own picture.
        // Outlines are never marked as coloured.
        g.colour = outline_px <= 0 && has_colour(img);
        g.offset = -origin;
        g.slot = _place(size);
        Atlas::shared()._write(g.slot, img.convertToFormat(QImage::Format_RGBA8888));
        g.texture = Atlas::shared()._texture(g.slot);
        return g;
    }

    static bool has_colour(const QImage& img) {
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = line[x];
                // White ink has equal channels at every opacity, and the margin of 8 allows for
                // small rounding differences. Comparing red with green and green with blue is
                // enough, as red and blue can then differ by 16 at most.
                if (std::abs(qRed(c) - qGreen(c)) > 8 || std::abs(qGreen(c) - qBlue(c)) > 8) {
                    return true;
                }
            }
        }
        return false;
    }

    // Room in the atlas; past its cap, glyphs that no draw list holds go first, least recently
    // drawn first.
    Atlas::Slot _place(const QSize& size) {
        Atlas& atlas = Atlas::shared();
        Atlas::Slot s = atlas._alloc(size.width(), size.height(), false);
        if (s.valid()) return s;
        std::vector<std::pair<std::uint64_t, GlyphKey>> idle;
        for (const auto& [k, g] : _glyphs) {
            // Blank glyphs are left out: they have no texture, so dropping them would gain no
            // room.
            if (g.texture && g.texture.use_count() == 1) idle.emplace_back(g.used, k);
        }
        std::sort(idle.begin(), idle.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [used, k] : idle) {
            // Looked up again by key, as the list holds copies of keys rather than iterators.
            // Eviction stops as soon as the new glyph fits.
            auto it = _glyphs.find(k);
            atlas._free(it->second.slot);
            _glyphs.erase(it);
            s = atlas._alloc(size.width(), size.height(), false);
            if (s.valid()) return s;
        }
        return atlas._alloc(size.width(), size.height(), true);
    }

    std::vector<QRawFont> _fonts;
    QHash<QString, Shaped> _shaped;
    std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> _glyphs;
    std::uint64_t _tick = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

// Fills out with glyph rectangles in units relative to the start of the baseline, replacing what
// it held. Outline glyphs come first and letters after them, so drawing in order keeps every
// letter above its neighbours' outlines.
void glyphs(const Font& font, double size, const QString& text, int outline,
            std::vector<PlacedGlyph>& out) {
    out.clear();
    if (text.isEmpty()) return;
    const double os = Engine::text_oversample();
    Cache& c = cache();
    const Shaped& sh = c.shape(font, size, text);
    const double px = size * os;
    std::vector<bool> colour(sh.glyphs.size());
    auto place = [&](const Glyph& g, double x, bool outline_glyph) {
        if (!g.texture) return;
        // Pens stand on whole raster pixels from the start of the text, as the glyphs were
        // rasterised, so letters keep their sharpness.
        const double pen = std::round(x * os);
        const QRectF r((pen + g.offset.x()) / os, g.offset.y() / os, g.texture->width() / os,
                       g.texture->height() / os);
        // The copied texture reference raises the use count, so glyphs already placed are not
        // evicted while later ones in the same text are rasterised.
        out.push_back({g.texture, r, g.colour, outline_glyph});
    };
    std::vector<PlacedGlyph> fills;
    for (size_t i = 0; i < sh.glyphs.size(); ++i) {
        const auto& sg = sh.glyphs[i];
        const Glyph& g = c.glyph(sg.font, sg.index, px, 0);
        colour[i] = g.colour;
        place(g, sg.x, false);
    }
    if (outline <= 0) return;
    fills = std::move(out);
    out.clear();
    for (size_t i = 0; i < sh.glyphs.size(); ++i) {
        // Picture glyphs get no outline; whether a glyph is one is known from the first pass.
        if (colour[i]) continue;
        const auto& sg = sh.glyphs[i];
        // The outline width is given in units and scaled like the text, so it keeps its proportion
        // to the letters at any text scale.
        place(c.glyph(sg.font, sg.index, px, outline * os), sg.x, true);
    }
    out.insert(out.end(), std::make_move_iterator(fills.begin()),
               std::make_move_iterator(fills.end()));
}

void clear() {
    cache().clear();
}

int glyph_count() {
    return cache().count();
}

}  // namespace TextCache

}  // namespace tavu
