/*
 * Turns the node tree into a sorted list of things to draw and sends input back through that same
 * list. Before a frame, prepare_draw applies theme changes, repeats the layout until it settles
 * and records visible items; collect then flattens the tree into layers with transforms, colours
 * and clips resolved. gui_control_at walks the collected list backwards, so pointer hits follow
 * drawing order rather than tree order. push_input offers an event to the nodes, then to the
 * controls or the focused one, then to the nodes again if nobody handled it. Hover, focus,
 * captures and the tooltip are kept between events and frames.
 */
#include "viewport.hpp"

#include "containers.hpp"
#include "control.hpp"
#include "controls.hpp"
#include "render_target.hpp"
#include "scene_tree.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tavu {

Viewport::Viewport() : Node("root") {
    set_process(true);
    // The listener captures this, so its id is kept for the destructor to remove it; otherwise a
    // later theme change would call into a destroyed viewport.
    _theme_listener =
        Theme::add_change_listener([this](const std::vector<const Theme*>& t) { _restyle(t); });
}

Viewport::~Viewport() {
    Theme::remove_change_listener(_theme_listener);
}

// Finds the topmost affected control on each branch and notifies only that one. Controls with an
// unaffected theme are walked through, since one further down may carry a changed theme.
void Viewport::_restyle(const std::vector<const Theme*>& changed) {
    auto hit = [&](const ThemeRef& t) {
        return t && std::find(changed.begin(), changed.end(), t.get()) != changed.end();
    };
    // A control styled by a changed theme passes it to every control below it, so the first
    // one on each branch restyles its whole subtree.
    std::function<void(Node*, bool)> walk = [&](Node* n, bool uses) {
        for (Node* c : n->children()) {
            auto* ctl = qobject_cast<Control*>(c);
            if (ctl && (uses || hit(ctl->theme()))) {
                ctl->_notify_theme_changed();
                continue;
            }
            walk(c, uses);
        }
    };
    // A change to the default theme counts as used from the root, so every topmost control is
    // notified whatever theme it has.
    walk(this, hit(DefaultTheme::get()));
}

// Scales by the tighter axis and lets the other show more. A 2560x1080 window gives min(2, 1.5) =
// 1.5, so about 1706.7x720 units are visible. An empty size is ignored, which keeps the stretch
// above zero for the divisions below.
void Viewport::set_window_size(const QSize& px, double dpr) {
    if (px.isEmpty()) return;
    _window = px;
    _stretch = std::min(px.width() / DESIGN_W, px.height() / DESIGN_H);
    const QSizeF vis(px.width() / _stretch, px.height() / _stretch);
    // Rounds up so that text never falls under the limit: at dpr 1 a stretch of 0.5 gives 24
    // units, and 1.5 gives 8. The small subtraction stops floating-point noise on an exact
    // quotient from adding a whole unit.
    const int min_font = int(std::ceil(MIN_TEXT_PX * std::max(dpr, 1.0) / _stretch - 1e-9));
    if (min_font != _min_font) {
        _min_font = min_font;
        // Every text measures again at its new size.
        std::function<void(Node*)> walk = [&](Node* n) {
            for (Node* c : n->children()) {
                if (auto* ctl = qobject_cast<Control*>(c)) {
                    ctl->_notify_theme_changed();
                    continue;
                }
                walk(c);
            }
        };
        walk(this);
        queue_layout();
    }
    if (vis != _visible) {
        _visible = vis;
        queue_layout();
        emit size_changed();
    }
}

// Gives nullptr both when no camera was set for the layer and when the one set has since been
// destroyed, as the map holds QPointers. A null layer stands for the root canvas.
Camera2D* Viewport::camera_for(const CanvasLayer* layer) const {
    auto it = _cameras.find(layer);
    return it == _cameras.end() ? nullptr : it->second.data();
}

void Viewport::_set_camera(const CanvasLayer* layer, Camera2D* cam) {
    _cameras[layer] = cam;
}

// Laying out can ask for another layout, so passes repeat while the flag is set. The limit of six
// stops controls that keep disturbing each other from hanging the frame; a request still open then
// stays flagged for the next call.
void Viewport::_layout() {
    for (int pass = 0; pass < 6 && _layout_dirty; ++pass) {
        // Cleared before the pass, not after it, so that a request made during the pass survives
        // and starts another.
        _layout_dirty = false;
        Control::_begin_layout_pass();
        std::function<void(Node*)> roots = [&](Node* n) {
            for (Node* c : n->children()) {
                if (c->_is_control()) {
                    auto* ctl = static_cast<Control*>(c);
                    // A hidden control is skipped with everything below it, including any roots
                    // deeper down.
                    if (!ctl->is_visible()) continue;
                    ctl->_fit_anchors(ctl->parent_anchor_rect());
                    ctl->_layout_children();
                    // Controls deeper down under non-controls are roots of their own.
                    std::function<void(Node*)> deeper = [&](Node* m) {
                        // Controls met here are only passed through, because the root's
                        // _layout_children call answers for them. A non-control breaks that chain,
                        // so the search for roots starts again beneath it.
                        for (Node* d : m->children()) {
                            if (d->_is_control()) {
                                deeper(d);
                            } else {
                                roots(d);
                            }
                        }
                    };
                    deeper(ctl);
                } else {
                    roots(c);
                }
            }
        };
        roots(this);
        Control::_end_layout_pass();
    }
}

// Theme changes go first because they can alter sizes, and recording goes last so that it sees
// final positions. The rounds end as soon as no waiting call was run, or after eight if calls keep
// queuing more.
void Viewport::prepare_draw() {
    Theme::flush_changes();
    _layout();
    // Calls that wait for the layout may move or resize things; they get a layout of their own
    // before anything is recorded.
    for (int round = 0; round < 8 && tree() && tree()->_flush_after_layout(); ++round)
        _layout();
    std::function<void(Node*)> rec = [&](Node* n) {
        for (Node* c : n->children()) {
            if (auto* ci = qobject_cast<CanvasItem*>(c)) {
                // Hiding an item or a layer leaves its whole subtree unrecorded; the redraw
                // requests below it wait until it is shown.
                if (!ci->is_visible()) continue;
                ci->_record();
            } else if (auto* l = qobject_cast<CanvasLayer*>(c)) {
                if (!l->visible) continue;
            }
            rec(c);
        }
    };
    rec(this);
}

// Walks the tree once, handing transform, colour, z and clip down from parent to child, and then
// sorts. Item transforms end at their layer's canvas; the layer's own xf leads on to the screen.
std::vector<LayerDraw> Viewport::collect(const Node* subtree) const {
    std::vector<LayerDraw> layers;
    // Index of each layer's entry by its node; the root canvas is nullptr.
    std::map<const CanvasLayer*, size_t> slot;
    // Finds or creates the layer's entry. The reference points into a vector that grows, so it
    // must not be held across a visit or another lookup that may add a layer.
    auto layer_for = [&](const CanvasLayer* l) -> LayerDraw& {
        auto it = slot.find(l);
        if (it != slot.end()) return layers[it->second];
        LayerDraw d;
        d.node = l;
        d.layer = l ? l->layer() : 0;
        if (!subtree) {
            QTransform t = l ? l->transform() : QTransform();
            // Qt applies the left factor first: the camera's view, then the layer's own transform.
            // A subtree collected by itself skips both and keeps the identity.
            if (Camera2D* cam = camera_for(l)) t = cam->view_transform(_visible) * t;
            d.xf = t;
        }
        layers.push_back(d);
        slot[l] = layers.size() - 1;
        return layers.back();
    };

    std::function<void(const Node*, const CanvasLayer*, const QTransform&, const Color&, int, bool,
                       const QRectF&)>
        visit = [&](const Node* n, const CanvasLayer* layer, const QTransform& pxf,
                    const Color& pmod, int pz, bool clipped, const QRectF& clip) {
            // Sorting works on a copy, so the tree's own order stays as it is. Only direct
            // children are sorted; a child that is no canvas item counts as y 0, and equal
            // positions keep tree order.
            std::vector<const Node*> kids(n->children().begin(), n->children().end());
            auto* ci = qobject_cast<const CanvasItem*>(n);
            if (ci && ci->y_sort_enabled) {
                std::stable_sort(kids.begin(), kids.end(), [](const Node* a, const Node* b) {
                    auto* x = qobject_cast<const CanvasItem*>(a);
                    auto* y = qobject_cast<const CanvasItem*>(b);
                    const double ya = x ? x->sort_position().y() : 0;
                    const double yb = y ? y->sort_position().y() : 0;
                    return ya < yb;
                });
            }
            for (const Node* c : kids) {
                if (auto* l = qobject_cast<const CanvasLayer*>(c)) {
                    if (!l->visible) continue;
                    // Creates the entry even if the layer turns out to hold no items. Its children
                    // start afresh: no transform, tint, z or clip comes in from the nodes above
                    // the layer.
                    layer_for(l);
                    visit(c, l, QTransform(), Color(), 0, false, {});
                    continue;
                }
                // A target's subtree is drawn into its picture, never onto the screen.
                if (qobject_cast<const RenderTarget*>(c)) continue;
                auto* item = qobject_cast<const CanvasItem*>(c);
                if (!item) {
                    // A plain node has no place or look of its own, so its children inherit the
                    // state of the nearest item above.
                    visit(c, layer, pxf, pmod, pz, clipped, clip);
                    continue;
                }
                if (!item->is_visible()) continue;
                if (auto* cm = qobject_cast<const CanvasModulate*>(item)) {
                    // Tints the whole layer, including items visited earlier, since it is stored
                    // on the layer. With several of these in one layer the last visited wins.
                    layer_for(layer).modulate = cm->color();
                    layer_for(layer).covered = cm->covers_layer;
                }
                ItemDraw d;
                d.item = item;
                d.xf = item->local_transform() * pxf;
                // modulate passes on to the children through mod, while self_modulate colours this
                // item alone.
                const Color mod = pmod * item->modulate();
                d.color = mod * item->self_modulate();
                // Under a parent at z 2, an index of 3 gives 5 when relative and 3 when not.
                d.z = item->z_as_relative ? pz + item->z_index() : item->z_index();
                bool cc = clipped;
                QRectF cr = clip;
                // A clipping control clips its own drawing as well as its children's.
                if (auto* ctl = qobject_cast<const Control*>(item); ctl && ctl->clip_contents) {
                    // mapRect returns the upright bounding box, so a rotated control clips to the
                    // box around it, not to its slanted outline.
                    const QRectF mine = d.xf.mapRect(ctl->local_rect());
                    cr = clipped ? clip.intersected(mine) : mine;
                    cc = true;
                }
                d.clipped = cc;
                d.clip = cr;
                layer_for(layer).items.push_back(d);
                visit(c, layer, d.xf, mod, d.z, cc, cr);
            }
        };

    if (subtree) {
        // The subtree alone, placed at the canvas origin and styled as where it stands.
        auto* item = qobject_cast<const CanvasItem*>(subtree);
        // This reference is used up before visit runs, which may add layers and move the vector's
        // contents.
        LayerDraw& d = layer_for(nullptr);
        if (item) {
            ItemDraw top;
            top.item = item;
            // The top item's place in its parent is dropped, so its local origin lands on the
            // canvas origin and its children are placed relative to that.
            top.xf = QTransform();
            top.color = item->modulate() * item->self_modulate();
            d.items.push_back(top);
            visit(subtree, nullptr, top.xf, item->modulate(), 0, false, {});
        } else {
            visit(subtree, nullptr, QTransform(), Color(), 0, false, {});
        }
    } else {
        // Entered first, so after the stable sort the root canvas lies beneath other layers
        // numbered 0, and it exists even when nothing is drawn on it.
        layer_for(nullptr);
        visit(this, nullptr, QTransform(), Color(), 0, false, {});
    }
    for (auto& l : layers) {
        // Stable, so items with equal z keep the order of the walk: parents under their children,
        // earlier siblings under later ones.
        std::stable_sort(l.items.begin(), l.items.end(),
                         [](const ItemDraw& a, const ItemDraw& b) { return a.z < b.z; });
        // Lights add over everything their layer drew, wherever they stand in the tree.
        std::stable_partition(l.items.begin(), l.items.end(), [](const ItemDraw& d) {
            return !qobject_cast<const PointLight2D*>(d.item);
        });
    }
    std::stable_sort(layers.begin(), layers.end(),
                     [](const LayerDraw& a, const LayerDraw& b) { return a.layer < b.layer; });
    if (!subtree) _drop_covered(layers);
    return layers;
}

void Viewport::_drop_covered(std::vector<LayerDraw>& layers) const {
    // From the top of the picture down: what an opaque face drawn later hides is not drawn,
    // and what a face across the whole width and down to the bottom (a sheet) half hides is
    // drawn only above it.
    std::vector<QRectF> covers;
    double band_top = std::numeric_limits<double>::infinity();
    bool under_sheet = false;
    const double screen = _visible.width() * _visible.height();
    for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
        // Only a world seen through a camera: its motion is ambient, while what a screen
        // layer shows beside the sheet (the coins it just spent) must follow.
        l->still = under_sheet && camera_for(l->node) != nullptr;
        const bool invertible = l->xf.isInvertible();
        const QTransform to_canvas = invertible ? l->xf.inverted() : QTransform();
        std::vector<bool> hidden(l->items.size(), false);
        // Runs front to back, so covers holds only faces drawn after the current item.
        for (size_t i = l->items.size(); i-- > 0;) {
            ItemDraw& it = l->items[i];
            if (qobject_cast<const PointLight2D*>(it.item)) continue;
            const DrawList& dl = it.item->draw_list();
            if (dl.empty()) continue;
            const QTransform xf = it.xf * l->xf;
            // Bounds and covers are compared in screen units, so faces of one layer can hide items
            // of another; the clip is in canvas units and has to be mapped first.
            QRectF b = xf.mapRect(dl.bounds());
            if (it.clipped) b &= l->xf.mapRect(it.clip);
            // One cover must contain the item by itself. An item hidden only by two faces side by
            // side is still drawn.
            if (std::any_of(covers.begin(), covers.end(),
                            [&](const QRectF& c) { return c.contains(b); })) {
                hidden[i] = true;
                continue;
            }
            // With a sheet from y 300 to the bottom, an item spanning 250 to 400 is cut at 300,
            // while one spanning 320 to 400 was already dropped above. The band is mapped back
            // because clips are stored in canvas units.
            if (invertible && b.bottom() > band_top) {
                const QRectF band = to_canvas.mapRect(
                    QRectF(QPointF(-1e7, -1e7), QPointF(1e7, band_top)));
                it.clip = it.clipped ? it.clip.intersected(band) : band;
                it.clipped = true;
            }
            const QRectF& face = it.item->opaque_area();
            // A face hides things only if nothing can show through it: full alpha on item and
            // layer and no material. Rotation or shear rules it out too, since its mapped
            // rectangle would be larger than the face itself.
            if (face.isEmpty() || it.color.a < 1 || l->modulate.a < 1 || it.item->material ||
                xf.m12() != 0 || xf.m21() != 0) {
                continue;
            }
            QRectF o = xf.mapRect(face);
            // Only the part left by the clip hides anything; the cut made above for the band
            // counts as well.
            if (it.clipped) o &= l->xf.mapRect(it.clip);
            if (o.isEmpty()) continue;
            covers.push_back(o);
            if (o.left() <= 0 && o.right() >= _visible.width() && o.bottom() >= _visible.height())
                band_top = std::min(band_top, o.top());
        }
        size_t k = 0;
        // k steps through hidden alongside the items, so the predicate must run once per item in
        // order. It is captured by reference so that copies of the predicate share one counter.
        std::erase_if(l->items, [&](const ItemDraw&) { return hidden[k++]; });
        // Layers below one whose faces hide most of the screen hold still.
        under_sheet = under_sheet || std::any_of(covers.begin(), covers.end(), [&](const QRectF& c) {
                          return c.width() * c.height() >= STILL_UNDER * screen;
                      });
    }
}

// Collects the whole frame on each call, so the answer reflects the current tree. Controls dropped
// as fully covered are not in the list and cannot be hit.
Control* Viewport::gui_control_at(const QPointF& screen) const {
    const auto layers = collect();
    for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
        const QPointF canvas = l->xf.inverted().map(screen);
        for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) {
            auto* ctl = qobject_cast<const Control*>(it->item);
            // While the tree is paused, controls that do not run take no pointer at all.
            if (!ctl || ctl->mouse_filter == MouseFilter::Ignore || !ctl->can_process()) continue;
            if (it->clipped && !it->clip.contains(canvas)) continue;
            bool ok = false;
            const QPointF local = it->xf.inverted(&ok).map(canvas);
            // A transform with no inverse, such as a zero scale, leaves no area to hit, so the
            // control is passed over.
            if (ok && ctl->has_point(local)) return const_cast<Control*>(ctl);
        }
    }
    return nullptr;
}

void Viewport::_set_focus(Control* c) {
    if (c == _focus) return;
    QPointer<Control> old = _focus;
    // Stored before any signal goes out, so handlers asking for the focus already get the new
    // control. Setting the same control again returns above and emits nothing.
    _focus = c;
    if (old) {
        old->queue_redraw();
        emit old->focus_exited();
    }
    if (c) {
        c->queue_redraw();
        emit c->focus_entered();
    }
    emit focus_changed(c);
}

bool Viewport::_deliver(Control* c, InputEvent& ev) {
    // The flag is shared by all deliveries, so it is reset for each one. A control can take the
    // event either through _accept_gui_event or by marking the event itself handled.
    _accepted = false;
    ev.local = c->from_screen(ev.position);
    c->_gui_input(ev);
    if (c) emit c->gui_input(ev);
    return _accepted || ev.is_handled();
}

void Viewport::_pass(InputEvent& ev, bool unhandled) {
    // The order is fixed before any handler runs, because handlers may change the tree. Weak
    // pointers turn null for deleted nodes, and nodes added meanwhile do not get this event.
    std::vector<QPointer<Node>> order;
    std::function<void(Node*)> walk = [&](Node* n) {
        order.emplace_back(n);
        for (Node* c : n->children())
            walk(c);
    };
    walk(this);
    // Deepest and last nodes first, as they are drawn on top.
    for (auto it = order.rbegin(); it != order.rend() && !ev.is_handled(); ++it) {
        Node* n = it->data();
        if (!n || !n->is_inside_tree() || !n->can_process()) continue;
        if (unhandled && n->is_processing_unhandled_input()) n->_unhandled_input(ev);
        if (!unhandled && n->is_processing_input()) n->_input(ev);
    }
}

void Viewport::_update_hover(const QPointF& pos) {
    _hover_pos = pos;
    Control* h = gui_control_at(pos);
    // Moving within one control leaves the tooltip and its timer alone; only a change of control
    // resets them, along with the block set by a press.
    if (h == _hover) return;
    if (Control* old = _hover.data()) old->_set_hovered(false);
    _hover = h;
    _hover_time = 0;
    _tip_pressed = false;
    _hide_tooltip();
    if (h) h->_set_hovered(true);
}

// A press decides who owns its index, and later drags and the release go to that owner wherever
// the pointer is. Other events are aimed afresh at the control under the pointer. Returning
// without accepting lets push_input go on to the unhandled pass.
void Viewport::_gui_pointer(InputEvent& ev) {
    using T = InputEvent::Type;
    if (ev.type == T::Hover) _update_hover(ev.position);

    const bool continuing = ev.type == T::Drag || (ev.type == T::Touch && !ev.pressed);
    if (continuing) {
        auto it = _captures.find(ev.index);
        if (it == _captures.end() || it->second.world) {
            if (it != _captures.end() && ev.type == T::Touch) _captures.erase(it);
            return;  // the world had the press, so it has the rest of the gesture
        }
        Control* target = it->second.control.data();
        // The pressed control is gone, so the rest of its gesture is swallowed instead of reaching
        // the world halfway through.
        if (!target || !target->is_inside_tree()) {
            if (ev.type == T::Touch) _captures.erase(ev.index);
            ev.accept();
            return;
        }
        // A scroll area above may take the gesture over once it becomes a drag.
        for (Node* p = target->parent(); p; p = p->parent()) {
            auto* anc = qobject_cast<Control*>(p);
            if (!anc) continue;
            if (anc->_gui_intercept(ev)) {
                // The old target gets a cancelled release so that it can drop its pressed state.
                // The ancestor then owns the capture and receives the current event below.
                InputEvent cancel = InputEvent::touch(ev.position, false, ev.index);
                cancel.canceled = true;
                _deliver(target, cancel);
                target = anc;
                it->second.control = anc;
                break;
            }
        }
        if (target) _deliver(target, ev);
        if (ev.type == T::Touch) _captures.erase(ev.index);
        ev.accept();
        return;
    }

    Control* hit = gui_control_at(ev.position);
    const bool press = ev.type == T::Touch && ev.pressed;
    if (press) {
        _hide_tooltip();
        _tip_pressed = true;
        if (_focus && _focus != hit) _set_focus(nullptr);
        if (hit && hit->focus_mode != FocusMode::None) hit->grab_focus();
        for (Node* p = hit ? hit->parent() : nullptr; p; p = p->parent()) {
            // Ancestors see the press as well, but their answer is ignored here; it counts only
            // for the events that follow.
            if (auto* anc = qobject_cast<Control*>(p)) anc->_gui_intercept(ev);
        }
    }
    // The wheel and pinches climb past stopping controls to a scroll area that takes them,
    // but still never reach the world from over a stopping control.
    const bool climbs = ev.type == T::Wheel || ev.type == T::Magnify || ev.type == T::Pan;
    bool stopped = false;
    for (Node* n = hit; n; n = n->parent()) {
        auto* c = qobject_cast<Control*>(n);
        // Climbing ends at the first ancestor that is no control, so controls above it are not
        // offered the event.
        if (!c) break;
        if (c->mouse_filter == MouseFilter::Ignore) continue;
        const bool took = _deliver(c, ev);
        stopped = stopped || c->mouse_filter == MouseFilter::Stop;
        // A press on a stopping control ends here even if the control did not take it. A wheel
        // event goes on to the ancestors, and if none takes it, it is swallowed after the loop.
        if (took || (stopped && !climbs)) {
            // The capture goes to the control where the climb ended, which may be an ancestor of
            // the one hit.
            if (press) _captures[ev.index] = {c, false};
            ev.accept();
            return;
        }
    }
    if (stopped) {
        ev.accept();
        return;
    }
    // Nobody stopped the press, so it is marked as the world's; its drags and release then bypass
    // the controls even when they pass over one.
    if (press) _captures[ev.index] = {nullptr, true};
}

void Viewport::push_input(InputEvent& ev) {
    _pass(ev, false);
    if (ev.is_handled()) return;
    if (ev.is_pointer()) {
        // Pointer events go by position and all others to the focused control, provided it is
        // visible and can process.
        _gui_pointer(ev);
    } else if (Control* f = _focus.data(); f && f->is_visible_in_tree() && f->can_process()) {
        if (_deliver(f, ev)) ev.accept();
    }
    if (ev.is_handled()) return;
    _pass(ev, true);
}

void Viewport::_process(double delta) {
    Control* h = _hover.data();
    if (!h || h->tooltip_text.isEmpty()) {
        if (_tooltip && !h) _hide_tooltip();
        return;
    }
    // A still pointer may find another control over it (a sheet opened, the bubble closed):
    // the tip belongs to whatever is under the pointer now.
    if (!h->is_visible_in_tree() || gui_control_at(_hover_pos) != h) {
        _update_hover(_hover_pos);
        return;
    }
    if (_tooltip || _tip_pressed) return;
    // Only reached while the pointer rests on a control with a tip, none is showing and no press
    // has happened since it arrived. At 60 frames a second the default delay of 0.5 takes about 30
    // frames.
    _hover_time += delta;
    if (_hover_time >= tooltip_delay) _show_tooltip();
}

void Viewport::_show_tooltip() {
    Control* hover = _hover.data();
    if (!hover) return;
    auto* layer = new CanvasLayer(1024, "TooltipLayer");
    auto* panel = new PanelContainer("Tooltip");
    panel->set_theme_type_variation("TooltipPanel");
    // Both parts of the bubble ignore the pointer. Otherwise a bubble overlapping the pointer
    // would become the hovered control and take itself down.
    panel->mouse_filter = MouseFilter::Ignore;
    auto* label = new Label(hover->tooltip_text);
    label->set_theme_type_variation("TooltipLabel");
    label->mouse_filter = MouseFilter::Ignore;
    // Styled by the theme the hovered control sees.
    for (Node* n = hover; n; n = n->parent()) {
        if (auto* c = qobject_cast<Control*>(n); c && c->theme()) {
            panel->set_theme(c->theme());
            break;
        }
    }
    panel->add_child(label);
    layer->add_child(panel);
    add_child(layer);
    _tooltip = layer;
    // Centred under the control, above it when there is no room below, and never past the
    // screen's edges (the bottom corners hold buttons).
    const QRectF r = hover->global_rect();
    const QSizeF tip = panel->get_combined_minimum_size();
    const QSizeF screen = visible_size();
    // The upper limit is kept at 4 or more because std::clamp needs ordered bounds, even for a tip
    // wider than the screen. With a centre at 1260, a width of 100 and a screen of 1280, x goes
    // from 1210 to 1176.
    const double x = std::clamp(r.center().x() - tip.width() / 2, 4.0,
                                std::max(4.0, screen.width() - tip.width() - 4));
    double y = r.bottom() + 8;
    // For a control from 660 to 700 on a 720 high screen, a 30 high tip would end at 738, past
    // 716, so it moves up to 622.
    if (y + tip.height() > screen.height() - 4) y = std::max(4.0, r.top() - 8 - tip.height());
    panel->set_position(QPointF(x, y));
}

void Viewport::_hide_tooltip() {
    // Freeing is queued, but the pointer is cleared at once, so a new tooltip can be built before
    // the old layer is gone.
    if (_tooltip) _tooltip->queue_free();
    _tooltip = nullptr;
}

}  // namespace tavu
