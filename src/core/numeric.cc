/*
 * Integer helpers that clamp or saturate instead of overflowing, and a nearest-rank percentile.
 * percentile copies the samples with their arrival positions and partially sorts them with
 * nth_element under a total order: NaNs first, then by value, ties by arrival. Equal-valued inputs
 * therefore always give the same pick. SampleList keeps its samples inline until they overflow its
 * local array, then moves all of them into a vector.
 */
#include "core/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// One sample with its arrival position, so that equal values (0.0 and -0.0,
// NaNs of either sign) keep arrival order and the choice never varies.
struct RankedSample {
  double value;
  size_t arrival;
};

bool ranks_before(const RankedSample& a, const RankedSample& b) {
  bool a_nan = std::isnan(a.value);
  bool b_nan = std::isnan(b.value);
  // NaNs rank before every number; among NaNs, and among values neither less than the other (0.0
  // and -0.0), arrival order decides.
  if (a_nan != b_nan) return a_nan;
  if (!a_nan) {
    if (a.value < b.value) return true;
    if (b.value < a.value) return false;
  }
  return a.arrival < b.arrival;
}

double select_rank(std::span<RankedSample> ranked, size_t index) {
  std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(index),
                   ranked.end(), ranks_before);
  return ranked[index].value;
}

}  // namespace

int64_t clamp(int64_t lo, int64_t hi, int64_t x) { return max_first(lo, min_first(hi, x)); }

double fclamp(double lo, double hi, double x) { return max_first(lo, min_first(hi, x)); }

double div0(double a, double b) { return b <= 0.0 ? 0.0 : a / b; }

int64_t ceil_div(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

int64_t trunc_sat(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exact as a double and already out of int64 range, so it saturates; -2^63 itself still
  // converts.
  if (x >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (x < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

int64_t floor_sat(double x) { return trunc_sat(std::floor(x)); }

int64_t ceil_sat(double x) { return trunc_sat(std::ceil(x)); }

int64_t add_sat(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow needs b to push the sum past a limit, so b's sign tells which limit it reached.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

double percentile(double p, std::span<const double> samples) {
  size_t n = samples.size();
  if (n == 0) return 0.0;
  // k = ceil(p × n − 1.0), evaluated in doubles.
  int64_t k = ceil_sat(p * static_cast<double>(n) - 1.0);
  size_t index = static_cast<size_t>(clamp(0, static_cast<int64_t>(n) - 1, k));

  // Windows hold at most 512 samples and per-tick lists a handful, so the
  // copy normally lives on the stack.
  constexpr size_t kStackSamples = 512;
  std::array<RankedSample, kStackSamples> local;
  std::vector<RankedSample> heap;
  std::span<RankedSample> ranked;
  if (n <= kStackSamples) {
    ranked = std::span<RankedSample>(local.data(), n);
  } else {
    heap.resize(n);
    ranked = heap;
  }
  for (size_t i = 0; i < n; ++i) ranked[i] = RankedSample{samples[i], i};
  return select_rank(ranked, index);
}

void add_sample(SampleList& list, double x) {
  if (list.count < list.local.size()) {
    list.local[list.count] = x;
  } else {
    // On the first overflow the inline samples are copied across, so the spill then holds every
    // sample in order and samples_of can return it alone.
    if (list.count == list.local.size()) list.spill.assign(list.local.begin(), list.local.end());
    list.spill.push_back(x);
  }
  ++list.count;
}

std::span<const double> samples_of(const SampleList& list) {
  if (list.count <= list.local.size())
    return std::span<const double>(list.local.data(), list.count);
  return list.spill;
}

}  // namespace velmora
