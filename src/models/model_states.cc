#include "models/model_states.h"

namespace velmora {

ScaleMetrics window_p99s(const ModelStates& models) {
  return ScaleMetrics{
      .roce_p99_us = window_p99(models.fabric.latency_window),
      .roce_util = window_p99(models.fabric.util_window),
      .gpu_p99_us = window_p99(models.gpu.latency_window),
      .gpu_util = window_p99(models.gpu.util_window),
      .txg_lag_us = window_p99(models.txgs.lag_window),
      .metadata_p99_us = window_p99(models.metadata.latency_window),
      .metadata_queue_age_us = window_p99(models.metadata.queue_age_window),
  };
}

}  // namespace velmora
