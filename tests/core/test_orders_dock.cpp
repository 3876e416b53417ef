#include <gtest/gtest.h>

#include "core/dock.hpp"
#include "core/orders.hpp"
#include "core/rng.hpp"
#include "fixtures.hpp"

using namespace tavu;
using test::add_building;
using test::defs_with;
using test::grid_island;

namespace {

// Only wood can be ordered.
void wood_only(Json& j) {
    j["crops"] = Json::array();
    j["recipes"] = Json::array();
    for (auto& node : j["nodes"]) {
        for (auto& drop : node["drops"])
            drop["item"] = "wood";
    }
}

}  // namespace

TEST(Orders, PoolOfReachableSellableItemsSortedByCode) {
    Defs defs = test::small_defs();
    IslandState s = grid_island({"gg"});
    // Basic node drops (tree, rock, bush, fishing spot) and crops of the level; no recipe
    // counts without its building; tools, unsellable and excluded items are out.
    EXPECT_EQ(Orders::obtainable_items(s, defs),
              (std::vector<std::string>{"berry", "fiber", "fish", "stone", "wheat", "wood"}));
    add_building(s, "workbench", 0, 0, 99999);  // a site counts
    auto pool = Orders::obtainable_items(s, defs);
    EXPECT_NE(std::find(pool.begin(), pool.end(), "plank"), pool.end());

    Defs nothing = defs_with([](Json& j) {
        for (auto& item : j["items"])
            item["sell_price"] = 0;
    });
    // Nothing qualifies: the fallback items that have rows, in their own order.
    EXPECT_EQ(Orders::obtainable_items(s, nothing),
              (std::vector<std::string>{"berry", "fiber", "fish", "stone", "wood"}));
}

TEST(Orders, DrawingAnOrder) {
    // Equal bounds and a pool of one: no draw at all.
    Defs one = defs_with([](Json& j) {
        wood_only(j);
        j["balance"]["orders"]["min_items"] = 3;
        j["balance"]["orders"]["max_items"] = 3;
    });
    IslandState s = grid_island({"gg"});
    s.rng = 21;
    OrderSlot o = Orders::generate(s, one);
    EXPECT_EQ(s.rng, 21);
    EXPECT_EQ(o.items, (Amounts{{"wood", 3}}));
    EXPECT_EQ(o.coins, 5);  // ceil(3 × 1 × 1.5)
    EXPECT_EQ(o.xp, 3);

    // Total 5: the kinds, one pick per kind, one slot per extra unit (none with one kind).
    Defs five = defs_with([](Json& j) {
        j["balance"]["orders"]["min_items"] = 5;
        j["balance"]["orders"]["max_items"] = 5;
    });
    for (int64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
        s.rng = seed;
        o = Orders::generate(s, five);
        int64_t units = 0;
        std::string prev;
        for (const auto& [id, n] : o.items) {
            EXPECT_LT(prev, id);
            prev = id;
            units += n;
        }
        EXPECT_EQ(units, 5);
        const auto kinds = static_cast<int>(o.items.size());
        int64_t r = seed;
        for (int k = 0; k < 1 + kinds + (kinds > 1 ? 5 - kinds : 0); ++k)
            r = Rng::step(r);
        EXPECT_EQ(s.rng, r) << seed;
    }

    // A total of 0 still asks one unit; nothing to sell still pays a coin.
    Defs zero = defs_with([](Json& j) {
        j["balance"]["orders"]["min_items"] = 0;
        j["balance"]["orders"]["max_items"] = 0;
        for (auto& item : j["items"])
            item["sell_price"] = 0;
    });
    o = Orders::generate(s, zero);
    ASSERT_EQ(o.items.size(), 1u);
    EXPECT_EQ(o.items.begin()->second, 1);
    EXPECT_EQ(o.coins, 1);
    EXPECT_EQ(o.xp, 1);
}

TEST(Orders, TickFillsSlotsInOrderAndKeepsSurplusSlots) {
    Defs defs = test::small_defs();  // 3 slots
    IslandState s = grid_island({"gg"});
    Json events = Orders::tick(s, defs, 1000);
    EXPECT_EQ(events, Json::parse(R"([{"t": "order_new", "slot": 0}, {"t": "order_new", "slot": 1},
                                      {"t": "order_new", "slot": 2}])"));
    s.orders.push_back(OrderSlot{false, {}, 0, 0, 5000});
    EXPECT_TRUE(Orders::tick(s, defs, 4999).empty());
    EXPECT_EQ(s.orders.size(), 4u);
    EXPECT_EQ(Orders::tick(s, defs, 5000), Json::parse(R"([{"t": "order_new", "slot": 3}])"));

    // No item at all to order: the slot keeps waiting and nothing is drawn.
    Defs empty = defs_with([](Json& j) { j["items"] = Json::array(); });
    IslandState e = grid_island({"gg"});
    int64_t rng = e.rng;
    EXPECT_TRUE(Orders::tick(e, empty, 1000).empty());
    EXPECT_EQ(e.orders.size(), 3u);
    EXPECT_FALSE(e.orders[0].active);
    EXPECT_EQ(e.rng, rng);
}

TEST(Orders, DeliverAndDiscard) {
    Defs defs = test::small_defs();  // discard cooldown 300
    IslandState s = grid_island({"gg"});
    OrderSlot o;
    o.active = true;
    o.items = Amounts{{"wood", 2}};
    o.coins = 7;
    o.xp = 12;
    s.orders = {o, OrderSlot{false, {}, 0, 0, 0}};
    EXPECT_EQ(Orders::deliver(s, defs, 0, 1000).err, "missing_items");
    for (int64_t bad : {-1, 1, 2}) {
        EXPECT_EQ(Orders::deliver(s, defs, bad, 1000).err, "invalid") << bad;
        EXPECT_EQ(Orders::discard(s, defs, bad, 1000).err, "invalid") << bad;
    }
    s.inventory = Amounts{{"wood", 2}};
    ActionResult r = Orders::deliver(s, defs, 0, 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "coins", "n": 7}, {"t": "order_done", "slot": 0},
        {"t": "xp", "n": 12}, {"t": "level_up", "level": 2, "rewards": {"coins": 50}}])"));
    EXPECT_FALSE(s.inventory.contains("wood"));
    EXPECT_EQ(s.coins, 57);
    EXPECT_EQ(s.orders[0], (OrderSlot{false, {}, 0, 0, 1060}));
    EXPECT_EQ(Orders::slot_state(s, 0, 1000).seconds_left, 60);
    EXPECT_EQ(Orders::slot_state(s, 9, 1000).state, "waiting");

    s.orders[1] = o;
    r = Orders::discard(s, defs, 1, 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "order_discarded", "slot": 1}])"));
    EXPECT_EQ(s.orders[1].wait_until, 1300);
}

TEST(Dock, AddExpireAndCollect) {
    Defs defs = test::small_defs();  // hold 48 hours
    IslandState s = grid_island({"gg"});
    Dock::add(s, defs, Amounts{{"pearl", 2}, {"wood", 0}, {"fish", -1}, {"plank", 3}}, 1000);
    ASSERT_EQ(s.dock.size(), 2u);
    EXPECT_EQ(s.dock[0], (DockEntry{"pearl", 2, 1000 + 48 * 3600}));
    s.dock.insert(s.dock.begin(), DockEntry{"wood", 4, 2000});
    Json expired = Dock::tick(s, 2000);
    EXPECT_EQ(expired, Json::parse(R"([{"t": "dock_expired", "item": "wood", "n": 4}])"));
    ASSERT_EQ(s.dock.size(), 2u);

    EXPECT_EQ(Dock::collect(s, defs, -1, 2000).err, "invalid");
    EXPECT_EQ(Dock::collect(s, defs, 2, 2000).err, "invalid");
    EXPECT_EQ(Dock::collect(s, defs, 0, 1000 + 48 * 3600).err, "invalid");  // expired
    s.inventory = Amounts{{"wood", 38}};
    EXPECT_EQ(Dock::collect(s, defs, 1, 2000).err, "storage_full");
    ActionResult r = Dock::collect(s, defs, 0, 2000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.events, Json::parse(R"([{"t": "item", "item": "pearl", "n": 2}])"));
    ASSERT_EQ(s.dock.size(), 1u);
    EXPECT_EQ(s.dock[0].item, "plank");  // later lots move up

    // The tick before an action removes what expired, so indices name later lots.
    s.dock = {DockEntry{"wood", 1, 3000}, DockEntry{"fish", 1, 9000}};
    s.inventory.clear();
    ActionResult after =
        Sim::apply(s, defs, Json::parse(R"({"t": "dock_collect", "index": 0})"), 3000);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.events.back()["item"], "fish");
}
