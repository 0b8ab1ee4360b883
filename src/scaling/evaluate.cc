#include "scaling/evaluate.h"

#include <string>

#include "core/metric_window.h"
#include "core/text.h"
#include "core/trace.h"
#include "scaling/actions.h"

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
  emit_event(s, "scheduler", "scaler", EventKind::kScaleEvaluate, 0, "roce_p99=", f3(m.roce_p99_us),
             " roce_util=", f3(m.roce_util), " gpu_p99=", f3(m.gpu_p99_us),
             " txg_lag=", f3(m.txg_lag_us), " meta_p99=", f3(m.metadata_p99_us));

  std::string reason;
  if (m.roce_p99_us > p.target_roce_p99_us || m.roce_util > p.max_roce_util) {
    reason.clear();
    append_text(reason, "RoCEv2 latency/util breach p99=", f3(m.roce_p99_us),
                " util=", f3(m.roce_util), " target=", f3(p.target_roce_p99_us), "/",
                f3(p.max_roce_util));
    scale_roce(s, m, reason);
  }
  if (m.gpu_p99_us > p.target_gpu_kernel_p99_us || m.gpu_util > p.max_gpu_util) {
    reason.clear();
    append_text(reason, "GPU kernel/util breach p99=", f3(m.gpu_p99_us), " util=", f3(m.gpu_util),
                " target=", f3(p.target_gpu_kernel_p99_us), "/", f3(p.max_gpu_util));
    scale_gpu(s, m, reason);
  }
  if (m.txg_lag_us > p.target_txg_lag_us) {
    reason.clear();
    append_text(reason, "OpenZFS TXG lag breach p99=", f3(m.txg_lag_us),
                " target=", f3(p.target_txg_lag_us));
    scale_zfs(s, m, reason);
  }
  if (s.scenario.system == System::kUsm && (m.metadata_p99_us > p.target_metadata_p99_us ||
                                            m.metadata_queue_age_us > p.max_queue_age_us)) {
    reason.clear();
    append_text(reason, "USM metadata/backpressure breach p99=", f3(m.metadata_p99_us),
                " queue=", f3(m.metadata_queue_age_us));
    scale_metadata(s, m, reason);
  }
}

}  // namespace velmora
