/*
 * Holds pictures in pages, packs small ones into shared atlas pages, and loads files into either
 * through a cache. A load looks up the cache, then makes a page of its own or asks an atlas for a
 * slot, and returns a texture that shares ownership of its page. Pixels often arrive late: a page
 * or patch keeps a reader, fills its image when asked, and may drop it after upload. Page versions
 * tell a renderer what to upload again. Only the count of background reads is guarded by a lock;
 * pages, atlases and the cache take none.
 */
#include "texture.hpp"

#include "engine.hpp"
#include "missing_assets.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tavu {

namespace {
std::atomic<std::uint64_t> g_page_ids{1};

// Pages kept in static caches outlive the application, and a read still running then would
// decode with Qt's image handlers already gone: the application waits for them as it ends.
struct Reads {
    std::mutex m;
    std::condition_variable done;
    int running = 0;
};
Reads& reads() {
    static Reads* r = new Reads;  // never destroyed: a reading thread may end after the statics
    return *r;
}
// Blocks until the last background read has counted itself out. It runs as a Qt post routine, so a
// slow decode delays the end of the application.
void wait_for_reads() {
    Reads& r = reads();
    std::unique_lock lock(r.m);
    r.done.wait(lock, [&] { return r.running == 0; });
}
}  // namespace

// Takes RRGGBBAA or RRGGBB, with or without a leading '#'. For "#ff8000", v is 0xff8000, so red is
// 255/255 = 1, green 128/255, blue 0 and alpha 1. Text that does not parse leaves v at 0, which
// gives opaque black when it is not eight characters long.
Color Color::hex(const char* text) {
    QString s = QString::fromLatin1(text);
    if (s.startsWith('#')) s.remove(0, 1);
    bool ok = false;
    const uint v = s.toUInt(&ok, 16);
    auto ch = [&](int shift) { return float((v >> shift) & 0xff) / 255.0f; };
    if (s.size() == 8) return {ch(24), ch(16), ch(8), ch(0)};
    return {ch(16), ch(8), ch(0), 1.0f};
}

// Writes eight digits without '#', alpha last, the form hex() reads back. Channels are clamped
// first, so 1.5 becomes ff, and rounded, so 0.5 becomes 80.
QString Color::to_hex() const {
    auto byte = [](float c) { return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    return QString::asprintf("%02x%02x%02x%02x", byte(r), byte(g), byte(b), byte(a));
}

TexturePage::TexturePage(QImage image) : _id(g_page_ids++) {
    // In place when nobody else holds the pixels: a second full-size buffer for a moment
    // would raise the peak by as much.
    image.convertTo(QImage::Format_RGBA8888);
    _image = std::move(image);
    _size = _image.size();
}

TexturePage::TexturePage(QSize size, std::function<QImage()> reader, bool read_now)
    : _size(size), _reader(std::move(reader)), _id(g_page_ids++) {
    if (!read_now) return;
    // A function-local static, so the routine is registered once, by the first page that reads in
    // the background.
    static const bool waited_for_at_exit = (qAddPostRoutine(wait_for_reads), true);
    (void)waited_for_at_exit;
    {
        // Counted before the thread starts, so an application ending at this moment already sees
        // the read and waits for it.
        const std::lock_guard lock(reads().m);
        ++reads().running;
    }
    auto ended = [] {
        {
            const std::lock_guard lock(reads().m);
            --reads().running;
        }
        reads().done.notify_all();
    };
    try {
        // The task holds its own copy of the reader and touches no member of the page. _reader
        // stays set as well, so the pixels can be read again after they are let go.
        _reading = std::async(std::launch::async, [read = _reader, ended] {
            QImage img = read();
            img.convertTo(QImage::Format_RGBA8888);
            // Counted out only after decoding and conversion, when Qt's image code is no longer
            // needed.
            ended();
            return img;
        });
    } catch (...) {
        // The thread could not be started, so the count is taken back; otherwise wait_for_reads()
        // would never return.
        ended();
        throw;
    }
}

TexturePage::TexturePage(QSize size, Patched) : _size(size), _patched(true), _id(g_page_ids++) {}

std::shared_ptr<TexturePage> TexturePage::patched(QSize size) {
    return std::shared_ptr<TexturePage>(new TexturePage(size, Patched{}));
}

namespace {
QImage clear_image(QSize size) {
    QImage img(size, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    return img;
}
}  // namespace

// Fills the patch on demand and keeps the result in its mutable pixels, so the reader runs again
// only after _patch_uploaded() has emptied them. The result is RGBA8888 at the area's size, which
// image() relies on when it copies raw rows.
const QImage& TexturePage::pixels_of(const Patch& patch) const {
    if (patch.pixels.isNull() && patch.reader) patch.pixels = patch.reader();
    if (patch.pixels.size() != patch.area.size()) {
        patch.pixels = clear_image(patch.area.size());
    } else {
        patch.pixels.convertTo(QImage::Format_RGBA8888);
    }
    return patch.pixels;
}

void TexturePage::_patch_uploaded(const Patch& patch) const {
    if (patch.reader) patch.pixels = QImage();
}

// On a patched page this records a new patch without drawing anything; on an ordinary page it
// paints straight into the image. Parts of the area outside the page are cut off, and an area
// wholly outside changes nothing, not even the version.
void TexturePage::write(const QRect& area, QImage pixels, std::function<QImage()> reader) {
    const QRect at = area.intersected(QRect(QPoint(0, 0), _size));
    if (at.isEmpty()) return;
    if (!_patched) {
        QImage& dst = image_for_write(at);
        QPainter p(&dst);
        // Source mode replaces the old pixels, alpha included; the default mode would blend a
        // translucent picture over what was there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(area.topLeft(), pixels.isNull() && reader ? reader() : pixels);
        return;
    }
    forget(at);
    // The composed image no longer matches the patches, so it is dropped and image() builds it
    // again if asked.
    _image = QImage();
    ++_version;
    _patches.push_back({area, _version, std::move(pixels), std::move(reader)});
    if (at != area) {
        // Cut to the page, so every patch lies inside it.
        Patch& p = _patches.back();
        // The copy is taken in the picture's own coordinates. A 10 × 10 picture written at (-2, 0)
        // is cut to 8 × 10 at (0, 0), so its columns from 2 on are kept. The reader goes because
        // it would give the uncut picture, whose size no longer matches the area.
        p.pixels = pixels_of(p).copy(at.translated(-area.topLeft()));
        p.area = at;
        p.reader = nullptr;
    }
}

// A patch that only partly overlaps the area stays whole. Neither the version nor an already
// composed image changes here.
void TexturePage::forget(const QRect& area) {
    std::erase_if(_patches, [&](const Patch& p) { return area.contains(p.area); });
}

double TexturePage::alpha(int x, int y) const {
    if (x < 0 || y < 0 || x >= _size.width() || y >= _size.height()) return 0;
    if (!_patched || !_image.isNull()) {
        const QImage& img = image();
        return img.valid(x, y) ? qAlpha(img.pixel(x, y)) / 255.0 : 0;
    }
    // Newest first, because a later patch replaces an earlier one where they overlap, even with
    // clear pixels. This reads one patch at most, where image() would have to compose the whole
    // page.
    for (auto it = _patches.rbegin(); it != _patches.rend(); ++it) {
        if (!it->area.contains(x, y)) continue;
        const QImage& img = pixels_of(*it);
        return qAlpha(img.pixel(x - it->area.x(), y - it->area.y())) / 255.0;
    }
    return 0;
}

void TexturePage::_unpatch() {
    // The patches must be composed before they are cleared, since they are the only source of the
    // page's pixels.
    image();
    _patched = false;
    _patches.clear();
}

const QImage& TexturePage::image() const {
    if (_patched) {
        if (_image.isNull()) {
            // Put together only for whoever reads the whole page; renderers never do.
            _image = clear_image(_size);
            for (const Patch& p : _patches) {
                const QImage& px = pixels_of(p);
                // Copies four bytes per pixel with no bounds check, which holds because write()
                // cuts each patch to the page. Patches run oldest first, so later ones win.
                for (int row = 0; row < p.area.height(); ++row)
                    std::copy_n(px.constScanLine(row), p.area.width() * 4,
                                _image.scanLine(p.area.y() + row) + p.area.x() * 4);
            }
        }
        return _image;
    }
    if (_image.isNull() && (_reader || _reading.valid())) {
        // get() waits for the background read and empties the future, so it serves once; later
        // calls go through _reader.
        QImage again = _reading.valid() ? _reading.get() : _reader();
        again.convertTo(QImage::Format_RGBA8888);
        // A reader that no longer finds the same picture gives a clear page, never a
        // different size from what texture coordinates were made for.
        if (again.size() != _size) {
            again = QImage(_size, QImage::Format_RGBA8888);
            again.fill(Qt::transparent);
        }
        _image = std::move(again);
    }
    return _image;
}

void TexturePage::_uploaded() {
    // Dropped only where image() can build it again, from the reader or from the patches.
    if (_reader || _patched) _image = QImage();
}

QImage& TexturePage::image_for_write() {
    return image_for_write(QRect(QPoint(0, 0), _size));
}

QImage& TexturePage::image_for_write(const QRect& area) {
    // A page written to as a whole holds its image from then on.
    if (_patched) _unpatch();
    // Must come before the reader is cleared: a page that let its pixels go needs the reader once
    // more to get them back.
    image();
    _reader = nullptr;
    ++_version;
    _changes.emplace_back(_version, area.intersected(_image.rect()));
    while (_changes.size() > 64)
        _changes.pop_front();
    return _image;
}

// True with no areas means the caller is up to date. After 70 writes to a new page, the version is
// 71 and the list holds 8 to 71: a caller at 7 gets 64 areas, while one at 6 has missed change 7
// and gets false. Writes to a patched page bump the version without an entry here, so their
// renderers go by patches().
bool TexturePage::changes_since(std::uint64_t version, std::vector<QRect>& areas) const {
    areas.clear();
    if (version >= _version) return true;
    if (_changes.empty() || _changes.front().first > version + 1) return false;
    for (const auto& [v, r] : _changes) {
        if (v > version) areas.push_back(r);
    }
    return true;
}

void TexturePage::set_mip_levels(int levels) {
    _mip_levels = std::clamp(levels, 0, 12);
}

TextureRef Texture::from_image(QImage image) {
    // Taken before the image is moved into the page, which leaves it empty.
    const QSizeF size(image.size());
    auto page = std::make_shared<TexturePage>(std::move(image));
    return std::make_shared<Texture>(page, QRectF(0, 0, 1, 1), size);
}

// Scales by this texture's share of the page. A 64-pixel-wide region of a 1024-pixel page has a uv
// width of 0.0625, so each pixel is 1/1024. An empty texture, which would divide by zero, gives
// its whole uv.
QRectF Texture::uv_of(const QRectF& px) const {
    if (_size.isEmpty()) return _uv;
    const double sx = _uv.width() / _size.width(), sy = _uv.height() / _size.height();
    return {_uv.x() + px.x() * sx, _uv.y() + px.y() * sy, px.width() * sx, px.height() * sy};
}

double Texture::alpha_at(const QPointF& px) const {
    if (!_page || px.x() < 0 || px.y() < 0 || px.x() >= _size.width() || px.y() >= _size.height())
        return 0;
    const QPointF uv = uv_of(QRectF(px, QSizeF())).topLeft();
    return _page->alpha(int(uv.x() * _page->width()), int(uv.y() * _page->height()));
}

namespace {
constexpr int kWhite = 4;

// Shelf heights come in steps, so regions of nearly equal height share shelves.
int shelf_class(int h) {
    // A 16-pixel picture with 1-pixel gutters is 18 high, and (18 + 7) / 8 * 8 puts it on a
    // 24-pixel shelf.
    return h <= 8 ? 8 : (h + 7) / 8 * 8;
}
}  // namespace

Atlas& Atlas::shared() {
    static Atlas atlas(Options{1024, 1, false, 0, kTextCapBytes});
    return atlas;
}

Atlas& Atlas::sprites() {
    static Atlas atlas(Options{2048, 4, true, 2, 0, 1024, true});
    return atlas;
}

// The uv rectangle has no area, so whatever shape is drawn with it samples one point, the middle
// of the white square.
Atlas::Atlas(const Options& options) : _opt(options) {
    _add_page();
    const TexturePage& first = *_pages.front().page;
    const QPointF c = first.white_uv();
    _white =
        std::make_shared<Texture>(_pages.front().page, QRectF(c.x(), c.y(), 0, 0), QSizeF(1, 1));
}

// Counts pages at full size, whether or not their pixels are in memory. A 1024 × 1024 page is 4
// MiB, so the 32 MiB cap allows eight pages before growth has to be forced.
std::int64_t Atlas::bytes() const {
    return std::int64_t(_pages.size()) * _opt.page_size * _page_h() * 4;
}

void Atlas::_add_page() {
    Page p;
    p.page = TexturePage::patched(QSize(_opt.page_size, _page_h()));
    p.page->set_mip_levels(_opt.mip_levels);
    _pages.push_back(std::move(p));
    // Every page holds a white square of its own, never given back.
    Slot white;
    // This slot is not entered in _added, so _reclaim() cannot free it and its shelf stays live
    // for as long as the page.
    _place(_pages.back(), int(_pages.size()) - 1, kWhite, kWhite, white);
    QImage w(kWhite, kWhite, QImage::Format_RGBA8888);
    w.fill(Qt::white);
    _write(white, w);
    // Its middle, so filtering never reaches a neighbour.
    _pages.back().page->_set_white_uv(QPointF((white.x + kWhite / 2.0) / _opt.page_size,
                                              (white.y + kWhite / 2.0) / _page_h()));
}

// Finds room for w × h plus gutters on one page and fills `out` with the inner rectangle, gutters
// excluded. It returns false, leaving `out` untouched, when nothing fits. Existing shelves are
// tried before a new one is opened below them.
bool Atlas::_place(Page& p, int pi, int w, int h, Slot& out) {
    const int g = _opt.gutter, size = _opt.page_size, height = _page_h();
    const int ow = w + 2 * g, oh = h + 2 * g, cls = shelf_class(oh);
    if (ow > size || cls > height) return false;
    auto take = [&](int si, int x) {
        Shelf& sh = p.shelves[size_t(si)];
        ++sh.live;
        out = {pi, si, x + g, sh.y + g, w, h};
        return true;
    };
    // Shelves of its own height first; then, where allowed, the lowest taller one that fits.
    const int loosest = _opt.loose_shelves ? cls * 2 : cls;
    for (int pass = 0; pass < 2; ++pass) {
        int best = -1;
        for (size_t si = 0; si < p.shelves.size(); ++si) {
            const Shelf& sh = p.shelves[si];
            const bool fits = pass == 0 ? sh.h == cls : sh.h > cls && sh.h <= loosest;
            if (!fits || (best >= 0 && sh.h >= p.shelves[size_t(best)].h)) continue;
            const bool room = sh.tail + ow <= size ||
                              std::any_of(sh.free.begin(), sh.free.end(),
                                          [&](const auto& f) { return f.second >= ow; });
            if (!room) continue;
            best = int(si);
            if (pass == 0) break;
        }
        if (best < 0) continue;
        Shelf& sh = p.shelves[size_t(best)];
        // Gaps left by freed regions are used before the shelf's tail, so the shelf grows only
        // when no gap is wide enough.
        for (auto it = sh.free.begin(); it != sh.free.end(); ++it) {
            if (it->second < ow) continue;
            const int x = it->first;
            it->first += ow;
            it->second -= ow;
            if (it->second == 0) sh.free.erase(it);
            return take(best, x);
        }
        const int x = sh.tail;
        sh.tail += ow;
        return take(best, x);
    }
    if (p.used_h + cls > height) return false;
    p.shelves.push_back({p.used_h, cls, ow, 0, {}});
    p.used_h += cls;
    return take(int(p.shelves.size()) - 1, 0);
}

// Returns an invalid slot when the cap forbids another page and `force` is false. Callers must
// check valid() before using the slot, as its page is then -1.
Atlas::Slot Atlas::_alloc(int w, int h, bool force) {
    Slot s;
    for (size_t i = 0; i < _pages.size(); ++i) {
        if (_place(_pages[i], int(i), w, h, s)) return s;
    }
    const std::int64_t page_bytes = std::int64_t(_opt.page_size) * _page_h() * 4;
    if (!force && _opt.cap_bytes > 0 && bytes() + page_bytes > _opt.cap_bytes) return s;
    _add_page();
    _place(_pages.back(), int(_pages.size()) - 1, w, h, s);
    return s;
}

// Gives the slot back, gutters included. Free gaps stay sorted and never touch each other or the
// tail. With the tail at 40 and a gap at 10 of width 10, freeing x 20, width 20 merges into 10 to
// 40, which reaches the tail, so the tail drops to 10 and no gap is left.
void Atlas::_free(const Slot& slot) {
    if (!slot.valid() || size_t(slot.page) >= _pages.size()) return;
    Page& p = _pages[size_t(slot.page)];
    Shelf& sh = p.shelves[size_t(slot.shelf)];
    const int g = _opt.gutter;
    int x = slot.x - g, w = slot.w + 2 * g;
    --sh.live;
    // Merge with free neighbours, then give the tail back.
    auto it = std::lower_bound(sh.free.begin(), sh.free.end(), std::pair{x, 0});
    if (it != sh.free.end() && x + w == it->first) {
        w += it->second;
        it = sh.free.erase(it);
    }
    if (it != sh.free.begin() && std::prev(it)->first + std::prev(it)->second == x) {
        --it;
        x = it->first;
        w += it->second;
        it = sh.free.erase(it);
    }
    if (x + w == sh.tail) {
        sh.tail = x;
    } else {
        sh.free.insert(it, {x, w});
    }
    p.page->forget(_outer(slot));
    // Only empty shelves at the end are removed. Slots name their shelf by index and used_h marks
    // the lowest edge, so an empty shelf in the middle waits until those after it are gone.
    while (!p.shelves.empty() && p.shelves.back().live == 0) {
        p.used_h = p.shelves.back().y;
        p.shelves.pop_back();
    }
}

QRect Atlas::_outer(const Slot& slot) const {
    const int g = _opt.gutter;
    return {slot.x - g, slot.y - g, slot.w + 2 * g, slot.h + 2 * g};
}

// A picture larger than the slot is cut; a smaller one sits at the top left with the rest clear.
// Being static, it can also run later inside a reader without touching the atlas.
QImage Atlas::_padded(const QImage& src, QSize slot, int g, bool extrude) {
    const QImage image = src.convertToFormat(QImage::Format_RGBA8888);
    QImage out(slot.width() + 2 * g, slot.height() + 2 * g, QImage::Format_RGBA8888);
    out.fill(Qt::transparent);
    const int w = std::min(slot.width(), image.width()), h = std::min(slot.height(), image.height());
    if (h <= 0 || w <= 0) return out;
    // Each row: the gutter (clear, or the edge pixels copied), the picture.
    for (int row = -g; row < slot.height() + g; ++row) {
        const bool inside = row >= 0 && row < h;
        if (!inside && !extrude) continue;
        uchar* line = out.scanLine(row + g);
        // Clamping makes the rows above and below the picture repeat its first and last row, so
        // the gutters, corners included, are filled with edge pixels.
        const uchar* from = image.constScanLine(std::clamp(row, 0, h - 1));
        std::copy_n(from, w * 4, line + g * 4);
        if (extrude) {
            for (int k = 0; k < g; ++k) {
                std::copy_n(from, 4, line + k * 4);
                std::copy_n(from + (w - 1) * 4, 4, line + (g + w + k) * 4);
            }
        }
    }
    return out;
}

// No reader is passed on, so the patch keeps these pixels in memory after upload.
void Atlas::_write(const Slot& slot, const QImage& src) {
    _pages[size_t(slot.page)].page->write(_outer(slot),
                                          _padded(src, {slot.w, slot.h}, _opt.gutter, _opt.extrude));
}

TextureRef Atlas::_texture(const Slot& slot) const {
    const double kx = 1.0 / _opt.page_size, ky = 1.0 / _page_h();
    return std::make_shared<Texture>(_pages[size_t(slot.page)].page,
                                     QRectF(slot.x * kx, slot.y * ky, slot.w * kx, slot.h * ky),
                                     QSizeF(slot.w, slot.h));
}

// Slots are freed only once their weak reference has expired, so a texture still held never has
// its place given to another picture.
void Atlas::_reclaim() {
    for (auto it = _added.begin(); it != _added.end();) {
        if (it->first.expired()) {
            _free(it->second);
            it = _added.erase(it);
        } else {
            ++it;
        }
    }
}

TextureRef Atlas::add(const QImage& src, std::function<QImage()> reader) {
    const int g = _opt.gutter;
    // The gutters count towards the limit: on a 2048-pixel page with 4-pixel gutters, a picture
    // 2041 wide needs 2049 and gets a page of its own.
    if (src.width() + 2 * g > _opt.page_size || src.height() + 2 * g > _page_h()) {
        TextureRef own = Texture::from_image(src);
        own->page()->set_mip_levels(_opt.mip_levels);
        if (reader) own->page()->set_reader(std::move(reader));
        return own;
    }
    return _add(src.size(), src, std::move(reader));
}

TextureRef Atlas::add(QSize size, std::function<QImage()> reader) {
    const int g = _opt.gutter;
    if (size.width() + 2 * g > _opt.page_size || size.height() + 2 * g > _page_h()) {
        auto page = std::make_shared<TexturePage>(size, std::move(reader), false);
        page->set_mip_levels(_opt.mip_levels);
        return std::make_shared<Texture>(page, QRectF(0, 0, 1, 1), QSizeF(size));
    }
    return _add(size, {}, std::move(reader));
}

TextureRef Atlas::_add(QSize size, const QImage& src, std::function<QImage()> reader) {
    Slot s = _alloc(size.width(), size.height(), false);
    // Over the cap: first take back what nobody holds, then allocate by force, which still prefers
    // the freed space to a new page.
    if (!s.valid()) {
        _reclaim();
        s = _alloc(size.width(), size.height(), true);
    }
    const int g = _opt.gutter;
    const bool extrude = _opt.extrude;
    std::function<QImage()> padded;
    if (reader) {
        // Captures plain values rather than the atlas or the slot. The padding is done again on
        // each read, because the patch covers the gutters too.
        padded = [read = std::move(reader), size, g, extrude] {
            return _padded(read(), size, g, extrude);
        };
    }
    _pages[size_t(s.page)].page->write(
        _outer(s), src.isNull() ? QImage() : _padded(src, size, g, extrude), std::move(padded));
    TextureRef tex = _texture(s);
    // A weak reference, so this list does not keep the texture alive and _reclaim() can tell when
    // its last holder is gone.
    _added.emplace_back(tex, s);
    return tex;
}

namespace Images {

namespace {
QHash<QString, TextureRef>& cache() {
    static QHash<QString, TextureRef> c;
    return c;
}

// Gives a null image for a missing file or a bad SVG. `svg_size` matters only for SVG; when
// invalid, as by default, the file's own size is used, and 64 × 64 if that is empty.
QImage read_image(const QString& file, QSize svg_size) {
    if (!QFile::exists(file)) return {};
    if (!file.endsWith(".svg", Qt::CaseInsensitive)) return QImage(file);
    QSvgRenderer svg(file);
    if (!svg.isValid()) return {};
    QSize size = svg_size.isValid() ? svg_size : svg.defaultSize();
    if (size.isEmpty()) size = QSize(64, 64);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    return img;
}

TextureRef cached(const QString& path, QSize svg_size, bool packed) {
    const QString file = Engine::res_path(path);
    // Size and packing are part of the key, so the same file loaded both packed and unpacked gives
    // two separate textures.
    const QString key = file + QString("@%1x%2").arg(svg_size.width()).arg(svg_size.height()) +
                        (packed ? "+packed" : "");
    auto it = cache().find(key);
    if (it != cache().end()) return it.value();
    TextureRef tex;
    if (!packed && !file.endsWith(".svg", Qt::CaseInsensitive)) {
        // Only the size now; the pixels are read on another thread while the screen is built,
        // and waited for when first drawn.
        QImageReader header(file);
        const QSize size = header.size();
        if (header.canRead() && !size.isEmpty()) {
            auto page = std::make_shared<TexturePage>(size, [file] { return QImage(file); });
            tex = std::make_shared<Texture>(page, QRectF(0, 0, 1, 1), QSizeF(size));
            cache().insert(key, tex);
            return tex;
        }
    }
    if (packed && !file.endsWith(".svg", Qt::CaseInsensitive)) {
        // Read when the page is first uploaded, one picture at a time, and let go after.
        QImageReader header(file);
        const QSize size = header.size();
        if (header.canRead() && !size.isEmpty()) {
            tex = Atlas::sprites().add(size, [file] { return QImage(file); });
            cache().insert(key, tex);
            return tex;
        }
    }
    QImage img = read_image(file, svg_size);
    if (img.isNull()) {
        MissingAssets::picture(path);
    } else if (packed) {
        tex = Atlas::sprites().add(img, [file, svg_size] { return read_image(file, svg_size); });
    } else {
        tex = Texture::from_image(std::move(img));
        tex->page()->set_reader([file, svg_size] { return read_image(file, svg_size); });
    }
    // A failed load is stored too, as a null texture, so the picture is reported once and not
    // tried again until clear_cache().
    cache().insert(key, tex);
    return tex;
}

}  // namespace

TextureRef load(const QString& path, QSize svg_size) {
    return cached(path, svg_size, false);
}

TextureRef load_when_drawn(const QString& path) {
    const QString file = Engine::res_path(path);
    // A key of its own keeps this entry apart from the one load() makes. A file whose header
    // cannot be read goes to load(), which caches it under its own key.
    const QString key = file + "+later";
    auto it = cache().find(key);
    if (it != cache().end()) return it.value();
    QImageReader header(file);
    const QSize size = header.size();
    if (!header.canRead() || size.isEmpty()) return load(path);
    auto page = std::make_shared<TexturePage>(size, [file] { return QImage(file); }, false);
    TextureRef tex = std::make_shared<Texture>(page, QRectF(0, 0, 1, 1), QSizeF(size));
    cache().insert(key, tex);
    return tex;
}

TextureRef load_packed(const QString& path, QSize svg_size) {
    return cached(path, svg_size, true);
}

// Textures still held elsewhere stay valid, as they share ownership of their pages; the next load
// of the same path makes a new one.
void clear_cache() {
    cache().clear();
}

}  // namespace Images

// Needs the stops in ascending order. Outside their range the nearest end colour holds, and no
// stops give white. With stops at 0.2 and 0.6, t = 0.3 lies a quarter of the way between them. Two
// stops at one offset make a hard edge, and the first of them is the colour exactly there.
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
    // Distances are measured between pixel centres. For size 4, c is 1.5 and r is 2, so a corner
    // lies at 2.12 / 2 = 1.06, past the end, and takes the last stop's colour.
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
