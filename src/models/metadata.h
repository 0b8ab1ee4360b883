// The sharded metadata service, once per tick. Capacity per tick is the
// smaller of what the shards (42 ops/ms each) and the workers (16 ops/ms
// each) serve; the load drives the tick's p99 and a queue age that grows by
// the excess load while overloaded and drains half a tick otherwise. The
// queue age is the only state linking ticks. Zero capacity gives load 0.0.
#pragma once

#include <cstdint>

#include "sim/state.h"

namespace velmora {

struct MetadataResult {
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs, after this tick's update
};

MetadataResult model_metadata(SimState& s, int64_t ops);

}  // namespace velmora
