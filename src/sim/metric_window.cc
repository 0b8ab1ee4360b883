#include "sim/metric_window.h"

#include <algorithm>
#include <cstring>

#include "base/numeric.h"

namespace velmora {
namespace {

bool key_below(const RankedSample& sample, uint64_t key) { return sample.key < key; }
bool key_above(uint64_t key, const RankedSample& sample) { return key < sample.key; }

// Removes the oldest sample from the rank order. Among samples of equal key
// the rank order is arrival order, so the oldest is the first of its key.
void unrank_oldest(MetricWindow& w) {
  RankedSample* first = w.ranked.data();
  RankedSample* last = first + w.count;
  uint64_t key = rank_key(w.ring[static_cast<size_t>(w.oldest)]);
  RankedSample* at = std::lower_bound(first, last, key, key_below);
  std::memmove(at, at + 1, static_cast<size_t>(last - at - 1) * sizeof(RankedSample));
}

// Inserts the newest sample after every sample of equal key.
void rank_newest(MetricWindow& w, double x) {
  RankedSample* first = w.ranked.data();
  RankedSample* last = first + w.count;
  uint64_t key = rank_key(x);
  RankedSample* at = std::upper_bound(first, last, key, key_above);
  std::memmove(at + 1, at, static_cast<size_t>(last - at) * sizeof(RankedSample));
  *at = RankedSample{key, x};
}

}  // namespace

void push_window(MetricWindow& window, double x) {
  if (window.count == kWindowLimit) {
    unrank_oldest(window);
    window.ring[static_cast<size_t>(window.oldest)] = x;
    window.oldest = (window.oldest + 1) % kWindowLimit;
    window.count -= 1;
  } else {
    window.ring[static_cast<size_t>((window.oldest + window.count) % kWindowLimit)] = x;
  }
  rank_newest(window, x);
  window.count += 1;
}

std::vector<double> queue_to_list(const MetricWindow& window) {
  std::vector<double> samples;
  for (int64_t i = 0; i < window.count; ++i) {
    samples.push_back(window.ring[static_cast<size_t>((window.oldest + i) % kWindowLimit)]);
  }
  return samples;
}

double window_p99(const MetricWindow& window) {
  if (window.count == 0) return 0.0;
  return window.ranked[percentile_index(0.99, static_cast<size_t>(window.count))].value;
}

}  // namespace velmora
