/*
 * Computes repeatable noise from integer hashes and reads, writes and mixes single image pixels.
 * fbm() sums layers of noise(), which blends hash01() values at lattice corners; blend() goes
 * through get() and put(). Nothing is kept between calls, so equal arguments give equal results.
 */
#include "paint.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavu::paint {

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and overflow are fine.
    std::uint32_t h =
        seed * 0x9E3779B1u ^ std::uint32_t(x) * 0x85EBCA77u ^ std::uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double hash01(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Dividing by 2^32 keeps the result below 1.
    return double(hash(x, y, seed)) / 4294967296.0;
}

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double noise(double x, double y, int px, int py, std::uint32_t seed) {
    // floor, not truncation, keeps cells continuous below zero: x = -0.25 gives cell -1 and tx
    // 0.75. With px = 4, wrap then turns -1 into 3; a period of 0 or less turns wrapping off.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = x - fx, ty = y - fy;
    auto wrap = [](int v, int p) { return p > 0 ? ((v % p) + p) % p : v; };
    auto at = [&](int dx, int dy) { return hash01(wrap(ix + dx, px), wrap(iy + dy, py), seed); };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

double fbm(double x, double y, int px, int py, int octaves, std::uint32_t seed) {
    double sum = 0, amp = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += noise(x, y, px, py, seed + std::uint32_t(o) * 101u) * amp;
        total += amp;
        x *= 2;
        y *= 2;
        // The periods double along with the coordinates, or the finer octaves would not meet at
        // the seam.
        px *= 2;
        py *= 2;
        amp *= 0.5;
    }
    // Dividing by the summed weights (1.75 for three octaves) brings the result back to 0..1;
    // octaves must be at least 1.
    return sum / total;
}

void put(QImage& img, int x, int y, const Rgba& c) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    img.setPixel(x, y, qRgba(byte(c.r), byte(c.g), byte(c.b), byte(c.a)));
}

Rgba get(const QImage& img, int x, int y) {
    const QRgb p = img.pixel(x, y);
    return {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0};
}

void blend(QImage& img, int x, int y, const Rgba& src) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || src.a <= 0) return;
    const Rgba dst = get(img, x, y);
    const double a = src.a + dst.a * (1 - src.a);
    if (a <= 0) return;
    // Colours are weighted by alpha and divided by the result's: half-opaque white over opaque
    // black gives 0.5 grey, over a clear pixel it stays white at alpha 0.5.
    auto ch = [&](double s, double d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    put(img, x, y, {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a});
}

void bleed(QImage& img) {
    const int w = img.width(), h = img.height();
    std::vector<int> queue;
    std::vector<std::uint8_t> done(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (qAlpha(img.pixel(x, y)) > 0) {
                done[size_t(y * w + x)] = 1;
                queue.push_back(y * w + x);
            }
        }
    }
    // A breadth-first walk from all visible pixels at once, so the first to reach a clear pixel is
    // nearest in four-way steps. Alpha stays 0. The image needs a non-premultiplied format, which
    // can hold a colour at alpha 0.
    for (size_t head = 0; head < queue.size(); ++head) {
        const int i = queue[head], x = i % w, y = i / w;
        const QRgb c = img.pixel(x, y);
        const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
            const int j = ny[k] * w + nx[k];
            if (done[size_t(j)]) continue;
            done[size_t(j)] = 1;
            img.setPixel(nx[k], ny[k], qRgba(qRed(c), qGreen(c), qBlue(c), 0));
            queue.push_back(j);
        }
    }
}

}  // namespace tavu::paint
