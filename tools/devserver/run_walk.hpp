#pragma once
// How an avatar walks on an expedition island, cell for cell as the game's own movement model
// walks it: the same breadth-first route (north, east, south, west), 1000 progress units a
// step and 1500 a step up, surplus progress carried into the next step. A client that predicts
// a walk therefore meets the server's positions on every ordinary walk.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/island_state.hpp"

namespace tavu::devserver {

inline constexpr Cell WALK_DIRS[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
inline constexpr double STEP_NEED = 1000.0;
inline constexpr double JUMP_NEED = 1500.0;

// A square map of `size` cells a side; cells off it are never walkable.
struct WalkGrid {
    int size = 0;
    std::function<bool(Cell)> walkable;
    std::function<int(Cell)> level;

    bool on_map(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < size && c.y < size; }
    double need_of(Cell a, Cell b) const { return level(b) > level(a) ? JUMP_NEED : STEP_NEED; }
};

// The route from `from` to `to` without `from`; empty when `to` is `from`, unwalkable or out
// of reach. `from` itself is never tested: a swept or pushed avatar walks off any cell.
inline std::vector<Cell> find_route(const WalkGrid& g, Cell from, Cell to) {
    if (!g.walkable(to) || from == to || g.size <= 0) return {};
    const auto cells = static_cast<size_t>(g.size) * static_cast<size_t>(g.size);
    auto key = [&](Cell c) { return static_cast<size_t>(c.y) * static_cast<size_t>(g.size) +
                                    static_cast<size_t>(c.x); };
    std::vector<int32_t> came(cells, -1);  // index of the cell a cell was found from
    constexpr int32_t START = -2;
    std::vector<Cell> queue{from};
    if (g.on_map(from)) came[key(from)] = START;
    for (size_t head = 0; head < queue.size(); ++head) {
        const Cell c = queue[head];
        for (Cell d : WALK_DIRS) {
            const Cell n{c.x + d.x, c.y + d.y};
            if (!g.on_map(n) || came[key(n)] != -1 || !g.walkable(n)) continue;
            came[key(n)] = g.on_map(c) ? static_cast<int32_t>(key(c)) : START;
            if (n == to) {
                std::vector<Cell> route{n};
                for (int32_t k = came[key(n)]; k >= 0; k = came[static_cast<size_t>(k)])
                    route.push_back(Cell{k % g.size, k / g.size});
                // A route found from an off-map start ends with no start cell to drop.
                if (route.back() == from) route.pop_back();
                std::reverse(route.begin(), route.end());
                return route;
            }
            queue.push_back(n);
        }
    }
    return {};
}

// One avatar's walk: the cell last reached, the cells still ahead and the progress made into
// the next one.
struct Walk {
    Cell cell;
    std::vector<Cell> path;
    double prog = 0.0;

    bool moving() const { return !path.empty(); }

    // A new route; a route that goes on into the step under way keeps its progress.
    void go(std::vector<Cell> route) {
        if (path.empty() || route.empty() || !(route.front() == path.front())) prog = 0.0;
        path = std::move(route);
        if (path.empty()) prog = 0.0;
    }
    void stop() {
        path.clear();
        prog = 0.0;
    }
    void place(Cell c) {
        cell = c;
        stop();
    }

    // Walks on by `ms` at `speed` progress units a second. A cell that became unwalkable ahead
    // ends the walk where it stands. Answers the number of cells entered.
    int advance(const WalkGrid& g, double ms, double speed) {
        if (path.empty()) {
            prog = 0.0;
            return 0;
        }
        prog += speed * ms / 1000.0;
        int entered = 0;
        while (!path.empty()) {
            const Cell next = path.front();
            if (!g.walkable(next)) {
                stop();
                break;
            }
            const double need = g.need_of(cell, next);
            if (prog < need) break;
            prog -= need;
            cell = next;
            path.erase(path.begin());
            ++entered;
        }
        if (path.empty()) prog = 0.0;
        return entered;
    }
};

}  // namespace tavu::devserver
