// What every resource model sees of the run besides its own state: the
// tick's clock, the live topology (read only: only scaling and the
// scenario's faults change it, never during a model's step) and the
// recorder its rows and trace events go to.
#pragma once

#include <cstdint>

#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora {

struct ModelContext {
  int64_t now_us = 0;   // µs, time of the current tick
  int64_t tick_us = 0;  // µs, length of a tick
  const Topology& topology;
  Recorder& recorder;
};

}  // namespace velmora
