// The simulation as a library: one run of a scenario's design, tick by tick.
// Everything that runs the core (the program, the checker's sample run, the
// benchmarks, the fuzz targets) goes through these functions, so the tick
// loop's rules live here once:
//
//   Simulation sim = begin(scenario);  // the OPEN row of group 1 at time 0
//   while (step(sim)) { ... }          // one tick: the design, then scaling
//   while (!drain(sim, n)) { ... }     // final flush, then the final drain
//
// tick_count(scenario) says beforehand how many ticks that loop runs.
//
// After each call, records(sim) holds exactly what that call produced (the
// rows and events, in the order they were made, and the tick's timeline
// row); the next call empties it first, keeping its capacity, so a run does
// not allocate per tick once it has warmed up. Ticks run at 0, tick_us,
// 2 × tick_us, ... while the time is at most duration_us; the clock stops at
// the largest representable time instead of wrapping. The run is a pure
// function of the scenario: the same scenario gives the same records.
//
// The scenario's faults strike at the start of a tick, before the design
// runs (core/faults.h): the first tick at or after a fault's at_us runs with
// the part gone, and the first at or after its repair time with the part
// back. Each strike and repair is one Fault or Repair event; nothing else in
// the tick knows about faults. A run without faults pays one comparison a
// tick for them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/random.h"
#include "core/faults.h"
#include "designs/context.h"
#include "models/model_states.h"
#include "scaling/context.h"
#include "scaling/targets.h"
#include "scenario/scenario.h"
#include "sim/recorder.h"

namespace velmora {

// A run judged against its targets, as a capacity plan reads it: from the
// settle time on, the ticks whose timeline row is over each target judged in
// the run's design (by over_limit, on the value as the row prints it, so the
// counts equal those of the timeline.csv the run would write), the requests
// and the rejected requests. Counted during the run whether or not it keeps its records; a
// few comparisons a tick.
struct JudgeSettings {
  int64_t settle_us = 0;                     // µs: ticks at or after this time are judged
  std::array<int, kTargetCount> decimals{};  // each target's column's printed decimals, in
                                             // kTargets order (the output registry has them)
};

struct Judged {
  JudgeSettings settings;
  std::array<double, kTargetCount> limits{};  // each target's limit, in its key's unit
  std::array<double, kTargetCount> slack{};   // a value this far from its limit or more is
                                              // on the same side of it as printed
  int64_t ticks = 0;                          // ticks judged
  int64_t requests = 0;                       // requests that arrived in them
  int64_t rejected = 0;                       // requests turned away in them
  std::array<bool, kTargetCount> judged{};    // whether the run's design is judged on each
                                              // target (judged_in), in kTargets order
  std::array<int64_t, kTargetCount> over{};   // ticks over each judged target, in kTargets
                                              // order; 0 for the others
};

struct Simulation {
  const Scenario& scenario;    // outlives the simulation; never changed
  Topology topology;           // the live topology: the scenario's, grown by scaling
  int64_t now_us = 0;          // µs, time of the next tick; after the ticks, of the end
  int64_t ticks = 0;           // ticks run
  bool clock_stopped = false;  // the clock reached the largest time: no tick is left
  bool draining = false;       // the final flush is done
  Rng rng{};
  OfferedRates unscheduled_rates{};  // the workload's own rates
  OfferedRates rates{};              // the offered load of the tick
  ScheduleCursor schedule_cursor{};  // where the schedule's look-up stands
  AdmissionTotals totals{};
  ModelStates models{};
  ScalingState scaling{};
  FaultProgress faults{};
  Recorder recorder{};
  std::optional<Judged> judged{};  // counted when the run was begun with JudgeSettings
};

// What the run refuses `scenario` for, as the program reports it, or
// nothing: a tick_us of 0 or less with a duration of 0 or more would never
// end ("tick_us must be positive, got N").
std::optional<std::string> refusal(const Scenario& scenario);

// The ticks a run of `scenario` takes: one at 0, tick_us, 2 × tick_us, ...
// up to and including duration_us, so duration_us / tick_us + 1 of them, and
// none for a negative duration. At most 2^63 (a duration of INT64_MAX at one
// µs a tick), one more than int64 holds, so the run cannot count to it.
// Nothing for a scenario the run refuses. Every count of ticks asks this.
std::optional<uint64_t> tick_count(const Scenario& scenario);

// Whether a run keeps its records for whoever drives it. A run that keeps
// none (`kDropped`: a summary-only run) does the same arithmetic and ends in
// the same state and summary, but records(sim) stays empty and the rows and
// events are never built.
enum class RecordLog { kKept, kDropped };

// A fresh run of the scenario's design; `scenario` must have no refusal.
// Records the OPEN row of transaction group 1 at time 0.
// With `judge`, every step also counts the run's judgement (Judged).
Simulation begin(const Scenario& scenario, RecordLog log = RecordLog::kKept,
                 const std::optional<JudgeSettings>& judge = std::nullopt);

// Runs the next tick and moves the clock on; false, recording nothing, when
// no tick is left.
bool step(Simulation& sim);

// After the last tick. The first call closes the open transaction group if
// it holds data and moves the clock 10 s on; every call then commits up to
// `max_rows` groups still syncing. True once none is left.
bool drain(Simulation& sim, int64_t max_rows);

// Ticks between two looks at `stop` in run_through: often enough to answer
// within milliseconds, rarely enough to cost nothing.
inline constexpr int64_t kTicksBetweenStopChecks = 256;

// Groups the final drain commits per call in run_through, so a long drain
// never holds all its rows at once.
inline constexpr int64_t kDrainRowsPerCall = 4096;

// What run_through does besides simulating: `take` gets the simulation after
// begin and after every step and drain call, to read its records; `stop`,
// asked every kTicksBetweenStopChecks ticks and after every drain call,
// ends the run early when it says so.
struct RunHooks {
  std::function<void(const Simulation&)> take{};
  std::function<bool(const Simulation&)> stop{};
};

// The whole run after begin: every tick, then the drain. False when `stop`
// ended it.
bool run_through(Simulation& sim, const RunHooks& hooks);

// What the last begin, step or drain produced.
inline const TickLog& records(const Simulation& sim) { return sim.recorder.log; }

// The narrow views of the run its parts are given, at the current clock.
ModelContext model_context(Simulation& sim);
TickContext tick_context(Simulation& sim);
ScalingContext scaling_context(Simulation& sim);
FaultContext fault_context(Simulation& sim);

}  // namespace velmora
