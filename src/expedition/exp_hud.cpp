/*
 * Builds the expedition overlay once and then keeps it current from the client's signals, a step
 * run each frame, and the player's presses. Start records feed the parts that hold for a whole
 * run, such as the riddle, the modifiers and the number of tide steps; snapshots feed the clock,
 * the buttons and an open bag. The frame step moves regions out of each other's way and advances
 * the dig, share, vote and cooldown displays. Cards, sheets and the popup go through one modal
 * host, where a sticky card turns away what isn't sticky. The refreshes use the widgets without
 * testing them, so the tree has to be built first.
 */
#include "expedition/exp_hud.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QMetaMethod>

#include "engine/scene_tree.hpp"
#include "engine/style_box.hpp"
#include "engine/viewport.hpp"
#include "expedition/exp_hud_bubble.hpp"
#include "expedition/exp_hud_log.hpp"
#include "expedition/exp_hud_pips.hpp"
#include "expedition/exp_hud_ring.hpp"
#include "services/exp_client.hpp"
#include "services/locale.hpp"
#include "ui/kit/bottom_sheet.hpp"
#include "ui/kit/center_card.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/safe_area.hpp"
#include "ui/kit/toast.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"

namespace tavu {

namespace {

using kit::add_layer;

// Anchors a region to a corner or edge of its parent, growing inward from there.
void pin(Control* c, LayoutPreset where) {
    c->set_anchors_preset(where);
    // The growth is read back from the anchors the preset has just set: 1 grows backwards, 0
    // forwards, anything between both ways. BottomRight thus grows up and to the left, CenterTop
    // down and to both sides.
    const double h = c->anchor[0], v = c->anchor[1];
    c->grow_horizontal = h == 1   ? GrowDirection::Begin
                         : h == 0 ? GrowDirection::End
                                  : GrowDirection::Both;
    c->grow_vertical = v == 1   ? GrowDirection::Begin
                       : v == 0 ? GrowDirection::End
                                : GrowDirection::Both;
}

StyleBoxRef plate_box(const Color& c, double radius) {
    auto b = std::make_shared<StyleBoxFlat>();
    b->bg_color = c;
    b->set_corner_radius_all(static_cast<int>(radius));
    b->anti_aliasing = true;
    b->content_margin[0] = b->content_margin[2] = 12;
    b->content_margin[1] = b->content_margin[3] = 6;
    return b;
}

}  // namespace

const QHash<QString, QString> ExpHud::EMOTE_GLYPH = {
    {"wave", "o/"},   {"point", "->"}, {"jump", "\\o/"}, {"nod", "^_^"},
    {"shake", ">_<"}, {"laugh", ":D"}, {"cry", ";("},    {"dance", "~o~"},
};

void ExpHud::register_scene() {
    SceneTree::register_scene(SCENE, [] { return new ExpHud(); });
}

// The tree is built here rather than in _ready, so the regions and buttons exist before the HUD
// enters a scene. Building may not rely on the client, which can't be looked up without a scene
// tree; the button handlers ask for it when pressed.
ExpHud::ExpHud() : CanvasLayer(LAYER, "ExpHud") {
    set_process(true);
    set_process_unhandled_input(true);
    _build();
}

ExpHud::~ExpHud() = default;

// ---------------------------------------------------------------------------------------
// Shared helpers

Label* ExpHud::_text(const QString& text, int size, const Color& color, int outline) {
    Label* l = ExpHudKit::label(text, size, color);
    if (outline > 0) {
        l->add_theme_color_override("font_outline_color", Color(0.1f, 0.06f, 0.03f, 0.9f));
        l->add_theme_constant_override("outline_size", outline);
    }
    return l;
}

RoundButton* ExpHud::glyph_button(const QString& glyph, int px, const QString& tone) {
    RoundButton* b = UiKit::round_button({}, {}, px, tone);
    // The button's own glyph stays a blank; the label added below draws the character in its
    // place.
    b->set_glyph(" ");
    const Color ink = tone == "neutral" ? UiKit::INK : Color::white();
    // A button of 52 gets a letter of 32 (0.62 × 52 = 32.24) and, further down, a raise of 3.12;
    // buttons under 50 keep the least raise of 3.
    Label* face = _text(glyph, static_cast<int>(std::lround(0.62 * px)), ink);
    face->set_name("Glyph");
    face->set_anchors_preset(LayoutPreset::FullRect);
    face->set_horizontal_alignment(HAlign::Center);
    face->set_vertical_alignment(VAlign::Center);
    // The face of a round button stands above its rim: so does its glyph.
    const double raise = std::max(3.0, 0.06 * px);
    face->set_offsets(0, -raise, 0, -raise);
    b->add_child(face);
    return b;
}

// Centres a bubble over a point and keeps it within the safe margins, moving it below the point
// when there is no room above. Without margins, a 200 × 80 bubble for the point (60, 100) would
// start at x = -40 and y = -18: x is clamped to 0, y becomes 138, `below` is set and tail_x is 60.
ExpHud::BubblePlace ExpHud::bubble_place(QPointF at, QSizeF size, QSizeF view) {
    const SafeArea::Margins m = SafeArea::margins();
    const double tail = 20, gap = 18;
    BubblePlace p;
    const double x = std::clamp(at.x() - size.width() / 2, m.left,
                                std::max(m.left, view.width() - m.right - size.width()));
    const double top = m.top + 8;
    double y = at.y() - size.height() - tail - gap;
    if (y < top) {
        y = at.y() + tail + gap;
        p.below = true;
    }
    y = std::clamp(y, top, std::max(top, view.height() - m.bottom - size.height()));
    p.pos = QPointF(x, y);
    // Measured from the bubble's left edge after the clamp, so the tail still points at the spot
    // when the bubble had to move sideways.
    p.tail_x = at.x() - x;
    return p;
}

// Zero while more than WARN_SECONDS remain, then a pulse of 0.8 cycles a second, one each 1.25 s.
// Its peak grows from 0.6 at the threshold to 1 as the step runs out.
double ExpHud::warn_level(double step_left, double t) {
    // The negated comparison also sends NaN down this path, so an unknown time gives no warning.
    if (!(step_left <= WARN_SECONDS)) return 0.0;
    const double pulse = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.8 * t);
    // A snapshot that comes late says the step is already past: the depth stops at full.
    return std::clamp(pulse * (1 - 0.4 * step_left / WARN_SECONDS), 0.0, 1.0);
}

void ExpHud::toast(const QString& text) {
    Toast::show_text(text);
}

// Looked up at each call instead of being kept. The result is null outside a tree, so callers have
// to test it.
ExpClient* ExpHud::_client() const {
    return tree() ? tree()->service_as<ExpClient>("ExpClient") : nullptr;
}

// The scene tree's clock, for animation. The end of a huddle is compared with the client's now_ms
// instead, so values of the two mustn't be mixed.
double ExpHud::_device_ms() const {
    return tree() ? tree()->time() * 1000.0 : 0.0;
}

int64_t ExpHud::_you() const {
    ExpClient* c = _client();
    return c ? c->you() : 0;
}

QString ExpHud::_name(const Json& id) const {
    ExpClient* c = _client();
    const std::optional<int64_t> n = ExpRoom::id_of(id);
    if (!c || !n) return "?";
    return QString::fromStdString(c->player_name(*n));
}

// Runs fn once after the delay. The timer is a child of the HUD and goes with it, so fn may
// capture `this`: it never runs after the HUD is gone.
void ExpHud::_after(double seconds, std::function<void()> fn) {
    auto* t = new Timer("After");
    t->one_shot = true;
    t->wait_time = seconds;
    add_child(t);
    connect(t, &Timer::timeout, t, [t, fn = std::move(fn)] {
        // The deletion is deferred, so the timer and the fn held by its connection still exist
        // while fn runs.
        t->queue_free();
        fn();
    });
    t->start();
}

// ---------------------------------------------------------------------------------------
// The tree

void ExpHud::_build() {
    _root = new Control("Root");
    _root->set_anchors_preset(LayoutPreset::FullRect);
    _root->mouse_filter = MouseFilter::Ignore;
    _root->set_theme(UiKit::theme());
    add_child(_root);

    _safe = add_layer(_root, "Safe");
    SafeArea::fit(_safe);

    // First, so that every other region lies above it.
    _log_box = new ExpHudLog();
    pin(_log_box, LayoutPreset::CenterBottom);
    _safe->add_child(_log_box);
    // Signal to signal: a pressed log entry leaves the HUD as its own focus_requested.
    connect(_log_box, &ExpHudLog::entry_pressed, this, &ExpHud::focus_requested);

    _build_top();
    _build_riddle();
    _build_comm();
    _build_left();

    _arc_region = new Control("Arc");
    _arc_region->mouse_filter = MouseFilter::Ignore;
    _arc_region->set_custom_minimum_size(QSizeF(120, 130));
    pin(_arc_region, LayoutPreset::BottomRight);
    _safe->add_child(_arc_region);

    // The curtain and the popup layer come after the safe region, so they lie above it and cover
    // the screen's margins as well. The curtain lets touches through; the popup layer stops them
    // while it is shown.
    _curtain = new ColorRect(CURTAIN.with_alpha(0), "Curtain");
    _curtain->set_anchors_preset(LayoutPreset::FullRect);
    _curtain->mouse_filter = MouseFilter::Ignore;
    _curtain->hide();
    _root->add_child(_curtain);

    _popup_layer = add_layer(_root, "Popup");
    _popup_layer->mouse_filter = MouseFilter::Stop;
    _popup_layer->hide();
    connect(_popup_layer, &Control::gui_input, this, [this](InputEvent& ev) {
        // A press that reaches the layer itself closes the popup and is accepted here, so the same
        // touch doesn't also act on what lies below.
        if (ev.type == InputEvent::Type::Touch && ev.pressed) {
            close_popup();
            _popup_layer->accept_event();
        }
    });
}

void ExpHud::_build_top() {
    // The pills, tide plate, modifier chips, dig bar and home button share one column. Hidden ones
    // take up no room in it, so the refreshes just switch visibility and the rest closes up.
    _top = new VBoxContainer("Top");
    _top->alignment = BoxContainer::Alignment::Begin;
    _top->add_theme_constant_override("separation", 6);
    _top->mouse_filter = MouseFilter::Ignore;
    pin(_top, LayoutPreset::CenterTop);
    _safe->add_child(_top);

    auto* pills = new HBoxContainer("Pills");
    pills->alignment = BoxContainer::Alignment::Center;
    pills->add_theme_constant_override("separation", 10);
    pills->mouse_filter = MouseFilter::Ignore;
    pills->size_flags_horizontal = SIZE_SHRINK_CENTER;
    _island_pill = UiKit::pill("expedition", "");
    _clock_pill = UiKit::pill("clock", ExpHudKit::clock(0));
    _score_pill = UiKit::pill("trophy", "0");
    for (ResourcePill* p : {_island_pill, _clock_pill, _score_pill}) {
        p->mouse_filter = MouseFilter::Ignore;
        pills->add_child(p);
    }
    _island_pill->set_name("IslandPill");
    _clock_pill->set_name("ClockPill");
    _score_pill->set_name("ScorePill");
    _island_pill->hide();
    _score_pill->hide();
    _top->add_child(pills);

    auto* plate = new PanelContainer("TidePlate");
    plate->add_theme_stylebox_override("panel", plate_box(Color(0.05f, 0.12f, 0.16f, 0.55f), 14));
    plate->mouse_filter = MouseFilter::Ignore;
    plate->size_flags_horizontal = SIZE_SHRINK_CENTER;
    _pips = new ExpHudPips();
    plate->add_child(_pips);
    _top->add_child(plate);

    _mod_btn = new Button({}, "Mods");
    _mod_btn->flat = true;
    _mod_btn->focus_mode = FocusMode::None;
    _mod_btn->size_flags_horizontal = SIZE_SHRINK_CENTER;
    _mod_row = new HBoxContainer("Chips");
    _mod_row->add_theme_constant_override("separation", 6);
    _mod_row->mouse_filter = MouseFilter::Ignore;
    _mod_btn->add_child(_mod_row);
    // The chips are a plain child of the button, which doesn't grow with them by itself. Their
    // minimum size is copied over whenever it changes; without that the column would give the
    // button no room for its chips.
    connect(_mod_row, &Control::minimum_size_changed, _mod_btn,
            [this] { _mod_btn->set_custom_minimum_size(_mod_row->get_combined_minimum_size()); });
    connect(_mod_btn, &Button::pressed, this, [this] {
        QStringList parts;
        // Keys are kept rather than texts and translated at the press, so the toast comes in the
        // language of that moment.
        for (const QString& key : _mod_descs)
            parts << UiText::t(key);
        toast(parts.join("  "));
    });
    _mod_btn->hide();
    _top->add_child(_mod_btn);

    auto* dig = new PanelContainer("DigPlate");
    dig->add_theme_stylebox_override("panel", plate_box(Color(0.05f, 0.12f, 0.16f, 0.6f), 14));
    dig->mouse_filter = MouseFilter::Ignore;
    dig->size_flags_horizontal = SIZE_SHRINK_CENTER;
    auto* dig_row = new HBoxContainer("Row");
    dig_row->add_theme_constant_override("separation", 8);
    dig_row->mouse_filter = MouseFilter::Ignore;
    dig_row->add_child(UiKit::icon("dig", 28));
    _dig_bar = UiKit::bar("HudBar", 0, 1, 18);
    _dig_bar->set_custom_minimum_size(QSizeF(160, 18));
    _dig_bar->size_flags_vertical = SIZE_SHRINK_CENTER;
    dig_row->add_child(_dig_bar);
    dig->add_child(dig_row);
    dig->hide();
    _dig_plate = dig;
    _top->add_child(dig);

    _home_btn = UiKit::chunky_button(UiText::t("exp.end.home"), "accent", "back");
    _home_btn->set_name("Home");
    _home_btn->size_flags_horizontal = SIZE_SHRINK_CENTER;
    _home_btn->hide();
    connect(_home_btn, &Button::pressed, this, [this] {
        if (ExpClient* c = _client()) c->return_home();
    });
    _top->add_child(_home_btn);
}

void ExpHud::_build_riddle() {
    // The nesting is card, column, then the head row above scroll, room and lines. _place_riddle
    // reads the full height of the lines from the room and sets the height of the scroll, so the
    // room has to stay between the two.
    _riddle = UiKit::card();
    _riddle->set_name("Riddle");
    pin(_riddle, LayoutPreset::TopLeft);
    auto* column = new VBoxContainer("Column");
    column->add_theme_constant_override("separation", 6);
    _riddle->add_child(column);
    auto* head = new HBoxContainer("Head");
    head->add_theme_constant_override("separation", 6);
    column->add_child(head);
    _riddle_head = ExpHudKit::button({}, {}, QSizeF(0, 52), 22);
    _riddle_head->set_name("Fold");
    _riddle_head->flat = true;
    _riddle_head->alignment = HAlign::Left;
    _riddle_head->set_icon(
        UiKit::icon_texture(UiKit::has_icon("map_piece") ? "map_piece" : "expedition"));
    _riddle_head->add_theme_constant_override("icon_max_width", 32);
    _riddle_head->set_h_size_flags(SIZE_EXPAND_FILL);
    connect(_riddle_head, &Button::pressed, this, [this] {
        _riddle_open = !_riddle_open;
        _apply_riddle_fold();
    });
    head->add_child(_riddle_head);
    RoundButton* help = glyph_button("?", 52, "neutral");
    help->set_name("Help");
    connect(help, &Button::pressed, this, [this] { _show_help(); });
    head->add_child(help);
    // The lines scroll inside the card when a long riddle at a large text size would reach
    // down over the bag and the talismans.
    _riddle_scroll = new ScrollContainer("LinesScroll");
    _riddle_scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    _riddle_scroll->scroll_deadzone = 14;
    column->add_child(_riddle_scroll);
    // Room for the scroll bar beside the lines, given only while they scroll.
    _riddle_room = new MarginContainer("Room");
    _riddle_room->set_h_size_flags(SIZE_EXPAND_FILL);
    _riddle_scroll->add_child(_riddle_room);
    _riddle_body = new VBoxContainer("Lines");
    _riddle_body->add_theme_constant_override("separation", 4);
    _riddle_room->add_child(_riddle_body);
    // Stays hidden until a start record brings a riddle.
    _riddle->hide();
    _safe->add_child(_riddle);
}

void ExpHud::_build_comm() {
    auto* column = new VBoxContainer("Comm");
    column->add_theme_constant_override("separation", 8);
    column->mouse_filter = MouseFilter::Ignore;
    pin(column, LayoutPreset::TopRight);
    _safe->add_child(column);
    _comm = column;
    _comm_row = new HBoxContainer("Buttons");
    _comm_row->add_theme_constant_override("separation", 8);
    _comm_row->mouse_filter = MouseFilter::Ignore;
    column->add_child(_comm_row);
    struct Spec {
        const char* icon;
        const char* caption;
        const char* tone;
    };
    const Spec specs[] = {{"chat", "exp.btn.chat", "neutral"},
                          {"emote", "exp.btn.emote", "neutral"},
                          {"draw", "exp.btn.draw", "neutral"},
                          {"flare", "exp.btn.flare", "neutral"},
                          {"campfire", "exp.btn.huddle", "gold"}};
    for (const Spec& s : specs) {
        RoundButton* b = UiKit::round_button(s.icon, UiText::t(s.caption), COMM_PX, s.tone);
        // The icon's name inside the node's name is how comm_button finds the button again. The
        // connections below and the refreshes use that result untested, so an icon renamed here
        // has to be renamed there too.
        b->set_name(QString("Comm_") + s.icon);
        b->size_flags_vertical = SIZE_SHRINK_BEGIN;
        _comm_row->add_child(b);
    }
    connect(comm_button("chat"), &Button::pressed, this, [this] { _open_chat(); });
    connect(comm_button("emote"), &Button::pressed, this, [this] { _open_emote(); });
    connect(comm_button("draw"), &Button::pressed, this, [this] { emit draw_requested(); });
    connect(comm_button("flare"), &Button::pressed, this, [this] { _open_flare({-1, -1}); });
    connect(comm_button("campfire"), &Button::pressed, this, [this] { _open_huddle(); });
    _huddle_ring = ExpHudRing::attach(comm_button("campfire"), COMM_PX, UiKit::ACCENT, 5);
    // -1 stands for no huddle; while one runs, _refresh_comm sets the share of time left, from 0
    // to 1.
    _huddle_ring->set_value(-1);

    _status = new VBoxContainer("Status");
    _status->add_theme_constant_override("separation", 6);
    _status->mouse_filter = MouseFilter::Ignore;
    _status->size_flags_horizontal = SIZE_SHRINK_END;
    column->add_child(_status);
    _vote_chip = ExpHudKit::button({}, "DangerButton", QSizeF(0, 56), 20);
    _vote_chip->set_name("VoteChip");
    _vote_chip->size_flags_horizontal = SIZE_SHRINK_END;
    _vote_chip->hide();
    connect(_vote_chip, &Button::pressed, this, [this] { _show_vote(); });
    _status->add_child(_vote_chip);
}

// Null before the row is built, and for an icon that isn't among its buttons.
RoundButton* ExpHud::comm_button(const QString& icon) const {
    return _comm_row ? _comm_row->find_child_of<RoundButton>("Comm_" + icon, false) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Wiring and refreshes

void ExpHud::_ready() {
    ExpClient* c = _client();
    _make_stats();
    // Signals are connected first, then the refreshes below take up whatever the client already
    // holds. A HUD made in the middle of a run, or after its end, thus shows the right state
    // without waiting for the next signal.
    if (c) {
        connect(c, &ExpClient::snapped, this, &ExpHud::_refresh_snap);
        connect(c, &ExpClient::started, this, &ExpHud::_on_started);
        connect(c, &ExpClient::event_received, this, &ExpHud::_on_event);
        connect(c, &ExpClient::message, this, &ExpHud::_on_message);
        connect(c, &ExpClient::ended, this, &ExpHud::_on_ended);
        connect(c, &ExpClient::error, this, &ExpHud::_on_error);
        connect(c, &ExpClient::role_changed, this, &ExpHud::_on_role);
        connect(c, &ExpClient::vote_changed, this, &ExpHud::_on_vote);
    }
    // The order matters: the first two steps put in the new captions and reset stored signatures
    // before _refresh_snap goes over the hands, the talismans and the arc again.
    connect(Locale::notice(), &LanguageNotice::changed, this, [this] {
        _retranslate();
        _refresh_static();
        _refresh_snap();
    });
    _refresh_static();
    _refresh_snap();
    if (c && !c->role.empty()) _refresh_role_chip();
    // Out of the room with a result in hand means the run ended before this HUD was ready: the end
    // is shown at once and the help is skipped.
    if (c && !c->in_room && !c->result.empty()) {
        _on_ended(c->result);
        return;
    }
    const Json* riddle = c ? find_key(c->start, "riddle") : nullptr;
    if (!_help_seen && riddle && riddle->is_array() && !riddle->empty()) {
        // Set when the help is scheduled, not when it shows. If a card, sheet or popup is open as
        // the delay ends, the help is dropped and not tried again.
        _help_seen = true;
        _after(HELP_DELAY, [this] {
            if (!blocks_world_input() && is_inside_tree()) _show_help();
        });
    }
}

void ExpHud::_retranslate() {
    // The fixed captions; everything built from records follows its signature.
    const std::pair<const char*, const char*> comm[] = {{"chat", "exp.btn.chat"},
                                                        {"emote", "exp.btn.emote"},
                                                        {"draw", "exp.btn.draw"},
                                                        {"flare", "exp.btn.flare"},
                                                        {"campfire", "exp.btn.huddle"}};
    for (const auto& [icon, key] : comm)
        comm_button(icon)->set_caption(UiText::t(key));
    _bag_btn->set_caption(UiText::t("exp.bag"));
    _hands_btn->set_caption(UiText::t("exp.act.drop"));
    _hands_sig = "\x01";
    _home_btn->set_text(UiText::t("exp.end.home"));
}

// Undoes what the end of an earlier run left on this HUD before the parts that belong to the new
// run are filled in.
void ExpHud::_on_started() {
    _end_shown = false;
    _home_btn->hide();
    _refresh_static();
}

void ExpHud::_refresh_static() {
    ExpClient* c = _client();
    const Json start = c ? c->start : Json::object();
    const Json* steps = find_key(start, "tide_steps");
    // The count is clamped while still 64 bits wide and only then narrowed: 0 becomes 1 and 500
    // becomes 64. A missing or non-numeric count gives 6.
    _pips->set_steps(steps && is_number(*steps)
                         ? static_cast<int>(std::clamp<int64_t>(to_int(*steps), 1, 64))
                         : 6);
    const Json info = c ? c->endless_info() : Json::object();
    // An empty record is how a run that isn't endless shows itself; its island and score pills
    // stay hidden.
    const bool endless = !info.empty();
    _island_pill->set_visible(endless);
    _score_pill->set_visible(endless);
    if (endless) {
        const int64_t island = to_int(info.value("island", Json(1)), 1);
        // _last_score keeps the full 64-bit value, while the pill takes an int and is given the
        // score clamped to 0 and INT32_MAX.
        _last_score = to_int(info.value("score", Json(0)));
        _set_pill(_island_pill, ExpHudKit::tr("exp.endless.island", {QVariant::fromValue(island)}));
        _score_pill->set_value(static_cast<int>(std::clamp<int64_t>(_last_score, 0, INT32_MAX)), {},
                               false);
    }
    _rebuild_mods();
    _rebuild_riddle();
    _tal_sig.clear();
    _act_sig.clear();
}

// Called for each snapshot, so a pill that already shows the text is left alone.
void ExpHud::_set_pill(ResourcePill* pill, const QString& text) {
    if (pill->_label && pill->_label->text() == text) return;
    pill->set_value_text(text);
}

// Runs on each snapshot, after a language change and once from _ready. It has to work without a
// client or a snapshot as well: the clock then shows zero and the current step is 0.
void ExpHud::_refresh_snap() {
    ExpClient* c = _client();
    _set_pill(_clock_pill, ExpHudKit::clock(c ? c->seconds_left() : 0));
    const Json* step = c ? find_key(c->snap, "tide_step") : nullptr;
    _pips->set_current(step && is_number(*step) ? static_cast<int>(to_int(*step)) : 0);
    _refresh_bag_button();
    _refresh_hands();
    _refresh_talismans();
    _refresh_arc();
    _refresh_comm();
    _track_dig();
    const bool dazed = c && !c->me().empty() && c->is_dazed(c->you());
    // The toast belongs to the change into the dazed state. Without _was_dazed it would come again
    // with each snapshot for as long as the daze lasts.
    if (dazed && !_was_dazed) toast(UiText::t("exp.ev.dazed"));
    _was_dazed = dazed;
    if (sheet_kind() == "bag") _fill_bag();
    _share_upkeep();
}

void ExpHud::_refresh_comm() {
    ExpClient* c = _client();
    const Json* mine = c ? find_key(c->snap, "me") : nullptr;
    // Without a snapshot, or with "me" in another form, an empty object stands in, so the counts
    // below read as 0 and the flare and campfire buttons are disabled.
    const Json m = mine && mine->is_object() ? *mine : Json::object();
    const int64_t flares = to_int(m.value("flares_left", Json(0)));
    RoundButton* flare = comm_button("flare");
    UiKit::badge(flare, flares > 0 ? QString::number(flares) : QString());
    flare->set_disabled(flares <= 0);

    const double huddle_ms = ExpHudKit::cfg("campfire_huddle", "seconds", 10) * 1000.0;
    const Json* h = find_key(m, "huddle");
    const bool huddling = h && h->is_boolean() && h->get<bool>();
    const double now = c ? c->now_ms() : 0;
    RoundButton* fire = comm_button("campfire");
    const int64_t left = to_int(m.value("huddles_left", Json(0)));
    // Both have to hold: the snapshot says the player huddles, and the stored end still lies
    // ahead. With a huddle of 10 s and 4 s left, the ring stands at 0.4.
    const bool running = huddling && _huddle_until_ms > now;
    if (running) {
        _huddle_ring->set_value(
            std::clamp((_huddle_until_ms - now) / std::max(1.0, huddle_ms), 0.0, 1.0));
        UiKit::badge(fire, {});
    } else {
        _huddle_ring->set_value(-1);
        UiKit::badge(fire, left > 0 ? QString::number(left) : QString());
    }
    // The last huddle may already be off the count while it runs; the button then stays enabled
    // until it is over.
    fire->set_disabled(left <= 0 && !running);

    // A marooned player loses chat, emotes and drawing. Flares and the campfire aren't touched
    // here and go on following their counts.
    const bool marooned = c && c->is_marooned();
    for (const char* icon : {"chat", "emote", "draw"})
        comm_button(icon)->set_disabled(marooned);
}

void ExpHud::_rebuild_mods() {
    for (Node* n : _mod_row->children())
        n->queue_free();
    _mod_descs.clear();
    ExpClient* c = _client();
    // The volcanic season gets a chip of its own ahead of the run's modifiers. Each chip adds its
    // description key to _mod_descs in the same order, since the button's toast is made from that
    // list and an empty list hides the button.
    if (c && c->is_volcanic()) {
        _mod_row->add_child(ExpHudKit::season_chip(true));
        _mod_descs << ExpHudKit::season_desc_key();
    }
    const Json mods = c ? c->modifiers() : Json::array();
    for (const Json& m : mods) {
        if (!m.is_string()) continue;
        const QString id = QString::fromStdString(m.get<std::string>());
        _mod_row->add_child(ExpHudKit::mod_chip(id, true));
        _mod_descs << ExpHudKit::mod_desc_key(id);
    }
    _mod_btn->set_visible(!_mod_descs.isEmpty());
}

void ExpHud::_rebuild_riddle() {
    ExpClient* c = _client();
    const Json* lines = c ? find_key(c->start, "riddle") : nullptr;
    const bool any = lines && lines->is_array() && !lines->empty();
    _riddle->set_visible(any);
    _apply_riddle_fold();
    // Language and dumped lines together form the signature, so the rows are built anew for
    // another riddle or another language and otherwise kept. Visibility and fold are applied
    // before this test and so hold in either case.
    const QString sig =
        Locale::current() + "|" + (any ? QString::fromStdString(dump_json(*lines)) : QString());
    if (sig == _riddle_sig) return;
    _riddle_sig = sig;
    for (Node* n : _riddle_body->children())
        n->queue_free();
    if (!any) return;
    for (const Json& line : *lines) {
        if (!line.is_object()) continue;
        const Json* l = find_key(line, "layer");
        const Json* k = find_key(line, "key");
        const QString layer =
            l && l->is_string() ? QString::fromStdString(l->get<std::string>()) : "";
        const QString key =
            k && k->is_string() ? QString::fromStdString(k->get<std::string>()) : "";
        QVariantList args;
        if (const Json* p = find_key(line, "params"); p && p->is_object()) {
            // The parameters' names are dropped: the values fill the text by position, in the
            // order the object yields them. A translation therefore depends on that order.
            for (const auto& [name, v] : p->items()) {
                (void)name;
                args << ExpHudKit::value_of(v);
            }
        }
        auto* row = new HBoxContainer("Line");
        row->add_theme_constant_override("separation", 8);
        row->add_child(UiKit::icon("talisman_" + layer, 30));
        const Color colour = Pal::darkened(ExpHudKit::layer_color(layer, UiKit::INK), 0.4);
        Label* text = ExpHudKit::wrap(ExpHudKit::tr(key, args), 18, colour);
        text->set_name("Text");
        row->add_child(text);
        _riddle_body->add_child(row);
    }
}

// Takes the lines' visibility, the card's width and the mark in the title from _riddle_open, so
// calling it again does no harm and also brings the title into the current language.
void ExpHud::_apply_riddle_fold() {
    _riddle_scroll->set_visible(_riddle_open);
    _riddle->set_custom_minimum_size(QSizeF(_riddle_open ? 330 : 240, 0));
    _riddle->size_flags_horizontal = SIZE_SHRINK_BEGIN;
    _riddle_head->set_text(UiText::t("exp.riddle.title") + "  " + (_riddle_open ? "^" : "v"));
    // A folded card is narrower than its unfolded lines: it must shrink back to its minimum.
    _riddle->set_size(QSizeF(0, 0));
}

void ExpHud::_place_log() {
    // Bottom centre, unless long captions at a large text size reach into it from the left
    // column or the arc: then it moves aside, and narrows only when there is no room at all.
    const QRectF safe = _safe->local_rect();
    if (safe.width() <= 0) return;
    const QPointF origin = _safe->global_position();
    // An arc button narrows the room only if it reaches below the log's top edge. Button
    // rectangles are global and are first moved into the safe region's coordinates, in which the
    // other edges are measured.
    const double band = _log_box->rect().top();
    double lo = _left->rect().right() + 12;
    double hi = safe.right();
    for (RoundButton* b : arc_buttons()) {
        const QRectF r = b->global_rect().translated(-origin);
        if (r.bottom() > band) hi = std::min(hi, r.left() - 12);
    }
    double w = ExpHudLog::WIDTH;
    double cx = safe.width() / 2;
    if (hi - lo < w) {
        // The log never gets narrower than 200, even if it then overlaps its neighbours evenly:
        // with lo = 300 and hi = 450 it is centred on 375 and spans 275 to 475.
        w = std::max(200.0, hi - lo);
        cx = (lo + hi) / 2;
    } else {
        cx = std::clamp(cx, lo + w / 2, hi - w / 2);
    }
    // The log is anchored at the centre, so its offsets count from the middle: in a width of 720,
    // a centre at 400 gives dx = 40.
    const double dx = cx - safe.width() / 2;
    // This runs each frame; leaving differences under half a pixel alone keeps a settled layout
    // from being set again and again.
    if (std::abs(_log_box->offset[0] - (dx - w / 2)) < 0.5 &&
        std::abs(_log_box->custom_minimum_size().width() - w) < 0.5)
        return;
    _log_box->set_custom_minimum_size(QSizeF(w, 0));
    _log_box->set_offsets(dx - w / 2, 0, dx + w / 2, 0);
}

void ExpHud::_place_riddle() {
    if (!_riddle->is_visible() || !_riddle_open) return;
    const double want = _riddle_room->get_combined_minimum_size().height();
    const double now = _riddle_scroll->custom_minimum_size().height();
    // What the card needs besides the scrolled lines: its minimum height less the height set here
    // last time. With 90 of that, the card's top at 20 and the left column's at 420, room is 420 -
    // 12 - 20 - 90 = 298; lines that want 400 then get 298 and scroll.
    const double chrome = _riddle->get_combined_minimum_size().height() - now;
    // Before the first layout nothing is known of the room: the lines show whole.
    const bool laid_out = _safe->local_rect().height() > 0 && _left->rect().top() > 0;
    const double room = laid_out ? _left->rect().top() - 12 - _riddle->rect().top() - chrome : want;
    // At least 60 stays for the lines when the room is smaller or even negative, unless they want
    // less themselves.
    const double h = std::min(want, std::max(60.0, room));
    if (std::abs(h - now) < 0.5) return;
    _riddle_room->add_theme_constant_override("margin_right", h < want ? 14 : 0);
    _riddle_scroll->set_custom_minimum_size(QSizeF(0, h));
    _riddle->set_size(QSizeF(0, 0));
}

void ExpHud::_place_top() {
    // Top centre, unless the talk buttons' captions in a long language reach into it: then
    // the column moves left, into the room beside the riddle card.
    const QRectF safe = _safe->local_rect();
    if (safe.width() <= 0) return;
    const double w = _top->get_combined_minimum_size().width();
    const double lo = _riddle->is_visible() ? _riddle->rect().right() + 12 : 0;
    double hi = _comm->rect().left() - 12;
    double y = 0;
    if (hi - lo < w) {
        // Not even there (an endless run's three pills at a large text size): below the talk
        // buttons and the chips under them, beside the riddle card.
        y = _comm->rect().bottom() + 8;
        hi = safe.width();
    }
    // Say the width is 720, the column needs 240, lo is 342 and hi was 548. The gap of 206 is too
    // small, so the column goes below the buttons with hi = 720, and its centre is clamped from
    // 360 to 462, clear of the riddle card.
    double cx = safe.width() / 2;
    if (hi - lo < w) {
        cx = (lo + hi) / 2;
    } else {
        cx = std::clamp(cx, lo + w / 2, hi - w / 2);
    }
    const double dx = cx - safe.width() / 2;
    if (std::abs(_top->offset[0] - (dx - w / 2)) < 0.5 &&
        std::abs(_top->offset[2] - (dx + w / 2)) < 0.5 && std::abs(_top->offset[1] - y) < 0.5)
        return;
    _top->set_offsets(dx - w / 2, y, dx + w / 2, y);
}

void ExpHud::_process(double delta) {
    // The three placements are checked each frame, since text size, language and contents can move
    // their neighbours at any time; each returns early when nothing has to change.
    _place_riddle();
    _place_top();
    _place_log();
    _step_dig(delta);
    ExpClient* c = _client();
    // Before the first snapshot there is no step to warn about, so the pips are left as they are.
    if (c && !c->snap.empty())
        _pips->set_warn(warn_level(c->step_seconds_left(), _device_ms() / 1000.0));
    _step_share();
    _step_vote();
    _update_cooldowns();
}

void ExpHud::_unhandled_input(InputEvent& ev) {
    // Cancel is taken only while the popup is shown; otherwise the event is left unaccepted for
    // other handlers.
    if (ev.is_cancel_pressed() && _popup_layer->is_visible()) {
        close_popup();
        ev.accept();
    }
}

// ---------------------------------------------------------------------------------------
// Modal host

QString ExpHud::card_kind() const {
    return _card ? _card_kind : QString();
}

QString ExpHud::sheet_kind() const {
    // The kind counts only while the sheet exists: once the pointer is null, whatever is left in
    // _sheet_kind is ignored.
    return _sheet ? _sheet_kind : QString();
}

bool ExpHud::card_sticky() const {
    return _card && _card_sticky;
}

CenterCard* ExpHud::card() const {
    return _card.data();
}

BottomSheet* ExpHud::sheet() const {
    return _sheet.data();
}

ExpHudBubble* ExpHud::bubble() const {
    return _bubble.data();
}

QString ExpHud::modal_kind() const {
    // A card goes before a sheet, and a card opened without a kind doesn't hide the sheet's.
    if (_card && !_card_kind.isEmpty()) return _card_kind;
    if (_sheet) return _sheet_kind;
    return {};
}

bool ExpHud::blocks_world_input() const {
    // A card or sheet that has begun to close no longer counts, because its closing handler clears
    // the pointer before the animation is over.
    return _card || _popup_layer->is_visible() || _sheet;
}

// May be called with nothing open, as the sheet and card openers do each time.
void ExpHud::close_popup() {
    if (_bubble) _bubble->queue_free();
    _bubble = nullptr;
    _popup_layer->hide();
}

// Takes ownership of content: it goes into a scroll inside the sheet, or is deleted at once when a
// sticky card is up. Callers mustn't use the pointer afterwards without knowing which happened.
// The popup closes even when the sheet is refused.
void ExpHud::_open_sheet(const QString& kind, Control* content, const QString& title,
                         const QString& tone, double frac) {
    close_popup();
    if (_card && _card_sticky) {
        delete content;
        return;
    }
    close_card();
    _close_sheet();
    auto* scroll = new ScrollContainer("Scroll");
    scroll->horizontal_scroll_mode = ScrollContainer::ScrollMode::Disabled;
    scroll->scroll_deadzone = 14;
    content->set_h_size_flags(SIZE_EXPAND_FILL);
    scroll->add_child(content);
    BottomSheet* s = BottomSheet::open(_root, scroll, title, tone, frac);
    _sheet = s;
    _sheet_kind = kind;
    QPointer<ScrollContainer> held(scroll);
    connect(s, &BottomSheet::closing, this, [this, s] {
        // A replaced sheet may still report its closing when the next one is already held; without
        // this test it would wipe the new sheet's state.
        if (_sheet != s) return;
        _sheet = nullptr;
        _sheet_kind.clear();
        _bag_body = nullptr;
    });
    connect(s, &BottomSheet::closed, this, [held] {
        // The content is freed at closed, not at closing, so it stays visible while the sheet
        // leaves. The weak pointer covers a scroll that was destroyed earlier.
        if (held) held->queue_free();
    });
}

void ExpHud::_close_sheet() {
    BottomSheet* s = _sheet.data();
    if (!s || s->is_closing()) return;
    // The state is cleared before close(), so the closing handler finds that _sheet no longer
    // matches and returns. A sheet already on its way out isn't closed twice.
    _sheet = nullptr;
    _sheet_kind.clear();
    _bag_body = nullptr;
    s->close();
}

void ExpHud::_open_card(const QString& kind, Control* content, const QString& title,
                        const QString& tone, const QString& hero, bool sticky, bool confetti) {
    // A sticky card gives way only to another sticky one. Content that is refused is deleted here,
    // because the caller has handed it over.
    if (_card && _card_sticky && !sticky) {
        delete content;
        return;
    }
    close_popup();
    _close_sheet();
    close_card();
    CenterCard* card = CenterCard::open(_root, content, title, tone, hero, confetti);
    card->dismissable = !sticky;
    // Set after close_card above, which resets these same fields; set any earlier, they would be
    // lost.
    _card = card;
    _card_kind = kind;
    _card_sticky = sticky;
    QPointer<Control> held(content);
    connect(card, &CenterCard::closing, this, [this, card] {
        if (_card != card) return;
        _clear_card_state();
    });
    connect(card, &CenterCard::closed, this, [held] {
        if (held) held->queue_free();
    });
}

// The pointers reset here lead into the card's content, which is freed once the card has closed. A
// new pointer of that kind has to be added here, or it would outlive its widget.
void ExpHud::_clear_card_state() {
    _card = nullptr;
    _card_kind.clear();
    _card_sticky = false;
    _share_secs = nullptr;
    _share_ring = nullptr;
    _vote_secs = nullptr;
    _vote_ring = nullptr;
    _vote_bar = nullptr;
    _vote_tally = nullptr;
    _end = nullptr;
}

// Closes a sticky card too: stickiness holds off dismissal and lesser cards, not this call. The
// pointer is copied first because clearing the state drops it, and the state goes before close()
// so that the closing handler finds nothing left to do.
void ExpHud::close_card() {
    CenterCard* card = _card.data();
    _clear_card_state();
    if (card && !card->is_closing()) card->close();
}

}  // namespace tavu
