// A MetricWindow keeps the 512 most recent samples of one metric, oldest
// first, in a fixed ring, and the same samples in rank order (NaN first, equal
// values in arrival order), so its 99th percentile is a lookup. The samples
// live on the heap, allocated once with the window (a run holds seven windows
// and must run under a small stack limit); pushing never allocates; the oldest
// sample falls out when a 513th arrives.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

constexpr int64_t kWindowLimit = 512;

struct RankedSample {
  uint64_t key;  // rank_key(value)
  double value;
};

struct MetricWindow {
  std::vector<double> ring = std::vector<double>(kWindowLimit);  // arrival order from `oldest`
  std::vector<RankedSample> ranked =
      std::vector<RankedSample>(kWindowLimit);  // the samples in rank order
  int64_t oldest = 0;                           // ring index of the oldest sample
  int64_t count = 0;                            // samples held, 0..kWindowLimit
};

// Appends x; drops the oldest sample beyond kWindowLimit.
void push_window(MetricWindow& window, double x);

// The samples, oldest first; the window is unchanged.
std::vector<double> queue_to_list(const MetricWindow& window);

// percentile(0.99, samples oldest first); 0.0 when empty.
double window_p99(const MetricWindow& window);

}  // namespace velmora
