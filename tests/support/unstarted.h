// Test support: a run's state before anything happened in it, for calling a
// design's tick or a scaling action through the run's own contexts.
#pragma once

#include "base/random.h"
#include "core/simulation.h"

namespace velmora::testing {

// Like begin(), but with nothing recorded: the clock at 0, TXG 1 open,
// the generator seeded, no event issued.
inline Simulation unstarted(const Scenario& scenario) {
  Simulation sim{.scenario = scenario, .topology = scenario.topology};
  sim.rng = seeded_rng(scenario.seed);
  sim.unscheduled_rates = constant_rates(scenario.workload);
  sim.rates = sim.unscheduled_rates;
  return sim;
}

}  // namespace velmora::testing
