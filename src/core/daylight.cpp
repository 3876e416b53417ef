/*
 * Turns the time since the island's creation into a second within a repeating day and derives
 * night, countdowns and the torch need from it. Nothing is stored: each answer is computed from
 * the state, the balance numbers and the caller's time.
 */
#include "core/daylight.hpp"

#include <algorithm>

namespace tavu {

namespace {

// A day length below one second is broken data; such a clock has no night.
bool clock_sound(const Defs& defs) {
    return defs.balance.night.day_seconds >= 1;
}

int64_t hour_second(const Defs& defs, int64_t hour) {
    // Multiplying before dividing keeps the precision: hour 18 of a 1000-second day is 18000 / 24
    // = 750, while 1000 / 24 * 18 would give 738.
    return sat_mul(hour, defs.balance.night.day_seconds) / 24;
}

}  // namespace

int64_t Daylight::day_seconds(const Defs& defs) {
    return defs.balance.night.day_seconds;
}

int64_t Daylight::second_of_day(const IslandState& s, const Defs& defs, int64_t now) {
    if (!clock_sound(defs)) return 0;
    const int64_t day = defs.balance.night.day_seconds;
    const int64_t start = hour_second(defs, defs.balance.night.start_hour);
    const int64_t elapsed = std::max<int64_t>(0, now - s.created_at);
    // With a 1200-second day starting at hour 6 (second 300), 1000 elapsed seconds give 1300 %
    // 1200 = 100. A negative start hour can make the result negative, hence the correction below.
    int64_t second = (elapsed % day + start % day) % day;
    if (second < 0) second += day;
    return second;
}

bool Daylight::is_night(const IslandState& s, const Defs& defs, int64_t now) {
    if (!clock_sound(defs)) return false;
    const int64_t second = second_of_day(s, defs, now);
    const int64_t from = hour_second(defs, defs.balance.night.from_hour);
    const int64_t to = hour_second(defs, defs.balance.night.to_hour);
    // Night spans midnight, so either side is enough.
    return second >= from || second < to;
}

int64_t Daylight::seconds_until_day(const IslandState& s, const Defs& defs, int64_t now) {
    if (!is_night(s, defs, now)) return 0;
    const int64_t second = second_of_day(s, defs, now);
    const int64_t to = hour_second(defs, defs.balance.night.to_hour);
    if (second < to) return to - second;
    // Before midnight the rest of this day is added: 1200 - 1100 + 300 = 400.
    return defs.balance.night.day_seconds - second + to;
}

int64_t Daylight::seconds_until_night(const IslandState& s, const Defs& defs, int64_t now) {
    if (!clock_sound(defs) || is_night(s, defs, now)) return 0;
    const int64_t from = hour_second(defs, defs.balance.night.from_hour);
    return from - second_of_day(s, defs, now);
}

bool Daylight::torch_rule_active(const IslandState& s, const Defs& defs) {
    return s.level >= defs.balance.night.torch_from_level;
}

bool Daylight::has_torch(const IslandState& s, const Defs& defs) {
    return s.inventory.get(defs.balance.night.torch_item, 0) > 0;
}

bool Daylight::needs_torch(const IslandState& s, const Defs& defs, int64_t now) {
    return is_night(s, defs, now) && torch_rule_active(s, defs) && !has_torch(s, defs);
}

}  // namespace tavu
