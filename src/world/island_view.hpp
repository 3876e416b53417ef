#pragma once
// One island drawn as an isometric diorama and kept in step with its state: terrain with fog
// over locked regions, floods and tide flats, an entry per resource node and building, clouds
// and mist over locked land, the avatar, reward chips and a touch camera. The home view mirrors
// the session's island, walks the avatar before queued actions (it is `Game`'s task runner),
// pauses and resumes construction sites as the avatar comes and goes, and runs building
// placement. The visit view subclasses it to show another player's island. Its logic makes no
// GL call: it runs in a headless tree on a driven clock.

#include "core/defs.hpp"
#include "core/island_state.hpp"
#include "engine/canvas_item.hpp"
#include "services/game.hpp"
#include "services/meta_types.hpp"
#include "world/home_player.hpp"
#include "world/island_entries.hpp"
#include "world/island_relief.hpp"
#include "world/sprite_map.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavu {

class CameraRig;
class DioramaTerrain;
class IslandAmbience;

class IslandView : public Node2D, public HomeHost, public TaskRunner {
    Q_OBJECT
  public:
    static constexpr int REGION_MARGIN = 4;
    static constexpr int MAX_ITEM_CHIPS = 8;
    static constexpr double START_ZOOM = 0.85;
    // The camera's centre stays over a 40 × 40 grid, whatever the island's size.
    static constexpr QRectF CAMERA_BOUNDS{QPointF(-2232, 132), QPointF(2360, 2428)};
    static constexpr double SETTLE_START_S = 0.06;
    static constexpr double SETTLE_S = 0.08;
    static constexpr double ATTEND_S = 0.5;

    struct Task {
        Cell cell;
        Json action;
    };

    explicit IslandView(const QString& name = "IslandView");
    ~IslandView() override;

    CameraRig* camera = nullptr;
    DioramaTerrain* terrain = nullptr;
    Node2D* objects = nullptr;
    Node2D* overlay = nullptr;
    Node2D* clouds = nullptr;
    HomePlayer* player = nullptr;
    IslandAmbience* ambience = nullptr;
    Node2D* ground = nullptr;
    Highlight* highlight = nullptr;
    Mist* mist = nullptr;

    // Overridable by a view of another island.
    virtual bool uses_tasks() const { return true; }
    virtual void begin_placement(const QString& def_id);
    virtual void _on_state_changed();
    virtual void _on_events(const Json& events);

    // Reused by subclasses.
    std::shared_ptr<IslandState> _island;
    QString _unlock_sig;
    bool _tide_active = false;
    void _clear_entries();
    void _rebuild_terrain();
    void _spawn_player(std::optional<Cell> near = std::nullopt);
    void _update_tide_tiles();
    // The same island again: a new set of unlocked regions redraws the terrain, a turned tide
    // its flats.
    void _follow_unlocks_and_tide();
    void _sync_objects();

    Cell nearest_walkable(Cell from, int max_r = 12) const;
    int footprint_lift(Cell top, QSize size) const;
    // The sea level of a flood of level `level`.
    static int flood_surface(double level);
    static QString unlock_signature(const IslandState& s);

    // The avatar's host.
    int player_level_at(Cell c) const override;
    double player_surface_px(Cell c) const override;
    bool player_walkable(Cell c) const override;
    QPointF player_ground(const QPointF& pos) const override;

    // The task runner.
    bool queue_task(Cell cell, const Json& action) override;
    int pending_tasks() const { return int(_tasks.size()); }
    const std::deque<Task>& tasks() const { return _tasks; }
    Cell last_cell() const { return _last_cell; }

    // Placement.
    void cancel_placement(bool announce = true);
    bool is_placing() const { return !_placing.isEmpty(); }
    const QString& placing() const { return _placing; }
    Ghost* ghost() const { return _ghost.data(); }
    Cell ghost_top() const { return _ghost_top; }
    bool ghost_ok() const { return _ghost_ok; }

    // Overlays and conversions.
    void highlight_cells(const std::vector<Cell>& cells, const Color& color);
    void clear_highlight();
    void focus_cell(Cell c);
    // The camera glides until the cell's top shows at a screen point.
    void show_cell_at(Cell c, QPointF screen_pos);
    // The placement ghost's outline and picture on the screen; empty while not placing.
    QRectF ghost_screen_rect() const;
    QPointF cell_local(Cell c) const;
    QPointF screen_of_cell(Cell c) const;
    Cell cell_at_screen(const QPointF& screen_pos) const;
    // The drawn node or building under a screen point, the front-most by draw order; none
    // over empty ground.
    ObjEntry* entry_at_screen(const QPointF& screen_pos) const;
    // The cell a tap there selects: the object drawn under it, else the ground.
    Cell tap_cell_at_screen(const QPointF& screen_pos) const;
    // What is drawn for the node or building on a cell, in screen units; empty for none.
    QRectF object_screen_rect(Cell c) const;
    void set_avatar(const QString& code);
    // What a tap at a screen point does (the camera's `tapped`).
    void tap(const QPointF& screen_pos);

    // Drawn things, for the view's users and tests.
    ObjEntry* entry(const QString& key) const;
    int entry_count() const { return int(_entries.size()); }
    std::vector<QString> entry_keys() const;
    const std::map<int, std::array<Ref<Cloud>, 2>>& cloud_regions() const { return _cloud_regions; }
    int full_rebuilds() const { return _full_rebuilds; }
    int chip_count() const { return _chip_count; }

    Game* game() const { return _game.data(); }

    void _process(double delta) override;
    void _unhandled_input(InputEvent& event) override;

  signals:
    void cell_tapped(tavu::Cell cell, QPointF screen_pos);
    void placement_confirmed(QString def_id, tavu::Cell cell);
    void placement_cancelled();

  protected:
    void _enter_tree() override;
    void _exit_tree() override;

    const Defs* _defs() const;
    std::int64_t _now() const;
    // Cells of `_island` by flat index, only those on the grid.
    bool _valid_index(std::int64_t i) const;
    QSize _footprint_of(const std::string& def_id) const;
    // A text field of a record; "" when it is missing or not text.
    static std::string _text(const Json& record, const char* key);

  private:
    struct Mirror {
        QString full_sig;
        std::vector<std::uint8_t> terrain, height;
        bool tide_drawn = false;
        IslandRelief::Blocked blocked;
        std::unordered_set<std::int64_t> tide, flooded;
        bool built = false;
    };

    void _build();
    void _connect_game();
    void _leave();
    QString _full_signature(const IslandState& s) const;
    void _collect_sets(const IslandState& s);
    void _write_cells(const std::vector<Cell>& cells, const std::vector<std::int8_t>* rings);
    void _terrain_sync();
    void _apply(const QString& key, Cell top, QSize size, const Look& look, const QString& def_id);
    void _sync_clouds(const IslandState& s);
    Cloud* _add_cloud(const std::string& sprite_id, Cell cell, int region, int index);
    void _float_chip(const TextureRef& icon, int icon_size, const QString& text, Cell cell,
                     const Color& color);

    // Tasks and attendance.
    void _start_first_task();
    void _run_first_task();
    void _update_badge();
    void _attend();
    // Placement.
    void _move_ghost(Cell middle);
    void _place_ghost(Cell top);
    void _check_ghost();

    QPointer<Game> _game;
    std::vector<QMetaObject::Connection> _game_links;
    bool _built = false;
    Mirror _m;
    std::map<QString, Ref<ObjEntry>> _entries;
    std::map<int, std::array<Ref<Cloud>, 2>> _cloud_regions;
    std::int64_t _cloud_seed = 0;
    bool _cloud_seeded = false;
    bool _placed = false;
    std::int64_t _placed_seed = 0;
    bool _no_spawn_logged = false;
    int _full_rebuilds = 0;

    std::deque<Task> _tasks;
    double _settle = 0;
    Cell _last_cell{-1, -1};
    double _attend_t = 0;
    bool _attending = false;

    QString _placing;
    QString _ghost_picture;
    Ref<Ghost> _ghost;
    Cell _ghost_top{-1, -1};
    bool _ghost_ok = false;
    QSize _ghost_size{1, 1};

    int _chip_count = 0;
    double _chip_left = 0;
};

}  // namespace tavu
