/*
 * File helpers for tests. ScratchDir creates a unique temporary directory and deletes it, with its
 * contents, on destruction. read_file and write_file move whole files through POSIX calls, retry
 * on EINTR, and throw std::runtime_error built by fail. snapshot describes each entry of one
 * directory by name and kind, including the full contents of regular files.
 */
#include "support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The message reads "<what> <path>: <system message>" for the given errno value.
[[noreturn]] void fail(std::string_view what, const std::string& path, int error) {
  throw std::runtime_error(std::string(what) + " " + path + ": " +
                           std::system_category().message(error));
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the created
  // directory's path.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make", pattern, errno);
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // Every call here takes the error_code overload, so the destructor never throws and removal is
  // best-effort.
  std::error_code ec;
  // Tests may leave unreadable directories behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Adds owner read, write and execute to each entry so remove_all can enter and delete it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path, errno);
  std::string content;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which could overwrite it.
      int error = errno;
      ::close(fd);
      fail("cannot read", path, error);
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

void write_file(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot create", path, errno);
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero without an error is reported as EIO, so the loop cannot spin.
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail("cannot write", path, error);
    }
    done += static_cast<size_t>(n);
  }
  // A failing close also counts as a write failure.
  if (::close(fd) != 0) fail("cannot write", path, errno);
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    // symlink_status describes a link itself rather than its target; directories and other kinds
    // stay "other".
    fs::file_status st = e.symlink_status();
    std::string what = "other";
    if (fs::is_symlink(st)) what = "link to " + fs::read_symlink(e.path()).string();
    if (fs::is_fifo(st)) what = "fifo";
    if (fs::is_regular_file(st)) what = "file " + read_file(e.path().string());
    entries.emplace_back(e.path().filename().string(), std::move(what));
  }
  // directory_iterator order is unspecified, so sorting by name keeps snapshots comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace velmora::testing
