// How a record becomes its row of an output file; the files, their names,
// headers and columns are those of the registry (output/output_tables.h),
// which the printers are checked against. Numbers print as printf would
// ("%d", "%.6f", "%.3f", "%.4f", "%.1f"); rows end with a line feed. Only
// free texts would need CSV quoting, and every text these rows hold is a
// fixed name or is built from such names and numbers, which never hold a
// comma, a double quote or a line feed, so no field is ever quoted.
#pragma once

#include "output/output_tables.h"
#include "scenario/scenario.h"
#include "sim/events.h"
#include "sim/recorder.h"
#include "sim/records.h"

namespace velmora {

// One row each, line feed included. `Out` is any sink of base/text.h.
template <typename Out>
void print_timeline_row(Out& out, System system, const TimelineRow& row);
template <typename Out>
void print_rdma_row(Out& out, const RdmaBatch& batch);
template <typename Out>
void print_txg_row(Out& out, const TxgRow& row);
template <typename Out>
void print_gpu_row(Out& out, const KernelRun& kernel);
template <typename Out>
void print_event_row(Out& out, const Policy& policy, const Event& event);
template <typename Out>
void print_scaling_row(Out& out, const Scenario& scenario, const ScalingDecision& decision);
// The header and the rows of sst_components.csv for the design.
template <typename Out>
void print_components(Out& out, System system);

// What a file holds before the first tick: its header line, and for
// sst_components.csv the design's components too; nothing for summary.json.
template <typename Out>
void print_file_start(Out& out, OutputFile file, System system);

// Prints every record of a tick's log into the sink of its file, which
// `sink_of(OutputFile)` gives, in the order they were made.
template <typename SinkOf>
void print_log(const Scenario& scenario, const TickLog& log, SinkOf&& sink_of) {
  for (const TimelineRow& row : log.timeline) {
    print_timeline_row(sink_of(OutputFile::kTimeline), scenario.system, row);
  }
  for (const RdmaBatch& b : log.batches) print_rdma_row(sink_of(OutputFile::kRdmaPackets), b);
  for (const KernelRun& k : log.kernels) print_gpu_row(sink_of(OutputFile::kGpuKernels), k);
  for (const TxgRow& r : log.txg_rows) print_txg_row(sink_of(OutputFile::kTxg), r);
  for (const Event& e : log.events)
    print_event_row(sink_of(OutputFile::kEvents), scenario.policy, e);
  for (const ScalingDecision& d : log.decisions) {
    print_scaling_row(sink_of(OutputFile::kScalingDecisions), scenario, d);
  }
}

}  // namespace velmora
