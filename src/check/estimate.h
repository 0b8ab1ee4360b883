// What a run will cost, before it runs: its ticks, and the bytes of output
// estimated from a short sample run (the first ticks, simulated and printed
// into a byte count, nothing written). The tick count is exact for every
// accepted scenario, including the one more than int64 holds (a duration of
// INT64_MAX at one microsecond a tick); the estimate never overflows.
//
// The same sample run watches the counts summary.json prints: the run keeps
// them in int64 and lets them wrap, so a count that passes INT64_MAX comes
// out as a negative total. A count the sample sees fall or go below zero
// (wrapped, or taken from a tick's count that wrapped) is reported at its
// tick; beyond the sample, its growth per tick says about when one passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scenario/scenario.h"

namespace velmora {

// The first counts of summary.json that pass INT64_MAX, and when.
struct CountOverflow {
  std::vector<std::string_view> keys;  // summary.json keys, in its order
  uint64_t tick = 0;                   // the tick they pass at, from 0
  bool estimated = false;              // from the sample's growth: the sample ended before
};

struct CostEstimate {
  uint64_t ticks = 0;                     // ticks the run will take; at most 2^63
  uint64_t sample_ticks = 0;              // ticks simulated for the estimate
  double output_bytes = 0;                // bytes of the eight files, estimated
  std::optional<CountOverflow> overflow;  // none: no count passes INT64_MAX
};

// The scenario must be one the run accepts (tick_us positive, or a negative
// duration).
CostEstimate estimate_cost(const Scenario& scenario, int64_t max_sample_ticks);

}  // namespace velmora
