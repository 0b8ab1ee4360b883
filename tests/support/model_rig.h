// Test support: what a resource model is called with, built by hand, so a
// model's test needs nothing above the models: the default topology, a
// recorder whose log and id counters start empty, and the clock.
#pragma once

#include <cstdint>

#include "models/context.h"
#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora::testing {

struct ModelRig {
  Topology topology{};
  Recorder recorder{};
  int64_t now_us = 0;      // µs
  int64_t tick_us = 1000;  // µs; the figures in the model tests are worked for 1 ms ticks
};

inline ModelContext context_of(ModelRig& rig) {
  return ModelContext{rig.now_us, rig.tick_us, rig.topology, rig.recorder};
}

}  // namespace velmora::testing
