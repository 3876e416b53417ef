/*
 * Runs the guided tour as an overlay: each step has a text card, and an arrow when its target can
 * be shown. _process waits for an island, enters the first step through _go, then each frame calls
 * _update_target before _place_card, because the card is placed around the arrow's tip. The Next
 * button, game events and opened panels move the tour on; finish records it as done and frees the
 * node. The step index, the target cell and the card's last place are shared by these methods and
 * start afresh in _go.
 */
#include "tutorial/tutorial.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>

#include "core/build.hpp"
#include "engine/containers.hpp"
#include "engine/controls.hpp"
#include "engine/scene_tree.hpp"
#include "engine/viewport.hpp"
#include "services/files.hpp"
#include "services/game.hpp"
#include "services/options.hpp"
#include "tutorial/parrot_avatar.hpp"
#include "tutorial/speech_bubble.hpp"
#include "tutorial/tutorial_arrow.hpp"
#include "services/locale.hpp"
#include "tutorial/tutorial_layout.hpp"
#include "ui/cell_popup.hpp"
#include "ui/day_clock.hpp"
#include "ui/hud.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/badge.hpp"
#include "ui/kit/bubble_menu.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

constexpr const char* STEP_OPTION = "--tutorial-step=";

// A file the tutorial keeps: an object whose flag is true. Anything unreadable reads as false.
bool file_flag(const QString& path, const char* key) {
    bool exists = false;
    const QByteArray text = files::read_all(path, &exists);
    if (!exists) return false;
    const std::optional<Json> d = parse_json(text.toStdString());
    const Json* v = d && d->is_object() ? find_key(*d, key) : nullptr;
    return v && v->is_boolean() && v->get<bool>();
}

bool node_ready(const ResourceNode& n, int64_t now) {
    return n.r <= now;
}

// A plot still being built, damaged or already planted is not offered as a target.
bool plot_free(const Building& b, int64_t now) {
    return b.def == "farm_plot" && !b.crop && Build::is_complete(b, now) && b.damaged_at == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The record

QString Tutorial::save_path() {
    return files::user_path(SAVE_PATH);
}

QString Tutorial::tips_path() {
    return files::user_path(TIPS_PATH);
}

bool Tutorial::should_run() {
    return options::user_args().contains("--tutorial") || !is_done();
}

bool Tutorial::is_done() {
    // Read whatever the save switch says: a finished tour stays finished under "--no-save".
    return file_flag(save_path(), "done");
}

// Skipping and completing the tour both end here through finish, so a skipped tour does not come
// back either.
void Tutorial::mark_done() {
    if (!persist) return;
    // Written whole over whatever was there, so an unreadable file is replaced.
    files::write_safely(save_path(), QByteArrayLiteral("{\"done\":true}"));
}

// The flag in memory is asked first, so a session that saves nothing still remembers the tip until
// reset_run. Such a session does not read the file, unlike is_done, which reads it in any case.
bool Tutorial::flood_tip_seen() {
    if (_flood_seen_run) return true;
    if (!persist) return false;
    return file_flag(tips_path(), "flood");
}

void Tutorial::mark_flood_tip_seen() {
    _flood_seen_run = true;
    if (!persist) return;
    files::write_safely(tips_path(), QByteArrayLiteral("{\"flood\":true}"));
}

void Tutorial::reset_run() {
    _flood_seen_run = false;
}

// Looks for the ready tree in region 0 closest to the first farm plot met, or to the island's
// middle when there is no plot. Distance is counted in steps along x and y: from (10, 10) a tree
// at (12, 11) is 3 away. {-1, -1} means none, and callers test x < 0.
Cell Tutorial::find_tree(const IslandState& s, int64_t now) {
    Cell anchor{s.size.w / 2, s.size.h / 2};
    for (const auto& [uid, b] : s.buildings) {
        if (b.def == "farm_plot") {
            anchor = Cell{b.x, b.y};
            break;
        }
    }
    Cell best{-1, -1};
    int64_t best_d = -1;
    for (const auto& [index, n] : s.nodes) {
        if (n.k != "tree" || !node_ready(n, now)) continue;
        const Cell c = s.cell_of(index);
        if (s.region_at(c.x, c.y) != 0) continue;
        const int64_t d = std::abs(c.x - anchor.x) + std::abs(c.y - anchor.y);
        // Ties keep the node met first.
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = c;
        }
    }
    return best;
}

Cell Tutorial::find_free_plot(const IslandState& s, int64_t now) {
    for (const auto& [uid, b] : s.buildings) {
        if (plot_free(b, now)) return Cell{b.x, b.y};
    }
    return Cell{-1, -1};
}

// The last matching option wins. A number is clamped into the steps that exist, so -4 gives 0 and
// a huge value gives the last step; text that is not a number gives 0, even after an earlier valid
// option.
int Tutorial::start_step(const QStringList& args) {
    int step = 0;
    for (const QString& a : args) {
        if (!a.startsWith(STEP_OPTION)) continue;
        bool ok = false;
        const qlonglong v = a.mid(int(qstrlen(STEP_OPTION))).toLongLong(&ok);
        step = ok ? int(std::clamp<qlonglong>(v, 0, STEP_COUNT - 1)) : 0;
    }
    return step;
}

QPointF Tutorial::card_position(QPointF anchor, QSizeF card, QSizeF screen,
                                const SafeArea::Margins& m, double top) {
    return TutorialLayout::rule_position(anchor, card, TutorialLayout::Frame{screen, m, top});
}

// ---------------------------------------------------------------------------------------
// The overlay

Tutorial::Tutorial() : CanvasLayer(LAYER, "Tutorial") {
    set_process(true);
    _root = new Control("Root");
    _root->set_anchors_preset(LayoutPreset::FullRect);
    // The root, the card's row and its inner boxes ignore the pointer, so only the bubble and its
    // buttons keep a press from the game below.
    _root->mouse_filter = MouseFilter::Ignore;
    _root->set_theme(Hud::THEME());
    // Stays hidden until _process has an island and a step to show.
    _root->set_visible(false);
    add_child(_root);

    _arrow = new TutorialArrow();
    _arrow->set_visible(false);
    _root->add_child(_arrow);

    _card = new HBoxContainer("Card");
    _card->mouse_filter = MouseFilter::Ignore;
    _card->add_theme_constant_override("separation", 6);
    _root->add_child(_card);
    auto* parrot = new ParrotAvatar();
    parrot->set_v_size_flags(SIZE_SHRINK_END);
    _card->add_child(parrot);

    // Bubbles are measured here before they open, out of sight.
    _probe_holder = new Control("Probe");
    _probe_holder->mouse_filter = MouseFilter::Ignore;
    _probe_holder->set_visible(false);
    _root->add_child(_probe_holder);

    _bubble = new SpeechBubble();
    _bubble->set_custom_minimum_size(QSizeF(CARD_W, 0));
    _card->add_child(_bubble);
    auto* col = new VBoxContainer("Column");
    col->mouse_filter = MouseFilter::Ignore;
    col->add_theme_constant_override("separation", 8);
    _bubble->add_child(col);

    auto* head = new HBoxContainer("Head");
    head->mouse_filter = MouseFilter::Ignore;
    head->add_child(UiKit::label(UiText::t("tut.name"), "ChipLabel", UiKit::PRIMARY_DARK));
    head->add_child(UiKit::spacer());
    _counter = UiKit::label({}, "ChipLabel", UiKit::MUTED);
    _counter->set_name("Counter");
    head->add_child(_counter);
    col->add_child(head);

    _text = UiKit::wrap_label({});
    _text->set_name("Text");
    // The text is 44 narrower than the bubble. _fit_width and _place_card use the same 44, so the
    // three have to change together.
    _text->set_custom_minimum_size(QSizeF(CARD_W - 44, 0));
    col->add_child(_text);

    auto* buttons = new HBoxContainer("Buttons");
    buttons->mouse_filter = MouseFilter::Ignore;
    _skip = UiKit::button(UiText::t("tut.skip"), "LinkButton2", QSizeF(110, 60));
    _skip->set_name("SkipButton");
    buttons->add_child(_skip);
    buttons->add_child(UiKit::spacer());
    _next = UiKit::chunky_button(UiText::t("tut.next"), "primary");
    _next->set_name("NextButton");
    _next->set_custom_minimum_size(QSizeF(180, 60));
    buttons->add_child(_next);
    col->add_child(buttons);

    connect(_skip, &Button::pressed, this, &Tutorial::finish);
    connect(_next, &Button::pressed, this, &Tutorial::next_step);
}

// Has to be called before the node becomes ready: _ready connects to the HUD's signal only if the
// HUD is already known, and nothing connects it later. With force set, the level check in _process
// is passed over.
void Tutorial::setup(HudWorld* view, Hud* hud, bool force) {
    _view = view;
    _hud = hud;
    _forced = force;
}

Game* Tutorial::_game() const {
    SceneTree* t = tree() ? tree() : SceneTree::main();
    return t ? t->service_as<Game>("Game") : nullptr;
}

void Tutorial::_ready() {
    if (Game* g = _game()) connect(g, &Game::events_emitted, this, &Tutorial::_on_events);
    if (Hud* h = _hud.data()) connect(h, &Hud::panel_opened, this, &Tutorial::_on_panel);
}

bool Tutorial::shown() const {
    return _root->is_visible();
}

void Tutorial::_process(double delta) {
    if (_ended || is_queued_for_deletion()) return;
    Game* g = _game();
    if (!g || !g->island) {
        _root->set_visible(false);
        return;
    }
    // Runs once, on the first frame that has an island. A player already past level 1 is not shown
    // the tour, which is recorded as done. _go may also finish at once when no step from the
    // starting one can be shown, hence the second check of _ended.
    if (_step < 0) {
        if (!_forced && g->island->level > 1) {
            finish();
            return;
        }
        _go(start_step(options::user_args()));
        if (_ended) return;
    }
    // While the HUD blocks the world the tour hides and this returns early, so the glide and wait
    // timers stand still and go on from the same values afterwards.
    const bool show = !(_hud && _hud->blocks_world_input());
    _root->set_visible(show);
    if (!show) return;
    _update_target(*g->island, g->now());
    const double glide = _glide;
    _place_card(_arrow->is_visible() ? _arrow->tip : QPointF(FALLBACK_X, FALLBACK_Y), delta);
    // A camera that moved at once has moved the target.
    if (_glide > glide) _update_target(*g->island, g->now());
}

// Enters step i, or the next one that can be shown: a tree or plot step without a matching target
// is passed over, and running past the last step finishes the tour. Without an island both kinds
// count as missing.
void Tutorial::_go(int i) {
    Game* g = _game();
    const IslandState* s = g ? g->island.get() : nullptr;
    const int64_t now = g ? g->now() : 0;
    for (; i < STEP_COUNT; ++i) {
        const QLatin1String kind(STEPS[size_t(i)].kind);
        if (kind == QLatin1String("tree") && (!s || find_tree(*s, now).x < 0)) continue;
        if (kind == QLatin1String("plot") && (!s || find_free_plot(*s, now).x < 0)) continue;
        break;
    }
    if (i >= STEP_COUNT) {
        finish();
        return;
    }
    _step = i;
    // Nothing of the last step may leak into this one: an old target could pass as valid, and an
    // old place or timer would hold the card where it was.
    _target = Cell{-1, -1};
    _card_at.reset();
    _glide = 0;
    _move_wait = 0;
    // Set once per step: a later language change shows at the next step.
    _text->set_text(UiText::t(STEPS[size_t(i)].key));
    _counter->set_text(QString::number(i + 1) + "/" + QString::number(STEP_COUNT));
    _next->set_text(UiText::t(i == STEP_COUNT - 1 ? "tut.done" : "tut.next"));
    if (QLatin1String(STEPS[size_t(i)].kind) == QLatin1String("tree") && s) {
        _target = find_tree(*s, now);
        if (_target.x >= 0 && _view) _view->focus_cell(_target);
    }
}

void Tutorial::next_step() {
    if (_ended || is_queued_for_deletion()) return;
    if (_step >= STEP_COUNT - 1) {
        finish();
        return;
    }
    _go(_step + 1);
}

// _ended is set first because queue_free does not delete at once: a signal or a frame may still
// arrive, and the other entry points test the flag. It also keeps a second call from writing the
// record again.
void Tutorial::finish() {
    if (_ended) return;
    _ended = true;
    mark_done();
    _root->set_visible(false);
    queue_free();
}

void Tutorial::_update_target(const IslandState& s, int64_t now) {
    const Step& st = STEPS[size_t(_step)];
    const QLatin1String kind(st.kind);
    bool pointing = false;
    if (kind == QLatin1String("btn")) {
        RoundButton* b = _hud ? _hud->bottom_button(st.button) : nullptr;
        if (b && b->is_visible_in_tree()) {
            // The ring is 6 wider than the circle on each side, so a 70 circle gets an 82 ring;
            // the tip stops 8 above it.
            const QRectF r = b->circle_global_rect().adjusted(-6, -6, 6, 6);
            _arrow->ring_center = r.center();
            _arrow->ring_size = r.size();
            _arrow->tip = QPointF(r.center().x(), r.top() - 8);
            pointing = true;
        }
    } else {
        const bool tree = kind == QLatin1String("tree");
        // A valid target costs one look-up a frame; only a lost one is searched again.
        bool valid = _target.x >= 0;
        if (valid && tree) {
            const ResourceNode* n = s.node_at(_target.x, _target.y);
            valid = n && node_ready(*n, now);
        } else if (valid) {
            Game* g = _game();
            const int64_t uid = g && g->defs ? s.building_at(_target.x, _target.y, *g->defs) : 0;
            const auto it = s.buildings.find(uid);
            // A chosen plot is kept until its building is gone or holds a crop. With no uid to
            // look up the plot counts as lost and is searched for again.
            valid = it != s.buildings.end() && !it->second.crop;
        }
        if (!valid) _target = tree ? find_tree(s, now) : find_free_plot(s, now);
        if (_target.x >= 0 && _view) {
            const QPointF p = _view->screen_of_cell(_target);
            _arrow->ring_center = p;
            _arrow->ring_size = QSizeF(96, 56);
            // The tip is lifted clear of what stands on the cell: 84 above its centre for a tree,
            // 34 for a flat plot. world_rects repeats these numbers and the 96 by 56 ring, so
            // change both places together.
            _arrow->tip = p - QPointF(0, tree ? 84 : 34);
            pointing = true;
        }
    }
    _arrow->set_visible(pointing);
}

// Widens the text by 10 at a time until it wraps into the allowed lines or reaches widest, then
// makes the bubble 44 wider than the text but not narrower than CARD_W. Enlarged text gets two
// lines, as its lines are taller. If widest is below the starting width the loop does not run and
// that width stands.
void Tutorial::_fit_width(double widest) {
    const FontRef font = _text->get_theme_font();
    const double px = _text->get_theme_font_size();
    // Wider rather than taller: a card taller than three lines of normal text would cover the
    // tree the camera has just centred, whichever side it takes.
    const int max_lines = UiKit::text_px(100) > 100 ? 2 : 3;
    double w = CARD_W - 44;
    while (font && w < widest && font->wrap(_text->text(), px, w).size() > max_lines)
        w = std::min(widest, w + 10);
    _text->set_custom_minimum_size(QSizeF(w, 0));
    _bubble->set_custom_minimum_size(QSizeF(std::max(CARD_W, w + 44), 0));
}

void Tutorial::_place_card(QPointF anchor, double delta) {
    const SafeArea::Margins m = SafeArea::margins();
    const double top = _hud ? _hud->top_reserved() : m.top + 84;
    const QSizeF screen =
        tree() ? tree()->root()->visible_size() : QSizeF(Viewport::DESIGN_W, Viewport::DESIGN_H);
    // Fitted again only when the text, its size or the screen's width changed.
    const QString fit = _text->text() + "|" + QString::number(_text->get_theme_font_size()) + "|" +
                        QString::number(screen.width());
    if (fit != _fitted) {
        _fitted = fit;
        // The old place was chosen for another card size, so it must not be held on to.
        _card_at.reset();
        // What is left for the text beside the parrot, the gap of 6 and the bubble's 44: a screen
        // 1280 wide without margins leaves 1280 - 118 - 6 - 44 = 1112.
        _fit_width(screen.width() - m.left - m.right - ParrotAvatar::SIZE - 6 - 44);
    }
    // A wrapping text measures its height at its width: before the first layout pass that
    // is not yet the fitted one.
    const double text_w = _text->custom_minimum_size().width();
    if (_text->size().width() < text_w) _text->set_size(QSizeF(text_w, _text->size().height()));
    const QSizeF size = _card->get_combined_minimum_size();
    // Placed every frame: an unchanged card must not ask for a layout pass.
    if (_card->size() != size) _card->set_size(size);

    // Must come before hud_rects, which on a button step reports the ring and arrow as they are
    // now aimed.
    _aim_arrow();

    const TutorialLayout::Frame f{screen, m, top};
    // Two kinds of obstacle: the fixed ones stay put when the camera moves, while those from
    // world_rects shift with it. camera_move needs them apart; clear_position takes both in one
    // list.
    const std::vector<QRectF> fixed = hud_rects();
    std::vector<QRectF> keep = fixed;
    for (const QRectF& r : world_rects())
        keep.push_back(r);
    _move_wait = std::max(0.0, _move_wait - delta);
    QPointF at;
    // For 0.6 seconds after a camera move the card keeps its new place, even if the target still
    // passes beneath it. Searching again during the glide would make the card jump.
    if (_glide > 0 && _card_at) {
        // The camera brings the target clear of the card's new place.
        _glide -= delta;
        at = *_card_at;
    } else if (const std::optional<QPointF> clear =
                   TutorialLayout::clear_position(anchor, size, f, keep, _card_at)) {
        at = *clear;
    } else {
        at = card_position(anchor, size, screen, m, top);
        // A building being placed takes precedence over the step's target as the thing to bring
        // into view.
        const Cell subject =
            _view && _view->placement_cell().x >= 0 ? _view->placement_cell() : _target;
        // Nothing is clear: the target moves first, unless the player is moving the view.
        if (_view && subject.x >= 0 && _move_wait <= 0 && !_view->camera_busy()) {
            // The callback lets the search try a shift before the camera makes it, by asking where
            // the world's obstacles would then be.
            const auto move = TutorialLayout::camera_move(
                anchor, size, f, [this](QPointF s) { return world_rects(s); }, fixed);
            if (move) {
                _view->show_cell_at(subject, _view->screen_of_cell(subject) + move->shift);
                at = move->card;
                _glide = 0.6;
                // Keeps the camera from being moved again for 1.5 seconds within the step, so a
                // layout that stays crowded does not tug at the view each frame.
                _move_wait = 1.5;
            }
        }
    }
    _card_at = at;
    _card->set_position(at);
}

// Tries the plain arrow from above first and takes the first aim that lies on the screen and
// touches no avoided rectangle. Angle and point are reset on each call, so the arrow returns to
// normal once the way is free.
void Tutorial::_aim_arrow() {
    const std::vector<QRectF> avoid = _avoid_rects();
    _arrow->avoid = avoid;
    const QRectF screen = tree() ? QRectF(QPointF(), tree()->root()->visible_size()) : QRectF();
    auto clear = [&] {
        const QRectF arrow = _arrow->arrow_rect();
        return (screen.isEmpty() || screen.contains(arrow)) &&
               std::none_of(avoid.begin(), avoid.end(),
                            [&](const QRectF& r) { return r.intersects(arrow); });
    };
    _arrow->angle = 0;
    _arrow->point = true;
    if (clear()) return;
    const QPointF tip = _arrow->tip;
    const bool button = _step >= 0 && QLatin1String(STEPS[size_t(_step)].kind) == QLatin1String("btn");
    if (button) {
        // A button's neighbours stand in the way from above: it is pointed at from a side,
        // from just outside the ring, else from higher up.
        const QPointF c = _arrow->ring_center;
        // A ring 88 high gives 88 / 2 + 8 = 52, the distance from its centre to the tip. The
        // diagonals are tried before the level sides.
        const double r = _arrow->ring_size.height() / 2 + 8;
        for (const double a : {-std::numbers::pi / 4, std::numbers::pi / 4, -std::numbers::pi / 2,
                               std::numbers::pi / 2}) {
            _arrow->angle = a;
            _arrow->tip = c - _arrow->direction() * r;
            if (clear()) return;
        }
        _arrow->angle = 0;
        for (int lift = 8; lift <= ARROW_LIFT; lift += 8) {
            _arrow->tip = tip - QPointF(0, lift);
            if (clear()) return;
        }
    }
    // Over a bubble it gives way.
    _arrow->tip = tip;
    _arrow->point = false;
}

// Lists what the card must leave visible in the world, as it would stand after the view moved by
// shift; no shift gives the present state. Positions are worked out from the target cell rather
// than read from the arrow, which knows only the current frame.
std::vector<QRectF> Tutorial::world_rects(QPointF shift) const {
    std::vector<QRectF> out;
    HudWorld* w = _view.data();
    const bool world_step = _step >= 0 && QLatin1String(STEPS[size_t(_step)].kind) != QLatin1String("btn");
    CellPopup* open = _hud ? _hud->bubble() : nullptr;
    const bool bubble_open = open && open->is_visible_in_tree();
    if (world_step && _target.x >= 0 && w) {
        const QPointF p = w->screen_of_cell(_target) + shift;
        const bool tree_step = QLatin1String(STEPS[size_t(_step)].kind) == QLatin1String("tree");
        // Matches the drawn ring at 1.18 times its size with 3 to spare on each side: 96 by 56
        // becomes about 119 by 72.
        const QSizeF ring = QSizeF(96, 56) * 1.18;
        out.emplace_back(p - QPointF(ring.width() / 2 + 3, ring.height() / 2 + 3),
                         ring + QSizeF(6, 6));
        const QPointF tip = p - QPointF(0, tree_step ? 84 : 34);
        out.emplace_back(tip.x() - 26, tip.y() - 88, 52, 98);
        if (const QRectF pic = w->object_screen_rect(_target); !pic.isEmpty())
            out.push_back(pic.translated(shift));
        // The bubble a tap on the target opens, where the HUD would place it.
        const bool on_target = bubble_open && _hud->bubble_cell() == _target;
        // An open bubble gives its real size, otherwise a hidden probe is measured. The cast is
        // needed because that measurement fills a cache and adds a node.
        const QSizeF bubble = on_target ? open->size() : const_cast<Tutorial*>(this)->_bubble_size(_target);
        if (!bubble.isEmpty() && tree()) {
            // The offset follows the zoom: at zoom 2 the bubble hangs 60 above the cell's centre.
            const QPointF anchor = p - QPointF(0, 30 * w->camera_zoom());
            const BubbleMenu::Place place = BubbleMenu::place(
                anchor, bubble, tree()->root()->visible_size(), _hud ? _hud->top_reserved() : 0);
            out.emplace_back(place.pos, bubble);
        }
    }
    // Any other bubble stands over its own cell and moves with the world.
    if (bubble_open && !(world_step && _hud->bubble_cell() == _target))
        out.push_back(open->global_rect().translated(shift));
    if (w) {
        if (const QRectF ghost = w->placement_screen_rect(); !ghost.isEmpty())
            out.push_back(ghost.translated(shift));
    }
    return out;
}

namespace {

// The HUD's controls the card must not hide: its buttons, pills and clock, sheets and the
// bubble left out (a sheet hides the tour; the bubble moves with the world).
void hud_controls(Node* n, std::vector<QRectF>& out, bool captions) {
    auto* c = qobject_cast<Control*>(n);
    if (c && !c->is_visible()) return;
    if (qobject_cast<CellPopup*>(n) || qobject_cast<BottomSheet*>(n) || qobject_cast<CenterCard*>(n))
        return;
    if (auto* b = qobject_cast<RoundButton*>(n)) {
        out.push_back(b->global_rect());
        if (captions && b->caption_label() && b->caption_label()->is_visible_in_tree())
            out.push_back(b->caption_label()->global_rect());
        return;
    }
    if (qobject_cast<ResourcePill*>(n) || qobject_cast<DayClock*>(n)) {
        out.push_back(c->global_rect());
        return;
    }
    for (Node* child : n->children())
        hud_controls(child, out, captions);
}

}  // namespace

std::vector<QRectF> Tutorial::hud_rects() const {
    std::vector<QRectF> out;
    if (!_hud) return out;
    // Captions are left out here, so the card may cover one; the arrow keeps off them through
    // _avoid_rects.
    hud_controls(_hud, out, false);
    if (_step >= 0 && QLatin1String(STEPS[size_t(_step)].kind) == QLatin1String("btn") &&
        _arrow->is_visible()) {
        out.push_back(_arrow->ring_rect());
        out.push_back(_arrow->arrow_rect());
    }
    return out;
}

std::vector<QRectF> Tutorial::_avoid_rects() const {
    std::vector<QRectF> out;
    if (!_hud) return out;
    // Captions stay readable; a bubble stays whole.
    std::function<void(Node*)> walk = [&](Node* n) {
        auto* c = qobject_cast<Control*>(n);
        // The bubble is passed over in the walk and added once, whole, after it.
        if ((c && !c->is_visible()) || qobject_cast<CellPopup*>(n)) return;
        if (auto* b = qobject_cast<RoundButton*>(n)) {
            if (Label* caption = b->caption_label(); caption && caption->is_visible_in_tree())
                out.push_back(caption->global_rect());
            // A count pinned to the button's circle, such as the orders waiting, stays readable.
            for (Node* child : b->children()) {
                auto* badge = qobject_cast<Badge*>(child);
                if (badge && badge->is_visible_in_tree()) out.push_back(badge->global_rect());
            }
            return;
        }
        for (Node* child : n->children())
            walk(child);
    };
    walk(_hud);
    if (CellPopup* b = _hud->bubble(); b && b->is_visible_in_tree()) out.push_back(b->global_rect());
    return out;
}

QSizeF Tutorial::_bubble_size(Cell c) {
    Game* g = _game();
    if (!g || !g->island || c.x < 0) return {};
    // world_rects asks for this each frame, so a popup is built only when the key changes. Cell
    // (12, 7) at step 1 with size 24 text in "en" gives "12,7|1|24|en"; text size and language are
    // in it because they alter the measure.
    const QString key = QString("%1,%2|%3|%4|%5")
                            .arg(c.x)
                            .arg(c.y)
                            .arg(_step)
                            .arg(_text->get_theme_font_size())
                            .arg(Locale::current());
    if (key == _guess_key) return _guess;
    _guess_key = key;
    auto* probe = new CellPopup();
    _probe_holder->add_child(probe);
    probe->show_cell(c);
    _guess = probe->get_combined_minimum_size();
    probe->queue_free();
    return _guess;
}

// Moves on when the player does what the step asks. The step numbers here and in _on_panel are
// positions in STEPS, so reordering that table means changing both methods.
void Tutorial::_on_events(const Json& events) {
    if (_ended || _step < 0 || is_queued_for_deletion() || !events.is_array()) return;
    for (const Json& ev : events) {
        if (!ev.is_object()) continue;
        const Json* t = find_key(ev, "t");
        if (!t || !t->is_string()) continue;
        const std::string& type = t->get_ref<const std::string&>();
        bool hit = false;
        if (_step == 0) {
            // An item event without a position does not count as gathering.
            hit = type == "item" && ev.contains("x");
        } else if (_step == 1) {
            hit = type == "planted";
        } else if (_step == 4) {
            const Json* def = find_key(ev, "def");
            hit = type == "built" && def && def->is_string() && *def == "workbench";
        }
        // One step a batch: the rest of the batch belongs to the step just left.
        if (hit) {
            next_step();
            return;
        }
    }
}

// Opening the panel that a step points at completes it, and any other panel is ignored. The lobby
// ends the tour directly instead of going through next_step.
void Tutorial::_on_panel(const QString& kind) {
    if (_ended || _step < 0 || is_queued_for_deletion()) return;
    if (_step == 2 && kind == "inventory") {
        next_step();
    } else if (_step == 3 && kind == "orders") {
        next_step();
    } else if (_step == 5 && kind == "lobby") {
        finish();
    }
}

}  // namespace tavu
