// What one tick of either design hands the run loop for its timeline row.
#pragma once

#include <cstdint>

#include "models/gpu_kernels.h"
#include "models/rdma.h"

namespace velmora {

struct TickResult {
  int64_t requests = 0;  // interactive + batch + restore arrivals this tick
  int64_t admitted = 0;
  int64_t rejected = 0;
  RdmaResult rdma;
  GpuKernelResult gpu;
  double txg_lag_us = 0.0;             // µs
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs
};

}  // namespace velmora
