/*
 * Holds each design's fixed component table and the display names of the component kinds.
 * make_components returns a span over static constant arrays, so the span stays valid for the
 * whole program.
 */
#include "sim/components.h"

namespace velmora {
namespace {

// Eight entries, in the order written out; ports are joined by ':'.
constexpr Component kPcsComponents[] = {
    {"gpu-executor", ComponentKind::kGpuExecutor, "kernels:rdma"},
    {"workload", ComponentKind::kWorkloadGen, "out"},
    {"scheduler", ComponentKind::kScheduler, "in:gpu:rdma:scale"},
    {"rdma-nic", ComponentKind::kRdmaNic, "host:fabric"},
    {"roce-switch", ComponentKind::kRoceSwitch, "fabric"},
    {"zfs-pool", ComponentKind::kZfsPool, "nvmeof:txg"},
    {"scaler", ComponentKind::kScalingController, "metrics:actions"},
    {"backpressure", ComponentKind::kBackpressureController, "metrics:admission"},
};

// The pcs list without gpu-executor, with metadata-router and storage-adapter placed first: nine
// entries.
constexpr Component kUsmComponents[] = {
    {"metadata-router", ComponentKind::kMetadataRouter, "lookup:journal"},
    {"storage-adapter", ComponentKind::kStorageAdapter, "io:rdma"},
    {"workload", ComponentKind::kWorkloadGen, "out"},
    {"scheduler", ComponentKind::kScheduler, "in:gpu:rdma:scale"},
    {"rdma-nic", ComponentKind::kRdmaNic, "host:fabric"},
    {"roce-switch", ComponentKind::kRoceSwitch, "fabric"},
    {"zfs-pool", ComponentKind::kZfsPool, "nvmeof:txg"},
    {"scaler", ComponentKind::kScalingController, "metrics:actions"},
    {"backpressure", ComponentKind::kBackpressureController, "metrics:admission"},
};

}  // namespace

// One name per enumerator; "" only for a value outside the enum.
std::string_view string_of_component_kind(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::kWorkloadGen:
      return "WorkloadGen";
    case ComponentKind::kScheduler:
      return "Scheduler";
    case ComponentKind::kMetadataRouter:
      return "MetadataRouter";
    case ComponentKind::kGpuExecutor:
      return "GpuExecutor";
    case ComponentKind::kRdmaNic:
      return "RdmaNic";
    case ComponentKind::kRoceSwitch:
      return "RoceSwitch";
    case ComponentKind::kZfsPool:
      return "ZfsPool";
    case ComponentKind::kBackpressureController:
      return "BackpressureController";
    case ComponentKind::kScalingController:
      return "ScalingController";
    case ComponentKind::kStorageAdapter:
      return "StorageAdapter";
  }
  return "";
}

// A value outside System falls back to the pcs table rather than returning an empty span.
std::span<const Component> make_components(System system) {
  switch (system) {
    case System::kPcs:
      return kPcsComponents;
    case System::kUsm:
      return kUsmComponents;
  }
  return kPcsComponents;
}

}  // namespace velmora
