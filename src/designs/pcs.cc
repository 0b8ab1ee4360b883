#include "designs/pcs.h"

#include <array>

#include "base/numeric.h"
#include "base/random.h"
#include "base/units.h"
#include "models/gpu_kernels.h"
#include "models/metadata.h"
#include "models/rdma.h"
#include "models/zfs_txg.h"

namespace velmora {

TickResult tick_pcs(const TickContext& c) {
  const Workload& w = c.scenario.workload;
  const Topology& t = c.model.topology;
  double tick_s = static_cast<double>(c.model.tick_us) / kUsPerSecond;

  TickResult r;
  int64_t interactive = jittered_count(c.rng, tick_s * c.rates.interactive_rps);
  int64_t batch = jittered_count(c.rng, tick_s * c.rates.batch_rps);
  int64_t restore = jittered_count(c.rng, tick_s * c.rates.restore_rps);
  r.requests = interactive + batch + restore;
  c.totals.requests += r.requests;
  emit_event(c.model.recorder, c.model.now_us, EventKind::kWorkloadArrival, r.requests,
             ArrivalDetail{System::kPcs, interactive, batch, restore, 0});

  int64_t capacity = max_first<int64_t>(1, t.interactive_workers + total_gpus(t) / 2);
  r.admitted = min_first(r.requests, capacity);
  r.rejected = max_first<int64_t>(0, r.requests - r.admitted);
  c.totals.admitted += r.admitted;
  c.totals.rejected += r.rejected;
  emit_event(c.model.recorder, c.model.now_us, EventKind::kAdmissionDecision, r.admitted,
             AdmissionDetail{r.admitted, r.rejected});

  double admitted = static_cast<double>(r.admitted);
  int64_t kv_hydration_bytes = trunc_sat((admitted * w.kv_hydrate_kb) * kBytesPerKib);
  int64_t kv_persist_bytes = trunc_sat((admitted * w.kv_write_kb) * kBytesPerKib);
  // Every batch arrival loads its model object, admitted or not.
  int64_t object_load_bytes =
      trunc_sat((static_cast<double>(batch) * w.object_read_kb) * kBytesPerKib);
  int64_t nvmeof_write_bytes =
      trunc_sat(((c.rates.bulk_write_mbps * kBitsPerMegabit) / kBitsPerByte) * tick_s);
  int64_t collective_bytes =
      total_gpu_nodes(t) <= 1 ? 0 : trunc_sat((admitted * 64.0) * kBytesPerKib);

  const std::array<TrafficItem, 5> traffic = {{
      {"kv_hydration", "RDMA_READ", 1001, kv_hydration_bytes},
      {"kv_persist", "RDMA_WRITE", 1002, kv_persist_bytes},
      {"model_object_load", "RDMA_READ", 1003, object_load_bytes},
      {"zfs_nvmeof_write", "RDMA_WRITE", 1004, nvmeof_write_bytes},
      {"gpu_collective", "SEND", 1005, collective_bytes},
  }};
  r.rdma = model_rdma(c.model, c.models.fabric, traffic);

  std::array<KernelSpec, 4> specs = make_kernel_specs(w, interactive, batch, restore);
  r.gpu = model_gpu_kernels(c.model, c.models.gpu, specs, r.rdma.p99_latency_us);

  // written = bulk stream + kv_persist; blocks of 128 KiB
  int64_t written_bytes = nvmeof_write_bytes + kv_persist_bytes;
  double written_mb = static_cast<double>(written_bytes) / kBytesPerMib;
  int64_t blocks = ceil_div(written_bytes, kBlockBytes);
  r.txg_lag_us = update_zfs_txg(c.model, c.models.txgs, written_mb, blocks);

  int64_t metadata_ops = jittered_count(c.rng, tick_s * c.rates.metadata_ops_rps) + r.admitted / 2;
  MetadataResult metadata = model_metadata(c.model, c.models.metadata, metadata_ops);
  r.metadata_p99_us = metadata.metadata_p99_us;
  r.metadata_queue_age_us = metadata.metadata_queue_age_us;

  return r;
}

}  // namespace velmora
