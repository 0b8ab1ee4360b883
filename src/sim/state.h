// SimState is the one mutable record of a run, passed by reference to every
// operation. It reads the run's Scenario and never changes it: the live
// topology is the state's own copy, which scaling grows. It seeds the
// generator once and owns the counters, the transaction groups, the seven
// metric windows and the log of what the current tick produced.
#pragma once

#include <cstdint>
#include <vector>

#include "base/random.h"
#include "scenario/scenario.h"
#include "sim/events.h"
#include "sim/metric_window.h"
#include "sim/records.h"
#include "sim/syncing_txgs.h"
#include "sim/txg.h"

namespace velmora {

// Everything one tick (or the end of the run) produced, in the order it was
// produced. The run loop hands it to the output and empties it; the vectors
// keep their capacity, so after the first ticks recording does not allocate.
struct TickLog {
  std::vector<RdmaBatch> batches;
  std::vector<KernelRun> kernels;
  std::vector<TxgRow> txg_rows;
  std::vector<Event> events;
  std::vector<ScalingDecision> decisions;
};

// Empties every list, keeping the capacity.
void clear_log(TickLog& log);

struct SimState {
  const Scenario& scenario;
  Topology topology;                    // the live topology: the scenario's, grown by scaling
  int64_t now_us = 0;                   // µs, time of the current tick
  int64_t admitted_total = 0;           // requests
  int64_t rejected_total = 0;           // requests
  int64_t requests_total = 0;           // requests
  int64_t rdma_packets_total = 0;       // packets
  int64_t cnp_packets_total = 0;        // packets
  int64_t ecn_marks_total = 0;          // packets
  double pfc_pause_us_total = 0.0;      // µs
  int64_t scaling_actions = 0;          // recorded actions
  int64_t last_scale_us = -1000000000;  // µs; far enough back not to block the first action
  double gpu_backlog_us = 0.0;          // µs of GPU work carried over, 0..20000
  double metadata_queue_age_us = 0.0;   // µs
  double roce_backlog_bytes = 0.0;      // bytes offered but not carried last tick
  Txg txg{};                            // the open transaction group
  SyncingTxgs syncing{};                // groups whose sync started, oldest first
  int64_t next_txg_id = 2;
  int64_t rdma_batch_seq = 0;                // last batch id issued
  int64_t gpu_kernel_seq = 0;                // last kernel id issued
  int64_t event_seq = 0;                     // last event id issued
  MetricWindow roce_latency_window{};        // µs
  MetricWindow roce_util_window{};           // utilisation
  MetricWindow gpu_latency_window{};         // µs
  MetricWindow gpu_util_window{};            // utilisation
  MetricWindow txg_lag_window{};             // µs
  MetricWindow metadata_latency_window{};    // µs
  MetricWindow metadata_queue_age_window{};  // µs
  TickLog log{};
  Rng rng{};
};

// A fresh state for `scenario`: clock 0, the scenario's topology, TXG 1 open
// since 0, generator seeded from the scenario's seed, nothing logged.
SimState new_state(const Scenario& scenario);

}  // namespace velmora
