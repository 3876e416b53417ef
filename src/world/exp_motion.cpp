/*
 * Turns a list of cells into a smooth walk. prog builds up against the need of the current step,
 * and position, height, sorting row and squash are computed from that fraction on request. advance
 * spends the time, moves cell along path and fades offset. predict and apply_server rewrite the
 * path, then let _blend_from hide the jump. While a prediction runs, _consistent decides whether a
 * server position fits the local walk, in which case the path is left alone.
 */
#include "world/exp_motion.hpp"

#include "world/cell_key.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace tavu {

namespace {

QPointF to_f(Cell c) {
    return {double(c.x), double(c.y)};
}

}  // namespace

double ExpMotion::need_of(Cell a, Cell b) const {
    return _level(b) > _level(a) ? JUMP_NEED : STEP_NEED;
}

double ExpMotion::step_t() const {
    if (path.empty()) return 0;
    return std::clamp(prog / need_of(cell, path.front()), 0.0, 1.0);
}

QPointF ExpMotion::pos() const {
    if (path.empty()) return to_f(cell);
    const Cell n = path.front();
    const double s = step_s(step_t(), _level(n) > _level(cell));
    return to_f(cell) + (to_f(n) - to_f(cell)) * s;
}

double ExpMotion::z() const {
    if (path.empty()) return _surface(cell);
    return step_z(_surface(cell), _surface(path.front()), step_t());
}

double ExpMotion::ground_z() const {
    const QPointF p = pos();
    return _surface({int(std::round(p.x())), int(std::round(p.y()))});
}

int ExpMotion::sort_row() const {
    const int ra = cell.x + cell.y;
    if (path.empty()) return ra;
    const Cell n = path.front();
    const int rb = n.x + n.y;
    if (rb < ra) {
        // Walking towards the back: stay in front until half way.
        return step_s(step_t(), _level(n) > _level(cell)) < 0.5 ? ra : rb;
    }
    return std::max(ra, rb);
}

QPointF ExpMotion::squash_now() const {
    if (path.empty()) return {1, 1};
    const int la = _level(cell), lb = _level(path.front());
    return squash(step_t(), lb > la, lb < la);
}

// A climb hardly moves while crouching (0.04 of the way by t = 0.2), covers the rest in the air
// and has arrived by 0.88; t = 0.54 gives 0.04 + 0.96 * 0.34 / 0.68 = 0.52.
double ExpMotion::step_s(double t, bool up) {
    if (!up) return t;
    if (t < CROUCH_T) return 0.04 * t / CROUCH_T;
    if (t < LAND_T) return 0.04 + 0.96 * (t - CROUCH_T) / (LAND_T - CROUCH_T);
    return 1.0;
}

double ExpMotion::step_z(double ha, double hb, double t) {
    if (hb > ha) {
        const double f = std::clamp((t - CROUCH_T) / (LAND_T - CROUCH_T), 0.0, 1.0);
        // The arc has to clear the ledge: from 0 to 20 it is 22, so f = 0.5 gives 10 + 22 = 32.
        // Its term is zero at both ends, which puts start and landing exactly on the surfaces.
        const double arc = (hb - ha) / 2 + ARC_EXTRA;
        return ha + (hb - ha) * f + 4 * arc * f * (1 - f);
    }
    if (hb < ha) {
        // The drop happens between t = 0.4 and 0.8, and the squared u makes it speed up; from 20
        // to 0, u = 0.5 gives 20 - 5 + 8 = 23, still above the edge.
        const double u = std::clamp((t - 0.4) / 0.4, 0.0, 1.0);
        return ha + (hb - ha) * u * u + 4 * HOP_DOWN * u * (1 - u);
    }
    return ha;
}

QPointF ExpMotion::squash(double t, bool up, bool down) {
    using std::numbers::pi;
    if (up) {
        if (t < CROUCH_T) {
            const double k = std::sin(t / CROUCH_T * pi / 2);
            return {1 + 0.14 * k, 1 - 0.16 * k};
        }
        if (t < 0.42) {
            // 0.22 is the span from CROUCH_T to 0.42, so the stretch has faded out there; the 0.12
            // below is 1 - LAND_T. They have to change together.
            const double k = 1 - (t - CROUCH_T) / 0.22;
            return {1 - 0.08 * k, 1 + 0.12 * k};
        }
        if (t >= LAND_T) {
            const double k = std::sin((t - LAND_T) / 0.12 * pi);
            return {1 + 0.12 * k, 1 - 0.14 * k};
        }
        return {1, 1};
    }
    if (down && t >= 0.8) {
        const double k = std::sin((t - 0.8) / 0.2 * pi);
        return {1 + 0.08 * k, 1 - 0.1 * k};
    }
    return {1, 1};
}

// Breadth-first search, so the route has the fewest steps, with a climb counted like any other. It
// leaves out from and ends with to. An empty result means no route or from == to, which callers
// must tell apart.
std::vector<Cell> ExpMotion::find_path(Cell from, Cell to, const WalkFn& is_walkable) {
    if (!is_walkable || !is_walkable(to) || from == to) return {};
    std::unordered_map<std::int64_t, Cell> came;
    std::vector<Cell> queue{from};
    came.emplace(cell_key(from), from);
    for (size_t head = 0; head < queue.size(); ++head) {
        // A copy, because push_back below may move the queue's storage.
        const Cell c = queue[head];
        for (const Cell& d : DIRS) {
            const Cell n{c.x + d.x, c.y + d.y};
            if (came.contains(cell_key(n)) || !is_walkable(n)) continue;
            came.emplace(cell_key(n), c);
            if (n == to) {
                std::vector<Cell> route;
                for (Cell k = n; !(k == from); k = came.at(cell_key(k)))
                    route.push_back(k);
                std::reverse(route.begin(), route.end());
                return route;
            }
            if (int(came.size()) >= SEARCH_CAP) return {};
            queue.push_back(n);
        }
    }
    return {};
}

void ExpMotion::advance(double dt) {
    const double len = std::hypot(offset.x(), offset.y());
    if (len > 0) {
        const double step = _offset_rate * dt;
        offset = step >= len ? QPointF() : offset * ((len - step) / len);
    }
    if (path.empty()) {
        prog = 0;
        return;
    }
    prog += spd * dt * (predicted ? _rate : 1.0);
    while (!path.empty()) {
        // A guessed step may only begin: it waits at 0.35 of its need, 350 on level ground, for
        // the server's word.
        if (guess && path.size() == 1) {
            prog = std::min(prog, GUESS_MAX * need_of(cell, path.front()));
            break;
        }
        const Cell next = path.front();
        const double need = need_of(cell, next);
        if (prog < need) break;
        const int la = _level(cell), lb = _level(next);
        if (lb > la) landed = 1;
        if (lb < la) landed = -1;
        dir = {next.x - cell.x, next.y - cell.y};
        _history.push_back(cell);
        while (_history.size() > 6)
            _history.pop_front();
        cell = next;
        path.erase(path.begin());
        // The surplus carries over, so a long frame can finish several steps without losing pace.
        prog -= need;
        if (path.empty() && !predicted) {
            // The known path has run out: guess one cell straight on, never a climb, to bridge the
            // wait for the next server position.
            const Cell g{cell.x + dir.x, cell.y + dir.y};
            if (walkable && walkable(g) && _level(g) <= _level(cell)) {
                path.push_back(g);
                guess = true;
            }
        }
    }
    if (path.empty()) prog = 0;
}

void ExpMotion::_blend_from(const QPointF& old_visual) {
    // pos() is already on the new path, so this difference keeps visual_pos() where it was. It
    // shrinks to zero within BLEND_S: a gap of 0.6 cells closes at 4 cells per second.
    const QPointF diff = old_visual - pos();
    const double len = std::hypot(diff.x(), diff.y());
    if (len > TELEPORT_CELLS || !_has) {
        offset = QPointF();
        _offset_rate = 0;
        return;
    }
    offset = diff;
    _offset_rate = len / BLEND_S;
    if (len > 0.01) ++corrections;
}

// Lays history, cell and path out in one row and compares places on it. With two cells of history
// and half a step done, the own place is 2.5; a server half way through the step from index 1 is
// at 1.5. The lead of 1.0 sets _rate to 1 - 0.4 * 0.4 = 0.84. On false, apply_server rebuilds the
// path.
bool ExpMotion::_consistent(Cell c, Cell nxt, double sprog) {
    std::vector<Cell> walk(_history.begin(), _history.end());
    walk.push_back(cell);
    walk.insert(walk.end(), path.begin(), path.end());
    const double own = double(_history.size()) + step_t();
    const bool moving = nxt.x >= 0;
    const double within =
        moving && sprog >= 0 ? std::clamp(sprog / need_of(c, nxt), 0.0, 1.0) : 0.0;
    // A walk that turns back passes a cell twice: the server is at the visit nearest the
    // avatar's own place, not at an older one, which would read as a walk far ahead.
    int j = -1;
    for (size_t i = 0; i < walk.size(); ++i) {
        if (!(walk[i] == c)) continue;
        if (moving && !(i + 1 < walk.size() && walk[i + 1] == nxt)) continue;
        if (j < 0 || std::abs(own - (double(i) + within)) < std::abs(own - (double(j) + within)))
            j = int(i);
    }
    if (j < 0) return false;
    const double server = double(j) + within;
    const double lead = own - server;
    if (lead > LEAD_MAX || lead < -LAG_MAX) {
        _rate = 1;
        return false;
    }
    if (lead < 0) {
        _rate = 1 + std::min(RATE_MAX, -lead * 0.5);
    } else if (lead > LAG_MAX) {
        _rate = 1 - std::min(RATE_MAX, (lead - LAG_MAX) * 0.4);
    } else {
        _rate = 1;
    }
    return true;
}

void ExpMotion::apply_server(Cell c, Cell nxt, double sprog, double sspd) {
    if (sspd > 0) spd = sspd;
    const QPointF old_visual = visual_pos();
    const bool moving = nxt.x >= 0;
    if (!_has) {
        cell = c;
        path.clear();
        if (moving) path.push_back(nxt);
        prog = std::max(sprog, 0.0);
        guess = false;
        _has = true;
        offset = QPointF();
        return;
    }
    if (predicted && _consistent(c, nxt, sprog)) {
        if (!moving && c == target && path.empty()) {
            predicted = false;
            target = {-1, -1};
        }
        return;
    }
    // Read before cell and path are overwritten: if the server names the step already under way
    // but sends no progress, the progress made so far stays.
    const double kept = (!path.empty() && path.front() == nxt && cell == c) ? prog : 0.0;
    cell = c;
    path.clear();
    guess = false;
    if (moving) {
        if (predicted) {
            std::vector<Cell> route = find_path(c, target, walkable);
            // The server's next cell wins over the local search: a route that starts elsewhere is
            // replaced by one through nxt, searched again from there.
            if (route.empty() || !(route.front() == nxt)) {
                route = {nxt};
                if (!(nxt == target)) {
                    const auto rest = find_path(nxt, target, walkable);
                    route.insert(route.end(), rest.begin(), rest.end());
                }
            }
            path = route;
            if (!(path.back() == target)) {
                predicted = false;
                target = {-1, -1};
            }
        } else {
            path = {nxt};
            predicted = false;
        }
    } else {
        predicted = false;
        target = {-1, -1};
    }
    prog = path.empty() ? 0.0 : (sprog >= 0 ? sprog : kept);
    // Has to come last, since pos() reads the new cell, path and prog.
    _blend_from(old_visual);
}

bool ExpMotion::predict(Cell to) {
    const QPointF old_visual = visual_pos();
    std::vector<Cell> route = find_path(cell, to, walkable);
    if (route.empty() && !(to == cell)) return false;
    // Progress belongs to the first step, so it survives only if that step stays the same.
    if (route.empty() || path.empty() || !(route.front() == path.front())) prog = 0;
    path = std::move(route);
    target = to;
    predicted = true;
    _rate = 1;
    guess = false;
    _blend_from(old_visual);
    return true;
}

}  // namespace tavu
