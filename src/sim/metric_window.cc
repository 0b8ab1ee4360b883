#include "sim/metric_window.h"

#include <utility>

#include "base/numeric.h"

namespace velmora {
namespace {

// Whether ring sample a ranks below ring sample b.
bool ranks_below(const MetricWindow& w, int32_t a, int32_t b) {
  const WindowSample& x = w.ring[static_cast<size_t>(a)];
  const WindowSample& y = w.ring[static_cast<size_t>(b)];
  return x.key < y.key || (x.key == y.key && x.arrival < y.arrival);
}

// One of the two heaps: `upper` keeps its lowest sample on top, `lower` its
// highest.
struct Heap {
  std::vector<int32_t>& items;
  int64_t& size;
  bool upper;
};

Heap heap_of(MetricWindow& w, bool upper) {
  return upper ? Heap{w.upper, w.upper_size, true} : Heap{w.lower, w.lower_size, false};
}

// Whether the sample at heap position i belongs above the one at j.
bool goes_above(const MetricWindow& w, const Heap& h, int64_t i, int64_t j) {
  int32_t a = h.items[static_cast<size_t>(i)];
  int32_t b = h.items[static_cast<size_t>(j)];
  return h.upper ? ranks_below(w, a, b) : ranks_below(w, b, a);
}

void place(MetricWindow& w, const Heap& h, int64_t pos, int32_t sample) {
  h.items[static_cast<size_t>(pos)] = sample;
  WindowSample& s = w.ring[static_cast<size_t>(sample)];
  s.heap_pos = static_cast<int32_t>(pos);
  s.in_upper = h.upper;
}

void swap_at(MetricWindow& w, const Heap& h, int64_t i, int64_t j) {
  int32_t a = h.items[static_cast<size_t>(i)];
  int32_t b = h.items[static_cast<size_t>(j)];
  place(w, h, i, b);
  place(w, h, j, a);
}

void sift_up(MetricWindow& w, const Heap& h, int64_t pos) {
  while (pos > 0) {
    int64_t parent = (pos - 1) / 2;
    if (!goes_above(w, h, pos, parent)) return;
    swap_at(w, h, pos, parent);
    pos = parent;
  }
}

void sift_down(MetricWindow& w, const Heap& h, int64_t pos) {
  for (;;) {
    int64_t best = pos;
    int64_t left = 2 * pos + 1;
    int64_t right = left + 1;
    if (left < h.size && goes_above(w, h, left, best)) best = left;
    if (right < h.size && goes_above(w, h, right, best)) best = right;
    if (best == pos) return;
    swap_at(w, h, pos, best);
    pos = best;
  }
}

void heap_insert(MetricWindow& w, const Heap& h, int32_t sample) {
  place(w, h, h.size, sample);
  h.size += 1;
  sift_up(w, h, h.size - 1);
}

// Takes the sample at `pos` out of the heap.
void heap_remove(MetricWindow& w, const Heap& h, int64_t pos) {
  h.size -= 1;
  if (pos == h.size) return;
  place(w, h, pos, h.items[static_cast<size_t>(h.size)]);
  sift_up(w, h, pos);
  sift_down(w, h, pos);
}

// Moves the top of heap `from` into the other heap.
void move_top(MetricWindow& w, bool from_upper) {
  Heap from = heap_of(w, from_upper);
  int32_t sample = from.items[0];
  heap_remove(w, from, 0);
  heap_insert(w, heap_of(w, !from_upper), sample);
}

}  // namespace

void push_window(MetricWindow& w, double x) {
  int32_t slot = 0;
  bool was_full = w.count == kWindowLimit;
  if (was_full) {
    slot = static_cast<int32_t>(w.oldest);
    const WindowSample& old = w.ring[static_cast<size_t>(slot)];
    heap_remove(w, heap_of(w, old.in_upper), old.heap_pos);
    w.oldest = (w.oldest + 1) % kWindowLimit;
    w.count -= 1;
  } else {
    slot = static_cast<int32_t>((w.oldest + w.count) % kWindowLimit);
  }
  WindowSample& s = w.ring[static_cast<size_t>(slot)];
  s.key = rank_key(x);
  s.arrival = w.next_arrival++;
  s.value = x;
  // Every lower sample ranks below every upper one; the new one goes below
  // the upper top or above it accordingly.
  bool to_upper = w.upper_size > 0 && !ranks_below(w, slot, w.upper[0]);
  heap_insert(w, heap_of(w, to_upper), slot);
  w.count += 1;

  // upper holds the samples from rank k on: count − k of them. Once the
  // window is full the count, and so k, stay the same.
  if (!was_full) {
    int64_t k = static_cast<int64_t>(percentile_index(0.99, static_cast<size_t>(w.count)));
    w.upper_size_wanted = w.count - k;
  }
  while (w.upper_size > w.upper_size_wanted) move_top(w, true);
  while (w.upper_size < w.upper_size_wanted) move_top(w, false);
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
  return w.ring[static_cast<size_t>(w.upper[0])].value;
}

}  // namespace velmora
