#include "scaling/evaluate.h"

#include "scaling/actions.h"
#include "scaling/targets.h"

namespace velmora {

void evaluate_scaling(const ScalingContext& c, const ModelStates& models) {
  if (!can_scale(c)) return;
  ScaleMetrics m = window_p99s(models);
  emit_event(c.recorder, c.now_us, EventKind::kScaleEvaluate, 0, EvaluateDetail{m});

  // The targets of each action are those of scaling/targets.h.
  if (breached<ScaleAction::kRoce>(c.scenario, m)) scale_roce(c, m);
  if (breached<ScaleAction::kGpu>(c.scenario, m)) scale_gpu(c, m);
  if (breached<ScaleAction::kZfs>(c.scenario, m)) scale_zfs(c, m);
  if (breached<ScaleAction::kMetadata>(c.scenario, m)) scale_metadata(c, m);
}

}  // namespace velmora
