// timeline.csv: one row per tick, made after the whole tick, so the topology
// columns already show a scaling action of that tick while the metrics were
// measured before it.
#pragma once

#include <cstdint>

#include "core/model_results.h"
#include "core/state.h"

namespace velmora {

void append_timeline(SimState& s, int64_t requests, int64_t admitted, int64_t rejected,
                     const RdmaResult& rdma, const GpuKernelResult& gpu, double txg_lag_us,
                     double metadata_p99_us, double metadata_queue_age_us);

}  // namespace velmora
