// SimState is the one mutable record of a run, passed by reference to every
// operation. It refers to the run's Scenario (scaling changes its topology in
// place, and everyone sees the change), seeds the generator once, and owns the
// counters, the transaction groups, the seven metric windows and the seven
// line buffers whose bytes become the CSV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/metric_window.h"
#include "core/output.h"
#include "core/random.h"
#include "core/txg.h"
#include "scenario/scenario.h"

namespace velmora {

struct SimState {
  Scenario& scenario;
  int64_t now_us = 0;  // µs, time of the current tick
  int64_t admitted_total = 0;
  int64_t rejected_total = 0;
  int64_t requests_total = 0;
  int64_t rdma_packets_total = 0;
  int64_t cnp_packets_total = 0;
  int64_t ecn_marks_total = 0;
  double pfc_pause_us_total = 0.0;  // µs
  int64_t scaling_actions = 0;
  int64_t last_scale_us = -1000000000;  // µs; far enough back not to block the first action
  double gpu_backlog_us = 0.0;          // µs of GPU work carried over, 0..20000
  double metadata_queue_age_us = 0.0;   // µs
  double roce_backlog_bytes = 0.0;      // bytes offered but not carried last tick
  Txg txg{};                            // the open transaction group
  std::vector<Txg> syncing_txgs{};      // oldest first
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
  LineBuffer timeline_lines{};
  LineBuffer rdma_lines{};
  LineBuffer txg_lines{};
  LineBuffer gpu_lines{};
  LineBuffer event_lines{};
  LineBuffer scaling_lines{};
  LineBuffer component_lines{};
  Rng rng{};
  std::string detail{};  // scratch for one trace detail, reused so events do not allocate
};

inline constexpr std::string_view kTimelineHeader =
    "time_us,system,requests,admitted,rejected,rdma_packets,roce_util,roce_p99_us,gpu_util,"
    "gpu_p99_us,txg_dirty_mb,txg_lag_us,metadata_p99_us,metadata_queue_age_us,pods,gpu_nodes,"
    "gpus,rdma_rails,roce_gbps_per_rail,storage_nodes,metadata_domains,metadata_shards";
inline constexpr std::string_view kRdmaHeader =
    "time_us,batch_id,traffic_class,opcode,qp,psn_start,payload_bytes,packet_count,wire_bytes,"
    "mtu,rails,gbps_per_rail,utilization,serialization_us,queue_delay_us,base_latency_us,"
    "p99_latency_us,ecn_marks,cnp_packets,pfc_pause_us,retransmits";
inline constexpr std::string_view kTxgHeader =
    "time_us,txg_id,event,phase,dirty_mb,blocks,open_us,quiesce_us,sync_start_us,sync_done_us,"
    "storage_nodes,write_gbps_per_node,sync_threads_per_node,estimated_lag_us";
inline constexpr std::string_view kGpuHeader =
    "time_us,kernel_id,kernel_type,batch_size,gpus,node_count,flops_t,hbm_bytes,rdma_bytes,"
    "occupancy,compute_us,mem_us,rdma_wait_us,queue_us,duration_us";
inline constexpr std::string_view kEventHeader = "event_id,time_us,src,dst,event_kind,bytes,detail";
inline constexpr std::string_view kScalingHeader =
    "time_us,system,scale_mode,action,dimension,reason,before,after,roce_p99_us,roce_util,"
    "gpu_p99_us,gpu_util,txg_lag_us,metadata_p99_us,metadata_queue_age_us";
inline constexpr std::string_view kComponentHeader = "component_id,component_kind,ports";

// A fresh state for `scenario`: clock 0, TXG 1 open since 0, generator seeded
// from the scenario's seed, every buffer holding its header and the component
// buffer its rows as well. Writes no TXG row and no event.
SimState new_state(Scenario& scenario);

}  // namespace velmora
