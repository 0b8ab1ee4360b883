// The event trace: every message one component sends another, as records with
// consecutive ids from 1 (sst_events.csv). Each kind has a fixed sender and
// receiver and its own detail record; the output layer prints the detail as
// "key=value" text.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "scenario/scenario.h"
#include "sim/records.h"
#include "sim/txg.h"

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
  kFault,
  kRepair,
};

std::string_view string_of_event_kind(EventKind kind);

// The component ids of the kind's sender and receiver ("workload", "scheduler", ...).
std::string_view source_of(EventKind kind);
std::string_view destination_of(EventKind kind);

// kWorkloadArrival: the tick's draws; usm also counts metadata operations.
struct ArrivalDetail {
  System system = System::kPcs;
  int64_t interactive = 0;   // requests
  int64_t batch = 0;         // requests
  int64_t restore = 0;       // requests
  int64_t metadata_ops = 0;  // operations, usm only
};

// kAdmissionDecision
struct AdmissionDetail {
  int64_t admitted = 0;  // requests
  int64_t rejected = 0;  // requests
};

// kMetadataLookup
struct MetadataDetail {
  int64_t ops = 0;            // operations
  int64_t shards = 0;         // shards
  double p99_us = 0.0;        // µs
  double queue_age_us = 0.0;  // µs, after the tick's update
};

// kGpuKernelSubmit
struct KernelDetail {
  std::string_view kernel_type;
  int64_t batch_size = 0;    // requests
  double duration_us = 0.0;  // µs
};

// kRdmaPacketBatch
struct BatchDetail {
  std::string_view traffic_class;
  std::string_view opcode;
  int64_t packets = 0;       // packets
  double utilization = 0.0;  // utilisation
};

// kZfsTxgWrite
struct TxgWriteDetail {
  int64_t txg_id = 0;
  double written_mb = 0.0;  // MiB written this tick
  int64_t blocks = 0;       // 128 KiB blocks
};

// kZfsTxgStateTransition
struct TxgTransitionDetail {
  int64_t txg_id = 0;
  TxgEvent event = TxgEvent::kOpen;
  TxgPhase phase = TxgPhase::kOpen;
  double dirty_mb = 0.0;  // MiB
};

// kScaleEvaluate
struct EvaluateDetail {
  ScaleMetrics metrics;
};

// kScaleApply
struct ApplyDetail {
  ScaleAction action = ScaleAction::kRoce;
  ScaleMetrics metrics;
};

// kBackpressureSignal carries no figures.
struct BackpressureDetail {};

// kFault, kRepair: a part of the topology going, or coming back.
struct FaultDetail {
  FaultPart what = FaultPart::kRdmaRail;
  int64_t fault = 0;           // its place in the scenario's "faults", from 0
  int64_t units_before = 0;    // units: a count's live units before (core/faults.h)
  int64_t units_after = 0;     // units: and after
  double factor_before = 1.0;  // a degradation's factor on its speed, before
  double factor_after = 1.0;   // and after
};

using EventDetail = std::variant<ArrivalDetail, AdmissionDetail, MetadataDetail, KernelDetail,
                                 BatchDetail, TxgWriteDetail, TxgTransitionDetail, EvaluateDetail,
                                 ApplyDetail, BackpressureDetail, FaultDetail>;

struct Event {
  int64_t id = 0;       // from 1
  int64_t time_us = 0;  // µs
  EventKind kind = EventKind::kWorkloadArrival;
  int64_t bytes = 0;   // bytes or count the message carries
  EventDetail detail;  // the alternative that belongs to `kind`
};

}  // namespace velmora
