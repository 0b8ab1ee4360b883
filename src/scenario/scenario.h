// The input of one run: the scenario records with their built-in defaults,
// their enumerations with text forms, and the topology totals. A loaded
// Scenario is never changed by the run: scaling grows the run's own copy of
// the Topology (Simulation::topology) and the faults take from it and give
// back, and the totals are recomputed at every use so they always follow the
// topology they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/faults.h"
#include "scenario/schedule.h"

namespace velmora {

enum class System { kPcs, kUsm };
inline constexpr System kSystems[] = {System::kPcs, System::kUsm};
enum class ScaleMode { kNone, kVertical, kHorizontal, kBoth };

struct Workload {
  double interactive_rps = 1000.0;            // requests/s
  double batch_rps = 120.0;                   // requests/s
  double restore_rps = 20.0;                  // requests/s
  double metadata_ops_rps = 2000.0;           // operations/s
  double bulk_write_mbps = 9000.0;            // megabits/s (10^6 bits)
  double kv_hydrate_kb = 768.0;               // KiB per admitted request
  double kv_write_kb = 192.0;                 // KiB per admitted request
  double object_read_kb = 512.0;              // KiB per object
  double object_write_kb = 1024.0;            // KiB per object
  int64_t avg_prompt_tokens = 1536;           // tokens
  int64_t avg_output_tokens = 128;            // tokens
  double gpu_flop_t_per_prompt_1k = 0.9;      // teraFLOP per 1000 prompt tokens
  double gpu_flop_t_per_decode_token = 0.03;  // teraFLOP per output token
  double gpu_hbm_mb_per_req = 128.0;          // MiB of HBM traffic per request

  bool operator==(const Workload&) const = default;
};

struct Topology {
  int64_t pods = 1;                        // pods
  int64_t racks_per_pod = 2;               // racks
  int64_t gpu_nodes_per_rack = 4;          // GPU nodes
  int64_t gpus_per_node = 8;               // GPUs
  double gpu_tflops_per_gpu = 650.0;       // teraFLOP/s
  double gpu_hbm_gbps_per_gpu = 3000.0;    // gigabits/s
  int64_t gpu_sm_count = 132;              // streaming multiprocessors per GPU
  int64_t rdma_rails = 2;                  // rails
  double roce_gbps_per_rail = 200.0;       // gigabits/s
  int64_t roce_mtu_bytes = 9000;           // bytes
  int64_t roce_hops = 4;                   // switch traversals
  double roce_switch_latency_us = 0.45;    // µs per hop
  double roce_nic_latency_us = 1.2;        // µs per NIC traversal
  double roce_propagation_us = 0.2;        // µs
  double roce_ecn_util_threshold = 0.65;   // utilisation
  double roce_pfc_util_threshold = 0.92;   // utilisation
  int64_t roce_header_bytes = 86;          // bytes per packet
  int64_t dpu_paths = 8;                   // DPU paths
  double dpu_gbps_per_path = 100.0;        // gigabits/s
  int64_t storage_nodes = 8;               // storage nodes
  int64_t zfs_txg_timeout_us = 120000;     // µs
  double zfs_dirty_data_max_mb = 4096.0;   // MiB
  double zfs_write_gbps_per_node = 18.0;   // gigabits/s
  int64_t zfs_sync_threads_per_node = 8;   // sync threads
  int64_t metadata_domains = 4;            // domains
  int64_t metadata_shards_per_domain = 8;  // shards
  int64_t api_nodes = 6;                   // API nodes
  int64_t orchestrators = 3;               // orchestrators
  int64_t interactive_workers = 16;        // workers
  int64_t restore_workers = 8;             // workers
  int64_t bulk_workers = 8;                // workers
  // The run's own, never read from a scenario file: what the faults in
  // effect took (core/faults.h). A loaded scenario has none of it.
  int64_t failed_gpu_nodes = 0;        // GPU nodes out of service
  int64_t failed_metadata_shards = 0;  // metadata shards out of service
  double rail_speed_factor = 1.0;      // × roce_gbps_per_rail where the fabric reads it
  double storage_speed_factor = 1.0;   // × zfs_write_gbps_per_node where the pool reads it
  double gpu_speed_factor = 1.0;       // × gpu_tflops_per_gpu where the GPU model reads it

  bool operator==(const Topology&) const = default;
};

struct Policy {
  double target_roce_p99_us = 18.0;             // µs
  double max_roce_util = 0.72;                  // utilisation
  double target_txg_lag_us = 250000.0;          // µs
  double target_gpu_kernel_p99_us = 1400.0;     // µs
  double max_gpu_util = 0.78;                   // utilisation
  double target_metadata_p99_us = 1500.0;       // µs
  double max_queue_age_us = 80000.0;            // µs
  int64_t scale_cooldown_us = 80000;            // µs
  int64_t max_rdma_rails = 16;                  // rails
  int64_t max_storage_nodes = 64;               // storage nodes
  int64_t max_gpu_nodes_per_rack = 32;          // GPU nodes
  int64_t max_gpus_per_node = 16;               // GPUs
  int64_t max_metadata_domains = 32;            // domains
  int64_t max_metadata_shards_per_domain = 64;  // shards

  bool operator==(const Policy&) const = default;
};

struct Scenario {
  std::string name = "scenario";
  System system = System::kPcs;
  int64_t duration_us = 3000000;  // µs, inclusive end of the tick loop
  int64_t tick_us = 1000;         // µs
  int64_t seed = 42;              // generator seed
  ScaleMode scale_mode = ScaleMode::kBoth;
  Workload workload;
  std::optional<LoadSchedule> schedule;  // "workload.schedule": rates that move; none: constant
  Topology topology;
  Policy policy;
  std::vector<Fault> faults;  // "faults": parts that fail during the run; none: nothing fails

  bool operator==(const Scenario&) const = default;
};

// Text forms. The parse_ functions give nothing for anything but the exact
// texts; system_of_string throws FatalError(unknown_text_message(...))
// instead: "unknown system: TEXT".
std::string_view string_of_system(System system);
std::optional<System> parse_system(std::string_view text);
System system_of_string(std::string_view text);
std::string_view string_of_scale_mode(ScaleMode mode);
std::optional<ScaleMode> parse_scale_mode(std::string_view text);

// The workload's constant rates.
OfferedRates constant_rates(const Workload& w);

// "unknown KEY: TEXT": a text key given a text it does not know.
std::string unknown_text_message(std::string_view key, std::string_view text);

// The topology's totals, inline: the models ask for them every tick.
// pods × racks_per_pod × gpu_nodes_per_rack − failed_gpu_nodes
inline int64_t total_gpu_nodes(const Topology& t) {
  return t.pods * t.racks_per_pod * t.gpu_nodes_per_rack - t.failed_gpu_nodes;
}
// total_gpu_nodes × gpus_per_node
inline int64_t total_gpus(const Topology& t) { return total_gpu_nodes(t) * t.gpus_per_node; }
// metadata_domains × metadata_shards_per_domain − failed_metadata_shards
inline int64_t total_metadata_shards(const Topology& t) {
  return t.metadata_domains * t.metadata_shards_per_domain - t.failed_metadata_shards;
}

// The totals above, by name. Each is kept in int64 and wraps like every count
// of the run, so one whose exact value passes 64 bits comes out wrong (often
// 0 or negative) everywhere it is printed; the bytes stay, and whoever shows
// the run says so (wrapped_totals).
enum class TopologyTotal { kGpuNodes, kGpus, kMetadataShards };
inline constexpr TopologyTotal kTopologyTotals[] = {TopologyTotal::kGpuNodes, TopologyTotal::kGpus,
                                                    TopologyTotal::kMetadataShards};

// Its name in timeline.csv and summary.json's final_topology: "gpu_nodes",
// "gpus", "metadata_shards".
std::string_view string_of_topology_total(TopologyTotal total);

// The keys of the topology group it is the product of, in order: "pods",
// "racks_per_pod", "gpu_nodes_per_rack".
std::span<const std::string_view> factor_keys(TopologyTotal total);

// Whether the total's exact value (its product, less the failed, in wide
// arithmetic) is outside int64, so that its int64 value is wrong.
bool total_wraps(const Topology& t, TopologyTotal total);

}  // namespace velmora
