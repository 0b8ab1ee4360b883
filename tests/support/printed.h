// Test support: the rows a run's recorder holds for one output file, printed
// as the file will hold them, header first.
#pragma once

#include <string>

#include "core/simulation.h"
#include "output/csv_files.h"
#include "support/unstarted.h"

namespace velmora::testing {

inline std::string printed(const Simulation& sim, OutputFile file) {
  std::string out(header_of(file));
  out.push_back('\n');
  std::string others;  // the rows of every other file
  print_log(sim.scenario, records(sim),
            [&](OutputFile of) -> std::string& { return of == file ? out : others; });
  return out;
}

}  // namespace velmora::testing
