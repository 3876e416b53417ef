// A newcomer's first order: every new island can fill one of its first orders from the
// starting region within its first few minutes. A plain player plays it: gathers the ready
// nodes that drop what an order still lacks, plants and harvests wheat, cooks fish, and
// delivers as soon as the order is held; each step costs a short walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/defs.hpp"
#include "core/farming.hpp"
#include "core/island_gen.hpp"
#include "core/orders.hpp"
#include "core/production.hpp"
#include "core/sim.hpp"

using namespace tavu;

namespace {

constexpr int64_t T0 = 1'700'000'000;
// The tap, the bubble's button and the moment the avatar stands before it works; the walk
// there comes on top, at three flat cells a second.
constexpr double TAP_SECONDS = 2.5;
constexpr double CELLS_PER_SECOND = 3;

std::shared_ptr<Defs> shipped() {
    static std::shared_ptr<Defs> defs =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return defs;
}

class Newcomer {
  public:
    Newcomer(int64_t seed, const Defs& defs) : _d(defs), _t(T0) {
        _s = IslandGen::generate(seed, defs, T0);
        Sim::tick(_s, defs, T0);
    }

    // Seconds until the order in `slot` is delivered, or none within `limit`.
    std::optional<int64_t> fill(int slot, int64_t limit) {
        const OrderSlot order = _s.orders.at(size_t(slot));
        if (!order.active) return std::nullopt;
        while (_t - T0 <= limit) {
            if (Sim::has_all(_s, order.items)) {
                if (!act({{"t", "order_deliver"}, {"slot", slot}}, _at)) return std::nullopt;
                return _t - T0 <= limit ? std::optional<int64_t>(_t - T0) : std::nullopt;
            }
            if (!step(order.items)) {
                const int64_t next = next_moment();
                if (next == std::numeric_limits<int64_t>::max()) return std::nullopt;
                _t = std::max(_t + 1, next);
            }
        }
        return std::nullopt;
    }

    std::string wanted(int slot) const {
        std::string out;
        for (const auto& [item, n] : _s.orders.at(size_t(slot)).items)
            out += (out.empty() ? "" : " ") + std::to_string(n) + " " + item;
        return out;
    }

  private:
    bool act(const Json& action, Cell at) {
        const double walk = (std::abs(at.x - _at.x) + std::abs(at.y - _at.y)) / CELLS_PER_SECOND;
        const int64_t t = _t + int64_t(std::ceil(TAP_SECONDS + walk));
        const ActionResult r = Sim::apply(_s, _d, action, t);
        if (!r.ok) return false;
        _t = t;
        _at = at;
        return true;
    }
    Cell cell_of(const Building& b) const { return Cell{b.x, b.y}; }
    int64_t lacking(const Amounts& want, const std::string& item) const {
        return std::max<int64_t>(0, want.get(item) - Sim::count(_s, item));
    }
    // What a recipe's or the order's lack asks for, its inputs counted in.
    Amounts needs(const Amounts& want) const {
        Amounts need;
        for (const auto& [item, n] : want)
            if (const int64_t l = lacking(want, item); l > 0) need.set(item, l);
        if (const int64_t cooked = need.get("cooked_fish"); cooked > 0) {
            need.set("fish", need.get("fish") + cooked);
            need.set("wood", need.get("wood") + cooked);
        }
        return need;
    }

    bool step(const Amounts& want) {
        const Amounts need = needs(want);
        for (auto& [uid, b] : _s.buildings) {
            if (b.def == "farm_plot" && b.crop && Farming::crop_ready(b, _t))
                return act({{"t", "harvest"}, {"uid", uid}}, cell_of(b));
            if (b.def == "campfire" && Production::finished_count(b, _t) > 0)
                return act({{"t", "collect"}, {"uid", uid}}, cell_of(b));
        }
        if (need.get("wheat") > 0) {
            for (auto& [uid, b] : _s.buildings) {
                if (b.def != "farm_plot" || b.crop || Sim::count(_s, "wheat") == 0) continue;
                if (act({{"t", "plant"}, {"uid", uid}, {"crop", "wheat"}}, cell_of(b))) return true;
            }
        }
        if (lacking(want, "cooked_fish") > 0 && Sim::count(_s, "fish") > 0 &&
            Sim::count(_s, "wood") > 0) {
            for (auto& [uid, b] : _s.buildings) {
                if (b.def != "campfire") continue;
                if (act({{"t", "enqueue"}, {"uid", uid}, {"recipe", "cf_cooked_fish"}}, cell_of(b)))
                    return true;
            }
        }
        // The nearest ready node that drops something lacking.
        std::vector<std::pair<int, Cell>> useful;
        for (auto& [index, n] : _s.nodes) {
            const Cell c = _s.cell_of(index);
            const NodeRow* row = _d.node(n.k);
            if (!row || !_s.is_unlocked(c.x, c.y) || !Sim::node_ready(&n, _t)) continue;
            if (std::any_of(row->drops.begin(), row->drops.end(),
                            [&](auto& d) { return need.get(d.item) > 0; })) {
                useful.emplace_back(std::abs(c.x - _at.x) + std::abs(c.y - _at.y), c);
            }
        }
        std::stable_sort(useful.begin(), useful.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
        for (const auto& [d, c] : useful)
            if (act({{"t", "gather"}, {"x", c.x}, {"y", c.y}}, c)) return true;
        return false;
    }

    // The next moment something changes: a node grows back, a crop ripens, a dish is done,
    // energy comes back.
    int64_t next_moment() const {
        int64_t next = std::numeric_limits<int64_t>::max();
        for (const auto& [index, n] : _s.nodes)
            if (n.r > _t) next = std::min(next, n.r);
        for (const auto& [uid, b] : _s.buildings) {
            if (b.crop && b.crop->ready_at > _t) next = std::min(next, b.crop->ready_at);
            for (const QueueEntry& e : b.queue)
                if (e.end > _t) next = std::min(next, e.end);
        }
        if (_s.energy < Sim::energy_max(_d)) next = std::min(next, _t + Sim::energy_eta(_s, _d, _t));
        return next;
    }

    const Defs& _d;
    IslandState _s;
    int64_t _t;
    Cell _at{25, 25};
};

}  // namespace

// The game data's pace for a newcomer: faster nodes or fewer kinds wanted at level 1 keep
// every island's easiest first order a matter of minutes, not of a node's long regrowth.
TEST(FirstOrders, EveryNewIslandFillsOneFromItsStartWithinThreeMinutes) {
    const std::shared_ptr<Defs> defs = shipped();
    ASSERT_TRUE(defs);
    constexpr int64_t FEW_MINUTES = 180;
    for (int64_t seed = 1; seed <= 300; ++seed) {
        std::optional<int64_t> best;
        std::string orders;
        for (int slot = 0; slot < Orders::slot_count(*defs); ++slot) {
            Newcomer player(seed, *defs);
            orders += " [" + player.wanted(slot) + "]";
            const std::optional<int64_t> t = player.fill(slot, FEW_MINUTES);
            if (t && (!best || *t < *best)) best = t;
        }
        EXPECT_TRUE(best) << "seed " << seed << ": no order filled within " << FEW_MINUTES
                          << " s of" << orders;
    }
}
