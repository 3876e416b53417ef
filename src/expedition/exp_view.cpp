/*
 * Builds the map's node tree, ties it to the expedition client's signals and answers questions
 * about cells, terrain and layers. A start signal builds the world, a snapshot runs the whole
 * chain of refreshes, and a layer message refreshes the static overlays alone; each frame advances
 * the long press, the camera follow and the flares. Snapshots are ignored until the world is
 * built, so the build must come first. Land rows, overlays and map objects share one y-sorted
 * parent: a node's y decides what covers it, while a child node carries the visible height.
 */
#include "expedition/exp_view.hpp"

#include "engine/scene_tree.hpp"
#include "engine/tween.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_flare_arrows.hpp"
#include "expedition/exp_fog.hpp"
#include "services/exp_client.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"
#include "world/exp_fx.hpp"
#include "world/sprite_map.hpp"

#include <algorithm>
#include <cmath>

namespace tavu {

namespace {

using DT = DioramaTerrain;

// The input of the map: it sees every touch that no control took before the camera does, and
// lets the camera have it too.
class MapInput : public Node {
  public:
    explicit MapInput(ExpeditionView* view) : Node("MapInput"), _view(view) {
        set_process_unhandled_input(true);
    }
    void _unhandled_input(InputEvent& e) override {
        if (_view) _view->_map_input(e);
    }

  private:
    // A weak pointer: it turns null once the view is destroyed, and the handler then ignores the
    // event.
    QPointer<ExpeditionView> _view;
};

ExpFx::Rows* make_rows(Node* parent, const QString& name, Node* host, double bias) {
    auto* r = new ExpFx::Rows(name);
    r->host = host;
    r->bias = bias;
    parent->add_child(r);
    return r;
}

// Opacity from 1 down to `low` and back, `half` seconds each way, for ever.
void pulse(Node* node, double low, double half) {
    Tween* tw = node->create_tween();
    tw->set_loops(0);
    tw->tween_property(node, "alpha", low, half).set_trans(Trans::Sine);
    tw->tween_property(node, "alpha", 1.0, half).set_trans(Trans::Sine);
}

// Gives the colour that, multiplied by b, yields a. No channel of b may be zero; the tints used
// here have none. Alpha is fixed at 1.
Color divided(const Color& a, const Color& b) {
    return {a.r / b.r, a.g / b.g, a.b / b.b, 1};
}

}  // namespace

ExpeditionView::ExpeditionView(const QString& name) : Node2D(name) {
    set_process(true);
    terrain = new DT("Terrain");
    objects = new Node2D("Objects");
    objects->y_sort_enabled = true;
    // Sharing the objects' y-sort lets a nearer land row cover what stands behind it.
    terrain->sort_parent = objects;
    add_child(terrain);
    add_child(objects);

    auto* sets = new Node2D("Sets");
    add_child(sets);
    // The biases rise from -0.9 to -0.6, so within a diagonal flood lies under lava, lava under
    // glow and so on, all between the land at -1 and unbiased objects at 0.
    flood_rows = make_rows(sets, "Flood", objects, B_FLOOD);
    lava_rows = make_rows(sets, "Lava", objects, B_LAVA);
    glow_rows = make_rows(sets, "Glow", objects, B_GLOW);
    glow_rows->row_material = Material::blended(BlendMode::Add);
    sched_rows = make_rows(sets, "Sched", objects, B_SCHED);
    fx_rows = make_rows(sets, "Fx", objects, B_FX);
    marks_rows = make_rows(sets, "Marks", objects, B_MARKS);
    // Shares the bias of the marks but is a set of its own, so that its pulse does not fade them
    // too.
    ghost_rows = make_rows(sets, "GhostPath", objects, B_MARKS);
    pulse(glow_rows, 0.45, 1.3);
    pulse(ghost_rows, 0.45, 1.6);

    preview_layer = new Node2D("Preview");
    add_child(preview_layer);
    overlay = new Node2D("Overlay");
    add_child(overlay);

    camera = new CameraRig("Camera");
    camera->set_zoom_level(START_ZOOM);
    connect(camera, &CameraRig::tapped, this, [this](QPointF p) { _on_tap(p); });
    connect(camera, &CameraRig::interacted, this, [this] { _last_user_ms = now_ms(); });
    add_child(camera);

    fog_layer = new CanvasLayer(1, "FogLayer");
    fog = new ExpFog();
    fog->hide();
    fog_layer->add_child(fog);
    add_child(fog_layer);
    arrow_layer = new CanvasLayer(1, "ArrowLayer");
    arrows = new ExpFlareArrows(this);
    arrow_layer->add_child(arrows);
    add_child(arrow_layer);

    // Last, so that it sees each touch before the camera takes it.
    add_child(new MapInput(this));
}

// Qt would cut these links itself only in the QObject destructor, after this class's members are
// gone. Cutting them here keeps a late signal from running a lambda on destroyed members.
ExpeditionView::~ExpeditionView() {
    for (auto& c : _links)
        disconnect(c);
}

void ExpeditionView::_enter_tree() {
    Node2D::_enter_tree();
    // Entering the tree again with a living client keeps the links and the world as they are.
    if (_client) return;
    _client = tree() ? tree()->service_as<ExpClient>("ExpClient") : nullptr;
    _connect_client();
    // The scene is entered after the first start record arrived: build at once.
    if (_client && _client->size() > 0) {
        // Signals sent before the links were made are not repeated, so the data already held is
        // replayed here, the build before the snapshot that depends on it.
        _build_world();
        if (!_client->snap.empty()) _on_snapped();
    }
}

void ExpeditionView::_exit_tree() {
    Node2D::_exit_tree();
}

void ExpeditionView::_connect_client() {
    // Dropping the old links first keeps a repeated call from running each handler twice.
    for (auto& c : _links)
        disconnect(c);
    _links.clear();
    ExpClient* c = _client.data();
    if (!c) return;
    _links.push_back(connect(c, &ExpClient::started, this, [this] { _build_world(); }));
    _links.push_back(connect(c, &ExpClient::layer_received, this,
                             [this](const QString& layer) { _on_layer(layer); }));
    _links.push_back(connect(c, &ExpClient::snapped, this, [this] { _on_snapped(); }));
    _links.push_back(connect(c, &ExpClient::event_received, this,
                             [this](const Json& ev) { _on_event(ev); }));
    _links.push_back(
        connect(c, &ExpClient::message, this, [this](const Json& m) { _on_message(m); }));
}

// Reads 0 outside a tree. `_last_user_ms` starts at -100000, so even at time 0 the last
// interaction lies further back than the 3000 ms follow pause.
double ExpeditionView::now_ms() const {
    return tree() ? tree()->time() * 1000.0 : 0.0;
}

// ---------------------------------------------------------------------------------------
// Update cycle

void ExpeditionView::_on_layer(const QString&) {
    ++_layers_version;
    _refresh_static();
}

void ExpeditionView::_on_snapped() {
    if (!_built || !_client) return;
    _refresh_static();
    _apply_water();
    _update_flood();
    _apply_lava();
    _update_lava_schedule();
    _sync_dynamic();
    _update_fog();
    // Comes after the dynamic objects are synced, and only while `_first_snap` is set, so that
    // later snapshots do not jump the camera.
    if (_first_snap) _place_camera();
}

void ExpeditionView::_process(double delta) {
    _step_long_press(delta);
    _follow(delta);
    _expire_flares();
}

// ---------------------------------------------------------------------------------------
// Queries

int ExpeditionView::level_of(const std::string& word) {
    if (word == "sand") return SAND;
    if (word == "grass") return GRASS;
    if (word == "jungle") return JUNGLE;
    if (word == "rock") return ROCK;
    return WATER;
}

int ExpeditionView::block_px_of(const std::string& word) {
    const int level = level_of(word);
    return level > 0 ? DT::px_of(level) : 0;
}

ExpeditionView::Word ExpeditionView::word_at(Cell c) const {
    // Callers may probe past the edge and get water. Before a build the size is 0, so every cell
    // is off the map and the empty `_words` is not indexed.
    if (!on_map(c)) return WATER;
    return Word(_words[_map_index(c)]);
}

QPointF ExpeditionView::cell_local(Cell c) const {
    return terrain->top_local(c);
}

QPointF ExpeditionView::cell_local_f(const QPointF& p) const {
    // A step in x goes 64 right and 32 down, a step in y 64 left and 32 down, from a base of (64,
    // 32). Cell position (2, 1) gives (128, 128). Block height is not included.
    return QPointF(64, 32) + QPointF(64, 32) * p.x() + QPointF(-64, 32) * p.y();
}

int ExpeditionView::level_at(Cell c) const {
    return word_at(c);
}

double ExpeditionView::surface_px(Cell c) const {
    return terrain->surface_at(c);
}

bool ExpeditionView::walkable(Cell c) const {
    // Terrain decides first, so jungle and rock are refused whatever the client reports. Without a
    // client no cell is walkable.
    const Word w = word_at(c);
    if (w != SAND && w != GRASS) return false;
    const ExpClient* cl = _client.data();
    return cl && !cl->is_water(c) && !cl->is_lava(c) && !cl->is_blocked(c);
}

QPointF ExpeditionView::screen_of_cell(Cell c) const {
    return terrain->to_screen(cell_local(c));
}

QPointF ExpeditionView::block_top(Cell c) const {
    // The height comes from the terrain word; a cell off the map gets its bare ground point.
    return DT::ground_local(c) - QPointF(0, on_map(c) ? DT::px_of(word_at(c)) : 0);
}

std::vector<QString> ExpeditionView::visible_layers() const {
    std::vector<QString> out;
    const ExpClient* cl = _client.data();
    if (!cl) return out;
    const Json* me = find_key(cl->snap, "me");
    // In a huddle every listed layer that has arrived is shown, otherwise the player's own at
    // most. The result follows the order of LAYERS, not of arrival.
    const bool huddle = me && ExpFx::truthy(me->value("huddle", Json()));
    if (huddle) {
        for (const char* l : LAYERS) {
            if (find_key(cl->layers, l)) out.emplace_back(l);
        }
        return out;
    }
    const std::string mine = cl->my_layer();
    if (mine.empty()) return out;
    // Going through LAYERS also filters the name: an own layer that is not listed there gives an
    // empty result.
    for (const char* l : LAYERS) {
        if (mine == l && find_key(cl->layers, l)) out.emplace_back(l);
    }
    return out;
}

bool ExpeditionView::is_visible_layer(const char* layer) const {
    for (const QString& l : visible_layers()) {
        if (l == QLatin1String(layer)) return true;
    }
    return false;
}

Cell ExpeditionView::_wire_cell(const Json& v) const {
    const Cell c = ExpRoom::cell_of(v);
    // Far cells would overflow the row and screen arithmetic; no map reaches them.
    constexpr int FAR = 1 << 20;
    // The replacement (-1, -1) fails `on_map` for every map size, so callers need no separate
    // error value. At the limit of 1048576, a cell difference times 64 pixels still fits an int.
    if (c.x < -FAR || c.x > FAR || c.y < -FAR || c.y > FAR) return Cell{-1, -1};
    return c;
}

// ---------------------------------------------------------------------------------------
// Camera and moves

void ExpeditionView::focus_cell(tavu::Cell c) {
    // Counts as a camera interaction, so the follow does not pull the view back at once.
    _last_user_ms = now_ms();
    camera->focus(cell_local(c), 0.5);
}

void ExpeditionView::request_move(tavu::Cell c) {
    ExpClient* cl = _client.data();
    if (!on_map(c) || !cl || !cl->in_room) return;
    // The own figure predicts the step before the request goes out; if it does not exist yet, the
    // move is sent all the same.
    if (ExpPlayer* me = own_player()) me->predict(c);
    cl->move(c);
}

// Null without a client or before the figure for the client's own id exists, so callers must test
// the result.
ExpPlayer* ExpeditionView::own_player() const {
    if (!_client) return nullptr;
    auto it = _players.find(_client->you());
    return it == _players.end() ? nullptr : it->second.data();
}

// ---------------------------------------------------------------------------------------
// Object factory

ExpMapObj* ExpeditionView::make_obj(const std::vector<std::string>& ids, Cell top, QSize size,
                                    const ExpPlaceholder& placeholder, double scale,
                                    double bias) {
    const int w = std::max(1, size.width()), h = std::max(1, size.height());
    // The footprint's corner with the largest x and y is nearest the viewer, and the object sorts
    // there: top (4, 6) with size 2 by 3 gives (5, 8).
    const Cell front{top.x + w - 1, top.y + h - 1};
    auto* obj = new ExpMapObj("Obj");
    obj->cell = top;
    const QPointF g = DT::ground_local(front);
    obj->set_position(g + QPointF(0, bias));
    double lift = 0;
    for (int y = top.y; y <= front.y; ++y) {
        // The highest surface under the footprint carries the object, so no cell of uneven ground
        // rises through its base.
        for (int x = top.x; x <= front.x; ++x)
            lift = std::max(lift, double(terrain->surface_at({x, y})));
    }
    obj->body = new Node2D("Body");
    // Takes the bias out again, so it changes the sorting but not the picture: bias -0.4 and lift
    // 20 give -0.4 on the object and -19.6 here, together -20.
    obj->body->set_position(QPointF(0, -lift - bias));
    obj->add_child(obj->body);
    // Shifts the drawing from the front cell to the middle of the footprint; for a single cell
    // this is zero.
    const QPointF centre = (DT::ground_local(top) - g) / 2;
    obj->sprite_id = SpriteMap::pick(ids);
    if (!obj->sprite_id.empty()) {
        auto* s = new Sprite2D("Sprite");
        s->centered = false;
        s->set_texture(SpriteMap::texture(obj->sprite_id));
        // With centring off, the negative offset puts the sprite's anchor pixel on the node's
        // origin, which scaling then leaves in place.
        s->offset = -SpriteMap::anchor(obj->sprite_id);
        s->set_scale({scale, scale});
        s->set_position(centre);
        obj->drawing = s;
    } else {
        auto* s = new ExpFx::Shape("Shape");
        s->kind = placeholder.kind;
        s->color = placeholder.color;
        s->w = placeholder.w;
        s->h = placeholder.h;
        s->set_position(centre);
        obj->drawing = s;
    }
    obj->body->add_child(obj->drawing);
    objects->add_child(obj);
    return obj;
}

// Chooses between sprite and placeholder as `make_obj` does, but the icon is returned without a
// parent: the caller has to place it in the tree or delete it.
Node2D* ExpeditionView::make_icon(const std::vector<std::string>& ids,
                                  const ExpPlaceholder& placeholder, double scale) {
    const std::string id = SpriteMap::pick(ids);
    if (!id.empty()) {
        auto* s = new Sprite2D("Icon");
        s->centered = false;
        s->set_texture(SpriteMap::texture(id));
        s->offset = -SpriteMap::anchor(id);
        s->set_scale({scale, scale});
        return s;
    }
    auto* s = new ExpFx::Shape("Icon");
    s->kind = placeholder.kind;
    s->color = placeholder.color;
    s->w = placeholder.w;
    s->h = placeholder.h;
    return s;
}

Node2D* ExpeditionView::make_chest_icon(bool opened) {
    const std::vector<std::string> ids =
        opened ? std::vector<std::string>{"chest_open", "treasure_chest_open"}
               : std::vector<std::string>{"chest_sealed", "crate_small_b", "barrel"};
    return make_icon(ids, {"box", Color::rgb(0xC99A3C), 26, 20}, 0.7);
}

Node2D* ExpeditionView::make_decal(Cell c, double bias) {
    auto* holder = new Node2D("Decal");
    holder->set_position(DT::ground_local(c) + QPointF(0, bias));
    auto* inner = new Node2D("Drawing");
    // Cancels the holder's bias as in `make_obj`, so only the sorting feels it.
    inner->set_position(QPointF(0, -terrain->surface_at(c) - bias));
    holder->add_child(inner);
    objects->add_child(holder);
    return holder;
}

// ---------------------------------------------------------------------------------------
// Tint

Color ExpeditionView::_ground_tint() const {
    return _xray ? XRAY_GROUND : Color::white();
}

Color ExpeditionView::_objects_tint() const {
    return _xray ? XRAY_OBJECTS : Color::white();
}

void ExpeditionView::_apply_tint() {
    const Color ground = _ground_tint(), obj = _objects_tint();
    // The land rows live among the objects: they take what turns the objects' tint into the
    // ground's. Objects that keep their own colours take the inverse of the objects' tint.
    objects->set_modulate(obj);
    terrain->set_modulate(ground);
    // In x-ray the red channel is 0.42 / 0.78, about 0.54; times the parent's 0.78 it is 0.42
    // again. Outside x-ray both tints are white, and so are the ratio and the inverse, which
    // resets the nodes.
    const Color ratio = divided(ground, obj);
    if (_region.width() > 0) {
        const int d0 = _region.x() + _region.y();
        // A diagonal is x + y, and the last cell lies at width - 1 and height - 1, hence the 2. A
        // 20 by 20 region at (-5, -5) runs from -10 to 28.
        const int d1 = d0 + _region.width() + _region.height() - 2;
        for (int d = d0; d <= d1; ++d) {
            if (DT::Chunk* row = terrain->land_row(d)) row->set_modulate(ratio);
        }
    }
    const Color inverse = divided(Color::white(), obj);
    for (const Ref<Node2D>& n : _untinted) {
        // Only the colour is replaced; the node's current alpha is carried over, so a fade in
        // progress is not undone.
        if (n) n->set_modulate(inverse.with_alpha(n->modulate().a));
    }
}

}  // namespace tavu
