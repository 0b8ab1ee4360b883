// The program's run: what the simulation refuses fails it first; then the
// output opens (making the directory), the simulation (core/simulation.h)
// runs tick by tick and drains, each step's records streaming to the files,
// and the eight files are published before the completion line. This file
// adds only signals, progress and files around the core's step API.
//
// SIGINT and SIGTERM are held while the run goes and looked at between
// ticks: either one ends the run with nothing published and status 130 or
// 143. Once publishing starts they are no longer looked at: a caller that
// keeps them held past the return (the program does) reports a published run
// as published. Every other failure throws FatalError, with the previous
// run left in place.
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
};

// Runs the whole simulation. Returns 0 when it completed, 128 + the signal's
// number when SIGINT or SIGTERM ended it.
int run_sim(const Scenario& scenario, const RunOptions& options);

}  // namespace velmora
