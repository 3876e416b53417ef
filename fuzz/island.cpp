// The island reader on any text: a state it accepts must write back to the same state, tick
// without fault in bounded time, and still be a state the reader accepts afterwards.

#include <cstdint>
#include <string>

#include "core/sim.hpp"
#include "fuzz_support.hpp"

using namespace tavu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Defs& defs = fuzz::shipped_defs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<IslandState> s = IslandState::from_json_text(text, &defs);
    if (!s) return 0;

    std::optional<IslandState> back = IslandState::from_json_text(s->to_json_text(), &defs);
    fuzz::check(back && *back == *s, "an accepted island does not read back as itself");

    const int64_t now = sat_add(std::max(s->last_tick, s->created_at), 86400);
    Sim::tick(*s, defs, now);
    if (fuzz::inside_save_range(*s)) {
        back = IslandState::from_json_text(s->to_json_text(), &defs);
        fuzz::check(back && *back == *s, "a ticked island does not read back as itself");
    }

    const IslandState once = *s;
    const Json again = Sim::tick(*s, defs, now);
    fuzz::check(again.empty() && *s == once, "a second tick at the same time changed the island");
    return 0;
}
