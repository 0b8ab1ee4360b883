#include "scaling/evaluate.h"

#include "scaling/actions.h"
#include "scaling/targets.h"

namespace velmora {

void evaluate_scaling(const ScalingContext& c, const ModelStates& models) {
  if (!can_scale(c)) return;
  const Policy& p = c.scenario.policy;
  const System system = c.scenario.system;
  ScaleMetrics m = window_p99s(models);
  emit_event(c.recorder, c.now_us, EventKind::kScaleEvaluate, 0, EvaluateDetail{m});

  // The targets of each action are those of scaling/targets.h.
  if (breached<ScaleAction::kRoce>(system, m, p)) scale_roce(c, m);
  if (breached<ScaleAction::kGpu>(system, m, p)) scale_gpu(c, m);
  if (breached<ScaleAction::kZfs>(system, m, p)) scale_zfs(c, m);
  if (breached<ScaleAction::kMetadata>(system, m, p)) scale_metadata(c, m);
}

}  // namespace velmora
