/*
 * Runs a farm plot from sowing to reaping against a `ready_at` time stored when the crop goes in;
 * nothing counts down in between. `plant` and `harvest` finish their checks before they touch
 * seed, plot or storage, so a refused action costs nothing. The other methods derive growing time,
 * readiness and progress without changing the island.
 */
#include "core/farming.hpp"

#include <cmath>

#include "core/build.hpp"
#include "core/daylight.hpp"

namespace tavu {

int64_t Farming::grow_time(const IslandState& s, const Defs& defs, const CropRow& crop) {
    int64_t t = crop.grow_seconds;
    if (s.inventory.get("cursed_gold", 0) > 0) {
        // Rounded up to whole seconds: 25 seconds at a multiplier of 1.5 is 37.5 and becomes 38.
        t = trunc_to_int(
            std::ceil(static_cast<double>(t) * defs.balance.curse.crop_time_multiplier));
    }
    return t;
}

bool Farming::crop_ready(const Building& b, int64_t now) {
    return b.crop && now >= b.crop->ready_at;
}

int64_t Farming::seconds_left(const Building& b, int64_t now) {
    if (!b.crop) return 0;
    return std::max<int64_t>(0, b.crop->ready_at - now);
}

double Farming::progress(const Building& b, const Defs& defs, int64_t now) {
    if (!b.crop) return 0.0;
    const CropRow* crop = defs.crop(b.crop->id);
    if (!crop) return 0.0;
    // Also keeps the division below away from zero.
    if (crop->grow_seconds <= 0) return 1.0;
    double left = static_cast<double>(b.crop->ready_at - now);
    // With 30 of 120 seconds left this is 0.75; the clamp holds it at 1 once `ready_at` has
    // passed.
    return std::clamp(1.0 - left / static_cast<double>(crop->grow_seconds), 0.0, 1.0);
}

ActionResult Farming::plant(IslandState& s, const Defs& defs, int64_t uid,
                            const std::string& crop_id, int64_t now) {
    Building* b = s.building(uid);
    if (!b || b->def != "farm_plot") return Sim::fail(Sim::ERR_INVALID);
    if (!Build::is_complete(*b, now)) return Sim::fail(Sim::ERR_NOT_READY);
    if (b->crop) return Sim::fail(Sim::ERR_OCCUPIED);
    if (b->damaged_at > 0) return Sim::fail(Sim::ERR_DAMAGED);
    if (s.is_flooded(b->x, b->y)) return Sim::fail(Sim::ERR_FLOODED);
    const CropRow* crop = defs.crop(crop_id);
    if (!crop) return Sim::fail(Sim::ERR_INVALID);
    if (!Sim::level_ok(s, crop->unlock_level)) return Sim::fail(Sim::ERR_LEVEL);
    if (Daylight::needs_torch(s, defs, now)) return Sim::fail(Sim::ERR_NEED_TORCH);
    if (Sim::count(s, crop->item) < 1) return Sim::fail(Sim::ERR_MISSING);

    // The seed is one unit of the crop's own item, the same item a harvest yields.
    Sim::take_all(s, Amounts{{crop->item, 1}});
    // The growing time is worked out once and stored, so cursed gold gained or lost later does not
    // stretch or shorten this crop.
    b->crop = Crop{crop_id, now + grow_time(s, defs, *crop)};
    Json e = event("planted");
    e["uid"] = uid;
    e["crop"] = crop_id;
    return Sim::ok(Json::array({std::move(e)}));
}

ActionResult Farming::harvest(IslandState& s, const Defs& defs, int64_t uid, int64_t now) {
    Building* b = s.building(uid);
    if (!b || b->def != "farm_plot") return Sim::fail(Sim::ERR_INVALID);
    if (!crop_ready(*b, now)) return Sim::fail(Sim::ERR_NOT_READY);
    // `crop_ready` is false for an empty plot, which is what makes this dereference valid.
    const CropRow* crop = defs.crop(b->crop->id);
    if (!crop) return Sim::fail(Sim::ERR_INVALID);
    if (Daylight::needs_torch(s, defs, now)) return Sim::fail(Sim::ERR_NEED_TORCH);
    const Amounts produce{{crop->item, crop->yield}};
    if (!Sim::can_fit(s, defs, produce, now)) return Sim::fail(Sim::ERR_STORAGE_FULL);

    // `crop` points at the table row, not into the plot, so it stays usable after the reset.
    b->crop.reset();
    Sim::give(s, crop->item, crop->yield);
    Json events = Json::array();
    events.push_back(item_event(crop->item, crop->yield, b->x, b->y));
    Sim::add_xp(s, defs, crop->xp, events);
    return Sim::ok(std::move(events));
}

}  // namespace tavu
