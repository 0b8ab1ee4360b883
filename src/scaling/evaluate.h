// The autoscaler's decision, made by the run loop after every tick's models. Past the cooldown gate
// it takes the p99 of each metric window, records one ScaleEvaluate event and tests fabric, GPU,
// storage and (usm only) metadata targets in that order (scaling/targets.h pairs each window with
// its policy key); each strict breach calls its action. The gate is tested once, so one tick can
// record up to four actions.
#pragma once

#include "models/model_states.h"
#include "scaling/context.h"

namespace velmora {

// Reads the windows of `models` only past the gate. In a run that records
// nothing the p99s go nowhere, so the windows are asked only whether they
// are over their limits (count_above_targets) and the actions get no metrics.
void evaluate_scaling(const ScalingContext& c, const ModelStates& models);

// Makes each window of `models` count its samples above its target's limit
// in `scenario` instead of keeping them in order: for a run that records
// nothing, before its first tick.
void count_above_targets(const Scenario& scenario, ModelStates& models);

}  // namespace velmora
