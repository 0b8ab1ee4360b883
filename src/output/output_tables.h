// The output files of a run, the columns of each CSV file and the members of
// summary.json, in one registry: every file's name and what one of its rows
// is, every column's name, kind, unit, printed decimals and meaning, in file
// order, and every member of summary.json (final_topology's included) with
// its kind, unit and meaning, in document order. The header lines are made
// from these tables at compile time, and the row printers (output/csv_rows.h)
// and the summary (output/summary.cc) are checked against them at compile
// time wherever a field is one value; a test checks the composite fields
// over a run's rows. `velmora-check --tables`, docs/output.md and the Python
// module's tables read them, and no other source names a column or a
// member.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace velmora {

// In the order the files are published at the end of a run: summary.json,
// the mark of a complete run, comes last.
enum class OutputFile {
  // Each enumerator's value is its index into kOutputTables and kOutputFiles, and in_file_order
  // checks this at compile time. A file added here needs its table at the same position in
  // kOutputTables, or the build fails.
  kTimeline,
  kRdmaPackets,
  kTxg,
  kGpuKernels,
  kEvents,
  kComponents,
  kScalingDecisions,
  // Its value, 7, picks the last entry of kOutputTables. That is the only entry with members and
  // no columns, as only_summary_has_members requires.
  kSummary,
};

// in_file_order requires the entry at each position to be the enumerator whose value is that
// position. A skipped, repeated or swapped entry therefore fails to compile.
inline constexpr OutputFile kOutputFiles[] = {
    OutputFile::kTimeline,         OutputFile::kRdmaPackets, OutputFile::kTxg,
    OutputFile::kGpuKernels,       OutputFile::kEvents,      OutputFile::kComponents,
    OutputFile::kScalingDecisions, OutputFile::kSummary,
};
// Derived from the array's length, so it follows kOutputFiles. The static_assert after
// kOutputTables ties the tables' count to it.
inline constexpr size_t kOutputFileCount = std::size(kOutputFiles);

// What a column or a member holds. An int is a 64-bit integer printed as
// "%d", never empty; an optional int is one or an empty field; a real is a
// double printed as "%.Nf" with the column's decimals (in summary.json: the
// double itself, with the fewest digits that read back to it, so no fixed
// decimals); a category is one of a few fixed names that repeat down the
// column; a text is built from names and numbers; an object (summary.json's
// final_topology only) holds members of its own.
enum class ColumnType { kInt, kOptionalInt, kReal, kCategory, kText, kObject };

// "int", "optint", "real", "category", "text", "object".
std::string_view string_of_column_type(ColumnType type);

// One CSV column. kHeader joins the names of a table's columns, in this array order, into the
// header line. names_are_plain requires each name to be a plain lowercase word, distinct within
// its table, and decimals to be set exactly when the kind is kReal.
struct OutputColumn {
  std::string_view name;
  // The helper constructors below always set the kind. The default matters only for a
  // value-initialized column.
  ColumnType kind = ColumnType::kInt;
  std::string_view unit;     // for people; empty for ids, names and texts
  // names_are_plain rejects a real with 0 decimals and any other kind with nonzero decimals. So
  // "%.0f" cannot be expressed: roce_util prints 6 decimals (0.123456) and rdma_packets.csv's
  // gbps_per_rail prints 3.
  int decimals = 0;          // kReal: the decimals printed ("%.6f": 6); else 0
  // says_window_length in output_tables.cc scans this text. Any "last N" written here must have N
  // equal to kWindowLimit, so the 512 written throughout these meanings has to change together
  // with the window length.
  std::string_view meaning;  // one line: what the value is, where its name alone misleads
};

// A member of summary.json.
struct SummaryMember {
  // members_are_plain requires a plain word made of lowercase letters, digits and underscores.
  // Such a key needs no escaping in JSON. It must be distinct among its siblings only, not across
  // nesting levels.
  std::string_view name;
  // members_are_plain rejects kOptionalInt here. It also requires kObject exactly when `members`
  // is non-empty.
  ColumnType kind = ColumnType::kInt;        // int, real, category, text or object
  std::string_view unit;                     // for people; empty for names and texts
  // Like a column's meaning, checked by says_window_length, including the meanings nested in
  // final_topology's members.
  std::string_view meaning;                  // one line: what the value is
  // summary_names_hold in output_tables.cc requires a non-empty key on a top-level member to be a
  // key of kTopLevelFields. For example, the "scenario" member repeats the scenario key "name".
  std::string_view scenario_key;             // the top-level scenario key whose value it repeats;
                                             // "" for the run's own figures
  std::span<const SummaryMember> members{};  // an object's members, in document order
};

// One output file's entry. only_summary_has_members makes the two shapes exclusive: a CSV has
// columns and no members, and summary.json has members and no columns.
struct OutputTable {
  OutputFile file;
  std::string_view name;                     // "timeline.csv"
  // Checked by says_window_length too. The scaling_decisions.csv row text states the window length
  // of 512.
  std::string_view row;                      // one line: what one row is, and when it is written
  std::span<const OutputColumn> columns;     // in file order; none for summary.json
  std::span<const SummaryMember> members{};  // summary.json's, in document order; none for a CSV
};

// Decimals fixed at 0, which names_are_plain requires of a non-real. The unit may be empty, as for
// batch_id and the other ids.
constexpr OutputColumn int_column(std::string_view name, std::string_view unit,
                                  std::string_view meaning) {
  return OutputColumn{name, ColumnType::kInt, unit, 0, meaning};
}
// An empty field until the value exists, as with openzfs_txg.csv's quiesce_us. members_are_plain
// forbids this kind in summary.json.
constexpr OutputColumn optional_int_column(std::string_view name, std::string_view unit,
                                           std::string_view meaning) {
  return OutputColumn{name, ColumnType::kOptionalInt, unit, 0, meaning};
}
// Decimals come before the unit here. They must be at least 1, or the names_are_plain
// static_assert fails.
constexpr OutputColumn real_column(std::string_view name, int decimals, std::string_view unit,
                                   std::string_view meaning) {
  return OutputColumn{name, ColumnType::kReal, unit, decimals, meaning};
}
// Categories carry no unit: the unit is always empty.
constexpr OutputColumn category_column(std::string_view name, std::string_view meaning) {
  return OutputColumn{name, ColumnType::kCategory, "", 0, meaning};
}
// Texts carry no unit either. They hold built strings such as sst_events.csv's detail and the
// before and after columns of scaling_decisions.csv.
constexpr OutputColumn text_column(std::string_view name, std::string_view meaning) {
  return OutputColumn{name, ColumnType::kText, "", 0, meaning};
}

// Units as the columns give them.
inline constexpr std::string_view kMicroseconds = "µs";
// The utilisation columns use this unit, and their meanings say they can exceed 1. For example,
// roce_util is above 1 when the fabric is overloaded.
inline constexpr std::string_view kFraction = "fraction of capacity";
inline constexpr std::string_view kMebibytes = "MiB";
inline constexpr std::string_view kGigabitsPerSecond = "Gbit/s";
inline constexpr std::string_view kBytes = "bytes";

// The order here is the order of the header line, which begins "time_us,system,requests,...".
// targets_name_columns requires the column of every Target in kTargets to be named here, so
// renaming a bounded column breaks the build until the target follows.
inline constexpr OutputColumn kTimelineColumns[] = {
    int_column("time_us", kMicroseconds, "Time of the tick"),
    category_column("system", "The design that ran, pcs or usm, on every row"),
    int_column("requests", "requests",
               "Requests that arrived this tick: the interactive, batch and restore draws (usm's "
               "metadata operations are not requests)"),
    int_column("admitted", "requests",
               "Requests admitted this tick, up to the design's admission capacity"),
    int_column("rejected", "requests", "Requests turned away this tick: requests − admitted"),
    int_column("rdma_packets", "packets",
               "Packets of this tick's fabric batches: the sum of their packet_count in "
               "rdma_packets.csv"),
    real_column("roce_util", 6, kFraction,
                "Fabric utilisation of the tick: the wire bytes of its traffic plus the backlog "
                "left by earlier ticks, over what the rails carry in a tick; above 1 when "
                "overloaded"),
    real_column("roce_p99_us", 6, kMicroseconds,
                "The p99 of this tick's batch latencies: with at most five batches a tick, the "
                "largest of them; 0 when no batch was sent"),
    real_column("gpu_util", 6, kFraction,
                "GPU utilisation of the tick: the kernels' durations, each weighted by its "
                "occupancy, over gpus × tick_us; may exceed 1"),
    real_column("gpu_p99_us", 6, kMicroseconds,
                "The p99 of this tick's kernel durations: with at most four kernels a tick, the "
                "longest of them; 0 when no kernel ran"),
    real_column("txg_dirty_mb", 6, kMebibytes,
                "Dirty data in the open transaction group after the tick; 0 right after a group "
                "started syncing"),
    real_column("txg_lag_us", 6, kMicroseconds,
                "Transaction-group lag after the tick: the open group's age or the p99 of the "
                "syncing groups' ages, whichever is larger"),
    real_column("metadata_p99_us", 6, kMicroseconds,
                "Metadata latency of the tick as the metadata model's formula gives it (from the "
                "load, the shards and the queue age), not a percentile of samples; pcs computes "
                "it too, but only usm scales on it"),
    real_column("metadata_queue_age_us", 6, kMicroseconds,
                "Age of the metadata queue after the tick: it grows while the operations exceed "
                "the service's capacity and drains by half a tick a tick otherwise"),
    int_column("pods", "pods", "Pods after the tick's scaling"),
    int_column("gpu_nodes", "nodes",
               "GPU nodes after the tick's scaling: pods × racks_per_pod × gpu_nodes_per_rack"),
    int_column("gpus", "GPUs", "GPUs after the tick's scaling: gpu_nodes × gpus_per_node"),
    int_column("rdma_rails", "rails", "Fabric rails after the tick's scaling"),
    real_column("roce_gbps_per_rail", 6, kGigabitsPerSecond,
                "Bandwidth of a rail after the tick's scaling"),
    int_column("storage_nodes", "nodes", "Storage nodes after the tick's scaling"),
    int_column("metadata_domains", "domains", "Metadata domains after the tick's scaling"),
    int_column("metadata_shards", "shards",
               "Metadata shards after the tick's scaling: metadata_domains × "
               "metadata_shards_per_domain"),
};

// Row printers follow this order. psn_start is derived from batch_id: batch 3 starts at 300000.
// The utilization, queue_delay_us and pfc_pause_us values repeat per tick across that tick's
// batches.
inline constexpr OutputColumn kRdmaPacketsColumns[] = {
    int_column("time_us", kMicroseconds, "Time of the tick that sent the batch"),
    int_column("batch_id", "", "Number of the batch, from 1 across the run"),
    category_column("traffic_class",
                    "The design's traffic item the batch carries (kv_hydration, bulk_transfer, "
                    "...)"),
    category_column("opcode", "RDMA_READ, RDMA_WRITE or SEND, fixed per traffic item"),
    int_column("qp", "", "Queue pair, fixed per traffic item"),
    int_column("psn_start", "", "First packet sequence number: batch_id × 100000"),
    int_column("payload_bytes", kBytes, "Payload the traffic item carries this tick"),
    int_column("packet_count", "packets",
               "Packets: the payload over a packet's payload (mtu − header bytes, at least "
               "256), rounded up"),
    int_column("wire_bytes", kBytes,
               "Bytes on the wire: the payload plus each packet's header and 20 bytes of framing"),
    int_column("mtu", kBytes, "The fabric MTU when the batch was sent"),
    int_column("rails", "rails", "Fabric rails when the batch was sent"),
    real_column("gbps_per_rail", 3, kGigabitsPerSecond,
                "Bandwidth of a rail when the batch was sent, to three decimals"),
    real_column("utilization", 6, kFraction,
                "The tick's fabric utilisation (timeline.csv's roce_util), the same on every "
                "batch of the tick"),
    real_column("serialization_us", 6, kMicroseconds,
                "Time to put this batch's wire bytes onto all the rails"),
    real_column("queue_delay_us", 6, kMicroseconds,
                "Queueing delay of the tick, the same on every batch of it: 0.35 × tick_us × the "
                "utilisation above 1"),
    real_column("base_latency_us", 6, kMicroseconds,
                "Latency of an idle path: two NIC traversals, the hops' switch latency and the "
                "propagation"),
    real_column("p99_latency_us", 6, kMicroseconds,
                "This batch's own latency, not a percentile over batches: serialization + base "
                "latency + queue delay + PFC pause + a jitter of up to 0.48 µs"),
    int_column("ecn_marks", "packets",
               "Packets of this batch marked ECN: a share growing with the utilisation above "
               "roce_ecn_util_threshold, at most a quarter"),
    int_column("cnp_packets", "packets",
               "Congestion notifications answering the marks: one per 32 marked packets, and at "
               "least one when any is marked"),
    real_column("pfc_pause_us", 6, kMicroseconds,
                "PFC pause of the tick, the same on every batch of it and part of each one's "
                "latency; summary.json's pfc_pause_us_total adds it once per batch"),
    int_column("retransmits", "packets",
               "Packets of this batch sent again: a share (at most 5 %) once the utilisation is "
               "above 1.2"),
};

// The three optional columns stay empty until the group reaches that step. sync_done_us may print
// 9223372036854775807, the largest int64, for a sync that never completes.
inline constexpr OutputColumn kTxgColumns[] = {
    int_column("time_us", kMicroseconds, "Time of the transition"),
    int_column("txg_id", "", "The transaction group, numbered from 1"),
    category_column("event",
                    "What happened: OPEN, QUIESCE_DIRTY_LIMIT, QUIESCE_TIMEOUT, "
                    "QUIESCE_FINAL_FLUSH, SYNC_START, SYNC_DONE_COMMIT or FINAL_SYNC_DONE_COMMIT"),
    category_column("phase",
                    "The group's phase after the transition: OPEN, QUIESCING, SYNCING or SYNCED"),
    real_column("dirty_mb", 6, kMebibytes, "Dirty data the group gathered while open"),
    int_column("blocks", "blocks of 128 KiB",
               "Storage blocks written into the group: each tick's writes in 128 KiB blocks, "
               "rounded up, summed"),
    int_column("open_us", kMicroseconds, "When the group opened"),
    optional_int_column("quiesce_us", kMicroseconds, "When the group quiesced; empty until then"),
    optional_int_column("sync_start_us", kMicroseconds,
                        "When its sync started, 250 µs after quiescing; empty until then"),
    optional_int_column("sync_done_us", kMicroseconds,
                        "When its sync completes, computed as the sync starts "
                        "(9223372036854775807 when it never does); empty until then. The "
                        "commit's row comes at the first tick at or after it"),
    int_column("storage_nodes", "nodes", "Storage nodes at the time of the row"),
    real_column("write_gbps_per_node", 6, kGigabitsPerSecond,
                "Write bandwidth of a storage node at the time of the row"),
    int_column("sync_threads_per_node", "threads",
               "Sync threads of a storage node at the time of the row"),
    real_column("estimated_lag_us", 6, kMicroseconds,
                "Transaction-group lag (as timeline.csv's txg_lag_us) on a QUIESCE_* or "
                "SYNC_START row; 0 on OPEN and commit rows, where it is not computed"),
};

// gpus and node_count describe the whole cluster at the time, not the kernel's share. duration_us
// sums launch, the larger of compute_us and mem_us, rdma_wait_us and queue_us.
inline constexpr OutputColumn kGpuKernelsColumns[] = {
    int_column("time_us", kMicroseconds, "Time of the tick"),
    int_column("kernel_id", "", "Number of the kernel run, from 1 across the run"),
    category_column("kernel_type",
                    "prefill_attention_gemm and decode_attention_kv (interactive requests), "
                    "batch_prefill_gemm (batch requests) or checksum_compress_or_vector_index "
                    "(restores)"),
    int_column("batch_size", "requests",
               "Requests the kernel serves: the tick's arrivals of its kind (usm: half the "
               "interactive and batch arrivals)"),
    int_column("gpus", "GPUs",
               "Every GPU of the cluster at the time (at least 1), not the GPUs this kernel "
               "occupies"),
    int_column("node_count", "nodes", "Every GPU node of the cluster at the time (at least 1)"),
    real_column("flops_t", 6, "teraFLOP", "Compute of the kernel"),
    int_column("hbm_bytes", kBytes, "HBM traffic of the kernel"),
    int_column("rdma_bytes", kBytes,
               "Fabric bytes of the kernel's requests (their KV cache or object sizes); they "
               "are not part of the fabric's traffic"),
    real_column("occupancy", 4, kFraction,
                "Share of the GPU pool the kernel's kind occupies, fixed per kind, not measured"),
    real_column("compute_us", 6, kMicroseconds,
                "Compute time: flops_t over the rate of the GPUs it occupies (occupancy × gpus, "
                "at least one)"),
    real_column("mem_us", 6, kMicroseconds, "Memory time: hbm_bytes over every GPU's HBM rate"),
    real_column("rdma_wait_us", 6, kMicroseconds,
                "The tick's fabric p99 (timeline.csv's roce_p99_us), the same for every kernel of "
                "the tick, not a wait of this kernel's own"),
    real_column("queue_us", 6, kMicroseconds,
                "Backlog of the GPUs before the tick, at most 20000 µs, the same for every kernel "
                "of the tick"),
    real_column("duration_us", 6, kMicroseconds,
                "7.5 µs of launch + the larger of compute_us and mem_us + rdma_wait_us + "
                "queue_us"),
};

// Unlike the other time-series files, event_id comes before time_us, so the header starts
// "event_id,time_us".
inline constexpr OutputColumn kEventsColumns[] = {
    int_column("event_id", "", "Number of the message, from 1 across the run"),
    int_column("time_us", kMicroseconds, "Time the message was sent"),
    category_column("src",
                    "Sending component, fixed by event_kind (component_id of "
                    "sst_components.csv)"),
    category_column("dst",
                    "Receiving component, fixed by event_kind; pcs also sends MetadataLookup to "
                    "metadata-router, which its component list does not hold"),
    category_column("event_kind",
                    "WorkloadArrival, AdmissionDecision, MetadataLookup, GpuKernelSubmit, "
                    "RdmaPacketBatch, ZfsTxgWrite, ZfsTxgStateTransition, ScaleEvaluate, "
                    "ScaleApply, BackpressureSignal, Fault or Repair (a scenario fault's part "
                    "going or coming back)"),
    int_column("bytes", "bytes or a count",
               "Bytes only for RdmaPacketBatch (wire bytes), GpuKernelSubmit (rdma_bytes) and "
               "ZfsTxgWrite (bytes written); a count for WorkloadArrival (requests), "
               "AdmissionDecision (admitted), MetadataLookup (operations), "
               "BackpressureSignal (rejected), Fault and Repair (units taken or given back); 0 "
               "for the others"),
    text_column("detail",
                "The message's figures as words and key=value pairs separated by spaces, by "
                "kind (admitted=3 rejected=1); its reals print with three decimals"),
};

// Three text columns: header_size gives 12 + 1 + 14 + 1 + 5 = 33 for
// "component_id,component_kind,ports".
inline constexpr OutputColumn kComponentsColumns[] = {
    text_column("component_id", "The component's id, as src and dst of sst_events.csv name it"),
    text_column("component_kind", "Its kind (Scheduler, RdmaNic, ...)"),
    text_column("ports", "Its port names, joined by ':'"),
};

// The window columns reuse timeline.csv's names but hold the p99 of the last kWindowLimit samples,
// not one tick's value. targets_name_columns requires each Target with an action to name one of
// these columns.
inline constexpr OutputColumn kScalingDecisionsColumns[] = {
    int_column("time_us", kMicroseconds, "Time of the tick"),
    category_column("system", "The design, pcs or usm"),
    category_column("scale_mode", "The scenario's scale_mode"),
    category_column("action",
                    "scale_roce_v2, scale_gpu_capacity, scale_zfs_txg_writeback or "
                    "scale_metadata_mesh"),
    category_column("dimension", "What the action grows: network, compute, storage or metadata"),
    text_column("reason",
                "The breach, with the window p99s it compared and, except for metadata, the "
                "targets"),
    text_column("before", "The part of the topology the action grows, before it, as key=value"),
    text_column("after", "The same part after the action"),
    real_column("roce_p99_us", 6, kMicroseconds,
                "The p99 of the fabric latency window the evaluation saw: the last 512 ticks' "
                "roce_p99_us"),
    real_column("roce_util", 6, kFraction,
                "The p99 of the fabric utilisation window: the last 512 ticks' roce_util"),
    real_column("gpu_p99_us", 6, kMicroseconds,
                "The p99 of the GPU latency window: the last 512 kernel durations, not ticks"),
    real_column("gpu_util", 6, kFraction,
                "The p99 of the GPU utilisation window: the last 512 ticks' gpu_util"),
    real_column("txg_lag_us", 6, kMicroseconds,
                "The p99 of the transaction-group lag window: the last 512 ticks' txg_lag_us"),
    real_column("metadata_p99_us", 6, kMicroseconds,
                "The p99 of the metadata latency window: the last 512 ticks' metadata_p99_us"),
    real_column("metadata_queue_age_us", 6, kMicroseconds,
                "The p99 of the metadata queue age window: the last 512 ticks' "
                "metadata_queue_age_us"),
};

// scenario_key and members are left empty, so this is a plain value holding the run's own figures.
// final_topology's members are built with it too.
constexpr SummaryMember run_member(std::string_view name, ColumnType kind, std::string_view unit,
                                   std::string_view meaning) {
  return SummaryMember{name, kind, unit, meaning, ""};
}
// The scenario key comes before the meaning in the arguments, while SummaryMember stores meaning
// first. The braces reorder them, so positional edits must keep both in step.
constexpr SummaryMember scenario_member(std::string_view name, ColumnType kind,
                                        std::string_view unit, std::string_view scenario_key,
                                        std::string_view meaning) {
  return SummaryMember{name, kind, unit, meaning, scenario_key};
}
// The only way to build an object member. members_are_plain requires `members` to be non-empty, so
// an empty span here fails to compile.
constexpr SummaryMember object_member(std::string_view name, std::string_view meaning,
                                      std::span<const SummaryMember> members) {
  return SummaryMember{name, ColumnType::kObject, "", meaning, "", members};
}

// summary.json's member that holds kFinalTopologyMembers.
inline constexpr std::string_view kFinalTopologyKey = "final_topology";

// Checked by members_are_plain through the recursive call on final_topology. Names must be
// distinct here but may repeat names of the top level.
inline constexpr SummaryMember kFinalTopologyMembers[] = {
    run_member("pods", ColumnType::kInt, "pods", "Pods"),
    run_member("gpu_nodes", ColumnType::kInt, "nodes",
               "GPU nodes in service: pods × racks_per_pod × gpu_nodes_per_rack, less those a "
               "fault still holds"),
    run_member("gpus", ColumnType::kInt, "GPUs", "GPUs in service: gpu_nodes × gpus_per_node"),
    run_member("rdma_rails", ColumnType::kInt, "rails", "Fabric rails"),
    run_member("roce_gbps_per_rail", ColumnType::kReal, kGigabitsPerSecond,
               "Bandwidth of a rail, as configured and scaled (a rail_speed fault's factor is not "
               "in it)"),
    run_member("storage_nodes", ColumnType::kInt, "nodes", "Storage nodes"),
    run_member("zfs_write_gbps_per_node", ColumnType::kReal, kGigabitsPerSecond,
               "Write bandwidth of a storage node, as configured and scaled (a storage_speed "
               "fault's factor is not in it)"),
    run_member("zfs_sync_threads_per_node", ColumnType::kInt, "threads",
               "Sync threads of a storage node"),
    run_member("metadata_domains", ColumnType::kInt, "domains", "Metadata domains"),
    run_member("metadata_shards", ColumnType::kInt, "shards",
               "Metadata shards in service: metadata_domains × metadata_shards_per_domain, less "
               "those a fault still holds"),
    run_member("api_nodes", ColumnType::kInt, "nodes", "API nodes"),
    run_member("orchestrators", ColumnType::kInt, "orchestrators", "Orchestrators"),
};

// The counts (the *_total ints) are 64-bit and wrap like every count of the
// run: one that passes 2^63 − 1 prints as a negative total. Each window's p99
// describes the end of the run, not the whole of it.
inline constexpr SummaryMember kSummaryMembers[] = {
    scenario_member("scenario", ColumnType::kText, "", "name", "The scenario's name"),
    scenario_member("system", ColumnType::kCategory, "", "system",
                    "The design that ran, pcs or usm"),
    scenario_member("duration_us", ColumnType::kInt, kMicroseconds, "duration_us",
                    "Simulated time: ticks ran at 0, tick_us, 2 × tick_us, ... up to it"),
    scenario_member("tick_us", ColumnType::kInt, kMicroseconds, "tick_us", "Length of a tick"),
    scenario_member("seed", ColumnType::kInt, "", "seed", "The generator's seed"),
    scenario_member("scale_mode", ColumnType::kCategory, "", "scale_mode",
                    "How scaling grew the topology: none, vertical, horizontal or both"),
    run_member("requests_total", ColumnType::kInt, "requests",
               "Requests that arrived in the run: the sum of timeline.csv's requests; negative "
               "once it wrapped"),
    run_member("admitted_total", ColumnType::kInt, "requests",
               "Requests admitted in the run: the sum of timeline.csv's admitted"),
    run_member("rejected_total", ColumnType::kInt, "requests",
               "Requests turned away in the run: the sum of timeline.csv's rejected"),
    run_member("rdma_packets_total", ColumnType::kInt, "packets",
               "Packets of the run's fabric batches: the sum of timeline.csv's rdma_packets and "
               "of rdma_packets.csv's packet_count"),
    run_member("roce_p99_us", ColumnType::kReal, kMicroseconds,
               "The p99 of the fabric latency window at the end of the run: the last 512 ticks' "
               "roce_p99_us; 0 when it holds no sample"),
    run_member("roce_util_p99", ColumnType::kReal, kFraction,
               "The p99 of the fabric utilisation window at the end: the last 512 ticks' "
               "roce_util"),
    run_member("ecn_marks_total", ColumnType::kInt, "packets",
               "Packets marked ECN in the run: the sum of rdma_packets.csv's ecn_marks"),
    run_member("cnp_packets_total", ColumnType::kInt, "packets",
               "Congestion notifications of the run: the sum of rdma_packets.csv's cnp_packets"),
    run_member("pfc_pause_us_total", ColumnType::kReal, kMicroseconds,
               "PFC pause of the run, once per batch: the sum of rdma_packets.csv's pfc_pause_us"),
    run_member("gpu_kernel_p99_us", ColumnType::kReal, kMicroseconds,
               "The p99 of the GPU latency window at the end: the last 512 kernel durations, not "
               "ticks"),
    run_member("gpu_util_p99", ColumnType::kReal, kFraction,
               "The p99 of the GPU utilisation window at the end: the last 512 ticks' gpu_util"),
    run_member("txg_lag_p99_us", ColumnType::kReal, kMicroseconds,
               "The p99 of the transaction-group lag window at the end: the last 512 ticks' "
               "txg_lag_us"),
    run_member("metadata_p99_us", ColumnType::kReal, kMicroseconds,
               "The p99 of the metadata latency window at the end: the last 512 ticks' "
               "metadata_p99_us"),
    run_member("metadata_queue_age_p99_us", ColumnType::kReal, kMicroseconds,
               "The p99 of the metadata queue age window at the end: the last 512 ticks' "
               "metadata_queue_age_us"),
    run_member("scaling_actions", ColumnType::kInt, "actions",
               "Scaling actions recorded in the run: the rows of scaling_decisions.csv"),
    object_member(kFinalTopologyKey,
                  "The live topology at the end of the run: grown by every scaling action, and "
                  "without the parts of the faults still in effect",
                  kFinalTopologyMembers),
};

// Every file, in the order of kOutputFiles.
inline constexpr OutputTable kOutputTables[] = {
    {OutputFile::kTimeline, "timeline.csv",
     "One row per tick, at 0, tick_us, 2 × tick_us, ... up to duration_us: the tick's figures and "
     "the "
     "topology after its scaling",
     kTimelineColumns},
    {OutputFile::kRdmaPackets, "rdma_packets.csv",
     "One row per non-empty fabric batch: each tick the design offers five traffic items, and each "
     "that carries a payload is a batch, in that order",
     kRdmaPacketsColumns},
    {OutputFile::kTxg, "openzfs_txg.csv",
     "One row per transaction-group transition: the first group's OPEN at time 0; a group's "
     "QUIESCE_* and SYNC_START and the next group's OPEN when it reaches the dirty limit or "
     "times out; its commit at the first tick at or after sync_done_us; the final flush (of an "
     "open group holding data) when a tick after the last would run, and 10 s later a "
     "FINAL_SYNC_DONE_COMMIT for every group still "
     "syncing",
     kTxgColumns},
    {OutputFile::kGpuKernels, "gpu_kernels.csv",
     "One row per GPU kernel run: each tick runs a kernel of each of the four kinds that has "
     "requests, in the order of kernel_type's list",
     kGpuKernelsColumns},
    {OutputFile::kEvents, "sst_events.csv",
     "One row per message between components, in the order they were sent", kEventsColumns},
    {OutputFile::kComponents, "sst_components.csv",
     "One row per component of the design, written before the first tick", kComponentsColumns},
    {OutputFile::kScalingDecisions, "scaling_decisions.csv",
     "One row per scaling action that changed the topology: past the cooldown (and never with "
     "scale_mode none) the evaluation compares its windows' p99s with the policy's targets each "
     "tick and calls the action of each breached one; an action that changes nothing (its caps "
     "reached) has no row. A window holds its metric's last 512 samples, fewer early in the run",
     kScalingDecisionsColumns},
    {OutputFile::kSummary,
     "summary.json",
     "The whole run in one JSON object, published after the CSV files so that its presence marks "
     "a complete run: the scenario's identity, the totals, each metric window's p99 at the end "
     "and the final topology; written on one line",
     {},
     kSummaryMembers},
};

// Together with in_file_order, this guarantees that table_of finds an entry for each enumerator
// listed in kOutputFiles.
static_assert(std::size(kOutputTables) == kOutputFileCount);

// The table of `file`.
constexpr const OutputTable& table_of(OutputFile file) {
  // Indexes by the enumerator's value. That finds the right table only because in_file_order keeps
  // kOutputTables in OutputFile's order.
  return kOutputTables[static_cast<size_t>(file)];
}

// "timeline.csv", ..., "summary.json".
constexpr std::string_view file_name(OutputFile file) { return table_of(file).name; }

// The name without ".csv" ("timeline"), as the Python module names a table.
constexpr std::string_view table_key(OutputFile file) {
  // For example, "openzfs_txg.csv" gives "openzfs_txg" and "summary.json" gives "summary".
  std::string_view name = file_name(file);
  // rfind strips only the last extension. A name without a dot gives npos, and substr(0, npos)
  // keeps the whole name.
  return name.substr(0, name.rfind('.'));
}

// The CSV header line without its line feed; empty for summary.json.
std::string_view header_of(OutputFile file);

namespace output_tables_detail {

// Checks two things at each position i: table i is for kOutputFiles[i], and that enumerator's
// value is i. Together these pin both arrays to the enum's order.
constexpr bool in_file_order() {
  for (size_t i = 0; i < kOutputFileCount; ++i) {
    if (kOutputTables[i].file != kOutputFiles[i] || static_cast<size_t>(kOutputFiles[i]) != i) {
      return false;
    }
  }
  return true;
}
static_assert(in_file_order(), "kOutputTables and kOutputFiles follow OutputFile's order");

// A name made of lowercase letters, digits and underscores.
constexpr bool plain_word(std::string_view name) {
  // An empty name is rejected. The comma placement in kHeader relies on this.
  if (name.empty()) return false;
  for (char ch : name) {
    // Only ASCII lowercase letters, digits and '_' pass. "roce_p99_us" passes, while "Roce" or
    // "roce-util" fails, so a header never needs quoting.
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  }
  return true;
}

// For each CSV column, this checks the name, the pairing of kReal with decimals, and uniqueness
// within its own table. Every pair of columns is compared, but only at compile time.
constexpr bool names_are_plain() {
  for (const OutputTable& table : kOutputTables) {
    for (const OutputColumn& c : table.columns) {
      if (!plain_word(c.name)) return false;
      // For example, real_column("x", 0, ...) fails, and an int column given decimals 2 would fail
      // too.
      if ((c.kind == ColumnType::kReal) != (c.decimals > 0)) return false;
      for (const OutputColumn& other : table.columns) {
        // The address test skips the column itself, so only a second column with the same name
        // fails.
        if (&other != &c && other.name == c.name) return false;
      }
    }
  }
  return true;
}
static_assert(names_are_plain(),
              "column names are distinct lowercase words (a header needs no quoting), and only "
              "reals print decimals");

// Members are JSON numbers, strings or an object: never an optional int.
constexpr bool members_are_plain(std::span<const SummaryMember> members) {
  // Recurses into each object's members, so nested objects are checked to any depth. Duplicates
  // are compared among siblings only.
  for (const SummaryMember& m : members) {
    if (!plain_word(m.name) || m.kind == ColumnType::kOptionalInt) return false;
    // An object must have members, and a non-object must have none. For example, final_topology
    // passes because it holds twelve members.
    if ((m.kind == ColumnType::kObject) == m.members.empty()) return false;
    if (!members_are_plain(m.members)) return false;
    for (const SummaryMember& other : members) {
      if (&other != &m && other.name == m.name) return false;
    }
  }
  return true;
}

// Checks the shapes of every table, then hands summary.json's members to members_are_plain.
constexpr bool only_summary_has_members() {
  for (const OutputTable& table : kOutputTables) {
    // A table has members exactly when it is summary.json's.
    if ((table.file == OutputFile::kSummary) != !table.members.empty()) return false;
    // A table has no columns exactly when it is summary.json's, so every CSV has a non-empty
    // header.
    if ((table.file == OutputFile::kSummary) != table.columns.empty()) return false;
    for (const OutputColumn& c : table.columns) {
      if (c.kind == ColumnType::kObject) return false;
    }
  }
  // Checks only kSummaryMembers. Members of a CSV table are already ruled out by the test above.
  return members_are_plain(kSummaryMembers);
}
static_assert(only_summary_has_members(),
              "summary.json alone has members and no columns, its members are distinct "
              "lowercase words in each object, an object has members and nothing else does, "
              "and no CSV column is an object");

// Counts each name plus one comma, then drops the last comma. A table without columns gives 0,
// which is how header_of returns "" for summary.json. For sst_components.csv the result is 33.
constexpr size_t header_size(OutputFile file) {
  size_t size = 0;
  for (const OutputColumn& c : table_of(file).columns) size += c.name.size() + 1;
  return size == 0 ? 0 : size - 1;
}

// The header line of `kFile`: its column names joined by commas.
template <OutputFile kFile>
inline constexpr std::array<char, header_size(kFile)> kHeader = [] {
  // Exactly header_size bytes with no terminating NUL. header() in output_tables.cc therefore
  // builds its string_view from data() and size() rather than reading a C string.
  std::array<char, header_size(kFile)> out{};
  size_t at = 0;
  for (const OutputColumn& c : table_of(kFile).columns) {
    // A comma goes before every name but the first. This is correct only because plain_word
    // forbids empty names; an empty first name would leave at at 0 and drop the next comma.
    if (at > 0) out[at++] = ',';
    for (char ch : c.name) out[at++] = ch;
  }
  // The lambda runs in a constant expression. Writing past the array, if header_size and this loop
  // ever disagreed, would fail the build rather than corrupt memory at run time.
  return out;
}();

}  // namespace output_tables_detail

}  // namespace velmora
