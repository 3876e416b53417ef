#pragma once
// The sketch of "exp.draw" and of received "draw" messages: strokes of integer offsets in map
// pixels from a cell's block top. The encoder turns free-hand lines into that form (rounded,
// clamped, simplified, resampled, held to the text limit); the reader holds what another
// player sent to the same limits before anything is drawn.

#include "core/json.hpp"

#include <QPointF>

#include <vector>

namespace tavu::ExpSketch {

inline constexpr int MAX_STROKES = 3;
inline constexpr int MAX_POINTS = 40;
inline constexpr int REACH = 256;
inline constexpr size_t MAX_TEXT = 4000;
inline constexpr double TOLERANCE = 5.0;
inline constexpr double TOLERANCE_GROWTH = 1.8;
inline constexpr int ATTEMPTS = 6;

using Line = std::vector<QPointF>;

// The stroke list for lines in view coordinates, relative to `origin`; empty when no line
// keeps two points.
Json build_strokes(const std::vector<Line>& lines, const QPointF& origin);
// Ramer-Douglas-Peucker over the points, without recursion: long captures cannot exhaust the
// stack.
Line rdp(const Line& pts, double tolerance);
// The first strokes of a received list, each of its first valid points, clamped to the reach;
// strokes left with fewer than two points are dropped.
std::vector<Line> read_strokes(const Json& strokes);

}  // namespace tavu::ExpSketch
