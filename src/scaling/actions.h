// The autoscaler's cooldown gate and its four actions. Each action grows one
// dimension of the running topology in place according to the scale mode
// (vertical: stronger units; horizontal: more units up to the policy caps;
// both: some of each) and is recorded (a scaling_decisions.csv row, a
// ScaleApply event, one more action, a restarted cooldown) only when its
// one-line description of the topology changed. A change too small to show
// stays in the topology unrecorded.
#pragma once

#include <string>
#include <string_view>

#include "core/state.h"

namespace velmora {

// The p99 of each metric window at evaluation time.
struct ScaleMetrics {
  double roce_p99_us = 0.0;            // µs
  double roce_util = 0.0;              // utilisation
  double gpu_p99_us = 0.0;             // µs
  double gpu_util = 0.0;               // utilisation
  double txg_lag_us = 0.0;             // µs
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs
};

// Not in mode none, and at least scale_cooldown_us since the last recorded action.
bool can_scale(const SimState& s);

void scale_roce(SimState& s, const ScaleMetrics& metrics, std::string_view reason);
void scale_gpu(SimState& s, const ScaleMetrics& metrics, std::string_view reason);
void scale_zfs(SimState& s, const ScaleMetrics& metrics, std::string_view reason);
void scale_metadata(SimState& s, const ScaleMetrics& metrics, std::string_view reason);

// Records one action: counter, cooldown, row, event.
void apply_scale(SimState& s, std::string_view action, std::string_view dimension,
                 std::string_view reason, const ScaleMetrics& metrics, std::string_view before,
                 std::string_view after);

}  // namespace velmora
