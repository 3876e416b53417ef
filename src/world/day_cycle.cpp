/*
 * Turns a moment into the look of the visual day and tints the canvas with it. Seconds since
 * creation become a day number and a phase, and the phase becomes hour, key, daylight, tint and
 * clock text. Each frame the ambience node recomputes that record, from the preview phase if one
 * was given, otherwise from the clock plus the game's offset.
 */
#include "world/day_cycle.hpp"

#include "engine/scene_tree.hpp"
#include "services/game.hpp"
#include "services/options.hpp"

#include <QDateTime>

#include <array>
#include <cmath>
#include <cstdio>

namespace tavu {

namespace {

struct Key {
    double hour;
    Color color;
};

constexpr Color NIGHT = Color::rgb(0x596d9b);
// Hours must ascend and span 0 to 24. Both ends share one colour, so midnight shows no jump.
constexpr std::array<Key, 8> KEYS{{{0, NIGHT},
                                   {4.5, NIGHT},
                                   {6, Color::rgb(0xc39d9a)},
                                   {8, Color::white()},
                                   {16.5, Color::white()},
                                   {18, Color::rgb(0xe8ac82)},
                                   {20, NIGHT},
                                   {24, NIGHT}}};

QString part_of(double hour) {
    if (hour >= 5 && hour < 8) return "cycle.dawn";
    if (hour >= 8 && hour < 17) return "cycle.day";
    if (hour >= 17 && hour < 20) return "cycle.dusk";
    return "cycle.night";
}

}  // namespace

double DayCycle::smooth(double a, double b, double x) {
    if (x <= a) return 0;
    if (x >= b) return 1;
    const double t = (x - a) / (b - a);
    return t * t * (3 - 2 * t);
}

TimeOfDay DayCycle::at_phase(double phase, std::int64_t day) {
    double p = std::isfinite(phase) ? std::fmod(phase, 1.0) : 0.0;
    if (p < 0) p += 1.0;
    if (p >= 1.0) p = 0.0;  // -1e-17 + 1 rounds up to 1
    TimeOfDay r;
    r.phase = p;
    r.day = std::max<std::int64_t>(day, 1);
    r.hour = 24 * p;
    r.key = part_of(r.hour);
    // The morning ramp times the inverted evening ramp: at 18.5 the first is 1 and the second 1 -
    // 0.5, giving 0.5.
    r.daylight = smooth(5, 8, r.hour) * (1 - smooth(17, 20, r.hour));
    r.tint = KEYS.back().color;
    for (size_t i = 0; i + 1 < KEYS.size(); ++i) {
        if (r.hour >= KEYS[i].hour && r.hour < KEYS[i + 1].hour) {
            const double k = smooth(KEYS[i].hour, KEYS[i + 1].hour, r.hour);
            r.tint = KEYS[i].color.lerp(KEYS[i + 1].color, float(k));
            break;
        }
    }
    // The small addend keeps an hour rounded just below a whole minute from showing the minute
    // before; the modulo turns a resulting 24:00 into 00:00.
    const auto minutes = std::int64_t(std::floor(60 * r.hour + 0.000001)) % 1440;
    r.clock = QString::asprintf("%02d:%02d", int(minutes / 60), int(minutes % 60));
    return r;
}

TimeOfDay DayCycle::sample(std::int64_t created_at, double now) {
    const double elapsed = std::max(0.0, now - double(created_at));
    // The start hour shifts the count by a third of a day: creation reads 08:00 on day 1, and 400
    // seconds later the sum reaches 1, the midnight that opens day 2.
    const double days = elapsed / DAY_SECONDS + START_HOUR / 24;
    const double whole = std::floor(days);
    return at_phase(days - whole, std::int64_t(whole) + 1);
}

std::optional<double> DayCycle::preview_phase(const QStringList& args) {
    std::optional<double> out;
    for (const QString& a : args) {
        if (!a.startsWith("--day-phase=")) continue;
        bool ok = false;
        const double v = a.mid(12).toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            std::fprintf(stderr, "--day-phase: %s is not a number; showing midnight\n",
                         qPrintable(a.mid(12)));
        }
        out = ok && std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    return out;
}

std::function<double()> IslandAmbience::clock = [] {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
};

IslandAmbience::IslandAmbience(const QString& name) : Node2D(name) {
    set_process(true);
}

void IslandAmbience::_ready() {
    preview = DayCycle::preview_phase(options::user_args());
    multiply = new CanvasModulate("Daylight");
    // The island view's ocean lies under everything it draws.
    multiply->covers_layer = true;
    add_child(multiply);
    update_now();
}

void IslandAmbience::update_now() {
    // Without an island the last daylight, tint and state stay as they were, even under a preview.
    if (!island) return;
    TimeOfDay t;
    if (preview) {
        t = DayCycle::at_phase(*preview);
    } else {
        const Game* game = tree() ? tree()->service_as<Game>("Game") : nullptr;
        const double offset = game ? double(game->time_offset) : 0.0;
        t = DayCycle::sample(island->created_at, clock() + offset);
    }
    daylight = t.daylight;
    if (multiply) multiply->set_color(t.tint);
    state = std::move(t);
}

void IslandAmbience::_process(double) {
    update_now();
}

}  // namespace tavu
