// The autoscaler's decision, made by the run loop after every tick's models. Past the cooldown gate
// it takes the p99 of each metric window, records one ScaleEvaluate event and tests fabric, GPU,
// storage and (usm only) metadata targets in that order (scaling/targets.h pairs each window with
// its policy key); each strict breach calls its action. The gate is tested once, so one tick can
// record up to four actions.
#pragma once

#include "models/model_states.h"
#include "scaling/context.h"

namespace velmora {

// Reads the windows of `models` only past the gate.
void evaluate_scaling(const ScalingContext& c, const ModelStates& models);

}  // namespace velmora
