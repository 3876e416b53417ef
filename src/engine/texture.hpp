#pragma once

#include "types.hpp"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace tavu {

// One image uploaded as one GPU texture. Pages are shared: many textures may be regions of one.
// Writers say which area they changed, so a renderer uploads only that.
class TexturePage {
  public:
    explicit TexturePage(QImage image);
    // A page whose pixels `reader` reads on another thread, starting now; whoever first needs
    // them waits for the read. A reader that fails gives a clear page of this size. With
    // `read_now` false nothing is read before someone needs the pixels: for pictures that are
    // seldom shown, whose pixels would otherwise sit in memory until then.
    TexturePage(QSize size, std::function<QImage()> reader, bool read_now = true);
    // A page that holds no image of its own, only the pictures written into it (clear
    // elsewhere), so renderers upload each picture alone and the pixels of those that can be
    // read again are let go once uploaded. Atlas pages are such pages.
    static std::shared_ptr<TexturePage> patched(QSize size);
    // Read again through the page's reader when it was let go.
    const QImage& image() const;
    // The whole image may change.
    QImage& image_for_write();
    // Only `area` changes.
    QImage& image_for_write(const QRect& area);
    std::uint64_t id() const { return _id; }
    std::uint64_t version() const { return _version; }
    int width() const { return _size.width(); }
    int height() const { return _size.height(); }
    QSize size() const { return _size; }

    // A page read from a file need not keep its pixels in memory once a renderer holds them:
    // `reader` gives the same image again (a renderer in another context, a tap test). A write
    // to the page forgets the reader, as the file no longer shows what it holds.
    void set_reader(std::function<QImage()> reader) { _reader = std::move(reader); }
    bool rereadable() const { return bool(_reader); }
    bool holds_image() const { return !_image.isNull(); }
    // For renderers, once the whole image is uploaded: a page with a reader lets it go.
    void _uploaded();
    // The areas written since `version`; false when they are no longer known (upload it all).
    bool changes_since(std::uint64_t version, std::vector<QRect>& areas) const;
    // The opacity, 0 to 1, of one pixel; 0 outside the page.
    double alpha(int x, int y) const;

    // Of patched pages: a picture written at `area`. A patch with a reader may be let go of its
    // pixels and read them again; one given without pixels is read when first needed. Pixels
    // that do not match the area's size are taken as clear.
    struct Patch {
        QRect area;
        std::uint64_t version = 0;
        mutable QImage pixels;
        std::function<QImage()> reader;
    };
    bool patched() const { return _patched; }
    // Replaces what the page showed in `area`.
    void write(const QRect& area, QImage pixels, std::function<QImage()> reader = {});
    // The patches wholly inside `area` are dropped: nobody draws from there any more.
    void forget(const QRect& area);
    // Oldest first: a later one is drawn over an earlier one.
    const std::vector<Patch>& patches() const { return _patches; }
    const QImage& pixels_of(const Patch& patch) const;
    // For renderers, once this patch is on the GPU: its pixels go if they can be read again.
    void _patch_uploaded(const Patch& patch) const;

    // Smaller copies for drawing it shrunk, up to this many halvings (0: none). Keep it to
    // what the page's gutters hold: level k blends 2^k texels of the full image.
    int mip_levels() const { return _mip_levels; }
    void set_mip_levels(int levels);

    // Where a page keeps a white square, untextured shapes sample it, so they batch with the
    // page's pictures; (-1, -1) when it has none.
    QPointF white_uv() const { return _white_uv; }
    void _set_white_uv(const QPointF& uv) { _white_uv = uv; }

  private:
    struct Patched {};
    TexturePage(QSize size, Patched);
    void _unpatch();

    mutable QImage _image;
    QSize _size;
    bool _patched = false;
    std::vector<Patch> _patches;
    std::function<QImage()> _reader;
    mutable std::future<QImage> _reading;
    std::uint64_t _id;
    std::uint64_t _version = 1;
    int _mip_levels = 0;
    QPointF _white_uv{-1, -1};
    std::deque<std::pair<std::uint64_t, QRect>> _changes;
};

// A picture: a whole page or a rectangle of one, with its size in pixels.
class Texture {
  public:
    Texture(std::shared_ptr<TexturePage> page, QRectF uv, QSizeF size)
        : _page(std::move(page)), _uv(uv), _size(size) {}
    // A page of its own: its texture coordinates are never remapped into a shared page.
    // Pass the image by move where the caller is done with it: the page then takes its pixels
    // instead of a copy.
    static std::shared_ptr<Texture> from_image(QImage image);

    const std::shared_ptr<TexturePage>& page() const { return _page; }
    QRectF uv() const { return _uv; }
    QSizeF size() const { return _size; }
    double width() const { return _size.width(); }
    double height() const { return _size.height(); }
    // The texture coordinates of a rectangle given in this texture's pixels.
    QRectF uv_of(const QRectF& px) const;
    // The opacity, 0 to 1, at a point given in this texture's pixels; 0 outside the picture.
    // What a tap on a drawn shape is tested against.
    double alpha_at(const QPointF& px) const;

  private:
    std::shared_ptr<TexturePage> _page;
    QRectF _uv;
    QSizeF _size;
};

using TextureRef = std::shared_ptr<Texture>;

// Shelf-packed pages of many small pictures, so that what they draw batches together. Each page
// keeps a white square for untextured shapes. A region lives while its texture is referenced;
// the space of regions nobody holds any more is reused.
class Atlas {
  public:
    struct Options {
        int page_size = 1024;
        int gutter = 1;        // clear pixels (or copied edges) around each region
        bool extrude = false;  // fill the gutter with the region's edge pixels
        int mip_levels = 0;
        // Pages are added up to this size; past it, space is taken back from regions nobody
        // holds, and only regions still in use may grow it further.
        std::int64_t cap_bytes = 0;  // 0: no cap
        int page_height = 0;         // 0: square pages
        // A region may take a shelf up to twice its height rather than open one of its own:
        // pictures of many heights then fill a page's width instead of a tall strip of it.
        bool loose_shelves = false;
    };

    // Run-time pictures and text glyphs: 1024 × 1024 pages, 1-pixel gutters, capped at
    // 32 MB (kTextCapBytes) beyond glyphs still drawn.
    static Atlas& shared();
    // Sprite pictures loaded with Images::load_packed: 2048 × 1024 pages with 4-pixel
    // extruded gutters and loose shelves, two mipmap levels for drawing the world zoomed out.
    static Atlas& sprites();
    static constexpr std::int64_t kTextCapBytes = 32LL * 1024 * 1024;

    explicit Atlas(const Options& options);
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // The white square of the first page; untextured primitives sample its centre.
    const TextureRef& white() const { return _white; }
    // A region holding the image; pictures too large for a page get a page of their own.
    // With a `reader` that gives the same image again, the page lets go of the pixels once
    // they are on the GPU.
    TextureRef add(const QImage& image, std::function<QImage()> reader = {});
    // A region of `size` whose pixels `reader` gives when they are first needed (an upload, a
    // tap test), and again whenever they are asked for after that.
    TextureRef add(QSize size, std::function<QImage()> reader);
    int page_count() const { return int(_pages.size()); }
    const std::shared_ptr<TexturePage>& page(int i) const { return _pages.at(size_t(i)).page; }
    std::int64_t bytes() const;

    // Internal, for caches that manage their own regions (text glyphs): a place of w × h
    // pixels, and giving it back. `force` grows past the cap.
    struct Slot {
        int page = -1, shelf = -1, x = 0, y = 0, w = 0, h = 0;
        bool valid() const { return page >= 0; }
    };
    Slot _alloc(int w, int h, bool force);
    void _free(const Slot& slot);
    void _write(const Slot& slot, const QImage& image);
    TextureRef _texture(const Slot& slot) const;

  private:
    struct Shelf {
        int y = 0, h = 0, tail = 0, live = 0;
        std::vector<std::pair<int, int>> free;  // (x, width), sorted, merged
    };
    struct Page {
        std::shared_ptr<TexturePage> page;
        std::vector<Shelf> shelves;
        int used_h = 0;
    };
    bool _place(Page& p, int pi, int w, int h, Slot& out);
    QRect _outer(const Slot& slot) const;
    TextureRef _add(QSize size, const QImage& src, std::function<QImage()> reader);
    // The picture in its region's gutters, as the page holds it.
    static QImage _padded(const QImage& src, QSize slot, int gutter, bool extrude);
    int _page_h() const { return _opt.page_height > 0 ? _opt.page_height : _opt.page_size; }
    void _add_page();
    void _reclaim();

    Options _opt;
    std::vector<Page> _pages;
    TextureRef _white;
    // Regions handed out by add(), freed once nothing holds their texture.
    std::vector<std::pair<std::weak_ptr<Texture>, Slot>> _added;
};

// Pictures from the packaged files, PNG or SVG, loaded once per path (and size, for SVG).
namespace Images {
// "res://"-relative or absolute path; nothing when the file is missing or unreadable. The
// picture has a page of its own: texture coordinates stay exactly as the caller gives them
// (an atlas with its own coordinate encoding must load this way).
TextureRef load(const QString& path, QSize svg_size = {});
// The same picture packed into the shared sprite pages (Atlas::sprites()), so sprites drawn
// one after another batch into one draw; mipmapped for drawing it shrunk.
TextureRef load_packed(const QString& path, QSize svg_size = {});
// A PNG read only when first drawn (or otherwise asked for), for pictures most runs never
// show: their pixels take no memory until then.
TextureRef load_when_drawn(const QString& path);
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
