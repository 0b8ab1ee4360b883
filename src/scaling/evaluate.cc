/*
 * Makes the autoscaler's decision each tick: past the gate, each action asks its targets in
 * fabric, GPU, storage, metadata order. Breaches are judged either by window p99s against policy
 * keys or, in runs that record nothing, by the windows' own counts above their limits.
 */
#include "scaling/evaluate.h"

#include "scaling/actions.h"
#include "scaling/targets.h"

namespace velmora {
namespace {

// Tests the targets in order and calls each breached action with `m`.
template <ScaleAction kAction, typename Over>
void act_if_breached(const ScalingContext& c, const ScaleMetrics& m, Over over) {
  // scale grows the live topology at once, so later actions in the same tick see it already grown.
  if (breached<kAction>(c.scenario, over)) scale<kAction>(c, m);
}

template <typename Over>
void act_on(const ScalingContext& c, const ScaleMetrics& m, Over over) {
  act_if_breached<ScaleAction::kRoce>(c, m, over);
  act_if_breached<ScaleAction::kGpu>(c, m, over);
  act_if_breached<ScaleAction::kZfs>(c, m, over);
  act_if_breached<ScaleAction::kMetadata>(c, m, over);
}

}  // namespace

// Only scaling targets have a window; the dirty-data limit is skipped.
void count_above_targets(const Scenario& scenario, ModelStates& models) {
  for (const Target& t : kTargets) {
    if (t.window_p99 != nullptr)
      count_above(window_of(models, t.window_p99), limit_of(t, scenario));
  }
}

void evaluate_scaling(const ScalingContext& c, const ModelStates& models) {
  if (!can_scale(c)) return;
  // The windows were switched to counting by count_above_targets, so their p99s are not available
  // here.
  if (!c.recorder.keeps_log) {
    // Nothing records the p99s, so the windows' counts above their limits answer.
    act_on(c, ScaleMetrics{},
           [&](const Target& t) { return window_over(window_of(models, t.window_p99)); });
    return;
  }
  ScaleMetrics m = window_p99s(models);
  emit_event(c.recorder, c.now_us, EventKind::kScaleEvaluate, 0, EvaluateDetail{m});
  const Policy& p = c.scenario.policy;
  // The comparison is strict: a p99 equal to its policy key is no breach.
  act_on(c, m, [&](const Target& t) { return m.*t.window_p99 > p.*t.policy_key; });
}

}  // namespace velmora
