// Arithmetic conventions every model shares. min and max prefer their first
// argument on ties and NaN (so a NaN in the second place wins, one in the
// first place loses); conversions of doubles to integers saturate (NaN gives
// 0) instead of invoking undefined behaviour; integer arithmetic wraps.
#pragma once

#include <array>
#include <cstdint>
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

// max(lo, min(hi, x)); lo when lo > hi.
int64_t clamp(int64_t lo, int64_t hi, int64_t x);
double fclamp(double lo, double hi, double x);

// a / b, or 0.0 when b <= 0.0 (a NaN divisor divides).
double div0(double a, double b);

// (a + b - 1) / b for a > 0, else 0. Callers pass b >= 1.
int64_t ceil_div(int64_t a, int64_t b);

// Double to integer, saturating at the int64 range; NaN gives 0.
int64_t trunc_sat(double x);
int64_t floor_sat(double x);
int64_t ceil_sat(double x);

// a + b, held at INT64_MAX / INT64_MIN instead of wrapping.
int64_t add_sat(int64_t a, int64_t b);

// An integer whose unsigned order is the sort order of samples: every NaN
// first (as 0), then the numbers ascending, with -0.0 and 0.0 equal.
uint64_t rank_key(double x);

// The index clamp(0, n − 1, ceil(p × n − 1)) of the nearest-rank percentile; n > 0.
size_t percentile_index(double p, size_t n);

// Nearest-rank percentile: the element at index clamp(0, n-1, ceil(p*n - 1))
// of the samples sorted ascending, NaN first, equal values in arrival order.
// 0.0 for no samples.
double percentile(double p, std::span<const double> samples);

// The samples of one tick (batch latencies, kernel durations): a
// handful on the stack, so a tick does not allocate; more spill to the heap.
struct SampleList {
  std::array<double, 16> local{};
  std::vector<double> spill;
  size_t count = 0;
};

void add_sample(SampleList& list, double x);
std::span<const double> samples_of(const SampleList& list);

}  // namespace velmora
