// The fixed component list of each design, as written to sst_components.csv.
// The event trace names components by these ids but is not limited to them.
#pragma once

#include <span>
#include <string_view>

#include "scenario/scenario.h"

namespace velmora {

enum class ComponentKind {
  kWorkloadGen,
  kScheduler,
  kMetadataRouter,
  kGpuExecutor,
  kRdmaNic,
  kRoceSwitch,
  kZfsPool,
  kBackpressureController,
  kScalingController,
  kStorageAdapter,
};

struct Component {
  std::string_view id;
  ComponentKind kind;
  std::string_view ports;  // port names joined by ':'
};

std::string_view string_of_component_kind(ComponentKind kind);

// 8 components for pcs, 9 for usm, in file order.
std::span<const Component> make_components(System system);

}  // namespace velmora
