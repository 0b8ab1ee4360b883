// The scenario's keys, one table per group: each row names the JSON key, the
// JSON kind it takes, the record member it fills, its default (read from the
// record's own initialiser, so the two cannot disagree) and its unit. The
// loader reads the groups through these tables and nothing else; the checker,
// the fuzzing dictionary and the documentation list keys from them too.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scenario/scenario.h"

namespace velmora {

// What JSON a key takes. A number key takes any number literal or a numeric
// string ("1500"); an integer key takes only an integer literal.
enum class FieldKind { kNumber, kInteger };

std::string_view string_of_field_kind(FieldKind kind);

template <typename Group>
struct Field {
  std::string_view key;
  FieldKind kind;
  double Group::*number;    // set for kNumber, null otherwise
  int64_t Group::*integer;  // set for kInteger, null otherwise
  double number_default;    // Group{}.*number for kNumber
  int64_t integer_default;  // Group{}.*integer for kInteger
  std::string_view unit;    // of the value, for people
};

template <typename Group>
constexpr Field<Group> number_field(std::string_view key, double Group::*member,
                                    std::string_view unit) {
  return Field<Group>{key, FieldKind::kNumber, member, nullptr, Group{}.*member, 0, unit};
}

template <typename Group>
constexpr Field<Group> integer_field(std::string_view key, int64_t Group::*member,
                                     std::string_view unit) {
  return Field<Group>{key, FieldKind::kInteger, nullptr, member, 0.0, Group{}.*member, unit};
}

inline constexpr Field<Workload> kWorkloadFields[] = {
    number_field("interactive_rps", &Workload::interactive_rps, "requests/s"),
    number_field("batch_rps", &Workload::batch_rps, "requests/s"),
    number_field("restore_rps", &Workload::restore_rps, "requests/s"),
    number_field("metadata_ops_rps", &Workload::metadata_ops_rps, "operations/s"),
    number_field("bulk_write_mbps", &Workload::bulk_write_mbps, "megabits/s"),
    number_field("kv_hydrate_kb", &Workload::kv_hydrate_kb, "KiB per admitted request"),
    number_field("kv_write_kb", &Workload::kv_write_kb, "KiB per admitted request"),
    number_field("object_read_kb", &Workload::object_read_kb, "KiB per object"),
    number_field("object_write_kb", &Workload::object_write_kb, "KiB per object"),
    integer_field("avg_prompt_tokens", &Workload::avg_prompt_tokens, "tokens"),
    integer_field("avg_output_tokens", &Workload::avg_output_tokens, "tokens"),
    number_field("gpu_flop_t_per_prompt_1k", &Workload::gpu_flop_t_per_prompt_1k,
                 "teraFLOP per 1000 prompt tokens"),
    number_field("gpu_flop_t_per_decode_token", &Workload::gpu_flop_t_per_decode_token,
                 "teraFLOP per output token"),
    number_field("gpu_hbm_mb_per_req", &Workload::gpu_hbm_mb_per_req, "MiB per request"),
};

inline constexpr Field<Topology> kTopologyFields[] = {
    integer_field("pods", &Topology::pods, "pods"),
    integer_field("racks_per_pod", &Topology::racks_per_pod, "racks"),
    integer_field("gpu_nodes_per_rack", &Topology::gpu_nodes_per_rack, "GPU nodes"),
    integer_field("gpus_per_node", &Topology::gpus_per_node, "GPUs"),
    number_field("gpu_tflops_per_gpu", &Topology::gpu_tflops_per_gpu, "teraFLOP/s"),
    number_field("gpu_hbm_gbps_per_gpu", &Topology::gpu_hbm_gbps_per_gpu, "gigabits/s"),
    integer_field("gpu_sm_count", &Topology::gpu_sm_count, "streaming multiprocessors"),
    integer_field("rdma_rails", &Topology::rdma_rails, "rails"),
    number_field("roce_gbps_per_rail", &Topology::roce_gbps_per_rail, "gigabits/s"),
    integer_field("roce_mtu_bytes", &Topology::roce_mtu_bytes, "bytes"),
    integer_field("roce_hops", &Topology::roce_hops, "switch traversals"),
    number_field("roce_switch_latency_us", &Topology::roce_switch_latency_us, "µs per hop"),
    number_field("roce_nic_latency_us", &Topology::roce_nic_latency_us, "µs per NIC"),
    number_field("roce_propagation_us", &Topology::roce_propagation_us, "µs"),
    number_field("roce_ecn_util_threshold", &Topology::roce_ecn_util_threshold, "utilisation"),
    number_field("roce_pfc_util_threshold", &Topology::roce_pfc_util_threshold, "utilisation"),
    integer_field("roce_header_bytes", &Topology::roce_header_bytes, "bytes per packet"),
    integer_field("dpu_paths", &Topology::dpu_paths, "DPU paths"),
    number_field("dpu_gbps_per_path", &Topology::dpu_gbps_per_path, "gigabits/s"),
    integer_field("storage_nodes", &Topology::storage_nodes, "storage nodes"),
    integer_field("zfs_txg_timeout_us", &Topology::zfs_txg_timeout_us, "µs"),
    number_field("zfs_dirty_data_max_mb", &Topology::zfs_dirty_data_max_mb, "MiB"),
    number_field("zfs_write_gbps_per_node", &Topology::zfs_write_gbps_per_node, "gigabits/s"),
    integer_field("zfs_sync_threads_per_node", &Topology::zfs_sync_threads_per_node,
                  "sync threads"),
    integer_field("metadata_domains", &Topology::metadata_domains, "domains"),
    integer_field("metadata_shards_per_domain", &Topology::metadata_shards_per_domain, "shards"),
    integer_field("api_nodes", &Topology::api_nodes, "API nodes"),
    integer_field("orchestrators", &Topology::orchestrators, "orchestrators"),
    integer_field("interactive_workers", &Topology::interactive_workers, "workers"),
    integer_field("restore_workers", &Topology::restore_workers, "workers"),
    integer_field("bulk_workers", &Topology::bulk_workers, "workers"),
};

inline constexpr Field<Policy> kPolicyFields[] = {
    number_field("target_roce_p99_us", &Policy::target_roce_p99_us, "µs"),
    number_field("max_roce_util", &Policy::max_roce_util, "utilisation"),
    number_field("target_txg_lag_us", &Policy::target_txg_lag_us, "µs"),
    number_field("target_gpu_kernel_p99_us", &Policy::target_gpu_kernel_p99_us, "µs"),
    number_field("max_gpu_util", &Policy::max_gpu_util, "utilisation"),
    number_field("target_metadata_p99_us", &Policy::target_metadata_p99_us, "µs"),
    number_field("max_queue_age_us", &Policy::max_queue_age_us, "µs"),
    integer_field("scale_cooldown_us", &Policy::scale_cooldown_us, "µs"),
    integer_field("max_rdma_rails", &Policy::max_rdma_rails, "rails"),
    integer_field("max_storage_nodes", &Policy::max_storage_nodes, "storage nodes"),
    integer_field("max_gpu_nodes_per_rack", &Policy::max_gpu_nodes_per_rack, "GPU nodes"),
    integer_field("max_gpus_per_node", &Policy::max_gpus_per_node, "GPUs"),
    integer_field("max_metadata_domains", &Policy::max_metadata_domains, "domains"),
    integer_field("max_metadata_shards_per_domain", &Policy::max_metadata_shards_per_domain,
                  "shards"),
};

// The integer keys at the top level. The texts ("name", "system",
// "scale_mode") and the three groups are read by the loader by name, because
// their order decides which of two bad texts is reported. Not constexpr:
// clang (up to 16 at least) cannot build Scenario{}, which holds a
// std::string, in a constant expression with libstdc++ 12.
inline const Field<Scenario> kTopLevelFields[] = {
    integer_field("duration_us", &Scenario::duration_us, "µs"),
    integer_field("tick_us", &Scenario::tick_us, "µs"),
    integer_field("seed", &Scenario::seed, "generator seed"),
};

// Every top-level key, in the order the loader reads them.
inline constexpr std::string_view kTopLevelKeys[] = {
    "policy",  "topology",    "workload", "scale_mode", "seed",
    "tick_us", "duration_us", "system",   "name",
};

}  // namespace velmora
