// Arithmetic conventions every model shares. min and max prefer their first
// argument on ties and NaN (so a NaN in the second place wins, one in the
// first place loses); conversions of doubles to integers saturate (NaN gives
// 0) instead of invoking undefined behaviour; integer arithmetic wraps.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace velmora {

// min(a, b): a when a <= b, else b.
template <typename T>
constexpr T min_first(T a, T b) {
  return a <= b ? a : b;
}

// max(a, b): a when a >= b, else b.
template <typename T>
constexpr T max_first(T a, T b) {
  return a >= b ? a : b;
}

// The helpers below are inline: the models call them several times per
// traffic item, where a call costs more than the arithmetic.

// max(lo, min(hi, x)); lo when lo > hi.
inline int64_t clamp(int64_t lo, int64_t hi, int64_t x) { return max_first(lo, min_first(hi, x)); }
inline double fclamp(double lo, double hi, double x) { return max_first(lo, min_first(hi, x)); }

// a / b, or 0.0 when b <= 0.0 (a NaN divisor divides).
inline double div0(double a, double b) { return b <= 0.0 ? 0.0 : a / b; }

// (a + b - 1) / b for a > 0, else 0. Callers pass b >= 1.
inline int64_t ceil_div(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Double to integer, saturating at the int64 range; NaN gives 0.
inline int64_t trunc_sat(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(x)) return 0;
  if (x >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (x < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}
// trunc_sat(floor(x)) and trunc_sat(ceil(x)) without a call into the maths
// library: inside the int64 range the truncated value is exact as a double
// (beyond 2^53 every double is an integer already), so one comparison
// tells whether truncation went the wrong way.
inline int64_t floor_sat(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(x) || x >= kTwoTo63 || x < -kTwoTo63) return trunc_sat(x);
  int64_t i = static_cast<int64_t>(x);
  return static_cast<double>(i) > x ? i - 1 : i;
}
inline int64_t ceil_sat(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(x) || x >= kTwoTo63 || x < -kTwoTo63) return trunc_sat(x);
  int64_t i = static_cast<int64_t>(x);
  return static_cast<double>(i) < x ? i + 1 : i;
}

// a + b, held at INT64_MAX / INT64_MIN instead of wrapping.
inline int64_t add_sat(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// An integer whose unsigned order is the sort order of samples: every NaN
// first (as 0), then the numbers ascending, with -0.0 and 0.0 equal.
inline uint64_t rank_key(double x) {
  if (std::isnan(x)) return 0;
  if (x == 0.0) x = 0.0;
  uint64_t bits = std::bit_cast<uint64_t>(x);
  constexpr uint64_t kSign = uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// The index clamp(0, n − 1, ceil(p × n − 1)) of the nearest-rank percentile; n > 0.
size_t percentile_index(double p, size_t n);

// Nearest-rank percentile: the element at index clamp(0, n-1, ceil(p*n - 1))
// of the samples sorted ascending, NaN first, equal values in arrival order.
// 0.0 for no samples.
double percentile(double p, std::span<const double> samples);

// The samples of one tick (batch latencies, kernel durations): a
// handful on the stack, so a tick does not allocate; more spill to the heap.
// The highest sample (the latest of equal ones), which is the 99th
// percentile of fewer than 100 samples, is kept as they come.
struct SampleList {
  std::array<double, 16> local;  // the first samples; only the first `count` are set
  std::vector<double> spill;
  size_t count = 0;
  uint64_t highest_key = 0;  // rank_key(highest)
  double highest = 0.0;
};

inline void add_sample(SampleList& list, double x) {
  uint64_t key = rank_key(x);
  if (list.count == 0 || key >= list.highest_key) {
    list.highest_key = key;
    list.highest = x;
  }
  if (list.count < list.local.size()) {
    list.local[list.count] = x;
  } else {
    if (list.count == list.local.size()) list.spill.assign(list.local.begin(), list.local.end());
    list.spill.push_back(x);
  }
  ++list.count;
}
std::span<const double> samples_of(const SampleList& list);

// Fewer samples than this have their highest as their nearest-rank 99th
// percentile: ceil(0.99 n − 1) = n − 1 while 0.01 n < 1.
inline constexpr size_t kHighestIsP99Below = 100;

// percentile(0.99, samples_of(list)), without a pass over a short list.
inline double p99_of(const SampleList& list) {
  if (list.count == 0) return 0.0;
  if (list.count < kHighestIsP99Below) return list.highest;
  return percentile(0.99, samples_of(list));
}

}  // namespace velmora
