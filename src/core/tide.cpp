/*
 * Derives tide windows from the clock, the island's seed and the tuning, so no schedule is stored.
 * What it does keep is tide_taken, which maps a cell to the id of the window it was last gathered
 * in.
 */
#include "core/tide.hpp"

#include <algorithm>

#include "core/rng.hpp"

namespace tavu {

namespace {

// Floor division: windows before the island's first one have negative ids.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division rounds towards zero, so -1 / 21600 gives 0 and is stepped down to -1 here.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

int64_t Tide::period(const Defs& defs) {
    // Broken data must not divide by zero; sound data holds 1 to 86400 windows.
    const int64_t windows = std::clamp<int64_t>(defs.balance.tide.daily_windows, 1, DAY);
    return DAY / windows;
}

int64_t Tide::length(const Defs& defs) {
    return sat_mul(defs.balance.tide.window_minutes, 60);
}

int64_t Tide::offset(const IslandState& s, const Defs& defs) {
    return Rng::hash3(s.seed, 7, 7) % period(defs);
}

TideWindow Tide::window(const IslandState& s, const Defs& defs, int64_t now) {
    const int64_t p = period(defs);
    const int64_t off = offset(s, defs);
    TideWindow w;
    // With a period of 21600, an offset of 1000 and now at 23000, the id is 1 and the start 22600;
    // a 30 minute window then ends at 24400.
    w.id = floor_div(now - off, p);
    w.start = off + w.id * p;
    w.end = sat_add(w.start, length(defs));
    w.active = now < w.end;
    w.next_start = w.start + p;
    return w;
}

bool Tide::is_active(const IslandState& s, const Defs& defs, int64_t now) {
    return window(s, defs, now).active;
}

bool Tide::pool_open(const IslandState& s, const Defs& defs, int64_t cell, int64_t now) {
    TideWindow w = window(s, defs, now);
    if (!w.active) return false;
    auto it = s.tide_taken.find(cell);
    // An id from an earlier window no longer matches, so pools reopen without a reset.
    return it == s.tide_taken.end() || it->second != w.id;
}

ActionResult Tide::gather(IslandState& s, const Defs& defs, int64_t x, int64_t y, int64_t now) {
    TideWindow w = window(s, defs, now);
    if (!w.active) return Sim::fail(Sim::ERR_NOT_READY);
    const int64_t cell = s.idx(x, y);
    if (!pool_open(s, defs, cell, now)) return Sim::fail(Sim::ERR_NOT_READY);
    ActionResult r = Sim::_harvest_node(s, defs, x, y, "tide_pool", 1.0, 1.0, now);
    // Marked only on success, so a failed harvest leaves the pool open.
    if (r.ok) s.tide_taken[cell] = w.id;
    return r;
}

}  // namespace tavu
