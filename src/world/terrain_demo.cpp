#include "world/terrain_demo.hpp"

#include "core/build.hpp"
#include "core/island_gen.hpp"
#include "core/production.hpp"
#include "core/tide.hpp"
#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"
#include "world/camera_rig.hpp"
#include "world/character_sheet.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_motion.hpp"
#include "world/island_terrain.hpp"
#include "world/sprite_map.hpp"

#include <cmath>
#include <cstdio>

namespace tavu {

namespace {

using DT = DioramaTerrain;

QPointF flat_ground(const QPointF& p) {
    return {64 + 64 * (p.x() - p.y()), 32 + 32 * (p.x() + p.y())};
}

// One node or building: its picked sprite with the anchor on the middle of its footprint, a
// water ripple, or the magenta footprint when no picture fits.
class DemoObject : public Node2D {
  public:
    TextureRef tex;
    QPointF anchor;
    double scale = 1;
    Color tint;
    bool ripple = false;
    QPointF center_off, top_local;
    QSize size{1, 1};

    void _draw() override {
        if (ripple) {
            for (int k = 0; k < 3; ++k) {
                const double r = 8 + 22 * (k / 3.0);
                draw_set_transform(center_off, 0, {1, 0.5});
                draw_arc({}, r, 0, 6.2832, 24, Color(1, 1, 1, float((1 - k / 3.0) * 0.55)), 2);
                draw_set_transform({});
            }
            return;
        }
        if (tex) {
            const QSizeF s = tex->size() * scale;
            draw_texture_rect(tex, QRectF(center_off - anchor * scale, s), tint);
            return;
        }
        const int w = size.width(), h = size.height();
        const QPointF t = top_local;
        const QPointF pts[4] = {t + QPointF(0, -32),
                                t + QPointF(64.0 * (w - 1) + 64, 32.0 * (w - 1)),
                                t + QPointF(64.0 * (w - h), 32.0 * (w + h - 2) + 32),
                                t + QPointF(-64.0 * (h - 1) - 64, 32.0 * (h - 1))};
        draw_colored_polygon(pts, Color(1, 0, 1, 0.8f));
    }
};

// The diamond around the tapped cell's visible top.
class CellOutline : public Node2D {
  public:
    std::optional<QPointF> at;
    void _draw() override {
        if (!at) return;
        const QPointF t = *at;
        const QPointF pts[5] = {t + QPointF(0, -32), t + QPointF(64, 0), t + QPointF(0, 32),
                                t + QPointF(-64, 0), t + QPointF(0, -32)};
        draw_polyline(pts, Color(1, 1, 1, 0.95f), 3, true);
    }
};

}  // namespace

// One walking avatar: its movement model, facing and frames from its sheet.
class DemoAvatar : public Node2D {
  public:
    static constexpr double FRAMES_PER_CELL = 2.6;
    static constexpr double WALK_HOLD_S = 0.15;

    ExpMotion motion;
    const CharacterSheet* sheet = nullptr;
    Color ring;
    std::vector<Cell> loop;
    size_t next = 0;
    bool looping = true;

    void _process(double dt) override {
        _t += dt;
        if (looping && !motion.is_moving() && !loop.empty()) {
            motion.predict(loop[next]);
            next = (next + 1) % loop.size();
        }
        const QPointF before = motion.visual_pos();
        motion.advance(dt);
        const QPointF after = motion.visual_pos();
        const QPointF travel = after - before;
        const QPointF g = flat_ground(after);
        const double key = 32.0 + 32.0 * motion.sort_row() + 0.2;
        set_position(QPointF(g.x(), key));
        _body_y = g.y() - key - motion.z();
        _ground_y = g.y() - key - motion.ground_z();
        const double moved = length(travel);
        if (motion.is_moving() || moved > 0.002) {
            _hold = WALK_HOLD_S;
            _phase += moved * FRAMES_PER_CELL;
            if (moved > 0.002) {
                _dir = CharacterSheets::dir_row(travel.x(), travel.y(), _dir);
            } else if (!motion.path.empty()) {
                const Cell n = motion.path.front();
                _dir = CharacterSheets::dir_row(n.x - motion.cell.x, n.y - motion.cell.y, _dir);
            }
        } else {
            _hold -= dt;
        }
        queue_redraw();
    }

    void _draw() override {
        // The shadow on the ground of the nearest cell.
        std::vector<QPointF> shadow;
        for (int i = 0; i < 16; ++i) {
            const double a = i * 6.283185307179586 / 16;
            shadow.emplace_back(20 * std::cos(a), _ground_y + 9 * std::sin(a));
        }
        draw_colored_polygon(shadow, Color(0.05f, 0.08f, 0.06f, 0.28f));
        if (!sheet || sheet->empty()) {
            draw_circle(QPointF(0, _body_y - 24), 18, ring);
            draw_circle(QPointF(0, _body_y - 52), 12, ring);
            return;
        }
        const bool moving = _hold > 0;
        const TextureRef& tex = moving ? sheet->walk : sheet->idle;
        const int f = moving ? int(_phase) % 8 : int(_t * CharacterSheets::FPS) % 8;
        const QSizeF fs(sheet->frame);
        const QRectF src(f * fs.width(), _dir * fs.height(), fs.width(), fs.height());
        const QPointF corner = QPointF(0, _body_y) - sheet->anchor;
        draw_texture_rect_region(tex, QRectF(corner, fs), src);
    }

  private:
    double _t = 0, _phase = 0, _hold = 0;
    double _body_y = 0, _ground_y = 0;
    int _dir = 4;
};

TerrainDemo::TerrainDemo(std::int64_t seed) : Node2D("TerrainDemo"), _seed(seed) {
    _defs = Defs::load_file(Engine::res_path("data/gamedata.json").toStdString());
    if (_defs) _island = IslandGen::generate(_seed, *_defs, NOW);

    _terrain = new DioramaTerrain("Terrain");
    _objects = new Node2D("Objects");
    _objects->y_sort_enabled = true;
    _terrain->sort_parent = _objects;
    add_child(_terrain);
    add_child(_objects);
    _outline = new CellOutline();
    _outline->set_name("Outline");
    add_child(_outline);

    _terrain->set_water_px(0);
    if (_island && _defs) {
        IslandTerrain::Sets sets;
        sets.blocked = IslandTerrain::blocked_cells(*_island, *_defs);
        IslandTerrain::write_all(*_terrain, *_island, sets);
    }
    _terrain->rebuild();
    _build_objects();
    _build_avatars();

    _camera = new CameraRig("Camera");
    _camera->bounds = QRectF(QPointF(-2232, 132), QPointF(2360, 2428));
    _camera->set_zoom_level(1.0);
    const PointF sc = IslandGen::start_center();
    _camera->set_position(
        DT::ground_local({int(std::floor(double(sc.x))), int(std::floor(double(sc.y)))}));
    add_child(_camera);
    connect(_camera, &CameraRig::tapped, this, [this](QPointF p) { tap(p); });
}

std::int64_t TerrainDemo::seed_option() {
    for (const QString& arg : options::user_args()) {
        if (!arg.startsWith("--seed=")) continue;
        bool ok = false;
        const qlonglong v = arg.mid(7).toLongLong(&ok);
        if (ok) return v;
        std::fprintf(stderr, "terrain preview: ignoring %s\n", qPrintable(arg));
    }
    return DEFAULT_SEED;
}

QString TerrainDemo::summary() const {
    return QString("terrain preview: seed=%1 rows=%2 objects=%3 art=%4 placeholders=%5")
        .arg(_seed)
        .arg(_terrain->row_count())
        .arg(_shown)
        .arg(_art)
        .arg(_placeholders);
}

void TerrainDemo::_enter_tree() {
    Node2D::_enter_tree();
    if (tree() && !_first_frame) {
        _first_frame = connect(tree(), &SceneTree::frame_drawn, this, [this] {
            disconnect(_first_frame);
            std::printf("%s\n", qPrintable(summary()));
            std::fflush(stdout);
        });
    }
    // Last, as every harness does: "--shot=" saves the screen and quits.
    DebugShot::install(this);
}

void TerrainDemo::_exit_tree() {
    disconnect(_first_frame);
    Node2D::_exit_tree();
}

int TerrainDemo::_level_at(Cell c) const {
    if (!_island || !_island->in_bounds(c.x, c.y)) return 0;
    return _island->height_at(c.x, c.y);
}

bool TerrainDemo::walkable(Cell c) const {
    if (!_island || !_defs) return false;
    const IslandState& s = *_island;
    return s.in_bounds(c.x, c.y) && s.is_land(c.x, c.y) && s.is_unlocked(c.x, c.y) &&
           !s.node_at(c.x, c.y) && s.building_at(c.x, c.y, *_defs) == 0;
}

void TerrainDemo::_build_objects() {
    if (!_island || !_defs) return;
    const IslandState& s = *_island;
    auto place = [&](Cell top, QSize size, const Look& look) {
        if (!look.visible) return;
        const std::string id = SpriteMap::pick(look.ids);
        auto* o = new DemoObject();
        const Cell front{top.x + size.width() - 1, top.y + size.height() - 1};
        int lift = 0;
        for (int dy = 0; dy < size.height(); ++dy) {
            for (int dx = 0; dx < size.width(); ++dx)
                lift = std::max(lift, _terrain->height_at({top.x + dx, top.y + dy}));
        }
        const QPointF pos = DT::ground_local(front), gt = DT::ground_local(top);
        o->set_position(pos);
        o->size = size;
        o->center_off = (gt + pos) / 2 - pos - QPointF(0, lift);
        o->top_local = gt - pos - QPointF(0, lift);
        o->tint = look.modulate;
        o->ripple = look.ripple;
        if (!id.empty()) {
            o->tex = SpriteMap::texture(id);
            o->anchor = SpriteMap::anchor(id);
            if (id.starts_with("construction")) {
                const QSize fp = SpriteMap::footprint(id);
                const int denom = std::max(1, fp.width() + fp.height());
                o->scale = double(size.width() + size.height()) / denom;
            }
        }
        if (o->tex) {
            ++_art;
        } else if (!o->ripple) {
            ++_placeholders;
        }
        ++_shown;
        _objects->add_child(o);
    };
    for (const auto& [idx, node] : s.nodes) {
        const Cell c = s.cell_of(idx);
        if (!s.is_unlocked(c.x, c.y)) continue;
        const bool open = node.k != "tide_pool" || Tide::pool_open(s, *_defs, idx, NOW);
        place(c, {1, 1},
              SpriteMap::node_visual(node.k, idx, node, SpriteMap::variant_of(s.seed, c.x, c.y),
                                     NOW, open));
    }
    for (const auto& [uid, b] : s.buildings) {
        const BuildingRow* row = _defs->building(b.def);
        const QSize size = row ? QSize(row->w, row->h) : QSize(1, 1);
        const bool complete = Build::is_complete(b, NOW);
        const bool ripe = b.crop && !b.crop->id.empty() && NOW >= b.crop->ready_at;
        const std::int64_t finished = complete ? Production::finished_count(b, NOW) : 0;
        place({b.x, b.y}, size, SpriteMap::building_visual(b, complete, ripe, finished));
    }
}

void TerrainDemo::_build_avatars() {
    if (!_island) return;
    const PointF sc = IslandGen::start_center();
    const Cell start{int(std::floor(double(sc.x))), int(std::floor(double(sc.y)))};
    static constexpr Color RING[4] = {Color::rgb(0xFFD166), Color::rgb(0xEF476F),
                                      Color::rgb(0x06D6A0), Color::rgb(0x4CC9F0)};
    // Small squares around the start, one per avatar, corners on walkable cells.
    const Cell corners[4] = {{-3, -3}, {1, -3}, {-3, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        auto* a = new DemoAvatar();
        a->set_name(QString("Avatar_%1").arg(CharacterSheets::NAMES[size_t(i)]));
        a->sheet = &CharacterSheets::sheet(CharacterSheets::NAMES[size_t(i)]);
        a->ring = RING[i];
        a->motion.level = [this](Cell c) { return _level_at(c); };
        a->motion.surface = [this](Cell c) { return double(_terrain->surface_at(c)); };
        a->motion.walkable = [this](Cell c) { return walkable(c); };
        const Cell base{start.x + corners[i].x, start.y + corners[i].y};
        const Cell square[4] = {
            base, {base.x + 2, base.y}, {base.x + 2, base.y + 2}, {base.x, base.y + 2}};
        for (const Cell& c : square) {
            // The nearest walkable cell within two rings stands in for a blocked corner.
            Cell best{-1, -1};
            for (int r = 0; r <= 2 && best.x < 0; ++r) {
                for (int dy = -r; dy <= r && best.x < 0; ++dy) {
                    for (int dx = -r; dx <= r; ++dx) {
                        const Cell n{c.x + dx, c.y + dy};
                        if (std::max(std::abs(dx), std::abs(dy)) == r && walkable(n)) {
                            best = n;
                            break;
                        }
                    }
                }
            }
            if (best.x >= 0) a->loop.push_back(best);
        }
        const Cell home = a->loop.empty() ? start : a->loop.front();
        a->motion.apply_server(home, {-1, -1}, 0, 3000);
        a->motion.offset = {};
        _objects->add_child(a);
        a->set_process(true);
        _avatars.push_back(a);
    }
}

void TerrainDemo::tap(const QPointF& screen_pos) {
    // The camera, the terrain and the objects share this node's frame.
    const Cell c = _terrain->pick(_camera->screen_to_world(screen_pos));
    _outlined = c;
    auto* outline = static_cast<CellOutline*>(_outline);
    outline->at = _terrain->top_local(c);
    outline->queue_redraw();
    if (_avatars.empty()) return;
    DemoAvatar* knight = _avatars.front();
    knight->looping = false;
    if (knight->motion.predict(c)) return;
    // An unwalkable cell: the nearest of its walkable sides instead.
    const QPointF at = knight->motion.pos();
    std::optional<Cell> best;
    double best_d = 0;
    for (const Cell& d : ExpMotion::DIRS) {
        const Cell n{c.x + d.x, c.y + d.y};
        if (!walkable(n)) continue;
        const double dist = std::hypot(n.x - at.x(), n.y - at.y());
        if (!best || dist < best_d) {
            best = n;
            best_d = dist;
        }
    }
    if (best) knight->motion.predict(*best);
}

}  // namespace tavu
