// Test support: the rows a state's tick log holds for one output file,
// printed as the file will hold them, header first.
#pragma once

#include <string>

#include "output/csv_files.h"
#include "sim/state.h"

namespace velmora::testing {

inline std::string printed(const SimState& s, OutputFile file) {
  std::string out(header_of(file));
  out.push_back('\n');
  std::string others;  // the rows of every other file
  print_log(s.scenario, s.log,
            [&](OutputFile of) -> std::string& { return of == file ? out : others; });
  return out;
}

}  // namespace velmora::testing
