// summary.json: the run's identity, totals, the p99 of each metric window and
// the final topology, as one line of compact JSON (22 members in fixed order).
#pragma once

#include <string>

#include "core/simulation.h"

namespace velmora {

// The document's text, without the closing line feed.
std::string summary_json(const Simulation& sim);

}  // namespace velmora
