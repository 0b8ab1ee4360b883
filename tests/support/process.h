// Test support, for the tests and the fuzz targets alike: runs a program as a
// child in a directory of its choosing, with resource limits, a time limit
// and standard output captured, sent to a file or into a closed pipe, and
// collects how it ended and what it printed. Nothing is left behind: the
// capture files are removed once read.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct RunResult {
  int status = -1;         // exit status, or -1 when the program did not exit normally
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // it outlived RunSetup::timeout_s and was killed
  std::string out;         // standard output
  std::string err;         // standard error
};

// How the child is set up beyond its arguments.
struct RunSetup {
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, soft and hard) in the child
  std::string stdout_path;                     // standard output goes here instead of captured
  int timeout_s = 0;  // seconds before the child is killed (SIGKILL); 0 waits for ever
  // Standard output is a pipe whose reading end is already closed, as when
  // the reader of a pipeline has gone; stdout_path is then unused.
  bool stdout_closed_pipe = false;
};

// A child started and not yet waited for.
struct Spawned {
  pid_t pid = -1;
  std::string out_path;  // where its standard output goes; empty for a closed pipe
  std::string err_path;  // where its standard error goes
  std::string capture_dir;
  int timeout_s = 0;
};

// Starts `program` with `args` (argv[0] is `program`) in the directory `cwd`.
Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunSetup& setup = {});

// Waits for the child (killing it once its time is up) and collects what it
// printed; removes the capture files.
RunResult wait_for(Spawned& child);

// spawn_program and wait_for.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const RunSetup& setup = {});

}  // namespace velmora::testing
