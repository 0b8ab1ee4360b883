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

// The percentile is the sample of rank k, the (count − k)-th from the top.
// Once the window is full the count, and so k, stay the same. For up to
// kWindowLimit samples, k = percentile_index(0.99, count) is, in integers,
// k = ceil(99 × count / 100) − 1 (the window tests compare the percentile
// with percentile() at every push of the filling).
void place_percentile(MetricWindow& w) {
  int64_t k = (99 * w.count + 99) / 100 - 1;
  w.rank_from_top = w.count - k;
}

// The sample `rank_from_top` places from the top of a counting window: one
// pass in arrival order keeping the highest few in rising rank, a later
// sample ranking above an equal one.
double scan_percentile(const MetricWindow& w) {
  std::array<uint64_t, kTopLimit> keys;
  std::array<double, kTopLimit> values;
  int64_t n = 0;
  const int64_t r = w.rank_from_top;
  for (int64_t i = 0; i < w.count; ++i) {
    double x = w.ring[static_cast<size_t>(ring_at(w.oldest, i))].value;
    uint64_t key = rank_key(x);
    if (n == r) {
      if (key < keys[0]) continue;
      // The lowest kept sample ranks below this one: it leaves the highest few.
      for (int64_t j = 1; j < n; ++j) {
        keys[static_cast<size_t>(j - 1)] = keys[static_cast<size_t>(j)];
        values[static_cast<size_t>(j - 1)] = values[static_cast<size_t>(j)];
      }
      n -= 1;
    }
    int64_t j = n;
    for (; j > 0 && keys[static_cast<size_t>(j - 1)] > key; --j) {
      keys[static_cast<size_t>(j)] = keys[static_cast<size_t>(j - 1)];
      values[static_cast<size_t>(j)] = values[static_cast<size_t>(j - 1)];
    }
    keys[static_cast<size_t>(j)] = key;
    values[static_cast<size_t>(j)] = x;
    n += 1;
  }
  return values[0];
}

}  // namespace

void count_above(MetricWindow& w, double limit) {
  w.ordered = false;
  w.limit = limit;
  w.above = 0;
  for (int64_t i = 0; i < w.count; ++i) {
    w.above += w.ring[static_cast<size_t>(ring_at(w.oldest, i))].value > limit ? 1 : 0;
  }
}

void push_filling(MetricWindow& w, double x) {
  w.ring[static_cast<size_t>(ring_at(w.oldest, w.count))].value = x;
  w.above += x > w.limit ? 1 : 0;
  w.count += 1;
  place_percentile(w);
}

void push_ordered(MetricWindow& w, double x) {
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
  if (!was_full) place_percentile(w);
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
  if (!w.ordered) return scan_percentile(w);
  return w.ring[static_cast<size_t>(top_at(w, w.top_size - w.rank_from_top))].value;
}

}  // namespace velmora
