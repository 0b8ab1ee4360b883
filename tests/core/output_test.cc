/*
 * Checks the output helpers: joining paths, creating directories, writing a line buffer to a file,
 * and the FatalError messages these raise. Each filesystem test works inside its own ScratchDir.
 * error_of turns a throwing helper into a string that can be compared.
 */
#include "core/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/fatal_error.h"
#include "support/run_binary.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Returns the message of a FatalError thrown by the action, or an empty string when the action
// returns normally. Any other exception type is not caught here.
std::string error_of(void (*action)(const std::string&), const std::string& arg) {
  try {
    action(arg);
  } catch (const FatalError& e) {
    return e.message;
  }
  return "";
}

TEST(Output, JoinPath) {
  // A trailing slash on the directory is not doubled. An empty directory yields the bare name,
  // with no leading slash.
  const struct {
    const char* dir;
    const char* expected;
  } kCases[] = {
      {"o", "o/summary.json"},
      {"o/", "o/summary.json"},
      {"", "summary.json"},
      {"/", "/summary.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(join_path(c.dir, "summary.json"), c.expected);
  }
}

TEST(Output, EnsureDirCreatesParentsAndOddNames) {
  ScratchDir dir;
  // Names with a quote, a leading dash and a trailing slash must all be created, parents included.
  // Calling ensure_dir a second time on an existing directory must not throw.
  for (const char* name : {"/a/b/c", "/it's here", "/-leading dash", "/trailing/"}) {
    SCOPED_TRACE(name);
    std::string path = dir.path + name;
    ensure_dir(path);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    ensure_dir(path);  // already there: left alone
  }
  // An empty path must be accepted without throwing.
  ensure_dir("");
}

TEST(Output, EnsureDirFailsBelowAFile) {
  ScratchDir dir;
  write_file(dir.path + "/file", "x");
  // ensure_dir accepts an existing path even when it is a file. Only creating something below that
  // file fails.
  ensure_dir(dir.path + "/file");  // exists, whatever it is
  std::string below = dir.path + "/file/sub";
  EXPECT_EQ(error_of(ensure_dir, below), "mkdir -p failed for " + below);
}

TEST(Output, WriteLinesWritesTheBufferWhole) {
  ScratchDir dir;
  LineBuffer b;
  add_line(b, "h1,h2");
  add_row(b, int64_t{1}, "x", f3(0.5));
  std::string path = dir.path + "/made/here/f.csv";
  // write_lines creates the missing parent directories made/here itself.
  write_lines(path, b);
  EXPECT_EQ(read_file(path), "h1,h2\n1,x,0.500\n");
  std::filesystem::perms mode = std::filesystem::status(path).permissions();
  // The written file must not be executable by others.
  EXPECT_EQ(mode & std::filesystem::perms::others_exec, std::filesystem::perms::none);

  json_to_file(dir.path + "/s.json", "{}");
  // json_to_file adds a trailing newline after the text.
  EXPECT_EQ(read_file(dir.path + "/s.json"), "{}\n");
}

TEST(Output, FileErrorsNameThePath) {
  ScratchDir dir;
  write_file(dir.path + "/o", "not a directory");
  std::filesystem::create_directory(dir.path + "/d");
  const struct {
    std::string path;
    std::string message;
  } kCases[] = {
      {dir.path + "/o/timeline.csv", dir.path + "/o/timeline.csv: Not a directory"},
      {dir.path + "/d", dir.path + "/d: Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    LineBuffer b;
    try {
      write_lines(c.path, b);
      ADD_FAILURE() << "written";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace velmora
