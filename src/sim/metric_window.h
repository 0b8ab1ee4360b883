// A MetricWindow keeps the 512 most recent samples of one metric and answers
// their 99th percentile exactly as percentile() over the samples oldest first
// would: samples rank by value with NaN first and -0.0 equal to 0.0, equal
// values in arrival order.
//
// The samples sit in a ring, oldest first, and are split between two heaps
// around the percentile's rank k: `upper` holds the count − k highest
// (lowest on top), `lower` the rest (highest on top). The percentile is then
// the top of `upper`. A push takes the oldest sample out of its heap, puts
// the new one in, and moves tops across until `upper` has its size again:
// O(log n), with no allocation (the storage is allocated with the window, on
// the heap, so that seven windows do not weigh on a small stack).
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

constexpr int64_t kWindowLimit = 512;

struct WindowSample {
  uint64_t key = 0;      // rank_key(value)
  uint64_t arrival = 0;  // push number, breaks ties between equal keys
  double value = 0.0;
  int32_t heap_pos = 0;   // index in its heap
  bool in_upper = false;  // which heap holds it
};

struct MetricWindow {
  std::vector<WindowSample> ring = std::vector<WindowSample>(kWindowLimit);
  std::vector<int32_t> lower = std::vector<int32_t>(kWindowLimit);  // ring indices, max-heap
  std::vector<int32_t> upper = std::vector<int32_t>(kWindowLimit);  // ring indices, min-heap
  int64_t lower_size = 0;
  int64_t upper_size = 0;
  int64_t oldest = 0;             // ring index of the oldest sample
  int64_t count = 0;              // samples held, 0..kWindowLimit
  uint64_t next_arrival = 0;      // pushes so far
  int64_t upper_size_wanted = 0;  // count − rank of the percentile, for the current count
};

// Appends x; drops the oldest sample beyond kWindowLimit.
void push_window(MetricWindow& window, double x);

// The samples, oldest first; the window is unchanged.
std::vector<double> window_samples(const MetricWindow& window);

// percentile(0.99, samples oldest first); 0.0 when empty.
double window_p99(const MetricWindow& window);

}  // namespace velmora
