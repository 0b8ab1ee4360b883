// The program's run: runner/runner.h runs the scenario into its output
// directory, and this file adds what only the program has: SIGINT and
// SIGTERM, the progress line on a terminal, the completion line and, after
// it, one warning line for each count summary.json prints wrapped (the
// files keep the bytes the run made).
//
// SIGINT and SIGTERM are held from the start of the run, so they are taken
// between ticks and never in the middle of a write (and no thread the run
// starts takes them), and looked at with the progress: either one ends the
// run with nothing published and status 130 or 143. Once publishing starts
// they are no longer looked at; with `hold_signals_to_exit` (the program)
// they stay held past the return and die with the process, so a published
// run exits 0 and one put back by a failure exits 2. Otherwise the caller's
// mask comes back on return. Every other failure throws FatalError, with
// the previous run left in place. The progress line is erased however the
// run ends, before the fatal line or the completion line is written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "output/run_output.h"
#include "scenario/scenario.h"

namespace velmora {

struct RunOptions {
  std::string out_dir{kDefaultOutDir};
  size_t buffer_bytes = kDefaultBufferBytes;  // bytes per output file
  int progress_fd = -1;                       // a terminal for the progress line, or -1
  std::FILE* completion = stdout;             // receives the completion line
  std::FILE* warnings = stderr;               // receives the wrapped counts' warnings
  bool hold_signals_to_exit = false;          // the program's: see above
};

// Runs the whole simulation. Returns 0 when it completed, 128 + the signal's
// number when SIGINT or SIGTERM ended it.
int run_sim(const Scenario& scenario, const RunOptions& options);

}  // namespace velmora
