#include "base/numeric.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
size_t percentile_index(double p, size_t n) {
  // k = ceil(p × n − 1.0), evaluated in doubles; i = clamp(0, n − 1, k)
  int64_t k = ceil_sat(p * static_cast<double>(n) - 1.0);
  return static_cast<size_t>(clamp(0, static_cast<int64_t>(n) - 1, k));
}

namespace {

// The sample of rank `index` below the highest, for percentile().
[[gnu::noinline]] double select_rank(std::span<const double> samples, size_t index) {
  size_t n = samples.size();

  // Select the key at rank `index`; among the samples that share it (equal
  // values), a stable sort would put them in arrival order, so the one chosen
  // is the (index − smaller)-th of them in arrival order. Windows hold at
  // most 512 samples and per-tick lists a handful, so the keys normally
  // live on the stack.
  constexpr size_t kStackSamples = 512;
  std::array<uint64_t, kStackSamples> local;
  std::vector<uint64_t> heap;
  std::span<uint64_t> keys;
  if (n <= kStackSamples) {
    keys = std::span<uint64_t>(local.data(), n);
  } else {
    heap.resize(n);
    keys = heap;
  }
  for (size_t i = 0; i < n; ++i) keys[i] = rank_key(samples[i]);
  std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(index), keys.end());
  uint64_t key = keys[index];
  size_t smaller = 0;
  for (size_t i = 0; i < n; ++i) smaller += rank_key(samples[i]) < key;
  size_t occurrence = index - smaller;
  for (size_t i = 0; i < n; ++i) {
    if (rank_key(samples[i]) != key) continue;
    if (occurrence == 0) return samples[i];
    --occurrence;
  }
  return samples[index];  // not reached: the key occurs at least index − smaller + 1 times
}

}  // namespace

double percentile(double p, std::span<const double> samples) {
  size_t n = samples.size();
  if (n == 0) return 0.0;
  size_t index = percentile_index(p, n);
  if (index != n - 1) return select_rank(samples, index);
  // The highest rank (every per-tick list of up to 100 samples): the
  // greatest key, and among equal keys the latest.
  size_t best = 0;
  uint64_t best_key = rank_key(samples[0]);
  for (size_t i = 1; i < n; ++i) {
    uint64_t key = rank_key(samples[i]);
    if (key >= best_key) {
      best = i;
      best_key = key;
    }
  }
  return samples[best];
}

std::span<const double> samples_of(const SampleList& list) {
  if (list.count <= list.local.size())
    return std::span<const double>(list.local.data(), list.count);
  return list.spill;
}

}  // namespace velmora
