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

// The p99 of each of the seven windows.
ScaleMetrics window_p99s(const ModelStates& models);

}  // namespace velmora
