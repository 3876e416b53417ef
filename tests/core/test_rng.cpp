/*
 * Pins the generator's integer functions to exact results and checks how the island's rolls use
 * them. A roll steps `s.rng`, stores the new state and derives its value from it, so one draw more
 * or less shifts what follows.
 */
#include <gtest/gtest.h>

#include "core/island_state.hpp"
#include "core/rng.hpp"

using tavu::IslandState;
using tavu::Rng;

TEST(Rng, KnownValues) {
    EXPECT_EQ(Rng::step(1), 270369);
    EXPECT_EQ(Rng::step(0), 1359758873);
    // Zero gives the same result as 2654435769, so a zero state does not stay stuck at zero.
    EXPECT_EQ(Rng::step(2654435769), 1359758873);
    EXPECT_EQ(Rng::seed_state(0), 25405621);
    EXPECT_EQ(Rng::seed_state(4294967296), 25405621);
    EXPECT_EQ(Rng::seed_state(1), 307599695);
    EXPECT_EQ(Rng::seed_state(42), 3648046016);
    EXPECT_EQ(Rng::hash3(0, 0, 0), 3122997712);
    EXPECT_EQ(Rng::hash3(42, 7, 7), 641421980);
    EXPECT_EQ(Rng::hash3(1, -1, 0), 1359588185);
    EXPECT_EQ(Rng::hash_oaat(0, 0, 0), 0);
    EXPECT_EQ(Rng::hash_oaat(42, 1, 2), 2798383633);
    EXPECT_LT(Rng::unit(4294967295), 1.0);
    EXPECT_DOUBLE_EQ(Rng::unit(4294967295), 4294967295.0 / 4294967296.0);
    EXPECT_EQ(Rng::unit(4294967296), 0.0);
}

TEST(Rng, IslandRollsAdvanceTheState) {
    IslandState s;
    s.rng = 1;
    const int64_t states[] = {270369, 67634689, 2647435461};
    const double values[] = {0.0000630, 0.0157474, 0.6164041};
    for (int k = 0; k < 3; ++k) {
        double r = s.roll();
        EXPECT_EQ(s.rng, states[k]);
        EXPECT_NEAR(r, values[k], 5e-8);
    }
}

TEST(Rng, RollIntRangesAndNoDrawOnEmptySpan) {
    struct Case {
        int64_t rng, lo, hi, want, rng_after;
    };
    // The result is lo plus the new state times the span, shifted down by 32 bits. From 67634689
    // the state becomes 2647435461, about 0.616 of 2^32: times 10 gives 6, and times 7 gives 4,
    // hence -3 + 4 = 1.
    const Case cases[] = {
        {67634689, 0, 9, 6, Rng::step(67634689)},
        {67634689, -3, 3, 1, Rng::step(67634689)},
        {1, 0, 9, 0, 270369},
        {1, 5, 5, 5, 1},  // equal bounds draw nothing
        {1, 5, 3, 5, 1},  // reversed bounds draw nothing
    };
    for (const Case& c : cases) {
        IslandState s;
        s.rng = c.rng;
        EXPECT_EQ(s.roll_int(c.lo, c.hi), c.want) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.rng, c.rng_after);
    }
}

TEST(Rng, RollIntMatchesTheShiftFormForSmallSpans) {
    IslandState s;
    s.rng = 12345;
    for (int k = 0; k < 1000; ++k) {
        // At n = 1 nothing is drawn, yet the formula still holds, because a state below 2^32
        // shifts down to 0.
        int64_t n = 1 + k % 97;
        int64_t got = s.roll_int(10, 10 + n - 1);
        EXPECT_EQ(got, 10 + ((s.rng * n) >> 32));
    }
}

TEST(Rng, RollIntSurvivesExtremeBounds) {
    IslandState s;
    int64_t v = s.roll_int(INT64_MIN, INT64_MAX);
    EXPECT_GE(v, INT64_MIN);
}
