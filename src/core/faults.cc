#include "core/faults.h"

#include <algorithm>

#include "base/numeric.h"

namespace velmora {
namespace {

// The least each count's model copes with.
int64_t floor_of(FaultPart part) {
  switch (part) {
    case FaultPart::kApiNode:
      return 0;  // usm still admits through its interactive workers
    case FaultPart::kRdmaRail:
    case FaultPart::kGpuNode:
    case FaultPart::kStorageNode:
    case FaultPart::kMetadataShard:
    case FaultPart::kSyncThread:
    case FaultPart::kDpuPath:
    case FaultPart::kRailSpeed:
    case FaultPart::kStorageSpeed:
    case FaultPart::kGpuSpeed:
      return 1;
  }
  return 1;
}

// The member a count part lowers directly; nullptr for the degradations.
int64_t Topology::*count_member(FaultPart part) {
  switch (part) {
    case FaultPart::kRdmaRail:
      return &Topology::rdma_rails;
    case FaultPart::kStorageNode:
      return &Topology::storage_nodes;
    case FaultPart::kApiNode:
      return &Topology::api_nodes;
    case FaultPart::kSyncThread:
      return &Topology::zfs_sync_threads_per_node;
    case FaultPart::kDpuPath:
      return &Topology::dpu_paths;
    case FaultPart::kGpuNode:
      return &Topology::failed_gpu_nodes;
    case FaultPart::kMetadataShard:
      return &Topology::failed_metadata_shards;
    case FaultPart::kRailSpeed:
    case FaultPart::kStorageSpeed:
    case FaultPart::kGpuSpeed:
      return nullptr;
  }
  return nullptr;
}

// Whether the part's member counts the units out of service rather than
// those in it.
bool counted_apart(FaultPart part) {
  return part == FaultPart::kGpuNode || part == FaultPart::kMetadataShard;
}

// Takes `units` (at most units_above_floor) of a count part, or gives them
// back.
void take_units(Topology& t, FaultPart part, int64_t units) {
  int64_t Topology::*member = count_member(part);
  if (member == nullptr) return;
  t.*member = counted_apart(part) ? add_sat(t.*member, units) : t.*member - units;
}

void give_units(Topology& t, FaultPart part, int64_t units) {
  int64_t Topology::*member = count_member(part);
  if (member == nullptr) return;
  t.*member = counted_apart(part) ? t.*member - units : add_sat(t.*member, units);
}

// The factor a degradation's part runs at: the product of those of its
// faults in effect, 1 (exactly) when none is, and never below kLeastFactor,
// which one fault alone may reach: overlapping ones would otherwise
// multiply down to 0 and read as an idle part.
double factor_in_effect(const FaultContext& c, FaultPart part) {
  double factor = 1.0;
  for (size_t i = 0; i < c.faults.size(); ++i) {
    if (c.faults[i].what == part && c.progress.stage[i] == FaultStage::kInEffect) {
      factor *= c.faults[i].factor;
    }
  }
  return std::max(factor, kLeastFactor);
}

// µs: the first tick at or after `time_us`, or none past the last.
std::optional<int64_t> tick_at_or_after(const Scenario& scenario, int64_t time_us) {
  if (scenario.duration_us < 0) return std::nullopt;
  if (time_us <= 0) return 0;
  int64_t tick = time_us / scenario.tick_us + (time_us % scenario.tick_us != 0 ? 1 : 0);
  // The last tick is number duration_us / tick_us; comparing numbers, not
  // times, keeps the product from passing INT64_MAX.
  if (tick > scenario.duration_us / scenario.tick_us) return std::nullopt;
  return tick * scenario.tick_us;
}

}  // namespace

void change_part(const FaultContext& c, size_t i, bool strikes) {
  const Fault& f = c.faults[i];
  Topology& t = c.topology;
  FaultDetail d{f.what, static_cast<int64_t>(i), live_units(t, f.what), 0, 1.0, 1.0};
  c.progress.stage[i] = strikes ? FaultStage::kInEffect : FaultStage::kOver;
  int64_t units = 0;
  if (double Topology::*factor = factor_member(f.what)) {
    d.factor_before = t.*factor;
    t.*factor = factor_in_effect(c, f.what);
    d.factor_after = t.*factor;
  } else if (strikes) {
    // More than there is takes what there is above the floor.
    units = std::min(f.count, units_above_floor(t, f.what));
    c.progress.taken[i] = units;
    take_units(t, f.what, units);
  } else {
    units = c.progress.taken[i];  // exactly what it took, whatever scaling added since
    give_units(t, f.what, units);
  }
  d.units_after = live_units(t, f.what);
  emit_event(c.recorder, c.now_us, strikes ? EventKind::kFault : EventKind::kRepair, units, d);
}

FaultProgress start_faults(const std::vector<Fault>& faults) {
  FaultProgress progress;
  if (faults.empty()) return progress;
  progress.stage.assign(faults.size(), FaultStage::kPending);
  progress.taken.assign(faults.size(), 0);
  for (const Fault& f : faults)
    progress.next_change_us = std::min(progress.next_change_us, f.at_us);
  return progress;
}

double Topology::*factor_member(FaultPart part) {
  switch (part) {
    case FaultPart::kRailSpeed:
      return &Topology::rail_speed_factor;
    case FaultPart::kStorageSpeed:
      return &Topology::storage_speed_factor;
    case FaultPart::kGpuSpeed:
      return &Topology::gpu_speed_factor;
    case FaultPart::kRdmaRail:
    case FaultPart::kGpuNode:
    case FaultPart::kStorageNode:
    case FaultPart::kMetadataShard:
    case FaultPart::kApiNode:
    case FaultPart::kSyncThread:
    case FaultPart::kDpuPath:
      return nullptr;
  }
  return nullptr;
}

int64_t live_units(const Topology& t, FaultPart part) {
  if (part == FaultPart::kGpuNode) return total_gpu_nodes(t);
  if (part == FaultPart::kMetadataShard) return total_metadata_shards(t);
  int64_t Topology::*member = count_member(part);
  return member ? t.*member : 0;
}

int64_t units_above_floor(const Topology& t, FaultPart part) {
  if (is_degradation(part)) return 0;
  return std::max<int64_t>(0, add_sat(live_units(t, part), -floor_of(part)));
}

FaultTicks fault_ticks(const Scenario& scenario, const Fault& fault) {
  FaultTicks ticks;
  ticks.strike_us = tick_at_or_after(scenario, fault.at_us);
  std::optional<int64_t> repair_us = repair_at_us(fault);
  if (ticks.strike_us && repair_us) ticks.repair_us = tick_at_or_after(scenario, *repair_us);
  return ticks;
}

}  // namespace velmora
