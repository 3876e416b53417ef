/*
 * Finds tones by a linear search of a fixed table and does arithmetic on colour channels, keeping
 * alpha when darkening or lightening. Unknown words fall back to a default pair of colours.
 */
#include "pal.hpp"

namespace tavu {

namespace {
const Pal::Tone* find_tone(const QString& word) {
    for (const auto& t : Pal::TONES) {
        if (word == QLatin1String(t.word)) return &t;
    }
    return nullptr;
}
}  // namespace

Color Pal::face(const QString& tone) {
    const Tone* t = find_tone(tone);
    return t ? t->face : PRIMARY;
}

Color Pal::edge(const QString& tone) {
    const Tone* t = find_tone(tone);
    return t ? t->edge : PRIMARY_DARK;
}

QString Pal::tone_variation(const QString& tone) {
    const Tone* t = find_tone(tone);
    return t ? QString::fromLatin1(t->variation) : QString();
}

Color Pal::darkened(const Color& c, double f) {
    const auto k = float(1.0 - f);
    return {c.r * k, c.g * k, c.b * k, c.a};
}

Color Pal::lightened(const Color& c, double f) {
    // Moves a channel the fraction f of its way to 1: 0.5 with f 0.2 becomes 0.6.
    auto up = [f](float v) { return float(double(v) + (1.0 - double(v)) * f); };
    return {up(c.r), up(c.g), up(c.b), c.a};
}

Color Pal::mixed(const Color& c, const Color& to, double f) {
    return c.lerp(to, float(f));
}

}  // namespace tavu
