// The row printers of the output files, for the files that instantiate them
// for their sinks: csv_files.cc for the files, texts and byte counts,
// column_rows.cc for columns of values. Each sink is instantiated in a file
// of its own so that adding one does not change how the compiler treats the
// others' hot paths. A row whose fields are each one value is printed by
// add_file_row, which checks at compile time that the fields are as many, as
// typed and as rounded as the file's columns in output/output_tables.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/text.h"
#include "output/csv_files.h"
#include "output/output_tables.h"
#include "scaling/describe.h"
#include "sim/components.h"

namespace velmora {

// The decimals a field of type T prints with: N for Fixed<N>; -1 for others.
template <typename T>
inline constexpr int kDecimalsOf = -1;
template <int kDecimals>
inline constexpr int kDecimalsOf<Fixed<kDecimals>> = kDecimals;

// Whether a field of type Field prints a value of `column`'s kind: an
// integer an int, an optional integer an optional int, a name a category or
// a text, a Fixed<N> a real of N decimals.
template <typename Field>
constexpr bool prints_as(const OutputColumn& column) {
  if constexpr (std::is_same_v<Field, std::optional<int64_t>>) {
    return column.kind == ColumnType::kOptionalInt;
  } else if constexpr (std::is_integral_v<Field> && !std::is_same_v<Field, bool>) {
    return column.kind == ColumnType::kInt;
  } else if constexpr (std::is_same_v<Field, std::string_view>) {
    return column.kind == ColumnType::kCategory || column.kind == ColumnType::kText;
  } else {
    return column.kind == ColumnType::kReal && column.decimals == kDecimalsOf<Field>;
  }
}

// Whether the fields are the columns of kFile from kFirst to the last.
template <OutputFile kFile, size_t kFirst, typename... Fields>
constexpr bool fields_are_columns() {
  if (kFirst + sizeof...(Fields) != table_of(kFile).columns.size()) return false;
  return []<size_t... I>(std::index_sequence<I...>) {
    return (prints_as<Fields>(table_of(kFile).columns[kFirst + I]) && ...);
  }
  (std::index_sequence_for<Fields...>{});
}

// add_row for the fields of kFile from column kFirst to the end of the row.
template <OutputFile kFile, size_t kFirst = 0, typename Out, typename... Fields>
void add_file_row(Out& out, const Fields&... fields) {
  static_assert(fields_are_columns<kFile, kFirst, Fields...>(),
                "the row's fields differ from its file's columns in output/output_tables.h");
  add_row(out, fields...);
}
// Local to each file that includes it: the detail printer stays a local
// function there, which the compiler inlines into the event rows.
namespace {

// The detail column of sst_events.csv.
template <typename Out>
void print_detail(Out& out, const Policy& policy, const Event& e) {
  switch (e.kind) {
    case EventKind::kWorkloadArrival: {
      const ArrivalDetail& d = std::get<ArrivalDetail>(e.detail);
      append_text(out, string_of_system(d.system), " interactive=", d.interactive,
                  " batch=", d.batch, " restore=", d.restore);
      if (d.system == System::kUsm) append_text(out, " metadata=", d.metadata_ops);
      return;
    }
    case EventKind::kAdmissionDecision: {
      const AdmissionDetail& d = std::get<AdmissionDetail>(e.detail);
      append_text(out, "admitted=", d.admitted, " rejected=", d.rejected);
      return;
    }
    case EventKind::kMetadataLookup: {
      const MetadataDetail& d = std::get<MetadataDetail>(e.detail);
      append_text(out, "ops=", d.ops, " shards=", d.shards, " p99_us=", f3(d.p99_us),
                  " queue_age_us=", f3(d.queue_age_us));
      return;
    }
    case EventKind::kGpuKernelSubmit: {
      const KernelDetail& d = std::get<KernelDetail>(e.detail);
      append_text(out, d.kernel_type, " batch=", d.batch_size, " duration_us=", f3(d.duration_us));
      return;
    }
    case EventKind::kRdmaPacketBatch: {
      const BatchDetail& d = std::get<BatchDetail>(e.detail);
      append_text(out, d.traffic_class, " opcode=", d.opcode, " packets=", d.packets,
                  " util=", f3(d.utilization));
      return;
    }
    case EventKind::kZfsTxgWrite: {
      const TxgWriteDetail& d = std::get<TxgWriteDetail>(e.detail);
      append_text(out, "txg=", d.txg_id, " dirty_mb=", f3(d.written_mb), " blocks=", d.blocks);
      return;
    }
    case EventKind::kZfsTxgStateTransition: {
      const TxgTransitionDetail& d = std::get<TxgTransitionDetail>(e.detail);
      append_text(out, "txg=", d.txg_id, " event=", string_of_txg_event(d.event),
                  " phase=", string_of_txg_phase(d.phase), " dirty_mb=", f3(d.dirty_mb));
      return;
    }
    case EventKind::kScaleEvaluate: {
      const ScaleMetrics& m = std::get<EvaluateDetail>(e.detail).metrics;
      append_text(out, "roce_p99=", f3(m.roce_p99_us), " roce_util=", f3(m.roce_util),
                  " gpu_p99=", f3(m.gpu_p99_us), " txg_lag=", f3(m.txg_lag_us),
                  " meta_p99=", f3(m.metadata_p99_us));
      return;
    }
    case EventKind::kScaleApply: {
      const ApplyDetail& d = std::get<ApplyDetail>(e.detail);
      append_text(out, dimension_of(d.action), " ", string_of_scale_action(d.action), ": ");
      append_reason(out, d.action, d.metrics, policy);
      return;
    }
    case EventKind::kBackpressureSignal:
      append_text(out, "receiver pressure: demote bulk/restore");
      return;
    case EventKind::kFault:
    case EventKind::kRepair: {
      const FaultDetail& d = std::get<FaultDetail>(e.detail);
      append_text(out, string_of_fault_part(d.what), " fault=", d.fault);
      if (is_degradation(d.what)) {
        append_text(out, " before=", f3(d.factor_before), " after=", f3(d.factor_after));
      } else {
        append_text(out, " before=", d.units_before, " after=", d.units_after);
      }
      return;
    }
  }
}

}  // namespace

template <typename Out>
void print_timeline_row(Out& out, System system, const TimelineRow& r) {
  const Topology& t = r.topology;
  add_file_row<OutputFile::kTimeline>(
      out, r.time_us, string_of_system(system), r.requests, r.admitted, r.rejected, r.rdma_packets,
      f6(r.roce_util), f6(r.roce_p99_us), f6(r.gpu_util), f6(r.gpu_p99_us), f6(r.txg_dirty_mb),
      f6(r.txg_lag_us), f6(r.metadata_p99_us), f6(r.metadata_queue_age_us), t.pods,
      total_gpu_nodes(t), total_gpus(t), t.rdma_rails, f6(t.roce_gbps_per_rail), t.storage_nodes,
      t.metadata_domains, total_metadata_shards(t));
}

template <typename Out>
void print_rdma_row(Out& out, const RdmaBatch& b) {
  add_file_row<OutputFile::kRdmaPackets>(
      out, b.time_us, b.batch_id, b.traffic_class, b.opcode, b.qp, b.psn_start, b.payload_bytes,
      b.packet_count, b.wire_bytes, b.mtu_bytes, b.rails, f3(b.gbps_per_rail), f6(b.utilization),
      f6(b.serialization_us), f6(b.queue_delay_us), f6(b.base_latency_us), f6(b.latency_us),
      b.ecn_marks, b.cnp_packets, f6(b.pfc_pause_us), b.retransmits);
}

template <typename Out>
void print_txg_row(Out& out, const TxgRow& r) {
  const Txg& g = r.txg;
  add_file_row<OutputFile::kTxg>(out, r.time_us, g.id, string_of_txg_event(r.event),
                                 string_of_txg_phase(g.phase), f6(g.dirty_mb), g.blocks, g.open_us,
                                 g.quiesce_us, g.sync_start_us, g.sync_done_us, r.storage_nodes,
                                 f6(r.write_gbps_per_node), r.sync_threads_per_node, f6(r.lag_us));
}

template <typename Out>
void print_gpu_row(Out& out, const KernelRun& k) {
  add_file_row<OutputFile::kGpuKernels>(
      out, k.time_us, k.kernel_id, k.kernel_type, k.batch_size, k.gpus, k.node_count, f6(k.flops_t),
      k.hbm_bytes, k.rdma_bytes, f4(k.occupancy), f6(k.compute_us), f6(k.mem_us),
      f6(k.rdma_wait_us), f6(k.queue_us), f6(k.duration_us));
}

template <typename Out>
void print_event_row(Out& out, const Policy& policy, const Event& e) {
  append_text(out, e.id, ",", e.time_us, ",", source_of(e.kind), ",", destination_of(e.kind), ",",
              string_of_event_kind(e.kind), ",", e.bytes, ",");
  print_detail(out, policy, e);
  put_bytes(out, "\n");
}

template <typename Out>
void print_scaling_row(Out& out, const Scenario& scenario, const ScalingDecision& d) {
  const ScaleMetrics& m = d.metrics;
  append_text(out, d.time_us, ",", string_of_system(scenario.system), ",",
              string_of_scale_mode(scenario.scale_mode), ",", string_of_scale_action(d.action), ",",
              dimension_of(d.action), ",");
  append_reason(out, d.action, m, scenario.policy);
  put_bytes(out, ",");
  append_description(out, d.action, d.before);
  put_bytes(out, ",");
  append_description(out, d.action, d.after);
  put_bytes(out, ",");
  // The reason, before and after are texts of their own making (scaling/describe.h).
  add_file_row<OutputFile::kScalingDecisions, 8>(
      out, f6(m.roce_p99_us), f6(m.roce_util), f6(m.gpu_p99_us), f6(m.gpu_util), f6(m.txg_lag_us),
      f6(m.metadata_p99_us), f6(m.metadata_queue_age_us));
}

template <typename Out>
void print_components(Out& out, System system) {
  append_text(out, header_of(OutputFile::kComponents), "\n");
  for (const Component& c : make_components(system)) {
    add_file_row<OutputFile::kComponents>(out, c.id, string_of_component_kind(c.kind), c.ports);
  }
}

template <typename Out>
void print_file_start(Out& out, OutputFile file, System system) {
  if (file == OutputFile::kComponents) {
    print_components(out, system);
  } else if (!header_of(file).empty()) {
    append_text(out, header_of(file), "\n");
  }
}

}  // namespace velmora
