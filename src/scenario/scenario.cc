/*
 * Gives System, ScaleMode and TopologyTotal their text forms and reads the first two back. It also
 * checks topology totals for int64 wrapping: each total is recomputed exactly in 128-bit
 * arithmetic, and a result beyond even that counts as wrapped. constant_rates copies the
 * workload's five fixed rates into an OfferedRates.
 */
#include "scenario/scenario.h"

#include <limits>
#include <optional>

#include "base/fatal_error.h"

namespace velmora {

std::string_view string_of_system(System system) {
  switch (system) {
    case System::kPcs:
      return "pcs";
    case System::kUsm:
      return "usm";
  }
  // Reached only for a value outside the enumerators; it then reads as "pcs".
  return "pcs";
}

std::optional<System> parse_system(std::string_view text) {
  // Only all-lower-case and all-upper-case spellings match, so "Pcs" gives none.
  if (text == "pcs" || text == "PCS") return System::kPcs;
  if (text == "usm" || text == "USM") return System::kUsm;
  return std::nullopt;
}

System system_of_string(std::string_view text) {
  if (std::optional<System> system = parse_system(text)) return *system;
  throw FatalError{unknown_text_message("system", text)};
}

std::string_view string_of_scale_mode(ScaleMode mode) {
  switch (mode) {
    case ScaleMode::kNone:
      return "none";
    case ScaleMode::kVertical:
      return "vertical";
    case ScaleMode::kHorizontal:
      return "horizontal";
    case ScaleMode::kBoth:
      return "both";
  }
  return "none";
}

std::optional<ScaleMode> parse_scale_mode(std::string_view text) {
  if (text == "none") return ScaleMode::kNone;
  if (text == "vertical") return ScaleMode::kVertical;
  if (text == "horizontal") return ScaleMode::kHorizontal;
  if (text == "both") return ScaleMode::kBoth;
  return std::nullopt;
}

namespace {

// An exact count in 128 bits; none when even that cannot hold it, and then
// it is far from 0 and from int64.
using Wide = std::optional<__int128>;

// A zero factor gives an exact 0 even when `a` already overflowed. So pods = 0 makes the GPU node
// count exactly 0 minus the failed nodes.
Wide times(Wide a, int64_t b) {
  if (b == 0) return 0;
  __int128 product = 0;
  // An unknown `a` stays unknown, and a product past 128 bits becomes unknown.
  if (!a || __builtin_mul_overflow(*a, static_cast<__int128>(b), &product)) return std::nullopt;
  return product;
}

Wide minus(Wide a, int64_t b) {
  __int128 difference = 0;
  if (!a || __builtin_sub_overflow(*a, static_cast<__int128>(b), &difference)) return std::nullopt;
  return difference;
}

Wide exact_total(const Topology& t, TopologyTotal total) {
  switch (total) {
    case TopologyTotal::kGpuNodes:
      // With the defaults this is 1 × 2 × 4 − 0 = 8 GPU nodes; kGpus then gives 8 × 8 = 64.
      return minus(times(times(t.pods, t.racks_per_pod), t.gpu_nodes_per_rack), t.failed_gpu_nodes);
    case TopologyTotal::kGpus:
      return times(exact_total(t, TopologyTotal::kGpuNodes), t.gpus_per_node);
    case TopologyTotal::kMetadataShards:
      return minus(times(t.metadata_domains, t.metadata_shards_per_domain),
                   t.failed_metadata_shards);
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

}  // namespace

std::string_view string_of_topology_total(TopologyTotal total) {
  switch (total) {
    case TopologyTotal::kGpuNodes:
      return "gpu_nodes";
    case TopologyTotal::kGpus:
      return "gpus";
    case TopologyTotal::kMetadataShards:
      return "metadata_shards";
  }
  return "";
}

std::span<const std::string_view> factor_keys(TopologyTotal total) {
  // The arrays are static so that the returned span still points at live storage after the call.
  static constexpr std::string_view kGpuNodes[] = {"pods", "racks_per_pod", "gpu_nodes_per_rack"};
  static constexpr std::string_view kGpus[] = {"pods", "racks_per_pod", "gpu_nodes_per_rack",
                                               "gpus_per_node"};
  static constexpr std::string_view kShards[] = {"metadata_domains", "metadata_shards_per_domain"};
  switch (total) {
    case TopologyTotal::kGpuNodes:
      return kGpuNodes;
    case TopologyTotal::kGpus:
      return kGpus;
    case TopologyTotal::kMetadataShards:
      return kShards;
  }
  return {};
}

bool total_wraps(const Topology& t, TopologyTotal total) {
  // An unknown result means the value is past 128 bits, so it is surely outside int64 and counts
  // as wrapped.
  Wide exact = exact_total(t, total);
  return !exact || *exact < std::numeric_limits<int64_t>::min() ||
         *exact > std::numeric_limits<int64_t>::max();
}

std::string unknown_text_message(std::string_view key, std::string_view text) {
  std::string message = "unknown ";
  // ("scale_mode", "fast") gives "unknown scale_mode: fast".
  message.append(key).append(": ").append(text);
  return message;
}

OfferedRates constant_rates(const Workload& w) {
  // The arguments follow the member order of OfferedRates.
  return OfferedRates{w.interactive_rps, w.batch_rps, w.restore_rps, w.metadata_ops_rps,
                      w.bulk_write_mbps};
}

}  // namespace velmora
