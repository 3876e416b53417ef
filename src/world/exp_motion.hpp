#pragma once
// The movement model of one avatar on a grid of cells with height levels: it walks a path with
// a fixed progress per step (more for a climb), shapes climbs and descents, predicts the local
// player's walk, reconciles it with server positions, and smooths every correction. It draws
// nothing; its host binds three callbacks and advances it once a frame.

#include "core/island_state.hpp"

#include <QPointF>

#include <array>
#include <deque>
#include <functional>
#include <vector>

namespace tavu {

class ExpMotion {
  public:
    static constexpr double STEP_NEED = 1000.0;
    static constexpr double JUMP_NEED = 1500.0;
    static constexpr double BLEND_S = 0.15;
    static constexpr double TELEPORT_CELLS = 1.5;
    static constexpr double LEAD_MAX = 1.2;
    static constexpr double LAG_MAX = 0.6;
    static constexpr double RATE_MAX = 0.18;
    static constexpr double GUESS_MAX = 0.35;
    static constexpr double CROUCH_T = 0.2;
    static constexpr double LAND_T = 0.88;
    static constexpr double ARC_EXTRA = 12.0;
    static constexpr double HOP_DOWN = 8.0;
    static constexpr std::array<Cell, 4> DIRS{Cell{0, -1}, Cell{1, 0}, Cell{0, 1}, Cell{-1, 0}};
    // A search that has discovered this many cells gives up: a walkability callback true
    // everywhere must not eat the memory.
    static constexpr int SEARCH_CAP = 100000;

    using LevelFn = std::function<int(Cell)>;
    using SurfaceFn = std::function<double(Cell)>;
    using WalkFn = std::function<bool(Cell)>;

    LevelFn level;
    SurfaceFn surface;
    WalkFn walkable;
    Cell cell{0, 0};
    std::vector<Cell> path;
    double prog = 0;
    double spd = 3000;
    Cell target{-1, -1};
    bool predicted = false;
    bool guess = false;
    QPointF offset;
    int landed = 0;
    Cell dir{0, 1};
    double _offset_rate = 0;
    bool _has = false;
    double _rate = 1.0;
    int corrections = 0;
    std::deque<Cell> _history;

    double need_of(Cell a, Cell b) const;
    bool is_moving() const { return !path.empty(); }
    double step_t() const;
    QPointF pos() const;
    QPointF visual_pos() const { return pos() + offset; }
    double z() const;
    double ground_z() const;
    int sort_row() const;
    QPointF squash_now() const;

    static double step_s(double t, bool up);
    static double step_z(double ha, double hb, double t);
    static QPointF squash(double t, bool up, bool down);
    static std::vector<Cell> find_path(Cell from, Cell to, const WalkFn& is_walkable);

    void advance(double dt);
    void apply_server(Cell c, Cell nxt, double sprog, double sspd);
    bool predict(Cell to);

  private:
    int _level(Cell c) const { return level ? level(c) : 0; }
    double _surface(Cell c) const { return surface ? surface(c) : 0.0; }
    bool _consistent(Cell c, Cell nxt, double sprog);
    void _blend_from(const QPointF& old_visual);
};

}  // namespace tavu
