/*
 * Writes submitted buffers on one background thread, through a ring of jobs guarded by one mutex.
 * submit_write queues a job at head plus count and marks its file in flight. write_jobs takes the
 * head job, writes it with the lock released, then retires it and wakes every waiter on written.
 * wait_written blocks until that file's job is retired, then rethrows the first failure recorded.
 */
#include "output/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/fatal_error.h"
#include "output/out_file.h"

namespace velmora {
namespace {

void write_jobs(Writer& w) {
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.wake.wait(lock, [&w] { return w.stopping || w.count > 0; });
    // Exits only once stopping is set and the ring is empty, so jobs queued before stop_writer are
    // still handled.
    if (w.count == 0) return;
    WriteJob job = w.jobs[w.head];
    // After the first failure, later jobs are skipped but still retired, so every waiter wakes and
    // sees that failure.
    bool failed = !w.failure.empty();
    lock.unlock();
    int error = failed ? 0 : write_whole(job.file->fd, job.data, job.size);
    lock.lock();
    if (error != 0 && w.failure.empty()) w.failure = job.file->path + ": " + std::strerror(error);
    w.head = (w.head + 1) % w.jobs.size();
    w.count -= 1;
    job.file->in_flight = false;
    w.written.notify_all();
  }
}

}  // namespace

int write_whole(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress: never spin on it
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

void start_writer(Writer& writer) {
  try {
    writer.thread = std::thread(write_jobs, std::ref(writer));
  } catch (const std::system_error& e) {
    throw FatalError{"starting the writer thread: " + e.code().message()};
  }
}

void stop_writer(Writer& writer) {
  if (!writer.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.stopping = true;
  }
  writer.wake.notify_one();
  writer.thread.join();
}

void submit_write(Writer& writer, OutFile& file, const char* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.jobs[(writer.head + writer.count) % writer.jobs.size()] = WriteJob{&file, data, size};
    writer.count += 1;
    file.in_flight = true;
  }
  writer.wake.notify_one();
}

void wait_written(Writer& writer, OutFile& file) {
  std::unique_lock<std::mutex> lock(writer.mutex);
  writer.written.wait(lock, [&] { return !file.in_flight; });
  if (!writer.failure.empty()) throw FatalError{writer.failure};
}

}  // namespace velmora
