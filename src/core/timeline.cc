/*
 * Turns one tick's results into a timeline.csv row, together with the state's current topology and
 * open transaction group.
 */
#include "core/timeline.h"

namespace velmora {

void append_timeline(SimState& s, int64_t requests, int64_t admitted, int64_t rejected,
                     const RdmaResult& rdma, const GpuKernelResult& gpu, double txg_lag_us,
                     double metadata_p99_us, double metadata_queue_age_us) {
  const Topology& t = s.scenario.topology;
  // The column order must match kTimelineHeader. The topology columns are read when the call is
  // made, so they already show any scaling applied earlier in the same tick.
  add_row(s.timeline_lines, s.now_us, string_of_system(s.scenario.system), requests, admitted,
          rejected, rdma.packets, f6(rdma.utilization), f6(rdma.p99_latency_us), f6(gpu.gpu_util),
          f6(gpu.gpu_p99_us), f6(s.txg.dirty_mb), f6(txg_lag_us), f6(metadata_p99_us),
          f6(metadata_queue_age_us), t.pods, total_gpu_nodes(t), total_gpus(t), t.rdma_rails,
          f6(t.roce_gbps_per_rail), t.storage_nodes, t.metadata_domains, total_metadata_shards(t));
}

}  // namespace velmora
