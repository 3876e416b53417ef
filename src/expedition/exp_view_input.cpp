// Touches on the map: taps walk the own avatar or open a player's menu, a long press opens the
// cell or player menu, and draw mode turns one free-hand stroke into a sketch that is sent;
// received sketches are drawn for a while at the sender's cell.
#include "expedition/exp_view.hpp"

#include "engine/input.hpp"
#include "engine/tween.hpp"
#include "services/exp_client.hpp"
#include "world/camera_rig.hpp"
#include "world/diorama_terrain.hpp"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>

namespace tavu {

namespace {

using DT = DioramaTerrain;

// One translucent round line; each item covers a pixel once, so crossings do not darken.
class SketchLine : public Node2D {
  public:
    SketchLine(std::vector<QPointF> pts, Color color, double width)
        : Node2D("Line"), _pts(std::move(pts)), _color(color), _width(width) {
        material = std::make_shared<Material>();
        material->cover_once = true;
    }
    // Replaces the whole line and asks for a redraw, since a change of the points alone would not
    // bring the new line on screen.
    void set_points(std::vector<QPointF> pts) {
        _pts = std::move(pts);
        queue_redraw();
    }
    void _draw() override {
        Stroke st;
        st.width = _width;
        st.antialiased = true;
        st.joint = LineJoint::Round;
        st.cap = LineCap::Round;
        draw_stroke(_pts, _color, st);
    }

  private:
    std::vector<QPointF> _pts;
    Color _color;
    double _width;
};

}  // namespace

Json ExpeditionView::build_strokes(const std::vector<ExpSketch::Line>& lines,
                                   const QPointF& origin) {
    return ExpSketch::build_strokes(lines, origin);
}

ExpSketch::Line ExpeditionView::_rdp(const ExpSketch::Line& pts, double tolerance) {
    return ExpSketch::rdp(pts, tolerance);
}

// ---------------------------------------------------------------------------------------
// Hit tests

Cell ExpeditionView::cell_at_screen(const QPointF& screen) const {
    return terrain->pick(terrain->from_screen(screen));
}

// Gives the id of the touched avatar, or -1 for none. The own avatar and hidden ones do not count.
// Where boxes overlap, the avatar whose chest is nearest to the touch wins.
std::int64_t ExpeditionView::player_at_screen(const QPointF& screen) const {
    const double z = camera->zoom_level();
    std::int64_t best = -1;
    double best_d = 0;
    for (const auto& [id, ref] : _players) {
        const ExpPlayer* p = ref.data();
        if (!p || p->is_me || !p->is_visible()) continue;
        const QPointF f = objects->to_screen(p->feet());
        // The box scales with the zoom but the margin of 10 is added afterwards in screen units,
        // so small avatars stay easy to hit. At zoom 0.5 the box is 34 by 64, and 54 by 84 with
        // the margin.
        const QRectF box = QRectF(f + QPointF(-34, -112) * z, QSizeF(68, 128) * z)
                               .adjusted(-10, -10, 10, 10);
        if (!box.contains(screen)) continue;
        const QPointF chest = f + QPointF(0, -50) * z;
        const double d = std::hypot(chest.x() - screen.x(), chest.y() - screen.y());
        if (best < 0 || d < best_d) {
            best = id;
            best_d = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------
// Taps and long presses

void ExpeditionView::_on_tap(const QPointF& screen) {
    // A press that already fired as a long press must not count as a tap too. Both flags are
    // tested because the tap may arrive before or after the release has been handled.
    if (_drawing || _lp_fired || _lp_fired_ended) return;
    // Avatars take the tap only when someone listens for it; otherwise the tap goes through to the
    // cell beneath and walks there.
    if (_listened(QMetaMethod::fromSignal(&ExpeditionView::player_tapped))) {
        const std::int64_t id = player_at_screen(screen);
        if (id >= 0) {
            emit player_tapped(id, screen);
            return;
        }
    }
    const Cell c = cell_at_screen(screen);
    request_move(c);
    emit cell_tapped(c, screen);
}

void ExpeditionView::_map_input(InputEvent& e) {
    using T = InputEvent::Type;
    if (e.type != T::Touch && e.type != T::Drag) return;
    if (_drawing) {
        if (e.type == T::Touch && e.pressed) {
            ++_fingers;
            // Further fingers are counted but do not draw; the first one owns the stroke until it
            // lifts.
            if (_draw_finger >= 0) return;
            _draw_finger = e.index;
            _stroke.clear();
            // Points are stored in the space of preview_layer, the same space in which the preview
            // line is drawn.
            _stroke.push_back(preview_layer->from_screen(e.position));
            _update_preview();
        } else if (e.type == T::Drag && e.index == _draw_finger) {
            const QPointF p = preview_layer->from_screen(e.position);
            // Only the drawing finger gets here, and its press has put in the first point, so
            // back() has something to return.
            const QPointF d = p - _stroke.back();
            // Near points are left out to keep the stroke short. At CAPTURE_MAX the line stops
            // growing, but lifting the finger still finishes it as usual.
            if (std::hypot(d.x(), d.y()) > STROKE_SPACING && _stroke.size() < CAPTURE_MAX) {
                _stroke.push_back(p);
                _update_preview();
            }
        } else if (e.type == T::Touch && !e.pressed) {
            // Held at 0, since a release may come for a finger whose press was not counted here.
            _fingers = std::max(0, _fingers - 1);
            if (e.index == _draw_finger) _finish_stroke();
        }
        return;
    }
    if (e.type == T::Touch && e.pressed) {
        ++_fingers;
        // A new press ends the guard left by the last long press, so its own tap is accepted.
        _lp_fired_ended = false;
        // Only a single finger can become a long press; a second one disarms it, as two fingers
        // mean another gesture.
        if (_fingers == 1) {
            _lp_armed = true;
            _lp_fired = false;
            _lp_point = e.position;
            _lp_elapsed = 0;
        } else {
            _lp_armed = false;
        }
    } else if (e.type == T::Drag) {
        // Measured from the point of the press and not from the last move, so a slow drift adds up
        // and disarms it as well.
        const QPointF d = e.position - _lp_point;
        if (_lp_armed && std::hypot(d.x(), d.y()) > LONG_PRESS_SLOP) _lp_armed = false;
    } else {
        _fingers = std::max(0, _fingers - 1);
        _lp_armed = false;
        if (_fingers == 0) {
            // The camera reports a tap after this release: it must still see that the press
            // had fired.
            _lp_fired_ended = _lp_fired;
            _lp_fired = false;
        }
    }
}

// Runs on elapsed time because a finger held still sends no events. Firing disarms the press, so
// it happens once per touch.
void ExpeditionView::_step_long_press(double delta) {
    if (!_lp_armed) return;
    _lp_elapsed += delta;
    if (_lp_elapsed >= LONG_PRESS_S) _fire_long_press();
}

void ExpeditionView::_fire_long_press() {
    _lp_armed = false;
    // Set before the signals go out and kept until the last finger lifts, so that _on_tap ignores
    // the tap of the same touch.
    _lp_fired = true;
    if (_listened(QMetaMethod::fromSignal(&ExpeditionView::player_long_pressed))) {
        const std::int64_t id = player_at_screen(_lp_point);
        if (id >= 0) {
            emit player_long_pressed(id, _lp_point);
            return;
        }
    }
    emit cell_long_pressed(cell_at_screen(_lp_point), _lp_point);
}

// ---------------------------------------------------------------------------------------
// Draw mode

void ExpeditionView::begin_draw() {
    _drawing = true;
    // -1 means that no finger is drawing yet; the next press starts the stroke.
    _draw_finger = -1;
    _stroke.clear();
    _lp_armed = false;
    // Otherwise the stroke would pan the map too. Both cancel_draw and _finish_stroke switch it on
    // again, and any new way out of draw mode must do the same.
    camera->input_enabled = false;
    _drop_preview();
}

void ExpeditionView::cancel_draw() {
    _drawing = false;
    _draw_finger = -1;
    camera->input_enabled = true;
    _drop_preview();
}

// The first call makes the line and later ones only replace its points. The cast below relies on
// _preview never holding anything but a SketchLine.
void ExpeditionView::_update_preview() {
    if (!_preview) {
        auto* line = new SketchLine(_stroke, Color(0.36f, 0.26f, 0.14f, 0.95f), 5);
        preview_layer->add_child(line);
        _preview = line;
        return;
    }
    static_cast<SketchLine*>(_preview.data())->set_points(_stroke);
}

void ExpeditionView::_drop_preview() {
    Node2D* p = _preview.data();
    // The handle is cleared before the fade starts, so a new stroke gets its own line while the
    // old one is still fading out.
    _preview.clear();
    if (!p) return;
    Tween* tw = p->create_tween();
    tw->tween_property(p, "alpha", 0.0, 0.5);
    // p is also the context of the connection, so the callback is dropped if the node is destroyed
    // before the fade ends.
    connect(tw, &Tween::finished, p, [p] { p->queue_free(); });
}

// Draw mode ends with the first stroke, whether or not it can be sent, and the camera gets its
// input back before any early return.
void ExpeditionView::_finish_stroke() {
    _drawing = false;
    _draw_finger = -1;
    camera->input_enabled = true;
    ExpClient* cl = _client.data();
    // A single point is a touch and not a line, so it is dropped like a stroke made without an own
    // record.
    if (!cl || cl->me().empty() || _stroke.size() < 2) {
        _drop_preview();
        return;
    }
    const Cell c = _wire_cell(cl->me().value("cell", Json()));
    // The strokes are taken relative to the top of the own cell. _show_drawing puts its origin at
    // the same point of the cell it is given, so the sketch appears in the same place for the
    // receivers.
    const Json strokes = build_strokes({_stroke}, block_top(c));
    if (strokes.empty()) {
        _drop_preview();
        return;
    }
    cl->draw(c, strokes);
    emit draw_finished(c, strokes);
    _drop_preview();
}

// ---------------------------------------------------------------------------------------
// Received sketches

void ExpeditionView::_show_drawing(Cell c, const Json& strokes) {
    if (!_built || c.x < 0) return;
    const std::vector<ExpSketch::Line> lines = ExpSketch::read_strokes(strokes);
    // Nothing is added to the scene when no line could be read.
    if (lines.empty()) return;
    auto* holder = new Node2D("Sketch");
    holder->setProperty("sketch", true);
    holder->set_position(DT::ground_local(c) + QPointF(0, B_MARKS));
    auto* origin = new Node2D("Origin");
    // Takes the holder's offset back out, so B_MARKS moves the holder but not the lines. With the
    // block top at 100,40 and the holder at 100,60 the origin is 0,-20, and both together give
    // 100,40 again.
    origin->set_position(block_top(c) - holder->position());
    holder->add_child(origin);
    for (const ExpSketch::Line& l : lines) {
        // The wide pale line goes in first and the narrow dark one after it, so the pale one shows
        // as a rim.
        origin->add_child(new SketchLine(l, Color(0.95f, 0.88f, 0.65f, 0.5f), 10));
        origin->add_child(new SketchLine(l, Color(0.36f, 0.25f, 0.13f, 0.95f), 6));
    }
    objects->add_child(holder);
    Tween* tw = holder->create_tween();
    // The wait and the fade of 4 seconds add up to DRAW_LIFE, so DRAW_LIFE must not be below 4. A
    // change of the fade has to be made in both lines.
    tw->tween_interval(DRAW_LIFE - 4);
    tw->tween_property(holder, "alpha", 0.0, 4);
    connect(tw, &Tween::finished, holder, [holder] { holder->queue_free(); });
}

}  // namespace tavu
