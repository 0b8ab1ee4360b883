/*
 * Maps each FaultPart to its scenario name and to the topology key it changes, and formats faults
 * for people. parse_fault_part searches kFaultParts through string_of_fault_part, so parsing and
 * printing share one name per part. repair_at_us and describe_fault read a Fault as the reader
 * fills it.
 */
#include "scenario/faults.h"

#include "base/numeric.h"
#include "base/text.h"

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
  // Reached only for a value outside the enumerators, since the switch returns for all ten.
  return "";
}

std::optional<FaultPart> parse_fault_part(std::string_view text) {
  for (FaultPart p : kFaultParts) {
    // Exact, case-sensitive match against each of the ten names; "" or any other text gives
    // nullopt.
    if (string_of_fault_part(p) == text) return p;
  }
  return std::nullopt;
}

// The three speed parts take a factor; the seven count parts return false.
bool is_degradation(FaultPart part) {
  switch (part) {
    case FaultPart::kRailSpeed:
    case FaultPart::kStorageSpeed:
    case FaultPart::kGpuSpeed:
      return true;
    case FaultPart::kRdmaRail:
    case FaultPart::kGpuNode:
    case FaultPart::kStorageNode:
    case FaultPart::kMetadataShard:
    case FaultPart::kApiNode:
    case FaultPart::kSyncThread:
    case FaultPart::kDpuPath:
      return false;
  }
  return false;
}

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

// For at_us 1500000 and for_us 30000000 this gives 31500000. add_sat keeps the sum from
// overflowing when both values are large.
std::optional<int64_t> repair_at_us(const Fault& fault) {
  if (!fault.for_us) return std::nullopt;
  return add_sat(fault.at_us, *fault.for_us);
}

std::string least_factor_text() {
  std::string text;
  append_text(text, f6(kLeastFactor));
  return text;
}

// A degradation shows its factor and a count part its count, e.g. "storage_node × 2 at 0 µs for
// 5000 µs".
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

}  // namespace velmora
