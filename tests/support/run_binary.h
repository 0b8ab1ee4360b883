// Test support: runs the real velmora binary in a directory and captures what
// it prints, and gives each test a scratch directory of its own.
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

// The built program's path.
std::string velmora_binary();

// The same program built without sanitizers, for runs under an address-space
// limit (see tests/CMakeLists.txt).
std::string unsanitized_velmora_binary();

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

// run_program with the built velmora.
RunResult run_velmora(const std::vector<std::string>& args, const std::string& cwd,
                      const RunSetup& setup = {});

// A fresh empty directory, removed when the object goes away.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Lowercase hexadecimal SHA-256 of `data`.
std::string sha256_hex(const std::string& data);

}  // namespace velmora::testing
