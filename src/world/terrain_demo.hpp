#pragma once
// The terrain preview (`--scene=TerrainDemo [--seed=N]`): a generated island on the diorama with
// its nodes and buildings as their picked sprites or magenta placeholders, four avatars walking
// short loops, and a camera rig; a tap outlines the picked cell and sends the knight there.
// After its first drawn frame it prints one line of what it shows.

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"

#include <QMetaObject>

#include <memory>
#include <optional>
#include <vector>

namespace tavu {

class CameraRig;
class DioramaTerrain;
class DemoAvatar;

class TerrainDemo : public Node2D {
    Q_OBJECT
  public:
    static constexpr std::int64_t DEFAULT_SEED = 42;
    // A fixed clock: the preview shows the same island every run.
    static constexpr std::int64_t NOW = 1700000000;

    explicit TerrainDemo(std::int64_t seed = DEFAULT_SEED);
    // The seed from "--seed=", else 42.
    static std::int64_t seed_option();

    DioramaTerrain* terrain() const { return _terrain; }
    CameraRig* camera() const { return _camera; }
    Node2D* objects() const { return _objects; }
    const IslandState* island() const { return _island ? &*_island : nullptr; }
    int object_count() const { return _shown; }
    int art_count() const { return _art; }
    int placeholder_count() const { return _placeholders; }
    QString summary() const;

    bool walkable(Cell c) const;
    // A tap at a screen point: outline the cell under it and walk the knight there.
    void tap(const QPointF& screen_pos);
    Cell outlined() const { return _outlined; }

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

  private:
    void _build_objects();
    void _build_avatars();
    int _level_at(Cell c) const;

    std::int64_t _seed;
    std::shared_ptr<const Defs> _defs;
    std::optional<IslandState> _island;
    DioramaTerrain* _terrain = nullptr;
    Node2D* _objects = nullptr;
    Node2D* _outline = nullptr;
    CameraRig* _camera = nullptr;
    std::vector<DemoAvatar*> _avatars;
    Cell _outlined{-1, -1};
    int _shown = 0, _art = 0, _placeholders = 0;
    QMetaObject::Connection _first_frame;
};

}  // namespace tavu
