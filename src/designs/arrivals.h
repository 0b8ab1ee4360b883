// What both designs do with a tick's arrivals: the generator's draws of the
// interactive, batch and restore requests (in that order) and of the
// metadata operations, counting the requests in and sending their
// WorkloadArrival message, and admitting them up to a capacity. Each design
// calls them where its tick draws: pcs draws the metadata operations after
// its models, usm right after the requests, and the generator's sequence
// follows those places. Inline: they run every tick.
#pragma once

#include <cstdint>

#include "base/numeric.h"
#include "base/random.h"
#include "base/units.h"
#include "designs/context.h"
#include "designs/tick_result.h"

namespace velmora {

// The tick's requests of each kind.
struct Arrivals {
  int64_t interactive = 0;  // requests
  int64_t batch = 0;        // requests
  int64_t restore = 0;      // requests

  int64_t requests() const { return interactive + batch + restore; }
};

// s: the tick's length.
inline double tick_seconds(const TickContext& c) {
  return static_cast<double>(c.model.tick_us) / kUsPerSecond;
}

// Three draws: interactive, batch, restore.
inline Arrivals draw_arrivals(const TickContext& c, double tick_s) {
  Arrivals a;
  a.interactive = jittered_count(c.rng, tick_s * c.rates.interactive_rps);
  a.batch = jittered_count(c.rng, tick_s * c.rates.batch_rps);
  a.restore = jittered_count(c.rng, tick_s * c.rates.restore_rps);
  return a;
}

// One draw: the metadata operations the workload sends of its own.
inline int64_t draw_metadata_ops(const TickContext& c, double tick_s) {
  return jittered_count(c.rng, tick_s * c.rates.metadata_ops_rps);
}

// The requests counted into the tick and the run, and their message
// (metadata_ops: the operations it names, usm only).
inline void count_arrivals(const TickContext& c, System system, const Arrivals& a,
                           int64_t metadata_ops, TickResult& r) {
  r.requests = a.requests();
  c.totals.requests += r.requests;
  emit_event(c.model.recorder, c.model.now_us, EventKind::kWorkloadArrival, r.requests,
             ArrivalDetail{system, a.interactive, a.batch, a.restore, metadata_ops});
}

// Admits the tick's requests up to `capacity` and turns the rest away.
inline void admit(const TickContext& c, int64_t capacity, TickResult& r) {
  r.admitted = min_first(r.requests, capacity);
  r.rejected = max_first<int64_t>(0, r.requests - r.admitted);
  c.totals.admitted += r.admitted;
  c.totals.rejected += r.rejected;
}

}  // namespace velmora
