/*
 * Picks a place for a card from a short ordered list of positions, using nothing but the
 * arguments. `rule_position` gives the preferred spot, `candidates` adds the alternatives, and
 * `clear_position` returns the first that passes `clear`. `camera_move` goes through the same list
 * but lets the world's rectangles move, and so can succeed where `clear_position` returns nothing.
 */
#include "tutorial/tutorial_layout.hpp"

#include <algorithm>
#include <cmath>

namespace tavu {

namespace {

double top_row(const TutorialLayout::Frame& f) {
    return f.top;
}

// With a 720 high screen, no bottom margin and a 150 high card, this is 720 - 124 - 150 = 446.
double bottom_row(QSizeF card, const TutorialLayout::Frame& f) {
    return f.screen.height() - f.margins.bottom - TutorialLayout::BOTTOM_BAND - card.height();
}

double centred_x(QSizeF card, const TutorialLayout::Frame& f) {
    // The upper bound is raised to the left margin because std::clamp needs its bounds in order; a
    // card too wide for the screen then starts at that margin.
    return std::clamp((f.screen.width() - card.width()) / 2, f.margins.left,
                      std::max(f.margins.left, f.screen.width() - card.width() - f.margins.right));
}

bool hits(const QRectF& r, const std::vector<QRectF>& keep) {
    return std::any_of(keep.begin(), keep.end(), [&](const QRectF& k) {
        // Empty rectangles stand for nothing to protect. Rectangles that merely touch do not
        // intersect, so a distance of exactly `GAP` passes.
        return !k.isEmpty() && r.intersects(k);
    });
}

}  // namespace

QPointF TutorialLayout::rule_position(QPointF anchor, QSizeF card, const Frame& f) {
    const double top = top_row(f), bottom = bottom_row(card, f);
    double y = anchor.y() > f.screen.height() / 2 ? top : bottom;
    const double x = centred_x(card, f);
    const bool covers = std::abs(anchor.x() - (x + card.width() / 2)) < card.width() / 2 &&
                        std::abs(anchor.y() - (y + card.height() / 2)) < card.height() / 2 + 60;
    // The exact comparison holds because `y` is a copy of one of the two rows. The other row is
    // not tested for covering the anchor in its turn.
    if (covers) y = y == top ? bottom : top;
    return {x, y};
}

std::vector<QPointF> TutorialLayout::candidates(QPointF anchor, QSizeF card, const Frame& f,
                                                std::optional<QPointF> current) {
    const QPointF rule = rule_position(anchor, card, f);
    const double top = top_row(f), bottom = bottom_row(card, f);
    std::vector<double> rows{rule.y(), rule.y() == top ? bottom : top};
    const double middle = (top + bottom) / 2;
    // A middle row within `GAP` of the others would hardly differ. Rows at 80 and 446 give one at
    // 263.
    if (std::abs(middle - top) > GAP && std::abs(middle - bottom) > GAP) rows.push_back(middle);
    const double left = f.margins.left;
    const double right = std::max(left, f.screen.width() - card.width() - f.margins.right);
    std::vector<QPointF> out;
    auto add = [&](QPointF p) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const QPointF& q) {
            return std::abs(q.x() - p.x()) < 0.5 && std::abs(q.y() - p.y()) < 0.5;
        });
        if (!seen) out.push_back(p);
    };
    // Up to nine places, the centred ones ahead of the sides. On a narrow screen several coincide,
    // and `add` drops the repeats.
    std::vector<QPointF> all;
    for (const double y : rows)
        all.emplace_back(rule.x(), y);
    for (const double y : rows) {
        all.emplace_back(left, y);
        all.emplace_back(right, y);
    }
    // The rule's place first; then the place it stands keeps it while it is one of them, so
    // it does not wander.
    add(all.front());
    if (current) {
        // Adds this frame's coordinates, not `current` itself; a `current` that matches no place
        // has no effect.
        for (const QPointF& p : all) {
            if (std::abs(p.x() - current->x()) < 0.5 && std::abs(p.y() - current->y()) < 0.5)
                add(p);
        }
    }
    for (const QPointF& p : all)
        add(p);
    return out;
}

bool TutorialLayout::clear(QPointF pos, QSizeF card, const Frame& f,
                           const std::vector<QRectF>& keep) {
    const QRectF r(pos, card);
    // Half a unit of slack absorbs rounding at the edges. The side and bottom margins are not
    // tested here; `candidates` accounts for them.
    if (r.left() < -0.5 || r.right() > f.screen.width() + 0.5 || r.top() < f.top - 0.5 ||
        r.bottom() > f.screen.height() + 0.5)
        return false;
    return !hits(r.adjusted(-GAP, -GAP, GAP, GAP), keep);
}

std::optional<QPointF> TutorialLayout::clear_position(QPointF anchor, QSizeF card,
                                                      const Frame& f,
                                                      const std::vector<QRectF>& keep,
                                                      std::optional<QPointF> current) {
    for (const QPointF& p : candidates(anchor, card, f, current))
        if (clear(p, card, f, keep)) return p;
    return std::nullopt;
}

// Tries four straight shifts per place, just enough to bring the world's joint bounds past one
// side of the card, and keeps the shortest that passes all tests.
std::optional<TutorialLayout::Move> TutorialLayout::camera_move(QPointF anchor, QSizeF card,
                                                                const Frame& f,
                                                                const WorldAt& world,
                                                                const std::vector<QRectF>& fixed) {
    const std::vector<QRectF> here = world(QPointF());
    QRectF all;
    for (const QRectF& r : here)
        all |= r;
    if (all.isEmpty()) return std::nullopt;
    const QRectF room(QPointF(f.margins.left, f.top),
                      QPointF(f.screen.width() - f.margins.right,
                              f.screen.height() - f.margins.bottom));
    std::optional<Move> best;
    for (const QPointF& pos : candidates(anchor, card, f)) {
        if (!clear(pos, card, f, fixed)) continue;
        // One unit more than the `GAP` tested below, so rounding cannot fail a shift that only
        // just clears the card. With the card's top at 446 and the world's bottom at 500, the
        // upward shift is 437 - 500 = -63.
        const QRectF c = QRectF(pos, card).adjusted(-GAP - 1, -GAP - 1, GAP + 1, GAP + 1);
        for (const QPointF shift : {QPointF(0, c.top() - all.bottom()),
                                    QPointF(0, c.bottom() - all.top()),
                                    QPointF(c.left() - all.right(), 0),
                                    QPointF(c.right() - all.left(), 0)}) {
            // Checked first to spare a call to `world`; on a tie the earlier, preferred place
            // stays.
            if (best && std::hypot(shift.x(), shift.y()) >=
                            std::hypot(best->shift.x(), best->shift.y()))
                continue;
            // Asked again for each shift instead of offsetting `here`, so rectangles that do not
            // simply follow the shift are still judged where they would be.
            const std::vector<QRectF> moved = world(shift);
            const bool fits = std::all_of(moved.begin(), moved.end(), [&](const QRectF& r) {
                return r.isEmpty() || room.contains(r);
            });
            if (!fits || hits(QRectF(pos, card).adjusted(-GAP, -GAP, GAP, GAP), moved)) continue;
            if (std::any_of(moved.begin(), moved.end(), [&](const QRectF& r) {
                    return !r.isEmpty() && hits(r, fixed);
                }))
                continue;
            best = Move{pos, shift};
        }
    }
    return best;
}

}  // namespace tavu
