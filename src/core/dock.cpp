/*
 * Keeps deliveries as entries in the island's dock list: `add` stamps them with a shared expiry,
 * `collect` moves one into storage by its position, and `tick` turns the expired ones into events.
 * Both removals shift later entries, so a position holds only until the list changes.
 */
#include "core/dock.hpp"

namespace tavu {

void Dock::add(IslandState& s, const Defs& defs, const Amounts& items, int64_t now) {
    const int64_t expires = now + sat_mul(defs.balance.dock.hold_hours, 3600);
    for (const auto& [id, n] : items) {
        if (n > 0) s.dock.push_back(DockEntry{id, n, expires});
    }
}

Json Dock::tick(IslandState& s, int64_t now) {
    Json events = Json::array();
    std::vector<DockEntry> kept;
    kept.reserve(s.dock.size());
    for (DockEntry& e : s.dock) {
        if (e.expires_at <= now) {
            Json ev = event("dock_expired");
            ev["item"] = e.item;
            ev["n"] = e.count;
            events.push_back(std::move(ev));
        } else {
            kept.push_back(std::move(e));
        }
    }
    s.dock = std::move(kept);
    return events;
}

ActionResult Dock::collect(IslandState& s, const Defs& defs, int64_t index, int64_t now) {
    if (index < 0 || index >= static_cast<int64_t>(s.dock.size())) {
        return Sim::fail(Sim::ERR_INVALID);
    }
    // Copied, because the erase below removes the entry while the event still needs it.
    const DockEntry entry = s.dock[static_cast<size_t>(index)];
    // An entry can expire before `tick` has removed it, so the time is checked here too.
    if (entry.expires_at <= now) return Sim::fail(Sim::ERR_INVALID);
    if (!Sim::can_fit(s, defs, Amounts{{entry.item, entry.count}}, now)) {
        return Sim::fail(Sim::ERR_STORAGE_FULL);
    }
    Sim::give(s, entry.item, entry.count);
    s.dock.erase(s.dock.begin() + index);
    return Sim::ok(Json::array({item_event(entry.item, entry.count)}));
}

}  // namespace tavu
