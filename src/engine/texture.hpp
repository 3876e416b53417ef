#pragma once

#include "types.hpp"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace tavu {

// One image uploaded as one GPU texture. Pages are shared: many textures may be regions of one.
class TexturePage {
  public:
    explicit TexturePage(QImage image);
    const QImage& image() const { return _image; }
    QImage& image_for_write() {
        ++_version;
        return _image;
    }
    std::uint64_t id() const { return _id; }
    std::uint64_t version() const { return _version; }
    int width() const { return _image.width(); }
    int height() const { return _image.height(); }

  private:
    QImage _image;
    std::uint64_t _id;
    std::uint64_t _version = 1;
};

// A picture: a whole page or a rectangle of one, with its size in pixels.
class Texture {
  public:
    Texture(std::shared_ptr<TexturePage> page, QRectF uv, QSizeF size)
        : _page(std::move(page)), _uv(uv), _size(size) {}
    static std::shared_ptr<Texture> from_image(const QImage& image);

    const std::shared_ptr<TexturePage>& page() const { return _page; }
    QRectF uv() const { return _uv; }
    QSizeF size() const { return _size; }
    double width() const { return _size.width(); }
    double height() const { return _size.height(); }
    // The texture coordinates of a rectangle given in this texture's pixels.
    QRectF uv_of(const QRectF& px) const;

  private:
    std::shared_ptr<TexturePage> _page;
    QRectF _uv;
    QSizeF _size;
};

using TextureRef = std::shared_ptr<Texture>;

// Shelf-packed pages for the many small images made at run time (text, the white pixel), so
// that text and untextured shapes share one texture and batch together.
class Atlas {
  public:
    static Atlas& shared();
    // The region of a white 4 × 4 square; untextured primitives sample its centre.
    const TextureRef& white() const { return _white; }
    TextureRef add(const QImage& image);
    int page_count() const { return int(_pages.size()); }

  private:
    Atlas();
    struct Page {
        std::shared_ptr<TexturePage> page;
        int shelf_x = 0, shelf_y = 0, shelf_h = 0;
    };
    std::vector<Page> _pages;
    TextureRef _white;
};

// Pictures from the packaged files, PNG or SVG, loaded once per path (and size, for SVG).
namespace Images {
// "res://"-relative or absolute path; nothing when the file is missing or unreadable.
TextureRef load(const QString& path, QSize svg_size = {});
void clear_cache();
}  // namespace Images

// Colour stops over 0..1, for particle ramps and drawn gradients.
struct Gradient {
    std::vector<std::pair<float, Color>> stops;
    Color sample(float t) const;
    // A radial gradient image: the centre at offset 0, the middle of the right edge at 1.
    QImage radial_image(int size) const;
};

}  // namespace tavu
