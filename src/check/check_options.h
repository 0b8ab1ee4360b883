// How velmora-check checks a scenario: the design the run would be asked
// for, and what the cost estimate samples and warns from.
#pragma once

#include <cstdint>
#include <optional>

#include "scenario/scenario.h"

namespace velmora {

struct CheckOptions {
  std::optional<System> system;  // the design the run would be asked for; pcs when absent
  int64_t sample_ticks = 200;    // ticks simulated to estimate the output size
  double large_output_bytes = 1073741824.0;  // bytes of output from which the cost warns
};

}  // namespace velmora
