/*
 * Empties a tick's log while keeping its capacity, and builds a run's starting state from its
 * scenario, which the state holds by reference.
 */
#include "sim/state.h"

namespace velmora {

void clear_log(TickLog& log) {
  log.batches.clear();
  log.kernels.clear();
  log.txg_rows.clear();
  log.events.clear();
  log.decisions.clear();
}

SimState new_state(const Scenario& scenario) {
  SimState s{.scenario = scenario, .topology = scenario.topology, .txg = new_txg(1, 0)};
  s.rng = seeded_rng(scenario.seed);
  return s;
}

}  // namespace velmora
