// The autoscaler's cooldown gate and its four actions. Each action grows one
// dimension of the running topology (ScalingContext::topology) according to the
// scale mode (vertical: stronger units; horizontal: more units up to the
// policy caps; both: some of each) and is recorded (a ScalingDecision, a
// ScaleApply event, one more action, a restarted cooldown) only when its
// one-line description of the topology changed. A change too small to show
// stays in the topology unrecorded. Every action follows that one rule; what
// each grows in each mode is a table of steps.
#pragma once

#include <string>
#include <string_view>

#include "scaling/context.h"
#include "sim/records.h"

namespace velmora {

// Not in mode none, and at least scale_cooldown_us since the last recorded action.
bool can_scale(const ScalingContext& c);

// Grows the dimension of kAction by its steps for the scenario's scale mode,
// then records the action if its description changed. Made for each action
// (in actions.cc), so that its steps and its description are known where it
// runs.
template <ScaleAction kAction>
void scale(const ScalingContext& c, const ScaleMetrics& metrics);

// The same for an action known only when the program runs.
inline void scale(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics) {
  switch (action) {
    case ScaleAction::kRoce:
      return scale<ScaleAction::kRoce>(c, metrics);
    case ScaleAction::kGpu:
      return scale<ScaleAction::kGpu>(c, metrics);
    case ScaleAction::kZfs:
      return scale<ScaleAction::kZfs>(c, metrics);
    case ScaleAction::kMetadata:
      return scale<ScaleAction::kMetadata>(c, metrics);
  }
}

// What the actions can do to a topology key ("topology.rdma_rails"), read from
// their tables of steps: whether some action grows it in some scale mode, and
// the policy key that caps its growth ("policy.max_rdma_rails"; empty when
// none caps it). A key scaling grows is capacity by the system's own account:
// more of it is what relieves a breached target.
struct KeyGrowth {
  bool grown = false;
  std::string cap;  // "policy.KEY", or empty
};
KeyGrowth growth_of_key(std::string_view path);

// Records one action: counter, cooldown, decision, event.
void apply_scale(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics,
                 const Topology& before);

}  // namespace velmora
