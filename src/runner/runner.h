// One run of a scenario to its destinations, for everything that runs one
// whole (the program and the Python module): the files of an output
// directory, tables of values in memory, both, or neither.
//
// What the simulation refuses (core/simulation.h's refusal) fails the run
// before anything is made. Then the output directory opens, when one is
// asked for (output/run_output.h: made with its parents, locked, the files
// created unnamed), the simulation begins and runs every tick and its drain
// (the core's run_through), each step's records going to the files and to
// the tables asked for, and at the end the summary is made and the eight
// files are published together. A run asked to judge itself counts, beside
// the summary, the ticks over each target from a settle time on (Judged),
// with the decimals the timeline prints. With no directory and no table nothing is
// formatted or even recorded: the run only ticks (core/simulation.h's
// RecordLog::kDropped).
//
// Every failure throws FatalError and leaves a previous run's files as they
// were; running out of memory names the step it stopped: "setting up the
// run", "running the simulation" or "publishing". The stop hook can end the
// run before publishing, and then nothing is published. Signals, terminals
// and interpreters are the callers' business, through that hook.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/simulation.h"
#include "output/column_sink.h"
#include "output/csv_files.h"
#include "output/run_output.h"
#include "scenario/scenario.h"

namespace velmora {

struct RunTargets {
  std::optional<std::string> out_dir{};         // the eight files go there; none: no files
  size_t buffer_bytes = kDefaultBufferBytes;    // bytes per file's buffer
  std::array<bool, kOutputFileCount> tables{};  // kept in memory, by OutputFile; summary.json's
                                                // is ignored (it is `summary`)
  std::optional<int64_t> judge_settle_us{};     // µs; counts the run's judgement from then on
};

struct RunOutcome {
  bool stopped = false;      // the stop hook ended the run; nothing was published
  std::string summary;       // summary.json's text, without its line feed; empty when stopped
  std::string summary_path;  // where summary.json was published; empty without files
  std::array<ColumnSink, kOutputFileCount> tables;  // by OutputFile; those not asked for hold
                                                    // nothing
  std::optional<Judged> judged;                     // when judge_settle_us was given
  std::vector<std::string> wrapped;                 // summary.json's counts that passed 64 bits
                                                    // (output/summary.h's wrapped_counts)
};

// Asked every kTicksBetweenStopChecks ticks and after every drain call
// (core/simulation.h's RunHooks); true ends the run.
using StopHook = std::function<bool(const Simulation&)>;

RunOutcome run_scenario(const Scenario& scenario, const RunTargets& targets, const StopHook& stop);

}  // namespace velmora
