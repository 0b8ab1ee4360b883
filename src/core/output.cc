/*
 * Builds output in a growable byte buffer and writes whole files with POSIX calls. put_bytes grows
 * the buffer with realloc, and add_line appends a line feed. write_lines and json_to_file make the
 * parent directory, truncate the file, and write a body and then an optional tail, retrying
 * interrupted writes. Each failure throws FatalError carrying the path and the system's message.
 */
#include "core/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "scenario/fatal_error.h"

namespace velmora {
namespace {

[[noreturn]] void fail_file(const std::string& path, int error) {
  throw FatalError{path + ": " + std::strerror(error)};
}

// POSIX dirname: trailing slashes ignored, last component removed.
std::string dirname_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // Examples: "a/b//" gives "a", "/x" gives "/", and "x" gives ".".
  if (slash == std::string_view::npos) return ".";
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  return std::string(path);
}

// Writes the pieces in order, then closes; the first error is reported.
void write_file(const std::string& path, std::string_view body, std::string_view tail) {
  ensure_parent_dir(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_file(path, errno);
  for (std::string_view piece : {body, tail}) {
    while (!piece.empty()) {
      ssize_t n = ::write(fd, piece.data(), piece.size());
      // An interrupted write retries the same piece; a partial write only advances past the bytes
      // it wrote.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // errno is saved before close, which may overwrite it.
        int error = errno;
        ::close(fd);
        fail_file(path, error);
      }
      piece.remove_prefix(static_cast<size_t>(n));
    }
  }
  // A close interrupted by a signal is not reported as a failure.
  if (::close(fd) != 0 && errno != EINTR) fail_file(path, errno);
}

}  // namespace

void put_bytes(LineBuffer& buffer, std::string_view bytes) {
  if (bytes.size() > buffer.capacity - buffer.size) {
    // Grows to at least what is needed, at least double, and at least 4096 bytes; for example,
    // 4000 of 4096 used plus 200 more gives 8192.
    size_t capacity = std::max({buffer.size + bytes.size(), buffer.capacity * 2, size_t{4096}});
    char* grown = static_cast<char*>(std::realloc(buffer.data.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)buffer.data.release();
    buffer.data.reset(grown);
    buffer.capacity = capacity;
  }
  std::memcpy(buffer.data.get() + buffer.size, bytes.data(), bytes.size());
  buffer.size += bytes.size();
}

std::string_view text_of(const LineBuffer& buffer) {
  return std::string_view(buffer.data.get(), buffer.size);
}

void add_line(LineBuffer& buffer, std::string_view line) {
  put_bytes(buffer, line);
  put_bytes(buffer, "\n");
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

void ensure_dir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  // The error_code overloads never throw; a path that exists, even one that is not a directory, is
  // left alone.
  if (std::filesystem::exists(std::filesystem::status(dir, ec))) return;
  std::filesystem::create_directories(dir, ec);
  // Judged by the result rather than by create_directories' return, so a directory made by someone
  // else meanwhile still counts.
  if (std::filesystem::is_directory(dir, ec)) return;
  throw FatalError{"mkdir -p failed for " + dir};
}

void ensure_parent_dir(const std::string& path) {
  std::string dir = dirname_of(path);
  if (dir != ".") ensure_dir(dir);
}

void write_lines(const std::string& path, const LineBuffer& buffer) {
  // No tail: every buffered line already ends in a line feed.
  write_file(path, text_of(buffer), {});
}

void json_to_file(const std::string& path, std::string_view document) {
  write_file(path, document, "\n");
}

}  // namespace velmora
