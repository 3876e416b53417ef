/*
 * Marks flares that burn out of sight. Drawing projects each flare's cell to the screen, lets
 * arrow_for decide whether and where an arrow is due, and paints a dark disc with an outlined
 * triangle there. The process step draws nothing itself and just asks for a redraw while there are
 * flares to follow.
 */
#include "expedition/exp_flare_arrows.hpp"

#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_view.hpp"
#include "world/camera_rig.hpp"
#include "world/exp_fx.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavu {

std::optional<ExpFlareArrows::Arrow> ExpFlareArrows::arrow_for(const QPointF& base,
                                                               const QPointF& plume_top,
                                                               const QSizeF& screen) {
    const QRectF all(QPointF(0, 0), screen);
    auto on = [&](const QPointF& p) {
        return p.x() >= 0 && p.y() >= 0 && p.x() <= all.width() && p.y() <= all.height();
    };
    if (on(base) || on(plume_top)) return std::nullopt;
    const bool crosses = base.y() > all.height() && plume_top.y() < 0 && base.x() >= 0 &&
                         base.x() <= all.width();
    if (crosses) return std::nullopt;
    const QPointF c = all.center();
    const QPointF v = base - c;
    const double len = std::hypot(v.x(), v.y());
    if (len < 1e-9) return std::nullopt;
    const QPointF d = v / len;
    const double hx = std::max(0.0, all.width() / 2 - EDGE), hy = std::max(0.0, all.height() / 2 - EDGE);
    const double inf = std::numeric_limits<double>::infinity();
    // The ray from the centre leaves the shrunk rectangle at whichever side it meets first; an
    // axis it doesn't move along gives infinity and drops out of the min. On an 800 × 600 screen
    // with d = (1, 0), tx is 366 and the arrow stands at (766, 300).
    const double tx = std::abs(d.x()) > 1e-12 ? hx / std::abs(d.x()) : inf;
    const double ty = std::abs(d.y()) > 1e-12 ? hy / std::abs(d.y()) : inf;
    return Arrow{c + d * std::min(tx, ty), d};
}

ExpFlareArrows::ExpFlareArrows(ExpeditionView* view, const QString& name)
    : Node2D(name), _view(view) {
    set_process(true);
}

void ExpFlareArrows::_process(double) {
    const bool any = _view && !_view->flares.empty();
    // Every frame while flares burn: the camera may move under them.
    if (any || _had) queue_redraw();
    // Remembering the last frame gives one more redraw after the last flare has gone, which wipes
    // its arrow.
    _had = any;
}

void ExpFlareArrows::_draw() {
    ExpeditionView* v = _view.data();
    if (!v || !tree()) return;
    const QSizeF screen = tree()->root()->visible_size();
    const double zoom = v->camera ? v->camera->zoom_level() : 1.0;
    DrawList& dl = canvas();
    for (const ExpeditionView::Flare& f : v->flares) {
        const QPointF base = v->screen_of_cell(f.cell);
        const std::optional<Arrow> a =
            arrow_for(base, base - QPointF(0, PLUME_PX * zoom), screen);
        if (!a) continue;
        // s is d turned by a quarter, so the two rear corners lie 14 to either side of the line of
        // flight.
        const QPointF p = a->point, d = a->dir, s(-d.y(), d.x());
        ExpFx::Prim::fill(dl, ExpFx::Prim::ellipse(p - d * 4, 22, 22, 24),
                          Color(0.05f, 0.05f, 0.1f, 0.55f));
        const QPointF tri[3] = {p + d * 18, p - d * 10 + s * 14, p - d * 10 - s * 14};
        ExpFx::Prim::fill(dl, tri, f.color);
        ExpFx::Prim::line(dl, tri, Color::white(), 2, true);
    }
}

}  // namespace tavu
