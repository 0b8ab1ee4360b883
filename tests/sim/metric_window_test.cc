#include "sim/metric_window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/numeric.h"
#include "base/random.h"

namespace velmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSpecial[] = {0.0, -0.0, kNaN, -kNaN, -0.0, 0.0, -1.0, -kInf};

TEST(MetricWindow, KeepsTheLast512) {
  MetricWindow w;
  EXPECT_EQ(window_p99(w), 0.0);
  for (int i = 1; i <= 513; ++i) push_window(w, i);
  std::vector<double> samples = window_samples(w);
  ASSERT_EQ(samples.size(), 512u);
  EXPECT_EQ(samples.front(), 2.0);
  EXPECT_EQ(samples.back(), 513.0);
  // The 507th smallest of 2..513.
  EXPECT_EQ(window_p99(w), 508.0);
}

// The window's answer is bit for bit the sample that sorting a copy picks,
// through the filling and long after, whatever the values.
TEST(MetricWindow, AgreesWithSortingACopy) {
  const struct {
    const char* name;
    double (*draw)(Rng&, int i);  // the i-th sample
  } kCases[] = {
      // Nothing above zero: the percentile falls among signed zeros, whose
      // order is arrival order, and evictions remove one of many equal keys.
      {"signed zeros and NaNs", [](Rng& rng, int) { return kSpecial[next_u64(rng) % 8]; }},
      {"spread values", [](Rng& rng, int) { return (uniform_unit(rng) - 0.25) * 1e6; }},
      {"few distinct values", [](Rng& rng, int) { return static_cast<double>(next_u64(rng) % 5); }},
      {"rising then falling",
       [](Rng& rng, int) {
         uint64_t n = next_u64(rng) % 4096;
         return n < 2048 ? static_cast<double>(n) : -static_cast<double>(n);
       }},
      // Every sample leaving the window is the highest: the top thins out
      // at every push and is rebuilt from the ring.
      {"falling", [](Rng&, int i) { return -static_cast<double>(i); }},
      {"rising", [](Rng&, int i) { return static_cast<double>(i); }},
  };
  // A counting window is asked whether the percentile is above its limit;
  // it starts counting part way, so count_above() counts what it holds.
  constexpr double kLimits[] = {0.0, -0.0, kNaN, 1.0, 2e5, -kInf, kInf};
  constexpr int kCountFrom = 100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MetricWindow w;
    std::vector<MetricWindow> counting(std::size(kLimits));
    Rng rng = seeded_rng(11);
    for (int i = 0; i < 3000; ++i) {
      double x = c.draw(rng, i);
      push_window(w, x);
      for (size_t l = 0; l < counting.size(); ++l) {
        if (i == kCountFrom) count_above(counting[l], kLimits[l]);
        push_window(counting[l], x);
      }
      double expected = percentile(0.99, window_samples(w));
      ASSERT_EQ(std::bit_cast<uint64_t>(window_p99(w)), std::bit_cast<uint64_t>(expected)) << i;
      for (size_t l = 0; l < counting.size(); ++l) {
        SCOPED_TRACE(kLimits[l]);
        ASSERT_EQ(std::bit_cast<uint64_t>(window_p99(counting[l])),
                  std::bit_cast<uint64_t>(expected))
            << i;
        if (i >= kCountFrom) {
          ASSERT_EQ(window_over(counting[l]), expected > kLimits[l]) << i;
        }
      }
    }
  }
}

// At the boundary: 1..512 have the 507 as their percentile, six samples
// from the top, so a limit just below it has exactly six samples above it.
TEST(MetricWindow, CountingDecidesAtTheBoundary) {
  const struct {
    const char* name;
    double limit;
    bool over;
  } kCases[] = {
      {"six above", 506.5, true},
      {"at the percentile", 507.0, false},
      {"seven above", 506.0, true},
      {"five above", 507.5, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MetricWindow w;
    count_above(w, c.limit);
    for (int i = 1; i <= 512; ++i) push_window(w, i);
    EXPECT_EQ(window_p99(w), 507.0);
    EXPECT_EQ(window_over(w), c.over);
  }
}

// A counting window that has seen nothing: its percentile is 0.0, over a
// negative limit and not over zero.
TEST(MetricWindow, EmptyCountingWindow) {
  const struct {
    double limit;
    bool over;
  } kCases[] = {{-1.0, true}, {0.0, false}, {-0.0, false}, {kNaN, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    MetricWindow w;
    count_above(w, c.limit);
    EXPECT_EQ(window_p99(w), 0.0);
    EXPECT_EQ(window_over(w), c.over);
  }
}

}  // namespace
}  // namespace velmora
