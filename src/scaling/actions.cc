#include "scaling/actions.h"

#include "base/numeric.h"
#include "base/text.h"
#include "scaling/describe.h"

namespace velmora {
namespace {

// Grows `field` by `step` when it is below `cap` (tested before the step).
void grow_below_cap(int64_t& field, int64_t step, int64_t cap) {
  if (field < cap) field += step;
}

void record_if_changed(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics,
                       const Topology& before) {
  if (description_changed(action, before, c.topology)) apply_scale(c, action, metrics, before);
}

}  // namespace

bool can_scale(const ScalingContext& c) {
  if (c.scenario.scale_mode == ScaleMode::kNone) return false;
  return c.now_us - c.state.last_scale_us >= c.scenario.policy.scale_cooldown_us;
}

void scale_roce(const ScalingContext& c, const ScaleMetrics& metrics) {
  Topology& t = c.topology;
  const Policy& p = c.scenario.policy;
  const Topology before = t;
  switch (c.scenario.scale_mode) {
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
  record_if_changed(c, ScaleAction::kRoce, metrics, before);
}

void scale_gpu(const ScalingContext& c, const ScaleMetrics& metrics) {
  Topology& t = c.topology;
  const Policy& p = c.scenario.policy;
  const Topology before = t;
  switch (c.scenario.scale_mode) {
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
  record_if_changed(c, ScaleAction::kGpu, metrics, before);
}

void scale_zfs(const ScalingContext& c, const ScaleMetrics& metrics) {
  Topology& t = c.topology;
  const Policy& p = c.scenario.policy;
  const Topology before = t;
  switch (c.scenario.scale_mode) {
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
  record_if_changed(c, ScaleAction::kZfs, metrics, before);
}

void scale_metadata(const ScalingContext& c, const ScaleMetrics& metrics) {
  Topology& t = c.topology;
  const Policy& p = c.scenario.policy;
  const Topology before = t;
  switch (c.scenario.scale_mode) {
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
  record_if_changed(c, ScaleAction::kMetadata, metrics, before);
}

bool description_changed(ScaleAction action, const Topology& before, const Topology& after) {
  FixedText a;
  FixedText b;
  append_description(a, action, before);
  append_description(b, action, after);
  return a.truncated || b.truncated || text_of(a) != text_of(b);
}

void apply_scale(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics,
                 const Topology& before) {
  c.state.actions += 1;
  c.state.last_scale_us = c.now_us;
  if (c.recorder.keeps_log) {
    c.recorder.log.decisions.push_back(
        ScalingDecision{c.now_us, action, metrics, before, c.topology});
  }
  emit_event(c.recorder, c.now_us, EventKind::kScaleApply, 0, ApplyDetail{action, metrics});
}

}  // namespace velmora
