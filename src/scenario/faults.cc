#include "scenario/faults.h"

#include <algorithm>

#include "base/numeric.h"
#include "base/text.h"
#include "scenario/scenario.h"

namespace velmora {

std::string_view string_of_fault_part(FaultPart part) {
  switch (part) {
    case FaultPart::kRdmaRail:
      return "rdma_rail";
    case FaultPart::kGpuNode:
      return "gpu_node";
    case FaultPart::kStorageNode:
      return "storage_node";
    case FaultPart::kMetadataShard:
      return "metadata_shard";
    case FaultPart::kApiNode:
      return "api_node";
    case FaultPart::kSyncThread:
      return "sync_thread";
    case FaultPart::kDpuPath:
      return "dpu_path";
    case FaultPart::kRailSpeed:
      return "rail_speed";
    case FaultPart::kStorageSpeed:
      return "storage_speed";
    case FaultPart::kGpuSpeed:
      return "gpu_speed";
  }
  return "";
}

std::optional<FaultPart> parse_fault_part(std::string_view text) {
  for (FaultPart p : kFaultParts) {
    if (string_of_fault_part(p) == text) return p;
  }
  return std::nullopt;
}

bool is_degradation(FaultPart part) { return factor_member(part) != nullptr; }

std::string_view topology_key_of(FaultPart part) {
  switch (part) {
    case FaultPart::kRdmaRail:
      return "rdma_rails";
    case FaultPart::kGpuNode:
      return "gpu_nodes_per_rack";
    case FaultPart::kStorageNode:
      return "storage_nodes";
    case FaultPart::kMetadataShard:
      return "metadata_shards_per_domain";
    case FaultPart::kApiNode:
      return "api_nodes";
    case FaultPart::kSyncThread:
      return "zfs_sync_threads_per_node";
    case FaultPart::kDpuPath:
      return "dpu_paths";
    case FaultPart::kRailSpeed:
      return "roce_gbps_per_rail";
    case FaultPart::kStorageSpeed:
      return "zfs_write_gbps_per_node";
    case FaultPart::kGpuSpeed:
      return "gpu_tflops_per_gpu";
  }
  return "";
}

std::optional<int64_t> repair_at_us(const Fault& fault) {
  if (!fault.for_us) return std::nullopt;
  return add_sat(fault.at_us, *fault.for_us);
}

std::string describe_fault(const Fault& fault) {
  std::string text(string_of_fault_part(fault.what));
  if (is_degradation(fault.what)) {
    append_text(text, " × ", f3(fault.factor));
  } else {
    append_text(text, " × ", fault.count);
  }
  append_text(text, " at ", fault.at_us, " µs");
  if (fault.for_us) append_text(text, " for ", *fault.for_us, " µs");
  return text;
}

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

// The member a count part lowers directly; nullptr for the parts counted
// apart (GPU nodes, metadata shards) and the degradations.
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

}  // namespace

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

}  // namespace velmora
