/*
 * Builds the starting state of a run. TXG 1 is open from time 0, the generator is seeded from the
 * scenario, and every CSV buffer starts with its header row.
 */
#include "core/state.h"

#include "core/components.h"

namespace velmora {

SimState new_state(Scenario& scenario) {
  SimState s{.scenario = scenario, .txg = new_txg(1, 0)};
  s.rng = seeded_rng(scenario.seed);
  add_line(s.component_lines, kComponentHeader);
  // The component rows follow the header, one per component of the scenario's system, in the order
  // the component list gives.
  for (const Component& c : make_components(scenario.system)) {
    add_row(s.component_lines, c.id, string_of_component_kind(c.kind), c.ports);
  }
  add_line(s.timeline_lines, kTimelineHeader);
  add_line(s.rdma_lines, kRdmaHeader);
  add_line(s.txg_lines, kTxgHeader);
  add_line(s.gpu_lines, kGpuHeader);
  add_line(s.event_lines, kEventHeader);
  add_line(s.scaling_lines, kScalingHeader);
  return s;
}

}  // namespace velmora
