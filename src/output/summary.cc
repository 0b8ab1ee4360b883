#include "output/summary.h"

#include "base/json_text.h"
#include "models/model_states.h"
#include "scaling/targets.h"

namespace velmora {
namespace {

void put_int(std::string& out, std::string_view key, int64_t value) {
  append_json_key(out, key);
  append_json_int(out, value);
}

void put_double(std::string& out, std::string_view key, double value) {
  append_json_key(out, key);
  append_json_double(out, value);
}

void put_string(std::string& out, std::string_view key, std::string_view value) {
  append_json_key(out, key);
  append_json_string(out, value);
}

// The counts [from, to) of kSummaryCounts, in order.
void put_counts(std::string& out, const Simulation& sim, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    put_int(out, kSummaryCounts[i].key, kSummaryCounts[i].value(sim));
  }
}

}  // namespace

std::string summary_json(const Simulation& sim) {
  const Scenario& sc = sim.scenario;
  const Topology& t = sim.topology;
  const FabricState& fabric = sim.models.fabric;
  ScaleMetrics p99 = window_p99s(sim.models);
  std::string out = "{";
  put_string(out, "scenario", sc.name);
  put_string(out, "system", string_of_system(sc.system));
  put_int(out, "duration_us", sc.duration_us);
  put_int(out, "tick_us", sc.tick_us);
  put_int(out, "seed", sc.seed);
  put_string(out, "scale_mode", string_of_scale_mode(sc.scale_mode));
  put_counts(out, sim, 0, 4);  // requests, admitted, rejected, packets
  // The windows' p99s under the keys the targets registry gives them.
  put_double(out, summary_key_of(&ScaleMetrics::roce_p99_us), p99.roce_p99_us);
  put_double(out, summary_key_of(&ScaleMetrics::roce_util), p99.roce_util);
  put_counts(out, sim, 4, 6);  // ECN marks, CNPs
  put_double(out, "pfc_pause_us_total", fabric.pfc_pause_us_total);
  put_double(out, summary_key_of(&ScaleMetrics::gpu_p99_us), p99.gpu_p99_us);
  put_double(out, summary_key_of(&ScaleMetrics::gpu_util), p99.gpu_util);
  put_double(out, summary_key_of(&ScaleMetrics::txg_lag_us), p99.txg_lag_us);
  put_double(out, summary_key_of(&ScaleMetrics::metadata_p99_us), p99.metadata_p99_us);
  put_double(out, summary_key_of(&ScaleMetrics::metadata_queue_age_us), p99.metadata_queue_age_us);
  put_int(out, "scaling_actions", sim.scaling.actions);
  append_json_key(out, "final_topology");
  out.push_back('{');
  put_int(out, "pods", t.pods);
  put_int(out, "gpu_nodes", total_gpu_nodes(t));
  put_int(out, "gpus", total_gpus(t));
  put_int(out, "rdma_rails", t.rdma_rails);
  put_double(out, "roce_gbps_per_rail", t.roce_gbps_per_rail);
  put_int(out, "storage_nodes", t.storage_nodes);
  put_double(out, "zfs_write_gbps_per_node", t.zfs_write_gbps_per_node);
  put_int(out, "zfs_sync_threads_per_node", t.zfs_sync_threads_per_node);
  put_int(out, "metadata_domains", t.metadata_domains);
  put_int(out, "metadata_shards", total_metadata_shards(t));
  put_int(out, "api_nodes", t.api_nodes);
  put_int(out, "orchestrators", t.orchestrators);
  out.append("}}");
  return out;
}

}  // namespace velmora
