/*
 * Keeps the latest kWindowLimit samples in a fixed ring: push_window appends after the oldest
 * until the ring is full, then overwrites the oldest and moves it on; both readers unroll the ring
 * oldest first.
 */
#include "core/metric_window.h"

#include "core/numeric.h"

namespace velmora {
namespace {

// Writes the samples oldest first into `out`, which holds kWindowLimit.
void copy_in_order(const MetricWindow& window, double* out) {
  for (int64_t i = 0; i < window.count; ++i) {
    // Positions count from the oldest and wrap; for example, with a limit of 4, oldest 3 and count
    // 4, slots 3, 0, 1, 2 come out in that order.
    out[i] = window.ring[static_cast<size_t>((window.oldest + i) % kWindowLimit)];
  }
}

}  // namespace

void push_window(MetricWindow& window, double x) {
  if (window.count < kWindowLimit) {
    window.ring[static_cast<size_t>((window.oldest + window.count) % kWindowLimit)] = x;
    ++window.count;
    return;
  }
  // Full ring: the new sample replaces the oldest, and the next slot becomes the oldest.
  window.ring[static_cast<size_t>(window.oldest)] = x;
  window.oldest = (window.oldest + 1) % kWindowLimit;
}

std::vector<double> queue_to_list(const MetricWindow& window) {
  std::vector<double> samples(static_cast<size_t>(window.count));
  copy_in_order(window, samples.data());
  return samples;
}

double window_p99(const MetricWindow& window) {
  std::array<double, kWindowLimit> ordered;
  copy_in_order(window, ordered.data());
  return percentile(0.99,
                    std::span<const double>(ordered.data(), static_cast<size_t>(window.count)));
}

}  // namespace velmora
