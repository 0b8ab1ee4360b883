// The state of the four resource models, each owned by its model, and the
// one reading of their metric windows that the autoscaler and the run's
// summary share: each window's 99th percentile.
#pragma once

#include "models/gpu_kernels.h"
#include "models/metadata.h"
#include "models/rdma.h"
#include "models/zfs_txg.h"
#include "sim/records.h"

namespace velmora {

struct ModelStates {
  FabricState fabric;
  GpuState gpu;
  TxgState txgs;
  MetadataState metadata;
};

// The window whose p99 is `metric`, one of ScaleMetrics' members; inline, so
// that a constant member folds to its window.
template <typename States>  // ModelStates, const or not
auto& window_of(States& models, double ScaleMetrics::*metric) {
  if (metric == &ScaleMetrics::roce_p99_us) return models.fabric.latency_window;
  if (metric == &ScaleMetrics::roce_util) return models.fabric.util_window;
  if (metric == &ScaleMetrics::gpu_p99_us) return models.gpu.latency_window;
  if (metric == &ScaleMetrics::gpu_util) return models.gpu.util_window;
  if (metric == &ScaleMetrics::txg_lag_us) return models.txgs.lag_window;
  if (metric == &ScaleMetrics::metadata_p99_us) return models.metadata.latency_window;
  return models.metadata.queue_age_window;  // &ScaleMetrics::metadata_queue_age_us
}

// ScaleMetrics' members, one for each window.
inline constexpr double ScaleMetrics::*kScaleMetrics[] = {
    &ScaleMetrics::roce_p99_us,
    &ScaleMetrics::roce_util,
    &ScaleMetrics::gpu_p99_us,
    &ScaleMetrics::gpu_util,
    &ScaleMetrics::txg_lag_us,
    &ScaleMetrics::metadata_p99_us,
    &ScaleMetrics::metadata_queue_age_us,
};

// The p99 of each of the seven windows.
ScaleMetrics window_p99s(const ModelStates& models);

}  // namespace velmora
