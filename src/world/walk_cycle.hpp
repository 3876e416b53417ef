#pragma once
// The walk animation every avatar shares: the walk shows while the movement model moves and
// for a moment after (so it does not flicker between steps), its frames advance with the
// distance travelled, and the avatar faces the way it goes.

#include "world/character_sheet.hpp"
#include "world/exp_motion.hpp"

#include <algorithm>

namespace tavu {

struct WalkCycle {
    static constexpr double FRAMES_PER_CELL = 2.6;
    static constexpr double HOLD_S = 0.15;

    double phase = 0;  // walk frames
    double hold = 0;
    int dir = 4;  // the sheet row, facing down the screen

    bool moving() const { return hold > 0; }

    // One frame in which the model travelled `travel` cells.
    void step(const ExpMotion& m, const QPointF& travel, double dt) {
        const double moved = length(travel);
        if (!m.path.empty() || moved > 0.002) {
            hold = HOLD_S;
            phase += moved * FRAMES_PER_CELL;
            if (moved > 0.002) {
                dir = CharacterSheets::dir_row(travel.x(), travel.y(), dir);
            } else {
                const Cell n = m.path.front();
                dir = CharacterSheets::dir_row(n.x - m.cell.x, n.y - m.cell.y, dir);
            }
        } else {
            hold = std::max(0.0, hold - dt);
        }
    }
};

}  // namespace tavu
