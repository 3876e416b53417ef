/*
 * Shows the island's time of day as a small sun or moon beside a clock text. update_now does the
 * work, and the other methods decide when it runs: on entering the tree, after a touch, and at
 * intervals from _process. A touch sets _phase_until, and until that moment the text also names
 * the phase and the day. Two clocks are kept apart: mono_clock times that display, and unix_clock
 * places the island in its day.
 */
#include "ui/day_clock.hpp"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/style_box.hpp"
#include "services/game.hpp"
#include "services/locale.hpp"
#include "services/options.hpp"
#include "ui/kit/kit_util.hpp"
#include "ui/kit/ui_text.hpp"
#include "world/day_cycle.hpp"

namespace tavu {

// The timer starts on the first call, so the value is seconds since then and means something only
// as a difference. Changes to the system clock don't affect it.
std::function<double()> DayClock::mono_clock = [] {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return double(t.nsecsElapsed()) / 1e9;
};

std::function<double()> DayClock::unix_clock = [] {
    // Dividing by 1000.0 keeps the fraction: 1500 ms become 1.5 s.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
};

SkyGlyph::SkyGlyph() : Control("SkyGlyph") {
    mouse_filter = MouseFilter::Ignore;
    set_custom_minimum_size(QSizeF(22, 22));
}

void SkyGlyph::_draw() {
    const QPointF c(size().width() / 2, size().height() / 2);
    if (night) {
        draw_circle(c, 7, Color::rgb(0xD8E6FF), true, 1, true);
        // The dark disc bites the moon into a crescent.
        draw_circle(c + QPointF(3.5, -2.5), 6, Color(0.1f, 0.12f, 0.2f, 0.95f), true, 1, true);
        // Drawn last on purpose: the star's centre is about 5.7 from that of the dark disc, whose
        // radius is 6, so the disc would cover it.
        draw_circle(c + QPointF(7, -7), 1.2, Color::rgb(0xFFE7A5), true, 1, true);
        return;
    }
    const Color ray = Color::rgb(0xFFDA7A);
    for (int i = 0; i < 8; ++i) {
        // Eight rays, 45 degrees apart. They run from 8 to 10.5, clear of the 5.5 disc and just
        // inside the half width of 11 that a 22-wide glyph has.
        const double a = i * std::numbers::pi / 4;
        const QPointF d(std::cos(a), std::sin(a));
        draw_line(c + d * 8.0, c + d * 10.5, ray, 1.5, true);
    }
    draw_circle(c, 5.5, Color::rgb(0xFFCD60), true, 1, true);
}

DayClock::DayClock() : PanelContainer("DayClock") {
    // The panel takes the touches itself; the row, glyph and label ignore them, so a tap on the
    // text also counts.
    mouse_filter = MouseFilter::Stop;
    auto box = std::make_shared<StyleBoxFlat>();
    box->bg_color = Color(0.08f, 0.1f, 0.14f, 0.55f);
    box->set_corner_radius_all(14);
    box->content_margin[SIDE_LEFT] = box->content_margin[SIDE_RIGHT] = 10;
    box->content_margin[SIDE_TOP] = box->content_margin[SIDE_BOTTOM] = 5;
    add_theme_stylebox_override("panel", box);
    auto* row = new HBoxContainer("Row");
    row->add_theme_constant_override("separation", 3);
    row->mouse_filter = MouseFilter::Ignore;
    add_child(row);
    _glyph = new SkyGlyph();
    _glyph->size_flags_vertical = SIZE_SHRINK_CENTER;
    row->add_child(_glyph);
    _text = new Label({}, "Time");
    _text->mouse_filter = MouseFilter::Ignore;
    _text->add_theme_font_size_override("font_size", 15);
    _text->add_theme_color_override("font_color", Color::white());
    _text->add_theme_color_override("font_outline_color", Color(0.1f, 0.08f, 0.05f, 0.9f));
    _text->add_theme_constant_override("outline_size", 4);
    _text->set_vertical_alignment(VAlign::Center);
    row->add_child(_text);
    set_process(true);
}

void DayClock::_enter_tree() {
    PanelContainer::_enter_tree();
    // The options are read once, even if the clock leaves the tree and enters again.
    if (!_read_options) {
        _read_options = true;
        // The island view's ambience reads the same option: world and clock freeze together.
        if (const auto phase = DayCycle::preview_phase(options::user_args()))
            preview_phase = *phase;
    }
    // Fills in the text at once instead of waiting for the first interval to pass.
    update_now();
}

void DayClock::_gui_input(InputEvent& ev) {
    // Only the first finger going down counts; other events stay unaccepted. A second tap restarts
    // the full display time.
    if (ev.type != InputEvent::Type::Touch || !ev.pressed || ev.index != 0) return;
    _phase_until = mono_clock() + SHOW_PHASE_SECONDS;
    update_now();
    accept_event();
}

void DayClock::_process(double delta) {
    _acc += delta;
    if (_acc < UPDATE_SECONDS) return;
    // Reset to zero instead of subtracting the interval, so one long frame causes a single update,
    // not several.
    _acc = 0;
    update_now();
}

void DayClock::update_now() {
    Game* g = kit::game();
    // Without an island the last text and glyph stay as they are.
    if (!g || !g->island) return;
    const TimeOfDay t =
        preview_phase >= 0
            ? DayCycle::at_phase(preview_phase, 1)
            : DayCycle::sample(g->island->created_at, unix_clock() + double(g->time_offset));
    QString text = t.clock;
    if (mono_clock() < _phase_until) {
        text = UiText::t(t.key) + QStringLiteral(" · ") +
               Locale::format(UiText::t("cycle.clock"), {QString::number(t.day), t.clock});
    }
    _text->set_text(text);
    tooltip_text = UiText::t("cycle.duration");
    // The glyph follows what the island looks like: the dusk that has already darkened the
    // scene shows the moon, the dawn that has lit it the sun.
    const bool night = t.daylight < 0.5;
    // Repaints only when day turns to night or back; a daylight of exactly 0.5 counts as day.
    if (night != _glyph->night) {
        _glyph->night = night;
        _glyph->queue_redraw();
    }
}

}  // namespace tavu
