#pragma once
// The expedition map: the run's island drawn as an isometric diorama and kept in step with the
// expedition client's records. It holds no game state of its own: the start record builds the
// world, layer data and snapshots add overlays, tide, lava, players, items and creatures,
// touches become moves, menus and sketches, and events and messages become effects. The only
// things it sends are moves and sketches. Made by the expedition scene root; its logic makes
// no GL call, so tests run it in a headless tree on a driven clock.
//
// One class in several files, by concern: exp_view.cpp (construction, update cycle, queries,
// object factory, tint), exp_view_world.cpp (world build), exp_view_layers.cpp (layer
// overlays, tide water, lava, schedules, fog), exp_view_dynamic.cpp (players, items, creatures,
// camera follow), exp_view_input.cpp (touches, draw mode, sketches), exp_view_fx.cpp (event and
// message effects, flares).

#include "core/island_state.hpp"
#include "core/json.hpp"
#include "engine/canvas_item.hpp"
#include "expedition/exp_map_obj.hpp"
#include "expedition/exp_sketch.hpp"
#include "services/exp_client.hpp"
#include "services/meta_types.hpp"
#include "world/cell_key.hpp"
#include "world/diorama_atlas.hpp"
#include "world/exp_player.hpp"

#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavu {

class CameraRig;
class DioramaTerrain;
class ExpFlareArrows;
class ExpFog;
class Tween;
namespace ExpFx {
class Rows;
class Mover;
}  // namespace ExpFx

class ExpeditionView : public Node2D, public ExpHost {
    Q_OBJECT
  public:
    // Terrain words by level; any other word is water.
    enum Word : std::uint8_t { WATER = 0, SAND = 1, GRASS = 2, JUNGLE = 3, ROCK = 4 };

    static constexpr int REGION_MARGIN = 5;
    // A larger map is no map: the view stays empty.
    static constexpr int MAX_SIZE = 512;
    // The map's own salts; the home relief has others under the same names.
    static constexpr std::uint32_t SALT_VARIANT = 8004065;
    static constexpr std::uint32_t SALT_DECOR = 233573906;
    static constexpr std::uint32_t SALT_JUNGLE = 466661;
    static constexpr Color JUNGLE_TINT{0.62f, 0.78f, 0.52f};
    static constexpr Color ROCK_TINT{0.58f, 0.5f, 0.48f};
    static constexpr Color LAVA = Color::rgb(0xE2501C);
    static constexpr Color LAVA_HOT = Color::rgb(0xFFB03A);
    static constexpr Color XRAY_GROUND{0.42f, 0.5f, 0.72f};
    static constexpr Color XRAY_OBJECTS{0.78f, 0.84f, 0.95f};

    // Sort biases within one diagonal row (the land row itself sits at -1).
    static constexpr double B_FLOOD = -0.9;
    static constexpr double B_LAVA = -0.85;
    static constexpr double B_GLOW = -0.8;
    static constexpr double B_SCHED = -0.75;
    static constexpr double B_FX = -0.7;
    static constexpr double B_MARKS = -0.6;
    static constexpr double B_HOLE = -0.45;
    static constexpr double B_DECAL = -0.4;

    static constexpr std::array<const char*, 4> LAYERS{"present", "past", "under", "sea"};
    static constexpr int NEVER = 255;
    static constexpr int MAX_FLOOD_FX = 32;
    static constexpr int MAX_LAVA_FX = 8;
    static constexpr double START_ZOOM = 0.6;
    static constexpr double FOLLOW_PAUSE_MS = 3000;
    static constexpr double FOLLOW_RATE = 3.5;
    static constexpr double DEFAULT_SPEED = 3;
    static constexpr double LONG_PRESS_S = 0.45;
    static constexpr double LONG_PRESS_SLOP = 14;
    static constexpr double STROKE_SPACING = 5;
    // A stroke keeps at most this many captured points; the sketch it encodes to is the same.
    static constexpr size_t CAPTURE_MAX = 4096;
    static constexpr double DRAW_LIFE = 20;
    static constexpr double FLARE_LIFE_MS = 10000;
    static constexpr double PING_LIFE = 5;

    struct Flare {
        Cell cell;
        Color color;
        double until = 0;  // view clock, ms
    };

    explicit ExpeditionView(const QString& name = "ExpeditionView");
    ~ExpeditionView() override;

    CameraRig* camera = nullptr;
    DioramaTerrain* terrain = nullptr;
    Node2D* objects = nullptr;
    Node2D* overlay = nullptr;
    Node2D* preview_layer = nullptr;
    // The overlay row sets, all drawing into `objects`.
    ExpFx::Rows* flood_rows = nullptr;
    ExpFx::Rows* lava_rows = nullptr;
    ExpFx::Rows* glow_rows = nullptr;
    ExpFx::Rows* sched_rows = nullptr;
    ExpFx::Rows* fx_rows = nullptr;
    ExpFx::Rows* marks_rows = nullptr;
    ExpFx::Rows* ghost_rows = nullptr;
    CanvasLayer* fog_layer = nullptr;
    ExpFog* fog = nullptr;
    CanvasLayer* arrow_layer = nullptr;
    ExpFlareArrows* arrows = nullptr;

    std::map<std::int64_t, Ref<ExpPlayer>> _players;
    // The view clock's time of the last camera interaction; the follow waits FOLLOW_PAUSE_MS.
    double _last_user_ms = -100000;
    std::vector<Flare> flares;

    // The view's own clock in milliseconds (the frame clock of its tree).
    double now_ms() const;
    ExpClient* client() const { return _client.data(); }
    bool is_built() const { return _built; }
    int size() const { return _n; }
    std::int64_t seed() const { return _seed; }
    bool on_map(Cell c) const { return c.x >= 0 && c.y >= 0 && c.x < _n && c.y < _n; }

    // Terrain words and their looks.
    static int level_of(const std::string& word);
    static int block_px_of(const std::string& word);
    Word word_at(Cell c) const;
    bool is_land(Cell c) const { return word_at(c) != WATER; }

    // Queries of the avatars, the HUD and the harness.
    QPointF cell_local(Cell c) const;
    QPointF cell_local_f(const QPointF& p) const override;
    int level_at(Cell c) const override;
    double surface_px(Cell c) const override;
    bool walkable(Cell c) const override;
    QPointF screen_of_cell(Cell c) const;
    QPointF block_top(Cell c) const;
    std::vector<QString> visible_layers() const;
    bool is_visible_layer(const char* layer) const;

    // Operations of the HUD, by capability.
    Q_INVOKABLE void focus_cell(tavu::Cell c);
    Q_INVOKABLE void request_move(tavu::Cell c);
    Q_INVOKABLE void begin_draw();
    Q_INVOKABLE void cancel_draw();
    bool is_drawing() const { return _drawing; }

    // The object factory: a sprite of the first catalogued candidate, else the placeholder.
    ExpMapObj* make_obj(const std::vector<std::string>& ids, Cell top, QSize size = {1, 1},
                        const ExpPlaceholder& placeholder = {}, double scale = 1.0,
                        double bias = 0.0);
    Node2D* make_icon(const std::vector<std::string>& ids, const ExpPlaceholder& placeholder,
                      double scale = 1.0);
    Node2D* make_chest_icon(bool opened) override;
    // A holder at the cell's ground point at the bias whose child stands on the cell's surface.
    Node2D* make_decal(Cell c, double bias = B_DECAL);

    // The world build and the update cycle, driven by the client's signals (and the harness).
    void _build_world();
    void _on_snapped();
    void _on_layer(const QString& layer);
    void _on_event(const Json& ev);
    void _on_message(const Json& msg);

    // Layer overlays, tide water, lava, schedules and fog.
    void _refresh_static();
    void _apply_water();
    void _update_flood();
    void _apply_lava();
    void _update_lava_schedule();
    void _update_fog();
    void _apply_tint();
    bool is_attuning() const;
    void _fx_lava(const Json& cells);
    bool is_flooded(Cell c) const;
    bool is_xray() const { return _xray; }
    double fog_amount() const;

    // Players, items and creatures.
    void _sync_dynamic();
    ExpPlayer* own_player() const;

    // Input and sketches.
    std::int64_t player_at_screen(const QPointF& screen) const;
    Cell cell_at_screen(const QPointF& screen) const;
    static Json build_strokes(const std::vector<ExpSketch::Line>& lines, const QPointF& origin);
    static ExpSketch::Line _rdp(const ExpSketch::Line& pts, double tolerance);
    void _show_drawing(Cell c, const Json& strokes);
    void _on_tap(const QPointF& screen);
    void _map_input(InputEvent& e);

    // What the tests and the harness look at.
    const std::vector<Ref<Node>>& static_objects() const { return _static_objs; }
    ExpMapObj* obstacle_at(Cell c) const;
    ExpMapObj* boat() const { return _boat.data(); }
    Node2D* volcano() const;
    const std::vector<Ref<ExpMapObj>>& jungle() const { return _jungle; }
    ExpMapObj* item_at(Cell c, const std::string& item) const;
    int item_count() const { return int(_items.size()); }
    ExpMapObj* hole_at(Cell c) const;
    ExpMapObj* chest() const { return _chest.data(); }
    ExpMapObj* cave() const { return _cave.data(); }
    ExpFx::Mover* ghost() const;
    const QString& ghost_facing() const { return _ghost_facing; }
    ExpFx::Mover* crab() const;
    Node2D* preview() const { return _preview.data(); }
    const ExpSketch::Line& stroke() const { return _stroke; }
    int flood_fx_started() const { return _flood_fx; }
    // The sprite candidates of a ground item; a name no file may carry gives only the fallbacks.
    static std::vector<std::string> item_sprites(const std::string& item);
    // The camera bounds of a map of size n: the corner cells' span, raised and shrunk; an axis
    // that shrinks past nothing collapses onto its centre.
    static QRectF bounds_for(int n);

    void _process(double delta) override;

  signals:
    void cell_tapped(tavu::Cell cell, QPointF screen);
    void cell_long_pressed(tavu::Cell cell, QPointF screen);
    void draw_finished(tavu::Cell cell, tavu::Json strokes);
    void player_tapped(qint64 id, QPointF screen);
    void player_long_pressed(qint64 id, QPointF screen);

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

  private:
    struct Obstacle {
        QString kind;
        Ref<ExpMapObj> obj;
    };

    bool _listened(const QMetaMethod& signal) const { return isSignalConnected(signal); }
    void _connect_client();
    void _clear_world();
    void _build_terrain();
    void _set_cell(Cell c);
    void _plant_jungle();
    void _build_pier();
    void _build_volcano();
    std::optional<DecorRecord> _decor_of(Cell c) const;
    std::size_t _region_index(Cell c) const;
    std::size_t _map_index(Cell c) const { return std::size_t(c.y) * std::size_t(_n) + std::size_t(c.x); }
    Cell _wire_cell(const Json& v) const;
    Color _ground_tint() const;
    Color _objects_tint() const;

    void _free_static();
    void _build_obstacles();
    void _overlay_present(const Json& data);
    void _overlay_past(const Json& data);
    void _overlay_under(const Json& data);
    void _overlay_sea(const Json& data);
    void _add_arrow(Cell c, const std::string& dir, const Color& col, bool head);
    void _hide_blocked_objects();
    void _start_flood_fx(Cell c);

    void _sync_players(const Json& snap);
    void _sync_items(const Json& snap);
    void _sync_holes(const Json& snap);
    void _sync_chest(const Json& snap);
    void _sync_ghost(const Json& snap);
    void _sync_crab(const Json& snap);
    void _sync_cave(const Json& snap);
    void _place_camera();
    void _follow(double delta);
    void _clear_dynamic();

    void _step_long_press(double delta);
    void _fire_long_press();
    void _finish_stroke();
    void _drop_preview();
    void _update_preview();

    void _expire_flares();
    QPointF _head_point(std::int64_t id, bool* found) const;
    QPointF _own_cell_top(bool* found) const;
    void _fx_bonk(const Json& ev);
    void _fx_splash(const Json& ev);
    void _fx_push(const Json& ev);

    QPointer<ExpClient> _client;
    std::vector<QMetaObject::Connection> _links;

    // The world.
    bool _built = false;
    int _n = 0;
    std::int64_t _seed = 1;
    QRect _region;
    std::vector<std::uint8_t> _words;  // Word per map cell
    std::vector<std::uint8_t> _shore;  // per region cell: 0 land, else 1..3
    std::vector<std::uint8_t> _prev_water;
    std::vector<std::uint8_t> _flooded;
    std::vector<Ref<ExpMapObj>> _jungle;
    Ref<ExpMapObj> _boat;
    Ref<Node2D> _volcano;
    Cell _pier{-1, -1};

    // Overlays.
    QString _static_sig;
    int _layers_version = 0;
    std::vector<Ref<Node>> _static_objs;
    std::map<std::int64_t, Obstacle> _obstacles;
    std::vector<Ref<Node2D>> _untinted;
    Ref<ExpMapObj> _cave;
    QString _cave_sig;
    std::vector<Ref<Node>> _cave_marks;
    bool _xray = false;
    QString _flood_sig, _lava_sig, _sched_sig;
    int _flood_fx = 0;
    TextureRef _glow_tex;

    // Dynamic objects.
    std::map<std::pair<std::int64_t, std::string>, Ref<ExpMapObj>> _items;
    std::map<std::int64_t, Ref<ExpMapObj>> _holes;
    Ref<ExpMapObj> _chest;
    QString _chest_sig;
    QPointer<ExpFx::Mover> _ghost;
    QString _ghost_facing;
    QPointF _ghost_target;
    Ref<Node2D> _ghost_key;
    QPointer<ExpFx::Mover> _crab;
    int _crab_key = -1;
    bool _first_snap = false;

    // Input.
    int _fingers = 0;
    bool _lp_armed = false, _lp_fired = false, _lp_fired_ended = false;
    QPointF _lp_point;
    double _lp_elapsed = 0;
    bool _drawing = false;
    int _draw_finger = -1;
    ExpSketch::Line _stroke;
    Ref<Node2D> _preview;
};

}  // namespace tavu
