// A MetricWindow keeps the 512 most recent samples of one metric and answers
// their 99th percentile exactly as percentile() over the samples oldest first
// would: samples rank by value with NaN first and -0.0 equal to 0.0, equal
// values in arrival order.
//
// The samples sit in a ring, oldest first. The 99th percentile of at most
// 512 samples is among the six highest, so the window keeps only the
// highest samples in order (`top`, up to kTopLimit of them) and counts the
// rest as "below the top" without ordering them. The top is a small ring in
// rising order, so the common pushes are cheap: one that lands below the top
// and drops a sample below it costs a comparison; a new highest sample (a
// rising or steady metric) is appended and the lowest dropped in constant
// time; any other entry or exit shifts the shorter side of the top; when
// leaving samples have thinned the top to fewer than the percentile needs,
// one scan of the ring rebuilds it (at most once every kTopLimit − 6
// pushes). No allocation after the window is made (the ring is allocated
// with it, on the heap, so that seven windows do not weigh on a small stack).
//
// A window that is only ever asked whether its percentile is above one
// limit (the autoscaler's question in a run that records nothing) can stop
// ordering: count_above() makes it count the samples above the limit
// instead, and then a push costs a store and two comparisons. The
// percentile is above the limit exactly when at least `rank_from_top`
// samples are, since the samples above a limit are the highest ones; asked
// for the percentile itself, such a window finds it in one pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

constexpr int64_t kWindowLimit = 512;

// Samples kept in order at the top of a window: more than the at most six
// that the percentile's rank reaches into, so that samples leaving the
// window seldom force a rebuild.
constexpr int64_t kTopLimit = 32;  // a power of two: ring positions wrap with a mask

// No member initialisers, so that a new ring is left unset (see `ring`).
struct WindowSample {
  uint64_t key;      // rank_key(value)
  uint64_t arrival;  // push number, breaks ties between equal keys
  double value;      // in the metric's unit
  bool in_top;       // whether `top` holds it
};

struct MetricWindow {
  // Left unset where no sample is held yet: only the `count` slots from
  // `oldest` on are read. Setting a run's seven rings costs about as much
  // as ten ticks, which a short run would notice.
  std::unique_ptr<WindowSample[]> ring{new WindowSample[kWindowLimit]};
  // Ring indices of the highest samples in rising rank: the i-th lowest of
  // them at top[(top_start + i) % kTopLimit], for i < top_size.
  std::array<int32_t, kTopLimit> top{};
  int64_t top_start = 0;
  int64_t top_size = 0;
  int64_t oldest = 0;         // ring index of the oldest sample
  int64_t count = 0;          // samples held, 0..kWindowLimit
  uint64_t next_arrival = 0;  // pushes so far
  int64_t rank_from_top = 0;  // count − rank of the percentile: its place in `top`, from 1
  bool ordered = true;        // keeps `top`; false once count_above() is called
  double limit = 0.0;         // in the metric's unit: what `above` counts samples above
  int64_t above = 0;          // samples held that are strictly above `limit` (unordered only)
};

// The pushes of an ordered window, and the first kWindowLimit pushes of a
// counting one (which place the percentile's rank); see push_window.
void push_ordered(MetricWindow& window, double x);
void push_filling(MetricWindow& window, double x);

// Appends x; drops the oldest sample beyond kWindowLimit. Inline: a full
// counting window's push is a few instructions, many times a tick.
inline void push_window(MetricWindow& window, double x) {
  if (window.ordered) {
    push_ordered(window, x);
  } else if (window.count < kWindowLimit) {
    push_filling(window, x);
  } else {
    // The oldest sample leaves; the new one takes its place in the ring.
    WindowSample& s = window.ring[static_cast<size_t>(window.oldest)];
    window.above += (x > window.limit ? 1 : 0) - (s.value > window.limit ? 1 : 0);
    s.value = x;
    window.oldest = (window.oldest + 1) & (kWindowLimit - 1);
  }
}

// percentile(0.99, samples oldest first); 0.0 when empty. One pass over the
// samples when the window counts instead of ordering.
double window_p99(const MetricWindow& window);

// From now on the window keeps no order and counts its samples strictly
// above `limit` (a NaN limit has none above it).
void count_above(MetricWindow& window, double limit);

// window_p99(window) > limit, for the limit count_above() was given; in
// constant time when the window counts.
inline bool window_over(const MetricWindow& window) {
  if (window.ordered || window.count == 0) return window_p99(window) > window.limit;
  return window.above >= window.rank_from_top;
}

// The samples, oldest first; the window is unchanged.
std::vector<double> window_samples(const MetricWindow& window);

}  // namespace velmora
