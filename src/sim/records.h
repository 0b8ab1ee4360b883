// The records a tick produces, one struct per kind of output row. Models and
// the scaling evaluation fill them with numbers and fixed names only, never
// with text; the output layer turns them into rows. Each record is a
// snapshot: it holds every value its row shows as it was when the record was
// made, so a scaling action later in the same tick cannot change it.
#pragma once

#include <cstdint>
#include <string_view>

#include "scenario/scenario.h"
#include "sim/txg.h"

namespace velmora {

// One row of timeline.csv: the tick's figures and the topology after it.
struct TimelineRow {
  int64_t time_us = 0;                 // µs
  int64_t requests = 0;                // arrivals this tick
  int64_t admitted = 0;                // requests admitted this tick
  int64_t rejected = 0;                // requests rejected this tick
  int64_t rdma_packets = 0;            // packets sent this tick
  double roce_util = 0.0;              // utilisation
  double roce_p99_us = 0.0;            // µs
  double gpu_util = 0.0;               // utilisation
  double gpu_p99_us = 0.0;             // µs
  double txg_dirty_mb = 0.0;           // MiB in the open TXG after the tick
  double txg_lag_us = 0.0;             // µs
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs
  Topology topology;                   // after the tick's scaling actions
};

// One fabric batch: one non-empty traffic item of a tick (rdma_packets.csv).
struct RdmaBatch {
  int64_t time_us = 0;             // µs
  int64_t batch_id = 0;            // from 1, one per batch of the run
  std::string_view traffic_class;  // e.g. "kv_hydration"
  std::string_view opcode;         // "RDMA_READ", "RDMA_WRITE" or "SEND"
  int64_t qp = 0;                  // queue pair
  int64_t psn_start = 0;           // first packet sequence number
  int64_t payload_bytes = 0;       // bytes
  int64_t packet_count = 0;        // packets
  int64_t wire_bytes = 0;          // bytes, payload plus headers and framing
  int64_t mtu_bytes = 0;           // bytes
  int64_t rails = 0;               // rails
  double gbps_per_rail = 0.0;      // gigabits/s
  double utilization = 0.0;        // utilisation of the tick
  double serialization_us = 0.0;   // µs
  double queue_delay_us = 0.0;     // µs
  double base_latency_us = 0.0;    // µs
  double latency_us = 0.0;         // µs, this batch's latency
  int64_t ecn_marks = 0;           // packets
  int64_t cnp_packets = 0;         // packets
  double pfc_pause_us = 0.0;       // µs
  int64_t retransmits = 0;         // packets
};

// One GPU kernel run (gpu_kernels.csv).
struct KernelRun {
  int64_t time_us = 0;           // µs
  int64_t kernel_id = 0;         // from 1, one per kernel run of the run
  std::string_view kernel_type;  // e.g. "decode_attention_kv"
  int64_t batch_size = 0;        // requests
  int64_t gpus = 0;              // GPUs
  int64_t node_count = 0;        // GPU nodes
  double flops_t = 0.0;          // teraFLOP
  int64_t hbm_bytes = 0;         // bytes
  int64_t rdma_bytes = 0;        // bytes
  double occupancy = 0.0;        // fraction of the GPU pool
  double compute_us = 0.0;       // µs
  double mem_us = 0.0;           // µs
  double rdma_wait_us = 0.0;     // µs
  double queue_us = 0.0;         // µs
  double duration_us = 0.0;      // µs
};

// What happened to a transaction group.
enum class TxgEvent {
  kOpen,
  kQuiesceDirtyLimit,
  kQuiesceTimeout,
  kQuiesceFinalFlush,
  kSyncStart,
  kSyncDoneCommit,
  kFinalSyncDoneCommit,
};

std::string_view string_of_txg_event(TxgEvent event);

// One transaction-group transition (openzfs_txg.csv).
struct TxgRow {
  int64_t time_us = 0;  // µs
  Txg txg;              // the group after the transition
  TxgEvent event = TxgEvent::kOpen;
  int64_t storage_nodes = 0;          // storage nodes
  double write_gbps_per_node = 0.0;   // gigabits/s
  int64_t sync_threads_per_node = 0;  // sync threads
  double lag_us = 0.0;                // µs, estimated TXG lag (0.0 where not computed)
};

// The four scaling actions, each growing one dimension of the topology.
enum class ScaleAction { kRoce, kGpu, kZfs, kMetadata };

// "scale_roce_v2", "scale_gpu_capacity", "scale_zfs_txg_writeback", "scale_metadata_mesh".
std::string_view string_of_scale_action(ScaleAction action);
// "network", "compute", "storage", "metadata".
std::string_view dimension_of(ScaleAction action);

// The p99 of each metric window at evaluation time.
struct ScaleMetrics {
  double roce_p99_us = 0.0;            // µs
  double roce_util = 0.0;              // utilisation
  double gpu_p99_us = 0.0;             // µs
  double gpu_util = 0.0;               // utilisation
  double txg_lag_us = 0.0;             // µs
  double metadata_p99_us = 0.0;        // µs
  double metadata_queue_age_us = 0.0;  // µs
};

// One recorded scaling action (scaling_decisions.csv).
struct ScalingDecision {
  int64_t time_us = 0;  // µs
  ScaleAction action = ScaleAction::kRoce;
  ScaleMetrics metrics;  // what the evaluation saw
  Topology before;       // the topology before the action
  Topology after;        // and after it
};

}  // namespace velmora
