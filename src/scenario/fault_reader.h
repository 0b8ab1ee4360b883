// Reading "faults", for the loader only. Like the load schedule, a fault
// list that is present is read strictly: anything wrong in it (not a list of
// objects, an unknown key or part, a time or count that is not a
// non-negative or positive integer, a factor outside (0, 1] or below
// kLeastFactor, a count given to a degradation or a factor to a count) fails the load with one
// LoadError (kFaults) that says where: "faults[2].count: ...". A misread fault would silently give
// another experiment.
#pragma once

#include <simdjson.h>

#include <vector>

#include "scenario/faults.h"

namespace velmora {

// `value` is the "faults" member's value.
std::vector<Fault> read_faults(simdjson::dom::element value);

}  // namespace velmora
