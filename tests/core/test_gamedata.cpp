// The shipped game data: sound by the rules' limits, holding every id the rules and the
// screens name, with the values the prepared preview states rely on.

#include <gtest/gtest.h>

#include "core/defs.hpp"

using tavu::Defs;

namespace {

// Loaded once on first use and shared by the tests here. A failed load is kept as null too, so
// each test asserts on the pointer before it looks inside.
std::shared_ptr<Defs> shipped() {
    static std::shared_ptr<Defs> defs =
        Defs::load_file(std::string(TAVU_SOURCE_DIR) + "/data/gamedata.json");
    return defs;
}

}  // namespace

TEST(GameData, LoadsAndIsSound) {
    ASSERT_NE(shipped(), nullptr);
    // Each problem becomes a failure of its own, so one run lists them all instead of stopping at
    // the first.
    for (const auto& p : shipped()->problems())
        ADD_FAILURE() << p;
}

TEST(GameData, HoldsTheIdsTheGameNames) {
    auto d = shipped();
    ASSERT_NE(d, nullptr);
    for (const char* id : {"cursed_gold",
                           "map_piece",
                           "message_bottle",
                           "pearl",
                           "berry",
                           "fiber",
                           "fish",
                           "stone",
                           "wood",
                           "plank",
                           "rope",
                           "nail",
                           "bread",
                           "cooked_fish",
                           "cloth",
                           "sail_cloth",
                           "gold_coin",
                           "treasure_chest",
                           "expedition_ticket",
                           "key_earth",
                           "key_ghost",
                           "key_sea",
                           "shovel",
                           "torch",
                           "flare",
                           "coconut",
                           "wheat",
                           "carrot"}) {
        // EXPECT rather than ASSERT, with the id in the message, so a single run names every
        // missing id.
        EXPECT_TRUE(d->has_item(id)) << id;
    }
    for (const char* id : {"farm_plot", "campfire", "dock", "sea_wall", "pump", "pantry", "barn",
                           "workbench", "mill", "market_stall", "refinery"}) {
        EXPECT_NE(d->building(id), nullptr) << id;
    }
    for (const char* id : {"wheat", "carrot", "corn", "cotton"}) {
        EXPECT_NE(d->crop(id), nullptr) << id;
    }
    for (const char* id : {"wb_plank", "wb_rope"})
        EXPECT_NE(d->recipe(id), nullptr) << id;
    for (const char* id : {"shovel", "torch", "flare"})
        EXPECT_EQ(d->item(id).cls, "tool") << id;
    // The footprint matters to placement: a campfire covers four cells, a plot is one cell wide.
    EXPECT_EQ(d->building("campfire")->w, 2);
    EXPECT_EQ(d->building("campfire")->h, 2);
    EXPECT_EQ(d->building("farm_plot")->w, 1);
}

TEST(GameData, ValuesThePreparedStatesAssume) {
    auto d = shipped();
    ASSERT_NE(d, nullptr);
    const auto& b = d->balance;
    EXPECT_EQ(b.orders.slot_count, 3);
    // Together with the next line this allows 4, 5 or 6: level 3 must still be free of floods, and
    // by level 6 they must be unlocked.
    EXPECT_GT(b.flood.unlock_level, 3);
    EXPECT_LE(b.flood.unlock_level, 6);
    EXPECT_GE(d->max_level(), 20);
    EXPECT_EQ(b.energy.max, 50);
    EXPECT_GT(b.energy.regen_seconds, 100);
    EXPECT_EQ(b.night.day_seconds, 600);
    EXPECT_EQ(b.night.torch_item, "torch");
    EXPECT_GE(d->item("wheat").sell_price, 2);
    EXPECT_GE(d->building("workbench")->queue_slots, 3);
    for (const char* kind : {"pantry", "barn"}) {
        // Both the starting and the base capacity must keep a stock of 72 below the warning
        // threshold. With a ratio of 0.9, for example, the capacity would have to be above 80.
        for (int64_t cap : {b.storage.start(kind), b.storage.base(kind)}) {
            EXPECT_LT(72.0, b.storage.warn_ratio * static_cast<double>(cap)) << kind;
        }
    }
}

// If lowering a cell returned more of an item than raising or filling one costs, repeating the
// pair would produce goods: a refund of 2 against a cost of 1 gains 1 each round. The refund is
// held against both costs separately, item by item, so it may not contain an item that either of
// them lacks.
TEST(GameData, TerraformingCreatesNothingFromNothing) {
    auto d = shipped();
    ASSERT_NE(d, nullptr);
    const auto& t = d->balance.terraform;
    for (const auto& [id, n] : t.lower_refund) {
        EXPECT_LE(n, t.raise_cost.get(id)) << id;
        EXPECT_LE(n, t.fill_cost.get(id)) << id;
    }
    // Integral multipliers: the rules never have to round a real product.
    const auto& g = d->balance.gather;
    // The cast cuts off the fraction, so 2.0 equals itself again while 2.5 would be compared with
    // 2.0 and fail.
    EXPECT_EQ(g.clear_energy_multiplier,
              static_cast<double>(static_cast<int64_t>(g.clear_energy_multiplier)));
    EXPECT_EQ(g.clear_drop_multiplier,
              static_cast<double>(static_cast<int64_t>(g.clear_drop_multiplier)));
}
