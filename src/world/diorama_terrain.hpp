#pragma once
// The isometric diorama: a height map of diamond cells drawn from one atlas through one shader,
// one drawing node per diagonal row so that land rows sort among the owner's objects. Owners
// (the island views, the expedition map) describe cells by records and ask for a rebuild or a
// refresh; the renderer knows nothing of islands or rules.

#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"
#include "engine/node.hpp"
#include "world/diorama_atlas.hpp"

#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace tavu {

class DioramaTerrain : public Node2D {
    Q_OBJECT
  public:
    // The renderer's own kinds; they differ from the island's `Terrain` codes.
    enum K { NONE = 0, WATER = 1, SAND = 2, GRASS = 3, STONE = 4, PATH = 5, WET = 6 };

    static constexpr std::array<int, 5> HEIGHT_PX{0, 16, 42, 82, 122};
    static constexpr int H_WET = 6;
    static constexpr int FLOOD_EXTRA = 8;
    static constexpr int DIRT_MAX = 28;
    static constexpr int ROCK_REF = 122;

    // Eight signed integers a cell, in this order.
    struct Record {
        std::int32_t kind = WATER;
        std::int32_t height = 0;
        std::int32_t fog = 0;
        std::int32_t depth = 0;  // times 100
        std::int32_t variant = 0;
        std::int32_t flooded = 0;
        std::int32_t flood_px = -1;
        std::int32_t tint = 0;  // RGBA8888, red highest; 0 is white
        bool operator==(const Record&) const = default;
    };

    // A row's drawing node: it calls `fn` with itself as the target whenever it records.
    class Chunk : public Node2D {
      public:
        explicit Chunk(const QString& name = {}) : Node2D(name) {}
        std::function<void(Chunk&)> fn;
        void _draw() override {
            if (fn) fn(*this);
        }
    };

    explicit DioramaTerrain(const QString& name = "Terrain");
    ~DioramaTerrain() override;

    // The owner's y-sorted objects layer; the land rows go there. Unset at tree entry: this.
    Ref<Node> sort_parent;
    MaterialRef material_shared;
    QRect region;
    int water_px = 0;

    // The atlas texture, loaded at first use for every renderer (a blank page when the file is
    // missing); the island view draws its mist from it.
    static TextureRef ATLAS();
    // The atlas's page whole, for the terrain's own coordinates (mapped in the shader), and
    // where the atlas lies on it.
    static TextureRef PAGE();
    static QRectF atlas_on_page();
    // The part of a top tile's diamond its picture shows, with a margin for filtering: x runs
    // along the north-east edge from the top corner, y along the north-west one, 0 to 1 (an
    // empty rectangle when it shows nothing). Drawing only that part changes no pixel.
    static QRectF top_shown(int slot);
    // The terrain shader's fragment source (src/world/diorama.glsl, built in).
    static const QString& SHADER();

    void setup(const QRect& r);
    void set_cell(Cell c, int kind, int height, bool fog = false, double depth = 0.0,
                  int variant = 0, bool flooded = false, int flood_px = -1,
                  const Color& tint = Color::white());
    // An empty record removes the cell's decoration.
    void set_decor(Cell c, const std::optional<DecorRecord>& d);
    void set_water_px(int px);
    void rebuild();
    void refresh(std::span<const Cell> cells);
    Cell pick(const QPointF& p) const;
    int row_count() const { return int(_land.size()); }

    static int px_of(int level);
    static QPointF ground_local(Cell c);
    static Cell ground_cell(const QPointF& p);
    static std::int32_t pack_tint(const Color& c);
    static Color unpack_tint(std::int32_t v);

    int kind_at(Cell c) const;
    int height_at(Cell c) const;
    int surface_at(Cell c) const;
    QPointF top_local(Cell c) const;
    bool has_cell(Cell c) const { return record(c) != nullptr; }
    // The stored record, or none.
    const Record* record(Cell c) const;
    const DecorRecord* decor(Cell c) const;

    // Row tables, for owners that tell terrain rows apart and for tests.
    Chunk* land_row(int d) const;
    Chunk* water_row(int d) const;
    Chunk* ocean() const { return _ocean.data(); }

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

  private:
    friend class TerrainMesh;
    void _do_rebuild();
    void _free_rows();
    Record* _slot(Cell c);

    // Records of the region in a dense grid, any others in a map.
    QRect _grid_rect;
    std::vector<Record> _grid;
    std::vector<std::uint8_t> _present;
    std::unordered_map<std::int64_t, Record> _outside;
    std::unordered_map<std::int64_t, DecorRecord> _decor;
    Ref<Node2D> _water_layer;
    Ref<Chunk> _ocean;
    std::map<int, Ref<Chunk>> _water, _land;
    bool _rebuild_pending = false;
};

}  // namespace tavu
