#include "sim/metric_window.h"

#include <algorithm>

#include "base/numeric.h"

namespace velmora {
namespace {

static_assert((kTopLimit & (kTopLimit - 1)) == 0);
static_assert((kWindowLimit & (kWindowLimit - 1)) == 0);

// The ring position i places after `from`.
int64_t ring_at(int64_t from, int64_t i) { return (from + i) & (kWindowLimit - 1); }

// Whether ring sample a ranks above ring sample b.
bool ranks_above(const MetricWindow& w, int32_t a, int32_t b) {
  const WindowSample& x = w.ring[static_cast<size_t>(a)];
  const WindowSample& y = w.ring[static_cast<size_t>(b)];
  return x.key > y.key || (x.key == y.key && x.arrival > y.arrival);
}

// The entry of the top's i-th lowest sample.
int32_t& top_at(MetricWindow& w, int64_t i) {
  return w.top[static_cast<size_t>((w.top_start + i) & (kTopLimit - 1))];
}
int32_t top_at(const MetricWindow& w, int64_t i) {
  return w.top[static_cast<size_t>((w.top_start + i) & (kTopLimit - 1))];
}

// Where `slot` goes in the top: the number of its entries it ranks above.
int64_t top_position(const MetricWindow& w, int32_t slot) {
  int64_t lo = 0;
  int64_t hi = w.top_size;
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    if (ranks_above(w, slot, top_at(w, mid))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void drop_lowest(MetricWindow& w) {
  w.ring[static_cast<size_t>(top_at(w, 0))].in_top = false;
  w.top_start = (w.top_start + 1) & (kTopLimit - 1);
  w.top_size -= 1;
}

// Puts ring sample `slot` at its place inside the top, which has room.
[[gnu::noinline]] void insert_inside(MetricWindow& w, int32_t slot) {
  int64_t pos = top_position(w, slot);
  // Open a place at pos by moving the shorter side outwards.
  if (pos >= w.top_size - pos) {
    for (int64_t i = w.top_size; i > pos; --i) top_at(w, i) = top_at(w, i - 1);
  } else {
    w.top_start = (w.top_start - 1) & (kTopLimit - 1);
    for (int64_t i = 0; i < pos; ++i) top_at(w, i) = top_at(w, i + 1);
  }
  w.top_size += 1;
  top_at(w, pos) = slot;
}

// Puts ring sample `slot` into the top, dropping the lowest entry when the
// top is full (that sample then counts as below the top); `slot` must rank
// above that entry then.
void insert_top(MetricWindow& w, int32_t slot) {
  if (w.top_size == kTopLimit) drop_lowest(w);
  w.ring[static_cast<size_t>(slot)].in_top = true;
  // A new highest sample, as a rising or steady metric gives, is appended.
  if (w.top_size == 0 || ranks_above(w, slot, top_at(w, w.top_size - 1))) {
    top_at(w, w.top_size) = slot;
    w.top_size += 1;
    return;
  }
  insert_inside(w, slot);
}

[[gnu::noinline]] void remove_top(MetricWindow& w, int32_t slot) {
  // The entry ranks above exactly `pos` others, so the search finds it.
  int64_t pos = top_position(w, slot);
  if (pos >= w.top_size - 1 - pos) {
    for (int64_t i = pos; i + 1 < w.top_size; ++i) top_at(w, i) = top_at(w, i + 1);
  } else {
    for (int64_t i = pos; i > 0; --i) top_at(w, i) = top_at(w, i - 1);
    w.top_start = (w.top_start + 1) & (kTopLimit - 1);
  }
  w.top_size -= 1;
  w.ring[static_cast<size_t>(slot)].in_top = false;
}

// The top made anew from every sample in the ring.
[[gnu::noinline]] void rebuild_top(MetricWindow& w) {
  while (w.top_size > 0) drop_lowest(w);
  std::array<int32_t, kWindowLimit> slots;
  for (int64_t i = 0; i < w.count; ++i) {
    slots[static_cast<size_t>(i)] = static_cast<int32_t>(ring_at(w.oldest, i));
  }
  // The highest min(count, kTopLimit) samples, in rising rank.
  auto rises = [&w](int32_t a, int32_t b) { return ranks_above(w, b, a); };
  int64_t keep = w.count < kTopLimit ? w.count : kTopLimit;
  auto first = slots.begin() + (w.count - keep);
  auto end = slots.begin() + w.count;
  std::nth_element(slots.begin(), first, end, rises);
  std::sort(first, end, rises);
  w.top_start = 0;
  for (int64_t i = 0; i < keep; ++i) {
    int32_t slot = *(first + i);
    w.top[static_cast<size_t>(i)] = slot;
    w.ring[static_cast<size_t>(slot)].in_top = true;
  }
  w.top_size = keep;
}

}  // namespace

void push_window(MetricWindow& w, double x) {
  int32_t slot = 0;
  bool was_full = w.count == kWindowLimit;
  if (was_full) {
    slot = static_cast<int32_t>(w.oldest);
    if (w.ring[static_cast<size_t>(slot)].in_top) remove_top(w, slot);
    w.oldest = ring_at(w.oldest, 1);
    w.count -= 1;
  } else {
    slot = static_cast<int32_t>(ring_at(w.oldest, w.count));
  }
  WindowSample& s = w.ring[static_cast<size_t>(slot)];
  s.key = rank_key(x);
  s.arrival = w.next_arrival++;
  s.value = x;
  s.in_top = false;
  // Every sample below the top ranks below its lowest entry, so the new one
  // enters the top when it ranks above that entry, or when the top holds
  // every sample and has room.
  if ((w.top_size == w.count && w.top_size < kTopLimit) ||
      (w.top_size > 0 && ranks_above(w, slot, top_at(w, 0)))) {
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
    samples.push_back(w.ring[static_cast<size_t>(ring_at(w.oldest, i))].value);
  }
  return samples;
}

double window_p99(const MetricWindow& w) {
  if (w.count == 0) return 0.0;
  return w.ring[static_cast<size_t>(top_at(w, w.top_size - w.rank_from_top))].value;
}

}  // namespace velmora
