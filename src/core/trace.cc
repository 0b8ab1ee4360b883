/*
 * Names the event kinds and appends numbered event rows to the state's event buffer.
 */
#include "core/trace.h"

#include "core/output.h"

namespace velmora {

std::string_view string_of_event_kind(EventKind kind) {
  switch (kind) {
    case EventKind::kWorkloadArrival:
      return "WorkloadArrival";
    case EventKind::kAdmissionDecision:
      return "AdmissionDecision";
    case EventKind::kMetadataLookup:
      return "MetadataLookup";
    case EventKind::kGpuKernelSubmit:
      return "GpuKernelSubmit";
    case EventKind::kRdmaPacketBatch:
      return "RdmaPacketBatch";
    case EventKind::kZfsTxgWrite:
      return "ZfsTxgWrite";
    case EventKind::kZfsTxgStateTransition:
      return "ZfsTxgStateTransition";
    case EventKind::kScaleEvaluate:
      return "ScaleEvaluate";
    case EventKind::kScaleApply:
      return "ScaleApply";
    case EventKind::kBackpressureSignal:
      return "BackpressureSignal";
  }
  // This is reached only by a value outside the listed kinds, and such a row gets an empty kind
  // column.
  return "";
}

void emit_sst(SimState& s, std::string_view src, std::string_view dst, EventKind kind,
              int64_t bytes, std::string_view detail) {
  // The counter goes up before the row is written, so ids start at 1 and never repeat within a
  // run. Only the detail is wrapped in CsvField, so src, dst and the kind name are written without
  // escaping.
  s.event_seq += 1;
  add_row(s.event_lines, s.event_seq, s.now_us, src, dst, string_of_event_kind(kind), bytes,
          CsvField{detail});
}

}  // namespace velmora
