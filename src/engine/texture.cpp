#include "texture.hpp"

#include "engine.hpp"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tavu {

namespace {
std::atomic<std::uint64_t> g_page_ids{1};
constexpr int kPageSize = 2048;
constexpr int kPad = 1;
}  // namespace

Color Color::hex(const char* text) {
    QString s = QString::fromLatin1(text);
    if (s.startsWith('#')) s.remove(0, 1);
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    auto ch = [&](int shift) { return float((v >> shift) & 0xff) / 255.0f; };
    if (s.size() == 8) return {ch(24), ch(16), ch(8), ch(0)};
    return {ch(16), ch(8), ch(0), 1.0f};
}

QString Color::to_hex() const {
    auto byte = [](float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    return QString::asprintf("%02x%02x%02x%02x", byte(r), byte(g), byte(b), byte(a));
}

TexturePage::TexturePage(QImage image)
    : _image(image.convertToFormat(QImage::Format_RGBA8888)), _id(g_page_ids++) {}

TextureRef Texture::from_image(const QImage& image) {
    auto page = std::make_shared<TexturePage>(image);
    return std::make_shared<Texture>(page, QRectF(0, 0, 1, 1), QSizeF(image.size()));
}

QRectF Texture::uv_of(const QRectF& px) const {
    if (_size.isEmpty()) return _uv;
    const double sx = _uv.width() / _size.width(), sy = _uv.height() / _size.height();
    return {_uv.x() + px.x() * sx, _uv.y() + px.y() * sy, px.width() * sx, px.height() * sy};
}

Atlas& Atlas::shared() {
    static Atlas atlas;
    return atlas;
}

Atlas::Atlas() {
    QImage w(4, 4, QImage::Format_RGBA8888);
    w.fill(Qt::white);
    _white = add(w);
    // Sample the middle of the square so filtering never reaches a neighbour.
    const QRectF uv = _white->uv();
    _white = std::make_shared<Texture>(
        _white->page(), QRectF(uv.center().x(), uv.center().y(), 0, 0), QSizeF(1, 1));
}

TextureRef Atlas::add(const QImage& src) {
    QImage image = src.convertToFormat(QImage::Format_RGBA8888);
    const int w = image.width() + 2 * kPad, h = image.height() + 2 * kPad;
    if (w > kPageSize || h > kPageSize) return Texture::from_image(image);
    Page* target = nullptr;
    for (auto& p : _pages) {
        if (p.shelf_x + w <= kPageSize && p.shelf_y + std::max(p.shelf_h, h) <= kPageSize) {
            target = &p;
            break;
        }
        if (p.shelf_y + p.shelf_h + h <= kPageSize) {
            p.shelf_y += p.shelf_h;
            p.shelf_x = 0;
            p.shelf_h = 0;
            target = &p;
            break;
        }
    }
    if (!target) {
        QImage blank(kPageSize, kPageSize, QImage::Format_RGBA8888);
        blank.fill(Qt::transparent);
        _pages.push_back({std::make_shared<TexturePage>(blank)});
        target = &_pages.back();
    }
    const int x = target->shelf_x + kPad, y = target->shelf_y + kPad;
    {
        QImage& dst = target->page->image_for_write();
        for (int row = 0; row < image.height(); ++row) {
            std::copy_n(image.constScanLine(row), image.width() * 4, dst.scanLine(y + row) + x * 4);
        }
    }
    target->shelf_x += w;
    target->shelf_h = std::max(target->shelf_h, h);
    const double s = 1.0 / kPageSize;
    return std::make_shared<Texture>(target->page,
                                     QRectF(x * s, y * s, image.width() * s, image.height() * s),
                                     QSizeF(image.size()));
}

namespace Images {

namespace {
QHash<QString, TextureRef>& cache() {
    static QHash<QString, TextureRef> c;
    return c;
}
}  // namespace

TextureRef load(const QString& path, QSize svg_size) {
    const QString file = Engine::res_path(path);
    const QString key = file + QString("@%1x%2").arg(svg_size.width()).arg(svg_size.height());
    auto it = cache().find(key);
    if (it != cache().end()) return it.value();
    TextureRef tex;
    if (QFile::exists(file)) {
        if (file.endsWith(".svg", Qt::CaseInsensitive)) {
            QSvgRenderer svg(file);
            if (svg.isValid()) {
                QSize size = svg_size.isValid() ? svg_size : svg.defaultSize();
                if (size.isEmpty()) size = QSize(64, 64);
                QImage img(size, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                svg.render(&p);
                p.end();
                tex = Texture::from_image(img);
            }
        } else {
            QImage img(file);
            if (!img.isNull()) tex = Texture::from_image(img);
        }
    }
    cache().insert(key, tex);
    return tex;
}

void clear_cache() {
    cache().clear();
}

}  // namespace Images

Color Gradient::sample(float t) const {
    if (stops.empty()) return Color::white();
    if (t <= stops.front().first) return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].first) {
            const auto& [t0, c0] = stops[i - 1];
            const auto& [t1, c1] = stops[i];
            const float span = t1 - t0;
            return c0.lerp(c1, span <= 0 ? 1.0f : (t - t0) / span);
        }
    }
    return stops.back().second;
}

QImage Gradient::radial_image(int size) const {
    QImage img(size, size, QImage::Format_RGBA8888);
    const double c = (size - 1) / 2.0, r = size / 2.0;
    for (int y = 0; y < size; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const Color col = sample(float(std::hypot(x - c, y - c) / r));
            auto b = [](float v) { return uchar(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            line[x * 4 + 0] = b(col.r);
            line[x * 4 + 1] = b(col.g);
            line[x * 4 + 2] = b(col.b);
            line[x * 4 + 3] = b(col.a);
        }
    }
    return img;
}

}  // namespace tavu
