/*
 * Sends a tick to the scenario's design, then runs the scaling evaluation. It can also pack the
 * tick's results into a timeline row.
 */
#include "designs/tick.h"

#include "designs/pcs.h"
#include "designs/usm.h"
#include "scaling/evaluate.h"

namespace velmora {
namespace {

TickResult run_design(SimState& s) {
  switch (s.scenario.system) {
    case System::kPcs:
      return tick_pcs(s);
    case System::kUsm:
      return tick_usm(s);
  }
  // This is reached only by a system value outside the listed ones, and pcs is the fallback.
  return tick_pcs(s);
}

}  // namespace

TickResult run_tick(SimState& s) {
  TickResult r = run_design(s);
  // Scaling comes after the design's models, so the tick's metrics are measured on the old
  // topology. timeline_row then reads the topology already changed.
  evaluate_scaling(s);
  return r;
}

TimelineRow timeline_row(const SimState& s, const TickResult& r) {
  return TimelineRow{
      .time_us = s.now_us,
      .requests = r.requests,
      .admitted = r.admitted,
      .rejected = r.rejected,
      .rdma_packets = r.rdma.packets,
      .roce_util = r.rdma.utilization,
      .roce_p99_us = r.rdma.p99_latency_us,
      .gpu_util = r.gpu.gpu_util,
      .gpu_p99_us = r.gpu.gpu_p99_us,
      .txg_dirty_mb = s.txg.dirty_mb,
      .txg_lag_us = r.txg_lag_us,
      .metadata_p99_us = r.metadata_p99_us,
      .metadata_queue_age_us = r.metadata_queue_age_us,
      .topology = s.topology,
  };
}

}  // namespace velmora
