#include "scenario/loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "scenario/fatal_error.h"

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Scenarios are a few kilobytes; the cap keeps an endless source such as a
// character device from being read forever.
constexpr size_t kMaxScenarioBytes = size_t{256} << 20;

[[noreturn]] void fail_with_errno(const std::string& path, int error) {
  throw FatalError{path + ": " + std::strerror(error)};
}

std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_with_errno(path, errno);
  std::string content;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      fail_with_errno(path, error);
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
    if (content.size() > kMaxScenarioBytes) {
      ::close(fd);
      fail_with_errno(path, EFBIG);
    }
  }
  ::close(fd);
  return content;
}

[[noreturn]] void fail_json(simdjson::error_code error) {
  throw FatalError{simdjson::error_message(error)};
}

// simdjson accepts integers up to 2^64 - 1 as unsigned; the scenario format
// does not, wherever they stand.
void reject_unsigned_integers(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      for (element item : simdjson::dom::array(value)) reject_unsigned_integers(item);
      return;
    case element_type::OBJECT:
      for (simdjson::dom::key_value_pair member : simdjson::dom::object(value)) {
        reject_unsigned_integers(member.value);
      }
      return;
    case element_type::UINT64:
      fail_json(simdjson::NUMBER_OUT_OF_RANGE);
    case element_type::INT64:
    case element_type::DOUBLE:
    case element_type::STRING:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
      return;
  }
}

// The first member named `key`; nothing when absent or when `value` is not an object.
std::optional<element> member(element value, std::string_view key) {
  if (value.type() != element_type::OBJECT) return std::nullopt;
  for (simdjson::dom::key_value_pair m : simdjson::dom::object(value)) {
    if (m.key == key) return m.value;
  }
  return std::nullopt;
}

Workload read_workload(element v) {
  Workload d;
  Workload w;
  w.interactive_rps = f_default(v, "interactive_rps", d.interactive_rps);
  w.batch_rps = f_default(v, "batch_rps", d.batch_rps);
  w.restore_rps = f_default(v, "restore_rps", d.restore_rps);
  w.metadata_ops_rps = f_default(v, "metadata_ops_rps", d.metadata_ops_rps);
  w.bulk_write_mbps = f_default(v, "bulk_write_mbps", d.bulk_write_mbps);
  w.kv_hydrate_kb = f_default(v, "kv_hydrate_kb", d.kv_hydrate_kb);
  w.kv_write_kb = f_default(v, "kv_write_kb", d.kv_write_kb);
  w.object_read_kb = f_default(v, "object_read_kb", d.object_read_kb);
  w.object_write_kb = f_default(v, "object_write_kb", d.object_write_kb);
  w.avg_prompt_tokens = i_default(v, "avg_prompt_tokens", d.avg_prompt_tokens);
  w.avg_output_tokens = i_default(v, "avg_output_tokens", d.avg_output_tokens);
  w.gpu_flop_t_per_prompt_1k = f_default(v, "gpu_flop_t_per_prompt_1k", d.gpu_flop_t_per_prompt_1k);
  w.gpu_flop_t_per_decode_token =
      f_default(v, "gpu_flop_t_per_decode_token", d.gpu_flop_t_per_decode_token);
  w.gpu_hbm_mb_per_req = f_default(v, "gpu_hbm_mb_per_req", d.gpu_hbm_mb_per_req);
  return w;
}

Topology read_topology(element v) {
  Topology d;
  Topology t;
  t.pods = i_default(v, "pods", d.pods);
  t.racks_per_pod = i_default(v, "racks_per_pod", d.racks_per_pod);
  t.gpu_nodes_per_rack = i_default(v, "gpu_nodes_per_rack", d.gpu_nodes_per_rack);
  t.gpus_per_node = i_default(v, "gpus_per_node", d.gpus_per_node);
  t.gpu_tflops_per_gpu = f_default(v, "gpu_tflops_per_gpu", d.gpu_tflops_per_gpu);
  t.gpu_hbm_gbps_per_gpu = f_default(v, "gpu_hbm_gbps_per_gpu", d.gpu_hbm_gbps_per_gpu);
  t.gpu_sm_count = i_default(v, "gpu_sm_count", d.gpu_sm_count);
  t.rdma_rails = i_default(v, "rdma_rails", d.rdma_rails);
  t.roce_gbps_per_rail = f_default(v, "roce_gbps_per_rail", d.roce_gbps_per_rail);
  t.roce_mtu_bytes = i_default(v, "roce_mtu_bytes", d.roce_mtu_bytes);
  t.roce_hops = i_default(v, "roce_hops", d.roce_hops);
  t.roce_switch_latency_us = f_default(v, "roce_switch_latency_us", d.roce_switch_latency_us);
  t.roce_nic_latency_us = f_default(v, "roce_nic_latency_us", d.roce_nic_latency_us);
  t.roce_propagation_us = f_default(v, "roce_propagation_us", d.roce_propagation_us);
  t.roce_ecn_util_threshold = f_default(v, "roce_ecn_util_threshold", d.roce_ecn_util_threshold);
  t.roce_pfc_util_threshold = f_default(v, "roce_pfc_util_threshold", d.roce_pfc_util_threshold);
  t.roce_header_bytes = i_default(v, "roce_header_bytes", d.roce_header_bytes);
  t.dpu_paths = i_default(v, "dpu_paths", d.dpu_paths);
  t.dpu_gbps_per_path = f_default(v, "dpu_gbps_per_path", d.dpu_gbps_per_path);
  t.storage_nodes = i_default(v, "storage_nodes", d.storage_nodes);
  t.zfs_txg_timeout_us = i_default(v, "zfs_txg_timeout_us", d.zfs_txg_timeout_us);
  t.zfs_dirty_data_max_mb = f_default(v, "zfs_dirty_data_max_mb", d.zfs_dirty_data_max_mb);
  t.zfs_write_gbps_per_node = f_default(v, "zfs_write_gbps_per_node", d.zfs_write_gbps_per_node);
  t.zfs_sync_threads_per_node =
      i_default(v, "zfs_sync_threads_per_node", d.zfs_sync_threads_per_node);
  t.metadata_domains = i_default(v, "metadata_domains", d.metadata_domains);
  t.metadata_shards_per_domain =
      i_default(v, "metadata_shards_per_domain", d.metadata_shards_per_domain);
  t.api_nodes = i_default(v, "api_nodes", d.api_nodes);
  t.orchestrators = i_default(v, "orchestrators", d.orchestrators);
  t.interactive_workers = i_default(v, "interactive_workers", d.interactive_workers);
  t.restore_workers = i_default(v, "restore_workers", d.restore_workers);
  t.bulk_workers = i_default(v, "bulk_workers", d.bulk_workers);
  return t;
}

Policy read_policy(element v) {
  Policy d;
  Policy p;
  p.target_roce_p99_us = f_default(v, "target_roce_p99_us", d.target_roce_p99_us);
  p.max_roce_util = f_default(v, "max_roce_util", d.max_roce_util);
  p.target_txg_lag_us = f_default(v, "target_txg_lag_us", d.target_txg_lag_us);
  p.target_gpu_kernel_p99_us = f_default(v, "target_gpu_kernel_p99_us", d.target_gpu_kernel_p99_us);
  p.max_gpu_util = f_default(v, "max_gpu_util", d.max_gpu_util);
  p.target_metadata_p99_us = f_default(v, "target_metadata_p99_us", d.target_metadata_p99_us);
  p.max_queue_age_us = f_default(v, "max_queue_age_us", d.max_queue_age_us);
  p.scale_cooldown_us = i_default(v, "scale_cooldown_us", d.scale_cooldown_us);
  p.max_rdma_rails = i_default(v, "max_rdma_rails", d.max_rdma_rails);
  p.max_storage_nodes = i_default(v, "max_storage_nodes", d.max_storage_nodes);
  p.max_gpu_nodes_per_rack = i_default(v, "max_gpu_nodes_per_rack", d.max_gpu_nodes_per_rack);
  p.max_gpus_per_node = i_default(v, "max_gpus_per_node", d.max_gpus_per_node);
  p.max_metadata_domains = i_default(v, "max_metadata_domains", d.max_metadata_domains);
  p.max_metadata_shards_per_domain =
      i_default(v, "max_metadata_shards_per_domain", d.max_metadata_shards_per_domain);
  return p;
}

}  // namespace

std::optional<double> number_of_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* first = text.data();
  const char* last = first + text.size();
  double value = 0.0;
  std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

double f_default(element value, std::string_view key, double fallback) {
  std::optional<element> found = member(value, key);
  if (!found) return fallback;
  switch (found->type()) {
    case element_type::DOUBLE:
      return double(*found);
    case element_type::INT64:
      return static_cast<double>(int64_t(*found));
    case element_type::STRING:
      return number_of_text(std::string_view(*found)).value_or(fallback);
    case element_type::UINT64:
    case element_type::BOOL:
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
    case element_type::OBJECT:
      return fallback;
  }
  return fallback;
}

int64_t i_default(element value, std::string_view key, int64_t fallback) {
  std::optional<element> found = member(value, key);
  if (!found || found->type() != element_type::INT64) return fallback;
  return int64_t(*found);
}

std::string s_default(element value, std::string_view key, std::string_view fallback) {
  std::optional<element> found = member(value, key);
  if (!found || found->type() != element_type::STRING) return std::string(fallback);
  return std::string(std::string_view(*found));
}

Scenario parse_scenario(System cli_system, const std::string& path) {
  std::string content = read_file(path);
  simdjson::padded_string padded(content);
  simdjson::dom::parser parser;
  element top;
  if (simdjson::error_code error = parser.parse(padded).get(top)) fail_json(error);
  reject_unsigned_integers(top);
  if (top.type() != element_type::OBJECT) fail_json(simdjson::INCORRECT_TYPE);

  // Groups first, in the order policy, topology, workload; then the top-level
  // keys in an order that decides which of two bad texts is reported.
  Scenario s;
  std::optional<element> policy = member(top, "policy");
  std::optional<element> topology = member(top, "topology");
  std::optional<element> workload = member(top, "workload");
  if (policy) s.policy = read_policy(*policy);
  if (topology) s.topology = read_topology(*topology);
  if (workload) s.workload = read_workload(*workload);
  s.scale_mode = scale_mode_of_string(s_default(top, "scale_mode", "both"));
  s.seed = i_default(top, "seed", 42);
  s.tick_us = i_default(top, "tick_us", 1000);
  s.duration_us = i_default(top, "duration_us", 3000000);
  s.system = system_of_string(s_default(top, "system", string_of_system(cli_system)));
  s.name = s_default(top, "name", "scenario");
  return s;
}

}  // namespace velmora
