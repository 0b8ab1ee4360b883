/*
 * Runs one tick of the pcs design. It draws arrivals, admits them against a capacity set by
 * workers and GPUs, and turns the admitted and batch counts into five RDMA traffic classes. It
 * then feeds the fabric's p99 latency into the GPU model and the written bytes into the
 * transaction-group model. The metadata operations are drawn last, so the generator's sequence
 * depends on this order.
 */
#include "designs/pcs.h"

#include <array>

#include "base/numeric.h"
#include "base/units.h"
#include "designs/arrivals.h"
#include "models/gpu_kernels.h"
#include "models/metadata.h"
#include "models/rdma.h"
#include "models/zfs_txg.h"

namespace velmora {

TickResult tick_pcs(const TickContext& c) {
  const Workload& w = c.scenario.workload;
  const Topology& t = c.model.topology;
  double tick_s = tick_seconds(c);

  TickResult r;
  const Arrivals arrivals = draw_arrivals(c, tick_s);
  const auto [interactive, batch, restore] = arrivals;
  count_arrivals(c, System::kPcs, arrivals, 0, r);

  // With 4 interactive workers and 10 GPUs the capacity is 4 + 10/2 = 9. With no workers and one
  // GPU it is 0 + 0, which the floor raises to 1.
  admit(c, max_first<int64_t>(1, t.interactive_workers + total_gpus(t) / 2), r);
  emit_event(c.model.recorder, c.model.now_us, EventKind::kAdmissionDecision, r.admitted,
             AdmissionDetail{r.admitted, r.rejected});

  double admitted = static_cast<double>(r.admitted);
  // These byte counts scale only with admitted requests, unlike the object load, which counts
  // every batch arrival.
  int64_t kv_hydration_bytes = trunc_sat((admitted * w.kv_hydrate_kb) * kBytesPerKib);
  int64_t kv_persist_bytes = trunc_sat((admitted * w.kv_write_kb) * kBytesPerKib);
  // Every batch arrival loads its model object, admitted or not.
  int64_t object_load_bytes =
      trunc_sat((static_cast<double>(batch) * w.object_read_kb) * kBytesPerKib);
  // The bulk stream's rate in megabits per second is converted to bytes per second, then
  // multiplied by the tick's length in seconds.
  int64_t nvmeof_write_bytes =
      trunc_sat(((c.rates.bulk_write_mbps * kBitsPerMegabit) / kBitsPerByte) * tick_s);
  // Collective traffic exists only with more than one GPU node, at 64 KiB per admitted request.
  int64_t collective_bytes =
      total_gpu_nodes(t) <= 1 ? 0 : trunc_sat((admitted * 64.0) * kBytesPerKib);

  // The qp numbers 1001 to 1005 set each traffic class apart in the RDMA rows.
  const std::array<TrafficItem, 5> traffic = {{
      {"kv_hydration", "RDMA_READ", 1001, kv_hydration_bytes},
      {"kv_persist", "RDMA_WRITE", 1002, kv_persist_bytes},
      {"model_object_load", "RDMA_READ", 1003, object_load_bytes},
      {"zfs_nvmeof_write", "RDMA_WRITE", 1004, nvmeof_write_bytes},
      {"gpu_collective", "SEND", 1005, collective_bytes},
  }};
  r.rdma = model_rdma(c.model, c.models.fabric, traffic);

  std::array<KernelSpec, 4> specs = make_kernel_specs(w, interactive, batch, restore);
  // The GPU model takes the fabric's p99 latency, so the fabric has to be modelled first.
  r.gpu = model_gpu_kernels(c.model, c.models.gpu, specs, r.rdma.p99_latency_us);

  // written = bulk stream + kv_persist; blocks of 128 KiB
  int64_t written_bytes = nvmeof_write_bytes + kv_persist_bytes;
  double written_mb = static_cast<double>(written_bytes) / kBytesPerMib;
  // A partial block counts as a whole one. For example, 1 byte is 1 block and 0 bytes are 0
  // blocks.
  int64_t blocks = ceil_div(written_bytes, kBlockBytes);
  r.txg_lag_us = update_zfs_txg(c.model, c.models.txgs, written_mb, blocks);

  // Half the admitted requests are added with integer division, so 5 admitted requests add 2.
  int64_t metadata_ops = draw_metadata_ops(c, tick_s) + r.admitted / 2;
  MetadataResult metadata = model_metadata(c.model, c.models.metadata, metadata_ops);
  r.metadata_p99_us = metadata.metadata_p99_us;
  r.metadata_queue_age_us = metadata.metadata_queue_age_us;

  return r;
}

}  // namespace velmora
