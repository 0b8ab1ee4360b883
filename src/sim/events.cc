/*
 * Maps each event kind to its printable name and to the component ids of its fixed sender and
 * receiver. The ids match those in the component tables, such as "scheduler" and "rdma-nic". Each
 * function switches over every enumerator and returns "" only for a value outside the enum.
 */
#include "sim/events.h"

namespace velmora {

// Names follow the enumerator without its k prefix.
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
    case EventKind::kFault:
      return "Fault";
    case EventKind::kRepair:
      return "Repair";
  }
  return "";
}

// The scheduler sends most kinds; the workload, the RDMA NIC, the ZFS pool, the scaler and
// backpressure each send their own.
std::string_view source_of(EventKind kind) {
  switch (kind) {
    case EventKind::kWorkloadArrival:
      return "workload";
    case EventKind::kAdmissionDecision:
    case EventKind::kMetadataLookup:
    case EventKind::kGpuKernelSubmit:
    case EventKind::kZfsTxgWrite:
    case EventKind::kScaleEvaluate:
      return "scheduler";
    case EventKind::kRdmaPacketBatch:
      return "rdma-nic";
    case EventKind::kZfsTxgStateTransition:
      return "zfs-pool";
    case EventKind::kScaleApply:
      return "scaler";
    case EventKind::kBackpressureSignal:
      return "backpressure";
    case EventKind::kFault:
    case EventKind::kRepair:
      return "scheduler";  // which tells the scaler what the cluster lost or got back
  }
  return "";
}

// The scheduler receives arrivals, scale applies and backpressure signals. Fault and repair go to
// the scaler, as scale evaluations do.
std::string_view destination_of(EventKind kind) {
  switch (kind) {
    case EventKind::kWorkloadArrival:
    case EventKind::kScaleApply:
    case EventKind::kBackpressureSignal:
      return "scheduler";
    case EventKind::kAdmissionDecision:
      return "backpressure";
    case EventKind::kMetadataLookup:
      return "metadata-router";
    case EventKind::kGpuKernelSubmit:
      return "gpu-executor";
    case EventKind::kRdmaPacketBatch:
      return "roce-switch";
    case EventKind::kZfsTxgWrite:
    case EventKind::kZfsTxgStateTransition:
      return "zfs-pool";
    case EventKind::kScaleEvaluate:
    case EventKind::kFault:
    case EventKind::kRepair:
      return "scaler";
  }
  return "";
}

}  // namespace velmora
