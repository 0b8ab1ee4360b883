// velmora-check: what the loader silently did with a scenario, and what the
// run would make of it, as findings a tool or a person can act on.
//
// The scenario is read by the run's own loader and schema; findings name the
// key's place in the file (line and column of its opening quote). Errors are
// what the run would refuse, with the run's own message; warnings are what
// the run accepts but the author very likely did not mean (unknown keys,
// values that fell back to their defaults, values that make no physical
// sense or make the run degenerate, output of a gigabyte or more); notes are
// worth knowing (the run's cost, a duration that is not a whole number of
// ticks, a key nothing reads). Findings come in file order; findings at one
// place in the order they were made: the loader's notes, then the rules.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/check_options.h"
#include "check/finding.h"
#include "check/report.h"
#include "scenario/loader.h"
#include "scenario/scenario.h"

namespace velmora {

// Reads and checks one scenario file.
std::vector<Finding> check_file(const std::string& path, const CheckOptions& options);

// Checks `size` bytes of scenario text held in `padded` (followed by
// simdjson's padding); `file` names it in the findings.
std::vector<Finding> check_text(const std::string& file, const std::string& padded, size_t size,
                                const CheckOptions& options);

// What a file resolves to: the scenario the run would be given and where
// each key's value came from, or the errors (as check_file reports them)
// that stop the load, and then nothing else.
struct Resolution {
  std::vector<Finding> errors;
  Scenario scenario;
  ValueSources sources{};
};

Resolution resolve_file(const std::string& path, const CheckOptions& options);

}  // namespace velmora
