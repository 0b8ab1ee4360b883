#include "sim/metric_window.h"

#include "base/numeric.h"

namespace velmora {
namespace {

// Whether ring sample a ranks above ring sample b.
bool ranks_above(const MetricWindow& w, int32_t a, int32_t b) {
  const WindowSample& x = w.ring[static_cast<size_t>(a)];
  const WindowSample& y = w.ring[static_cast<size_t>(b)];
  return x.key > y.key || (x.key == y.key && x.arrival > y.arrival);
}

// Puts ring sample `slot` into the ordered top, dropping the lowest entry
// when the top is full (that sample then counts as below the top).
void insert_top(MetricWindow& w, int32_t slot) {
  int64_t pos = w.top_size;
  if (pos == kTopLimit) {
    w.ring[static_cast<size_t>(w.top[kTopLimit - 1])].in_top = false;
    pos -= 1;
  } else {
    w.top_size += 1;
  }
  while (pos > 0 && ranks_above(w, slot, w.top[static_cast<size_t>(pos - 1)])) {
    w.top[static_cast<size_t>(pos)] = w.top[static_cast<size_t>(pos - 1)];
    pos -= 1;
  }
  w.top[static_cast<size_t>(pos)] = slot;
  w.ring[static_cast<size_t>(slot)].in_top = true;
}

void remove_top(MetricWindow& w, int32_t slot) {
  int64_t pos = 0;
  while (w.top[static_cast<size_t>(pos)] != slot) pos += 1;
  for (; pos + 1 < w.top_size; ++pos) {
    w.top[static_cast<size_t>(pos)] = w.top[static_cast<size_t>(pos + 1)];
  }
  w.top_size -= 1;
  w.ring[static_cast<size_t>(slot)].in_top = false;
}

// The top made anew from every sample in the ring.
void rebuild_top(MetricWindow& w) {
  for (int64_t i = 0; i < w.top_size; ++i) w.ring[static_cast<size_t>(w.top[static_cast<size_t>(i)])].in_top = false;
  w.top_size = 0;
  for (int64_t i = 0; i < w.count; ++i) {
    int32_t slot = static_cast<int32_t>((w.oldest + i) % kWindowLimit);
    if (w.top_size < kTopLimit || ranks_above(w, slot, w.top[kTopLimit - 1])) insert_top(w, slot);
  }
}

}  // namespace

void push_window(MetricWindow& w, double x) {
  int32_t slot = 0;
  bool was_full = w.count == kWindowLimit;
  if (was_full) {
    slot = static_cast<int32_t>(w.oldest);
    if (w.ring[static_cast<size_t>(slot)].in_top) remove_top(w, slot);
    w.oldest = (w.oldest + 1) % kWindowLimit;
    w.count -= 1;
  } else {
    slot = static_cast<int32_t>((w.oldest + w.count) % kWindowLimit);
  }
  WindowSample& s = w.ring[static_cast<size_t>(slot)];
  s.key = rank_key(x);
  s.arrival = w.next_arrival++;
  s.value = x;
  s.in_top = false;
  // Every sample below the top ranks below its lowest entry, so the new one
  // enters the top when it ranks above that entry, or when the top holds
  // every sample.
  if ((w.top_size == w.count && w.top_size < kTopLimit) ||
      (w.top_size > 0 && ranks_above(w, slot, w.top[static_cast<size_t>(w.top_size - 1)]))) {
    insert_top(w, slot);
  }
  w.count += 1;

  // The percentile is the sample of rank k, the (count − k)-th from the top.
  // Once the window is full the count, and so k, stay the same.
  if (!was_full) {
    int64_t k = static_cast<int64_t>(percentile_index(0.99, static_cast<size_t>(w.count)));
    w.rank_from_top = w.count - k;
  }
  if (w.top_size < w.rank_from_top) rebuild_top(w);
}

std::vector<double> window_samples(const MetricWindow& w) {
  std::vector<double> samples;
  for (int64_t i = 0; i < w.count; ++i) {
    samples.push_back(w.ring[static_cast<size_t>((w.oldest + i) % kWindowLimit)].value);
  }
  return samples;
}

double window_p99(const MetricWindow& w) {
  if (w.count == 0) return 0.0;
  return w.ring[static_cast<size_t>(w.top[static_cast<size_t>(w.rank_from_top - 1)])].value;
}

}  // namespace velmora
