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
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MetricWindow w;
    Rng rng = seeded_rng(11);
    for (int i = 0; i < 3000; ++i) {
      push_window(w, c.draw(rng, i));
      double expected = percentile(0.99, window_samples(w));
      ASSERT_EQ(std::bit_cast<uint64_t>(window_p99(w)), std::bit_cast<uint64_t>(expected)) << i;
    }
  }
}

}  // namespace
}  // namespace velmora
