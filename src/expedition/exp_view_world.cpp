// The world build of the expedition map: the terrain with its shore shading and decor, the
// jungle, the pier with the boat, the volcano and the camera bounds.
#include "expedition/exp_view.hpp"

#include "core/rng.hpp"
#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "services/exp_client.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_atlas.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/exp_fx_nodes.hpp"
#include "world/island_relief.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace tavu {

namespace {

using DT = DioramaTerrain;
using D = DioramaAtlas;

// The salt gives each use its own numbers for the same cell, so decor, ground variant and jungle
// do not follow one another, yet each repeats for the same seed.
std::uint32_t hash_of(std::int64_t seed, std::uint32_t salt, Cell c) {
    return IslandRelief::hash_cell(seed ^ std::int64_t(salt), c.x, c.y);
}

// Accepts null, since the boat and volcano pointers may be empty when _clear_world hands them
// over.
void free_node(Node* n) {
    if (!n) return;
    if (Node* p = n->parent()) p->remove_child(n);
    n->queue_free();
}

}  // namespace

// Row by row index into _shore. The region starts at negative coordinates, hence the subtraction:
// with a margin of 2 and a map of 10 the width is 14 and cell (0, 0) has index 30. The cell must
// lie inside _region; nothing is checked here.
std::size_t ExpeditionView::_region_index(Cell c) const {
    return std::size_t(c.y - _region.y()) * std::size_t(_region.width()) +
           std::size_t(c.x - _region.x());
}

// The corner cells of the diamond-shaped map give its extent: (0, n-1) is the leftmost, (n-1, 0)
// the rightmost, (0, 0) the top and (n-1, n-1) the bottom. No map gives an empty rectangle.
QRectF ExpeditionView::bounds_for(int n) {
    if (n <= 0) return {};
    const double x0 = DT::ground_local({0, n - 1}).x(), x1 = DT::ground_local({n - 1, 0}).x();
    const double y0 = DT::ground_local({0, 0}).y(), y1 = DT::ground_local({n - 1, n - 1}).y();
    // Raised by 40 px, then shrunk by 260 px left and right and 60 px top and bottom.
    auto shrink = [](double lo, double hi, double by) {
        lo += by;
        hi -= by;
        // On a small map the two edges would cross, so both become the midpoint and the camera
        // stays centred on that axis: -256 and 256 shrunk by 260 give 4 and -4, and so 0.
        if (lo > hi) lo = hi = (lo + hi) / 2;
        return std::pair{lo, hi};
    };
    const auto [l, r] = shrink(x0, x1, 260);
    const auto [t, b] = shrink(y0 - 40, y1 - 40, 60);
    return QRectF(QPointF(l, t), QPointF(r, b));
}

void ExpeditionView::_clear_world() {
    _clear_dynamic();
    _free_static();
    for (auto& t : _jungle)
        free_node(t.data());
    _jungle.clear();
    free_node(_boat.data());
    _boat.clear();
    free_node(_volcano.data());
    _volcano.clear();
    // Loops over a copy, because free_node takes each node out of the child list being walked.
    for (Node* n : std::vector<Node*>(overlay->children()))
        free_node(n);
    // Sketches are the objects holders marked as such.
    for (Node* n : std::vector<Node*>(objects->children())) {
        if (n->property("sketch").toBool()) free_node(n);
    }
    for (ExpFx::Rows* r :
         {flood_rows, lava_rows, glow_rows, sched_rows, fx_rows, marks_rows, ghost_rows})
        r->clear();
    // The rows were just emptied, so the signatures must go too; otherwise an unchanged state
    // would count as already drawn and leave the rows blank.
    _lava_sig.clear();
    _sched_sig.clear();
    _flood_sig.clear();
    flares.clear();
    std::fill(_flooded.begin(), _flooded.end(), 0);
    // While this is false the refresh, water, flood and lava functions return at once and do not
    // touch the emptied world.
    _built = false;
}

// Resets everything first, so each early return leaves an empty map with _built false. The order
// after that matters: the words, the flood flags and the pier cell are read while the terrain is
// built.
void ExpeditionView::_build_world() {
    ExpClient* cl = _client.data();
    _clear_world();
    _n = 0;
    _words.clear();
    _flooded.clear();
    _prev_water.clear();
    _shore.clear();
    _region = QRect();
    _pier = {-1, -1};
    if (!cl) return;
    const Json& start = cl->start;
    // The upper bound is one above MAX_SIZE, which leaves room for the test below to tell an
    // oversized map from one of exactly the largest size.
    const std::int64_t n = ExpRoom::read_int(find_key(start, "size"), 0, 0, MAX_SIZE + 1);
    _seed = ExpRoom::read_int(find_key(start, "seed"), 1);
    // A map beyond the limit is no map; nor does the view read more cells than the room holds.
    const int side = n > MAX_SIZE ? 0 : std::min(int(n), cl->size());
    if (side <= 0) {
        // Setting up an empty region and rebuilding replaces the terrain of the former map.
        terrain->setup(QRect());
        terrain->rebuild();
        return;
    }
    _n = side;
    const size_t cells = size_t(_n) * size_t(_n);
    _words.assign(cells, WATER);
    for (int y = 0; y < _n; ++y) {
        for (int x = 0; x < _n; ++x)
            _words[_map_index({x, y})] = std::uint8_t(level_of(cl->terrain_at({x, y})));
    }
    _flooded.assign(cells, 0);
    _prev_water.assign(cells, 255);
    // Set before _build_terrain, because _decor_of keeps the pier's cell bare.
    _pier = _wire_cell(start.value("pier", Json()));

    _build_terrain();
    _build_pier();
    _build_volcano();
    camera->bounds = bounds_for(_n);
    camera->clamp_now();

    // The new map may have the same visible layers and version as the last one; without this the
    // overlays would not be built for it.
    _static_sig.clear();
    _flood_sig.clear();
    _first_snap = true;
    // Must precede _refresh_static, which does nothing while _built is false.
    _built = true;
    _refresh_static();
}

void ExpeditionView::_build_terrain() {
    // The map plus a margin on all four sides: with _n = 20 and a margin of 3 the region runs from
    // -3 to 22.
    _region = QRect(-REGION_MARGIN, -REGION_MARGIN, _n + 2 * REGION_MARGIN, _n + 2 * REGION_MARGIN);
    terrain->setup(_region);
    terrain->set_water_px(0);
    // Shore distance: three rings of eight-neighbour growth from the land, inside the region.
    _shore.assign(size_t(_region.width()) * size_t(_region.height()), 3);
    std::deque<Cell> ring;
    for (int y = _region.top(); y <= _region.bottom(); ++y) {
        for (int x = _region.left(); x <= _region.right(); ++x) {
            if (is_land({x, y})) {
                _shore[_region_index({x, y})] = 0;
                ring.push_back({x, y});
            }
        }
    }
    std::vector<std::uint8_t> reached(_shore.size(), 0);
    for (const Cell& c : ring)
        reached[_region_index(c)] = 1;
    // Diagonal steps count the same as straight ones, so water two columns and one row from the
    // nearest land gets 2. Cells further out keep 3. On a map without land the ring is empty and
    // the loop does not run.
    for (std::uint8_t dist = 1; dist <= 3 && !ring.empty(); ++dist) {
        std::deque<Cell> next;
        for (const Cell& c : ring) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const Cell q{c.x + dx, c.y + dy};
                    if (!_region.contains(q.x, q.y)) continue;
                    const size_t i = _region_index(q);
                    if (reached[i]) continue;
                    reached[i] = 1;
                    _shore[i] = dist;
                    next.push_back(q);
                }
            }
        }
        ring.swap(next);
    }
    // Comes after the shore distances are complete, because _set_cell reads them as the depth of
    // water cells.
    for (int y = _region.top(); y <= _region.bottom(); ++y) {
        for (int x = _region.left(); x <= _region.right(); ++x)
            _set_cell({x, y});
    }
    terrain->rebuild();
    _plant_jungle();
    _apply_tint();
}

// Chooses the small ground decoration of a cell from its hash, so _set_cell gets the same one
// again when the tide redraws the cell. Water, rock, the pier and blocked cells stay bare.
std::optional<DecorRecord> ExpeditionView::_decor_of(Cell c) const {
    const Word w = word_at(c);
    if (w == WATER || w == ROCK || c == _pier || (_client && _client->is_blocked(c))) {
        return std::nullopt;
    }
    const std::uint32_t h = hash_of(_seed, SALT_DECOR, c);
    const double r = Rng::unit(h);
    const int t = int((h >> 9) % 3);
    int id = -1;
    if (w == GRASS) {
        // The limits are cumulative: on grass r = 0.10 gives a tuft, 0.18 flowers, 0.22 pebbles,
        // and anything from 0.225 up leaves the cell bare.
        if (r < 0.16) {
            id = t == 0 ? D::TUFT_A : t == 1 ? D::TUFT_B : D::TUFT_C;
        } else if (r < 0.21) {
            id = D::FLOWERS;
        } else if (r < 0.225) {
            id = D::PEBBLES;
        }
    } else if (w == JUNGLE) {
        if (r < 0.45) id = t == 0 ? D::TUFT_A : t == 1 ? D::TUFT_B : D::FLOWERS;
    } else if (w == SAND) {
        if (r < 0.05) {
            id = D::SHELL;
        } else if (r < 0.09) {
            id = D::PEBBLES;
        } else if (r < 0.14) {
            id = D::TUFT_C;
        }
    }
    if (id < 0) return std::nullopt;
    DecorRecord d;
    d.id = id;
    // Two further hashes of h give independent shifts of up to 22 px sideways and 9 px up or down;
    // unit values of 0.75 give (11, 4.5).
    d.off = QPointF((Rng::unit(IslandRelief::hash_cell(h, 1, 0)) - 0.5) * 44,
                    (Rng::unit(IslandRelief::hash_cell(h, 2, 0)) - 0.5) * 18);
    d.flip = (h >> 7) & 1;
    return d;
}

// Passes one cell to the terrain. Used for the whole region at the build and for the cells around
// a tide change; the caller has to follow with rebuild or refresh.
void ExpeditionView::_set_cell(Cell c) {
    const int variant = int(hash_of(_seed, SALT_VARIANT, c) % 1000u);
    const Word w = word_at(c);
    if (w == WATER) {
        // Outside the region there is no shore entry, so the depth of open water, 3, is used.
        const double depth = _region.contains(c.x, c.y) ? _shore[_region_index(c)] : 3;
        terrain->set_cell(c, DT::WATER, 0, false, depth, variant);
        terrain->set_decor(c, std::nullopt);
        return;
    }
    // Indexed by Word, so the entries must keep the order of that enum. Jungle and grass share one
    // kind and differ by tint.
    static constexpr int KIND[5] = {DT::WATER, DT::SAND, DT::GRASS, DT::GRASS, DT::STONE};
    const int px = DT::px_of(w);
    const Color tint = w == JUNGLE ? JUNGLE_TINT : w == ROCK ? ROCK_TINT : Color::white();
    const bool flooded = is_flooded(c);
    // A flooded cell keeps its ground kind and height and gets a water level FLOOD_EXTRA above the
    // ground; -1 stands for dry. The ground therefore reappears unchanged when the tide falls.
    terrain->set_cell(c, KIND[w], px, false, 0.0, variant, flooded,
                      flooded ? px + DT::FLOOD_EXTRA : -1, tint);
    terrain->set_decor(c, _decor_of(c));
}

bool ExpeditionView::is_flooded(Cell c) const {
    // _flooded covers the map but not the margin, so on_map has to be tested before the index is
    // formed.
    return on_map(c) && _flooded[_map_index(c)] != 0;
}

// One tree per jungle cell and a bush on some of them. They are kept in _jungle and not in
// _static_objs, so a layer change leaves them standing.
void ExpeditionView::_plant_jungle() {
    static const std::vector<std::string> TREES = {"tree_1",       "tree_2",       "tree_3",
                                                   "tree_small_1", "tree_small_2", "tree_1"};
    for (int y = 0; y < _n; ++y) {
        for (int x = 0; x < _n; ++x) {
            const Cell c{x, y};
            if (word_at(c) != JUNGLE) continue;
            const std::uint32_t h = hash_of(_seed, SALT_JUNGLE, c);
            // Runs from 0.78 to 0.97 in steps of 0.01; a remainder of 7 gives 0.85.
            const double scale = 0.78 + double((h >> 5) % 20) / 100;
            ExpMapObj* tree = make_obj({TREES[h % 6], "tree_1"}, c, {1, 1},
                                       {"box", Color::rgb(0x2F6A32), 30, 80}, scale);
            // Shifts the tree by up to 14 px sideways and 6 px up or down from where make_obj put
            // it. The remainders are cast to int before the subtraction, as 3 - 14 would wrap
            // around in unsigned arithmetic.
            tree->drawing->set_position(
                tree->drawing->position() +
                QPointF(double(int((h >> 11) % 29) - 14), double(int((h >> 16) % 13) - 6)));
            // Mirrors about half of the trees through a negative x scale; placeholders are left as
            // they are.
            if (!tree->sprite_id.empty() && (h >> 3) & 1) {
                tree->drawing->set_scale({-scale, scale});
            }
            tree->drawing->set_modulate(Color(0.8f, 0.9f, 0.78f));
            _jungle.push_back(tree);
            if ((h >> 20) % 3 != 0) continue;
            ExpMapObj* bush = make_obj({"bush_2", "bush_1"}, c, {1, 1}, {}, 0.8);
            bush->drawing->set_position(bush->drawing->position() +
                                        QPointF(double(int((h >> 22) % 41) - 20), 10));
            bush->drawing->set_modulate(Color(0.78f, 0.9f, 0.74f));
            _jungle.push_back(bush);
        }
    }
}

// Draws the deck into fx_rows with the tag "pier", which _free_static spares, then looks for a
// place for the boat. A missing pier or one outside the map gets neither.
void ExpeditionView::_build_pier() {
    if (_pier.x < 0 || !on_map(_pier)) return;
    const QPointF c = cell_local(_pier);
    const int row = _pier.x + _pier.y;
    ExpFx::GroundCmd deck;
    deck.t = "poly";
    const auto dia = ExpFx::iso_diamond(c, 0.9);
    deck.pts.assign(dia.begin(), dia.end());
    deck.col = Color::rgb(0x9A6B3C);
    deck.edge = Color::rgb(0x4D3218);
    deck.ew = 3;
    deck.row = row;
    deck.tag = "pier";
    fx_rows->cmds.push_back(deck);
    for (int i = -2; i <= 2; ++i) {
        ExpFx::GroundCmd plank;
        plank.t = "line";
        // The plank starts form a shallow arch, from (-44, 0) over (0, -14) to (44, 0) around the
        // cell's point, and each plank runs 22 px right and 11 px down.
        const QPointF a = c + QPointF(22.0 * i, -14.0 + 7.0 * std::abs(i));
        plank.pts = {a, a + QPointF(22, 11)};
        plank.col = Color::rgb(0x6B4522);
        plank.w = 2;
        plank.row = row;
        plank.tag = "pier";
        fx_rows->cmds.push_back(plank);
    }
    fx_rows->sync();

    // The boat: a 2 × 3 run of plain water touching the pier, nearest first.
    bool found = false;
    double best = 0;
    Cell best_top;
    for (int oy = -4; oy <= 4; ++oy) {
        for (int ox = -4; ox <= 4; ++ox) {
            const Cell top{_pier.x + ox, _pier.y + oy};
            bool fits = true, touches = false;
            for (int dy = 0; dy < 3 && fits; ++dy) {
                for (int dx = 0; dx < 2 && fits; ++dx) {
                    const Cell q{top.x + dx, top.y + dy};
                    const std::string word =
                        _client ? _client->terrain_at(q) : std::string("water");
                    fits = word == "water";
                    // True once any cell of the run shares an edge with the pier; a cell that
                    // meets it at a corner has distance 2 and does not count.
                    touches = touches || std::abs(q.x - _pier.x) + std::abs(q.y - _pier.y) == 1;
                }
            }
            if (!fits || !touches) continue;
            // Distance from the middle of the boat to the pier, with a small bonus towards the
            // front of the view to settle ties. Offsets (1, -1) and (-2, -1) are both 1.5 away but
            // score 1.5 and 1.56, so the first wins.
            const double score = std::hypot(top.x + 0.5 - _pier.x, top.y + 1.0 - _pier.y) -
                                 0.02 * double(ox + oy);
            if (!found || score < best) {
                found = true;
                best = score;
                best_top = top;
            }
        }
    }
    if (!found) return;
    ExpMapObj* boat = make_obj({"boat"}, best_top, {2, 3}, {"boat", Color::white(), 30, 60});
    _boat = boat;
    // The drawing is moved and not the boat object, whose own position stays put. The sway runs
    // between 3 px below and 2 px above the resting place.
    Tween* tw = boat->drawing->create_tween();
    tw->set_loops(0);
    const QPointF at = boat->drawing->position();
    tw->tween_property(boat->drawing, "position", at + QPointF(0, 3), 1.6).set_trans(Trans::Sine);
    tw->tween_property(boat->drawing, "position", at + QPointF(0, -2), 1.6).set_trans(Trans::Sine);
}

// Places one cone over all rock cells of a volcanic island; without rock there is none.
void ExpeditionView::_build_volcano() {
    if (!_client || !_client->is_volcanic()) return;
    std::vector<Cell> rocks;
    for (int y = 0; y < _n; ++y) {
        for (int x = 0; x < _n; ++x) {
            if (word_at({x, y}) == ROCK) rocks.push_back({x, y});
        }
    }
    if (rocks.empty()) return;
    QPointF centre;
    Cell front = rocks.front();
    for (const Cell& c : rocks) {
        centre += DT::ground_local(c);
        // The rock cell with the largest x + y, the one furthest to the front, gives the cone its
        // position among the objects.
        if (c.x + c.y > front.x + front.y) front = c;
    }
    centre /= double(rocks.size());
    auto* cone = new ExpFx::Cone("Volcano");
    const QPointF at = DT::ground_local(front);
    cone->set_position(at);
    // The node stands at the front cell, so the base is given relative to it: the mean of the rock
    // cells, raised by the height of rock.
    cone->base = centre - QPointF(0, DT::px_of(ROCK)) - at;
    // Treats the rocks as a square block with 64 px of half width per cell of its side: nine rocks
    // count as 3 x 3 and give 64 * 3 * 0.98, about 188 px.
    cone->half_w = 64 * std::sqrt(double(rocks.size())) * 0.98;
    objects->add_child(cone);
    _volcano = cone;
}

Node2D* ExpeditionView::volcano() const {
    return _volcano.data();
}

}  // namespace tavu
