/*
 * Carries calls from the HUD's surface to the island view and passes the view's signals back the
 * other way. `plug_in` installs the factory that creates the pair. Every forwarding call checks
 * `_view` first: without a view, commands do nothing and queries return neutral values.
 */
#include "ui/island_link.hpp"

#include "world/camera_rig.hpp"

namespace tavu {

IslandLink::IslandLink(IslandView* view) : HudWorld("IslandLink"), _view(view) {
    connect(view, &IslandView::cell_tapped, this, &HudWorld::cell_tapped);
    connect(view, &IslandView::placement_confirmed, this, &HudWorld::placement_confirmed);
    connect(view, &IslandView::placement_cancelled, this, &HudWorld::placement_cancelled);
}

void IslandLink::plug_in() {
    // The view goes under the caller's parent and the link under the view, so callers hold the
    // returned pointer without owning it. Screens that call `make` before this is set get no
    // world.
    HudWorld::make = [](Node* parent) -> HudWorld* {
        auto* view = new IslandView("IslandView");
        parent->add_child(view);
        auto* link = new IslandLink(view);
        view->add_child(link);
        return link;
    };
}

QPointF IslandLink::screen_of_cell(Cell cell) const {
    return _view ? _view->screen_of_cell(cell) : QPointF();
}

Cell IslandLink::ground_cell_at(QPointF screen) const {
    return _view ? _view->cell_at_screen(screen) : Cell{-1, -1};
}

QRectF IslandLink::object_screen_rect(Cell cell) const {
    return _view ? _view->object_screen_rect(cell) : QRectF();
}

void IslandLink::show_cell_at(Cell cell, QPointF screen) {
    if (_view) _view->show_cell_at(cell, screen);
}

bool IslandLink::camera_busy() const {
    return _view && _view->camera && _view->camera->is_busy();
}

QRectF IslandLink::placement_screen_rect() const {
    return _view ? _view->ghost_screen_rect() : QRectF();
}

Cell IslandLink::placement_cell() const {
    // The preview's cell is asked for only during a placement; otherwise the result is (-1, -1).
    return _view && _view->is_placing() ? _view->ghost_top() : Cell{-1, -1};
}

double IslandLink::camera_zoom() const {
    // Without a camera the zoom is 1.0, which leaves screen offsets multiplied by it unchanged.
    return _view && _view->camera ? _view->camera->zoom_level() : 1.0;
}

void IslandLink::focus_cell(Cell cell) {
    if (_view) _view->focus_cell(cell);
}

void IslandLink::highlight_cells(const std::vector<Cell>& cells, const Color& color) {
    if (_view) _view->highlight_cells(cells, color);
}

void IslandLink::clear_highlight() {
    if (_view) _view->clear_highlight();
}

void IslandLink::set_avatar(const QString& code) {
    if (_view) _view->set_avatar(code);
}

void IslandLink::begin_placement(const QString& def_id) {
    if (_view) _view->begin_placement(def_id);
}

void IslandLink::cancel_placement(bool announce) {
    if (_view) _view->cancel_placement(announce);
}

}  // namespace tavu
