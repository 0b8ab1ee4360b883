// The sharded metadata service, once per tick. Capacity per tick is the
// smaller of what the shards (42 ops/ms each) and the workers (16 ops/ms
// each) serve; the load drives the tick's p99 and a queue age that grows by
// the excess load while overloaded and drains half a tick otherwise. The
// queue age is the only state linking ticks. Zero capacity gives load 0.0.
#pragma once

#include <cstdint>

#include "models/context.h"
#include "sim/metric_window.h"

namespace velmora {

struct MetadataResult {
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs, after this tick's update
};

// What the metadata service carries from tick to tick.
struct MetadataState {
  double queue_age_us = 0.0;        // µs
  MetricWindow latency_window{};    // µs, one p99 per tick
  MetricWindow queue_age_window{};  // µs, one per tick
};

// Serves `ops` operations this tick.
MetadataResult model_metadata(const ModelContext& c, MetadataState& metadata, int64_t ops);

}  // namespace velmora
