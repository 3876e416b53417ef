#pragma once
// Turns the terrain's records into textured quads for one chunk: the ocean, a water row or a
// land row. Every vertex carries the atlas pixel / 1024, plus 2 across when veiled and
// 2 × (mode + 1) down (under 2 are the pictures sharing the shader), which the terrain shader
// takes apart again.

#include "engine/draw_list.hpp"
#include "world/diorama_terrain.hpp"

#include <vector>

namespace tavu {

class TerrainMesh {
  public:
    enum Mode { LAND = 0, WATER = 1, FOAM = 2 };

    static constexpr Color LIT_SW{0.97f, 0.95f, 0.9f};
    static constexpr Color LIT_SE{0.7f, 0.7f, 0.75f};
    static constexpr Color GRASS_OUT{0.15f, 0.25f, 0.09f, 0.8f};
    static constexpr Color SAND_OUT{0.48f, 0.38f, 0.22f, 0.5f};
    static constexpr Color STONE_OUT{0.25f, 0.23f, 0.21f, 0.7f};
    static constexpr Color HILITE_GRASS{0.93f, 1.0f, 0.72f, 0.55f};
    static constexpr Color HILITE_SAND{1.0f, 0.98f, 0.9f, 0.45f};
    static constexpr Color SHALLOW{1, 1, 1};
    static constexpr Color DEEP{0.76f, 0.87f, 0.94f};
    static constexpr float FLOOD_ALPHA = 0.62f;
    static constexpr Color CREASE{0.12f, 0.1f, 0.06f, 0.28f};
    static constexpr Color FLOOD_SIDE{0.86f, 0.93f, 0.97f, 0.527f};
    static constexpr Color FLOOD_SIDE_RIGHT{0.7052f, 0.7998f, 0.873f, 0.527f};

    // `oy` is subtracted from every y: a land row draws in its own frame.
    TerrainMesh(const DioramaTerrain& terrain, double oy = 0);

    void ocean();
    void water_row(int d);
    // False when the row holds no land.
    bool land_row(int d);
    // Hands what was emitted to a draw list, in one piece, on the atlas.
    void commit(DrawList& out) const;

    const std::vector<Vertex>& vertices() const { return _v; }

  private:
    using Record = DioramaTerrain::Record;
    void quad(const QPointF (&p)[4], const QPointF (&px)[4], const Color (&c)[4], bool fog,
              int mode);
    void top(const QPointF& t, int slot, const Color (&c)[4], bool fog, int mode);
    void top(const QPointF& t, int slot, const Color& c, bool fog, int mode);
    void face(const QPointF& a, const QPointF& b, double hi, double lo, const QRect& strip,
              double r0, double u0, const Color& lit, bool fog);
    void rock(const QPointF& a, const QPointF& b, double hi, double lo, double u0, const Color& lit,
              bool fog);
    void cliff(int kind, const QPointF& a, const QPointF& b, double hi, double lo, double u0,
               const Color& lit, bool fog);
    void water_face(const QPointF& a, const QPointF& b, double hi, double lo, const Color& c,
                    bool fog);
    void line(const QPointF& p0, const QPointF& p1, double w, const Color& c, bool fog);
    void foam(Cell c, const QPointF& g, bool fog);
    void land_cell(Cell c, const Record& r);
    bool dry(Cell c) const;
    QPointF ground(Cell c) const;

    const DioramaTerrain& _t;
    double _oy;
    std::vector<Vertex> _v;
    std::vector<std::uint32_t> _idx;
};

}  // namespace tavu
