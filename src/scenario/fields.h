// The scenario's schema: every group and every key a scenario file may hold,
// in one registry. Each key has the JSON kind it takes, the record member it
// fills, its unit, a one-line description (what it means and which model or
// decision reads it), the range of values that make physical sense and, for a
// key whose zero the checker warns about, what a zero does to the run.
// Defaults are never written here: they are read from the records' own
// initialisers, so the two cannot disagree. The loader, the checker (notes,
// rules, key places), `velmora-check --keys` and `--resolved`, the targets
// registry (scaling/targets.h) and the fuzzing dictionary read these tables,
// and no other source names a group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "scenario/scenario.h"

namespace velmora {

// The top level and the three objects in it.
enum class GroupId { kTop, kWorkload, kTopology, kPolicy };

// Every group, in the order they are listed.
inline constexpr GroupId kGroupIds[] = {GroupId::kTop, GroupId::kWorkload, GroupId::kTopology,
                                        GroupId::kPolicy};

// What JSON a key takes. A number key takes any number literal or a numeric
// string ("1500"); an integer key only an integer literal; a text key a
// string; an object key (a group) an object; a schedule key an object read
// strictly (scenario/schedule_reader.h) and a faults key an array read
// strictly (scenario/fault_reader.h), neither ever falling back to a default.
enum class FieldKind { kNumber, kInteger, kText, kObject, kSchedule, kFaults };

// "number", "integer", "text", "object", "schedule", "faults".
std::string_view string_of_field_kind(FieldKind kind);

// The top level's text keys, each read into its own record member.
enum class TextKey { kName, kSystem, kScaleMode };

// The values of a number or integer key that make physical sense: from `min`
// up, or above it when `min_excluded`; there is no upper bound.
struct Range {
  double min = -std::numeric_limits<double>::infinity();  // in the key's unit
  bool min_excluded = false;

  bool operator==(const Range&) const = default;
};

inline constexpr Range kAnyValue{};
inline constexpr Range kNonNegative{0.0, false};
inline constexpr Range kPositive{0.0, true};

// What every key has, whatever its record.
struct KeyInfo {
  std::string_view key;  // the JSON key
  FieldKind kind = FieldKind::kNumber;
  std::string_view unit;         // of the value, for people; for a text, the texts it takes
  std::string_view description;  // one line: what it means and what reads it
  Range range = kAnyValue;       // numbers and integers only
  // What a zero does to the run, for a key whose range excludes zero and
  // whose zero the checker warns about plainly; empty when the run copes with
  // a zero or a rule of its own judges it.
  std::string_view at_zero;
  bool inert = false;  // no model, decision or output reads it
};

template <typename Record>
struct Field {
  KeyInfo info;
  double Record::*number = nullptr;    // kNumber
  int64_t Record::*integer = nullptr;  // kInteger
  TextKey text = TextKey::kName;       // kText
  GroupId group = GroupId::kTop;       // kObject: the group its object holds

  constexpr Field when_zero(std::string_view consequence) const {
    Field f = *this;
    f.info.at_zero = consequence;
    return f;
  }
  constexpr Field read_by_nothing() const {
    Field f = *this;
    f.info.inert = true;
    return f;
  }
};

template <typename Record>
constexpr Field<Record> number_field(std::string_view key, double Record::*member,
                                     std::string_view unit, Range range,
                                     std::string_view description) {
  return Field<Record>{{key, FieldKind::kNumber, unit, description, range, {}, false},
                       member,
                       nullptr,
                       TextKey::kName,
                       GroupId::kTop};
}

template <typename Record>
constexpr Field<Record> integer_field(std::string_view key, int64_t Record::*member,
                                      std::string_view unit, Range range,
                                      std::string_view description) {
  return Field<Record>{{key, FieldKind::kInteger, unit, description, range, {}, false},
                       nullptr,
                       member,
                       TextKey::kName,
                       GroupId::kTop};
}

constexpr Field<Scenario> text_field(std::string_view key, TextKey text, std::string_view unit,
                                     std::string_view description) {
  return Field<Scenario>{{key, FieldKind::kText, unit, description, kAnyValue, {}, false},
                         nullptr,
                         nullptr,
                         text,
                         GroupId::kTop};
}

constexpr Field<Scenario> object_field(std::string_view key, GroupId group,
                                       std::string_view description) {
  return Field<Scenario>{{key, FieldKind::kObject, "", description, kAnyValue, {}, false},
                         nullptr,
                         nullptr,
                         TextKey::kName,
                         group};
}

template <typename Record>
constexpr Field<Record> schedule_field(std::string_view key, std::string_view description) {
  return Field<Record>{{key, FieldKind::kSchedule, "", description, kAnyValue, {}, false},
                       nullptr,
                       nullptr,
                       TextKey::kName,
                       GroupId::kTop};
}

constexpr Field<Scenario> faults_field(std::string_view key, std::string_view description) {
  return Field<Scenario>{{key, FieldKind::kFaults, "", description, kAnyValue, {}, false},
                         nullptr,
                         nullptr,
                         TextKey::kName,
                         GroupId::kTop};
}

// Listed as people read a scenario: its identity, its timing, the groups,
// then what fails during the run. See read_backwards for the order the loader reads it in.
inline constexpr Field<Scenario> kTopLevelFields[] = {
    text_field("name", TextKey::kName, "",
               "The scenario's name, written into summary.json; no model reads it"),
    text_field("system", TextKey::kSystem, "pcs or usm; the command line's design when absent",
               "The design that runs (pcs or usm), overriding the one named on the command "
               "line: it chooses the tick, and only usm lets metadata scaling act"),
    text_field("scale_mode", TextKey::kScaleMode, "none, vertical, horizontal or both",
               "How scaling grows the topology on a breached target: not at all, faster units, "
               "more units below the policy caps, or both"),
    integer_field("duration_us", &Scenario::duration_us, "µs", kNonNegative,
                  "Simulated time: ticks run at 0, tick_us, 2 × tick_us, ... up to and "
                  "including this time"),
    integer_field("tick_us", &Scenario::tick_us, "µs", kPositive,
                  "Length of a tick: arrivals are drawn and every model's capacity counted per "
                  "tick; the run refuses one that is not positive"),
    integer_field("seed", &Scenario::seed, "generator seed", kAnyValue,
                  "Seeds the generator of every arrival draw: the same seed gives the same run, "
                  "byte for byte"),
    object_field("workload", GroupId::kWorkload,
                 "Request rates, request sizes and the GPU work per request"),
    object_field("topology", GroupId::kTopology,
                 "The cluster at the start of the run; scaling grows the run's own copy"),
    object_field("policy", GroupId::kPolicy,
                 "The targets whose breach triggers scaling, the cooldown and the caps of "
                 "horizontal scaling"),
    faults_field("faults",
                 "Parts that fail during the run: each takes a count of rails, GPU nodes, storage "
                 "nodes, shards, API nodes, sync threads or DPU paths, or slows the rails, storage "
                 "nodes or GPUs by a factor of 0.000001 to 1 (overlapping ones multiply, down to "
                 "0.000001), from at_us, for for_us or to the end"),
};

// Whether the loader reads `group` from its last key back. Only the top level
// is: the groups, the integers, then scale_mode before system, so that of two
// unknown texts the scale mode is the one reported. The checker weighs near
// keys for a suggestion in the loader's order too.
constexpr bool read_backwards(GroupId group) { return group == GroupId::kTop; }

inline constexpr Field<Workload> kWorkloadFields[] = {
    number_field("interactive_rps", &Workload::interactive_rps, "requests/s", kNonNegative,
                 "Mean interactive arrivals, drawn each tick: prefill and decode kernels, pcs "
                 "KV-cache traffic, usm object reads and writes and metadata operations"),
    number_field("batch_rps", &Workload::batch_rps, "requests/s", kNonNegative,
                 "Mean batch arrivals, drawn each tick: batch prefill kernels, pcs model-object "
                 "loads, usm object writes and metadata operations"),
    number_field("restore_rps", &Workload::restore_rps, "requests/s", kNonNegative,
                 "Mean restore arrivals, drawn each tick: checksum and compress kernels, and "
                 "usm's restore stream"),
    number_field("metadata_ops_rps", &Workload::metadata_ops_rps, "operations/s", kNonNegative,
                 "Mean metadata operations drawn each tick, besides those the requests make "
                 "(pcs: half the admitted; usm: two per interactive, one per batch)"),
    number_field("bulk_write_mbps", &Workload::bulk_write_mbps, "megabits/s", kNonNegative,
                 "Bulk write stream over the fabric into the pool's transaction groups (usm: "
                 "cut to a third under receiver pressure, and half of it written)"),
    number_field("kv_hydrate_kb", &Workload::kv_hydrate_kb, "KiB per admitted request",
                 kNonNegative,
                 "KV cache read per admitted request in pcs (kv_hydration traffic); the RDMA "
                 "bytes of each request of a prefill kernel"),
    number_field("kv_write_kb", &Workload::kv_write_kb, "KiB per admitted request", kNonNegative,
                 "KV cache persisted per admitted request in pcs (kv_persist traffic, written "
                 "to the pool); the RDMA bytes of each request of a decode kernel"),
    number_field("object_read_kb", &Workload::object_read_kb, "KiB per object", kNonNegative,
                 "Object read per pcs batch arrival, per usm interactive arrival and four "
                 "times per usm restore; the RDMA bytes of each batch prefill request"),
    number_field("object_write_kb", &Workload::object_write_kb, "KiB per object", kNonNegative,
                 "Object written to the pool per usm interactive or batch arrival; the RDMA "
                 "bytes of each request of a restore kernel"),
    integer_field("avg_prompt_tokens", &Workload::avg_prompt_tokens, "tokens", kNonNegative,
                  "Prompt length of a request: prefill kernels' compute grows with it, per "
                  "1000 tokens"),
    integer_field("avg_output_tokens", &Workload::avg_output_tokens, "tokens", kNonNegative,
                  "Output tokens of an interactive request: decode kernels' compute grows "
                  "with it"),
    number_field("gpu_flop_t_per_prompt_1k", &Workload::gpu_flop_t_per_prompt_1k,
                 "teraFLOP per 1000 prompt tokens", kNonNegative,
                 "Prefill compute per 1000 prompt tokens; a batch prefill takes 1.65 times as "
                 "much"),
    number_field("gpu_flop_t_per_decode_token", &Workload::gpu_flop_t_per_decode_token,
                 "teraFLOP per output token", kNonNegative, "Decode compute per output token"),
    number_field("gpu_hbm_mb_per_req", &Workload::gpu_hbm_mb_per_req, "MiB per request",
                 kNonNegative,
                 "HBM traffic of a request's prefill (a quarter of it for decode, 1.1 times for "
                 "batch prefill): sets a kernel's memory time"),
    schedule_field<Workload>(
        "schedule",
        "Rates that move over time: points (at_us and any of the five rates) or a CSV file, "
        "held (step) or interpolated (linear), scaled and repeated; replaces the constant rates "
        "each tick draws from"),
};

inline constexpr Field<Topology> kTopologyFields[] = {
    integer_field("pods", &Topology::pods, "pods", kPositive,
                  "Pods: GPU nodes = pods × racks_per_pod × gpu_nodes_per_rack, over which the "
                  "GPU model spreads kernels and pcs sends collective traffic")
        .when_zero("the cluster has no GPUs, and the GPU model counts one"),
    integer_field("racks_per_pod", &Topology::racks_per_pod, "racks", kPositive,
                  "Racks per pod, a factor of the GPU node count")
        .when_zero("the cluster has no GPUs, and the GPU model counts one"),
    integer_field("gpu_nodes_per_rack", &Topology::gpu_nodes_per_rack, "GPU nodes", kPositive,
                  "GPU nodes per rack, a factor of the GPU node count; GPU scaling (horizontal, "
                  "both) adds one up to max_gpu_nodes_per_rack")
        .when_zero("the cluster has no GPUs, and the GPU model counts one"),
    integer_field("gpus_per_node", &Topology::gpus_per_node, "GPUs", kPositive,
                  "GPUs per node: the GPU model's compute and HBM rates and pcs admission "
                  "grow with the GPUs; GPU scaling (vertical, both) adds one up to the cap")
        .when_zero("the cluster has no GPUs, and the GPU model counts one"),
    number_field("gpu_tflops_per_gpu", &Topology::gpu_tflops_per_gpu, "teraFLOP/s", kPositive,
                 "Compute rate of a GPU: a kernel's compute time is its work over the occupied "
                 "GPUs' rate; GPU scaling (vertical, both) raises it")
        .when_zero("kernels take no compute time"),
    number_field("gpu_hbm_gbps_per_gpu", &Topology::gpu_hbm_gbps_per_gpu, "gigabits/s", kPositive,
                 "HBM bandwidth of a GPU: a kernel's memory time is its HBM bytes over every "
                 "GPU's bandwidth"),
    integer_field("gpu_sm_count", &Topology::gpu_sm_count, "streaming multiprocessors", kPositive,
                  "Streaming multiprocessors per GPU; accepted, but no model reads it: kernels "
                  "occupy whole GPUs")
        .read_by_nothing(),
    integer_field("rdma_rails", &Topology::rdma_rails, "rails", kPositive,
                  "Fabric rails: capacity = rails × roce_gbps_per_rail; fabric scaling "
                  "(horizontal, both) adds one up to max_rdma_rails")
        .when_zero("the fabric has no capacity, and its model shows no load at all"),
    number_field("roce_gbps_per_rail", &Topology::roce_gbps_per_rail, "gigabits/s", kPositive,
                 "Bandwidth of a rail; fabric scaling (vertical, both) raises it, up to 800")
        .when_zero("the fabric has no capacity, and its model shows no load at all"),
    integer_field("roce_mtu_bytes", &Topology::roce_mtu_bytes, "bytes", kPositive,
                  "Fabric MTU: a packet carries mtu − header bytes of payload, at least 256; "
                  "vertical fabric scaling raises it to 9000"),
    integer_field("roce_hops", &Topology::roce_hops, "switch traversals", kNonNegative,
                  "Switches on a fabric path: base latency = 2 × NIC + hops × switch latency + "
                  "propagation"),
    number_field("roce_switch_latency_us", &Topology::roce_switch_latency_us, "µs per hop",
                 kNonNegative, "Latency of one switch traversal, part of the base latency"),
    number_field("roce_nic_latency_us", &Topology::roce_nic_latency_us, "µs per NIC", kNonNegative,
                 "Latency of one NIC traversal, two in the base latency"),
    number_field("roce_propagation_us", &Topology::roce_propagation_us, "µs", kNonNegative,
                 "Propagation delay of a fabric path, part of the base latency"),
    number_field("roce_ecn_util_threshold", &Topology::roce_ecn_util_threshold, "utilisation",
                 kNonNegative,
                 "Fabric utilisation above which packets are ECN-marked and CNPs sent"),
    number_field("roce_pfc_util_threshold", &Topology::roce_pfc_util_threshold, "utilisation",
                 kNonNegative,
                 "Fabric utilisation above which PFC pause time adds to every batch's latency"),
    integer_field("roce_header_bytes", &Topology::roce_header_bytes, "bytes per packet",
                  kNonNegative,
                  "Header of a fabric packet, taken from the MTU's payload; the wire adds 20 "
                  "bytes of framing to it"),
    integer_field("dpu_paths", &Topology::dpu_paths, "DPU paths", kPositive,
                  "DPU paths in front of the pool: a sync is penalised while the pool writes "
                  "faster than the paths carry, and never completes with none"),
    number_field("dpu_gbps_per_path", &Topology::dpu_gbps_per_path, "gigabits/s", kPositive,
                 "Bandwidth of a DPU path"),
    integer_field("storage_nodes", &Topology::storage_nodes, "storage nodes", kPositive,
                  "Storage nodes: the pool writes at nodes × zfs_write_gbps_per_node; storage "
                  "scaling (horizontal, both) adds one up to max_storage_nodes")
        .when_zero("the pool has no write bandwidth, and its model takes no time to write"),
    integer_field("zfs_txg_timeout_us", &Topology::zfs_txg_timeout_us, "µs", kNonNegative,
                  "A transaction group holding dirty data starts syncing once open this long"),
    number_field("zfs_dirty_data_max_mb", &Topology::zfs_dirty_data_max_mb, "MiB", kNonNegative,
                 "A transaction group starts syncing as soon as it holds this much dirty data"),
    number_field("zfs_write_gbps_per_node", &Topology::zfs_write_gbps_per_node, "gigabits/s",
                 kPositive,
                 "Write bandwidth of a storage node, which sets a sync's write time; storage "
                 "scaling (vertical, both) raises it")
        .when_zero("the pool has no write bandwidth, and its model takes no time to write"),
    integer_field("zfs_sync_threads_per_node", &Topology::zfs_sync_threads_per_node, "sync threads",
                  kPositive,
                  "Sync threads of a storage node: more threads spread a sync's dirty data "
                  "faster; storage scaling (vertical, both) adds one"),
    integer_field("metadata_domains", &Topology::metadata_domains, "domains", kPositive,
                  "Metadata domains: shards = domains × shards per domain set the metadata "
                  "service's capacity and base latency; usm scaling (horizontal, both) adds one")
        .when_zero("the metadata service has no shards, and its model counts one"),
    integer_field("metadata_shards_per_domain", &Topology::metadata_shards_per_domain, "shards",
                  kPositive,
                  "Shards per metadata domain; usm scaling (vertical, both) adds two while "
                  "below max_metadata_shards_per_domain")
        .when_zero("the metadata service has no shards, and its model counts one"),
    integer_field("api_nodes", &Topology::api_nodes, "API nodes", kNonNegative,
                  "API nodes: usm admits up to interactive_workers + 8 × api_nodes a tick "
                  "(halved under receiver pressure); pcs does not read it"),
    integer_field("orchestrators", &Topology::orchestrators, "orchestrators", kNonNegative,
                  "Orchestrators: no model reads them, but usm scaling adds one with each API "
                  "node and the summary reports them"),
    integer_field("interactive_workers", &Topology::interactive_workers, "workers", kNonNegative,
                  "Interactive workers: part of both designs' admission capacity and of the "
                  "metadata service's worker capacity"),
    integer_field("restore_workers", &Topology::restore_workers, "workers", kNonNegative,
                  "Restore workers, part of the metadata service's worker capacity"),
    integer_field("bulk_workers", &Topology::bulk_workers, "workers", kNonNegative,
                  "Bulk workers, part of the metadata service's worker capacity; scaling "
                  "never changes them"),
};

inline constexpr Field<Policy> kPolicyFields[] = {
    number_field("target_roce_p99_us", &Policy::target_roce_p99_us, "µs", kNonNegative,
                 "Fabric scaling acts when the p99 of the recent ticks' fabric p99 latencies is "
                 "above it"),
    number_field("max_roce_util", &Policy::max_roce_util, "utilisation", kNonNegative,
                 "Fabric scaling acts when the p99 of the recent fabric utilisations is above "
                 "it"),
    number_field("target_txg_lag_us", &Policy::target_txg_lag_us, "µs", kNonNegative,
                 "Storage scaling acts when the p99 of the recent transaction-group lags is "
                 "above it"),
    number_field("target_gpu_kernel_p99_us", &Policy::target_gpu_kernel_p99_us, "µs", kNonNegative,
                 "GPU scaling acts when the p99 of the recent kernel durations is above it"),
    number_field("max_gpu_util", &Policy::max_gpu_util, "utilisation", kNonNegative,
                 "GPU scaling acts when the p99 of the recent GPU utilisations is above it"),
    number_field("target_metadata_p99_us", &Policy::target_metadata_p99_us, "µs", kNonNegative,
                 "usm metadata scaling acts when the p99 of the recent metadata latencies is "
                 "above it; pcs does not read it"),
    number_field("max_queue_age_us", &Policy::max_queue_age_us, "µs", kNonNegative,
                 "usm: a metadata queue older than this is receiver pressure, and metadata "
                 "scaling acts when the p99 of the recent ages is above it"),
    integer_field("scale_cooldown_us", &Policy::scale_cooldown_us, "µs", kNonNegative,
                  "Scaling is evaluated only once this long has passed since the last action"),
    integer_field("max_rdma_rails", &Policy::max_rdma_rails, "rails", kNonNegative,
                  "Fabric scaling adds rails only while below this cap"),
    integer_field("max_storage_nodes", &Policy::max_storage_nodes, "storage nodes", kNonNegative,
                  "Storage scaling adds nodes only while below this cap"),
    integer_field("max_gpu_nodes_per_rack", &Policy::max_gpu_nodes_per_rack, "GPU nodes",
                  kNonNegative, "GPU scaling adds nodes to a rack only while below this cap"),
    integer_field("max_gpus_per_node", &Policy::max_gpus_per_node, "GPUs", kNonNegative,
                  "GPU scaling adds GPUs to a node only while below this cap"),
    integer_field("max_metadata_domains", &Policy::max_metadata_domains, "domains", kNonNegative,
                  "usm metadata scaling adds domains only while below this cap"),
    integer_field("max_metadata_shards_per_domain", &Policy::max_metadata_shards_per_domain,
                  "shards", kNonNegative,
                  "usm metadata scaling adds two shards per domain only while below this cap, "
                  "so it may end one above it"),
};

// Calls visit(fields) with the typed table of `group`: the one switch from a
// group to its table.
template <typename Visit>
decltype(auto) visit_fields(GroupId group, Visit&& visit) {
  switch (group) {
    case GroupId::kTop:
      return visit(std::span<const Field<Scenario>>(kTopLevelFields));
    case GroupId::kWorkload:
      return visit(std::span<const Field<Workload>>(kWorkloadFields));
    case GroupId::kTopology:
      return visit(std::span<const Field<Topology>>(kTopologyFields));
    case GroupId::kPolicy:
      return visit(std::span<const Field<Policy>>(kPolicyFields));
  }
  return visit(std::span<const Field<Scenario>>(kTopLevelFields));
}

// The record in `s` (a Scenario, const or not) that a table's keys fill.
template <typename S>
S& record_of(S& s, std::span<const Field<Scenario>>) {
  return s;
}
template <typename S>
auto& record_of(S& s, std::span<const Field<Workload>>) {
  return s.workload;
}
template <typename S>
auto& record_of(S& s, std::span<const Field<Topology>>) {
  return s.topology;
}
template <typename S>
auto& record_of(S& s, std::span<const Field<Policy>>) {
  return s.policy;
}

// Calls visit(fields, record) with the typed table of `group` and its record in `s`.
template <typename S, typename Visit>
decltype(auto) visit_group(S& s, GroupId group, Visit&& visit) {
  return visit_fields(
      group, [&](auto fields) -> decltype(auto) { return visit(fields, record_of(s, fields)); });
}

// The JSON key of a group's object ("workload", ...); "" for the top level.
std::string_view group_name(GroupId group);

// A key's path as tools name it: "workload.interactive_rps"; "duration_us"
// at the top level.
std::string key_path(GroupId group, std::string_view key);

// The workload's schedule key ("schedule").
std::string_view schedule_key();

// The top level's faults key ("faults").
std::string_view faults_key();

// The group of the top-level key `key` when it names one.
std::optional<GroupId> group_named(std::string_view key);

// The number of keys of `group`.
constexpr size_t group_size(GroupId group) {
  switch (group) {
    case GroupId::kTop:
      return std::size(kTopLevelFields);
    case GroupId::kWorkload:
      return std::size(kWorkloadFields);
    case GroupId::kTopology:
      return std::size(kTopologyFields);
    case GroupId::kPolicy:
      return std::size(kPolicyFields);
  }
  return 0;
}

// Every key of every group, once: the size of a per-key array, in which a
// group's keys take the slots from key_slot(group, 0) on, in table order.
inline constexpr size_t kKeyCount = group_size(GroupId::kTop) + group_size(GroupId::kWorkload) +
                                    group_size(GroupId::kTopology) + group_size(GroupId::kPolicy);

constexpr size_t key_slot(GroupId group, size_t index) {
  size_t slot = 0;
  for (GroupId g : kGroupIds) {
    if (g == group) break;
    slot += group_size(g);
  }
  return slot + index;
}

// A key's value in its record, as the run uses it.
struct KeyValue {
  FieldKind kind = FieldKind::kObject;
  double number = 0.0;    // kNumber
  int64_t integer = 0;    // kInteger
  std::string_view text;  // kText: into the record, or a static text form
};

// The text of a text key in `s`: the name, or the design's or scale mode's text form.
std::string_view text_value(const Scenario& s, TextKey key);

template <typename Record>
KeyValue value_of(const Field<Record>& f, const Record& record) {
  switch (f.info.kind) {
    case FieldKind::kNumber:
      return KeyValue{FieldKind::kNumber, record.*f.number, 0, {}};
    case FieldKind::kInteger:
      return KeyValue{FieldKind::kInteger, 0.0, record.*f.integer, {}};
    case FieldKind::kText:
      if constexpr (std::is_same_v<Record, Scenario>) {
        return KeyValue{FieldKind::kText, 0.0, 0, text_value(record, f.text)};
      }
      break;
    case FieldKind::kObject:
    case FieldKind::kSchedule:  // held in the Scenario, not in the group's record
    case FieldKind::kFaults:
      break;
  }
  return KeyValue{f.info.kind, 0.0, 0, {}};
}

// The top level's field of a text key.
const Field<Scenario>& field_of(TextKey key);

// The field of a record member, for rules that name keys by member.
template <typename Record, typename Member>
const Field<Record>& field_of(Member Record::*member) {
  auto search = [&](std::span<const Field<Record>> fields) -> const Field<Record>& {
    for (const Field<Record>& f : fields) {
      if constexpr (std::is_same_v<Member, double>) {
        if (f.number == member) return f;
      } else {
        if (f.integer == member) return f;
      }
    }
    return fields.front();
  };
  if constexpr (std::is_same_v<Record, Scenario>) return search(kTopLevelFields);
  if constexpr (std::is_same_v<Record, Workload>) return search(kWorkloadFields);
  if constexpr (std::is_same_v<Record, Topology>) return search(kTopologyFields);
  if constexpr (std::is_same_v<Record, Policy>) return search(kPolicyFields);
}

}  // namespace velmora
