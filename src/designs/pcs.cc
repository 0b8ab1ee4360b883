#include "designs/pcs.h"

#include <array>

#include "base/numeric.h"
#include "base/random.h"
#include "models/gpu_kernels.h"
#include "models/metadata.h"
#include "models/rdma.h"
#include "models/zfs_txg.h"
#include "sim/events.h"

namespace velmora {

TickResult tick_pcs(SimState& s) {
  const Workload& w = s.scenario.workload;
  const Topology& t = s.topology;
  // tick_s = tick_us / 1e6
  double tick_s = static_cast<double>(s.scenario.tick_us) / 1000000.0;

  TickResult r;
  int64_t interactive = poisson_like(s.rng, tick_s * w.interactive_rps);
  int64_t batch = poisson_like(s.rng, tick_s * w.batch_rps);
  int64_t restore = poisson_like(s.rng, tick_s * w.restore_rps);
  r.requests = interactive + batch + restore;
  s.requests_total += r.requests;
  emit_event(s, EventKind::kWorkloadArrival, r.requests,
             ArrivalDetail{System::kPcs, interactive, batch, restore, 0});

  // capacity = max(1, interactive_workers + total_gpus / 2)
  int64_t capacity = max_first<int64_t>(1, t.interactive_workers + total_gpus(t) / 2);
  r.admitted = min_first(r.requests, capacity);
  r.rejected = max_first<int64_t>(0, r.requests - r.admitted);
  s.admitted_total += r.admitted;
  s.rejected_total += r.rejected;
  emit_event(s, EventKind::kAdmissionDecision, r.admitted, AdmissionDetail{r.admitted, r.rejected});

  double admitted = static_cast<double>(r.admitted);
  // kv_hydration = trunc((admitted × kv_hydrate_kb) × 1024)
  int64_t kv_hydration_bytes = trunc_sat((admitted * w.kv_hydrate_kb) * 1024.0);
  // kv_persist = trunc((admitted × kv_write_kb) × 1024)
  int64_t kv_persist_bytes = trunc_sat((admitted * w.kv_write_kb) * 1024.0);
  // object_load = trunc((batch × object_read_kb) × 1024), every batch arrival
  int64_t object_load_bytes = trunc_sat((static_cast<double>(batch) * w.object_read_kb) * 1024.0);
  // nvmeof_write = trunc(((bulk_write_mbps × 1e6) / 8) × tick_s)
  int64_t nvmeof_write_bytes = trunc_sat(((w.bulk_write_mbps * 1000000.0) / 8.0) * tick_s);
  // collective = trunc((admitted × 64) × 1024) on more than one GPU node
  int64_t collective_bytes = total_gpu_nodes(t) <= 1 ? 0 : trunc_sat((admitted * 64.0) * 1024.0);

  const std::array<TrafficItem, 5> traffic = {{
      {"kv_hydration", "RDMA_READ", 1001, kv_hydration_bytes},
      {"kv_persist", "RDMA_WRITE", 1002, kv_persist_bytes},
      {"model_object_load", "RDMA_READ", 1003, object_load_bytes},
      {"zfs_nvmeof_write", "RDMA_WRITE", 1004, nvmeof_write_bytes},
      {"gpu_collective", "SEND", 1005, collective_bytes},
  }};
  r.rdma = model_rdma(s, traffic);

  std::array<KernelSpec, 4> specs = make_kernel_specs(s, interactive, batch, restore);
  r.gpu = model_gpu_kernels(s, specs, r.rdma.p99_latency_us);

  // written = bulk stream + kv_persist; blocks of 128 KiB
  int64_t written_bytes = nvmeof_write_bytes + kv_persist_bytes;
  double written_mb = static_cast<double>(written_bytes) / 1048576.0;
  int64_t blocks = ceil_div(written_bytes, 131072);
  r.txg_lag_us = update_zfs_txg(s, written_mb, blocks);

  // metadata_ops = draw + admitted / 2
  int64_t metadata_ops = poisson_like(s.rng, tick_s * w.metadata_ops_rps) + r.admitted / 2;
  MetadataResult metadata = model_metadata(s, metadata_ops);
  r.metadata_p99_us = metadata.metadata_p99_us;
  r.metadata_queue_age_us = metadata.metadata_queue_age_us;

  return r;
}

}  // namespace velmora
