#include "scaling/evaluate.h"

#include "scaling/actions.h"
#include "sim/events.h"
#include "sim/metric_window.h"

namespace velmora {

void evaluate_scaling(SimState& s) {
  if (!can_scale(s)) return;
  const Policy& p = s.scenario.policy;
  ScaleMetrics m;
  m.roce_p99_us = window_p99(s.roce_latency_window);
  m.roce_util = window_p99(s.roce_util_window);
  m.gpu_p99_us = window_p99(s.gpu_latency_window);
  m.gpu_util = window_p99(s.gpu_util_window);
  m.txg_lag_us = window_p99(s.txg_lag_window);
  m.metadata_p99_us = window_p99(s.metadata_latency_window);
  m.metadata_queue_age_us = window_p99(s.metadata_queue_age_window);
  emit_event(s, EventKind::kScaleEvaluate, 0, EvaluateDetail{m});

  if (m.roce_p99_us > p.target_roce_p99_us || m.roce_util > p.max_roce_util) {
    scale_roce(s, m);
  }
  if (m.gpu_p99_us > p.target_gpu_kernel_p99_us || m.gpu_util > p.max_gpu_util) {
    scale_gpu(s, m);
  }
  if (m.txg_lag_us > p.target_txg_lag_us) scale_zfs(s, m);
  if (s.scenario.system == System::kUsm && (m.metadata_p99_us > p.target_metadata_p99_us ||
                                            m.metadata_queue_age_us > p.max_queue_age_us)) {
    scale_metadata(s, m);
  }
}

}  // namespace velmora
