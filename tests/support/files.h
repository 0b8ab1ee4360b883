// Test support, for the tests and the fuzz targets alike: a scratch directory
// of one's own, whole files read and written, and what a directory holds.
// Everything here either does what it says or throws std::runtime_error
// naming the path and the system's reason, so a test whose set-up failed
// fails loudly instead of comparing empty texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

// A fresh empty directory under the system's temporary directory, removed
// with everything in it (unreadable corners included) when the object goes
// away.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// The file's bytes.
std::string read_file(const std::string& path);

// Creates or truncates the file and writes `content` whole.
void write_file(const std::string& path, std::string_view content);

// Every entry of `dir` (hidden ones too), sorted by name, with what it is:
// "file " and a file's bytes, "link to " and a link's target (never
// followed), "fifo" (never opened), or "other".
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir);

}  // namespace velmora::testing
