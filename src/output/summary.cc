#include "output/summary.h"

#include <concepts>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/json_text.h"
#include "base/text.h"
#include "models/model_states.h"
#include "output/output_tables.h"
#include "scaling/targets.h"

namespace velmora {
namespace {

// A metric window's p99, written under the key the targets registry gives
// it.
template <double ScaleMetrics::*kWindow>
struct WindowP99 {
  static constexpr std::string_view kKey = summary_key_of(kWindow);
  double value = 0.0;
};

// Whether a value of type Field is written as a member of `m`'s kind: a
// name or a text a JSON string, an int64 a JSON integer, a double a JSON
// double (a window's p99 only under its own key), a writer of members an
// object.
template <typename Field>
constexpr bool writes_as(const SummaryMember& m) {
  if constexpr (requires { Field::kKey; }) {
    return m.kind == ColumnType::kReal && m.name == Field::kKey;
  } else if constexpr (std::is_same_v<Field, std::string_view>) {
    return m.kind == ColumnType::kCategory || m.kind == ColumnType::kText;
  } else if constexpr (std::is_same_v<Field, int64_t>) {
    return m.kind == ColumnType::kInt;
  } else if constexpr (std::is_same_v<Field, double>) {
    return m.kind == ColumnType::kReal;
  } else {
    return m.kind == ColumnType::kObject && std::invocable<const Field&, std::string&>;
  }
}

// Whether the values are the members of kMembers, one each, in order.
template <const auto& kMembers, typename... Fields>
constexpr bool fields_are_members() {
  if (sizeof...(Fields) != std::size(kMembers)) return false;
  return []<size_t... I>(std::index_sequence<I...>) {
    return (writes_as<Fields>(kMembers[I]) && ...);
  }
  (std::index_sequence_for<Fields...>{});
}

void put_value(std::string& out, std::string_view value) { append_json_string(out, value); }
void put_value(std::string& out, int64_t value) { append_json_int(out, value); }
void put_value(std::string& out, double value) { append_json_double(out, value); }
template <double ScaleMetrics::*kWindow>
void put_value(std::string& out, WindowP99<kWindow> p99) {
  append_json_double(out, p99.value);
}

// An object: `write` puts its members.
template <std::invocable<std::string&> Write>
void put_value(std::string& out, const Write& write) {
  out.push_back('{');
  write(out);
  out.push_back('}');
}

// The members of kMembers, each under its key, with `fields` as values.
template <const auto& kMembers, typename... Fields>
void put_members(std::string& out, const Fields&... fields) {
  static_assert(fields_are_members<kMembers, Fields...>(),
                "the summary's values differ from its members in output/output_tables.h");
  size_t i = 0;
  ((append_json_key(out, kMembers[i++].name), put_value(out, fields)), ...);
}

}  // namespace

std::string summary_json(const Simulation& sim) {
  const Scenario& sc = sim.scenario;
  const Topology& t = sim.topology;
  const FabricState& fabric = sim.models.fabric;
  const ScaleMetrics p99 = window_p99s(sim.models);
  auto final_topology = [&t](std::string& out) {
    put_members<kFinalTopologyMembers>(
        out, t.pods, total_gpu_nodes(t), total_gpus(t), t.rdma_rails, t.roce_gbps_per_rail,
        t.storage_nodes, t.zfs_write_gbps_per_node, t.zfs_sync_threads_per_node, t.metadata_domains,
        total_metadata_shards(t), t.api_nodes, t.orchestrators);
  };
  std::string out;
  put_value(out, [&](std::string& o) {
    put_members<kSummaryMembers>(
        o, std::string_view(sc.name), string_of_system(sc.system), sc.duration_us, sc.tick_us,
        sc.seed, string_of_scale_mode(sc.scale_mode), sim.totals.requests, sim.totals.admitted,
        sim.totals.rejected, fabric.packets_total,
        WindowP99<&ScaleMetrics::roce_p99_us>{p99.roce_p99_us},
        WindowP99<&ScaleMetrics::roce_util>{p99.roce_util}, fabric.ecn_marks_total,
        fabric.cnp_packets_total, fabric.pfc_pause_us_total,
        WindowP99<&ScaleMetrics::gpu_p99_us>{p99.gpu_p99_us},
        WindowP99<&ScaleMetrics::gpu_util>{p99.gpu_util},
        WindowP99<&ScaleMetrics::txg_lag_us>{p99.txg_lag_us},
        WindowP99<&ScaleMetrics::metadata_p99_us>{p99.metadata_p99_us},
        WindowP99<&ScaleMetrics::metadata_queue_age_us>{p99.metadata_queue_age_us},
        sim.scaling.actions, final_topology);
  });
  return out;
}

std::vector<std::string> wrapped_counts(const Simulation& sim) {
  std::vector<std::string> wrapped;
  for (const SummaryCount& count : kSummaryCounts) {
    if (count.value(sim) < 0) wrapped.emplace_back(count.key);
  }
  for (TopologyTotal total : kTopologyTotals) {
    if (!total_wraps(sim.topology, total)) continue;
    std::string key(kFinalTopologyKey);
    append_text(key, ".", string_of_topology_total(total));
    wrapped.push_back(std::move(key));
  }
  return wrapped;
}

std::string wrapped_count_warning(std::string_view key) {
  std::string line;
  append_text(
      line, "warning: ", key, " wrapped: the run counts in signed 64 bits, so a count past ",
      std::numeric_limits<int64_t>::max(), " comes out wrong in summary.json, often negative");
  return line;
}

}  // namespace velmora
