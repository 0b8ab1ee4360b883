// Faults: a part of the cluster that fails, or slows down, at a chosen time
// and maybe comes back, as the scenario gives them. A fault is a change of
// the live topology, nothing else: a count fault takes units away (rails,
// storage nodes, ...) and a degradation sets a factor on a speed the models
// read. The models see the reduced topology as they see scaling's; no
// formula knows about faults. What a fault does to the live topology, and
// when, is the run's (core/faults.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What fails: the first seven are counts, the last three degradations.
enum class FaultPart {
  kRdmaRail,
  kGpuNode,
  kStorageNode,
  kMetadataShard,
  kApiNode,
  kSyncThread,
  kDpuPath,
  kRailSpeed,
  kStorageSpeed,
  kGpuSpeed,
};

inline constexpr FaultPart kFaultParts[] = {
    FaultPart::kRdmaRail,      FaultPart::kGpuNode,   FaultPart::kStorageNode,
    FaultPart::kMetadataShard, FaultPart::kApiNode,   FaultPart::kSyncThread,
    FaultPart::kDpuPath,       FaultPart::kRailSpeed, FaultPart::kStorageSpeed,
    FaultPart::kGpuSpeed,
};

// "rdma_rail", "gpu_node", "storage_node", "metadata_shard", "api_node",
// "sync_thread", "dpu_path", "rail_speed", "storage_speed", "gpu_speed".
std::string_view string_of_fault_part(FaultPart part);
std::optional<FaultPart> parse_fault_part(std::string_view text);

// Whether the part is a speed that a factor scales, not a count.
bool is_degradation(FaultPart part);

// The topology key a part changes ("rdma_rails", "roce_gbps_per_rail", ...),
// for people.
std::string_view topology_key_of(FaultPart part);

// The least factor a degradation takes, and the least its part ever runs at
// however many degradations of it overlap (their product stops there). A
// speed scaled much lower rounds to 0, which the models read as no capacity
// and no load: the harsher fault would look milder than a lighter one.
inline constexpr double kLeastFactor = 1e-6;

// kLeastFactor for people: "0.000001".
std::string least_factor_text();

struct Fault {
  int64_t at_us = 0;  // µs: strikes from the first tick at or after it
  FaultPart what = FaultPart::kRdmaRail;
  int64_t count = 1;              // units, counts only
  double factor = 1.0;            // in [kLeastFactor, 1], degradations only
  std::optional<int64_t> for_us;  // µs until the repair; none: to the end of the run

  bool operator==(const Fault&) const = default;
};

// The time of the repair, saturated; none when the fault lasts.
std::optional<int64_t> repair_at_us(const Fault& fault);

// One line for people: "rdma_rail × 1 at 1500000 µs for 30000000 µs",
// "rail_speed × 0.5 at 0 µs".
std::string describe_fault(const Fault& fault);

}  // namespace velmora
