#include "scaling/actions.h"

#include <cstdint>
#include <limits>
#include <span>

#include "base/numeric.h"
#include "base/text.h"
#include "scaling/describe.h"

namespace velmora {
namespace {

constexpr double kNoCeiling = std::numeric_limits<double>::infinity();

// What one step of an action does to its field.
enum class StepKind {
  kAdd,          // count += amount
  kAddBelowCap,  // count += amount while count < the policy's cap (tested before the step)
  kRaiseTo,      // count = amount when it is below amount
  kMultiply,     // rate = min(ceiling, rate × factor): a NaN rate stays NaN
};

struct GrowthStep {
  StepKind kind = StepKind::kAdd;
  int64_t Topology::*count = nullptr;  // the count a kAdd, kAddBelowCap or kRaiseTo changes
  int64_t amount = 0;                  // in the count's units
  int64_t Policy::*cap = nullptr;      // kAddBelowCap: the policy key that caps the count
  double Topology::*rate = nullptr;    // the rate a kMultiply changes
  double factor = 1.0;
  double ceiling = kNoCeiling;  // in the rate's unit
};

// Gbit/s: the fastest rail the fabric scales to.
constexpr double kMaxRailGbps = 800.0;

constexpr GrowthStep add(int64_t Topology::*count, int64_t amount) {
  return {.kind = StepKind::kAdd, .count = count, .amount = amount};
}
constexpr GrowthStep add_below_cap(int64_t Topology::*count, int64_t amount, int64_t Policy::*cap) {
  return {.kind = StepKind::kAddBelowCap, .count = count, .amount = amount, .cap = cap};
}
constexpr GrowthStep raise_to(int64_t Topology::*count, int64_t amount) {
  return {.kind = StepKind::kRaiseTo, .count = count, .amount = amount};
}
constexpr GrowthStep multiply(double Topology::*rate, double factor, double ceiling = kNoCeiling) {
  return {.kind = StepKind::kMultiply, .rate = rate, .factor = factor, .ceiling = ceiling};
}

using T = Topology;
using P = Policy;

constexpr GrowthStep kRoceVertical[] = {
    multiply(&T::roce_gbps_per_rail, 1.25, kMaxRailGbps),
    raise_to(&T::roce_mtu_bytes, 9000),
};
constexpr GrowthStep kRoceHorizontal[] = {
    add_below_cap(&T::rdma_rails, 1, &P::max_rdma_rails),
};
constexpr GrowthStep kRoceBoth[] = {
    add_below_cap(&T::rdma_rails, 1, &P::max_rdma_rails),
    multiply(&T::roce_gbps_per_rail, 1.15, kMaxRailGbps),
};

constexpr GrowthStep kGpuVertical[] = {
    add_below_cap(&T::gpus_per_node, 1, &P::max_gpus_per_node),
    multiply(&T::gpu_tflops_per_gpu, 1.08),
};
constexpr GrowthStep kGpuHorizontal[] = {
    add_below_cap(&T::gpu_nodes_per_rack, 1, &P::max_gpu_nodes_per_rack),
};
constexpr GrowthStep kGpuBoth[] = {
    add_below_cap(&T::gpu_nodes_per_rack, 1, &P::max_gpu_nodes_per_rack),
    add_below_cap(&T::gpus_per_node, 1, &P::max_gpus_per_node),
    multiply(&T::gpu_tflops_per_gpu, 1.05),
};

constexpr GrowthStep kZfsVertical[] = {
    multiply(&T::zfs_write_gbps_per_node, 1.15),
    add(&T::zfs_sync_threads_per_node, 1),
};
constexpr GrowthStep kZfsHorizontal[] = {
    add_below_cap(&T::storage_nodes, 1, &P::max_storage_nodes),
};
constexpr GrowthStep kZfsBoth[] = {
    add_below_cap(&T::storage_nodes, 1, &P::max_storage_nodes),
    multiply(&T::zfs_write_gbps_per_node, 1.1),
    add(&T::zfs_sync_threads_per_node, 1),
};

// The shard step adds 2 below its cap and does not clamp: from an odd
// distance it ends one above the cap.
constexpr GrowthStep kMetadataVertical[] = {
    add_below_cap(&T::metadata_shards_per_domain, 2, &P::max_metadata_shards_per_domain),
    add(&T::interactive_workers, 4),
};
constexpr GrowthStep kMetadataHorizontal[] = {
    add_below_cap(&T::metadata_domains, 1, &P::max_metadata_domains),
    add(&T::api_nodes, 1),
    add(&T::orchestrators, 1),
};
constexpr GrowthStep kMetadataBoth[] = {
    add_below_cap(&T::metadata_domains, 1, &P::max_metadata_domains),
    add_below_cap(&T::metadata_shards_per_domain, 2, &P::max_metadata_shards_per_domain),
    add(&T::api_nodes, 1),
    add(&T::orchestrators, 1),
    add(&T::interactive_workers, 4),
    add(&T::restore_workers, 2),
};

struct Growth {
  std::span<const GrowthStep> vertical, horizontal, both;
};

const Growth& growth_row(ScaleAction action) {
  static constexpr Growth kRoce{kRoceVertical, kRoceHorizontal, kRoceBoth};
  static constexpr Growth kGpu{kGpuVertical, kGpuHorizontal, kGpuBoth};
  static constexpr Growth kZfs{kZfsVertical, kZfsHorizontal, kZfsBoth};
  static constexpr Growth kMetadata{kMetadataVertical, kMetadataHorizontal, kMetadataBoth};
  switch (action) {
    case ScaleAction::kRoce:
      return kRoce;
    case ScaleAction::kGpu:
      return kGpu;
    case ScaleAction::kZfs:
      return kZfs;
    case ScaleAction::kMetadata:
      return kMetadata;
  }
  return kRoce;
}

void take_step(const GrowthStep& s, Topology& t, const Policy& p) {
  switch (s.kind) {
    case StepKind::kAdd:
      t.*s.count += s.amount;
      return;
    case StepKind::kAddBelowCap:
      if (t.*s.count < p.*s.cap) t.*s.count += s.amount;
      return;
    case StepKind::kRaiseTo:
      if (t.*s.count < s.amount) t.*s.count = s.amount;
      return;
    case StepKind::kMultiply:
      // An infinite ceiling leaves every product as it is, NaN included.
      t.*s.rate = min_first(s.ceiling, t.*s.rate * s.factor);
      return;
  }
}

// The steps of `action` in `mode`, in the order they are taken; none in mode
// none.
std::span<const GrowthStep> growth_of(ScaleAction action, ScaleMode mode) {
  const Growth& g = growth_row(action);
  switch (mode) {
    case ScaleMode::kNone:
      return {};
    case ScaleMode::kVertical:
      return g.vertical;
    case ScaleMode::kHorizontal:
      return g.horizontal;
    case ScaleMode::kBoth:
      return g.both;
  }
  return {};
}

}  // namespace

bool can_scale(const ScalingContext& c) {
  if (c.scenario.scale_mode == ScaleMode::kNone) return false;
  return c.now_us - c.state.last_scale_us >= c.scenario.policy.scale_cooldown_us;
}

void scale(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics) {
  const Topology before = c.topology;
  for (const GrowthStep& s : growth_of(action, c.scenario.scale_mode)) {
    take_step(s, c.topology, c.scenario.policy);
  }
  if (description_changed(action, before, c.topology)) apply_scale(c, action, metrics, before);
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
