// Writes the output files' full buffers on a second thread, so the
// simulation goes on while the kernel takes the bytes.
//
// Each file has two buffers: one filling on the run's thread, one being
// written here; the run waits only when it has filled a file's next buffer
// before the last one is written. Jobs are written in the order they came,
// so every file's bytes land in order. The first failed write is kept;
// later jobs are dropped, and the run's next wait reports the failure
// ("PATH: reason") as a FatalError. Stopping writes what is queued and
// joins the thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

struct OutFile;

struct WriteJob {
  OutFile* file = nullptr;
  const char* data = nullptr;
  size_t size = 0;  // bytes
};

struct Writer {
  std::mutex mutex;
  std::condition_variable wake;     // for the writer: a job, or the end
  std::condition_variable written;  // for the run: a job done
  std::array<WriteJob, 16> jobs;    // a ring; at most one job per file is queued
  size_t head = 0;                  // ring index of the oldest job
  size_t count = 0;                 // jobs queued
  bool stopping = false;
  std::string failure;  // "PATH: reason" of the first failed write; empty when none
  std::thread thread;
};

// Writes the bytes whole to `fd`, again after a short write or EINTR;
// returns 0, or the errno of the failed write.
int write_whole(int fd, const char* data, size_t size);

// Failure: FatalError "starting the writer thread: " + the reason.
void start_writer(Writer& writer);

// Writes what is queued, then ends the thread; never fails.
void stop_writer(Writer& writer);

// Queues `size` bytes at `data` for the file; the file is in flight until
// they are written.
void submit_write(Writer& writer, OutFile& file, const char* data, size_t size);

// Waits until the file has no buffer in flight; throws FatalError with the
// first failure.
void wait_written(Writer& writer, OutFile& file);

}  // namespace velmora
