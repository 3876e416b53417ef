#pragma once
// One player on the expedition map, drawn from the character sheets: its movement model follows
// the server's snapshots (and predicts the local player's walk), and it draws a shadow and a
// ring on the ground, the walking, idle or digging character, a name label, and the signs of
// its state (marooned flag, dazed stars, the carried chest, dimming, hiding on board). The map
// view creates one per player, feeds it every snapshot and plays effects on it.

#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "engine/controls.hpp"
#include "world/character_sheet.hpp"
#include "world/exp_fx_nodes.hpp"
#include "world/exp_motion.hpp"
#include "world/walk_cycle.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tavu {

class ExpRoom;

// What an avatar asks of the map view that hosts it.
class ExpHost {
  public:
    virtual ~ExpHost() = default;
    virtual int level_at(Cell c) const = 0;
    virtual double surface_px(Cell c) const = 0;
    virtual bool walkable(Cell c) const = 0;
    // The flat ground point of a fractional map position, in the objects layer.
    virtual QPointF cell_local_f(const QPointF& pos) const = 0;
    // A new chest picture, not yet in the tree.
    virtual Node2D* make_chest_icon(bool opened) = 0;
};

// What an avatar reads of the run.
class ExpRunReads {
  public:
    virtual ~ExpRunReads() = default;
    virtual std::string player_avatar(std::int64_t id) const = 0;
    virtual std::string player_name(std::int64_t id) const = 0;
    virtual bool is_dazed(std::int64_t id) const = 0;
    // The current snapshot: its "t" (server time) and "chest".
    virtual const Json& snapshot() const = 0;
};

// The run as the expedition client holds it.
class ExpRoomReads : public ExpRunReads {
  public:
    explicit ExpRoomReads(const ExpRoom* room) : _room(room) {}
    std::string player_avatar(std::int64_t id) const override;
    std::string player_name(std::int64_t id) const override;
    bool is_dazed(std::int64_t id) const override;
    const Json& snapshot() const override;

  private:
    const ExpRoom* _room;
};

class ExpPlayer : public Node2D {
    Q_OBJECT
  public:
    static constexpr std::array<const char*, 4> CHARS{"knight", "rogue", "ranger", "barbarian"};
    static constexpr std::array<Color, 4> TINTS{Color(1, 1, 1), Color(1, 0.72f, 0.72f),
                                                Color(0.72f, 1, 0.75f), Color(0.75f, 0.82f, 1)};
    static constexpr std::array<Color, 4> RING{Color::rgb(0xFFD166), Color::rgb(0xEF476F),
                                               Color::rgb(0x06D6A0), Color::rgb(0x4CC9F0)};
    static constexpr double FRAMES_PER_CELL = WalkCycle::FRAMES_PER_CELL;
    static constexpr double WALK_HOLD_S = WalkCycle::HOLD_S;
    static constexpr int FRAMES = CharacterSheets::FRAMES;
    static constexpr double FPS = CharacterSheets::FPS;
    static constexpr auto DIRS = CharacterSheets::DIRS;
    static constexpr int NAME_CHARS = 20;

    static const CharacterSheet& sheet(const QString& name) { return CharacterSheets::sheet(name); }

    explicit ExpPlayer(const QString& name = {});

    ExpHost* view = nullptr;
    std::int64_t pid = 0;
    int index = 0;
    bool is_me = false;
    ExpMotion motion;
    bool digging = false;
    bool moving = false;
    int dir_i = 4;
    Sprite2D* sprite = nullptr;
    Ref<Node2D> chest;
    Label* label = nullptr;
    double head_y = -100;
    bool marooned = false;
    double lift = 0;
    Node2D* body = nullptr;

    // `run` defaults to the expedition client of the tree.
    void setup(ExpHost* host, std::int64_t id, int idx, bool me, const ExpRunReads* run = nullptr);
    void apply(const Json& entry, double cps);
    bool predict(Cell c) { return motion.predict(c); }
    QPointF feet() const;
    void say(ExpFx::Bubble* bubble);
    void wobble() { _wobble_t = 0.6; }
    void squash() { _squash_t = 0.45; }

    bool is_dimmed() const { return _dimmed; }
    ExpFx::Swirl* swirl() const { return _swirl.data(); }
    const CharacterSheet* sheet_in_use() const { return _sheet; }
    double mark_y() const { return _mark_y; }

    void _process(double delta) override;
    void _draw() override;

  private:
    const ExpRunReads* _reads() const;
    CharacterSheet const* _sheet = nullptr;
    std::unique_ptr<ExpRoomReads> _own_reads;
    const ExpRunReads* _run = nullptr;
    double _t = 0, _dust_t = 0;
    WalkCycle _walk;
    double _last_snap = -1;
    bool _snapped = false;
    double _mark_y = 0, _air = 0;
    double _wobble_t = 0, _squash_t = 0, _bounce = 0;
    bool _dimmed = false;
    Ref<ExpFx::Swirl> _swirl;
    Ref<ExpFx::Bubble> _text_bubble, _emote_bubble;
};

}  // namespace tavu
