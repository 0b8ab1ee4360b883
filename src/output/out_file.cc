#include "output/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// A name for the file in the directory that nothing else uses: hidden, and
// unique to this process and file.
std::string hidden_name(std::string_view name) {
  std::string hidden = ".";
  append_text(hidden, name, ".", static_cast<int64_t>(::getpid()), ".tmp");
  return hidden;
}

// Gives an unnamed file the name `temp` in the directory. Through /proc
// first, which needs no privilege; AT_EMPTY_PATH where /proc is missing.
int link_unnamed(const OutFile& file, const std::string& temp) {
  std::string proc_path = "/proc/self/fd/";
  append_int(proc_path, file.fd);
  if (::linkat(AT_FDCWD, proc_path.c_str(), file.dir_fd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  int error = errno;
  if (::linkat(file.fd, "", file.dir_fd, temp.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return error;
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
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::status(dir, ec))) return;
  std::filesystem::create_directories(dir, ec);
  if (std::filesystem::is_directory(dir, ec)) return;
  throw FatalError{"mkdir -p failed for " + dir};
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
  file.temp_name = hidden_name(name);
  file.fd = ::openat(dir_fd, file.temp_name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    int error = errno;
    file.temp_name.clear();
    fail_file(file.path, error);
  }
  return file;
}

void put_large_bytes(OutFile& file, std::string_view bytes) {
  flush_out_file(file);
  if (bytes.size() >= file.flush_at) {
    if (file.writer != nullptr) wait_written(*file.writer, file);
    write_all(file, bytes);
    return;
  }
  put_bytes(file, bytes);
}

void flush_out_file(OutFile& file) {
  size_t size = file.size;
  file.size = 0;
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

void publish_out_file(OutFile& file) {
  flush_out_file(file);
  if (file.writer != nullptr) wait_written(*file.writer, file);
  if (file.temp_name.empty()) {
    std::string temp = hidden_name(file.name);
    if (int error = link_unnamed(file, temp)) fail_file(file.path, error);
    file.temp_name = temp;
  }
  if (::renameat(file.dir_fd, file.temp_name.c_str(), file.dir_fd, file.name.c_str()) != 0) {
    fail_file(file.path, errno);
  }
  file.temp_name.clear();
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) fail_file(file.path, errno);
}

void discard_out_file(OutFile& file) {
  if (!file.temp_name.empty()) ::unlinkat(file.dir_fd, file.temp_name.c_str(), 0);
  file.temp_name.clear();
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

}  // namespace velmora
