// The autoscaler's cooldown gate and its four actions. Each action grows one
// dimension of the running topology (SimState::topology) according to the
// scale mode (vertical: stronger units; horizontal: more units up to the
// policy caps; both: some of each) and is recorded (a ScalingDecision, a
// ScaleApply event, one more action, a restarted cooldown) only when its
// one-line description of the topology changed. A change too small to show
// stays in the topology unrecorded.
#pragma once

#include "sim/records.h"
#include "sim/state.h"

namespace velmora {

// Not in mode none, and at least scale_cooldown_us since the last recorded action.
bool can_scale(const SimState& s);

void scale_roce(SimState& s, const ScaleMetrics& metrics);
void scale_gpu(SimState& s, const ScaleMetrics& metrics);
void scale_zfs(SimState& s, const ScaleMetrics& metrics);
void scale_metadata(SimState& s, const ScaleMetrics& metrics);

// Records one action: counter, cooldown, decision, event.
void apply_scale(SimState& s, ScaleAction action, const ScaleMetrics& metrics,
                 const Topology& before);

}  // namespace velmora
