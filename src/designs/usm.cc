/*
 * Runs one tick of the usm design. It draws all arrivals and metadata operations first, then runs
 * the metadata model, whose queue age decides pressure. Pressure halves admission and cuts the
 * bulk stream to a third before the five RDMA traffic classes go to the fabric model. The fabric's
 * p99 latency then feeds the GPU model, and the written bytes feed the transaction-group model.
 * Unlike pcs, the metadata draw comes right after the requests.
 */
#include "designs/usm.h"

#include <array>

#include "base/numeric.h"
#include "base/units.h"
#include "designs/arrivals.h"
#include "models/gpu_kernels.h"
#include "models/metadata.h"
#include "models/rdma.h"
#include "models/zfs_txg.h"

namespace velmora {

TickResult tick_usm(const TickContext& c) {
  const Workload& w = c.scenario.workload;
  const Topology& t = c.model.topology;
  const Policy& p = c.scenario.policy;
  double tick_s = tick_seconds(c);

  TickResult r;
  const Arrivals arrivals = draw_arrivals(c, tick_s);
  const auto [interactive, batch, restore] = arrivals;
  // For example, 3 interactive, 2 batch and 10 drawn operations give 10 + 6 + 2 = 18.
  int64_t metadata_ops = draw_metadata_ops(c, tick_s) + 2 * interactive + batch;
  count_arrivals(c, System::kUsm, arrivals, metadata_ops, r);

  // The metadata model must run before admission because its queue age decides the capacity.
  MetadataResult metadata = model_metadata(c.model, c.models.metadata, metadata_ops);
  r.metadata_p99_us = metadata.metadata_p99_us;
  r.metadata_queue_age_us = metadata.metadata_queue_age_us;
  // The comparison is strict, so an age exactly at the limit is not pressure.
  bool pressure = metadata.metadata_queue_age_us > p.max_queue_age_us;

  // capacity = interactive_workers + 8 × api_nodes, halved under pressure
  int64_t capacity = t.interactive_workers + 8 * t.api_nodes;
  // For example, 4 workers and 2 API nodes give 4 + 16 = 20, which pressure halves to 10. A
  // capacity of 1 halves to 0 and turns every request away.
  if (pressure) capacity = capacity / 2;
  admit(c, capacity, r);
  // The event's byte field carries the number of rejected requests.
  if (pressure) {
    emit_event(c.model.recorder, c.model.now_us, EventKind::kBackpressureSignal, r.rejected,
               BackpressureDetail{});
  }

  int64_t object_read_bytes =
      trunc_sat((static_cast<double>(interactive) * w.object_read_kb) * kBytesPerKib);
  // A restore streams four times its object: 4 × 1024 bytes a KiB.
  int64_t restore_bytes = trunc_sat((static_cast<double>(restore) * w.object_read_kb) * 4096.0);
  int64_t object_write_bytes =
      trunc_sat((static_cast<double>(interactive + batch) * w.object_write_kb) * kBytesPerKib);
  int64_t bulk_bytes =
      trunc_sat(((c.rates.bulk_write_mbps * kBitsPerMegabit) / kBitsPerByte) * tick_s);
  // Integer division applies here, so 10 bytes become 3.
  if (pressure) bulk_bytes = bulk_bytes / 3;
  // Each metadata operation writes 512 bytes of journal.
  int64_t journal_bytes = metadata_ops * 512;

  const std::array<TrafficItem, 5> traffic = {{
      {"interactive_object_read", "RDMA_READ", 2001, object_read_bytes},
      {"restore_stream", "RDMA_READ", 2002, restore_bytes},
      {"metadata_journal", "RDMA_WRITE", 2003, journal_bytes},
      {"bulk_transfer", "RDMA_WRITE", 2004, bulk_bytes},
      {"zfs_nvmeof_write", "RDMA_WRITE", 2005, object_write_bytes},
  }};
  r.rdma = model_rdma(c.model, c.models.fabric, traffic);

  // The GPU sees half the interactive and batch arrivals, rounded down (3 becomes 1), and every
  // restore.
  std::array<KernelSpec, 4> specs = make_kernel_specs(w, interactive / 2, batch / 2, restore);
  r.gpu = model_gpu_kernels(c.model, c.models.gpu, specs, r.rdma.p99_latency_us);

  // written = object writes + bulk / 2; blocks of 128 KiB
  int64_t written_bytes = object_write_bytes + bulk_bytes / 2;
  double written_mb = static_cast<double>(written_bytes) / kBytesPerMib;
  int64_t blocks = ceil_div(written_bytes, kBlockBytes);
  r.txg_lag_us = update_zfs_txg(c.model, c.models.txgs, written_mb, blocks);

  return r;
}

}  // namespace velmora
