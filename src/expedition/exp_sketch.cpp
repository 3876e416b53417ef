/*
 * Turns free-hand lines into compact stroke lists and filters received lists down to drawable
 * points. Encoding goes from raw points to offsets once, then simplifies, thins out and measures
 * the text in a loop that coarsens until the text fits. Reading goes the other way and only skips,
 * cuts and clamps; it does not simplify or round. Nothing is kept between calls.
 */
#include "expedition/exp_sketch.hpp"

#include "services/exp_room.hpp"

#include <algorithm>
#include <cmath>

namespace tavu::ExpSketch {

namespace {

// The squared distance from p to the segment: squares order as the distances do, and need no
// root for every point of a long capture.
double to_segment2(const QPointF& p, const QPointF& a, const QPointF& b) {
    const double abx = b.x() - a.x(), aby = b.y() - a.y();
    const double apx = p.x() - a.x(), apy = p.y() - a.y();
    const double len2 = abx * abx + aby * aby;
    // A segment shorter than 0.01 is treated as a single point, which keeps the division below
    // away from zero. This happens for a closed line, whose first and last points coincide.
    if (len2 < 0.01 * 0.01) return apx * apx + apy * apy;
    // Clamping makes a point beyond an end measure to that end. With a (0,0), b (10,0) and p
    // (13,4), 130/100 = 1.3 becomes 1, and the result is 3² + 4² = 25.
    const double t = std::clamp((apx * abx + apy * aby) / len2, 0.0, 1.0);
    const double dx = apx - abx * t, dy = apy - aby * t;
    return dx * dx + dy * dy;
}

double clamp_reach(double v) {
    return std::clamp(v, -double(REACH), double(REACH));
}

}  // namespace

Line rdp(const Line& pts, double tolerance) {
    const size_t n = pts.size();
    if (n < 3) return pts;
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    std::vector<std::pair<size_t, size_t>> todo{{0, n - 1}};
    while (!todo.empty()) {
        const auto [first, last] = todo.back();
        todo.pop_back();
        if (last <= first + 1) continue;
        // Starting below zero lets an inner point win even at distance 0, so a range that is split
        // is split strictly inside its ends and the loop must finish.
        double far = -1;
        size_t at = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double d = to_segment2(pts[i], pts[first], pts[last]);
            if (d > far) {
                far = d;
                at = i;
            }
        }
        // Both sides are squares: at tolerance 5 a range whose farthest point has d = 25 is still
        // flattened to its two ends.
        if (far <= tolerance * tolerance) continue;
        keep[at] = 1;
        todo.emplace_back(first, at);
        todo.emplace_back(at, last);
    }
    Line out;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) out.push_back(pts[i]);
    }
    return out;
}

Json build_strokes(const std::vector<Line>& lines, const QPointF& origin) {
    // The offsets do not change between attempts: only the tolerance does.
    std::vector<Line> offsets;
    for (const Line& line : lines) {
        Line o;
        o.reserve(line.size());
        for (const QPointF& p : line) {
            o.emplace_back(clamp_reach(std::round(p.x() - origin.x())),
                           clamp_reach(std::round(p.y() - origin.y())));
        }
        offsets.push_back(std::move(o));
    }
    double tolerance = TOLERANCE;
    Json list = Json::array();
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        list = Json::array();
        for (const Line& o : offsets) {
            // Counts strokes already accepted, so lines too short to keep do not use up a place.
            if (list.size() >= size_t(MAX_STROKES)) break;
            Line s = rdp(o, tolerance);
            if (s.size() > size_t(MAX_POINTS)) {
                const size_t m = s.size();
                Line picked;
                for (int i = 0; i < MAX_POINTS; ++i) {
                    // Spreads the picks evenly and keeps both ends: 79 points give a step of 78/39
                    // = 2, so indices 0, 2, 4 up to 78. The step is above 1 here, so no point is
                    // picked twice.
                    const double at = std::round(double(i) * double(m - 1) / (MAX_POINTS - 1));
                    picked.push_back(s[size_t(at)]);
                }
                s = std::move(picked);
            }
            if (s.size() < 2) continue;
            Json stroke = Json::array();
            for (const QPointF& p : s)
                stroke.push_back(Json::array({std::lround(p.x()), std::lround(p.y())}));
            list.push_back(std::move(stroke));
        }
        if (dump_json(list).size() <= MAX_TEXT) return list;
        // The attempts run at 5, 9, 16.2 and so on, each starting again from the unsimplified
        // offsets.
        tolerance *= TOLERANCE_GROWTH;
    }
    return list;
}

std::vector<Line> read_strokes(const Json& strokes) {
    std::vector<Line> out;
    if (!strokes.is_array()) return out;
    // Bounds the entries examined, so a malformed entry among the first three does use up a place,
    // unlike in the encoder.
    const size_t n = std::min(strokes.size(), size_t(MAX_STROKES));
    for (size_t s = 0; s < n; ++s) {
        const Json& stroke = strokes[s];
        if (!stroke.is_array() || stroke.size() < 2) continue;
        Line pts;
        for (const Json& p : stroke) {
            if (pts.size() >= size_t(MAX_POINTS)) break;
            if (!p.is_array() || p.size() != 2) continue;
            // NaN as the fallback tells an unreadable coordinate from a real 0; the point is then
            // skipped and the rest of the stroke survives.
            const double nan = std::nan("");
            const double x = ExpRoom::read_real(&p[0], nan), y = ExpRoom::read_real(&p[1], nan);
            if (std::isnan(x) || std::isnan(y)) continue;
            pts.emplace_back(clamp_reach(x), clamp_reach(y));
        }
        if (pts.size() >= 2) out.push_back(std::move(pts));
    }
    return out;
}

}  // namespace tavu::ExpSketch
