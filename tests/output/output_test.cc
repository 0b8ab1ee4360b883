/*
 * Tests path joining, recursive directory creation and OutFile, whose rows and bytes become
 * visible only when published. Each OutFile test opens the scratch directory as a descriptor,
 * passes it to create_out_file, writes with add_row or put_bytes, and then calls publish_files or
 * lets the file go. Failures surface as FatalError, and the tests compare the exact message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/text.h"
#include "output/out_file.h"
#include "output/publish.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Returns the FatalError message the action throws, or an empty string if it returns normally, so
// each test can compare exact messages.
std::string error_of(void (*action)(const std::string&), const std::string& arg) {
  try {
    action(arg);
  } catch (const FatalError& e) {
    return e.message;
  }
  return "";
}

TEST(Output, JoinPath) {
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
  // The names cover nesting, a quote, a leading dash and a trailing slash.
  for (const char* name : {"/a/b/c", "/it's here", "/-leading dash", "/trailing/"}) {
    SCOPED_TRACE(name);
    std::string path = dir.path + name;
    ensure_dir(path);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // A second call on an existing directory must not throw.
    ensure_dir(path);  // already there: left alone
  }
  // An empty path must not throw either.
  ensure_dir("");
}

TEST(Output, EnsureDirFailsBelowAFile) {
  ScratchDir dir;
  write_file(dir.path + "/file", "x");
  ensure_dir(dir.path + "/file");  // exists, whatever it is
  std::string below = dir.path + "/file/sub";
  // Creating a directory below a regular file fails with the system's error text appended to the
  // path.
  EXPECT_EQ(error_of(ensure_dir, below), "mkdir -p failed for " + below + ": Not a directory");
}

// The directory's entries, names sorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Holds an O_PATH directory descriptor for create_out_file and publish_files, and closes it when
// the scope ends.
struct OpenDir {
  explicit OpenDir(const std::string& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY)) {}
  ~OpenDir() { ::close(fd); }
  int fd;
};

TEST(OutFile, AppearsWholeOnlyWhenPublished) {
  // Every buffer size is smaller than the 10011 bytes written, so the content crosses the buffer
  // at different points.
  const size_t kBufferSizes[] = {1, 7, 4096};
  for (size_t buffer : kBufferSizes) {
    SCOPED_TRACE(buffer);
    ScratchDir dir;
    OpenDir d(dir.path);
    OutFile f = create_out_file(d.fd, dir.path, "f.csv", buffer);
    add_row(f, int64_t{1}, "x", f3(0.5));
    put_bytes(f, std::string(10000, 'y'));
    put_bytes(f, "\n");
    // Until publish_files runs, the directory lists no entry at all.
    EXPECT_TRUE(entries(dir.path).empty());
    publish_files(d.fd, std::span(&f, 1));
    EXPECT_EQ(read_file(dir.path + "/f.csv"), "1,x,0.500\n" + std::string(10000, 'y') + "\n");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"f.csv"});
    std::filesystem::perms mode = std::filesystem::status(dir.path + "/f.csv").permissions();
    // The published file must not be executable by others.
    EXPECT_EQ(mode & std::filesystem::perms::others_exec, std::filesystem::perms::none);
  }
}

TEST(OutFile, DiscardedLeavesNothing) {
  ScratchDir dir;
  write_file(dir.path + "/f.csv", "previous run\n");
  {
    OpenDir d(dir.path);
    OutFile f = create_out_file(d.fd, dir.path, "f.csv", 16);
    put_bytes(f, std::string(100, 'z'));
  }
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"f.csv"});
  // The earlier file under the same name keeps its content.
  EXPECT_EQ(read_file(dir.path + "/f.csv"), "previous run\n");
}

TEST(OutFile, PublishingReplacesTheNameNeverWhatItPointsTo) {
  const struct {
    const char* name;
    const char* kind;  // what stands under the final name before publishing
  } kCases[] = {
      {"a link to a file elsewhere", "symlink"},
      {"a FIFO", "fifo"},
      {"a hard link to a file elsewhere", "hardlink"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir elsewhere;
    std::string victim = elsewhere.path + "/victim";
    write_file(victim, "precious\n");
    std::string at = dir.path + "/f.csv";
    std::string kind = c.kind;
    if (kind == "symlink") {
      ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0);
    }
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    }
    if (kind == "hardlink") {
      ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0);
    }
    OpenDir d(dir.path);
    OutFile f = create_out_file(d.fd, dir.path, "f.csv", 64);
    put_bytes(f, "new\n");
    publish_files(d.fd, std::span(&f, 1));
    // symlink_status does not follow links, so a regular file here means the name itself was
    // replaced.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)));
    EXPECT_EQ(read_file(at), "new\n");
    // The file the name pointed to before publishing is unchanged.
    EXPECT_EQ(read_file(victim), "precious\n");
  }
}

TEST(OutFile, ErrorsNameTheFinalPath) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path + "/f.csv");
  OpenDir d(dir.path);
  OutFile f = create_out_file(d.fd, dir.path, "f.csv", 64);
  try {
    check_replaceable(f);
    ADD_FAILURE() << "a directory is not replaceable";
  } catch (const FatalError& e) {
    // The error names the final path, not any intermediate one.
    EXPECT_EQ(e.message, dir.path + "/f.csv: Is a directory");
  }
}

TEST(OutFile, AFullDeviceFailsTheWriteWithItsMessage) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Built by hand on /dev/full, where writes fail for lack of space. The flush_at of 4 is below
  // the 8 bytes put, so the put reaches the device.
  OutFile f;
  f.path = "o/t.csv";
  f.fd = ::open("/dev/full", O_WRONLY);
  f.flush_at = 4;
  f.capacity = 4 + kMaxPieceBytes;
  f.buffer = std::make_unique<char[]>(f.capacity);
  try {
    put_bytes(f, "12345678");
    ADD_FAILURE() << "written";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message, "o/t.csv: No space left on device");
  }
}

}  // namespace
}  // namespace velmora
