#include "output/run_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fatal_error.h"
#include "base/text.h"
#include "output/publish.h"

namespace velmora {

RunOutput::~RunOutput() {
  stop_writer(writer);
  for (OutFile& file : files) discard_out_file(file);
  if (dir_fd >= 0) ::close(dir_fd);
}

namespace {

// Takes the directory's lock for the life of the run. A directory another
// run holds is refused; a file system without locks (some network file
// systems) runs unlocked. Returns whether the lock is held.
bool lock_dir(const RunOutput& out) {
  if (::flock(out.dir_fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    throw FatalError{(out.dir.empty() ? std::string(".") : out.dir) +
                     ": another run is writing into this directory"};
  }
  return false;
}

// Removes the hidden files that runs killed before they ended left behind.
// Only under the lock: then no live run owns any of them.
void remove_stale_files(const RunOutput& out) {
  int fd = ::openat(out.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    for (OutputFile file : kOutputFiles) {
      if (is_hidden_name_of(entry->d_name, file_name(file))) {
        ::unlinkat(out.dir_fd, entry->d_name, 0);
      }
    }
  }
  ::closedir(listing);
}

}  // namespace

void open_run_output(RunOutput& out, const std::string& dir, const Scenario& scenario,
                     size_t buffer_bytes) {
  ensure_dir(dir);
  out.dir = dir;
  // Opened for reading, not only as a path: the lock needs a real open.
  out.dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.dir_fd < 0) {
    int error = errno;
    std::string message = join_path(dir, file_name(kOutputFiles[0])) + ": " + std::strerror(error);
    struct stat st;
    if (error == ENOTDIR && ::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      message += ": " + dir + (S_ISREG(st.st_mode) ? " is a file" : " is not a directory");
    }
    throw FatalError{message};
  }
  if (lock_dir(out)) remove_stale_files(out);
  start_writer(out.writer);
  for (size_t i = 0; i < kOutputFileCount; ++i) {
    OutputFile kind = kOutputFiles[i];
    out.files[i] = create_out_file(out.dir_fd, dir, file_name(kind), buffer_bytes, &out.writer);
    print_file_start(out.files[i], kind, scenario.system);
  }
}

OutFile& file_of(RunOutput& out, OutputFile file) { return out.files[static_cast<size_t>(file)]; }

void write_log(RunOutput& out, const Scenario& scenario, const TickLog& log) {
  print_log(scenario, log, [&out](OutputFile file) -> OutFile& { return file_of(out, file); });
}

std::string publish_run(RunOutput& out, std::string_view summary) {
  OutFile& file = file_of(out, OutputFile::kSummary);
  append_text(file, summary, "\n");
  publish_files(out.dir_fd, out.files);
  return file.path;
}

}  // namespace velmora
