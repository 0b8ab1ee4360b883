// Output files that stream to disk while the run goes and appear under their
// final names only when it has finished.
//
// Each file is written through a fixed buffer into an unnamed file in the
// output directory (O_TMPFILE), or, where the file system refuses unnamed
// files, into a hidden temporary name there. Finishing a file writes its last
// bytes, checks that the file holds every byte handed to it, gives it a
// hidden name and closes it; output/publish.h then puts the finished files
// of a run in place together. Hidden names (".NAME.PID.RANDOM.tmp") are made
// with O_EXCL or a link that fails on an existing name, and retried, so no
// other run and no leftover can hold them. A file that is never published
// leaves nothing behind but, after a SIGKILL, a hidden temporary, which the
// next run into the directory removes. Every failure throws FatalError
// naming the file's final path and the operating system's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "output/writer.h"

namespace velmora {

// The directory joined with the file name: directly when the directory is
// empty or ends with "/", after one "/" otherwise.
std::string join_path(std::string_view dir, std::string_view name);

// Makes sure `dir` exists, creating it and its parents if needed; an empty
// name and anything already there are left alone. Never runs a shell.
// Failure: FatalError "mkdir -p failed for " + dir + ": " + the reason.
void ensure_dir(const std::string& dir);

// A hidden name for `name` that is new in this process: ".NAME.PID.RANDOM.tmp"
// with 64 random bits. Callers still create it exclusively and retry.
std::string hidden_name(std::string_view name);

// A hidden name for a file a failed run leaves for a person to take back:
// ".NAME.PID.RANDOM.kept". The next run's cleanup of hidden temporaries
// leaves these alone.
std::string kept_name(std::string_view name);

// Fresh hidden names tried before giving up on a directory that holds every
// one of them.
inline constexpr int kHiddenNameAttempts = 100;

// Whether `entry` is a hidden name made by hidden_name for `name`, by any
// run, earlier forms without the random part included; never a kept name.
bool is_hidden_name_of(std::string_view entry, std::string_view name);

struct OutFile {
  std::string path;                // the final path, as messages name it
  std::string name;                // the final name inside the directory
  std::string temp_name;           // hidden name; empty for an unnamed file not yet finished
  int dir_fd = -1;                 // the output directory (not owned)
  int fd = -1;                     // the file being written, or -1 once closed
  std::unique_ptr<char[]> buffer;  // filling
  std::unique_ptr<char[]> spare;   // being written by `writer`, or free
  Writer* writer = nullptr;        // writes full buffers beside the run; none: written here
  bool in_flight = false;          // `spare` is being written (guarded by the writer's mutex)
  size_t flush_at = 0;             // bytes: the buffer is written out once it holds this many
  size_t capacity = 0;             // bytes of `buffer`: flush_at and room for one more piece
  size_t size = 0;     // bytes waiting in `buffer`, always below flush_at between pieces
  int64_t handed = 0;  // bytes handed to the kernel or the writer so far, all of them

  OutFile() = default;
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile();  // discards the file if it was not published
};

// Creates the file that will be published as `name` in the directory open as
// `dir_fd` (whose path is `dir`), written out every `buffer_bytes` (at least
// 1), by `writer` when given.
OutFile create_out_file(int dir_fd, const std::string& dir, std::string_view name,
                        size_t buffer_bytes, Writer* writer = nullptr);

// Writes what the buffer holds (hands it to the writer, when the file has one).
void flush_out_file(OutFile& file);

// put_bytes for a piece larger than the buffer's free room.
void put_large_bytes(OutFile& file, std::string_view bytes);

// The sink operations (see base/text.h), inline: every byte of every row
// passes through them.
inline void put_bytes(OutFile& file, std::string_view bytes) {
  if (bytes.size() > file.capacity - file.size) {
    put_large_bytes(file, bytes);
    return;
  }
  copy_bytes(file.buffer.get() + file.size, bytes.data(), bytes.size());
  file.size += bytes.size();
  if (file.size >= file.flush_at) flush_out_file(file);
}

inline char* room(OutFile& file, size_t n) {
  if (n > file.capacity - file.size) flush_out_file(file);
  return file.buffer.get() + file.size;
}

inline void commit(OutFile& file, char* end) {
  file.size = static_cast<size_t>(end - file.buffer.get());
  if (file.size >= file.flush_at) flush_out_file(file);
}

// Fails unless the final name can be replaced by a file: a directory there
// cannot be.
void check_replaceable(const OutFile& file);

// Writes the last bytes and waits for them, checks the file's size against
// the bytes handed over, gives an unnamed file its hidden name and closes
// it. After this the file is complete under `temp_name`.
void finish_out_file(OutFile& file);

// Closes the file and removes its temporary name, if any; never fails.
void discard_out_file(OutFile& file);

}  // namespace velmora
