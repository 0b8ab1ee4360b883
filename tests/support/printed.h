// Test support: a run's state before anything happened in it, for calling a
// model, a design's tick or a scaling action directly; and the rows its
// recorder holds for one output file, printed as the file will hold them,
// header first.
#pragma once

#include <string>

#include "core/simulation.h"
#include "output/csv_files.h"

namespace velmora::testing {

// Like begin(), but with nothing recorded: the clock at 0, TXG 1 open,
// the generator seeded, no event issued.
inline Simulation unstarted(const Scenario& scenario) {
  Simulation sim{.scenario = scenario, .topology = scenario.topology};
  sim.rng = seeded_rng(scenario.seed);
  sim.rates = constant_rates(scenario.workload);
  return sim;
}

inline std::string printed(const Simulation& sim, OutputFile file) {
  std::string out(header_of(file));
  out.push_back('\n');
  std::string others;  // the rows of every other file
  print_log(sim.scenario, records(sim),
            [&](OutputFile of) -> std::string& { return of == file ? out : others; });
  return out;
}

}  // namespace velmora::testing
