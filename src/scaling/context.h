// What the autoscaler sees of the run: the scenario's policy, mode and
// design, the tick's clock, the live topology it grows, its own cooldown and
// count, and the recorder its decisions and events go to.
#pragma once

#include <cstdint>

#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora {

struct ScalingState {
  int64_t last_scale_us = -1000000000;  // µs; far enough back not to block the first action
  int64_t actions = 0;                  // recorded actions
};

struct ScalingContext {
  const Scenario& scenario;
  int64_t now_us = 0;  // µs, time of the current tick
  Topology& topology;  // the live topology, grown in place
  ScalingState& state;
  Recorder& recorder;
};

}  // namespace velmora
