// What a run will cost, before it runs: its ticks, and the bytes of output
// estimated from a short sample run (the first ticks, simulated and printed
// into a byte count, nothing written). The tick count is exact for every
// accepted scenario, including the one more than int64 holds (a duration of
// INT64_MAX at one microsecond a tick); the estimate never overflows.
#pragma once

#include <cstdint>

#include "scenario/scenario.h"

namespace velmora {

struct CostEstimate {
  uint64_t ticks = 0;         // ticks the run will take; at most 2^63
  uint64_t sample_ticks = 0;  // ticks simulated for the estimate
  double output_bytes = 0;    // bytes of the eight files, estimated
};

// The scenario must be one the run accepts (tick_us positive, or a negative
// duration).
CostEstimate estimate_cost(const Scenario& scenario, int64_t max_sample_ticks);

}  // namespace velmora
