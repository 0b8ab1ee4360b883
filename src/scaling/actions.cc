#include "scaling/actions.h"

#include "core/numeric.h"
#include "core/text.h"
#include "core/trace.h"

namespace velmora {
namespace {

std::string describe_roce(const Topology& t) {
  std::string d;
  append_text(d, "rails=", t.rdma_rails, " gbps_per_rail=", f1(t.roce_gbps_per_rail),
              " mtu=", t.roce_mtu_bytes);
  return d;
}

std::string describe_gpu(const Topology& t) {
  std::string d;
  append_text(d, "gpu_nodes_per_rack=", t.gpu_nodes_per_rack, " gpus_per_node=", t.gpus_per_node,
              " tflops_per_gpu=", f1(t.gpu_tflops_per_gpu));
  return d;
}

std::string describe_zfs(const Topology& t) {
  std::string d;
  append_text(d, "storage_nodes=", t.storage_nodes,
              " write_gbps_per_node=", f1(t.zfs_write_gbps_per_node),
              " sync_threads_per_node=", t.zfs_sync_threads_per_node);
  return d;
}

std::string describe_metadata(const Topology& t) {
  std::string d;
  append_text(d, "metadata_domains=", t.metadata_domains,
              " shards_per_domain=", t.metadata_shards_per_domain, " api_nodes=", t.api_nodes,
              " orchestrators=", t.orchestrators, " workers=", t.interactive_workers, "/",
              t.restore_workers, "/", t.bulk_workers);
  return d;
}

// Grows `field` by `step` when it is below `cap` (tested before the step).
void grow_below_cap(int64_t& field, int64_t step, int64_t cap) {
  if (field < cap) field += step;
}

void record_if_changed(SimState& s, std::string_view action, std::string_view dimension,
                       std::string_view reason, const ScaleMetrics& metrics,
                       const std::string& before, const std::string& after) {
  if (after != before) apply_scale(s, action, dimension, reason, metrics, before, after);
}

}  // namespace

bool can_scale(const SimState& s) {
  if (s.scenario.scale_mode == ScaleMode::kNone) return false;
  return s.now_us - s.last_scale_us >= s.scenario.policy.scale_cooldown_us;
}

void scale_roce(SimState& s, const ScaleMetrics& metrics, std::string_view reason) {
  Topology& t = s.scenario.topology;
  const Policy& p = s.scenario.policy;
  std::string before = describe_roce(t);
  switch (s.scenario.scale_mode) {
    case ScaleMode::kNone:
      break;
    case ScaleMode::kVertical:
      t.roce_gbps_per_rail = min_first(800.0, t.roce_gbps_per_rail * 1.25);
      if (t.roce_mtu_bytes < 9000) t.roce_mtu_bytes = 9000;
      break;
    case ScaleMode::kHorizontal:
      grow_below_cap(t.rdma_rails, 1, p.max_rdma_rails);
      break;
    case ScaleMode::kBoth:
      grow_below_cap(t.rdma_rails, 1, p.max_rdma_rails);
      t.roce_gbps_per_rail = min_first(800.0, t.roce_gbps_per_rail * 1.15);
      break;
  }
  record_if_changed(s, "scale_roce_v2", "network", reason, metrics, before, describe_roce(t));
}

void scale_gpu(SimState& s, const ScaleMetrics& metrics, std::string_view reason) {
  Topology& t = s.scenario.topology;
  const Policy& p = s.scenario.policy;
  std::string before = describe_gpu(t);
  switch (s.scenario.scale_mode) {
    case ScaleMode::kNone:
      break;
    case ScaleMode::kVertical:
      grow_below_cap(t.gpus_per_node, 1, p.max_gpus_per_node);
      t.gpu_tflops_per_gpu = t.gpu_tflops_per_gpu * 1.08;
      break;
    case ScaleMode::kHorizontal:
      grow_below_cap(t.gpu_nodes_per_rack, 1, p.max_gpu_nodes_per_rack);
      break;
    case ScaleMode::kBoth:
      grow_below_cap(t.gpu_nodes_per_rack, 1, p.max_gpu_nodes_per_rack);
      grow_below_cap(t.gpus_per_node, 1, p.max_gpus_per_node);
      t.gpu_tflops_per_gpu = t.gpu_tflops_per_gpu * 1.05;
      break;
  }
  record_if_changed(s, "scale_gpu_capacity", "compute", reason, metrics, before, describe_gpu(t));
}

void scale_zfs(SimState& s, const ScaleMetrics& metrics, std::string_view reason) {
  Topology& t = s.scenario.topology;
  const Policy& p = s.scenario.policy;
  std::string before = describe_zfs(t);
  switch (s.scenario.scale_mode) {
    case ScaleMode::kNone:
      break;
    case ScaleMode::kVertical:
      t.zfs_write_gbps_per_node = t.zfs_write_gbps_per_node * 1.15;
      t.zfs_sync_threads_per_node += 1;
      break;
    case ScaleMode::kHorizontal:
      grow_below_cap(t.storage_nodes, 1, p.max_storage_nodes);
      break;
    case ScaleMode::kBoth:
      grow_below_cap(t.storage_nodes, 1, p.max_storage_nodes);
      t.zfs_write_gbps_per_node = t.zfs_write_gbps_per_node * 1.1;
      t.zfs_sync_threads_per_node += 1;
      break;
  }
  record_if_changed(s, "scale_zfs_txg_writeback", "storage", reason, metrics, before,
                    describe_zfs(t));
}

void scale_metadata(SimState& s, const ScaleMetrics& metrics, std::string_view reason) {
  Topology& t = s.scenario.topology;
  const Policy& p = s.scenario.policy;
  std::string before = describe_metadata(t);
  switch (s.scenario.scale_mode) {
    case ScaleMode::kNone:
      break;
    case ScaleMode::kVertical:
      grow_below_cap(t.metadata_shards_per_domain, 2, p.max_metadata_shards_per_domain);
      t.interactive_workers += 4;
      break;
    case ScaleMode::kHorizontal:
      grow_below_cap(t.metadata_domains, 1, p.max_metadata_domains);
      t.api_nodes += 1;
      t.orchestrators += 1;
      break;
    case ScaleMode::kBoth:
      grow_below_cap(t.metadata_domains, 1, p.max_metadata_domains);
      grow_below_cap(t.metadata_shards_per_domain, 2, p.max_metadata_shards_per_domain);
      t.api_nodes += 1;
      t.orchestrators += 1;
      t.interactive_workers += 4;
      t.restore_workers += 2;
      break;
  }
  record_if_changed(s, "scale_metadata_mesh", "metadata", reason, metrics, before,
                    describe_metadata(t));
}

void apply_scale(SimState& s, std::string_view action, std::string_view dimension,
                 std::string_view reason, const ScaleMetrics& metrics, std::string_view before,
                 std::string_view after) {
  s.scaling_actions += 1;
  s.last_scale_us = s.now_us;
  add_row(s.scaling_lines, s.now_us, string_of_system(s.scenario.system),
          string_of_scale_mode(s.scenario.scale_mode), action, dimension, CsvField{reason},
          CsvField{before}, CsvField{after}, f6(metrics.roce_p99_us), f6(metrics.roce_util),
          f6(metrics.gpu_p99_us), f6(metrics.gpu_util), f6(metrics.txg_lag_us),
          f6(metrics.metadata_p99_us), f6(metrics.metadata_queue_age_us));
  emit_event(s, "scaler", "scheduler", EventKind::kScaleApply, 0, dimension, " ", action, ": ",
             reason);
}

}  // namespace velmora
