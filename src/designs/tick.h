// One whole tick of the scenario's design, as the run loop and the checker's
// sample run drive it: the design's models, then the scaling evaluation,
// then the tick's timeline row.
#pragma once

#include "designs/tick_result.h"
#include "sim/records.h"
#include "sim/state.h"

namespace velmora {

// The design's tick (pcs or usm) followed by the scaling evaluation.
TickResult run_tick(SimState& s);

// The timeline row of the tick just run: its figures and the topology after it.
TimelineRow timeline_row(const SimState& s, const TickResult& r);

}  // namespace velmora
