/*
 * Grows the live topology for one scaling action by running a fixed table of steps chosen by
 * action and scale mode, then records the action through apply_scale only when the action's
 * description text changed. The tables are constexpr arrays of GrowthStep built by add,
 * add_below_cap, raise_to and multiply. growth_row and growth_of pick a table's span, grow unrolls
 * it at compile time, and take_step applies each step through member pointers into Topology and
 * Policy. growth_of_key reads the same tables the other way round to say which topology keys some
 * action grows and which policy key caps them.
 */
#include "scaling/actions.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/numeric.h"
#include "base/text.h"
#include "scaling/describe.h"
#include "scenario/fields.h"

namespace velmora {
namespace {

// The default ceiling of a multiply step, used by the GPU and ZFS rates, which have no upper
// bound.
constexpr double kNoCeiling = std::numeric_limits<double>::infinity();

// What one step of an action does to its field.
enum class StepKind {
  kAdd,          // count += amount
  kAddBelowCap,  // count += amount while count < the policy's cap (tested before the step)
  kRaiseTo,      // count = amount when it is below amount
  kMultiply,     // rate = min(ceiling, rate × factor): a NaN rate stays NaN
};

// One step held as data: only the members its kind reads are set, and the rest keep their
// defaults; growth_of_key tells a count step from a rate step by whether count is null.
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

// constexpr so the tables below are built at compile time; the designated initializers leave every
// member the kind does not read at its default.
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

// From 400 Gbit/s the rate goes 500, 625, 781.25, then min(800, 976.5625) = 800 and stays there;
// once the MTU is also 9000, this mode no longer changes the description and is not recorded.
constexpr GrowthStep kRoceVertical[] = {
    multiply(&T::roce_gbps_per_rail, 1.25, kMaxRailGbps),
    raise_to(&T::roce_mtu_bytes, 9000),
};
// At max_rdma_rails the step adds nothing, so the description stays the same and the action goes
// unrecorded.
constexpr GrowthStep kRoceHorizontal[] = {
    add_below_cap(&T::rdma_rails, 1, &P::max_rdma_rails),
};
constexpr GrowthStep kRoceBoth[] = {
    add_below_cap(&T::rdma_rails, 1, &P::max_rdma_rails),
    multiply(&T::roce_gbps_per_rail, 1.15, kMaxRailGbps),
};

// The tflops multiply has no ceiling, so this mode keeps raising the rate after gpus_per_node
// reaches its cap.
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

// Neither step is capped: each call adds one sync thread, so every call in this mode changes the
// description.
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
// api_nodes and orchestrators grow without a cap, so this mode keeps changing the description
// after metadata_domains reaches its cap.
constexpr GrowthStep kMetadataHorizontal[] = {
    add_below_cap(&T::metadata_domains, 1, &P::max_metadata_domains),
    add(&T::api_nodes, 1),
    add(&T::orchestrators, 1),
};
// restore_workers grows only in this mode; no step grows bulk_workers, though the description
// prints it.
constexpr GrowthStep kMetadataBoth[] = {
    add_below_cap(&T::metadata_domains, 1, &P::max_metadata_domains),
    add_below_cap(&T::metadata_shards_per_domain, 2, &P::max_metadata_shards_per_domain),
    add(&T::api_nodes, 1),
    add(&T::orchestrators, 1),
    add(&T::interactive_workers, 4),
    add(&T::restore_workers, 2),
};

// The three tables of one action; mode none has no table of its own.
struct Growth {
  std::span<const GrowthStep> vertical, horizontal, both;
};

constexpr Growth growth_row(ScaleAction action) {
  switch (action) {
    case ScaleAction::kRoce:
      return {kRoceVertical, kRoceHorizontal, kRoceBoth};
    case ScaleAction::kGpu:
      return {kGpuVertical, kGpuHorizontal, kGpuBoth};
    case ScaleAction::kZfs:
      return {kZfsVertical, kZfsHorizontal, kZfsBoth};
    case ScaleAction::kMetadata:
      return {kMetadataVertical, kMetadataHorizontal, kMetadataBoth};
  }
  // Reached only for a value outside the enumerators, and gives three empty spans.
  return {};
}

// The steps of `action` in `mode`, in the order they are taken; none in mode
// none.
constexpr std::span<const GrowthStep> growth_of(ScaleAction action, ScaleMode mode) {
  switch (mode) {
    case ScaleMode::kNone:
      return {};
    case ScaleMode::kVertical:
      return growth_row(action).vertical;
    case ScaleMode::kHorizontal:
      return growth_row(action).horizontal;
    case ScaleMode::kBoth:
      return growth_row(action).both;
  }
  return {};
}

// Each kind reads only the member pointers its helper sets.
inline void take_step(const GrowthStep& s, Topology& t, const Policy& p) {
  switch (s.kind) {
    case StepKind::kAdd:
      t.*s.count += s.amount;
      return;
    case StepKind::kAddBelowCap:
      // The cap is compared with the count before the add: count 8 with cap 8 stays 8, and count 7
      // with amount 1 becomes 8.
      if (t.*s.count < p.*s.cap) t.*s.count += s.amount;
      return;
    case StepKind::kRaiseTo:
      // An MTU of 1500 becomes 9000; 9000 or more is left as it is.
      if (t.*s.count < s.amount) t.*s.count = s.amount;
      return;
    case StepKind::kMultiply:
      // An infinite ceiling leaves every product as it is, NaN included.
      t.*s.rate = min_first(s.ceiling, t.*s.rate * s.factor);
      return;
  }
}

// The steps of kAction in kMode, unrolled at compile time: an action costs
// what its steps written out cost.
template <ScaleAction kAction, ScaleMode kMode>
void grow(Topology& t, const Policy& p) {
  // growth_of is constexpr, so the span and its size are fixed per instantiation; the comma fold
  // applies the steps in table order.
  static constexpr std::span<const GrowthStep> kSteps = growth_of(kAction, kMode);
  [&]<size_t... I>(std::index_sequence<I...>) { (take_step(kSteps[I], t, p), ...); }
  (std::make_index_sequence<kSteps.size()>{});
}

// Whether the action's description of `after` differs from that of `before`.
template <ScaleAction kAction>
bool description_changed(const Topology& before, const Topology& after) {
  // Both descriptions are built the same way; a truncated text counts as changed, so a description
  // too long for FixedText always leads to apply_scale.
  FixedText a;
  FixedText b;
  append_description(a, kAction, before);
  append_description(b, kAction, after);
  return a.truncated || b.truncated || text_of(a) != text_of(b);
}

}  // namespace

// Paths outside "topology." return not grown with an empty cap; other paths are looked up in every
// table of every action and mode.
KeyGrowth growth_of_key(std::string_view path) {
  constexpr std::string_view kTopology = "topology.";
  constexpr std::string_view kPolicy = "policy.";
  KeyGrowth growth;
  if (!path.starts_with(kTopology)) return growth;
  std::string_view key = path.substr(kTopology.size());
  for (ScaleAction action :
       {ScaleAction::kRoce, ScaleAction::kGpu, ScaleAction::kZfs, ScaleAction::kMetadata}) {
    for (ScaleMode mode : {ScaleMode::kVertical, ScaleMode::kHorizontal, ScaleMode::kBoth}) {
      for (const GrowthStep& s : growth_of(action, mode)) {
        std::string_view grown =
            s.count != nullptr ? field_of(s.count).info.key : field_of(s.rate).info.key;
        if (grown != key) continue;
        growth.grown = true;
        // A later capped step overwrites the cap of an earlier one; an uncapped step leaves it as
        // it is.
        if (s.cap != nullptr)
          growth.cap = std::string(kPolicy) + std::string(field_of(s.cap).info.key);
      }
    }
  }
  return growth;
}

bool can_scale(const ScalingContext& c) {
  if (c.scenario.scale_mode == ScaleMode::kNone) return false;
  // With last_scale_us 5000000 and a cooldown of 2000000, now 6999999 fails and now 7000000
  // passes, since the test is >=.
  return c.now_us - c.state.last_scale_us >= c.scenario.policy.scale_cooldown_us;
}

template <ScaleAction kAction>
void scale(const ScalingContext& c, const ScaleMetrics& metrics) {
  // Copied before growing: it is compared with the grown topology and recorded as the decision's
  // before.
  const Topology before = c.topology;
  const Policy& p = c.scenario.policy;
  switch (c.scenario.scale_mode) {
    case ScaleMode::kNone:
      break;
    case ScaleMode::kVertical:
      grow<kAction, ScaleMode::kVertical>(c.topology, p);
      break;
    case ScaleMode::kHorizontal:
      grow<kAction, ScaleMode::kHorizontal>(c.topology, p);
      break;
    case ScaleMode::kBoth:
      grow<kAction, ScaleMode::kBoth>(c.topology, p);
      break;
  }
  // When the description is unchanged, any growth stays, but last_scale_us is not updated, so the
  // cooldown does not restart and the next tick may try again.
  if (description_changed<kAction>(before, c.topology)) apply_scale(c, kAction, metrics, before);
}

// The template is defined only here, so these four instantiations are what the header's runtime
// dispatch links against.
template void scale<ScaleAction::kRoce>(const ScalingContext&, const ScaleMetrics&);
template void scale<ScaleAction::kGpu>(const ScalingContext&, const ScaleMetrics&);
template void scale<ScaleAction::kZfs>(const ScalingContext&, const ScaleMetrics&);
template void scale<ScaleAction::kMetadata>(const ScalingContext&, const ScaleMetrics&);

void apply_scale(const ScalingContext& c, ScaleAction action, const ScaleMetrics& metrics,
                 const Topology& before) {
  // The counter and the cooldown update even when the recorder keeps no log.
  c.state.actions += 1;
  c.state.last_scale_us = c.now_us;
  if (c.recorder.keeps_log) {
    // The decision pairs the topology from before with c.topology, which has already been grown in
    // place.
    c.recorder.log.decisions.push_back(
        ScalingDecision{c.now_us, action, metrics, before, c.topology});
  }
  emit_event(c.recorder, c.now_us, EventKind::kScaleApply, 0, ApplyDetail{action, metrics});
}

}  // namespace velmora
