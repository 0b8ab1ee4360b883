#include "scaling/evaluate.h"

#include "scaling/actions.h"

namespace velmora {

void evaluate_scaling(const ScalingContext& c, const ModelStates& models) {
  if (!can_scale(c)) return;
  const Policy& p = c.scenario.policy;
  ScaleMetrics m = window_p99s(models);
  emit_event(c.recorder, c.now_us, EventKind::kScaleEvaluate, 0, EvaluateDetail{m});

  if (m.roce_p99_us > p.target_roce_p99_us || m.roce_util > p.max_roce_util) {
    scale_roce(c, m);
  }
  if (m.gpu_p99_us > p.target_gpu_kernel_p99_us || m.gpu_util > p.max_gpu_util) {
    scale_gpu(c, m);
  }
  if (m.txg_lag_us > p.target_txg_lag_us) scale_zfs(c, m);
  if (c.scenario.system == System::kUsm && (m.metadata_p99_us > p.target_metadata_p99_us ||
                                            m.metadata_queue_age_us > p.max_queue_age_us)) {
    scale_metadata(c, m);
  }
}

}  // namespace velmora
