// The run loop. Refuses a tick_us that would never let the loop end, makes the
// output directory, then ticks the scenario's design from 0 while now_us <=
// duration_us (the clock saturates at INT64_MAX and the loop ends there),
// flushes and drains the transaction groups ten simulated seconds later, and
// writes the seven CSV files, summary.json and the completion line. Nothing
// but the directory reaches the disk before the last tick is done.
#pragma once

#include <cstdio>
#include <string>

#include "core/state.h"
#include "designs/tick_result.h"
#include "scenario/scenario.h"

namespace velmora {

// One tick of the scenario's design.
TickResult run_tick(SimState& s);

// Runs the whole simulation; `stdout_file` receives the completion line.
void run_sim(Scenario& scenario, const std::string& out_dir, std::FILE* stdout_file);

}  // namespace velmora
