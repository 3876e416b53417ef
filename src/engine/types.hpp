#pragma once

#include <QMetaType>
#include <QPointF>
#include <QString>

#include <cmath>
#include <cstdint>

namespace tavu {

// Colours are plain floats: multiplies above 1 brighten, so nothing clamps them.
struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    // Six hexadecimal digits (an optional leading '#' and two more for alpha are accepted).
    static Color hex(const char* text);
    // 0xRRGGBB, opaque.
    static constexpr Color rgb(std::uint32_t v) {
        return {float((v >> 16) & 0xff) / 255.0f, float((v >> 8) & 0xff) / 255.0f,
                float(v & 0xff) / 255.0f, 1.0f};
    }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }

    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr bool operator==(const Color& o) const = default;
    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    Color lerp(const Color& to, float t) const {
        return {r + (to.r - r) * t, g + (to.g - g) * t, b + (to.b - b) * t, a + (to.a - a) * t};
    }
    QString to_hex() const;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// Result codes of file and resource operations; 0 is success.
enum class Error : int {
    Ok = 0,
    Failed = 1,
    FileNotFound = 2,
    CantOpen = 3,
    CantWrite = 4,
    ParseError = 5,
    MissingFont = 6,
};

inline int code(Error e) {
    return static_cast<int>(e);
}

inline double length(const QPointF& p) {
    return std::hypot(p.x(), p.y());
}

}  // namespace tavu

Q_DECLARE_METATYPE(tavu::Color)
