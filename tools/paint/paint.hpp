#pragma once
// Small painting helpers of the art tools: a seeded integer hash and periodic value noise of
// our own (no library's, so the art is the same on every machine), colours as doubles, and the
// colour bleed that keeps linear filtering from pulling black into transparent edges.

#include <QImage>

#include <cstdint>

namespace tavu::paint {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    Rgba operator+(const Rgba& o) const { return {r + o.r, g + o.g, b + o.b, a}; }
    Rgba operator*(double k) const { return {r * k, g * k, b * k, a}; }
    Rgba with_alpha(double alpha) const { return {r, g, b, alpha}; }
    Rgba lerp(const Rgba& o, double t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
    }
};

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed);
// A hash as a real in 0..1.
double hash01(std::int32_t x, std::int32_t y, std::uint32_t seed);
double smoothstep(double e0, double e1, double x);
// Value noise in 0..1 on a lattice that wraps every (px, py) lattice cells.
double noise(double x, double y, int px, int py, std::uint32_t seed);
// Octaves of `noise`, each twice as fine and half as strong, still wrapping; 0..1.
double fbm(double x, double y, int px, int py, int octaves, std::uint32_t seed);

// Non-premultiplied pixels, channels clamped and rounded.
void put(QImage& img, int x, int y, const Rgba& c);
Rgba get(const QImage& img, int x, int y);
// `src` over what is there, by its alpha.
void blend(QImage& img, int x, int y, const Rgba& src);
// Gives every fully transparent pixel the colour of the nearest visible one.
void bleed(QImage& img);

}  // namespace tavu::paint
