#include "output/out_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/fatal_error.h"
#include "base/text.h"

namespace velmora {
namespace {

[[noreturn]] void fail_file(const std::string& path, int error) {
  throw FatalError{path + ": " + std::strerror(error)};
}

// Errors by which a kernel or file system says it has no unnamed files.
bool refuses_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

void write_all(OutFile& file, std::string_view bytes) {
  if (int error = write_whole(file.fd, bytes.data(), bytes.size())) fail_file(file.path, error);
}

// 64 bits for a hidden name: from the kernel's generator, or from the clocks
// where that is not there; a clash only costs a retry.
uint64_t random_bits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  timespec mono{};
  timespec real{};
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  ::clock_gettime(CLOCK_REALTIME, &real);
  return static_cast<uint64_t>(mono.tv_nsec) * 0x9e3779b97f4a7c15u ^
         static_cast<uint64_t>(real.tv_sec) << 20 ^ static_cast<uint64_t>(real.tv_nsec);
}

// Gives an unnamed file the name `temp` in the directory. Through /proc
// first, which needs no privilege; AT_EMPTY_PATH where /proc is missing.
// Either fails with EEXIST on a name that is taken.
int link_unnamed(const OutFile& file, const std::string& temp) {
  std::string proc_path = "/proc/self/fd/";
  append_int(proc_path, file.fd);
  if (::linkat(AT_FDCWD, proc_path.c_str(), file.dir_fd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  int error = errno;
  if (error == EEXIST) return error;
  if (::linkat(file.fd, "", file.dir_fd, temp.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return error;
}

// Gives a finished unnamed file a fresh hidden name.
void name_unnamed(OutFile& file) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kHiddenNameAttempts && error == EEXIST; ++attempt) {
    std::string temp = hidden_name(file.name);
    error = link_unnamed(file, temp);
    if (error == 0) file.temp_name = std::move(temp);
  }
  if (error != 0) fail_file(file.path, error);
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

void ensure_dir(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return;
  // Each prefix that ends before a "/", then the whole name, as mkdir -p
  // does; one that exists is passed over, and the first real failure is the
  // reason (a file in the path gives "Not a directory" at the next step).
  int error = 0;
  for (size_t end = 0; end != std::string::npos;) {
    end = dir.find('/', end + 1);
    std::string prefix = dir.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;
    error = ::mkdir(prefix.c_str(), 0777) == 0 ? 0 : errno;
    if (error != 0 && error != EEXIST) break;
  }
  if (error == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) error = 0;
  if (error == 0) return;
  std::string message = "mkdir -p failed for " + dir + ": " + std::strerror(error);
  // stat failed above, so a name that exists is a link to nothing.
  if (error == EEXIST && ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    message += ": " + dir + " is a dangling symbolic link";
  }
  throw FatalError{message};
}

namespace {

// ".NAME.PID.RANDOM" followed by `suffix`.
std::string random_hidden_name(std::string_view name, std::string_view suffix) {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t bits = random_bits();
  std::string hidden = ".";
  append_text(hidden, name, ".", static_cast<int64_t>(::getpid()), ".");
  for (int shift = 60; shift >= 0; shift -= 4) hidden.push_back(kHex[(bits >> shift) & 0xf]);
  hidden.append(suffix);
  return hidden;
}

}  // namespace

std::string hidden_name(std::string_view name) { return random_hidden_name(name, ".tmp"); }

std::string kept_name(std::string_view name) { return random_hidden_name(name, ".kept"); }

bool is_hidden_name_of(std::string_view entry, std::string_view name) {
  // "." NAME "." ... ".tmp", with something between
  return entry.size() > name.size() + 6 && entry[0] == '.' &&
         entry.substr(1, name.size()) == name && entry[name.size() + 1] == '.' &&
         entry.ends_with(".tmp");
}

OutFile::OutFile(OutFile&& other) noexcept { *this = std::move(other); }

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this == &other) return *this;
  discard_out_file(*this);
  path = std::move(other.path);
  name = std::move(other.name);
  temp_name = std::exchange(other.temp_name, std::string());
  dir_fd = other.dir_fd;
  fd = std::exchange(other.fd, -1);
  buffer = std::move(other.buffer);
  spare = std::move(other.spare);
  writer = std::exchange(other.writer, nullptr);
  in_flight = std::exchange(other.in_flight, false);
  flush_at = std::exchange(other.flush_at, 0);
  capacity = std::exchange(other.capacity, 0);
  size = std::exchange(other.size, 0);
  handed = std::exchange(other.handed, 0);
  return *this;
}

OutFile::~OutFile() { discard_out_file(*this); }

OutFile create_out_file(int dir_fd, const std::string& dir, std::string_view name,
                        size_t buffer_bytes, Writer* writer) {
  OutFile file;
  file.path = join_path(dir, name);
  file.name = std::string(name);
  file.dir_fd = dir_fd;
  file.flush_at = buffer_bytes > 0 ? buffer_bytes : 1;
  file.capacity = file.flush_at + kMaxPieceBytes;
  file.buffer = std::make_unique_for_overwrite<char[]>(file.capacity);
  if (writer != nullptr) {
    file.writer = writer;
    file.spare = std::make_unique_for_overwrite<char[]>(file.capacity);
  }
  file.fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file.fd >= 0) return file;
  if (!refuses_unnamed_files(errno)) fail_file(file.path, errno);
  int error = EEXIST;
  for (int attempt = 0; attempt < kHiddenNameAttempts && error == EEXIST; ++attempt) {
    std::string temp = hidden_name(name);
    file.fd =
        ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = file.fd >= 0 ? 0 : errno;
    if (error == 0) file.temp_name = std::move(temp);
  }
  if (error != 0) fail_file(file.path, error);
  return file;
}

void put_large_bytes(OutFile& file, std::string_view bytes) {
  flush_out_file(file);
  if (bytes.size() >= file.flush_at) {
    if (file.writer != nullptr) wait_written(*file.writer, file);
    file.handed += static_cast<int64_t>(bytes.size());
    write_all(file, bytes);
    return;
  }
  put_bytes(file, bytes);
}

void flush_out_file(OutFile& file) {
  size_t size = file.size;
  file.size = 0;
  file.handed += static_cast<int64_t>(size);
  if (file.writer == nullptr) {
    write_all(file, std::string_view(file.buffer.get(), size));
    return;
  }
  wait_written(*file.writer, file);
  std::swap(file.buffer, file.spare);
  if (size > 0) submit_write(*file.writer, file, file.spare.get(), size);
}

void check_replaceable(const OutFile& file) {
  struct stat st;
  if (::fstatat(file.dir_fd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) fail_file(file.path, EISDIR);
}

void finish_out_file(OutFile& file) {
  flush_out_file(file);
  if (file.writer != nullptr) wait_written(*file.writer, file);
  // A file that holds fewer bytes than were written (a file system that
  // dropped some, another process that truncated it) is not published.
  struct stat st;
  if (::fstat(file.fd, &st) != 0) fail_file(file.path, errno);
  if (st.st_size != file.handed) {
    std::string message = file.path + ": holds ";
    append_text(message, static_cast<int64_t>(st.st_size), " bytes of the ", file.handed,
                " written");
    throw FatalError{message};
  }
  if (file.temp_name.empty()) name_unnamed(file);
  // Some file systems report a failed write only here.
  int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0 && errno != EINTR) fail_file(file.path, errno);
}

void discard_out_file(OutFile& file) {
  if (!file.temp_name.empty()) ::unlinkat(file.dir_fd, file.temp_name.c_str(), 0);
  file.temp_name.clear();
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

}  // namespace velmora
