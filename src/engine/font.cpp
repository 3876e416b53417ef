#include "font.hpp"

#include "engine.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tavu {

namespace {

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
    static auto f = system({}, 400);
    return f;
}

QFont Font::qfont(double pixel_size) const {
    QStringList fams = _families;
    for (const auto& fb : fallbacks) {
        if (fb) fams += fb->_families;
    }
    QFont q;
    if (!fams.isEmpty()) q.setFamilies(fams);
    q.setWeight(qt_weight(_weight));
    q.setPixelSize(std::max(1, int(std::lround(pixel_size))));
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

const QFontMetricsF& Font::_metrics(double size) const {
    const std::pair<int, size_t> key(int(std::lround(size)), fallbacks.size());
    auto it = _metrics_cache.find(key);
    if (it == _metrics_cache.end()) {
        it = _metrics_cache.emplace(key, std::make_shared<QFontMetricsF>(qfont(size))).first;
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
    return _metrics(size).horizontalAdvance(text);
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
    const QFontMetricsF& fm = _metrics(size);
    auto fits = [&](const QString& s) { return fm.horizontalAdvance(trimmed_end(s)) <= width; };
    QStringList out;
    for (const QString& para : text.split('\n')) {
        QString line;
        for (QString seg : pieces(QTextBoundaryFinder::Line, para)) {
            if (fits(line + seg)) {
                line += seg;
                continue;
            }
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
                if (!line.isEmpty() && !fits(line + g)) {
                    out << trimmed_end(line);
                    line.clear();
                }
                line += g;
            }
        }
        out << trimmed_end(line);
    }
    return out;
}

QStringList Font::lay_out(const QString& text, double size, double width, bool wrap_lines,
                          int max_lines) const {
    QStringList lines = wrap_lines ? wrap(text, size, std::max(1.0, width)) : text.split('\n');
    if (max_lines > 0 && lines.size() > max_lines) {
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
QHash<QString, TextImage>& cache() {
    static QHash<QString, TextImage> c;
    return c;
}
}  // namespace

const TextImage& get(const Font& font, double size, const QString& text, int outline) {
    const double os = Engine::text_oversample();
    const QFont qf = font.qfont(size * os);
    const QString key =
        qf.key() + '|' + QString::number(outline) + '|' + QString::number(os) + '|' + text;
    auto it = cache().find(key);
    if (it != cache().end()) return it.value();

    QFontMetricsF fm(qf);
    const double pad = outline * os + 2;
    const QSize isize(int(std::ceil(fm.horizontalAdvance(text) + 2 * pad)),
                      int(std::ceil(fm.ascent() + fm.descent() + 2 * pad)));
    QPainterPath path;
    path.addText(QPointF(pad, pad + fm.ascent()), qf, text);

    auto raster = [&](bool stroke) {
        QImage img(isize, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (stroke) {
            QPainterPathStroker st;
            st.setWidth(2.0 * outline * os);
            st.setJoinStyle(Qt::RoundJoin);
            st.setCapStyle(Qt::RoundCap);
            p.drawPath(st.createStroke(path).united(path));
        } else {
            p.drawPath(path);
        }
        p.end();
        return Atlas::shared().add(img);
    };

    TextImage ti;
    ti.fill = raster(false);
    if (outline > 0) ti.outline = raster(true);
    ti.scale = 1.0 / os;
    ti.offset = QPointF(-pad / os, -(pad + fm.ascent()) / os);
    return cache().insert(key, ti).value();
}

void clear() {
    cache().clear();
}

}  // namespace TextCache

}  // namespace tavu
