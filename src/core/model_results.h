// What the fabric and GPU models hand back to a tick, and through it to the
// timeline row of that tick.
#pragma once

#include <cstdint>

namespace velmora {

struct RdmaResult {
  double utilization = 0.0;     // offered bytes over the tick's capacity; may exceed 1
  double p99_latency_us = 0.0;  // µs, p99 of this tick's batch latencies
  int64_t packets = 0;          // packets sent this tick
  int64_t ecn_marks = 0;        // ECN-marked packets this tick
  int64_t cnp_packets = 0;      // congestion notifications this tick
  double pfc_pause_us = 0.0;    // µs, one batch's PFC pause
  int64_t wire_bytes = 0;       // bytes on the wire, every item of the tick
};

struct GpuKernelResult {
  double gpu_util = 0.0;     // occupancy-weighted busy time over available GPU time
  double gpu_p99_us = 0.0;   // µs, p99 of this tick's kernel durations
  int64_t kernel_count = 0;  // specs passed in, skipped ones included
};

}  // namespace velmora
