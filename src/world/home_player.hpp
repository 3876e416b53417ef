#pragma once
// The player's avatar on the island an island view shows (the home island, or a visited one):
// it walks cell by cell through its movement model, draws a character sheet with idle and walk
// animations in eight directions, a ground shadow, a torch when the rules' night asks for one
// and a badge with the task queued for it. Which cells it may enter and where a cell lies on
// screen it asks of its host view.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"
#include "world/character_sheet.hpp"
#include "world/exp_motion.hpp"
#include "world/walk_cycle.hpp"

#include <QString>

#include <array>

namespace tavu {

class Game;

// What the avatar asks of the view that shows it.
class HomeHost {
  public:
    virtual ~HomeHost() = default;
    virtual int player_level_at(Cell c) const = 0;
    virtual double player_surface_px(Cell c) const = 0;
    virtual bool player_walkable(Cell c) const = 0;
    // The ground point of a fractional cell position in the objects layer.
    virtual QPointF player_ground(const QPointF& pos) const = 0;
};

class TaskBadge : public Node2D {
    Q_OBJECT
  public:
    explicit TaskBadge(const QString& name = "Badge");
    QString icon;
    int count = 0;
    void _draw() override;
};

class TorchFx : public Node2D {
    Q_OBJECT
  public:
    explicit TorchFx(const QString& name = "Torch");
    double t = 0;
    void _process(double delta) override;
    void _draw() override;
};

class HomePlayer : public Node2D {
    Q_OBJECT
  public:
    static constexpr int FRAMES = 8;
    static constexpr double FPS = 7.5;
    static constexpr double FRAMES_PER_CELL = WalkCycle::FRAMES_PER_CELL;
    static constexpr double WALK_HOLD_S = WalkCycle::HOLD_S;
    static constexpr std::array<Cell, 4> DIRS4{Cell{0, -1}, Cell{1, 0}, Cell{0, 1}, Cell{-1, 0}};

    explicit HomePlayer(const QString& name = "Player");

    HomeHost* view = nullptr;
    ExpMotion motion;
    Node2D* body = nullptr;
    Sprite2D* sprite = nullptr;
    TorchFx* torch = nullptr;
    TaskBadge* badge = nullptr;
    QString sheet_name;
    const CharacterSheet* sheet = nullptr;
    bool moving = false;
    int dir_i = 4;
    double head_y = -84;

    void setup(HomeHost* host);
    void set_avatar(const QString& code);
    static QString task_icon(const QString& kind);
    void set_task(const QString& icon, int pending);
    void place(Cell c);
    Cell cell() const { return motion.cell; }
    bool just_stopped();
    bool go_near(Cell target);
    QPointF feet() const;
    double shadow_y() const { return _shadow_y; }
    double air() const { return _air; }

    void _process(double delta) override;
    void _draw() override;

  private:
    Game* _game() const;
    double _t = 0;
    WalkCycle _walk;
    double _shadow_y = 0, _air = 0;
    bool _was_moving = false;
};

}  // namespace tavu
