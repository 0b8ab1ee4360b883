// The event trace: every message one component sends another, as rows of
// sst_events.csv with consecutive ids from 1. Only the detail is CSV-escaped.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/state.h"
#include "core/text.h"

namespace velmora {

enum class EventKind {
  kWorkloadArrival,
  kAdmissionDecision,
  kMetadataLookup,
  kGpuKernelSubmit,
  kRdmaPacketBatch,
  kZfsTxgWrite,
  kZfsTxgStateTransition,
  kScaleEvaluate,
  kScaleApply,
  kBackpressureSignal,
};

std::string_view string_of_event_kind(EventKind kind);

// Issues the next event id and appends the row at the state's now_us.
void emit_sst(SimState& s, std::string_view src, std::string_view dst, EventKind kind,
              int64_t bytes, std::string_view detail);

// emit_sst with the detail built from `pieces` in the state's scratch text.
template <typename... Pieces>
void emit_event(SimState& s, std::string_view src, std::string_view dst, EventKind kind,
                int64_t bytes, const Pieces&... pieces) {
  s.detail.clear();
  append_text(s.detail, pieces...);
  emit_sst(s, src, dst, kind, bytes, s.detail);
}

}  // namespace velmora
