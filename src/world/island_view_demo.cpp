/*
 * Sets up the island view by itself and steers it from command line arguments. `_ready` refuses to
 * run without "--no-save", then changes the game's island state, and only after that creates the
 * view and applies the options that act on it. The delayed options hang on scene tree timers, so
 * they fire while frames are already being drawn, and they look up or check their objects again at
 * that point. Results go to stdout and rejected arguments to stderr, both flushed line by line.
 */
#include "world/island_view_demo.hpp"

#include "engine/engine.hpp"
#include "engine/scene_tree.hpp"
#include "engine/signal_await.hpp"
#include "services/game.hpp"
#include "services/options.hpp"
#include "ui/kit/debug_shot.hpp"
#include "ui/user_prefs.hpp"
#include "world/camera_rig.hpp"
#include "world/island_view.hpp"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <cstdio>

namespace tavu {

namespace {

void say(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

void warn(const QString& arg) {
    std::fprintf(stderr, "%s: ignoring %s\n", IslandViewDemo::NAME, qUtf8Printable(arg));
    std::fflush(stderr);
}

QString cell_text(Cell c) {
    return QString("(%1, %2)").arg(c.x).arg(c.y);
}

// Only the first '=' splits, so the value may hold more of them. Without any '=', indexOf gives -1
// and the whole argument comes back.
QString value_of(const QString& arg) {
    return arg.mid(arg.indexOf('=') + 1);
}

// Waits across several frames, so the view is held by a QPointer and checked again before use: it
// may be destroyed while the coroutine is suspended. A wait that fails ends the measurement
// without a line.
QCoro::Task<void> time_rebuild(QPointer<IslandView> view) {
    Engine* engine = Engine::instance();
    if (!engine || !view) co_return;
    if (!co_await next_signal(engine, &Engine::frame_drawn)) co_return;
    // The first wait lines the clock up with the end of a frame. The time to the next signal is
    // then one undisturbed frame, the baseline for the rebuild.
    const std::int64_t t0 = Engine::usec();
    if (!co_await next_signal(engine, &Engine::frame_drawn)) co_return;
    const std::int64_t normal = Engine::usec() - t0;
    if (!view) co_return;
    const std::int64_t t1 = Engine::usec();
    view->_rebuild_terrain();
    view->_sync_objects();
    const std::int64_t data = Engine::usec() - t1;
    if (!co_await next_signal(engine, &Engine::frame_drawn)) co_return;
    // Counted from t1 like `data`, so the full figure includes the data part: 3000 us of data
    // within an 18000 us frame leaves 15000 us for the rest.
    const std::int64_t full = Engine::usec() - t1;
    say(
        QString::asprintf("rebuild: data+objects %lld us, frame with full redraw %lld us (normal "
                          "frame %lld us)",
                          static_cast<long long>(data), static_cast<long long>(full),
                          static_cast<long long>(normal)));
}

}  // namespace

IslandViewDemo::IslandViewDemo(const QStringList& args)
    : Node2D(NAME), _args(args.isEmpty() ? options::user_args() : args) {}

// The flag must match exactly, so "--no-save=1" is still refused.
bool IslandViewDemo::refuses(const QString& scene, const QStringList& args) {
    if (args.contains("--no-save")) return false;
    std::fprintf(stderr, "%s requires --no-save to protect the player's island\n",
                 qUtf8Printable(scene));
    std::fflush(stderr);
    return true;
}

// Spaces around the numbers and negative values pass: "3, -4" gives (3, -4), while "3", "1,2,3"
// and "a,2" give none. Whether the cell lies on the island is left to the caller.
std::optional<Cell> IslandViewDemo::parse_cell(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2) return std::nullopt;
    bool ok_x = false, ok_y = false;
    const int x = parts[0].trimmed().toInt(&ok_x);
    const int y = parts[1].trimmed().toInt(&ok_y);
    if (!ok_x || !ok_y) return std::nullopt;
    return Cell{x, y};
}

void IslandViewDemo::fake_flood(IslandState& s, std::int64_t level, std::int64_t now) {
    FloodRecord f;
    f.empty = false;
    f.active = true;
    f.level = level;
    // Land at the level itself floods too: level 2 takes heights 0, 1 and 2. Walking the indices
    // upwards leaves `cells` in ascending order.
    for (std::int64_t i = 0; i < s.cell_count(); ++i) {
        const Cell c = s.cell_of(i);
        if (s.is_land(c.x, c.y) && s.height_at(c.x, c.y) <= level) f.cells.push_back(i);
    }
    f.end_at = now + 4350;
    f.next_at = 0;
    f.forecast_at = 0;
    // The whole record is replaced, so of several "--flood=" options the last valid one stays.
    s.flood = std::move(f);
}

void IslandViewDemo::reshape(IslandState& s, Cell c) {
    auto set = [&](int x, int y, std::uint8_t kind, std::optional<int> h) {
        // Cells off the map, cells that are not land and cells with a resource node are left as
        // they are, so the shapes may come out with gaps.
        if (!s.in_bounds(x, y) || !s.is_land(x, y) || s.node_at(x, y)) return;
        const auto i = size_t(s.idx(x, y));
        if (i >= s.terrain.size() || i >= s.height.size()) return;
        s.terrain[i] = kind;
        // Without a height only the terrain kind changes; the path row therefore follows the
        // existing relief.
        if (h) s.height[i] = std::uint8_t(*h);
    };
    // For c = (10, 10) the path runs from (7, 10) to (13, 10), the stone covers x 9 to 10 and y 11
    // to 12 at height 3, and the water is the single cell (12, 8).
    for (int k = -3; k <= 3; ++k)
        set(c.x + k, c.y, Terrain::PATH, std::nullopt);
    for (int dy = 1; dy <= 2; ++dy) {
        for (int dx = -1; dx <= 0; ++dx)
            set(c.x + dx, c.y + dy, Terrain::STONE, 3);
    }
    set(c.x + 2, c.y - 2, Terrain::WATER, 0);
}

void IslandViewDemo::_ready() {
    // After a refusal no view is created and `_perf` stays false, so `_process` has nothing to do
    // until the engine quits.
    if (refuses(NAME, _args)) {
        if (Engine* e = Engine::instance()) e->quit(1);
        return;
    }
    Game* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    UserPrefs::persist = false;  // a preview leaves the player's settings alone
    if (game && game->island) {
        IslandState& s = *game->island;
        if (_args.contains("--unlock-all")) {
            for (std::int64_t r = 0; r < std::int64_t(s.regions.size()); ++r) {
                // Regions that are already open are skipped, which keeps them from being listed
                // twice.
                if (!s.is_region_unlocked(r)) s.unlocked.push_back(r);
            }
        }
        for (const QString& a : _args) {
            if (!a.startsWith("--flood=")) continue;
            bool ok = false;
            const qlonglong level = value_of(a).toLongLong(&ok);
            if (!ok) {
                warn(a);
                continue;
            }
            fake_flood(s, level, game->now());
        }
    }
    _view = new IslandView();
    connect(_view, &IslandView::cell_tapped, this,
            [](Cell c, QPointF) { say("tap " + cell_text(c)); });
    connect(_view, &IslandView::placement_confirmed, this,
            [](const QString& id, Cell c) { say("place " + id + cell_text(c)); });
    // The options use the view's camera, placement and highlight, so the view is attached before
    // they run.
    add_child(_view);
    _apply_view_options();
    // Last, so that "--shot=" captures everything above.
    DebugShot::install(this);
}

// Options take effect in the order given. An argument that matches no branch passes without a
// warning, since "--flood=" and "--no-save" are dealt with in other methods.
void IslandViewDemo::_apply_view_options() {
    for (const QString& a : _args) {
        if (a.startsWith("--zoom=")) {
            bool ok = false;
            const double z = value_of(a).toDouble(&ok);
            if (!ok || !std::isfinite(z)) {
                warn(a);
                continue;
            }
            _view->camera->set_zoom_level(z);
            _view->camera->clamp_now();
        } else if (a.startsWith("--focus=")) {
            const auto c = parse_cell(value_of(a));
            if (!c) {
                warn(a);
                continue;
            }
            _view->camera->set_position(_view->cell_local(*c));
            _view->camera->clamp_now();
        } else if (a.startsWith("--place=")) {
            _view->begin_placement(value_of(a));
        } else if (a == "--perf") {
            _perf = true;
            set_process(true);
            if (tree()) {
                QPointer<IslandView> v = _view;
                connect(tree()->create_timer(2.0), &SceneTreeTimer::timeout, this,
                        [v] { time_rebuild(v); });
            }
        } else if (a.startsWith("--reshape=")) {
            const auto c = parse_cell(value_of(a));
            if (!c) {
                warn(a);
                continue;
            }
            // The second's delay puts the change on a running view, and ahead of the "--perf"
            // measurement at two seconds. With `this` as context the connection ends with the
            // demo.
            if (tree()) {
                const Cell at = *c;
                connect(tree()->create_timer(1.0), &SceneTreeTimer::timeout, this,
                        [this, at] { _reshape_now(at); });
            }
        } else if (a.startsWith("--highlight=")) {
            const auto c = parse_cell(value_of(a));
            if (!c) {
                warn(a);
                continue;
            }
            std::vector<Cell> cells;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    cells.push_back({c->x + dx, c->y + dy});
            }
            _view->highlight_cells(cells, Color(1.0f, 0.85f, 0.3f));
        }
    }
}

void IslandViewDemo::_reshape_now(Cell c) {
    // Looked up when the timer fires, because the island may have been replaced since the option
    // was read.
    Game* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
    if (!game || !game->island) return;
    reshape(*game->island, c);
    const std::int64_t t0 = Engine::usec();
    // Directly connected handlers run inside the emit, so the time printed is their synchronous
    // cost, without queued work or the drawing that follows.
    emit game->state_changed();
    say(QString("reshape sync: %1 us").arg(Engine::usec() - t0));
}

void IslandViewDemo::_process(double delta) {
    if (!_perf) return;
    _acc += delta;
    if (_acc < 1.0) return;
    // The remainder is dropped, not carried over: with frames of 0.4 s a line appears after the
    // third, at 1.2 s, and counting restarts from zero.
    _acc = 0;
    const Engine* e = Engine::instance();
    say(QString::asprintf("fps %d  draw_calls %d  items %d  objects %d",
                          e ? int(std::lround(e->fps())) : 0, e ? e->draw_calls() : 0,
                          e ? e->items_drawn() : 0, _view ? _view->objects->child_count() : 0));
}

}  // namespace tavu
