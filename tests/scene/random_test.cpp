#include "scene/random.h"

#include "tests/support/fixed_clock.h"
#include "tests/support/reference_random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

// Puts the carried values back after each test, so the order of tests
// does not matter.
class RandomTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedCarry = randomCarry;
        savedCount = randomCallCount;
        testclock::Use(1700000000u);
    }
    void TearDown() override
    {
        randomCarry = savedCarry;
        randomCallCount = savedCount;
        testclock::Release();
    }
    void StartOfRun()
    {
        randomCarry = 0;
        randomCallCount = 0;
    }

private:
    std::int32_t savedCarry = 0;
    std::int32_t savedCount = 0;
};

TEST_F(RandomTest, RawGeneratorCheckValues)
{
    RawSeed(0);
    EXPECT_EQ(rawState, 1u);
    EXPECT_EQ(RawNext(), 346);
    EXPECT_EQ(RawNext(), 130);
    RawSeed(1);
    EXPECT_EQ(RawNext(), 130);
}

TEST_F(RandomTest, RawOutputIsBits16To30)
{
    RawSeed(0x12345678u);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t before = rawState;
        const int r = RawNext();
        EXPECT_EQ(rawState, before * 22695477u + 1u);
        EXPECT_EQ(r, static_cast<int>((rawState >> 16) & 0x7FFF));
    }
}

TEST_F(RandomTest, ArgumentTakenModulo65536)
{
    struct Case {
        int n;
        int maxResult; // -1: always 0
    };
    const Case cases[] = {
        {0, -1}, {1, -1}, {65536, -1}, {65537, -1}, {65536 + 100, 99}, {-1, 65534}, {INT_MIN, -1}, {35, 34},
    };
    for (const Case& c : cases) {
        int highest = 0;
        for (int i = 0; i < 3000; ++i) {
            testclock::Set(1700000000u + static_cast<std::uint32_t>(i / 7));
            const int v = RandomBelow(c.n);
            ASSERT_GE(v, 0) << "n=" << c.n;
            if (c.maxResult < 0) {
                ASSERT_EQ(v, 0) << "n=" << c.n;
            } else {
                ASSERT_LE(v, c.maxResult) << "n=" << c.n;
            }
            highest = v > highest ? v : highest;
        }
        if (c.maxResult > 0) {
            // The range is really used, not just bounded.
            EXPECT_GT(highest, c.maxResult / 2) << "n=" << c.n;
        }
    }
}

TEST_F(RandomTest, ResultIsFloorOfRTimesMOver32768)
{
    // The test's own random source, written from the rules, says what each
    // draw gives; the game's must agree, draw for draw and in its carried
    // values.
    reference::Random model;
    model.carry = randomCarry;
    model.count = randomCallCount;
    for (int i = 0; i < 400; ++i) {
        const std::uint32_t seconds = 1700000000u + static_cast<std::uint32_t>(i / 3) * 7919u;
        testclock::Set(seconds);
        model.seconds = seconds;
        const int n = (i * 7919) % 70000 - 1000; // negative and above 65535 too
        ASSERT_EQ(RandomBelow(n), model.Below(n)) << "draw " << i << " n=" << n;
        ASSERT_EQ(randomCarry, model.carry) << "draw " << i;
        ASSERT_EQ(randomCallCount, model.count) << "draw " << i;
    }
}

TEST_F(RandomTest, FirstDrawOfARunIsOneOfTwoValues)
{
    // The raw value after RawSeed(1) has been stepped past the discarded
    // draw and the new carry.
    std::uint32_t s = 1;
    for (int i = 0; i < 3; ++i) {
        s = s * 22695477u + 1u;
    }
    const int afterSeedOne = static_cast<int>((s >> 16) & 0x7FFF);

    std::set<int> seen;
    for (std::uint32_t t = 0; t < 400; ++t) {
        StartOfRun();
        testclock::Set(1600000000u + t * 977u);
        const int r = RandomBelow(32768); // m = 2^15 returns r itself
        seen.insert(r);
        if (r == 130) {
            EXPECT_EQ(randomCarry, 346);
        }
        StartOfRun();
        EXPECT_EQ(RandomBelow(2), 0);
    }
    EXPECT_EQ(seen, (std::set<int>{130, afterSeedOne}));
    EXPECT_LT(afterSeedOne, 16384);
}

TEST_F(RandomTest, EveryCallAdvancesTheCarriedValues)
{
    for (int n : {0, 1, 65536, 7}) {
        reference::Random model;
        model.carry = randomCarry;
        model.count = randomCallCount;
        model.seconds = 1700000000u;
        const int expected = model.Below(n);
        EXPECT_EQ(RandomBelow(n), expected) << "n=" << n;
        // A call whose result cannot vary still replaces the carry and
        // counts, so later results change.
        EXPECT_EQ(randomCallCount, model.count) << "n=" << n;
        EXPECT_EQ(randomCarry, model.carry) << "n=" << n;
        EXPECT_EQ(RandomBelow(30000), model.Below(30000)) << "after n=" << n;
    }
}

// The coin of the reseeding is 1 from b = 16384 on. The carried values are
// set so that the second seed makes b the value asked for; with a carry of
// 0 the third seed is the coin itself, so it shows in the new carry: 346
// after seed 0, the first step after seed 1 otherwise.
TEST_F(RandomTest, CoinTurnsAtSixteenThousandThreeHundredEightyFour)
{
    reference::Random seedOne;
    seedOne.Seed(1);
    const int carryAfterOne = seedOne.Next();
    const int resultAfterOne = seedOne.Next();
    const struct {
        int b;
        int coin;
    } cases[] = {{16382, 0}, {16383, 0}, {16384, 1}, {16385, 1}, {32767, 1}, {0, 0}};
    for (const auto& c : cases) {
        const std::uint32_t seconds = 1700000000u;
        testclock::Set(seconds);
        // The state whose top bits are b, two steps after the second seed.
        const std::uint32_t afterB = (static_cast<std::uint32_t>(c.b) << 16) | 0x5A5Au;
        const std::uint32_t secondSeed = reference::StepBack(reference::StepBack(afterB));
        reference::Random first;
        first.Seed(seconds); // carry 0
        const std::uint32_t a = static_cast<std::uint32_t>(first.Next());
        randomCarry = 0;
        randomCallCount = static_cast<std::int32_t>(a - secondSeed);

        reference::Random model;
        model.carry = randomCarry;
        model.count = randomCallCount;
        model.seconds = seconds;
        const int expected = model.Below(32768);
        ASSERT_EQ(model.lastCoin, c.coin) << "b=" << c.b; // the construction is right

        const int r = RandomBelow(32768); // m = 2^15: r itself
        EXPECT_EQ(randomCarry, c.coin == 1 ? carryAfterOne : 346) << "b=" << c.b;
        EXPECT_EQ(r, c.coin == 1 ? resultAfterOne : 130) << "b=" << c.b;
        EXPECT_EQ(r, expected) << "b=" << c.b;
    }
}

TEST_F(RandomTest, DrawsWithinOneSecondDiffer)
{
    std::set<int> values;
    for (int i = 0; i < 50; ++i) {
        values.insert(RandomBelow(30000));
    }
    EXPECT_GT(values.size(), 40u);
}

TEST_F(RandomTest, CallCountWrapsFromMaxToMin)
{
    randomCallCount = INT32_MAX - 2;
    randomCarry = 32767;
    for (int i = 0; i < 6; ++i) {
        const int v = RandomBelow(100);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 100);
    }
    EXPECT_EQ(randomCallCount, INT32_MIN + 3);
}

TEST_F(RandomTest, SeedProductUsesLow32Bits)
{
    // carry * count overflows 32 bits here; the seed is its low 32 bits.
    randomCarry = 30000;
    randomCallCount = 200000;
    const std::uint32_t t = 1700000000u;
    std::uint32_t state = 0;
    auto seed = [&](std::uint32_t s) { state = s * 22695477u + 1u; };
    auto next = [&] { state = state * 22695477u + 1u; return static_cast<int>((state >> 16) & 0x7FFF); };
    seed(t + 30000u);
    const std::uint32_t a = static_cast<std::uint32_t>(next());
    seed(a - 200000u);
    const int b = next();
    seed(static_cast<std::uint32_t>(30000ull * 200000ull) + (b >= 16384 ? 1u : 0u));
    const int carry = next();
    const int r = next();

    EXPECT_EQ(RandomBelow(32768), r);
    EXPECT_EQ(randomCarry, carry);
    EXPECT_EQ(randomCallCount, 200001);
}

} // namespace
