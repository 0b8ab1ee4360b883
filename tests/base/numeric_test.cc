/*
 * Checks the numeric helpers and the random generator against fixed expectations. It covers how
 * the min/max, rounding, saturating and division helpers handle NaN, signed zero and overflow. It
 * also covers nearest-rank percentiles and the tick sample list's p99, compared bit for bit, and
 * the generator's output for three seeds and the count draw built on it. Cases are tables walked
 * under SCOPED_TRACE, so a failure names its case.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/random.h"

namespace velmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// When either argument is NaN, the second one comes back; between equal zeros the first does, so
// its sign survives.
TEST(Numeric, MinMaxPreferTheFirstArgument) {
  EXPECT_TRUE(std::isnan(min_first(1.0, kNaN)));
  EXPECT_EQ(min_first(kNaN, 2.0), 2.0);
  EXPECT_TRUE(std::isnan(max_first(1.0, kNaN)));
  EXPECT_EQ(max_first(kNaN, 2.0), 2.0);
  EXPECT_TRUE(std::signbit(min_first(-0.0, 0.0)));
  EXPECT_FALSE(std::signbit(max_first(0.0, -0.0)));
}

// ceil_div rounds toward plus infinity, so −5/8 gives 0. clamp(10, 5, 7) returns its lower bound
// 10 when that bound lies above the upper bound 5. The _sat conversions send NaN to 0 and saturate
// at the int64 limits. −2^63 and 2^63 − 1024, the largest double below 2^63, convert exactly.
TEST(Numeric, IntegerHelpers) {
  const struct {
    const char* name;
    int64_t got;
    int64_t expected;
  } kCases[] = {
      {"ceil_div 0/8", ceil_div(0, 8), 0},
      {"ceil_div -5/8", ceil_div(-5, 8), 0},
      {"ceil_div 9/8", ceil_div(9, 8), 2},
      {"ceil_div 8/8", ceil_div(8, 8), 1},
      {"clamp lo above hi", clamp(10, 5, 7), 10},
      {"clamp inside", clamp(0, 9, 4), 4},
      {"trunc nan", trunc_sat(kNaN), 0},
      {"trunc 2^63", trunc_sat(9223372036854775808.0), INT64_MAX},
      {"trunc inf", trunc_sat(kInf), INT64_MAX},
      {"trunc -inf", trunc_sat(-kInf), INT64_MIN},
      {"trunc -2^63", trunc_sat(-9223372036854775808.0), INT64_MIN},
      {"trunc -2.7", trunc_sat(-2.7), -2},
      {"floor -2.5", floor_sat(-2.5), -3},
      {"floor -3", floor_sat(-3.0), -3},
      {"floor -0.5", floor_sat(-0.5), -1},
      {"floor 2^53 + 2", floor_sat(9007199254740994.0), 9007199254740994},
      {"floor -2^63", floor_sat(-9223372036854775808.0), INT64_MIN},
      {"floor below -2^63", floor_sat(-1e19), INT64_MIN},
      {"floor -inf", floor_sat(-kInf), INT64_MIN},
      {"floor 2^63", floor_sat(9223372036854775808.0), INT64_MAX},
      {"floor nan", floor_sat(kNaN), 0},
      {"ceil 2.1", ceil_sat(2.1), 3},
      {"ceil -0.5", ceil_sat(-0.5), 0},
      {"ceil largest below 2^63", ceil_sat(9223372036854774784.0), 9223372036854774784},
      {"ceil 2^63", ceil_sat(9223372036854775808.0), INT64_MAX},
      {"ceil -2^63", ceil_sat(-9223372036854775808.0), INT64_MIN},
      {"ceil nan", ceil_sat(kNaN), 0},
      {"add_sat up", add_sat(INT64_MAX - 1, 5), INT64_MAX},
      {"add_sat down", add_sat(INT64_MIN + 1, -5), INT64_MIN},
      {"add_sat plain", add_sat(40, 2), 42},
  };
  // The calls ran when kCases was built, so a helper that traps does so before any trace is set;
  // the trace only labels wrong values.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

// A zero or negative divisor yields 0, while a NaN divisor is not caught and gives NaN.
TEST(Numeric, Div0AndFclamp) {
  EXPECT_EQ(div0(5.0, 0.0), 0.0);
  EXPECT_EQ(div0(5.0, -1.0), 0.0);
  EXPECT_EQ(div0(5.0, 2.0), 2.5);
  EXPECT_TRUE(std::isnan(div0(5.0, kNaN)));
  EXPECT_EQ(fclamp(0.05, 1.0, 0.0), 0.05);
  EXPECT_EQ(fclamp(0.05, 1.0, 7.0), 1.0);
  // min(1.0, NaN) is the NaN, and so is max(0.05, NaN).
  EXPECT_TRUE(std::isnan(fclamp(0.05, 1.0, kNaN)));
}

TEST(Numeric, PercentileNearestRank) {
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  std::vector<double> many;
  // 7919 shares no factor with 1000, so the values are 0..999, each once. Nearest rank 990 of 1000
  // is index 989, which holds value 989.
  for (int i = 0; i < 1000; ++i) many.push_back((i * 7919) % 1000);
  const struct {
    const char* name;
    std::vector<double> samples;
    double expected;
  } kCases[] = {
      {"empty", {}, 0.0},
      {"one", {5.0}, 5.0},
      {"1..100", hundred, 99.0},
      {"1000 on the heap", many, 989.0},
      {"NaN sorts first", {kNaN, 3.0}, 3.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // With {NaN, 3.0}, NaN sorts first, so the p99 (the 2nd of 2) is 3.0. An empty list gives 0.0.
    EXPECT_EQ(percentile(0.99, c.samples), c.expected);
  }
  // Equal values keep arrival order: the later of 0.0 and -0.0 is the 2nd.
  EXPECT_TRUE(std::signbit(percentile(0.99, std::vector<double>{0.0, -0.0})));
  EXPECT_FALSE(std::signbit(percentile(0.99, std::vector<double>{-0.0, 0.0})));
  EXPECT_TRUE(std::isnan(percentile(0.99, std::vector<double>{kNaN})));
}

// A tick's list answers its 99th percentile as percentile() over its
// samples, bit for bit: kept as they come below 100 samples, sorted above,
// across the spill from the stack to the heap.
TEST(Numeric, SampleListP99IsThePercentile) {
  constexpr double kValues[] = {0.0, -0.0, kNaN, 1.0, 1.0, -kInf, kInf, 7.5};
  // The sizes put neighbouring counts on both sides of 16 and of 100. The values include NaN, both
  // zeros and both infinities, and each size runs 20 seeds.
  const size_t kSizes[] = {0, 1, 2, 15, 16, 17, 99, 100, 101, 250};
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      Rng rng = seeded_rng(static_cast<int64_t>(seed));
      SampleList list;
      for (size_t i = 0; i < n; ++i) add_sample(list, kValues[next_u64(rng) % std::size(kValues)]);
      // Compared as bits, so a NaN matches a NaN and 0.0 is told apart from −0.0.
      ASSERT_EQ(std::bit_cast<uint64_t>(p99_of(list)),
                std::bit_cast<uint64_t>(percentile(0.99, samples_of(list))))
          << seed;
    }
  }
  // Below kHighestIsP99Below samples the p99 is the largest sample (index n − 1); at that count it
  // is the second largest.
  for (size_t n = 1; n < kHighestIsP99Below; ++n) ASSERT_EQ(percentile_index(0.99, n), n - 1);
  EXPECT_EQ(percentile_index(0.99, kHighestIsP99Below), kHighestIsP99Below - 2);
}

// next_u64 and uniform_unit are pinned to literal outputs for three seeds, including 0 and −1.
TEST(Random, MatchesTheReferenceVectors) {
  const struct {
    int64_t seed;
    uint64_t next[3];
    double draws[3];
  } kCases[] = {
      {42,
       {0x15780b2e0c2ec716, 0x6104d9866d113a7e, 0xae17533239e499a1},
       {0.16772594211976433, 0.7579605013253372, 1.3600868220562787}},
      {0,
       {0x99ec5f36cb75f2b4, 0xbf6e1f784956452a, 0x1a5f849d4933e6e0},
       {1.2025259988358097, 1.4955481850944796, 0.20603997879007263}},
      {-1,
       {0x8f5520d52a7ead08, 0xc476a018caa1802d, 0x81de31c0d260469e},
       {1.1197854081010423, 1.5348701592495324, 1.0145933333885768}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seed);
    Rng rng = seeded_rng(c.seed);
    for (uint64_t expected : c.next) EXPECT_EQ(next_u64(rng), expected);
    // Reseeded, so the doubles come from the same generator state as the integers above.
    rng = seeded_rng(c.seed);
    // Doubling is exact in binary, so each expected value pins uniform_unit's result bit for bit.
    for (double expected : c.draws) EXPECT_EQ(uniform_unit(rng) * 2.0, expected);
  }
}

TEST(Random, PoissonLikeDrawsOnlyForPositiveMeans) {
  // A zero or negative mean returns 0 without drawing, so the next value is still seed 42's first.
  for (double lambda : {0.0, -3.0}) {
    Rng rng = seeded_rng(42);
    EXPECT_EQ(jittered_count(rng, lambda), 0);
    EXPECT_EQ(next_u64(rng), 0x15780b2e0c2ec716u) << "the generator moved";
  }
  Rng rng = seeded_rng(7);
  // Checked over 1000 draws: a mean of 0.25 gives only 0 or 1, and a mean of 100 stays within
  // 90..110.
  for (int i = 0; i < 1000; ++i) {
    int64_t small = jittered_count(rng, 0.25);
    EXPECT_TRUE(small == 0 || small == 1) << small;
    int64_t hundred = jittered_count(rng, 100.0);
    EXPECT_GE(hundred, 90);
    EXPECT_LE(hundred, 110);
  }
  // Seed 42's first draw is 0.1677...: floor((0.1677 − 1) × 1 + 1 + 0.5) = 0.
  rng = seeded_rng(42);
  EXPECT_EQ(jittered_count(rng, 1.0), 0);
  // An infinite mean meets inf − inf: NaN, which converts to 0.
  EXPECT_EQ(jittered_count(rng, kInf), 0);
}

}  // namespace
}  // namespace velmora
