// Test support: runs the real velmora binary in a directory and captures what
// it prints, and gives each test a scratch directory of its own.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// The built program's path.
std::string velmora_binary();

// Runs `program` with `args` (argv[0] is `program`) in the directory `cwd`.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);

// run_program with the built velmora.
RunResult run_velmora(const std::vector<std::string>& args, const std::string& cwd);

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
