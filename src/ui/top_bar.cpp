/*
 * Builds the bar's children once in the constructor, then copies the island's state into them on
 * every refresh. Game and platform signals lead to refresh(), which sets values, pill visibility
 * and tints, decides whether the storm and flood banners are wanted, and ends in layout_now().
 * _slide() animates a banner's y while layout_now() handles its size and x, so the two share the
 * shown flags and the slide tweens. One toast serves the level badge and the small pills; its
 * current kind is kept so that a refresh can renew its text and a second press can close it.
 */
#include "ui/top_bar.hpp"

#include <algorithm>
#include <cmath>

#include "core/build.hpp"
#include "core/daylight.hpp"
#include "core/flood.hpp"
#include "core/sim.hpp"
#include "core/storm.hpp"
#include "core/tide.hpp"
#include "engine/scene_tree.hpp"
#include "engine/style_box.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/platform.hpp"
#include "ui/day_clock.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/pal.hpp"
#include "ui/kit/resource_pill.hpp"
#include "ui/kit/round_button.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/kit/ui_text.hpp"
#include "ui/user_prefs.hpp"

namespace tavu {

namespace {

QString tr_fmt(const char* key, const QStringList& args) {
    return Locale::format(UiText::t(key), args);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Null when there is no scene tree or the service is not found, so callers test the result before
// use.
Platform* platform() {
    SceneTree* t = SceneTree::main();
    return t ? t->service_as<Platform>("Platform") : nullptr;
}

// The pill tints mark a state by a colour multiplied into the whole pill.
constexpr Color TIDE_TINT(0.75f, 1.0f, 0.95f);
constexpr Color NIGHT_TORCH_TINT(1.0f, 0.93f, 0.78f);
constexpr Color NIGHT_DARK_TINT(1.0f, 0.72f, 0.68f);
constexpr Color STORE_FULL_TINT(1.0f, 0.72f, 0.68f);
constexpr Color STORE_TINT(1.0f, 0.9f, 0.72f);
constexpr Color STORM_READY_TINT(0.8f, 1.0f, 0.85f);
constexpr Color STORM_TINT(1.0f, 0.86f, 0.8f);
constexpr Color FLOOD_TINT(0.82f, 0.92f, 1.0f);

}  // namespace

// ---------------------------------------------------------------------------------------
// Level badge

LevelBadge::LevelBadge() {
    set_name("LevelBadge");
    flat = true;
    focus_mode = FocusMode::None;
    set_custom_minimum_size(QSizeF(182, 72));
    _star = UiKit::icon("xp", 66);
    _star->set_name("Star");
    _star->mouse_filter = MouseFilter::Ignore;
    _star->set_position(QPointF(0, 0));
    _star->set_size(QSizeF(66, 66));
    add_child(_star);
    _number = UiKit::label("0", "PillLabel");
    _number->set_name("Level");
    _number->set_horizontal_alignment(HAlign::Center);
    _number->set_vertical_alignment(VAlign::Center);
    _number->set_position(QPointF(0, 0));
    _number->set_size(QSizeF(66, 66));
    add_child(_number);
    _progress = UiKit::label({});
    _progress->set_name("Progress");
    _progress->add_theme_font_size_override("font_size", 16);
    _progress->add_theme_color_override("font_color", Color::white());
    _progress->add_theme_color_override("font_shadow_color", Color(0, 0, 0, 0.45f));
    // Clipping and the ellipsis cover the moments when the badge is narrower than its text, before
    // the larger minimum size has taken effect.
    _progress->clip_contents = true;
    _progress->set_ellipsis(true);
    add_child(_progress);
    // The label's width follows the badge's width, so it is placed again after each resize.
    connect(this, &Control::resized, this, &LevelBadge::_place_progress);
    UiKit::press_fx(this);
}

// Rounded up so that a fractional line height does not cut off the last pixel row, and never under
// 28.
double LevelBadge::_text_height() const {
    return std::max(28.0, std::ceil(_progress->line_height()));
}

// The label starts at y 12 and the track stays 2 below it. A 28 high text gives 42, so the floor
// of 44 wins; a 40 high text moves the track down to 54.
double LevelBadge::_track_top() const {
    return std::max(44.0, 12 + _text_height() + 2);
}

QSizeF LevelBadge::_get_minimum_size() const {
    // Small windows and large text raise the text size: the badge grows to keep the progress
    // whole, and the track moves down under it.
    const QSizeF m = Button::_get_minimum_size();
    // 74 is the width that _place_progress() takes off for the label, so the two must change
    // together; the 2 is slack against an early ellipsis.
    const double text_w = 74 + std::ceil(_progress->single_line_width()) + 2;
    // Below the track's top come its 12 of height and 16 of margin: with the usual top of 44 that
    // makes 72, the same as the custom minimum height.
    return {std::max(m.width(), text_w), std::max(m.height(), _track_top() + 12 + 16)};
}

void LevelBadge::_place_progress() {
    _progress->set_position(QPointF(70, 12));
    _progress->set_size(QSizeF(std::max(0.0, size().width() - 74), _text_height()));
    queue_redraw();
}

// Call this before set_progress_text(), which puts the stored level into the tooltip. The badge
// bumps on a change between two real levels; the first level set after construction, when the old
// one is still 0, passes quietly.
void LevelBadge::set_level(int level) {
    const int before = _level;
    _level = level;
    _number->set_text(QString::number(level));
    if (before > 0 && before != level && is_visible_in_tree()) bump();
}

// Takes over what the caller has written to xp_text. New text can change the minimum size, so that
// is announced and the label placed again; the tooltip is rebuilt every time, since the level or
// the language may change while the text stays equal.
void LevelBadge::set_progress_text() {
    if (_progress->text() != xp_text) {
        _progress->set_text(xp_text);
        update_minimum_size();
        _place_progress();
    }
    tooltip_text =
        UiText::t("ui.level") + " " + QString::number(_level) + QStringLiteral(" · ") + xp_text;
}

void LevelBadge::bump() {
    // The pivot lies near the middle of the 66 wide star, so the badge swells around the star and
    // not around its corner.
    set_pivot_offset(QPointF(32, 32));
    // Two live tweens would both write the scale, so the earlier pulse ends before a new one
    // starts.
    if (_pulse) _pulse->kill();
    Tween* tw = create_tween();
    tw->tween_property(this, "scale", QPointF(1.1, 1.1), 0.08);
    tw->tween_property(this, "scale", QPointF(1, 1), 0.25)
        .set_trans(Trans::Back)
        .set_ease(Ease::Out);
    _pulse = tw;
}

void LevelBadge::_draw() {
    // The track runs from x 66 to 8 short of the right edge. At the minimum width of 182 it is 108
    // wide.
    const double w = std::max(0.0, size().width() - 74);
    const QRectF track(66, _track_top(), w, 12);
    StyleBoxFlat back;
    back.bg_color = Color(0.05f, 0.08f, 0.1f, 0.45f);
    back.border_color = Color(1, 1, 1, 0.22f);
    back.set_border_width_all(1);
    back.set_corner_radius_all(6);
    draw_style_box(back, track);
    // The gold sits 3 inside the track on each side. With a 108 wide track and a ratio of 0.5 the
    // fill is 51 wide.
    const double fill = (w - 6) * std::clamp(xp_ratio, 0.0, 1.0);
    // A sliver of 2 or less is too narrow for the rounded corners, and this also stops a negative
    // width on a very narrow badge.
    if (fill <= 2) return;
    StyleBoxFlat gold;
    gold.bg_color = Pal::GOLD;
    gold.border_color = Pal::GOLD_DARK;
    gold.border_width[SIDE_BOTTOM] = 3;
    gold.set_corner_radius_all(3);
    draw_style_box(gold, QRectF(track.left() + 3, track.top() + 3, fill, track.height() - 6));
}

// ---------------------------------------------------------------------------------------
// Network dot

NetDot::NetDot() {
    set_name("NetDot");
    flat = true;
    focus_mode = FocusMode::None;
    set_custom_minimum_size(QSizeF(72, 72));
    UiKit::press_fx(this);
}

void NetDot::set_online(bool on) {
    // refresh() calls this every time, so an unchanged state must not cost a redraw.
    if (_online == on) return;
    _online = on;
    queue_redraw();
}

void NetDot::_draw() {
    const QPointF c(size().width() / 2, size().height() / 2);
    draw_circle(c + QPointF(0, 2), 18, Color(0, 0, 0, 0.22f), true, 1, true);
    draw_circle(c, 17, Color(0.1f, 0.12f, 0.15f, 0.85f), true, 1, true);
    if (_online) {
        draw_circle(c, 11, Pal::SUCCESS, true, 1, true);
        return;
    }
    draw_circle(c, 11, Color::rgb(0xB8ADA0), true, 1, true);
    draw_line(c + QPointF(-7, 7), c + QPointF(7, -7), Color::white(), 3, true);
}

// ---------------------------------------------------------------------------------------
// Top bar

TopBar::TopBar() : Control("TopBar") {
    set_anchors_preset(LayoutPreset::FullRect);
    // The bar covers its whole parent, so it must let the mouse through wherever no button or
    // banner lies.
    mouse_filter = MouseFilter::Ignore;

    _left = new HBoxContainer("Left");
    _left->add_theme_constant_override("separation", 14);
    _left->mouse_filter = MouseFilter::Ignore;
    add_child(_left);
    level_badge = new LevelBadge();
    connect(level_badge, &Button::pressed, this, [this] { toggle_toast("xp", level_badge); });
    _left->add_child(level_badge);
    coins_pill = UiKit::pill("coin", "0", true);
    coins_pill->set_name("Coins");
    coins_pill->min_bar_w = 110;
    coins_pill->set_value_text("0");
    connect(coins_pill, &Button::pressed, this, &TopBar::coins_pressed);
    _left->add_child(coins_pill);
    energy_pill = UiKit::pill("energy", "0/0", true);
    energy_pill->set_name("Energy");
    energy_pill->min_bar_w = 128;
    energy_pill->set_value_text("0/0");
    connect(energy_pill, &Button::pressed, this, &TopBar::energy_pressed);
    _left->add_child(energy_pill);
    energy_ad_btn = UiKit::round_button({}, {}, 48, "gold");
    energy_ad_btn->set_name("EnergyAd");
    energy_ad_btn->set_glyph("play");
    energy_ad_btn->set_visible(false);
    connect(energy_ad_btn, &Button::pressed, this, &TopBar::energy_ad_pressed);
    _left->add_child(energy_ad_btn);
    // Runs after all the children are added. They keep their own height at the top of the row when
    // a larger text size makes the badge taller. The cast is not tested, so whatever goes into
    // this row has to be a Control.
    for (Node* n : _left->children())
        qobject_cast<Control*>(n)->size_flags_vertical = SIZE_SHRINK_BEGIN;

    _right = new VBoxContainer("Right");
    _right->add_theme_constant_override("separation", 6);
    _right->mouse_filter = MouseFilter::Ignore;
    add_child(_right);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 8);
    row->mouse_filter = MouseFilter::Ignore;
    row->set_custom_minimum_size(QSizeF(0, 72));
    row->size_flags_horizontal = SIZE_SHRINK_END;
    _right->add_child(row);
    day_clock = new DayClock();
    day_clock->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(day_clock);
    net_btn = new NetDot();
    connect(net_btn, &Button::pressed, this, &TopBar::net_pressed);
    row->add_child(net_btn);
    gear_btn = UiKit::round_button("settings", {}, 64, "neutral");
    gear_btn->set_name("Gear");
    gear_btn->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(gear_btn, &Button::pressed, this, &TopBar::settings_pressed);
    row->add_child(gear_btn);
    tide_pill = _small_pill("tide", "tide");
    // No icon of its own: the torch the night asks for, which is an item's picture.
    night_pill = _small_pill(QString(), "night");
    if (auto* pic = qobject_cast<TextureRect*>(night_pill->icon_node()))
        pic->set_texture(UiKit::any_texture("torch"));
    storage_pill = _small_pill("inventory", "storage");
    storm_pill = _small_pill("storm", "storm");
    flood_pill = _small_pill("wave", "flood");

    HBoxContainer* storm_row = nullptr;
    _storm_banner = _banner("storm", _storm_text, _storm_count, storm_row);
    _storm_banner->set_name("StormBanner");
    _storm_chips = new HBoxContainer("Chips");
    _storm_chips->add_theme_constant_override("separation", 4);
    _storm_chips->mouse_filter = MouseFilter::Ignore;
    _storm_chips->size_flags_vertical = SIZE_SHRINK_CENTER;
    storm_row->add_child(_storm_chips);
    _prepare = UiKit::chunky_button(UiText::t("storm.prepare"), "gold");
    _prepare->set_name("Prepare");
    _prepare->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_prepare, &Button::pressed, this, &TopBar::storm_prepare_pressed);
    storm_row->add_child(_prepare);

    HBoxContainer* flood_row = nullptr;
    _flood_banner = _banner("wave", _flood_text, _flood_count, flood_row);
    _flood_banner->set_name("FloodBanner");
    _toggle = UiKit::chunky_button(UiText::t("flood.show"), "sky");
    _toggle->set_name("DangerToggle");
    _toggle->toggle_mode = true;
    _toggle->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_toggle, &Button::toggled, this, [this](bool on) { set_danger(on); });
    flood_row->add_child(_toggle);
    _protect = UiKit::chunky_button(UiText::t("flood.protect"), "gold", "build");
    _protect->set_name("Protect");
    _protect->size_flags_vertical = SIZE_SHRINK_CENTER;
    connect(_protect, &Button::pressed, this, &TopBar::flood_protect_pressed);
    flood_row->add_child(_protect);

    _toast = new PanelContainer("InfoToast");
    _toast->set_theme_type_variation("ToastPanel");
    _toast->mouse_filter = MouseFilter::Ignore;
    _toast->set_visible(false);
    _toast_label = UiKit::label({}, "ToastLabel");
    _toast_label->mouse_filter = MouseFilter::Ignore;
    _toast->add_child(_toast_label);
    add_child(_toast);

    // The right column, the centred banners and the toast limits depend on the bar's width.
    connect(this, &Control::resized, this, &TopBar::layout_now);
}

// Makes a hidden pill in the right column. The kind given here is what toast_text() compares
// against, so a new pill needs a branch there too, or its toast stays empty.
ResourcePill* TopBar::_small_pill(const QString& icon, const QString& kind) {
    auto* p = new ResourcePill();
    p->set_name(kind + "_pill");
    p->icon_px = 46;
    p->min_bar_w = 60;
    p->setup(icon, {}, false);
    p->_label->set_theme_type_variation("PillSmallLabel");
    p->size_flags_horizontal = SIZE_SHRINK_END;
    p->set_visible(false);
    // The kind is captured by value because the reference ends with this call, while the press
    // comes much later.
    connect(p, &Button::pressed, this, [this, kind, p] { toggle_toast(kind, p); });
    _right->add_child(p);
    return p;
}

// Builds a hidden banner with an icon and two stacked labels. The labels and the row go back
// through the reference parameters: the labels into members that refresh() fills, the row to the
// constructor, which appends the banner's own buttons.
PanelContainer* TopBar::_banner(const QString& icon, Label*& text, Label*& countdown,
                                HBoxContainer*& row) {
    auto* banner = new PanelContainer();
    banner->set_theme_type_variation("BannerPanel");
    // Unlike the bar itself, a banner takes the mouse, so a press between its buttons does not
    // reach what lies beneath.
    banner->mouse_filter = MouseFilter::Stop;
    banner->set_visible(false);
    row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 12);
    row->mouse_filter = MouseFilter::Ignore;
    banner->add_child(row);
    TextureRect* pic = UiKit::icon(icon, 52);
    pic->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(pic);
    auto* col = new VBoxContainer("Column");
    col->add_theme_constant_override("separation", 0);
    col->mouse_filter = MouseFilter::Ignore;
    col->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(col);
    text = UiKit::label({}, "BannerLabel");
    text->set_name("Text");
    col->add_child(text);
    countdown = UiKit::label({}, "PillSmallLabel");
    countdown->set_name("Countdown");
    col->add_child(countdown);
    add_child(banner);
    return banner;
}

void TopBar::_enter_tree() {
    Control::_enter_tree();
    // The bar can enter the tree more than once; a second round of connects would run refresh()
    // twice per signal. The flag is set whether or not the services were found, so they have to
    // exist by the first entry.
    if (!_connected) {
        _connected = true;
        if (Game* g = kit::game()) {
            connect(g, &Game::state_changed, this, &TopBar::refresh);
            connect(g, &Game::mode_changed, this, &TopBar::_update_net);
        }
        if (Platform* p = platform()) {
            connect(p, &Platform::ad_status_changed, this, &TopBar::refresh);
            connect(p, &Platform::ad_state_changed, this, &TopBar::refresh);
        }
    }
    // Called apart from refresh(), which returns early while there is no island and would leave
    // the dot unset.
    _update_net();
    refresh();
    // Minimum sizes settle with the first layout pass, so the bar is placed once more after it.
    // The guarded pointer covers a bar deleted before the callback runs.
    call_after_layout([self = QPointer<TopBar>(this)] {
        if (self) self->layout_now();
    });
}

void TopBar::_update_net() {
    Game* g = kit::game();
    // Online and answered: a server that stopped answering shows as gone within seconds.
    const bool on = g && g->connected();
    net_btn->set_online(on);
    net_btn->tooltip_text = UiText::t(on ? "net.online" : "net.offline");
}

// Writes the whole state again from the island, so it can be called at any time and as often as
// needed. Without a game, an island or definitions it leaves everything as it was.
void TopBar::refresh() {
    Game* g = kit::game();
    if (!g || !g->island || !g->defs) return;
    const IslandState& s = *g->island;
    const Defs& defs = *g->defs;
    const int64_t now = g->now();

    gear_btn->tooltip_text = UiText::t("ui.settings");
    coins_pill->tooltip_text = UiText::t("ui.coins");
    _prepare->set_text(UiText::t("storm.prepare"));

    // Clamped before the cast, so that an amount beyond the int range shows the largest int
    // instead of wrapping to a wrong or negative number.
    coins_pill->set_value(int(std::clamp<int64_t>(s.coins, 0, INT32_MAX)));
    const int64_t emax = Sim::energy_max(defs);
    // The maximum is captured by value, since the pill may call the formatter after this function
    // has returned.
    energy_pill->set_value(int(std::clamp<int64_t>(s.energy, 0, INT32_MAX)),
                           [emax](int v) { return QString("%1/%2").arg(v).arg(emax); });

    level_badge->set_level(int(s.level));
    // This branch also guards the lookups below: level 0 would read index -1, and the top level
    // has no next threshold.
    if (s.level >= defs.max_level() || s.level < 1) {
        level_badge->xp_ratio = 1;
        level_badge->xp_text = UiText::t("hud.level_max");
    } else {
        // Levels count from 1 and the table from 0, so level 3 runs from levels[2] to levels[3].
        // With thresholds 100 and 250 and 160 experience, the text reads 60/150 and the ratio is
        // 0.4. The divisor is at least 1, so equal thresholds do not divide by zero.
        const int64_t lo = defs.levels[size_t(s.level - 1)].xp_required;
        const int64_t hi = defs.levels[size_t(s.level)].xp_required;
        level_badge->xp_ratio =
            std::clamp(double(s.xp - lo) / double(std::max<int64_t>(hi - lo, 1)), 0.0, 1.0);
        // Experience below the level's own threshold (a state written by hand) reads as 0.
        level_badge->xp_text = QString("%1/%2 %3")
                                   .arg(std::max<int64_t>(0, s.xp - lo))
                                   .arg(hi - lo)
                                   .arg(UiText::t("ui.xp"));
    }
    level_badge->set_progress_text();
    level_badge->queue_redraw();

    energy_pill->tooltip_text =
        UiText::t("ui.energy") + QStringLiteral(" · ") + toast_text("energy");

    // The row's minimum size changes when this button comes or goes, so it is refreshed on a
    // change; layout_now() at the end then resizes the row.
    const bool ad = energy_ad_available(s, defs);
    if (ad != energy_ad_btn->is_visible()) {
        energy_ad_btn->set_visible(ad);
        _left->update_minimum_size();
    }
    energy_ad_btn->tooltip_text = UiText::t("ads.energy_title");

    _update_net();

    const TideWindow tide = Tide::window(s, defs, now);
    tide_pill->set_visible(tide.active);
    if (tide.active) {
        tide_pill->set_value_text(UiText::fmt_clock(tide.end - now));
        tide_pill->set_modulate(TIDE_TINT);
    }

    // Night alone does not show the pill: the torch rule has to be active on this island as well.
    const bool night = Daylight::is_night(s, defs, now) && Daylight::torch_rule_active(s, defs);
    night_pill->set_visible(night);
    if (night) {
        night_pill->set_value_text(UiText::fmt_clock(Daylight::seconds_until_day(s, defs, now)));
        night_pill->set_modulate(Daylight::has_torch(s, defs) ? NIGHT_TORCH_TINT : NIGHT_DARK_TINT);
    }

    const double ratio = defs.balance.storage.warn_ratio;
    _storage_kind.clear();
    // Picks the fuller of the two stores among those at or over the warning ratio. With a ratio of
    // 0.8, a pantry at 45/50 (0.9) beats a barn at 85/100 (0.85). On a tie the pantry stays,
    // because the test is strict and it comes first.
    double best = -1;
    int64_t best_used = 0, best_cap = 0;
    for (const char* kind : {"pantry", "barn"}) {
        const int64_t used = Sim::storage_used(s, defs, kind);
        const int64_t cap = Sim::storage_cap(s, defs, kind, now);
        // A capacity of 0 counts as 1 here, which avoids a division by zero and makes any stored
        // item read as full or over.
        const double fill = double(used) / double(std::max<int64_t>(cap, 1));
        if (fill >= ratio && fill > best) {
            best = fill;
            _storage_kind = kind;
            best_used = used;
            best_cap = cap;
        }
    }
    storage_pill->set_visible(!_storage_kind.isEmpty());
    if (!_storage_kind.isEmpty()) {
        storage_pill->set_icon_name(_storage_kind == "pantry" ? "inventory" : "stash");
        storage_pill->set_value_text(QString("%1/%2").arg(best_used).arg(best_cap));
        storage_pill->set_modulate(best_used >= best_cap ? STORE_FULL_TINT : STORE_TINT);
    }

    const bool warn = Storm::warning_active(s, now);
    const bool prepared = s.storm.prepared;
    storm_pill->set_visible(warn);
    const QString storm_clock = UiText::fmt_clock(Storm::seconds_until(s, now));
    if (warn) {
        storm_pill->set_value_text(storm_clock);
        storm_pill->set_modulate(prepared ? STORM_READY_TINT : STORM_TINT);
    }
    // The pill stays through the whole warning and changes its tint once the island is prepared;
    // the banner, which asks for the preparation, goes away at that point.
    const bool storm_banner = warn && !prepared;
    if (storm_banner) {
        _storm_text->set_text(UiText::t("storm.warning"));
        _storm_count->set_text(storm_clock);
        const Amounts& cost = defs.balance.storm.prepare_cost;
        // The signature gathers what the chips depend on: language, mark setting, the cost and the
        // amounts held. The chips are rebuilt when it differs, not on every tick of the countdown.
        // The commas keep amounts apart, so 1 and 23 do not read like 12 and 3.
        QString sig = Locale::current() + (UserPrefs::cb_marks ? "|cb|" : "|");
        for (const auto& [id, n] : cost)
            sig += q(id) + ":" + QString::number(n) + ",";
        for (int64_t have : UiKit::counts_sig(cost))
            sig += QString::number(have) + ",";
        if (sig != _chips_sig) {
            _chips_sig = sig;
            // Loops over a copy, since remove_child() changes the list being walked. Each chip
            // leaves the row at once, so the old ones take no room beside the new, and is freed
            // later.
            for (Node* c : std::vector(_storm_chips->children())) {
                _storm_chips->remove_child(c);
                c->queue_free();
            }
            for (const auto& [id, n] : cost)
                _storm_chips->add_child(UiKit::cost_chip(q(id), n, true, 28));
        }
        _prepare->set_disabled(!Sim::has_all(s, cost));
    }
    _slide(_storm_banner, _storm_shown, storm_banner);

    _toggle->set_text(UiText::t(danger_on ? "flood.hide" : "flood.show"));
    _protect->set_text(UiText::t("flood.protect"));
    flood_pill->set_visible(s.flood.active);
    if (s.flood.active) {
        flood_pill->set_value_text(QString(QChar(0x2002)) +
                                   tr_fmt("flood.pill", {UiText::fmt_clock(s.flood.end_at - now)}));
        flood_pill->set_modulate(FLOOD_TINT);
    }
    const bool flood_warn = Flood::warning_active(s, now);
    if (flood_warn) {
        // A level of 0 or less is announced as 1.
        const int64_t level = s.flood.level > 0 ? s.flood.level : 1;
        _flood_text->set_text(tr_fmt("flood.warning", {QString::number(level)}));
        _flood_count->set_text(UiText::fmt_clock(Flood::seconds_until(s, now)));
    } else if (danger_on) {
        // The danger view belongs to the warning. When the warning ends, the banner with its
        // toggle slides away, so the view is switched off here and its listeners are told.
        set_danger(false);
    }
    _slide(_flood_banner, _flood_shown, flood_warn);

    // Keeps an open toast's countdown moving and its place right for the new text width. The fade
    // is left alone, so refreshes do not prolong the toast.
    if (_toast->is_visible() && !_toast_kind.isEmpty()) {
        _toast_label->set_text(toast_text(_toast_kind));
        _place_toast();
    }
    layout_now();
}

// Reached from the toggle button, from refresh() and from outside. It brings the flag, the button
// and the listeners into line, and does nothing when the state is already right.
void TopBar::set_danger(bool on) {
    if (on == danger_on) return;
    danger_on = on;
    // Set without a signal, because the toggled signal leads back into this function.
    _toggle->set_pressed_no_signal(on);
    _toggle->set_text(UiText::t(on ? "flood.hide" : "flood.show"));
    QString v = UiKit::TONE_VARIATION.value(on ? "danger" : "sky");
    _toggle->set_theme_type_variation(v);
    emit flood_danger_toggled(on);
}

// The lowest edge taken up by the left row and the visible banners. A banner that is sliding
// counts at its present position, so the result changes during the animation.
double TopBar::banners_bottom() const {
    double bottom = _left->get_combined_minimum_size().height();
    for (const PanelContainer* b : {_storm_banner, _flood_banner}) {
        if (b->is_visible()) bottom = std::max(bottom, b->rect().bottom());
    }
    return bottom;
}

// All conditions must hold: the platform can show advertisements and is not playing one, the game
// is online, energy is below its maximum and the energy allowance is not used up.
bool TopBar::energy_ad_available(const IslandState& s, const Defs& defs) {
    Platform* p = platform();
    Game* g = kit::game();
    return p && g && p->can_show_ads() && !p->ad_playing && g->online &&
           s.energy < Sim::energy_max(defs) && p->ads_left("energy") > 0;
}

QString TopBar::storage_warning_text(const IslandState& s, const Defs& defs, const QString& kind,
                                     int64_t now) {
    if (kind.isEmpty()) return {};
    const QString name = UiText::name_of(kind);
    const std::string k = kind.toStdString();
    // With a storage building of this kind the advice is to upgrade it; without one the text
    // suggests building it and quotes the base and start figures from the balance.
    if (Build::has_storage_building(s, k, now)) return tr_fmt("storage.warn_upgrade", {name});
    const StorageTuning& st = defs.balance.storage;
    return tr_fmt("storage.warn_build",
                  {name, name, QString::number(st.base(k)), QString::number(st.start(k))});
}

QString TopBar::toast_text(const QString& kind) const {
    Game* g = kit::game();
    if (!g || !g->island || !g->defs) return {};
    const IslandState& s = *g->island;
    const Defs& defs = *g->defs;
    const int64_t now = g->now();
    if (kind == "energy") {
        const int64_t eta = Sim::energy_eta(s, defs, now);
        if (eta <= 0) return UiText::t("hud.energy_full");
        const int64_t missing = Sim::energy_max(defs) - s.energy;
        // The next unit arrives after eta, and the others take a full interval each. With 3
        // missing, 40 seconds to the next and 120 per unit, full comes after 40 + 2 * 120 = 280
        // seconds.
        const int64_t full =
            eta + std::max<int64_t>(0, missing - 1) * defs.balance.energy.regen_seconds;
        return tr_fmt("hud.energy_next", {UiText::fmt_clock(eta)}) + "\n" +
               tr_fmt("hud.energy_full_in", {UiText::fmt_time(full)});
    }
    if (kind == "xp") {
        return UiText::t("ui.level") + " " + QString::number(level_badge->level()) +
               QStringLiteral("  ·  ") + level_badge->xp_text;
    }
    if (kind == "tide") {
        const TideWindow w = Tide::window(s, defs, now);
        return w.active ? tr_fmt("tide.active", {UiText::fmt_time(w.end - now)})
                        : tr_fmt("tide.next", {UiText::fmt_time(w.next_start - now)});
    }
    if (kind == "storm") {
        return UiText::t(s.storm.prepared ? "storm.prepared" : "storm.warning") + "  " +
               UiText::fmt_clock(Storm::seconds_until(s, now));
    }
    if (kind == "flood") return UiText::t("flood.info_active");
    if (kind == "night") {
        return tr_fmt(Daylight::has_torch(s, defs) ? "night.info_ok" : "night.info_missing",
                      {UiText::fmt_time(Daylight::seconds_until_day(s, defs, now))});
    }
    // Uses the kind chosen by the last refresh(). If no store is near its limit any more, that
    // kind is empty and so is the text.
    if (kind == "storage") return storage_warning_text(s, defs, _storage_kind, now);
    return {};
}

// Opens the toast under a control, or closes it when the same kind is pressed again. Another kind
// takes over the open toast and starts its time anew: 0.15 in, 3.2 held and 0.3 out, 3.65 seconds
// in total.
void TopBar::toggle_toast(const QString& kind, Control* under) {
    // The old tween must end first, or its closing callback would hide the toast that is about to
    // open.
    if (_toast_fade) _toast_fade->kill();
    if (_toast->is_visible() && kind == _toast_kind) {
        _toast->hide();
        _toast_kind.clear();
        return;
    }
    _toast_kind = kind;
    _toast_under = under;
    _toast_label->set_text(toast_text(kind));
    _toast->set_size(QSizeF(0, 0));
    _toast->show();
    _toast->set_alpha(0);
    _place_toast();
    Tween* tw = create_tween();
    tw->tween_property(_toast, "alpha", 1.0, TOAST_IN);
    tw->tween_interval(TOAST_HOLD);
    tw->tween_property(_toast, "alpha", 0.0, TOAST_OUT);
    tw->tween_callback([this] {
        _toast->hide();
        // Clearing the kind along with hiding keeps toast_kind() empty while no toast is open.
        _toast_kind.clear();
    });
    _toast_fade = tw;
}

void TopBar::_place_toast() {
    Control* under = _toast_under.data();
    // The control is held by a guarded pointer and may be gone by now; the toast then stays where
    // it is.
    if (!under) return;
    const QSizeF ts = _toast->get_combined_minimum_size();
    _toast->set_size(ts);
    const QRectF g = under->global_rect();
    // The control sits inside nested containers, so its rectangle is brought from screen space
    // into the bar's own space before the two are compared.
    const QPointF top_left = from_screen(g.topLeft());
    const QPointF bottom_right = from_screen(g.bottomRight());
    const double cx = (top_left.x() + bottom_right.x()) / 2;
    // Centred under the control but kept inside the bar: in a 1000 wide bar, a 300 wide toast
    // under x 950 would start at 800 and is held at 700. The inner maximum keeps the upper limit
    // from falling below 0, which std::clamp does not allow.
    const double x =
        std::clamp(cx - ts.width() / 2, 0.0, std::max(0.0, size().width() - ts.width()));
    _toast->set_position(QPointF(x, bottom_right.y() + 6));
}

// The flood banner makes room for the storm banner. With a left row 72 high the storm rests at 82;
// if it is 90 high, the flood rests at 82 + 90 + 8 = 180, or at 82 when no storm banner is shown.
double TopBar::_rest_y(PanelContainer* banner) const {
    double y = _left->get_combined_minimum_size().height() + 10;
    if (banner == _flood_banner && _storm_shown)
        y += _storm_banner->get_combined_minimum_size().height() + 8;
    return y;
}

// Far enough up for the whole banner plus 40 to lie above the bar's top edge.
double TopBar::_hidden_y(PanelContainer* banner) const {
    return -banner->get_combined_minimum_size().height() - 40;
}

// Starts a slide when the wanted state differs from the shown one; repeated calls from refresh()
// with the same state do not restart it.
void TopBar::_slide(PanelContainer* banner, bool& shown, bool want) {
    if (shown == want) return;
    // Set before layout_now() and _rest_y(), which both read it through the member it refers to.
    // That is also how the flood banner moves when the storm banner comes or goes.
    shown = want;
    if (want) banner->show();
    layout_now();
    const double rest = _rest_y(banner), hidden = _hidden_y(banner);
    QPointer<Tween>& slide = banner == _storm_banner ? _storm_slide : _flood_slide;
    // Ends a slide still under way, so that the hide callback of an earlier one cannot close a
    // banner that is wanted again.
    if (slide) slide->kill();
    // Nobody would see the motion, so the banner goes straight to its final place and visibility.
    if (!is_visible_in_tree()) {
        banner->set_y(want ? rest : hidden);
        banner->set_visible(want);
        return;
    }
    banner->set_y(want ? hidden : rest);
    Tween* tw = create_tween();
    auto& step = tw->tween_property(banner, "y", want ? rest : hidden, SLIDE_SECONDS);
    if (want) {
        step.set_trans(Trans::Back).set_ease(Ease::Out);
    } else {
        step.set_trans(Trans::Cubic).set_ease(Ease::In);
        // A leaving banner stays visible until the slide is over and is hidden by this callback.
        QPointer<PanelContainer> b(banner);
        tw->tween_callback([b] {
            if (b) b->hide();
        });
    }
    slide = tw;
}

// Sizes and places the two columns and both banners from their current minimum sizes; it can be
// repeated freely.
void TopBar::layout_now() {
    const QSizeF lm = _left->get_combined_minimum_size();
    _left->set_position(QPointF(0, 0));
    _left->set_size(lm);
    const QSizeF rm = _right->get_combined_minimum_size();
    _right->set_position(QPointF(size().width() - rm.width(), 0));
    _right->set_size(rm);
    for (PanelContainer* b : {_storm_banner, _flood_banner}) {
        const QSizeF bm = b->get_combined_minimum_size();
        b->set_size(bm);
        b->set_x((size().width() - bm.width()) / 2);
        const bool shown = b == _storm_banner ? _storm_shown : _flood_shown;
        const QPointer<Tween>& slide = b == _storm_banner ? _storm_slide : _flood_slide;
        // While a slide runs, the tween owns y, and writing it here would make the banner jump.
        // Size and x are still updated, so the banner stays centred when its text changes.
        if (!slide || !slide->is_running()) b->set_y(shown ? _rest_y(b) : _hidden_y(b));
    }
}

}  // namespace tavu
